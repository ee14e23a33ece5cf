/*
 * Checks the meshes built from a bay's sizes: buildCustomBayMesh gives a bay's floor and its
 * berms, buildGridMesh gives one flat strip per line that gridLines lists, and buildGridNode wraps
 * that mesh in a node. Sizes go in as yards and feet and come out in metres, and the expected
 * bounds below trace that conversion.
 */
#include <gtest/gtest.h>

#include "features/editor/domain/grid_layout.h"
#include "features/editor/presentation/viewport/grid_node.h"

#include <glm/geometric.hpp>

#include <limits>

namespace vellomar {
namespace {

// Width and depth are in yards and the berm height is in feet, the units the mesh builders convert
// to metres.
Bay bay(double width, double depth, double berm)
{
    return Bay{.widthYards = width, .depthYards = depth, .bermHeightFeet = berm};
}

const render::Geometry& geometryOf(const render::Mesh& mesh)
{
    // Takes the geometry of the first primitive; at() throws rather than reading past an empty
    // primitive list.
    return *mesh.primitives.at(0).geometry;
}

// The normal of each triangle by its winding.
glm::vec3 windingNormal(const render::Geometry& g, std::size_t triangle)
{
    const auto& p = g.positions();
    const auto& i = g.indices();
    const glm::vec3 a = p[i[triangle * 3]], b = p[i[triangle * 3 + 1]], c = p[i[triangle * 3 + 2]];
    // The cross product of the two edges from the first corner, so its sign follows the index
    // order: a positive y means the triangle winds counter-clockwise when seen from above.
    return glm::cross(b - a, c - a);
}

TEST(BayMesh, FloorBelowZeroAndBermsOnlyAboveOneCentimetre)
{
    struct Case {
        double bermFeet;
        std::size_t triangles;
    };
    // 0.01 m is 0.0328 ft.
    for (const Case& c : {Case{8.0, 8}, Case{0.0, 2}, Case{0.03, 2}, Case{0.04, 8}}) {
        // Two triangles are the floor alone, and eight add six more for the berms. So 0.03 ft,
        // just under 1 cm, still gives the bare floor, and 0.04 ft gives the full mesh.
        const auto mesh = buildCustomBayMesh(bay(25, 40, c.bermFeet));
        const render::Geometry& g = geometryOf(*mesh);
        EXPECT_EQ(g.triangleCount(), c.triangles) << c.bermFeet << " ft";
        // In every case the floor lies 3 mm below zero, and 25 yd = 22.86 m is centred on x, so
        // min x = -11.43. The 40 yd depth, 36.576 m, runs from the open front at z = 0 towards -z.
        EXPECT_FLOAT_EQ(g.bounds().min.y, -0.003f);
        EXPECT_FLOAT_EQ(g.bounds().min.x, -11.43f);
        EXPECT_FLOAT_EQ(g.bounds().min.z, -36.576f);
        EXPECT_FLOAT_EQ(g.bounds().max.z, 0.0f) << "the front stays open";
        EXPECT_EQ(g.colors().front(), kBayFloorColor);
        const auto& material = *mesh->primitives[0].material;
        EXPECT_TRUE(material.twoSided);
        EXPECT_TRUE(material.unlit);
        EXPECT_EQ(material.vertexColorWeight, 1.0f);
    }
    const std::shared_ptr<render::Mesh> bermed = buildCustomBayMesh(bay(25, 40, 8.0));
    const render::Geometry& withBerm = geometryOf(*bermed);
    // The berm top is 8 ft × 0.3048 = 2.4384 m, and the berm colour on the last vertex puts the
    // berm vertices after the floor's.
    EXPECT_FLOAT_EQ(withBerm.bounds().max.y, float(8.0 * 0.3048));
    EXPECT_EQ(withBerm.colors().back(), kBayBermColor);
    // A bay read with impossible sizes still gives a mesh without NaNs.
    const std::shared_ptr<render::Mesh> oddMesh = buildCustomBayMesh(bay(std::numeric_limits<double>::quiet_NaN(), -3, 8));
    const render::Geometry& odd = geometryOf(*oddMesh);
    // A NaN width and a negative depth both collapse to zero, leaving only the 3 mm floor offset
    // in the bounds.
    EXPECT_EQ(odd.bounds().min, glm::vec3(0.0f, -0.003f, 0.0f));
}

TEST(GridMesh, OneUpwardStripPerLineWithTheLinesColoursAndWidths)
{
    const Bay b = bay(20, 30, 8);
    const auto lines = gridLines(b, GridUnit::yards);
    const auto mesh = buildGridMesh(b, GridUnit::yards);
    ASSERT_TRUE(mesh && lines);
    const render::Geometry& g = geometryOf(*mesh);
    // Two triangles per line, checked against the line list built separately from the mesh.
    ASSERT_EQ(g.triangleCount(), lines->size() * 2);
    for (std::size_t t = 0; t < g.triangleCount(); ++t)
        ASSERT_GT(windingNormal(g, t).y, 0.0f) << "triangle " << t << " faces down and would be culled from above";
    // The material is single-sided, which is why every strip has to wind upwards.
    EXPECT_FALSE(mesh->primitives[0].material->twoSided);
    // Where lines cross, the bolder one is drawn later and a hair higher:
    // minor strips 1 mm below 0, major ones 0.75 mm, the front line 0.5 mm.
    const auto& p = g.positions();
    const auto& colours = g.colors();
    const struct {
        glm::vec4 colour;
        float height;
        float width;
        std::size_t strips;
    } kinds[] = {{kGridMinorColor, -0.001f, 0.03f, 24 + 16}, {kGridMajorColor, -0.00075f, 0.08f, 6 + 5},
                 {kGridFrontColor, -0.0005f, 0.144f, 1}};
    // Vertices are walked four per strip through the kinds in order, so this also checks the order
    // minor, major, front.
    std::size_t vertex = 0;
    for (const auto& kind : kinds) {
        SCOPED_TRACE(kind.height);
        for (std::size_t strip = 0; strip < kind.strips; ++strip, vertex += 4) {
            ASSERT_LT(vertex + 3, p.size());
            EXPECT_EQ(colours[vertex], kind.colour) << "strip starting at vertex " << vertex;
            for (std::size_t k = 0; k < 4; ++k)
                EXPECT_FLOAT_EQ(p[vertex + k].y, kind.height);
            // The first two vertices of a strip lie across it, so their distance is the line's
            // width.
            EXPECT_NEAR(glm::distance(p[vertex], p[vertex + 1]), kind.width, 1e-5f);
        }
    }
    // The three kinds together account for every vertex, with nothing left after the front line.
    EXPECT_EQ(vertex, p.size());
    // A depth of 1e9 feet gives no mesh at all, and a bay of zero width gives a grid node without
    // a mesh.
    EXPECT_FALSE(buildGridMesh(bay(25, 1e9, 8), GridUnit::feet));
    EXPECT_FALSE(buildGridNode(bay(0, 40, 8), GridUnit::feet)->mesh());
}

} // namespace
} // namespace vellomar
