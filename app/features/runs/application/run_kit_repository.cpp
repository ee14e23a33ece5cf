/*
 * Holds the built-in run kits in a hash by id, filled once in the constructor, and hands out
 * pointers into that hash.
 */
#include "features/runs/application/run_kit_repository.h"

#include "features/runs/domain/local_run_kits.h"

namespace vellomar {

RunKitRepository::RunKitRepository()
{
    // localRunKits returns a new vector, so its kits can be moved into the hash.
    for (RunKit& kit : localRunKits())
        m_kits.insert(kit.id, std::move(kit));
}

const RunKit* RunKitRepository::kitById(const QString& kitId) const
{
    const auto it = m_kits.constFind(kitId);
    // No kit is added after construction, so a returned pointer stays usable while the repository
    // lives.
    return it == m_kits.constEnd() ? nullptr : &it.value();
}

const Provider<RunKitRepository> runKitRepositoryProvider{
    "runKitRepositoryProvider", [](ProviderContainer&) { return std::make_shared<RunKitRepository>(); }};

} // namespace vellomar
