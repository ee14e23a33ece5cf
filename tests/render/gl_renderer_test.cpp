/*
 * Renders small scenes through the shared offscreen renderer and checks the pixels and frame
 * statistics that come back. It compares against a golden picture and checks back-to-front
 * blending, depth precision, face culling under mirroring, upload counts for cloned geometry and
 * textures, and reduced texture levels. It also checks that tiled drawing matches one drawing,
 * that snapshots hold the scene as it was, and drawing into a caller's framebuffer. Tests that
 * change renderer state, such as the tile size, set it back, because offscreen() hands every test
 * the same renderer.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QOpenGLContext>
#include <QOpenGLFramebufferObject>
#include <QOpenGLFunctions>
#include <QOffscreenSurface>
#include <QThread>

#include "gl_test_support.h"

#include "render/scene_snapshot.h"

namespace vellomar::render {
namespace {

using test::camera;
using test::colour;
using test::offscreen;
using test::quad;

QColor pixel(const QImage& img, int x, int y)
{
    // Converted to non-premultiplied ARGB32 first, so the QColor carries straight colour values
    // whatever format the render returns.
    return QColor::fromRgba(img.convertToFormat(QImage::Format_ARGB32).pixel(x, y));
}

// An opaque lit box, an opaque unlit card behind it and a see-through blue
// pane in front of both.
Scene goldenScene()
{
    Scene scene;
    TriangleBuilder b;
    const glm::vec3 lo(-0.5f), hi(0.5f);
    // Sets one normal for all four corners of a face, giving flat shading per face.
    auto face = [&b](glm::vec3 n, glm::vec3 a, glm::vec3 c, glm::vec3 d, glm::vec3 e) {
        b.setNormal(n);
        b.addQuad(a, c, d, e);
    };
    // Only the front, right, top and left faces are built; the camera sits in front of and above
    // the box and does not see the back or the bottom.
    face({0, 0, 1}, {lo.x, lo.y, hi.z}, {hi.x, lo.y, hi.z}, {hi.x, hi.y, hi.z}, {lo.x, hi.y, hi.z});
    face({1, 0, 0}, {hi.x, lo.y, hi.z}, {hi.x, lo.y, lo.z}, {hi.x, hi.y, lo.z}, {hi.x, hi.y, hi.z});
    face({0, 1, 0}, {lo.x, hi.y, hi.z}, {hi.x, hi.y, hi.z}, {hi.x, hi.y, lo.z}, {lo.x, hi.y, lo.z});
    face({-1, 0, 0}, {lo.x, lo.y, lo.z}, {lo.x, lo.y, hi.z}, {lo.x, hi.y, hi.z}, {lo.x, hi.y, lo.z});
    auto box = SceneNode::create(QStringLiteral("box"));
    auto red = std::make_shared<Material>();
    red->baseColor = {0.9f, 0.2f, 0.1f, 1.0f};
    red->unlit = false;
    auto mesh = std::make_shared<Mesh>();
    mesh->primitives.push_back({b.build(), red});
    box->setMesh(mesh);
    box->setLocalTransform(glm::rotate(glm::mat4(1.0f), glm::radians(30.0f), glm::vec3(0, 1, 0)));
    scene.root->addChild(box);
    scene.root->addChild(quad(0.6f, 0.3f, -1.0f, 2.0f, 1.2f, colour({0.1f, 0.7f, 0.2f, 1.0f})));
    scene.root->addChild(quad(-0.4f, -0.2f, 1.0f, 1.2f, 0.8f, colour({0.1f, 0.3f, 1.0f, 0.5f}, false)));
    return scene;
}

TEST(GlRenderer, MatchesTheGoldenPictureOfAnOpaqueAndATransparentObject)
{
    const QImage img = offscreen().render(goldenScene(), camera({0.0f, 1.2f, 4.0f}, {0, 0, 0}, 1.5f), QSize(96, 64));
    // VELLOMAR_SOURCE_DIR is pasted into the literal, so the golden file is read from the source
    // tree rather than the build folder.
    const QString golden = QStringLiteral(VELLOMAR_SOURCE_DIR "/tests/render/golden/opaque_and_transparent.png");
    // With VELLOMAR_UPDATE_GOLDENS set, the golden is rewritten from this render before the
    // comparison, which then passes.
    if (qEnvironmentVariableIsSet("VELLOMAR_UPDATE_GOLDENS")) {
        QDir().mkpath(QFileInfo(golden).absolutePath());
        ASSERT_TRUE(img.save(golden));
    }
    const QImage expected(golden);
    ASSERT_FALSE(expected.isNull()) << "no golden picture; run with VELLOMAR_UPDATE_GOLDENS=1 and look at it";
    // The share of pixels that differ, with 12 passed as the tolerance.
    const double share = test::differingShare(img, expected, 12);
    // On a failure the actual picture is saved to the working folder for comparing by eye.
    if (share > 0.01)
        img.save(QDir::currentPath() + QStringLiteral("/opaque_and_transparent.actual.png"));
    EXPECT_LE(share, 0.01) << "pixels differing from the golden picture: " << share * 100 << " %";
}

TEST(GlRenderer, BlendsTransparentObjectsFromBackToFront)
{
    Scene scene;
    // Added near first: drawn in list order the far pane would cover it.
    scene.root->addChild(quad(0, 0, 0.5f, 1, 1, colour({0, 0, 1, 0.5f}, false)));
    scene.root->addChild(quad(0, 0, -0.5f, 1, 1, colour({1, 0, 0, 0.5f}, false)));
    RenderOptions options;
    // One sample per pixel, so the centre pixel is not averaged with its neighbours.
    options.samples = 1;
    const QImage img = offscreen().render(scene, camera({0, 0, 3}, {0, 0, 0}, 1.0f), QSize(32, 32), options);
    // Red is drawn first: (0.5, 0, 0, 0.5). Blue at alpha 0.5 over it gives colour 0.5 × (0, 0, 1)
    // + 0.5 × (0.5, 0, 0) = (0.25, 0, 0.5) and alpha 0.5 + 0.5 × 0.5 = 0.75, which scale to 64, 0,
    // 128 and 191.
    const QRgb c = img.pixel(16, 16);
    // Blue over red over nothing, premultiplied: (0.25, 0, 0.5, 0.75).
    EXPECT_NEAR(qRed(c), 64, 3);
    EXPECT_NEAR(qGreen(c), 0, 3);
    EXPECT_NEAR(qBlue(c), 128, 3);
    EXPECT_NEAR(qAlpha(c), 191, 3);
    EXPECT_EQ(qAlpha(img.pixel(0, 0)), 0) << "the background stays clear";
    // Both panes go through the blended path.
    EXPECT_EQ(offscreen().renderer().lastFrameStats().blendedDraws, 2);
}

// Face cards stack 3.2 mm apart and overlays sit 1 mm in front of a card:
// at a hundred metres and more they must still not fight.
TEST(GlRenderer, SurfacesAMillimetreApartStayApartFarAway)
{
    for (float distance : {30.0f, 110.0f}) {
        Scene scene;
        // 6 m across at 30 m and 22 m across at 110 m.
        const float side = distance * 0.2f; // fills the middle of the picture
        scene.root->addChild(quad(0, 0, 0.0f, side, side, colour({1, 0, 0, 1})));
        // The green quad is 1 mm nearer the camera, which is on the +z side.
        scene.root->addChild(quad(0, 0, 0.001f, side, side, colour({0, 1, 0, 1})));
        RenderOptions options;
        options.samples = 1;
        const QImage img =
            offscreen().render(scene, camera({0.0f, 0.5f * distance, distance}, {0, 0, 0}, 1.0f), QSize(400, 400), options);
        int red = 0, green = 0;
        // The central 20 × 20 block: all 400 pixels must be green and none red.
        for (int y = 190; y < 210; ++y) {
            for (int x = 190; x < 210; ++x) {
                const QColor c = pixel(img, x, y);
                red += c.red() > 128;
                green += c.green() > 128;
            }
        }
        EXPECT_EQ(red, 0) << "at " << distance << " m";
        EXPECT_EQ(green, 400) << "at " << distance << " m";
    }
}

// The editor's view mirrors (right is up x forward), so the renderer must
// turn the winding round to keep front faces in front.
TEST(GlRenderer, CullsBackFacesWhateverTheHandednessOfViewAndNode)
{
    struct Case {
        const char* name;
        float zSign;      // the quad's facing: +1 towards the camera
        float nodeMirror; // -1 mirrors the node in x
        bool visible;
    };
    const Case cases[] = {{"facing the camera", 1, 1, true},
                          {"facing away", -1, 1, false},
                          {"mirrored node facing the camera", 1, -1, true},
                          {"mirrored node facing away", -1, -1, false}};
    for (const Case& c : cases) {
        Scene scene;
        auto node = quad(0, 0, 0, 1, 1, colour({1, 1, 1, 1}, true, false));
        // A z scale of -1 turns the quad to face away; an x scale of -1 mirrors the node, which
        // reverses its winding without changing which way it faces.
        node->setLocalTransform(glm::scale(glm::mat4(1.0f), glm::vec3(c.nodeMirror, 1.0f, c.zSign)));
        scene.root->addChild(node);
        RenderOptions options;
        options.samples = 1;
        const QImage img = offscreen().render(scene, camera({0, 0, 3}, {0, 0, 0}, 1.0f), QSize(16, 16), options);
        // An alpha of 255 at the centre means the quad was drawn.
        EXPECT_EQ(qAlpha(img.pixel(8, 8)) == 255, c.visible) << c.name;
    }
    // A conventional camera (right = forward x up) sees the same.
    Scene scene;
    scene.root->addChild(quad(0, 0, 0, 1, 1, colour({1, 1, 1, 1}, true, false)));
    Camera gl{glm::lookAt(glm::vec3(0, 0, 3), glm::vec3(0), glm::vec3(0, 1, 0)), glm::mat4(1.0f)};
    gl.projection = Camera::perspective(glm::radians(60.0f), 1.0f, 0.1f, 500.0f);
    // Changes the depth column of Camera::perspective so the projection fits a lookAt view that
    // looks along -z.
    gl.projection[2][3] = -1.0f; // looks along -z
    gl.projection[2][2] = -gl.projection[2][2];
    RenderOptions options;
    options.samples = 1;
    EXPECT_EQ(qAlpha(offscreen().render(scene, gl, QSize(16, 16), options).pixel(8, 8)), 255);
}

TEST(GlRenderer, UploadsSharedGeometryAndTexturesOncePerPrototype)
{
    auto prototype = SceneNode::create();
    auto tex = std::make_shared<Texture>(QImage(QSize(4, 4), QImage::Format_ARGB32));
    auto textured = colour({1, 1, 1, 1});
    textured->baseColorTexture = tex;
    auto mesh = quad(0, 0, 0, 0.1f, 0.1f, textured)->mesh();
    mesh->primitives.push_back(quad(0, 0, 0.1f, 0.1f, 0.1f, colour({1, 0, 0, 1}))->mesh()->primitives[0]);
    prototype->setMesh(mesh);
    Scene scene;
    for (int i = 0; i < 50; ++i) {
        auto clone = prototype->deepClone();
        // A 10 × 5 grid 0.2 apart: x runs from -1 to 0.8 and y from -0.5 to 0.3.
        clone->setLocalTransform(glm::translate(glm::mat4(1.0f), glm::vec3(float(i % 10) * 0.2f - 1, float(i / 10) * 0.2f - 0.5f, 0)));
        scene.root->addChild(clone);
    }
    const Camera cam = camera({0, 0, 3}, {0, 0, 0}, 1.0f);
    offscreen().render(scene, cam, QSize(64, 64));
    const RenderStats first = offscreen().renderer().lastFrameStats();
    // 50 clones with two primitives each make 100 draws, yet the clones share the prototype's two
    // geometries and one texture, so those upload once each.
    EXPECT_EQ(first.drawCalls, 100);
    EXPECT_EQ(first.geometryUploads, 2);
    EXPECT_EQ(first.textureUploads, 1);
    offscreen().render(scene, cam, QSize(64, 64));
    // The second frame finds everything uploaded already.
    EXPECT_EQ(offscreen().renderer().lastFrameStats().geometryUploads, 0);
    EXPECT_EQ(offscreen().renderer().lastFrameStats().textureUploads, 0);
}

TEST(GlRenderer, APictureDrawnSmallShowsTheAverageOfItsPixels)
{
    // A 64 x 65 chequer of single red and blue pixels, drawn about 8 pixels
    // wide: the smaller levels must be there (a picture without them draws
    // black) and be averages (one picked pixel would be red or blue). The odd
    // height makes levels whose sides are rounded down.
    QImage chequer(64, 65, QImage::Format_RGBA8888);
    for (int y = 0; y < chequer.height(); ++y)
        for (int x = 0; x < chequer.width(); ++x)
            chequer.setPixelColor(x, y, (x + y) % 2 ? QColor(255, 0, 0) : QColor(0, 0, 255));
    auto material = colour({1, 1, 1, 1});
    material->baseColorTexture = std::make_shared<Texture>(chequer);
    Scene scene;
    scene.root->addChild(quad(0, 0, 0, 0.5f, 0.5f, material));
    RenderOptions options;
    options.samples = 1;
    const QImage img = offscreen().render(scene, camera({0, 0, 3}, {0, 0, 0}, 1.0f), QSize(32, 32), options);
    const QColor centre = pixel(img, 16, 16);
    EXPECT_NEAR(centre.red(), 128, 24) << centre.name().toStdString();
    // The chequer has no green, so any green would mean other colours had crept in.
    EXPECT_LE(centre.green(), 8);
    EXPECT_NEAR(centre.blue(), 128, 24) << centre.name().toStdString();
}

TEST(GlRenderer, LargePicturesAreDrawnInTilesThatMatchOneDrawing)
{
    const Scene scene = goldenScene();
    const Camera cam = camera({0.0f, 1.2f, 4.0f}, {0, 0, 0}, 250.0f / 130.0f);
    const QImage whole = offscreen().render(scene, cam, QSize(250, 130));
    // 250 × 130 in tiles of at most 64 makes 4 × 3 = 12 tiles; the limit goes back to 4096
    // afterwards because later tests use the same renderer.
    offscreen().renderer().setMaxTileSize(64);
    const QImage tiled = offscreen().render(scene, cam, QSize(250, 130));
    offscreen().renderer().setMaxTileSize(4096);
    EXPECT_LE(test::differingShare(whole, tiled, 24), 0.01);
    // A picture with a zero side is refused with std::invalid_argument.
    EXPECT_THROW(offscreen().render(scene, cam, QSize(0, 10)), std::invalid_argument);
}

// A snapshot is drawn as its scene was when it was taken, whatever happens
// to the scene afterwards, also by a renderer of its own on another thread.
TEST(GlRenderer, ASnapshotDrawsAsItsSceneWasWhenTakenAlsoOnAnotherThread)
{
    Scene scene = goldenScene();
    // Two primitives sharing one material, so that draw order matters.
    auto shared = colour({0.8f, 0.8f, 0.1f, 1.0f});
    scene.root->addChild(quad(-0.9f, 0.5f, -0.5f, 0.5f, 0.5f, shared));
    scene.root->addChild(quad(-0.8f, 0.6f, -0.5f, 0.5f, 0.5f, shared));
    const Camera cam = camera({0.0f, 1.2f, 4.0f}, {0, 0, 0}, 1.5f);
    const QSize size(150, 100);
    const QImage then = offscreen().render(scene, cam, size);
    // Taken after the first render and before any of the changes that follow.
    const SceneSnapshot snapshot(scene);

    scene.root->children()[0]->setLocalTransform(glm::mat4(1.0f));
    shared->baseColor = {0.0f, 0.0f, 0.0f, 1.0f};
    scene.root->children()[1]->setVisible(false);
    scene.root->addChild(quad(0, 0, 1.5f, 0.5f, 0.5f, colour({1, 1, 1, 1})));
    // Ensures the changes really alter the picture, so that matching then below means something.
    ASSERT_NE(offscreen().render(scene, cam, size), then);

    EXPECT_EQ(offscreen().render(snapshot, cam, size), then);
    if (!OffscreenRenderer::drawsOnOtherThreads())
        GTEST_SKIP() << "this platform draws with OpenGL on the GUI thread only";
    // The surface is made on this thread and handed to the worker, which only creates its renderer
    // and draws.
    const std::shared_ptr<QOffscreenSurface> surface = OffscreenRenderer::makeSurface();
    QImage drawn;
    std::string failure;
    std::unique_ptr<QThread> thread(QThread::create([&] {
        // Catches everything inside the thread, so that a failure reaches the test through failure
        // rather than ending the process.
        try {
            OffscreenRenderer renderer(surface);
            drawn = renderer.render(snapshot, cam, size);
        } catch (const std::exception& e) {
            failure = e.what();
        }
    }));
    thread->start();
    thread->wait();
    ASSERT_EQ(failure, "");
    EXPECT_EQ(drawn, then);
}

TEST(GlRenderer, DrawsOverWhatATargetFramebufferHolds)
{
    // Makes the renderer's context current, so the framebuffer below belongs to it.
    offscreen().makeCurrent();
    QOpenGLFramebufferObject target(32, 32);
    ASSERT_TRUE(target.bind());
    auto* gl = QOpenGLContext::currentContext()->functions();
    gl->glClearColor(1, 1, 1, 1);
    // Fills the target with white first; the corner check below shows the renderer draws over this
    // instead of clearing it.
    gl->glClear(GL_COLOR_BUFFER_BIT);
    Scene scene;
    scene.root->addChild(quad(0, 0, 0, 0.5f, 0.5f, colour({1, 0, 0, 1})));
    // Passes the framebuffer's own handle as the target, in place of the renderer's internal one.
    offscreen().renderer().render(scene, camera({0, 0, 3}, {0, 0, 0}, 1.0f), QSize(32, 32), target.handle());
    const QImage img = target.toImage();
    EXPECT_EQ(pixel(img, 16, 16), QColor(255, 0, 0));
    EXPECT_EQ(pixel(img, 1, 1), QColor(255, 255, 255));
    target.release();
}

} // namespace
} // namespace vellomar::render
