/*
 * Looks up a face mount by library prop id, and defines the provider whose factory makes one empty
 * registry.
 */
#include "features/editor/domain/face_mount_registry.h"

namespace vellomar {

std::optional<FaceMount> FaceMountRegistry::mountFor(const QString& libraryPropId) const
{
    const auto it = mounts.constFind(libraryPropId);
    if (it == mounts.constEnd())
        return std::nullopt;
    return *it;
}

const Provider<FaceMountRegistry> faceMountRegistryProvider{
    "faceMountRegistryProvider", [](ProviderContainer&) { return std::make_shared<FaceMountRegistry>(); }};

} // namespace vellomar
