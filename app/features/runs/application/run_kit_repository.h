#pragma once

#include "features/runs/domain/run_kit.h"

#include "core/state/provider_container.h"

#include <QHash>
#include <QString>

namespace vellomar {

// The run kits by id, filled once from the built-in kits and never changed.
class RunKitRepository {
public:
    RunKitRepository();

    // The kit of `kitId` (the same object on every call for the life of the
    // repository), or nullptr.
    const RunKit* kitById(const QString& kitId) const;

private:
    QHash<QString, RunKit> m_kits;
};

// One repository, created on first use and kept for the application's life.
extern const Provider<RunKitRepository> runKitRepositoryProvider;

} // namespace vellomar
