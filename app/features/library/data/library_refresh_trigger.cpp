#include "features/library/data/library_refresh_trigger.h"

#include "features/library/data/library_catalog_controller.h"

namespace vellomar {

LibraryRefreshTrigger::LibraryRefreshTrigger(std::function<void()> refresh) : m_refresh(std::move(refresh))
{
}

std::shared_ptr<void> LibraryRefreshTrigger::watch()
{
    if (std::shared_ptr<void> live = m_watch.lock())
        return live;
    std::shared_ptr<void> handle = std::make_shared<int>(0);
    m_watch = handle;
    m_refresh();
    return handle;
}

const Provider<LibraryRefreshTrigger> libraryRefreshTriggerProvider{
    "libraryRefreshTriggerProvider",
    [](ProviderContainer& c) {
        std::shared_ptr<LibraryCatalogController> catalog = c.read(libraryCatalogProvider);
        // Not awaited: the controller guards itself, and the drawer shows the
        // outcome through the catalogue state.
        return std::make_shared<LibraryRefreshTrigger>([catalog] { catalog->refreshQuietly(); });
    }};

} // namespace vellomar
