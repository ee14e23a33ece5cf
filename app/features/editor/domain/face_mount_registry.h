#pragma once

#include "features/editor/domain/geometry.h"

#include "core/state/provider_container.h"

#include <QHash>
#include <QString>

#include <optional>

namespace vellomar {

// Where the first face sits on each target model, by library prop id. The 3D
// view writes an entry each time it builds the model of a prop that has a
// face mount; the faces section reads them. Entries are overwritten, never
// removed, and live as long as the application.
struct FaceMountRegistry {
    QHash<QString, FaceMount> mounts;

    // The mount of `libraryPropId`, or none before its model was built.
    std::optional<FaceMount> mountFor(const QString& libraryPropId) const;
};

// The one registry, created on first use and kept alive. (The provider only
// names a factory; it needs nothing from the state layer to be defined.)
extern const Provider<FaceMountRegistry> faceMountRegistryProvider;

} // namespace vellomar
