#pragma once

#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

#include "core/state/async_value.h"
#include "core/state/notifier.h"
#include "core/state/provider_container.h"
#include "features/library/data/library_catalog_store.h"
#include "features/library/domain/library_prop.h"

namespace vellomar {

class ApiPropLibraryRepository;
class PropLibraryRepository;

// The download gave a catalogue without props.
class EmptyCatalogError : public std::runtime_error {
public:
    EmptyCatalogError() : std::runtime_error("The server returned an empty prop library.") {}
};

// The freshness of the prop catalogue in use: loading while the cached copy
// is read, then the fetch time of the stored catalogue, or none when no
// catalogue was ever stored. Once set, it only moves to later fetch times.
// Used on the event-loop thread.
class LibraryCatalogController : public Notifier<AsyncValue<std::optional<CatalogTime>>> {
public:
    using Clock = std::function<CatalogTime()>;

    // Reads the cache at once and merges its props into `library`. `clock`
    // gives the current time (the system's, to the microsecond, when empty).
    LibraryCatalogController(std::shared_ptr<PropLibraryRepository> library,
                             std::shared_ptr<LibraryCatalogStore> store,
                             std::shared_ptr<ApiPropLibraryRepository> api, Clock clock = {});

    // The state once the cache has been read: none or the fetch time. Never
    // throws.
    QCoro::Task<std::optional<CatalogTime>> future();

    // Downloads the catalogue, merges it into the library, stores the whole
    // merged catalogue with the current time and makes that time the state.
    // Throws the download's failure (ApiException, ResponseFormatException),
    // EmptyCatalogError for an empty catalogue (then nothing changes), and
    // StorageError when the cache cannot be written (the props are merged
    // then, the state stays).
    QCoro::Task<void> refresh();

    // refresh() with every failure swallowed, without a log line.
    QCoro::Task<void> refreshQuietly();

private:
    QCoro::Task<void> build();

    std::shared_ptr<PropLibraryRepository> m_library;
    std::shared_ptr<LibraryCatalogStore> m_store;
    std::shared_ptr<ApiPropLibraryRepository> m_api;
    Clock m_clock;
};

extern const Provider<LibraryCatalogController> libraryCatalogProvider;

// The key of filteredPropsProvider: the drawer's search text, none when the
// field is empty.
struct LibraryFilter {
    std::optional<QString> search;

    bool operator==(const LibraryFilter&) const = default;
};

// The catalogue props the library drawer lists for one search text, in
// catalogue order: loading until the catalogue state is known, then
// recomputed after every change of it.
class FilteredProps : public Notifier<AsyncValue<std::vector<LibraryProp>>> {
public:
    FilteredProps(std::shared_ptr<LibraryCatalogController> catalog, std::shared_ptr<PropLibraryRepository> library,
                  LibraryFilter filter);

private:
    void recompute();

    std::shared_ptr<LibraryCatalogController> m_catalog;
    std::shared_ptr<PropLibraryRepository> m_library;
    LibraryFilter m_filter;
};

} // namespace vellomar

template <>
struct std::hash<vellomar::LibraryFilter> {
    std::size_t operator()(const vellomar::LibraryFilter& filter) const noexcept
    {
        return filter.search ? qHash(*filter.search) * 2 + 1 : 0;
    }
};

namespace vellomar {

// One entry per search text typed during the run, kept for the application's
// lifetime.
extern const ProviderFamily<FilteredProps, LibraryFilter> filteredPropsProvider;

} // namespace vellomar
