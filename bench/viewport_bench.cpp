// 3D view benchmarks, on the offscreen platform (no GL needed):
//   ./bench/viewport_bench
// The ones named ...Gl lay what they paint over a frame with OpenGL, as the
// 3D view does, and need an X server with GL:
//   QT_QPA_PLATFORM=xcb xvfb-run -a ./bench/viewport_bench
//
// PassAfterOneMove: a prop pass over a 500-prop stage in which one prop
// moved (goal under 0.2 ms); the reference is the document edit that makes
// such a move (updateProp copies the prop list), measured in the same run.
// FullPass: a pass in which all 500 props moved (goal under 2 ms).
// LabelOverlay: painting labels, a ring and the rotate handle for 500
// labelled props over a 1280x800 view (goal under 4 ms): /1 by the overlay
// that drew the frame before, /0 by a new overlay (a stage opened, a view
// made), /2 with no label picture drawn yet in the process (goal under
// 8 ms).
// LabelFrame/N: the labels of N labelled props (every one numbered apart)
// painted into an image by the overlay that painted the frame before: the
// painting the 3D view does into its overlay layer every frame, and exports
// and thumbnails into their picture. Its cost follows the labels' pixels,
// and px/label says how those grow with the numbers' digits (some 2 % from
// 5,000 to 10,000 labels), so its ratios are shown without a goal.
// LabelFrameMoving/N/M: the same while the camera orbits a little every
// frame (M = 1) or one prop moves every frame (M = 2), as while the user
// turns the view or drags a prop.
// LabelFrameGl/N/M: the frames of LabelFrame (M = 0) and LabelFrameMoving
// as the 3D view draws them: painted into its overlay layer and laid over
// the frame with OpenGL (under an X server with GL; skipped without one).
// Twice the labels cost the view at most twice as much (10,000 against
// 5,000, 5,000 against 2,500).
// LabelOverlayGl/N: LabelOverlay/N as the 3D view draws it (/2 is the first
// label pass of a process; /1 and /0 show what laying the labels over the
// frame costs by itself).
#include "bench_report.h"
#include "bench_stage.h"
#include "process_memory.h"

#include <QApplication>
#include <QImage>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFramebufferObject>
#include <QOpenGLFunctions>
#include <QPainter>

#include <functional>
#include <memory>

#include "features/editor/domain/camera_state.h"
#include "features/editor/domain/scene_update.h"
#include "features/editor/presentation/viewport/prop_label_overlay.h"
#include "features/editor/presentation/viewport/view_overlay_layer.h"
#include "features/editor/presentation/viewport/viewport_assets.h"
#include "features/editor/presentation/viewport/viewport_scene.h"
#include "features/library/data/prop_library_repository.h"
#include "render/gl_renderer.h"

using namespace vellomar;

