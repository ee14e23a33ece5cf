#pragma once

#include <qcoro/qcorotask.h>

#include "core/state/provider_container.h"

namespace vellomar {

// Synchronises the local stages with the user's account on the server, one
// run at a time.
class StageSyncService {
public:
    virtual ~StageSyncService() = default;
    // Runs one synchronisation; returns at once while a run is in progress.
    // Handles and logs its own failures.
    virtual QCoro::Task<void> syncAll();
};

extern const Provider<StageSyncService> stageSyncServiceProvider;

} // namespace vellomar
