/*
 * Tests the scene graph's node tree (name search, walks, deep copies, reparenting), the checks
 * `Geometry` makes on its arrays, first-primitive bounds, mipmap reduction, `TriangleBuilder` and
 * the camera matrices. The tree tests share the `NamedTree` fixture, whose repeated name "target"
 * at several depths pins down which node a search returns. The mipmap test sets a reference
 * average beside every pixel of each level, and the camera test traces known points through the
 * matrices.
 */
#include <gtest/gtest.h>

#include <glm/gtc/matrix_transform.hpp>

#include "render/scene_graph.h"

namespace vellomar::render {
namespace {

// One primitive over the three given positions, with the other three vertex arrays left empty and
// a fresh material of its own.
std::shared_ptr<Mesh> triangleMesh(glm::vec3 a, glm::vec3 b, glm::vec3 c)
{
    return makeMesh({a, b, c}, {}, {}, {}, std::make_shared<Material>());
}

// root
// ├── a
// │   └── a1 "target"
// │       └── a1x "target" (deeper, must not win)
// └── b "target"
struct NamedTree : ::testing::Test {
    // Child order matters: a is added before b, so a walk in child order reaches a1 before b.
    NamedTree()
    {
        root->addChild(a);
        a->addChild(a1);
        a1->addChild(a1x);
        root->addChild(b);
    }
    std::shared_ptr<SceneNode> root = SceneNode::create(QStringLiteral("target"));
    std::shared_ptr<SceneNode> a = SceneNode::create(QStringLiteral("a"));
    std::shared_ptr<SceneNode> a1 = SceneNode::create(QStringLiteral("target"));
    std::shared_ptr<SceneNode> a1x = SceneNode::create(QStringLiteral("target"));
    std::shared_ptr<SceneNode> b = SceneNode::create(QStringLiteral("target"));
};

TEST_F(NamedTree, FindFirstByNameIsDepthFirstInChildOrderAndSkipsTheNodeItself)
{
    // The root is also named "target" but is never returned; a1 wins over b because a comes first,
    // and over a1x because it is met first.
    EXPECT_EQ(root->findFirstByName(QStringLiteral("target")), a1);
    EXPECT_EQ(a1->findFirstByName(QStringLiteral("target")), a1x);
    EXPECT_EQ(root->findFirstByName(QStringLiteral("a")), a);
    EXPECT_EQ(root->findFirstByName(QStringLiteral("missing")), nullptr);
    // Names are compared with case.
    EXPECT_EQ(root->findFirstByName(QStringLiteral("TARGET")), nullptr);
}

TEST_F(NamedTree, ForEachDescendantVisitsInOrderAndCanSkipChildren)
{
    QStringList seen;
    a->setName(QStringLiteral("skip"));
    // Returning false for a node keeps the walk out of its children: a (now "skip") is seen but a1
    // and a1x are not, and the root itself is not visited, so `seen` is a then b.
    root->forEachDescendant([&seen](SceneNode& n) {
        seen << n.name();
        return n.name() != QLatin1String("skip");
    });
    EXPECT_EQ(seen, (QStringList{QStringLiteral("skip"), QStringLiteral("target")}));
}

TEST_F(NamedTree, DeepCloneIsIndependentButSharesMeshes)
{
    a1->setMesh(triangleMesh({0, 0, 0}, {1, 0, 0}, {0, 1, 0}));
    a1->setLocalTransform(glm::translate(glm::mat4(1.0f), glm::vec3(1, 2, 3)));
    b->setVisible(false);

    auto copy = root->deepClone();
    EXPECT_EQ(copy->parent(), nullptr);
    // The first "target" below the copied root is the copy of a1, by the same order as in the
    // original.
    auto copyA1 = copy->findFirstByName(QStringLiteral("target"));
    ASSERT_NE(copyA1, nullptr);
    EXPECT_NE(copyA1, a1);
    EXPECT_EQ(copyA1->mesh(), a1->mesh()) << "meshes, and with them materials and textures, are shared";
    EXPECT_EQ(copyA1->localTransform(), a1->localTransform());
    // Index 1 of the copied root is b's copy, so its hidden flag was carried over.
    EXPECT_FALSE(copy->children()[1]->isVisible());
    EXPECT_EQ(copyA1->parent(), copy->children()[0].get());

    // Changing the copy leaves the original alone, and the other way round.
    copyA1->setLocalTransform(glm::mat4(1.0f));
    copyA1->setVisible(false);
    copyA1->setName(QStringLiteral("renamed"));
    copyA1->addChild(SceneNode::create(QStringLiteral("extra")));
    copy->children()[0]->removeChild(copyA1.get());
    EXPECT_EQ(a1->localTransform(), glm::translate(glm::mat4(1.0f), glm::vec3(1, 2, 3)));
    EXPECT_TRUE(a1->isVisible());
    EXPECT_EQ(a1->name(), QStringLiteral("target"));
    // a1 keeps only a1x: "extra" went to the copy, and the copy's removal left a with its child.
    EXPECT_EQ(a1->children().size(), 1u);
    EXPECT_EQ(a->children().size(), 1u);
    // Showing the original b afterwards must not reach the copy.
    b->setVisible(true);
    EXPECT_FALSE(copy->children()[1]->isVisible());
}

TEST(SceneNode, AddChildMovesANodeFromItsOldParentAndRefusesCycles)
{
    auto p1 = SceneNode::create(), p2 = SceneNode::create(), child = SceneNode::create();
    p1->addChild(child);
    // Adding to p2 detaches the child from p1 without a separate remove.
    p2->addChild(child);
    EXPECT_TRUE(p1->children().empty());
    EXPECT_EQ(child->parent(), p2.get());
    // child is now under p2, so taking p2 as its child would close a loop.
    EXPECT_THROW(child->addChild(p2), std::invalid_argument);
    EXPECT_THROW(child->addChild(child), std::invalid_argument);
    EXPECT_THROW(child->addChild(nullptr), std::invalid_argument);
    // Removal returns true once and clears the parent; a second attempt finds nothing and returns
    // false.
    EXPECT_TRUE(p2->removeChild(child.get()));
    EXPECT_EQ(child->parent(), nullptr);
    EXPECT_FALSE(p2->removeChild(child.get()));
}

TEST(SceneNode, LocalBoundsComeFromTheFirstPrimitiveInTheNodesOwnFrame)
{
    auto node = SceneNode::create();
    // A node without a mesh has no bounds.
    EXPECT_FALSE(localBoundsOfFirstPrimitive(*node));
    // Corners give min (-1, 0, -1) and max (3, 4, 2); the wide second primitive and the
    // translation by 100 must both be left out.
    auto mesh = triangleMesh({-1, 0, 2}, {3, 0.5f, 2}, {0, 4, -1});
    mesh->primitives.push_back(triangleMesh({-50, -50, -50}, {50, 50, 50}, {0, 0, 0})->primitives[0]);
    node->setMesh(mesh);
    node->setLocalTransform(glm::translate(glm::mat4(1.0f), glm::vec3(100, 100, 100)));
    const auto b = localBoundsOfFirstPrimitive(*node);
    ASSERT_TRUE(b);
    EXPECT_EQ(b->min, glm::vec3(-1, 0, -1));
    EXPECT_EQ(b->max, glm::vec3(3, 4, 2));
    // A mesh with no primitives also has no bounds.
    node->setMesh(std::make_shared<Mesh>());
    EXPECT_FALSE(localBoundsOfFirstPrimitive(*node));
}

TEST(Geometry, RefusesArraysThatDoNotFitTogether)
{
    using V3 = std::vector<glm::vec3>;
    const V3 three{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    // Each array beside the positions must match their count of three, and any indices must lie in
    // range and come in whole triangles.
    EXPECT_THROW(Geometry(three, V3(2), {}, {}, {}), std::invalid_argument);
    EXPECT_THROW(Geometry(three, {}, std::vector<glm::vec2>(4), {}, {}), std::invalid_argument);
    EXPECT_THROW(Geometry(three, {}, {}, std::vector<glm::vec4>(1), {}), std::invalid_argument);
    EXPECT_THROW(Geometry(three, {}, {}, {}, {0, 1, 3}), std::invalid_argument);
    EXPECT_THROW(Geometry(three, {}, {}, {}, {0, 1}), std::invalid_argument);
    // Four positions and no indices are refused, while three with none give indices 0, 1, 2.
    EXPECT_THROW(Geometry(V3(4), {}, {}, {}, {}), std::invalid_argument);
    const Geometry g(three, {}, {}, {}, {});
    EXPECT_EQ(g.indices(), (std::vector<std::uint32_t>{0, 1, 2}));
    // Each `Geometry` gets its own id, even from equal arrays.
    EXPECT_NE(g.id(), Geometry(three, {}, {}, {}, {}).id());
}

// Each level below is the rounded average of the 2 x 2 pixels above, channel
// by channel, whatever the sides (odd, one pixel wide or high), down to 1 x 1.
TEST(MipmapLevels, EachPixelIsTheRoundedAverageOfTheFourAbove)
{
    // A varied but repeatable byte per pixel and channel, e.g. pixel (1, 0) channel 0 holds 67;
    // the % 256 keeps it within a byte.
    const auto picture = [](int w, int h) {
        QImage image(w, h, QImage::Format_RGBA8888);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                for (int c = 0; c < 4; ++c)
                    image.scanLine(y)[x * 4 + c] = uchar((x * 67 + y * 131 + c * 89 + x * y * 7) % 256);
        return image;
    };
    for (const QSize size : {QSize(512, 846), QSize(7, 5), QSize(1, 9), QSize(6, 1), QSize(2, 2), QSize(255, 3)}) {
        SCOPED_TRACE(testing::Message() << size.width() << "x" << size.height());
        QImage above = picture(size.width(), size.height());
        int levels = 0;
        // `mipmapLevelBelow` gives a null image once there is nothing below, which ends the loop
        // with `above` as the last level.
        for (QImage below = mipmapLevelBelow(above); !below.isNull(); above = below, below = mipmapLevelBelow(above)) {
            ++levels;
            const int w = above.width(), h = above.height();
            // Sides halve rounding down but never below 1, so 7 x 5 goes to 3 x 2, then 1 x 1.
            ASSERT_EQ(below.size(), QSize(std::max(1, w / 2), std::max(1, h / 2)));
            ASSERT_EQ(below.format(), QImage::Format_RGBA8888);
            for (int y = 0; y < below.height(); ++y)
                for (int x = 0; x < below.width(); ++x)
                    for (int c = 0; c < 4; ++c) {
                        const auto at = [&](int px, int py) {
                            // Clamping repeats the edge pixel where the 2 x 2 block runs past a
                            // side, as when a one-pixel-wide picture samples columns 0 and 1 but
                            // has only column 0.
                            return int(above.constScanLine(std::min(py, h - 1))[std::min(px, w - 1) * 4 + c]);
                        };
                        const int sum = at(2 * x, 2 * y) + at(2 * x + 1, 2 * y) + at(2 * x, 2 * y + 1) + at(2 * x + 1, 2 * y + 1);
                        // Adding 2 before dividing rounds halves up: a sum of 6 gives 2, a sum of
                        // 5 gives 1.
                        ASSERT_EQ(int(below.constScanLine(y)[x * 4 + c]), (sum + 2) / 4) << x << "," << y << " channel " << c;
                    }
        }
        EXPECT_EQ(above.size(), QSize(1, 1));
        EXPECT_GT(levels, 0);
    }
}

TEST(TriangleBuilder, VerticesTakeTheCurrentNormalAndColour)
{
    TriangleBuilder b;
    b.setNormal({0, 0, 1});
    b.setColor({1, 0, 0, 1});
    // The triangle's three vertices (0 to 2) take the normal and colour set at the time they are
    // added.
    b.addTriangle({0, 0, 0}, {1, 0, 0}, {0, 1, 0});
    b.setNormal({0, 1, 0});
    b.setColor({0, 0, 1, 0.5f});
    // The quad adds four vertices (3 to 6) and two triangles fanned from its first corner, 3 4 5
    // and 3 5 6, making seven vertices and three triangles.
    b.addQuad({0, 0, 0}, {1, 0, 0}, {1, 0, -1}, {0, 0, -1});
    auto g = b.build();
    ASSERT_EQ(g->positions().size(), 7u);
    EXPECT_EQ(g->triangleCount(), 3u);
    EXPECT_EQ(g->normals()[2], glm::vec3(0, 0, 1));
    EXPECT_EQ(g->colors()[2], glm::vec4(1, 0, 0, 1));
    EXPECT_EQ(g->normals()[3], glm::vec3(0, 1, 0));
    EXPECT_EQ(g->colors()[6], glm::vec4(0, 0, 1, 0.5f));
    EXPECT_EQ(std::vector<std::uint32_t>(g->indices().begin() + 3, g->indices().end()),
              (std::vector<std::uint32_t>{3, 4, 5, 3, 5, 6}));
}

// The editor's conventions: right is up x forward, view z points ahead, and
// depth runs from 0 at the near plane to 1 at the far plane.
TEST(Camera, LookAtAndPerspectiveFollowTheEditorsConventions)
{
    // Eye and target share y = 2, so the view looks straight along -z.
    const glm::vec3 eye(0, 2, 10);
    const glm::mat4 view = Camera::lookAt(eye, {0, 2, 0}, {0, 1, 0});
    // Looking toward -z, right is up x forward = -x.
    const glm::vec4 right = view * glm::vec4(-1, 2, 10 - 4, 1);
    EXPECT_NEAR(right.x, 1.0f, 1e-5f);
    EXPECT_NEAR(right.y, 0.0f, 1e-5f);
    EXPECT_NEAR(right.z, 4.0f, 1e-5f);
    const glm::vec4 above = view * glm::vec4(0, 3, 10, 1);
    EXPECT_NEAR(above.y, 1.0f, 1e-5f);

    // Vertical field of 60 degrees, width twice the height, near plane 0.1, far plane 500.
    const glm::mat4 proj = Camera::perspective(glm::radians(60.0f), 2.0f, 0.1f, 500.0f);
    const float t = std::tan(glm::radians(30.0f));
    for (auto [z, depth] : {std::pair{0.1f, 0.0f}, std::pair{500.0f, 1.0f}}) {
        // A point at the top-right corner of the frustum at distance z lies t·z up and 2·t·z
        // across, so after dividing by w = z it lands at (1, 1), with depth 0 at the near plane
        // and 1 at the far one.
        const glm::vec4 clip = proj * glm::vec4(2.0f * t * z, t * z, z, 1.0f);
        EXPECT_NEAR(clip.w, z, 1e-3f);
        EXPECT_NEAR(clip.x / clip.w, 1.0f, 1e-5f);
        EXPECT_NEAR(clip.y / clip.w, 1.0f, 1e-5f);
        EXPECT_NEAR(clip.z / clip.w, depth, 1e-5f);
    }
}

} // namespace
} // namespace vellomar::render
