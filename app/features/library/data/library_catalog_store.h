#pragma once

#include <QString>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <optional>
#include <vector>

#include "core/state/provider_container.h"
#include "features/library/domain/library_prop.h"

namespace vellomar {

// A time in UTC to the microsecond, as the catalogue stores it.
using CatalogTime = std::chrono::time_point<std::chrono::system_clock, std::chrono::microseconds>;

// What a successful load of the catalogue cache gives.
struct CachedCatalog {
    std::vector<LibraryProp> props;
    CatalogTime fetchedAt;
};

// The catalogue a cache file's text holds, or none when its "props" array
// is empty. Throws DocumentFormatError when the text is not such a file (not
// JSON, another version, a bad prop or time).
std::optional<CachedCatalog> decodeCatalogCache(const QByteArray& bytes);

// The last downloaded catalogue, kept in "<documents>/vellomar/library/
// catalog.json": {"version": 1, "fetchedAt": ISO-8601 text, "props": [...]},
// each prop in its catalogue-cache form. Written whole and atomically.
class LibraryCatalogStore {
public:
    // `documentsFolder` is the folder under which "vellomar/" is kept.
    explicit LibraryCatalogStore(QString documentsFolder);

    // The cache file's path; its folder is made when missing. Throws
    // StorageError when the folder cannot be made or the documents folder
    // is not an absolute path.
    QString catalogFile() const;

    // Replaces the cache with `props` and `fetchedAt`. Throws StorageError
    // when the file cannot be written (the old cache then stays),
    // DocumentFormatError for a real that is not finite, and
    // DocumentTooLargeError for a catalogue larger than `load` takes (the
    // old cache stays too).
    QCoro::Task<void> save(std::vector<LibraryProp> props, CatalogTime fetchedAt);

    // The stored catalogue, or none when there is no usable one: a missing
    // file, and a file with an empty "props" array, which stays; any other
    // problem (not JSON, another version, a bad prop or time) deletes the
    // file. Never throws.
    QCoro::Task<std::optional<CachedCatalog>> load();

private:
    QString m_documentsFolder;
};

extern const Provider<LibraryCatalogStore> libraryCatalogStoreProvider;

} // namespace vellomar
