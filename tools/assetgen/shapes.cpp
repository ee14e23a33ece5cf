/*
 * Builds flat-shaded mesh geometry into a single GlbPrimitive and provides 2D polygon helpers.
 * Every ShapeBuilder shape ends up in face() or extrude()'s own cap code, which append positions,
 * normals, colours and UVs per vertex. Both hand their 2D polygons to triangulate() for the
 * indices. The current colour is read when a vertex is added, so setColor() affects only later
 * shapes. take() hands the collected primitive over and empties the builder.
 */
#include "shapes.h"

#include <cmath>
#include <numeric>

namespace vellomar::assetgen {

namespace {
float cross2(glm::vec2 a, glm::vec2 b)
{
    return a.x * b.y - a.y * b.x;
}

bool inside(glm::vec2 p, glm::vec2 a, glm::vec2 b, glm::vec2 c)
{
    // A point on an edge counts as inside, so an ear whose edge touches another vertex is
    // rejected.
    return cross2(b - a, p - a) >= 0 && cross2(c - b, p - b) >= 0 && cross2(a - c, p - c) >= 0;
}

// Positive for counter-clockwise order, as in the shoelace formula: the unit square
// (0,0),(1,0),(1,1),(0,1) gives 1.
float signedArea(const std::vector<glm::vec2>& poly)
{
    float a = 0;
    for (std::size_t i = 0; i < poly.size(); ++i)
        a += cross2(poly[i], poly[(i + 1) % poly.size()]);
    return a / 2;
}
} // namespace

std::vector<int> triangulate(const std::vector<glm::vec2>& polygon)
{
    std::vector<int> idx(polygon.size());
    std::iota(idx.begin(), idx.end(), 0);
    // Ear clipping needs counter-clockwise order, so clockwise input is walked backwards; the
    // output indices still refer to the original positions.
    if (signedArea(polygon) < 0)
        std::reverse(idx.begin(), idx.end());
    std::vector<int> out;
    int guard = 0;
    // Each pass clips one ear. A polygon with fewer than three points yields no triangles.
    while (idx.size() > 3 && guard++ < 10000) {
        bool clipped = false;
        for (std::size_t i = 0; i < idx.size(); ++i) {
            // For the square above, i=0 gives ia=3, ib=0, ic=1; the corner turns left (cross 1),
            // nothing lies inside, so {3,0,1} is emitted and {1,2,3} remains for the final
            // triangle.
            const int ia = idx[(i + idx.size() - 1) % idx.size()], ib = idx[i], ic = idx[(i + 1) % idx.size()];
            const glm::vec2 a = polygon[ia], b = polygon[ib], c = polygon[ic];
            if (cross2(b - a, c - b) <= 1e-9f)
                continue; // reflex or flat corner
            bool blocked = false;
            for (int j : idx) {
                if (j != ia && j != ib && j != ic && inside(polygon[j], a, b, c)) {
                    blocked = true;
                    break;
                }
            }
            if (blocked)
                continue;
            out.insert(out.end(), {ia, ib, ic});
            idx.erase(idx.begin() + long(i));
            clipped = true;
            break;
        }
        // No ear found means the polygon is degenerate; whatever is left stays untriangulated.
        if (!clipped)
            break;
    }
    if (idx.size() == 3)
        out.insert(out.end(), {idx[0], idx[1], idx[2]});
    return out;
}

std::vector<glm::vec2> arc(glm::vec2 centre, float radius, float a0, float a1, int steps)
{
    std::vector<glm::vec2> out;
    for (int i = 0; i <= steps; ++i) {
        // steps segments give steps+1 points, both ends included: steps=2 over 0..pi yields angles
        // 0, pi/2 and pi.
        const float a = a0 + (a1 - a0) * float(i) / float(steps);
        out.push_back(centre + radius * glm::vec2(std::cos(a), std::sin(a)));
    }
    return out;
}

void ShapeBuilder::face(const std::vector<glm::vec3>& corners, glm::vec3 normal, const std::vector<glm::vec2>& uvs)
{
    // Build a 2D frame in the face's plane and triangulate there.
    const glm::vec3 n = glm::normalize(normal);
    // The helper axis is Y unless the normal is nearly vertical, where its cross product with Y
    // would be close to zero.
    const glm::vec3 u = glm::normalize(std::abs(n.y) < 0.9f ? glm::cross(glm::vec3(0, 1, 0), n) : glm::cross(glm::vec3(1, 0, 0), n));
    const glm::vec3 v = glm::cross(n, u);
    std::vector<glm::vec2> flat;
    for (const glm::vec3& c : corners)
        flat.push_back({glm::dot(c, u), glm::dot(c, v)});
    // Offset that makes the local triangle indices point at this face's new vertices.
    const std::uint32_t base = std::uint32_t(m_prim.positions.size());
    for (std::size_t i = 0; i < corners.size(); ++i) {
        m_prim.positions.push_back(corners[i]);
        m_prim.normals.push_back(n);
        m_prim.colors.push_back(m_color);
        m_prim.uvs.push_back(uvs.empty() ? glm::vec2(0.0f) : uvs[i]);
    }
    // (u, v, n) is right-handed, so counter-clockwise in (u, v) faces n.
    for (int i : triangulate(flat))
        m_prim.indices.push_back(base + std::uint32_t(i));
}

void ShapeBuilder::box(glm::vec3 a, glm::vec3 b)
{
    const glm::vec3 mn = glm::min(a, b), mx = glm::max(a, b);
    auto p = [&](int x, int y, int z) { return glm::vec3(x ? mx.x : mn.x, y ? mx.y : mn.y, z ? mx.z : mn.z); };
    // Corner order does not matter here, because face() fixes the winding from the normal.
    face({p(1, 0, 0), p(1, 1, 0), p(1, 1, 1), p(1, 0, 1)}, {1, 0, 0});
    face({p(0, 0, 0), p(0, 0, 1), p(0, 1, 1), p(0, 1, 0)}, {-1, 0, 0});
    face({p(0, 1, 0), p(0, 1, 1), p(1, 1, 1), p(1, 1, 0)}, {0, 1, 0});
    face({p(0, 0, 0), p(1, 0, 0), p(1, 0, 1), p(0, 0, 1)}, {0, -1, 0});
    face({p(0, 0, 1), p(1, 0, 1), p(1, 1, 1), p(0, 1, 1)}, {0, 0, 1});
    face({p(0, 0, 0), p(0, 1, 0), p(1, 1, 0), p(1, 0, 0)}, {0, 0, -1});
}

void ShapeBuilder::cylinder(glm::vec3 base, float radius, float height, int segments, bool caps)
{
    const float step = 2.0f * float(M_PI) / float(segments);
    std::vector<glm::vec3> top, bottom;
    for (int i = 0; i < segments; ++i) {
        const float a0 = step * float(i), a1 = step * float(i + 1), am = (a0 + a1) / 2;
        const glm::vec3 d0(std::cos(a0), 0, std::sin(a0)), d1(std::cos(a1), 0, std::sin(a1));
        // The normal at the segment's mid-angle gives each side quad one flat normal; sides share
        // no vertices.
        const glm::vec3 n(std::cos(am), 0, std::sin(am));
        const glm::vec3 up(0, height, 0);
        face({base + d0 * radius, base + d1 * radius, base + d1 * radius + up, base + d0 * radius + up}, n);
        top.push_back(base + d0 * radius + up);
        bottom.push_back(base + d0 * radius);
    }
    if (caps) {
        face(top, {0, 1, 0});
        face(bottom, {0, -1, 0});
    }
}

void ShapeBuilder::extrude(const std::vector<glm::vec2>& outline, glm::vec3 u, glm::vec3 v, float from, float to,
                           bool front, bool back, bool sides, glm::vec4 uvRect)
{
    const glm::vec3 n = glm::normalize(glm::cross(u, v));
    auto at = [&](glm::vec2 p, float t) { return u * p.x + v * p.y + n * t; };
    std::vector<glm::vec2> poly = outline;
    if (signedArea(poly) < 0)
        std::reverse(poly.begin(), poly.end());
    // Cap vertices are separate from the side faces so each keeps its own flat normal.
    auto addFlat = [&](float t, bool facingN, bool withUv) {
        const std::uint32_t base = std::uint32_t(m_prim.positions.size());
        for (const glm::vec2& p : poly) {
            m_prim.positions.push_back(at(p, t));
            m_prim.normals.push_back(facingN ? n : -n);
            m_prim.colors.push_back(m_color);
            glm::vec2 uv(0.0f);
            if (withUv)
                uv = {(p.x - uvRect.x) / (uvRect.z - uvRect.x), (uvRect.w - p.y) / (uvRect.w - uvRect.y)};
            m_prim.uvs.push_back(uv);
        }
        const std::vector<int> tris = triangulate(poly);
        for (std::size_t i = 0; i + 2 < tris.size(); i += 3) {
            if (facingN)
                m_prim.indices.insert(m_prim.indices.end(), {base + tris[i], base + tris[i + 1], base + tris[i + 2]});
            else
                m_prim.indices.insert(m_prim.indices.end(), {base + tris[i], base + tris[i + 2], base + tris[i + 1]});
        }
    };
    // A zero-width or zero-height rectangle, the default, means no UVs.
    const bool hasUv = uvRect.z != uvRect.x && uvRect.w != uvRect.y;
    if (front)
        addFlat(to, true, hasUv);
    if (back)
        addFlat(from, false, false);
    if (sides) {
        for (std::size_t i = 0; i < poly.size(); ++i) {
            const glm::vec2 a = poly[i], b = poly[(i + 1) % poly.size()];
            const glm::vec2 e = b - a;
            // Repeated points would give a zero-length normal, so such edges get no side face.
            if (glm::length(e) < 1e-6f)
                continue;
            // With counter-clockwise order the right-hand perpendicular points out of the outline.
            const glm::vec2 out2 = glm::normalize(glm::vec2(e.y, -e.x));
            face({at(a, from), at(b, from), at(b, to), at(a, to)}, u * out2.x + v * out2.y);
        }
    }
}

GlbPrimitive ShapeBuilder::take(int material)
{
    GlbPrimitive p = std::move(m_prim);
    p.material = material;
    // Resets the builder explicitly rather than relying on the moved-from state, so it can collect
    // a new primitive.
    m_prim = GlbPrimitive{};
    return p;
}

} // namespace vellomar::assetgen
