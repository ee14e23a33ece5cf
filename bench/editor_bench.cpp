// The editor core under load: the command stack's cost per push, undo and
// redo as the history grows; live moves and bulk operations as the
// document grows (1,000 / 5,000 / 20,000 props); and hit testing 100,000
// props against a loop over a flat array of the same boxes, measured in the
// same run.
#include "features/editor/application/command_stack.h"
#include "features/editor/application/editor_controller.h"
#include "features/editor/application/stage_commands.h"
#include "features/editor/domain/picking.h"
#include "features/library/data/prop_library_repository.h"
#include "features/stages/data/stage_local_repository.h"

#include "bench_report.h"

#include <QCoreApplication>
#include <QDir>
#include <QUuid>

#include <cmath>
#include <limits>
#include <numbers>
#include <random>

namespace {

using namespace vellomar;

// `count` numbered targets with one face each, spread over a 25 x 40 yd
// bay at random turns.
StageScene sceneOf(int count, unsigned seed = 1)
{
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> across(-11.0, 11.0);
    std::uniform_real_distribution<double> along(-36.0, -0.5);
    std::uniform_real_distribution<double> turn(0.0, 360.0);
    StageScene scene = defaultScene(QStringLiteral("Bench"));
    scene.objects.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        PropInstance prop;
        prop.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
        prop.libraryPropId = QStringLiteral("uspsa-target-brown");
        prop.x = across(random);
        prop.y = along(random);
        prop.rotationDegrees = turn(random);
        prop.propNumber = QStringLiteral("T%1").arg(i + 1);
        prop.faces.push_back(TargetFace{.id = QUuid::createUuid().toString(QUuid::WithoutBraces),
            .type = TargetFaceType::paper, .heightMeters = 0.762});
        scene.objects.push_back(std::move(prop));
    }
    return scene;
}

std::unique_ptr<EditorController> makeController(StageScene scene)
{
    auto controller = std::make_unique<EditorController>(
        std::make_shared<StageLocalRepository>(QDir::tempPath()), std::make_shared<PropLibraryRepository>());
    controller->loadScene(std::move(scene));
    return controller;
}

// --- Command stack --------------------------------------------------------

// One push onto a stack that already holds range(0) commands.
void BM_CommandStackPush(benchmark::State& state)
{
    const EditorCommandPtr command = std::make_shared<MoveObjectCommand>(QStringLiteral("p"), 0, 0, 1, 1);
    CommandStack stack;
    for (int i = 0; i < state.range(0); ++i)
        stack = stack.push(command);
    for (auto _ : state) {
        CommandStack next = stack.push(command);
        benchmark::DoNotOptimize(next);
    }
}
BENCHMARK(BM_CommandStackPush)->Arg(1000)->Arg(10000)->Arg(100000);

// An undo and a redo on a stack of range(0) commands.
void BM_CommandStackUndoRedo(benchmark::State& state)
{
    const EditorCommandPtr command = std::make_shared<MoveObjectCommand>(QStringLiteral("p"), 0, 0, 1, 1);
    CommandStack stack;
    for (int i = 0; i < state.range(0); ++i)
        stack = stack.push(command);
    for (auto _ : state) {
        auto undone = stack.undo();
        auto redone = undone.second.redo();
        benchmark::DoNotOptimize(redone);
    }
}
BENCHMARK(BM_CommandStackUndoRedo)->Arg(1000)->Arg(10000)->Arg(100000);

// 100,000 executeCommand calls on a 500-prop document, then 100,000 undos
// and 100,000 redos; the time is per operation.
void BM_ControllerHundredThousandCommands(benchmark::State& state)
{
    const StageScene scene = sceneOf(500);
    const QString id = scene.objects[250].id;
    for (auto _ : state) {
        state.PauseTiming();
        auto controller = makeController(scene);
        state.ResumeTiming();
        for (int i = 0; i < 100000; ++i)
            controller->executeCommand(std::make_shared<MoveObjectCommand>(id, i, 0, i + 1, 0));
        for (int i = 0; i < 100000; ++i)
            controller->undo();
        for (int i = 0; i < 100000; ++i)
            controller->redo();
        state.PauseTiming();
        controller.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * 300000);
}
BENCHMARK(BM_ControllerHundredThousandCommands)->Unit(benchmark::kMillisecond)->Iterations(1);

// The cost of one executeCommand late in a long history (range(0) commands
// already recorded) on the 500-prop document: flat if pushing is O(1).
void BM_ControllerExecuteAfterHistory(benchmark::State& state)
{
    auto controller = makeController(sceneOf(500));
    const QString id = controller->state().document().objects[250].id;
    for (int i = 0; i < state.range(0); ++i)
        controller->executeCommand(std::make_shared<MoveObjectCommand>(id, 0, 0, 1, 0));
    for (auto _ : state)
        controller->executeCommand(std::make_shared<MoveObjectCommand>(id, 0, 0, 1, 0));
}
BENCHMARK(BM_ControllerExecuteAfterHistory)->Arg(0)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);

