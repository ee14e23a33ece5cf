// The 3D view drawn for real (Xvfb): golden pictures of a small stage from
// the default camera and from above, the view on screen against its
// render-to-image, and a prop dragged with the window system's pointer.
#include <gtest/gtest.h>

#include "support/task_helpers.h"
#include "application/editor_test_support.h"
#include "viewport_widget_support.h"

#include "features/editor/application/view_settings.h"
#include "features/editor/domain/picking.h"
#include "features/editor/domain/view_geometry.h"
#include "features/editor/presentation/viewport/horizon_background.h"
#include "features/editor/presentation/viewport/stage_3d_viewport.h"
#include "features/library/data/prop_library_repository.h"
#include "core/theme/app_theme.h"
#include "features/stages/domain/bay_template.h"

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFramebufferObject>
#include <QPainter>
#include <QTest>
#include <QVBoxLayout>
#include <QWindow>

#include <cmath>

namespace vellomar {
namespace {

using test::ViewportHarness;
using test::placed;


// A short-course bay with a few of everything: targets (one with a hard
// cover, one with two faces of which one is a rolled no-shoot), a popper, a
// no-shoot, a barrel, a wall, a fault line and a shooting box; the barrel
// is selected.
StageScene smallStage()
{
    StageScene scene = defaultScene(QStringLiteral("Golden"));
    scene.bay = bayFromTemplate(bayTemplates()[1]); // 15 x 30 yd, 8 ft berm
    PropInstance t1 = placed("t1", "uspsa-target-brown", -3.0, -9.0, 0.0, "T1");
    PropInstance t2 = placed("t2", "uspsa-target-brown", 0.0, -12.0, 15.0, "T2");
    t2.hardCoverPattern = QStringLiteral("left_shoulder");
    PropInstance t3 = placed("t3", "uspsa-target-brown", 3.0, -9.0, -20.0, "T3");
    t3.faces = {TargetFace{.id = QStringLiteral("f1"), .heightMeters = 0.762},
        TargetFace{.id = QStringLiteral("f2"), .type = TargetFaceType::noShoot, .heightMeters = 0.5,
            .faceRotationDegrees = 30.0}};
    scene.objects = {t1, t2, t3,
        placed("s1", "steel-popper-standard", -1.5, -16.0, 0.0, "S1"),
        placed("n1", "uspsa-target-white", 1.6, -9.5, 0.0, "NS1"),
        placed("b1", "barrel-55gal", -1.0, -6.0),
        placed("w1", "wall-8ft", 0.0, -4.0, 90.0),
        placed("fl", "fault-line-8ft", 0.0, -2.0),
        placed("box", "shooting-box-4x4", 0.0, -0.7)};
    return scene;
}

// The share of pixels of which a channel differs by more than `tolerance`.
double differingShare(const QImage& a, const QImage& b, int tolerance)
{
    if (a.size() != b.size())
        return 1.0;
    const QImage x = a.convertToFormat(QImage::Format_ARGB32);
    const QImage y = b.convertToFormat(QImage::Format_ARGB32);
    long differing = 0;
    for (int row = 0; row < x.height(); ++row) {
        const QRgb* p = reinterpret_cast<const QRgb*>(x.constScanLine(row));
        const QRgb* q = reinterpret_cast<const QRgb*>(y.constScanLine(row));
        for (int i = 0; i < x.width(); ++i) {
            if (std::abs(qRed(p[i]) - qRed(q[i])) > tolerance || std::abs(qGreen(p[i]) - qGreen(q[i])) > tolerance
                || std::abs(qBlue(p[i]) - qBlue(q[i])) > tolerance)
                ++differing;
        }
    }
    return double(differing) / double(x.width() * x.height());
}

class ViewportGlTest : public ::testing::Test {
protected:
    ViewportGlTest()
    {
        const StageScene scene = smallStage();
        harness.controller().loadScene(scene);
        harness.controller().selectObjects(SelectionSet{QStringLiteral("b1")});
        Stage3DViewportFields fields;
        fields.bay = scene.bay;
        view = std::make_unique<Stage3DViewport>(harness.container, fields);
        view->resize(640, 400);
    }

