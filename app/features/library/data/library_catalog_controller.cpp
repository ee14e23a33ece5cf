/*
 * Tracks how fresh the prop catalogue in use is, and keeps the shared PropLibraryRepository filled
 * from the cache and the server. The constructor starts build, which reads the stored catalogue
 * and merges it. refresh downloads, merges, saves and then sets the fetch time. future waits until
 * loading ends. Every FilteredProps listens to the controller and rebuilds its list from the same
 * repository, so a list can only change after a merge.
 */
#include "features/library/data/library_catalog_controller.h"

#include <QPointer>

#include "core/state/signal_wait.h"

#include "features/library/data/api_prop_library_repository.h"
#include "features/library/data/prop_library_repository.h"

namespace vellomar {

namespace {

CatalogTime systemNow()
{
    // Truncated to microseconds to match CatalogTime.
    return std::chrono::time_point_cast<std::chrono::microseconds>(std::chrono::system_clock::now());
}

} // namespace

LibraryCatalogController::LibraryCatalogController(std::shared_ptr<PropLibraryRepository> library,
                                                   std::shared_ptr<LibraryCatalogStore> store,
                                                   std::shared_ptr<ApiPropLibraryRepository> api, Clock clock)
    : Notifier(AsyncValue<std::optional<CatalogTime>>::loading()),
      m_library(std::move(library)),
      m_store(std::move(store)),
      m_api(std::move(api)),
      m_clock(clock ? std::move(clock) : Clock(systemNow))
{
    // Not awaited, so the constructor returns while the cache is still being read and the state
    // stays loading.
    build();
}

QCoro::Task<void> LibraryCatalogController::build()
{
    // The QPointer shows whether the controller was destroyed during the await.
    QPointer<NotifierBase> self(this);
    auto store = m_store;
    const std::optional<CachedCatalog> cached = co_await store->load();
    if (!self)
        co_return;
    // A refresh that finished first has set a later time already.
    if (!state().isLoading())
        co_return;
    if (!cached) {
        setState(AsyncValue<std::optional<CatalogTime>>::data(std::nullopt));
        co_return;
    }
    // The merge comes before setState so listeners that recompute already see the cached props.
    m_library->mergeApiProps(cached->props);
    setState(AsyncValue<std::optional<CatalogTime>>::data(cached->fetchedAt));
}

QCoro::Task<std::optional<CatalogTime>> LibraryCatalogController::future()
{
    QPointer<NotifierBase> self(this);
    // Loops because a change signal does not always end loading. The result is none if the
    // controller is destroyed or the state is an error.
    while (self && state().isLoading())
        co_await signalOrDestroyed(self.data(), &NotifierBase::changed);
    if (!self || !state().hasValue())
        co_return std::nullopt;
    co_return state().requireValue();
}

QCoro::Task<void> LibraryCatalogController::refresh()
{
    QPointer<NotifierBase> self(this);
    // These copies keep the collaborators alive if the controller is destroyed mid-download. Only
    // setState is then skipped.
    auto api = m_api;
    auto library = m_library;
    auto store = m_store;
    const Clock clock = m_clock;
    const std::vector<LibraryProp> props = co_await api->listProps();
    // Throws before merging, so an empty download leaves the library and the state untouched.
    if (props.empty())
        throw EmptyCatalogError();
    library->mergeApiProps(props);
    const CatalogTime now = clock();
    // Saves the whole merged catalogue, not only the download. If saving throws, the props stay
    // merged but the time is not set.
    co_await store->save(library->catalogProps(), now);
    if (self)
        setState(AsyncValue<std::optional<CatalogTime>>::data(now));
}

QCoro::Task<void> LibraryCatalogController::refreshQuietly()
{
    try {
        co_await refresh();
    } catch (...) {
        // The drawer keeps what it shows; the next appearance tries again.
    }
}

const Provider<LibraryCatalogController> libraryCatalogProvider{
    "libraryCatalogProvider", [](ProviderContainer& c) {
        // No clock is passed, so the system clock is used.
        return std::make_shared<LibraryCatalogController>(c.read(propLibraryRepositoryProvider),
                                                          c.read(libraryCatalogStoreProvider),
                                                          c.read(apiPropLibraryRepositoryProvider));
    }};

FilteredProps::FilteredProps(std::shared_ptr<LibraryCatalogController> catalog,
                             std::shared_ptr<PropLibraryRepository> library, LibraryFilter filter)
    : Notifier(AsyncValue<std::vector<LibraryProp>>::loading()),
      m_catalog(std::move(catalog)),
      m_library(std::move(library)),
      m_filter(std::move(filter))
{
    // Every change of catalogue state rebuilds this list.
    m_catalog->listen(this, [this](const auto&) { recompute(); });
    recompute();
}

void FilteredProps::recompute()
{
    const auto& catalog = m_catalog->state();
    if (catalog.isLoading()) {
        // Avoids emitting loading again while already loading.
        if (!state().isLoading())
            setState(AsyncValue<std::vector<LibraryProp>>::loading());
        return;
    }
    if (catalog.hasError()) {
        setState(AsyncValue<std::vector<LibraryProp>>::error(catalog.errorMessage()));
        return;
    }
    // The list is read from the shared library, not from the catalogue state, so it includes
    // whatever build or refresh merged.
    setState(AsyncValue<std::vector<LibraryProp>>::data(m_library->listProps(std::nullopt, m_filter.search)));
}

const ProviderFamily<FilteredProps, LibraryFilter> filteredPropsProvider{
    "filteredPropsProvider", [](ProviderContainer& c, const LibraryFilter& filter) {
        return std::make_shared<FilteredProps>(c.read(libraryCatalogProvider), c.read(propLibraryRepositoryProvider),
                                               filter);
    }};

} // namespace vellomar