// The cost of copying the document alone, for comparison with the edits.
void BM_DocumentCopy(benchmark::State& state)
{
    const StageScene scene = sceneOf(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        StageScene copy = scene;
        benchmark::DoNotOptimize(copy);
    }
}
BENCHMARK(BM_DocumentCopy)->Arg(1000)->Arg(5000)->Arg(10000)->Arg(20000)->Unit(benchmark::kMicrosecond);

// --- Live moves and bulk operations --------------------------------------------

void BM_MovePropLive(benchmark::State& state)
{
    auto controller = makeController(sceneOf(static_cast<int>(state.range(0))));
    const QString id = controller->state().document().objects.back().id;
    double x = 0.0;
    for (auto _ : state)
        controller->movePropLive(id, x += 0.01, -5.0);
}
BENCHMARK(BM_MovePropLive)->Arg(1000)->Arg(5000)->Arg(10000)->Arg(20000)->Unit(benchmark::kMicrosecond);

// moveSelectedBy with every prop of the document selected. The document
// is reloaded (untimed) before each run, so the history does not grow.
void BM_MoveSelectedBy(benchmark::State& state)
{
    const StageScene scene = sceneOf(static_cast<int>(state.range(0)));
    auto controller = makeController(scene);
    for (auto _ : state) {
        state.PauseTiming();
        controller->loadScene(scene);
        controller->selectAll();
        state.ResumeTiming();
        benchmark::DoNotOptimize(controller->moveSelectedBy(0.1, -0.1));
    }
}
BENCHMARK(BM_MoveSelectedBy)->Arg(1000)->Arg(5000)->Arg(20000)->Unit(benchmark::kMillisecond);

// Undoing one moveSelectedBy of every prop.
void BM_UndoMoveSelectedBy(benchmark::State& state)
{
    auto controller = makeController(sceneOf(static_cast<int>(state.range(0))));
    controller->selectAll();
    controller->moveSelectedBy(0.1, -0.1);
    for (auto _ : state) {
        controller->undo();
        controller->redo();
    }
}
BENCHMARK(BM_UndoMoveSelectedBy)->Arg(1000)->Arg(5000)->Arg(20000)->Unit(benchmark::kMillisecond);

// duplicateSelected with every prop selected: numbering, copies and one
// bundle. The document is reloaded (untimed) before each run.
void BM_DuplicateSelected(benchmark::State& state)
{
    const StageScene scene = sceneOf(static_cast<int>(state.range(0)));
    auto controller = makeController(scene);
    for (auto _ : state) {
        state.PauseTiming();
        controller->loadScene(scene);
        controller->selectAll();
        state.ResumeTiming();
        benchmark::DoNotOptimize(controller->duplicateSelected());
    }
}
BENCHMARK(BM_DuplicateSelected)->Arg(1000)->Arg(5000)->Arg(20000)->Unit(benchmark::kMillisecond);

// deleteSelected of every prop, for the removal pass.
void BM_DeleteSelected(benchmark::State& state)
{
    const StageScene scene = sceneOf(static_cast<int>(state.range(0)));
    auto controller = makeController(scene);
    for (auto _ : state) {
        state.PauseTiming();
        controller->loadScene(scene);
        controller->selectAll();
        state.ResumeTiming();
        benchmark::DoNotOptimize(controller->deleteSelected());
    }
}
BENCHMARK(BM_DeleteSelected)->Arg(1000)->Arg(5000)->Arg(20000)->Unit(benchmark::kMillisecond);

// --- Hit testing -------------------------------------------------------------------

constexpr int kHitProps = 100000;
const QSizeF kView(1280, 800);

CameraState benchCamera() { return CameraState::defaultForBay(40, 25); }

// A box as a flat record: the reference loop reads nothing else.
struct FlatBox {
    double x;
    double z;
    double rotationDegrees;
    double width;
    double depth;
    double height;
};

struct FlatBoxTurned {
    double x;
    double z;
    double cosTh;
    double sinTh;
    double halfWidth;
    double halfDepth;
    double height;
};

// The same slab test as hitTestProps, on plain numbers.
inline bool slab(double& nearT, double& farT, double origin, double direction, double low, double high)
{
    if (direction == 0.0)
        return origin >= low && origin <= high;
    double t1 = (low - origin) / direction;
    double t2 = (high - origin) / direction;
    if (t1 > t2)
        std::swap(t1, t2);
    nearT = std::max(nearT, t1);
    farT = std::min(farT, t2);
    return true;
}

