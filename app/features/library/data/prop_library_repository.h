#pragma once

// Every known prop by id: the built-in props first, then the server's
// catalogue merged in by id. Entries are only ever added or replaced, never
// removed, so a prop the server stops listing stays known (and stays in the
// stored catalogue) until the application ends. The catalogue ids, in the
// order in which each was first merged, are what the library drawer and the
// run panels offer for placing.
//
// In memory only; used from the event-loop thread.

#include "features/library/domain/library_prop.h"
#include "features/library/domain/prop_lookup.h"

#include "core/state/provider_container.h"

#include <QHash>
#include <QSet>
#include <QString>

#include <optional>
#include <vector>

namespace vellomar {

class PropLibraryRepository {
public:
    // Holds the built-in props (localLibraryProps) and no catalogue.
    PropLibraryRepository();

    // The prop of `id`, or none when neither the built-in props nor a merged
    // catalogue has it.
    std::optional<LibraryProp> getPropById(const QString& id) const;

    // getPropById as a lookup function; valid while this repository lives.
    PropLookup lookup() const;

    // Merges catalogue props in list order: each replaces the entry of its
    // id, and its id joins the catalogue ids unless already there (then it
    // keeps its place). A list that repeats an id keeps the first place and
    // the last record.
    void mergeApiProps(const std::vector<LibraryProp>& props);

    // The catalogue's props in catalogue order, as a new list.
    std::vector<LibraryProp> catalogProps() const;

    // The catalogue props in catalogue order whose category is `category`
    // (any when none) and whose name holds `search` in any case (all when
    // none or empty).
    std::vector<LibraryProp> listProps(
        std::optional<PropCategory> category, const std::optional<QString>& search = std::nullopt) const;

    // Every known prop by id, read-only and live (later merges show);
    // unordered.
    const QHash<QString, LibraryProp>& byId() const { return m_props; }

private:
    QHash<QString, LibraryProp> m_props;
    std::vector<QString> m_catalogIds;
    QSet<QString> m_catalogIdSet;
};

// The one repository, kept for the application's lifetime.
extern const Provider<PropLibraryRepository> propLibraryRepositoryProvider;

} // namespace vellomar