    void expectGolden(const QImage& image, const char* name)
    {
        const QString path = QStringLiteral(VELLOMAR_SOURCE_DIR "/tests/presentation/golden/") + QString::fromLatin1(name);
        if (qEnvironmentVariableIsSet("VELLOMAR_UPDATE_GOLDENS")) {
            QDir().mkpath(QFileInfo(path).absolutePath());
            ASSERT_TRUE(image.save(path));
        }
        const QImage expected(path);
        ASSERT_FALSE(expected.isNull()) << "no golden picture; run with VELLOMAR_UPDATE_GOLDENS=1 and look at it";
        const double share = differingShare(image, expected, 16);
        if (share > 0.01)
            image.save(QDir::currentPath() + QStringLiteral("/") + QString::fromLatin1(name).replace(".png", ".actual.png"));
        EXPECT_LE(share, 0.01) << name << ": pixels differing from the golden picture: " << share * 100 << " %";
    }

    ViewportHarness harness;
    std::unique_ptr<Stage3DViewport> view;
};

TEST_F(ViewportGlTest, MatchesTheGoldenPicturesFromTheDefaultCameraAndFromAbove)
{
    const Bay& bay = harness.controller().state().document().bay;
    harness.camera().setState(CameraState::defaultForBay(bay.depthYards, bay.widthYards));
    expectGolden(view->renderToImage(1.0), "small_stage_default.png");
    harness.camera().setState(CameraState::overheadForBay(bay.depthYards, bay.widthYards));
    expectGolden(view->renderToImage(1.0), "small_stage_overhead.png");
}

// Looking straight down from half a metre on the crossing of the fifth
// yard's major line across the bay and the minor line one yard off the
// centre: the major line runs whole through the crossing; no stripe of the
// minor line's darker yellow crosses it.
TEST(ViewportGlGrid, AMajorLineShowsWholeWhereAMinorLineCrossesIt)
{
    ViewportHarness harness;
    StageScene scene = defaultScene(QStringLiteral("Grid"));
    harness.controller().loadScene(scene);
    harness.container.get(gridUnitProvider).setState(GridUnit::yards);
    CameraState eye;
    eye.mode = CameraMode::walk;
    eye.x = 1.0;
    eye.y = -5.0;
    eye.heightFeet = 0.5 / 0.3048;
    eye.yawDegrees = 180.0;
    eye.pitchDegrees = -89.9;
    harness.camera().setState(eye);
    Stage3DViewportFields fields;
    fields.bay = scene.bay;
    fields.showLabels = false;
    Stage3DViewport view(harness.container, fields);
    view.resize(400, 400);
    const QImage shown = view.renderToImage(1.0).convertToFormat(QImage::Format_ARGB32);
    const ScreenProjection projection(view.currentCamera(), view.viewSize());
    const auto major = [](QRgb p) { return qRed(p) > 235 && qGreen(p) > 225 && qBlue(p) < 70; };
    const auto minor = [](QRgb p) { return qRed(p) > 190 && qRed(p) < 235 && qGreen(p) > 160 && qGreen(p) < 215 && qBlue(p) < 50; };
    // The square where the two strips overlap, a little inside its edges.
    const double x = 0.9144;
    const double z = -5 * 0.9144;
    const std::optional<QPointF> a = projection.project({x - 0.012, -0.001, z - 0.035});
    const std::optional<QPointF> b = projection.project({x + 0.012, -0.001, z + 0.035});
    ASSERT_TRUE(a && b);
    const QRect crossing = QRectF(*a, *b).normalized().toAlignedRect();
    ASSERT_GT(crossing.width() * crossing.height(), 200);
    int majorPixels = 0;
    int minorPixels = 0;
    for (int py = crossing.top(); py <= crossing.bottom(); ++py)
        for (int px = crossing.left(); px <= crossing.right(); ++px) {
            majorPixels += major(shown.pixel(px, py));
            minorPixels += minor(shown.pixel(px, py));
        }
    EXPECT_EQ(minorPixels, 0) << majorPixels << " pixels of the major line's colour";
    EXPECT_GT(majorPixels, crossing.width() * crossing.height() * 9 / 10);
    if (qEnvironmentVariableIsSet("VELLOMAR_PICTURE_DIR")) {
        EXPECT_TRUE(shown.save(qEnvironmentVariable("VELLOMAR_PICTURE_DIR") + QStringLiteral("/grid_crossing.png")));
    }
}

// Thumbnails capture at 1.5, the export at twice the device ratio: the same
// picture, more pixels.
TEST_F(ViewportGlTest, RendersAtAnyPixelRatio)
{
    const Bay& bay = harness.controller().state().document().bay;
    harness.camera().setState(CameraState::defaultForBay(bay.depthYards, bay.widthYards));
    const QImage one = view->renderToImage(1.0);
    const QImage sharp = view->renderToImage(1.5);
    EXPECT_EQ(sharp.size(), QSize(960, 600));
    EXPECT_EQ(sharp.devicePixelRatio(), 1.5);
    const QImage down = sharp.scaled(one.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    EXPECT_LE(differingShare(one, down, 40), 0.05);
}

// What the widget paints on screen is what renderToImage gives, the
// selection ring and labels included; only the backdrop's gradient, which
// the screen's renderer draws, may round a level apart.
TEST_F(ViewportGlTest, TheViewOnScreenShowsWhatRenderToImageGives)
{
    const Bay& bay = harness.controller().state().document().bay;
    harness.camera().setState(CameraState::defaultForBay(bay.depthYards, bay.widthYards));
    view->show();
    ASSERT_TRUE(test::waitUntil([&] { return view->isValid(); }));
    const QImage onScreen = view->grabFramebuffer();
    const QImage captured = view->renderToImage(view->devicePixelRatioF());
    EXPECT_EQ(onScreen.size(), captured.size());
    EXPECT_EQ(differingShare(onScreen, captured, 1), 0.0);
}

// Qt animates a change of theme as a run of application palettes; the view
// draws nothing in the theme's colours, so that none of them draws its
// scene again.
TEST_F(ViewportGlTest, AChangeOfThemeDrawsNoFrameOfTheScene)
{
    view->show();
    ASSERT_TRUE(test::waitUntil([&] { return view->isValid(); }));
    const auto settle = [] {
        for (int i = 0; i < 3; ++i) {
            QCoreApplication::sendPostedEvents();
            QCoreApplication::processEvents();
        }
    };
    settle();
    int frames = 0;
    QObject::connect(view.get(), &QOpenGLWidget::frameSwapped, view.get(), [&] { ++frames; });
    for (const ColorScheme* scheme : {&AppTheme::dark(), &AppTheme::light(), &AppTheme::dark()}) {
        setCurrentColorScheme(*scheme);
        QApplication::setPalette(scheme->palette());
        settle();
    }
    EXPECT_EQ(frames, 0);
    // A frame asked for is still counted.
    view->update();
    EXPECT_TRUE(test::waitUntil([&] { return frames > 0; }));
}

// The backdrop the view's renderer draws is the one pictures paint, wherever
// the horizon lies and at the ratios of screens: within a level of it.
TEST(ViewportGlBackdrop, TheRendererDrawsTheBackdropPicturesPaint)
{
    QOffscreenSurface surface;
    surface.create();
    QOpenGLContext context;
    ASSERT_TRUE(context.create());
    ASSERT_TRUE(context.makeCurrent(&surface));
    render::GlRenderer renderer;
    const render::Scene empty;
    const auto walk = [](double pitch) {
        CameraState s;
        s.mode = CameraMode::walk;
        s.pitchDegrees = pitch;
        return s;
    };
    const struct {
        const char* name;
        CameraState state;
    } cases[] = {{"level", walk(0.0)}, {"looking down", walk(-30.0)}, {"looking up", walk(60.0)},
        {"straight down", CameraState::overheadForBay(40, 25)}};
    const QSizeF size(320, 200);
    for (const auto& c : cases) {
        for (const double ratio : {1.0, 1.5, 2.0}) {
            SCOPED_TRACE(testing::Message() << c.name << " at " << ratio);
            const SceneCamera camera = buildCamera(c.state);
            const QSize pixels = (size * ratio).toSize();
            QImage painted(pixels, QImage::Format_ARGB32_Premultiplied);
            painted.setDevicePixelRatio(ratio);
            painted.fill(Qt::black);
            {
                QPainter painter(&painted);
                HorizonBackground::paint(painter, camera, size);
            }
            QOpenGLFramebufferObject fbo(pixels);
            render::RenderOptions options;
            options.samples = 1;
            options.backdrop = HorizonBackground::backdrop(camera, size, ratio);
            renderer.render(empty, render::Camera{}, pixels, fbo.handle(), options);
            const QImage drawn = fbo.toImage();
            ASSERT_EQ(drawn.size(), painted.size());
            EXPECT_EQ(differingShare(drawn, painted, 1), 0.0);
        }
    }
}

// Press on a prop, drag, release, all through the window system as a user's
// mouse sends them: the prop lands on the snapped floor point under the
// release, as one command that one undo takes back.
TEST_F(ViewportGlTest, APropDraggedWithThePointerMovesAndOneUndoPutsItBack)
{
    // A copy: the drag below replaces the document this would point into.
    const Bay bay = harness.controller().state().document().bay;
    harness.camera().setState(CameraState::defaultForBay(bay.depthYards, bay.widthYards));
    harness.controller().clearSelection();
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(10, 10, 10, 10);
    layout->addWidget(view.get());
    // The fixture owns the view: take it back before the window goes.
    struct GiveBack {
        Stage3DViewport* view;
        ~GiveBack() { view->setParent(nullptr); }
    } giveBack{view.get()};
    window.resize(660, 420);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    ASSERT_TRUE(test::waitUntil([&] { return view->isValid(); }));

    const auto barrel = [&] {
        for (const PropInstance& p : harness.controller().state().document().objects) {
            if (p.id == QLatin1String("b1"))
                return p;
        }
        throw std::runtime_error("the barrel is gone");
    };
    const PropInstance before = barrel();
    const QPointF anchor = *propAnchorScreenPos(before, ScreenProjection(view->currentCamera(), view->viewSize()));
    const QPoint from = anchor.toPoint();
    const QPoint to = from + QPoint(-80, 30);
    ASSERT_EQ(hitTestProps(from, view->viewSize(), harness.camera().state(), harness.controller().state().document().objects,
                  harness.container.get(propLibraryRepositoryProvider).byId()),
        QStringLiteral("b1"));

    QWindow* handle = window.windowHandle();
    const QPoint offset = view->mapTo(&window, QPoint(0, 0));
    QTest::mouseMove(handle, from + offset);
    QTest::mousePress(handle, Qt::LeftButton, Qt::NoModifier, from + offset);
    for (int i = 1; i <= 5; ++i)
        QTest::mouseMove(handle, from + (to - from) * i / 5 + offset);
    QTest::mouseRelease(handle, Qt::LeftButton, Qt::NoModifier, to + offset);
    QCoreApplication::processEvents();

    const ScenePoint floor = *raycastToGroundPlane(QPointF(to), view->viewSize(), harness.camera().state());
    const ScenePoint expected = snapToGrid(floor, gridStepMeters(GridUnit::feet), -(bay.widthYards * kMetersPerYard) / 2.0);
    EXPECT_NEAR(barrel().x, expected.x, 1e-9);
    EXPECT_NEAR(barrel().y, expected.y, 1e-9);
    EXPECT_EQ(harness.controller().state().selectedObjectIds, SelectionSet{QStringLiteral("b1")});
    ASSERT_EQ(harness.controller().commandStack().undoCount(), 1u);

    harness.controller().undo();
    EXPECT_EQ(barrel().x, before.x);
    EXPECT_EQ(barrel().y, before.y);
    EXPECT_FALSE(harness.controller().canUndo());
}

} // namespace
} // namespace vellomar
