#pragma once

#include <glm/glm.hpp>

#include <vector>

#include "glb_writer.h"

namespace vellomar::assetgen {

// Collects flat-shaded faces into one primitive.
class ShapeBuilder {
public:
    explicit ShapeBuilder(glm::vec4 color = glm::vec4(1.0f)) : m_color(color) {}
    void setColor(glm::vec4 c) { m_color = c; }

    // A planar polygon (corners in order); its winding is turned to face
    // `normal`. `uvs` is empty or one per corner.
    void face(const std::vector<glm::vec3>& corners, glm::vec3 normal, const std::vector<glm::vec2>& uvs = {});
    void box(glm::vec3 min, glm::vec3 max);
    // Upright cylinder on `base`, with caps.
    void cylinder(glm::vec3 base, float radius, float height, int segments, bool caps = true);
    // A flat outline (counter-clockwise in the plane of `u` and `v`) swept
    // from `from` to `to` along u x v. `frontUv` maps outline points to
    // texture coordinates of the front (the `to` side) when given.
    void extrude(const std::vector<glm::vec2>& outline, glm::vec3 u, glm::vec3 v, float from, float to,
                 bool front = true, bool back = true, bool sides = true, glm::vec4 frontUvRect = glm::vec4(0.0f));

    bool empty() const { return m_prim.positions.empty(); }
    GlbPrimitive take(int material);

private:
    glm::vec4 m_color;
    GlbPrimitive m_prim;
};

// Triangles (index triples) of a simple polygon, counter-clockwise.
std::vector<int> triangulate(const std::vector<glm::vec2>& polygon);

// A circle arc from angle `a0` to `a1` (radians), `steps` segments.
std::vector<glm::vec2> arc(glm::vec2 centre, float radius, float a0, float a1, int steps);

} // namespace vellomar::assetgen
