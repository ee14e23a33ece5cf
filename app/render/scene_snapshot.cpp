/*
 * Walks the scene's drawn primitives once and records each with its geometry, world transform and
 * winding, copying each distinct material only once.
 */
#include "render/scene_snapshot.h"

#include <unordered_map>

namespace vellomar::render {

SceneSnapshot::SceneSnapshot(const Scene& scene) : m_lighting(scene.lighting)
{
    if (!scene.root)
        return;
    std::unordered_map<const Material*, std::shared_ptr<const Material>> materials;
    forEachDrawnPrimitive(*scene.root, glm::mat4(1.0f),
                          [&](const MeshPrimitive& p, const glm::mat4& world, bool mirrored) {
                              // The map is keyed by the scene material's address, so primitives
                              // that share a material share one copy; operator[] inserts an empty
                              // pointer the first time, and the check below fills it.
                              std::shared_ptr<const Material>& copy = materials[p.material.get()];
                              if (!copy)
                                  copy = std::make_shared<const Material>(*p.material);
                              m_items.push_back({p.geometry, copy, reinterpret_cast<std::uintptr_t>(p.material.get()),
                                                 world, mirrored});
                          });
}

} // namespace vellomar::render
