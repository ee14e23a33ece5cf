#pragma once

#include <QByteArray>
#include <QString>

#include <glm/glm.hpp>

#include <optional>
#include <string>

#include "render/scene_graph.h"

namespace vellomar::test {

// The box around every mesh below (and at) `node` in the frame of `node`'s
// parent, or none without meshes. Hidden nodes count too.
inline std::optional<render::Bounds> treeBounds(const render::SceneNode& node, const glm::mat4& parent = glm::mat4(1.0f))
{
    const glm::mat4 world = parent * node.localTransform();
    std::optional<render::Bounds> out;
    if (node.mesh()) {
        for (const auto& p : node.mesh()->primitives) {
            const render::Bounds b = p.geometry->bounds().transformed(world);
            out = out ? out->united(b) : b;
        }
    }
    for (const auto& c : node.children()) {
        if (auto b = treeBounds(*c, world))
            out = out ? out->united(*b) : *b;
    }
    return out;
}

// The transform from `node`'s frame to `root`'s frame (`node` below `root`).
inline glm::mat4 transformTo(const render::SceneNode& root, const render::SceneNode& node)
{
    glm::mat4 m = node.localTransform();
    for (const render::SceneNode* p = node.parent(); p && p != &root; p = p->parent())
        m = p->localTransform() * m;
    return m;
}

// A small valid GLB: one node "Box" holding a two-primitive mesh (a textured
// red quad and an untextured one), written by the asset writer. Defined in
// glb_fixtures.cpp.
QByteArray sampleGlb();
// The JSON and binary chunks of sampleGlb(), for tests that tamper with them.
std::string sampleGlbJson();
QByteArray sampleGlbBinary();

} // namespace vellomar::test
