/*
 * Holds every prop by id in one hash, and the catalogue's ids in a vector with a set beside it.
 * The set answers membership and the vector keeps first-merge order. mergeApiProps inserts into
 * the hash and the id lists together, so every catalogue id is also a hash key; catalogProps and
 * listProps rely on that.
 */
#include "features/library/data/prop_library_repository.h"

#include "features/library/domain/local_prop_library.h"

namespace vellomar {

PropLibraryRepository::PropLibraryRepository()
{
    // Built-in props go into the hash only, so lookups find them but the catalogue lists stay
    // empty until a merge.
    for (const LibraryProp& prop : localLibraryProps())
        m_props.insert(prop.id, prop);
}

std::optional<LibraryProp> PropLibraryRepository::getPropById(const QString& id) const
{
    const auto it = m_props.constFind(id);
    if (it == m_props.constEnd())
        return std::nullopt;
    return *it;
}

PropLookup PropLibraryRepository::lookup() const
{
    // Captures this, not a copy, so later merges show through the lookup.
    return [this](const QString& id) { return getPropById(id); };
}

void PropLibraryRepository::mergeApiProps(const std::vector<LibraryProp>& props)
{
    for (const LibraryProp& prop : props) {
        m_props.insert(prop.id, prop);
        // A repeated id still replaces the record above, but keeps its first position in the
        // order.
        if (!m_catalogIdSet.contains(prop.id)) {
            m_catalogIdSet.insert(prop.id);
            m_catalogIds.push_back(prop.id);
        }
    }
}

std::vector<LibraryProp> PropLibraryRepository::catalogProps() const
{
    std::vector<LibraryProp> result;
    result.reserve(m_catalogIds.size());
    for (const QString& id : m_catalogIds)
        result.push_back(m_props.value(id));
    return result;
}

std::vector<LibraryProp> PropLibraryRepository::listProps(
    std::optional<PropCategory> category, const std::optional<QString>& search) const
{
    // An absent or empty search leaves the needle empty, which skips the name test below.
    const QString needle = search ? search->toLower() : QString();
    std::vector<LibraryProp> result;
    for (const QString& id : m_catalogIds) {
        // Always found, because each catalogue id was inserted into the hash when it was merged.
        const LibraryProp& prop = *m_props.constFind(id);
        if (category && prop.category != *category)
            continue;
        if (!needle.isEmpty() && !prop.name.toLower().contains(needle))
            continue;
        result.push_back(prop);
    }
    return result;
}

const Provider<PropLibraryRepository> propLibraryRepositoryProvider{
    "propLibraryRepositoryProvider", [](ProviderContainer&) { return std::make_shared<PropLibraryRepository>(); }};

} // namespace vellomar
