#include "features/stages/data/stage_sync_service.h"

namespace vellomar {

QCoro::Task<void> StageSyncService::syncAll()
{
    co_return;
}

const Provider<StageSyncService> stageSyncServiceProvider{
    "stageSyncServiceProvider", [](ProviderContainer&) { return std::make_shared<StageSyncService>(); }};

} // namespace vellomar