namespace {

// 500 props of ten built-in models: scored targets (some with faces and hard
// covers), no-shoots, steel, barrels and walls, spread over a 25 x 40 bay.
StageScene stage500()
{
    const char* models[] = {"uspsa-target-brown", "uspsa-target-white", "ipsc-target-brown", "steel-popper-standard",
        "steel-mini-popper", "barrel-55gal", "wall-8ft", "wall-4ft", "uspsa-target-noshoot-partial", "chair-brown"};
    StageScene scene = defaultScene();
    for (int i = 0; i < 500; ++i) {
        PropInstance p;
        p.id = QStringLiteral("prop-%1").arg(i);
        p.libraryPropId = QString::fromLatin1(models[i % 10]);
        p.x = -10.0 + (i % 25) * 0.8;
        p.y = -2.0 - (i / 25) * 1.6;
        p.rotationDegrees = (i * 37) % 360;
        p.propNumber = QStringLiteral("T%1").arg(i + 1);
        if (i % 10 == 0 && i % 20 == 0)
            p.hardCoverPattern = QStringLiteral("head_only");
        if (i % 10 == 0 && i % 30 == 0) {
            p.faces = bench::stackedFaces(i);
        }
        scene.objects.push_back(p);
    }
    return scene;
}

struct Fixture {
    Fixture()
    {
        ViewportSceneSources sources;
        sources.assets = std::make_shared<BuiltInViewportAssets>(render::GlbSources{});
        sources.library = library;
        sources.faceMounts = std::make_shared<FaceMountRegistry>();
        sources.currentScene = [this] { return a; };
        scene = std::make_unique<ViewportScene>(std::move(sources));
        scene->syncPropNodes(a);
    }
    std::shared_ptr<PropLibraryRepository> library = std::make_shared<PropLibraryRepository>();
    SharedScene a = makeSharedScene(stage500());
    std::unique_ptr<ViewportScene> scene;
};

void PassAfterOneMove(benchmark::State& state)
{
    Fixture f;
    const SharedScene b = makeSharedScene(updateProp(*f.a, QStringLiteral("prop-250"), [](const PropInstance& p) {
        PropInstance moved = p;
        moved.x += 0.5;
        return moved;
    }));
    bool flip = false;
    for (auto _ : state) {
        f.scene->syncPropNodes(flip ? f.a : b);
        flip = !flip;
    }
    state.counters["synced/pass"] =
        benchmark::Counter(double(f.scene->stats().propsSynced - 500) / double(state.iterations()));
}

void MoveEditReference(benchmark::State& state)
{
    const StageScene scene = stage500();
    for (auto _ : state) {
        StageScene moved = updateProp(scene, QStringLiteral("prop-250"), [](const PropInstance& p) {
            PropInstance m = p;
            m.x += 0.5;
            return m;
        });
        benchmark::DoNotOptimize(moved);
    }
}

void FullPass(benchmark::State& state)
{
    Fixture f;
    StageScene shifted = *f.a;
    for (PropInstance& p : shifted.objects)
        p.y -= 0.25;
    const SharedScene b = makeSharedScene(std::move(shifted));
    bool flip = false;
    for (auto _ : state) {
        f.scene->syncPropNodes(flip ? f.a : b);
        flip = !flip;
    }
    state.counters["synced/pass"] =
        benchmark::Counter(double(f.scene->stats().propsSynced - 500) / double(state.iterations()));
}

// Where the label benchmarks paint: an image, as exports and thumbnails
// paint, or as the 3D view paints, into its overlay layer that a renderer
// lays over the frame buffer of a context of their own.
class LabelTarget {
public:
    LabelTarget(bool gl, QSize size)
        : m_image(size, QImage::Format_ARGB32_Premultiplied)
    {
        if (!gl)
            return;
        m_surface = std::make_unique<QOffscreenSurface>();
        m_surface->create();
        m_context = std::make_unique<QOpenGLContext>();
        if (!m_context->create() || !m_context->makeCurrent(m_surface.get())) {
            m_context.reset();
            return;
        }
        m_fbo = std::make_unique<QOpenGLFramebufferObject>(size, QOpenGLFramebufferObject::CombinedDepthStencil);
        m_renderer = std::make_unique<render::GlRenderer>();
    }
    ~LabelTarget()
    {
        if (m_context)
            m_context->makeCurrent(m_surface.get());
        m_renderer.reset();
        m_fbo.reset();
    }
    // False where OpenGL was asked for and none could be had.
    bool usable(benchmark::State& state) const
    {
        if (m_surface && !m_context)
            state.SkipWithError("no OpenGL context (run under an X server with GL)");
        return !m_surface || m_context;
    }
    void clear()
    {
        if (!m_context) {
            m_image.fill(Qt::transparent);
            return;
        }
        m_fbo->bind();
        auto* gl = m_context->functions();
        gl->glClearColor(0, 0, 0, 0);
        gl->glClear(GL_COLOR_BUFFER_BIT);
    }
    // Paints a frame with `paint` and waits until it is drawn.
    void paint(const std::function<QRectF(QPainter&)>& paint)
    {
        if (!m_context) {
            QPainter painter(&m_image);
            paint(painter);
            return;
        }
        const QRect painted = m_layer.paint(m_image.size(), 1.0, paint);
        m_renderer->drawLayer(m_layer.image(), painted, m_fbo->handle());
        m_context->functions()->glFinish();
    }

private:
    QImage m_image;
    std::unique_ptr<QOffscreenSurface> m_surface;
    std::unique_ptr<QOpenGLContext> m_context;
    std::unique_ptr<QOpenGLFramebufferObject> m_fbo;
    std::unique_ptr<render::GlRenderer> m_renderer;
    ViewOverlayLayer m_layer;
};

// state.range(0): 1 paints every frame with one overlay, 0 with a new
// overlay each frame, 2 with a new overlay after every label picture was
// forgotten.
void paintLabelOverlay(benchmark::State& state, bool gl)
{
    StageScene scene = stage500();
    const char* labelled[] = {"uspsa-target-brown", "ipsc-target-brown", "steel-popper-standard", "steel-mini-popper"};
    for (std::size_t i = 0; i < scene.objects.size(); ++i)
        scene.objects[i].libraryPropId = QString::fromLatin1(labelled[i % 4]);
    PropLibraryRepository library;
    PropLabelOverlay overlay;
    const SceneCamera camera = buildCamera(CameraState::defaultForBay(40, 25));
    const QSizeF size(1280, 800);
    LabelTarget target(gl, size.toSize());
    if (!target.usable(state))
        return;
    const SelectionSet selected{QStringLiteral("prop-100")};
    int shown = 0;
    for (const PropInstance& p : scene.objects) {
        const auto lib = library.byId().constFind(p.libraryPropId);
        shown += lib != library.byId().constEnd() && lib->scored
            && (lib->category == PropCategory::target || lib->category == PropCategory::steel);
    }
    const bool warm = state.range(0) == 1;
    for (auto _ : state) {
        state.PauseTiming();
        target.clear();
        if (state.range(0) == 2)
            PropLabelOverlay::dropSharedPictures();
        PropLabelOverlay fresh;
        state.ResumeTiming();
        target.paint([&](QPainter& painter) {
            return (warm ? overlay : fresh).paint(painter, scene.objects, camera, size, selected, library.byId());
        });
    }
    state.counters["labels"] = shown;
}

void LabelOverlay(benchmark::State& state) { paintLabelOverlay(state, false); }
void LabelOverlayGl(benchmark::State& state) { paintLabelOverlay(state, true); }

// N scored targets and steel, numbered T1..TN, over a 25 x 40 yd bay;
// `motion` is what changes from frame to frame: 0 nothing, 1 the camera
// (an orbit of a tenth of a degree a frame), 2 one prop (dragged a
// centimetre a frame).
void paintLabelFrame(benchmark::State& state, bool gl, int motion)
{
    const int count = int(state.range(0));
    const char* labelled[] = {"uspsa-target-brown", "ipsc-target-brown", "steel-popper-standard", "steel-mini-popper"};
    const int columns = 100;
    std::vector<PropInstance> props;
    props.reserve(std::size_t(count));
    for (int i = 0; i < count; ++i) {
        PropInstance p;
        p.id = QStringLiteral("prop-%1").arg(i);
        p.libraryPropId = QString::fromLatin1(labelled[i % 4]);
        p.x = -11.0 + (i % columns) * (22.0 / columns);
        p.y = -1.5 - (i / columns) * (34.0 / ((count + columns - 1) / columns));
        p.propNumber = QStringLiteral("T%1").arg(i + 1);
        props.push_back(p);
    }
    PropLibraryRepository library;
    PropLabelOverlay overlay;
    CameraState cameraState = CameraState::defaultForBay(40, 25);
    const QSizeF size(1280, 800);
    LabelTarget target(gl, size.toSize());
    if (!target.usable(state))
        return;
    const SelectionSet none;
    auto frame = [&] {
        target.paint([&](QPainter& painter) {
            return overlay.paint(painter, props, buildCamera(cameraState), size, none, library.byId());
        });
    };
    frame(); // The frame before.
    const double resident = bench::residentMegabytes();
    const std::size_t dragged = std::size_t(count / 2);
    for (auto _ : state) {
        if (motion == 1)
            cameraState.orbitAzimuth += 0.1;
        else if (motion == 2)
            props[dragged].x += 0.01;
        frame();
    }
    state.counters["labels"] = count;
    // The pixels of a label's picture, on average: T10000 is wider than T1,
    // so twice the labels here are somewhat more than twice the pixels.
    double pixels = 0.0;
    for (const PropInstance& p : props) {
        const QImage& picture = overlay.labelPicture(p.propNumber, 1.0).image;
        pixels += double(picture.width()) * picture.height();
    }
    state.counters["px/label"] = pixels / count;
    // What the frames left held: nothing should grow with their number.
    state.counters["grown MB"] = bench::residentMegabytes() - resident;
}

void LabelFrame(benchmark::State& state) { paintLabelFrame(state, false, 0); }
void LabelFrameMoving(benchmark::State& state) { paintLabelFrame(state, false, int(state.range(1))); }
void LabelFrameGl(benchmark::State& state) { paintLabelFrame(state, true, 0); }
void LabelFrameGlMoving(benchmark::State& state) { paintLabelFrame(state, true, int(state.range(1))); }

} // namespace

