/*
 * Keeps the downloaded prop catalogue in one JSON file under the documents folder. save builds an
 * ordered JSON tree from the props, refuses a catalogue too big to read back, and then writes the
 * file atomically. load reads the file through decodeCatalogCache, which checks the version,
 * decodes each prop and turns the ISO-8601 "fetchedAt" text back into a microsecond time.
 * catalogFile both derives the path and makes its folder, so every save and load goes through it
 * first. A file that load cannot use is deleted, except one with an empty "props" array, which is
 * kept.
 */
#include "features/library/data/library_catalog_store.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <nlohmann/json.hpp>

#include "core/json/document_format_error.h"
#include "core/json/json_parse.h"
#include "features/library/domain/library_prop_json.h"
#include "core/files/atomic_file.h"
#include "core/files/file_access.h"
#include "core/files/storage_error.h"
#include "core/values/timestamps.h"

namespace vellomar {

namespace {

using Json = nlohmann::ordered_json;

// Any failure of a load: the file is discarded.
struct Unusable : DocumentFormatError {
    using DocumentFormatError::DocumentFormatError;
};

} // namespace

LibraryCatalogStore::LibraryCatalogStore(QString documentsFolder) : m_documentsFolder(std::move(documentsFolder)) {}

QString LibraryCatalogStore::catalogFile() const
{
    // An empty or relative folder throws here; load turns that into no catalogue, while save lets
    // it reach the caller.
    if (m_documentsFolder.isEmpty() || !QDir::isAbsolutePath(m_documentsFolder))
        throw StorageError(
            QStringLiteral("the documents folder is not an absolute path: \"%1\"").arg(m_documentsFolder));
    // For a documents folder "/docs" this gives "/docs/vellomar/library"; cleanPath also folds a
    // trailing slash or a ".." part.
    const QString folder = QDir::cleanPath(m_documentsFolder + QStringLiteral("/vellomar/library"));
    // mkpath also succeeds when the folder already exists, so only a real failure throws.
    if (!QDir().mkpath(folder))
        throw StorageError(QStringLiteral("cannot make the folder %1").arg(folder));
    return folder + QStringLiteral("/catalog.json");
}

QCoro::Task<void> LibraryCatalogStore::save(std::vector<LibraryProp> props, CatalogTime fetchedAt)
{
    Json file = Json::object();
    file["version"] = 1;
    file["fetchedAt"] = iso8601Utc(fetchedAt).toStdString();
    Json array = Json::array();
    for (const LibraryProp& prop : props)
        array.push_back(toJson(prop));
    file["props"] = std::move(array);
    // Never what load would refuse (and delete): the last good cache stays.
    const std::size_t values = json::countValues(file);
    const std::string text = file.dump();
    // Two limits apply: the default ParseLimits value count and the same byte cap that load passes
    // to readWholeFile. Either one exceeded throws before the file is touched.
    constexpr std::size_t maxValues = json::ParseLimits{}.maxValues;
    if (values > maxValues || qint64(text.size()) > fileCaps::catalogueCache)
        throw DocumentTooLargeError("the catalogue of " + std::to_string(props.size()) + " props takes "
                                    + std::to_string(values) + " values and " + std::to_string(text.size())
                                    + " bytes, more than its cache file may hold (" + std::to_string(maxValues)
                                    + " values, " + std::to_string(fileCaps::catalogueCache) + " bytes)");
    // The path is taken only now, so a catalogue that is too big never makes the folder.
    writeFileAtomically(catalogFile(), QByteArray(text.data(), static_cast<qsizetype>(text.size())));
    co_return;
}

std::optional<CachedCatalog> decodeCatalogCache(const QByteArray& bytes)
{
    Json file;
    try {
        // Parse errors are rethrown as Unusable, so every failure of this function is a
        // DocumentFormatError.
        file = json::parse(bytes);
    } catch (const json::ParseError& error) {
        throw Unusable(error.what());
    }
    if (!file.is_object())
        throw Unusable("not a JSON object");
    auto version = file.find("version");
    if (version == file.end() || *version != Json(1))
        throw Unusable("not version 1");
    auto props = file.find("props");
    if (props == file.end() || !props->is_array())
        throw Unusable("\"props\" is not an array");
    CachedCatalog catalog;
    catalog.props.reserve(props->size());
    // libraryPropFromJson throws at a prop's first broken rule, and one bad prop fails the whole
    // file.
    for (const Json& prop : *props)
        catalog.props.push_back(libraryPropFromJson(prop));
    // An empty catalogue is no catalogue, but nothing is wrong with the file.
    if (catalog.props.empty())
        return std::nullopt;
    // This key is checked only after the props, so a file with no props returns none even without
    // a valid "fetchedAt".
    auto fetched = file.find("fetchedAt");
    if (fetched == file.end() || !fetched->is_string())
        throw Unusable("\"fetchedAt\" is not a text");
    const std::optional<Iso8601Instant> instant =
        parseIso8601Instant(QString::fromStdString(fetched->get_ref<const std::string&>()));
    if (!instant)
        throw Unusable("\"fetchedAt\" is not a time");
    using namespace std::chrono;
    // Whole seconds plus the nanosecond part, cut to microseconds: 12 s and 345678901 ns give
    // 12345678 µs.
    catalog.fetchedAt = CatalogTime(duration_cast<microseconds>(seconds(instant->epochSeconds))
                                    + duration_cast<microseconds>(nanoseconds(instant->nanoseconds)));
    return catalog;
}

QCoro::Task<std::optional<CachedCatalog>> LibraryCatalogStore::load()
{
    QString path;
    try {
        // A folder that cannot be made counts as no catalogue, and nothing is deleted.
        path = catalogFile();
    } catch (const StorageError&) {
        co_return std::nullopt;
    }
    // QFileInfo::exists follows links, so a dangling link reads as missing. The isSymLink test
    // lets such a link fall through, fail to read, and be removed.
    if (!QFileInfo::exists(path) && !QFileInfo(path).isSymLink())
        co_return std::nullopt;
    try {
        // The read is capped at the byte limit that save checks. Any throw, from reading or from
        // decoding, lands in the catch below.
        co_return decodeCatalogCache(readWholeFile(path, fileCaps::catalogueCache));
    } catch (const std::exception&) {
        // The next download writes a fresh one (a link is removed, not what
        // it points at).
        QFile::remove(path);
    }
    co_return std::nullopt;
}

const Provider<LibraryCatalogStore> libraryCatalogStoreProvider{
    "libraryCatalogStoreProvider", [](ProviderContainer&) {
        // An empty documents location makes catalogFile throw, so load then gives none.
        return std::make_shared<LibraryCatalogStore>(
            QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation));
    }};

} // namespace vellomar