inline double boxDistance(const SceneRay& ray, double x, double z, double c, double s, double halfW, double halfD,
    double height)
{
    const double gx = ray.origin.x - x;
    const double gz = ray.origin.z - z;
    const double lx = c * gx - s * gz;
    const double lz = s * gx + c * gz;
    const double dx = c * ray.direction.x - s * ray.direction.z;
    const double dz = s * ray.direction.x + c * ray.direction.z;
    double nearT = -std::numeric_limits<double>::infinity();
    double farT = std::numeric_limits<double>::infinity();
    if (!slab(nearT, farT, lx, dx, -halfW, halfW) || !slab(nearT, farT, ray.origin.y, ray.direction.y, 0.0, height)
        || !slab(nearT, farT, lz, dz, -halfD, halfD) || farT < 0.0 || nearT > farT)
        return std::numeric_limits<double>::infinity();
    return nearT >= 0.0 ? nearT : farT;
}

struct HitFixture {
    StageScene scene = sceneOf(kHitProps, 11);
    PropLibraryRepository library;
    std::vector<FlatBox> flat;
    std::vector<FlatBoxTurned> turned;

    HitFixture()
    {
        const LibraryProp& target = library.byId().value(QStringLiteral("uspsa-target-brown"));
        for (const PropInstance& p : scene.objects) {
            flat.push_back(FlatBox{p.x, p.y, p.rotationDegrees, target.widthMeters, target.depthMeters,
                target.heightMeters});
            const double th = p.rotationDegrees * std::numbers::pi / 180.0;
            turned.push_back(FlatBoxTurned{p.x, p.y, std::cos(th), std::sin(th), target.widthMeters / 2.0,
                target.depthMeters / 2.0, target.heightMeters});
        }
    }
};

HitFixture& hitFixture()
{
    static HitFixture fixture;
    return fixture;
}

void BM_HitTestProps(benchmark::State& state)
{
    HitFixture& f = hitFixture();
    const CameraState camera = benchCamera();
    for (auto _ : state)
        benchmark::DoNotOptimize(hitTestProps(QPointF(640, 400), kView, camera, f.scene.objects, f.library.byId()));
}
BENCHMARK(BM_HitTestProps)->Unit(benchmark::kMillisecond);

// The reference: the same boxes as plain numbers, the turn's sine and
// cosine taken per box as hitTestProps does.
void BM_HitTestFlatArray(benchmark::State& state)
{
    HitFixture& f = hitFixture();
    const CameraState camera = benchCamera();
    for (auto _ : state) {
        const SceneRay ray = *buildCamera(camera).pixelRay(QPointF(640, 400), kView);
        double best = std::numeric_limits<double>::infinity();
        int bestIndex = -1;
        for (std::size_t i = 0; i < f.flat.size(); ++i) {
            const FlatBox& b = f.flat[i];
            const double th = b.rotationDegrees * std::numbers::pi / 180.0;
            const double d = boxDistance(ray, b.x, b.z, std::cos(th), std::sin(th), b.width / 2.0, b.depth / 2.0,
                b.height);
            if (d < best) {
                best = d;
                bestIndex = static_cast<int>(i);
            }
        }
        benchmark::DoNotOptimize(bestIndex);
    }
}
BENCHMARK(BM_HitTestFlatArray)->Unit(benchmark::kMillisecond);

// A harder reference: sine and cosine computed in advance.
void BM_HitTestFlatArrayPreturned(benchmark::State& state)
{
    HitFixture& f = hitFixture();
    const CameraState camera = benchCamera();
    for (auto _ : state) {
        const SceneRay ray = *buildCamera(camera).pixelRay(QPointF(640, 400), kView);
        double best = std::numeric_limits<double>::infinity();
        int bestIndex = -1;
        for (std::size_t i = 0; i < f.turned.size(); ++i) {
            const FlatBoxTurned& b = f.turned[i];
            const double d = boxDistance(ray, b.x, b.z, b.cosTh, b.sinTh, b.halfWidth, b.halfDepth, b.height);
            if (d < best) {
                best = d;
                bestIndex = static_cast<int>(i);
            }
        }
        benchmark::DoNotOptimize(bestIndex);
    }
}
BENCHMARK(BM_HitTestFlatArrayPreturned)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    return vellomar::bench::runBenchmarks(argc, argv,
        {vellomar::bench::Goal::ratio("BM_CommandStackPush/100000", "BM_CommandStackPush/1000", 2.0),
            vellomar::bench::Goal::ratio("BM_CommandStackUndoRedo/100000", "BM_CommandStackUndoRedo/1000", 2.0),
            vellomar::bench::Goal::ratio("BM_ControllerExecuteAfterHistory/100000", "BM_ControllerExecuteAfterHistory/0", 2.0),
            vellomar::bench::Goal::ratio("BM_HitTestProps", "BM_HitTestFlatArrayPreturned", 2.0),
            vellomar::bench::Goal::ratio("BM_HitTestFlatArray", "BM_HitTestFlatArrayPreturned")});
}