BENCHMARK(PassAfterOneMove)->Unit(benchmark::kMicrosecond);
BENCHMARK(MoveEditReference)->Unit(benchmark::kMicrosecond);
BENCHMARK(FullPass)->Unit(benchmark::kMicrosecond);
BENCHMARK(LabelOverlay)->Arg(1)->Arg(0)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(LabelOverlayGl)->Arg(1)->Arg(0)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(LabelFrame)->Arg(2500)->Arg(5000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(LabelFrameMoving)->ArgsProduct({{5000, 10000}, {1, 2}})->Unit(benchmark::kMillisecond);
BENCHMARK(LabelFrameGl)->Arg(2500)->Arg(5000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(LabelFrameGlMoving)->ArgsProduct({{5000, 10000}, {1, 2}})->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    return vellomar::bench::runBenchmarks(argc, argv,
        {vellomar::bench::Goal::limit("PassAfterOneMove", 0.2e-3),
            vellomar::bench::Goal::ratio("PassAfterOneMove", "MoveEditReference"),
            vellomar::bench::Goal::limit("FullPass", 2e-3),
            vellomar::bench::Goal::limit("LabelOverlay/1", 4e-3),
            vellomar::bench::Goal::limit("LabelOverlay/0", 4e-3),
            vellomar::bench::Goal::limit("LabelOverlay/2", 8e-3),
            vellomar::bench::Goal::limit("LabelFrame/2500", 0.0),
            vellomar::bench::Goal::limit("LabelFrame/5000", 0.0),
            vellomar::bench::Goal::limit("LabelFrame/10000", 0.0),
            vellomar::bench::Goal::ratio("LabelFrame/5000", "LabelFrame/2500"),
            vellomar::bench::Goal::ratio("LabelFrame/10000", "LabelFrame/5000"),
            vellomar::bench::Goal::limit("LabelFrameMoving/5000/1", 0.0),
            vellomar::bench::Goal::limit("LabelFrameMoving/10000/1", 0.0),
            vellomar::bench::Goal::limit("LabelFrameMoving/5000/2", 0.0),
            vellomar::bench::Goal::limit("LabelFrameMoving/10000/2", 0.0),
            vellomar::bench::Goal::ratio("LabelFrameMoving/10000/1", "LabelFrameMoving/5000/1"),
            vellomar::bench::Goal::ratio("LabelFrameMoving/10000/2", "LabelFrameMoving/5000/2"),
            vellomar::bench::Goal::limit("LabelOverlayGl/2", 8e-3),
            vellomar::bench::Goal::limit("LabelFrameGl/2500", 0.0),
            vellomar::bench::Goal::limit("LabelFrameGl/5000", 0.0),
            vellomar::bench::Goal::limit("LabelFrameGl/10000", 0.0),
            vellomar::bench::Goal::limit("LabelFrameGlMoving/5000/1", 0.0),
            vellomar::bench::Goal::limit("LabelFrameGlMoving/10000/1", 0.0),
            vellomar::bench::Goal::limit("LabelFrameGlMoving/5000/2", 0.0),
            vellomar::bench::Goal::limit("LabelFrameGlMoving/10000/2", 0.0),
            vellomar::bench::Goal::ratio("LabelFrameGl/5000", "LabelFrameGl/2500", 2.0),
            vellomar::bench::Goal::ratio("LabelFrameGl/10000", "LabelFrameGl/5000", 2.0),
            vellomar::bench::Goal::ratio("LabelFrameGlMoving/10000/1", "LabelFrameGlMoving/5000/1", 2.0),
            vellomar::bench::Goal::ratio("LabelFrameGlMoving/10000/2", "LabelFrameGlMoving/5000/2", 2.0)});
}
