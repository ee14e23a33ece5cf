#pragma once

// What a scene draws at one moment, kept apart from the scene: every visible
// primitive with its world transform, its geometry (shared, as it is
// immutable) and a copy of its material, and the lighting. The scene may
// change or go afterwards, and the copy may be drawn on another thread,
// giving the picture the scene gave when the copy was taken.

#include "render/scene_graph.h"

#include <glm/glm.hpp>

#include <cstdint>
#include <memory>
#include <vector>

namespace vellomar::render {

// Calls `visit(primitive, world, mirrored)` for every primitive a renderer
// draws below `node` (itself included): those of visible nodes (a hidden
// node hides everything below it) with a material and a geometry that has
// triangles, depth-first, children in order. `world` is the primitive's
// world transform, `mirrored` whether it turns the winding round.
template <class Visit>
void forEachDrawnPrimitive(const SceneNode& node, const glm::mat4& parentWorld, Visit&& visit)
{
    if (!node.isVisible())
        return;
    const glm::mat4 world = parentWorld * node.localTransform();
    if (const auto& mesh = node.mesh()) {
        const bool mirrored = glm::determinant(glm::mat3(world)) < 0.0f;
        for (const MeshPrimitive& p : mesh->primitives) {
            if (p.geometry && p.material && !p.geometry->indices().empty())
                visit(p, world, mirrored);
        }
    }
    for (const auto& child : node.children())
        forEachDrawnPrimitive(*child, world, visit);
}

class SceneSnapshot {
public:
    struct Item {
        std::shared_ptr<const Geometry> geometry;
        // Primitives that shared a material share its copy.
        std::shared_ptr<const Material> material;
        // The identity of the material in the scene when the copy was taken:
        // the renderer orders draws by it as it orders the scene's own.
        std::uintptr_t materialOrder = 0;
        glm::mat4 world{1.0f};
        // The world transform turns the winding round.
        bool mirrored = false;
    };

    // Takes the scene's visible primitives, in the order the renderer meets
    // them, and its lighting. Runs on the thread that changes the scene.
    explicit SceneSnapshot(const Scene& scene);

    const std::vector<Item>& items() const { return m_items; }
    const SceneLighting& lighting() const { return m_lighting; }

private:
    std::vector<Item> m_items;
    SceneLighting m_lighting;
};

} // namespace vellomar::render
