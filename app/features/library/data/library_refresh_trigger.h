#pragma once

// Starts one quiet catalogue refresh each time someone begins watching after
// nobody did: the library drawer refreshes the catalogue once each time it
// appears, not again while it stays.

#include "core/state/provider_container.h"

#include <functional>
#include <memory>

namespace vellomar {

class LibraryRefreshTrigger {
public:
    // `refresh` starts a refresh without waiting for it and never throws.
    explicit LibraryRefreshTrigger(std::function<void()> refresh);

    // A watch handle. The first handle taken while no other lives starts
    // the refresh; the trigger
    // counts as disposed once every handle is gone.
    std::shared_ptr<void> watch();

    // Whether a handle is alive.
    bool isWatched() const { return !m_watch.expired(); }

private:
    std::function<void()> m_refresh;
    std::weak_ptr<void> m_watch;
};

// Runs the catalogue's quiet refresh (which never fails and logs nothing).
// Kept for the application's lifetime; its watches come and go with the
// drawer.
extern const Provider<LibraryRefreshTrigger> libraryRefreshTriggerProvider;

} // namespace vellomar
