// 3D view benchmarks, on the offscreen platform (no GL needed):
//   ./bench/viewport_bench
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
// LabelFrame/N: a frame of N labelled props (every one numbered apart) by
// the overlay that drew the frame before; twice the labels cost at most
// twice as much (10,000 against 5,000, 5,000 against 2,500).
#include "bench_report.h"
#include "bench_stage.h"

#include <QApplication>
#include <QImage>
#include <QPainter>

#include "features/editor/domain/camera_state.h"
#include "features/editor/domain/scene_update.h"
#include "features/editor/presentation/viewport/prop_label_overlay.h"
#include "features/editor/presentation/viewport/viewport_assets.h"
#include "features/editor/presentation/viewport/viewport_scene.h"
#include "features/library/data/prop_library_repository.h"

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

// state.range(0): 1 paints every frame with one overlay, 0 with a new
// overlay each frame, 2 with a new overlay after every label picture was
// forgotten.
void LabelOverlay(benchmark::State& state)
{
    StageScene scene = stage500();
    const char* labelled[] = {"uspsa-target-brown", "ipsc-target-brown", "steel-popper-standard", "steel-mini-popper"};
    for (std::size_t i = 0; i < scene.objects.size(); ++i)
        scene.objects[i].libraryPropId = QString::fromLatin1(labelled[i % 4]);
    PropLibraryRepository library;
    PropLabelOverlay overlay;
    const SceneCamera camera = buildCamera(CameraState::defaultForBay(40, 25));
    const QSizeF size(1280, 800);
    QImage image(size.toSize(), QImage::Format_ARGB32_Premultiplied);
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
        image.fill(Qt::transparent);
        if (state.range(0) == 2)
            PropLabelOverlay::dropSharedPictures();
        PropLabelOverlay fresh;
        state.ResumeTiming();
        QPainter painter(&image);
        (warm ? overlay : fresh).paint(painter, scene.objects, camera, size, selected, library.byId());
    }
    state.counters["labels"] = shown;
}

// N scored targets and steel, numbered T1..TN, over a 25 x 40 yd bay.
void LabelFrame(benchmark::State& state)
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
    const SceneCamera camera = buildCamera(CameraState::defaultForBay(40, 25));
    const QSizeF size(1280, 800);
    QImage image(size.toSize(), QImage::Format_ARGB32_Premultiplied);
    const SelectionSet none;
    {
        // The frame before.
        QPainter painter(&image);
        overlay.paint(painter, props, camera, size, none, library.byId());
    }
    for (auto _ : state) {
        QPainter painter(&image);
        overlay.paint(painter, props, camera, size, none, library.byId());
    }
    state.counters["labels"] = count;
}

} // namespace

BENCHMARK(PassAfterOneMove)->Unit(benchmark::kMicrosecond);
BENCHMARK(MoveEditReference)->Unit(benchmark::kMicrosecond);
BENCHMARK(FullPass)->Unit(benchmark::kMicrosecond);
BENCHMARK(LabelOverlay)->Arg(1)->Arg(0)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(LabelFrame)->Arg(2500)->Arg(5000)->Arg(10000)->Unit(benchmark::kMillisecond);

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
            vellomar::bench::Goal::ratio("LabelFrame/5000", "LabelFrame/2500", 2.0),
            vellomar::bench::Goal::ratio("LabelFrame/10000", "LabelFrame/5000", 2.0)});
}
