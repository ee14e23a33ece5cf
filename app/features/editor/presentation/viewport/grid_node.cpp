#include "features/editor/presentation/viewport/grid_node.h"

#include "features/editor/domain/grid_layout.h"

#include <glm/geometric.hpp>

#include <cmath>

namespace vellomar {

namespace {

std::shared_ptr<render::Material> vertexColoured(bool twoSided)
{
    auto material = std::make_shared<render::Material>();
    material->unlit = true;
    material->vertexColorWeight = 1.0f;
    material->twoSided = twoSided;
    return material;
}

// Four corners in the order given as two triangles that face `normal`: the
// renderer takes counter-clockwise seen from the front as the front side,
// whatever the view's handedness, so the winding follows the normal rather
// than the corner order.
void addQuad(render::TriangleBuilder& b, const glm::vec3 (&corners)[4], const glm::vec3& normal, const glm::vec4& color)
{
    b.setNormal(normal);
    b.setColor(color);
    std::uint32_t i[4];
    for (int k = 0; k < 4; ++k)
        i[k] = b.vertex(corners[k]);
    const bool counterClockwise = glm::dot(glm::cross(corners[1] - corners[0], corners[2] - corners[0]), normal) >= 0.0f;
    if (counterClockwise) {
        b.triangle(i[0], i[1], i[2]);
        b.triangle(i[0], i[2], i[3]);
    } else {
        b.triangle(i[0], i[2], i[1]);
        b.triangle(i[0], i[3], i[2]);
    }
}

void addLine(render::TriangleBuilder& b, double x1, double z1, double x2, double z2, double halfWidth, float y,
    const glm::vec4& color)
{
    const double length = std::hypot(x2 - x1, z2 - z1);
    if (length < 0.000001)
        return;
    const double px = -(z2 - z1) / length * halfWidth;
    const double pz = (x2 - x1) / length * halfWidth;
    const glm::vec3 corners[4] = {{float(x1 - px), y, float(z1 - pz)}, {float(x1 + px), y, float(z1 + pz)},
        {float(x2 + px), y, float(z2 + pz)}, {float(x2 - px), y, float(z2 - pz)}};
    addQuad(b, corners, {0.0f, 1.0f, 0.0f}, color);
}

// Where lines cross, the bolder one shows: minor and edge lines are drawn
// first, 1 mm below 0, major lines after them a quarter millimetre higher
// and the front line last, higher again, so neither the order nor the depth
// lets a thin line stripe through a bold one. All stay below 0, under props
// standing on the floor.
int drawingRank(GridLineKind kind)
{
    switch (kind) {
    case GridLineKind::minor:
    case GridLineKind::edge:
        return 0;
    case GridLineKind::major:
        return 1;
    case GridLineKind::front:
        return 2;
    }
    return 0;
}

constexpr float kGridHeight = -0.001f;
constexpr float kGridRankLift = 0.00025f;

const glm::vec4& lineColor(GridLineKind kind)
{
    switch (kind) {
    case GridLineKind::front:
        return kGridFrontColor;
    case GridLineKind::major:
        return kGridMajorColor;
    case GridLineKind::minor:
    case GridLineKind::edge:
        break;
    }
    return kGridMinorColor;
}

float sane(double metres)
{
    return std::isfinite(metres) && metres > 0.0 ? float(metres) : 0.0f;
}

} // namespace

std::shared_ptr<render::Mesh> buildCustomBayMesh(const Bay& bay)
{
    const float w = sane(bay.widthYards * kMetersPerYard) / 2.0f;
    const float d = sane(bay.depthYards * kMetersPerYard);
    const float berm = sane(bay.bermHeightFeet * kMetersPerFoot);
    render::TriangleBuilder b;
    addQuad(b, {{-w, -0.003f, 0.0f}, {w, -0.003f, 0.0f}, {w, -0.003f, -d}, {-w, -0.003f, -d}}, {0.0f, 1.0f, 0.0f},
        kBayFloorColor);
    if (berm > 0.01f) {
        addQuad(b, {{-w, 0.0f, -d}, {w, 0.0f, -d}, {w, berm, -d}, {-w, berm, -d}}, {0.0f, 0.0f, 1.0f}, kBayBermColor);
        addQuad(b, {{-w, 0.0f, 0.0f}, {-w, 0.0f, -d}, {-w, berm, -d}, {-w, berm, 0.0f}}, {1.0f, 0.0f, 0.0f}, kBayBermColor);
        addQuad(b, {{w, 0.0f, -d}, {w, 0.0f, 0.0f}, {w, berm, 0.0f}, {w, berm, -d}}, {-1.0f, 0.0f, 0.0f}, kBayBermColor);
    }
    auto mesh = std::make_shared<render::Mesh>();
    mesh->primitives.push_back({b.build(), vertexColoured(true)});
    return mesh;
}

std::shared_ptr<render::Mesh> buildGridMesh(const Bay& bay, GridUnit unit)
{
    const auto lines = gridLines(bay, unit);
    if (!lines)
        return nullptr;
    render::TriangleBuilder b;
    for (int rank = 0; rank <= 2; ++rank) {
        const float y = kGridHeight + float(rank) * kGridRankLift;
        for (const GridLine& line : *lines) {
            if (drawingRank(line.kind) == rank)
                addLine(b, line.x1, line.z1, line.x2, line.z2, gridLineHalfWidth(line.kind), y, lineColor(line.kind));
        }
    }
    auto mesh = std::make_shared<render::Mesh>();
    mesh->primitives.push_back({b.build(), vertexColoured(false)});
    return mesh;
}

std::shared_ptr<render::SceneNode> buildGridNode(const Bay& bay, GridUnit unit)
{
    auto node = render::SceneNode::create();
    node->setMesh(buildGridMesh(bay, unit));
    return node;
}

} // namespace vellomar
