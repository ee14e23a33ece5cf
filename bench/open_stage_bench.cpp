// Opening a stage in the real editor screen, through the application's
// routes, from the push of "/stages/<id>/edit" to the first frame of the 3D
// view with every prop in it. Run under an X server with GL (Mesa llvmpipe
// under Xvfb):
//   xvfb-run -a -s "-screen 0 1920x1200x24" ./bench/open_stage_bench
//
// OpenStage/500: 500 props of 20 built-in models, numbered, some with faces
// and hard covers (goal under 300 ms); OpenStage/2000 the same with 2,000.
// Every iteration goes back to the stage list and opens the stage again, as
// a user does; the counters split each opening into its steps (ms):
//   route  push to the screen built by its route
//   shown  to the screen's first show (it loads after its first frame)
//   loaded to the screen's `loaded` (stage read, 3D view set up, first pass)
//   frame  to the 3D view's first frame on screen
//   cpu, mainCpu  the CPU time the program's threads, and the window's
//          thread alone, spent from the push to that frame (which other
//          programs on a loaded machine lengthen less than the steps)
// With VELLOMAR_BENCH_BLOCK_TIMES set, each opening (and the bare first
// frame) prints when it began and ended on the monotonic clock, for a
// profile taken with `perf record -k CLOCK_MONOTONIC` and read with
// `perf report --time`.
// The very first opening in the process, before any model or picture was
// loaded, is not counted in the figures and printed after them.
//
// FirstOpening/500 is that first opening as a user meets it: each iteration
// starts this program afresh (`--first-opening=500`), which shows the stage
// list, opens the stage once and says how long it took. Beside it, in the
// same iteration and also in a fresh process (`--bare-first-frame`), the
// reference: a plain QOpenGLWidget filling a window of the editor's size,
// from its show to its first frame. A fresh process for both, because the
// first GL context of a process (loading the driver, its first shaders) is
// part of what either waits for; measured in the bench's own process,
// whichever ran second would find it done. FirstOpening/500/0: the caches a
// start keeps between runs (the driver's compiled shaders, Qt's) are there,
// as at every start after the first; FirstOpening/500/1: without them, as
// at the first start after an installation. Goals: the first opening within
// 1.5x the bare first frame (medians of the pairs), either way; a later
// opening of 500 props (OpenStage/500) within 0.5x the bare first frame with
// the caches kept, both medians of this run.
//
// ReopenMemory/10000 opens a stage of 10,000 props five times in a fresh
// process (`--reopen-memory=10000`) and prints the resident memory after
// each, with the stage closed again, and the heap in use: what an opening
// leaves behind.
#include "bench_report.h"
#include "bench_stage.h"
#include "editor_screen_bench.h"
#include "process_memory.h"

#include "support/task_helpers.h"

#include "app_routes.h"
#include "core/routing/app_router.h"
#include "core/routing/router.h"
#include "core/state/async_value.h"
#include "core/state/provider_container.h"
#include "features/editor/application/editor_controller.h"
#include "features/editor/application/thumbnail_service.h"
#include "features/editor/presentation/viewport/stage_3d_viewport.h"
#include "features/editor/presentation/screen/stage_editor_screen.h"
#include "features/editor/presentation/viewport/viewport_assets.h"
#include "features/editor/presentation/viewport/viewport_scene.h"
#include "features/library/data/library_catalog_controller.h"
#include "features/library/data/library_catalog_store.h"
#include "features/library/data/library_refresh_trigger.h"
#include "features/library/data/prop_library_repository.h"
#include "features/library/domain/local_prop_library.h"
#include "features/stages/data/stage_local_repository.h"
#include "features/stages/data/stage_sync_service.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QOpenGLFunctions>
#include <QOpenGLWidget>
#include <QPointer>
#include <QProcess>
#include <QStyleFactory>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <malloc.h>
#include <map>

using namespace vellomar;

namespace {

// The CPU time so far of the program (CLOCK_PROCESS_CPUTIME_ID) or of the
// calling thread (CLOCK_THREAD_CPUTIME_ID), in seconds.
double cpuSeconds(clockid_t which)
{
    timespec t{};
    clock_gettime(which, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

struct Fixture {
    Fixture()
    {
        bench::prepareEditorContainer(container, dir.path(), stages);
        // The application's own routes; the sign-in redirect is left out.
        std::vector<RouteDefinition> routes = appRoutes(container);
        for (RouteDefinition& route : routes) {
            if (route.name != QLatin1String("stageEdit"))
                continue;
            route.build = [this, build = route.build](const RouteMatch& m) {
                QWidget* screen = build(m);
                built = clock.nsecsElapsed();
                return screen;
            };
        }
        router = bench::showStageList(container, std::move(routes));
    }

    ~Fixture()
    {
        router.reset();
        container.clear();
    }

    QString store(int count) { return test::runTask(stages->saveStage(bench::benchStage(count))); }

    // Opens `id` and gives the steps' times in nanoseconds from the push;
    // goes back to the stage list afterwards.
    std::map<std::string, double> open(const QString& id)
    {
        std::map<std::string, double> steps;
        built = -1;
        QEventLoop loop;
        QPointer<StageEditorScreen> screen;
        qint64 shown = -1, loaded = -1, frame = -1;
        QObject context;
        QObject::connect(router.get(), &Router::locationChanged, &context, [&] {
            screen = qobject_cast<StageEditorScreen*>(router->currentScreen());
            if (!screen)
                return;
            QObject::connect(screen, &StageEditorScreen::loaded, &context, [&] {
                loaded = clock.nsecsElapsed();
                if (Stage3DViewport* view = screen->viewport()) {
                    QObject::connect(view, &QOpenGLWidget::frameSwapped, &context, [&, view] {
                        if (frame < 0 && everyPropDrawn(*view))
                            frame = clock.nsecsElapsed();
                        if (frame >= 0)
                            loop.quit();
                    });
                } else {
                    loop.quit();
                }
            });
        });
        struct ShowWatch : QObject {
            qint64* at;
            QElapsedTimer* clock;
            bool eventFilter(QObject* o, QEvent* e) override
            {
                if (e->type() == QEvent::Show && qobject_cast<StageEditorScreen*>(o) && *at < 0)
                    *at = clock->nsecsElapsed();
                return false;
            }
        } watch;
        watch.at = &shown;
        watch.clock = &clock;
        qApp->installEventFilter(&watch);
        QTimer::singleShot(20000, &loop, &QEventLoop::quit);

        const double cpuAtPush = cpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
        const double mainCpuAtPush = cpuSeconds(CLOCK_THREAD_CPUTIME_ID);
        clock.start();
        const double startedAt = double(clock.msecsSinceReference()) / 1e3;
        router->push(QStringLiteral("/stages/") + id + QStringLiteral("/edit"));
        if (frame < 0)
            loop.exec();
        const double cpu = cpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - cpuAtPush;
        const double mainCpu = cpuSeconds(CLOCK_THREAD_CPUTIME_ID) - mainCpuAtPush;
        qApp->removeEventFilter(&watch);
        if (frame < 0)
            return {};
        // On the monotonic clock, for a profile of the opening alone.
        if (qEnvironmentVariableIsSet("VELLOMAR_BENCH_BLOCK_TIMES"))
            std::fprintf(stderr, "opening %.6f,%.6f\n", startedAt, startedAt + double(frame) / 1e9);
        steps["route"] = double(built);
        steps["shown"] = double(shown);
        steps["loaded"] = double(loaded);
        steps["frame"] = double(frame);
        steps["cpu"] = cpu * 1e9;
        steps["mainCpu"] = mainCpu * 1e9;

        router->pop();
        test::waitUntil([&] { return !screen; });
        test::spin(50);
        return steps;
    }

    // Whether the frame just drawn had every prop of the document in it.
    bool everyPropDrawn(Stage3DViewport& view)
    {
        for (const PropInstance& prop : container.read(editorControllerProvider)->state().document().objects) {
            const std::shared_ptr<render::SceneNode> node = view.viewportScene().propNode(prop.id);
            if (!node || !node->isVisible())
                return false;
        }
        return true;
    }

    QTemporaryDir dir;
    ProviderContainer container;
    std::shared_ptr<StageLocalRepository> stages = std::make_shared<StageLocalRepository>(dir.path());
    std::shared_ptr<Router> router;
    QElapsedTimer clock;
    qint64 built = -1;
    std::map<int, QString> ids;
    std::map<std::string, double> firstOpen;
};

Fixture* made = nullptr;

Fixture& fixture()
{
    if (!made)
        made = new Fixture();
    return *made;
}

// The later openings of each stage size, in ms.
std::map<int, std::vector<double>> laterOpenings;

void OpenStage(benchmark::State& state)
{
    Fixture& f = fixture();
    const int count = int(state.range(0));
    if (!f.ids.count(count))
        f.ids[count] = f.store(count);
    // The very first opening loads what every later one finds ready; it is
    // shown on its own.
    if (f.firstOpen.empty())
        f.firstOpen = f.open(f.ids[count]);
    std::map<std::string, double> sums;
    for (auto _ : state) {
        const std::map<std::string, double> steps = f.open(f.ids[count]);
        if (!steps.empty())
            laterOpenings[count].push_back(steps.at("frame") / 1e6);
        if (steps.empty()) {
            state.SkipWithError("the stage was not drawn within 20 s");
            break;
        }
        state.SetIterationTime(steps.at("frame") / 1e9);
        for (const auto& [name, ns] : steps)
            sums[name] += ns;
    }
    for (const auto& [name, ns] : sums)
        state.counters[name] = ns / 1e6 / double(state.iterations());
}

// --- In a fresh process -------------------------------------------------------

// How often ReopenMemory opens its stage.
constexpr int kReopenings = 5;

// The child's figures: "name value" lines on its standard output. The children
// keep the caches a start of the program keeps between runs (the driver's
// compiled shaders, Qt's) in a folder of this run; `cold` turns them off, as
// at the first start after an installation.
std::map<std::string, double> runFreshProcess(const QString& argument, bool cold)
{
    static QTemporaryDir caches;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_CACHE_HOME"), caches.path());
    if (cold) {
        environment.insert(QStringLiteral("MESA_SHADER_CACHE_DISABLE"), QStringLiteral("true"));
        environment.insert(QStringLiteral("QT_DISABLE_SHADER_DISK_CACHE"), QStringLiteral("1"));
    }
    QProcess child;
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(), {argument});
    std::map<std::string, double> figures;
    if (!child.waitForFinished(60000) || child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0)
        return figures;
    for (const QByteArray& line : child.readAllStandardOutput().split('\n')) {
        const QList<QByteArray> fields = line.trimmed().split(' ');
        if (fields.size() == 2)
            figures[fields[0].toStdString()] = fields[1].toDouble();
    }
    return figures;
}

// The bare first frames and first openings of the pairs, in ms, with the
// caches kept (false) and without them (true).
std::map<bool, std::vector<double>> bareFrames, firstOpenings;

// Each iteration: a fresh process for the bare first frame, then one for
// the first opening, so that both meet the machine as it is then. With the
// caches kept, one uncounted pair first fills them, as every start after a
// user's first finds them. Arguments: the props, and 1 for no caches.
void FirstOpening(benchmark::State& state)
{
    const QString opening = QStringLiteral("--first-opening=%1").arg(state.range(0));
    const bool cold = state.range(1) != 0;
    static bool warmed = false;
    if (!cold && !warmed) {
        warmed = true;
        runFreshProcess(QStringLiteral("--bare-first-frame"), false);
        runFreshProcess(opening, false);
    }
    std::map<std::string, double> sums;
    for (auto _ : state) {
        const std::map<std::string, double> bare = runFreshProcess(QStringLiteral("--bare-first-frame"), cold);
        const std::map<std::string, double> steps = runFreshProcess(opening, cold);
        if (!bare.count("frame") || !steps.count("frame")) {
            state.SkipWithError("a fresh process drew no frame");
            break;
        }
        state.SetIterationTime(steps.at("frame") / 1e3);
        bareFrames[cold].push_back(bare.at("frame"));
        firstOpenings[cold].push_back(steps.at("frame"));
        sums["bare"] += bare.at("frame");
        sums["ratio"] += steps.at("frame") / bare.at("frame");
        for (const auto& [name, ms] : steps)
            sums[name] += ms;
    }
    for (const auto& [name, ms] : sums)
        state.counters[name] = ms / double(state.iterations());
}

// What a big stage opened again and again leaves in memory, in a fresh
// process: the resident memory and the heap in use after the first and the
// last of the openings (MB), each taken with the stage closed again.
void ReopenMemory(benchmark::State& state)
{
    for (auto _ : state) {
        const std::map<std::string, double> figures =
            runFreshProcess(QStringLiteral("--reopen-memory=%1").arg(state.range(0)), false);
        const std::string last = std::to_string(kReopenings);
        if (!figures.count("rss" + last)) {
            state.SkipWithError("the stage was not opened again and again");
            break;
        }
        state.SetIterationTime(0.001);
        state.counters["rssFirst"] = figures.at("rss1");
        state.counters["rssLast"] = figures.at("rss" + last);
        state.counters["heapFirst"] = figures.at("heap1");
        state.counters["heapLast"] = figures.at("heap" + last);
        std::printf("  %d openings of %lld props, resident MB after each:", kReopenings, (long long)state.range(0));
        for (int i = 1; i <= kReopenings; ++i)
            std::printf(" %.1f", figures.at("rss" + std::to_string(i)));
        std::printf("; heap in use %.1f -> %.1f\n", figures.at("heap1"), figures.at("heap" + last));
    }
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2.0;
}

// The child of FirstOpening: the stage list, then the first opening.
int firstOpeningChild(int count)
{
    Fixture& f = fixture();
    const std::map<std::string, double> steps = f.open(f.store(count));
    if (steps.empty())
        return 1;
    for (const auto& [name, ns] : steps)
        std::printf("%s %.3f\n", name.c_str(), ns / 1e6);
    return 0;
}

// The child of ReopenMemory: opens a stage of `count` props again and again
// and prints the resident memory and the heap in use (MB) once each opening
// is closed and the stage list is back.
int reopenMemoryChild(int count)
{
    Fixture& f = fixture();
    const QString id = f.store(count);
    for (int i = 1; i <= kReopenings; ++i) {
        if (f.open(id).empty())
            return 1;
        test::spin(200);
        const struct mallinfo2 heap = mallinfo2();
        std::printf("rss%d %.1f\nheap%d %.1f\n", i, bench::residentMegabytes(), i, double(heap.uordblks) / 1048576.0);
    }
    return 0;
}

// The child of BareFirstFrame: a window of the editor's size filled by a
// QOpenGLWidget that clears; from its show to its first frame.
int bareFirstFrameChild()
{
    struct Bare : QOpenGLWidget {
        void paintGL() override
        {
            QOpenGLFunctions* gl = context()->functions();
            gl->glClearColor(0.5f, 0.6f, 0.7f, 1.0f);
            gl->glClear(GL_COLOR_BUFFER_BIT);
        }
    };
    QWidget window;
    window.resize(1280, 860);
    auto* view = new Bare;
    view->setParent(&window);
    view->setGeometry(0, 0, 1280, 860);
    QElapsedTimer clock;
    qint64 frame = -1;
    QEventLoop loop;
    QObject::connect(view, &QOpenGLWidget::frameSwapped, &loop, [&] {
        if (frame < 0)
            frame = clock.nsecsElapsed();
        loop.quit();
    });
    QTimer::singleShot(20000, &loop, &QEventLoop::quit);
    clock.start();
    window.show();
    loop.exec();
    if (frame < 0)
        return 1;
    std::printf("frame %.3f\n", double(frame) / 1e6);
    if (qEnvironmentVariableIsSet("VELLOMAR_BENCH_BLOCK_TIMES")) {
        const double shownAt = double(clock.msecsSinceReference()) / 1e3;
        std::fprintf(stderr, "first frame %.6f,%.6f\n", shownAt, shownAt + double(frame) / 1e9);
    }
    return 0;
}

} // namespace

BENCHMARK(OpenStage)->Arg(500)->Arg(2000)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(ReopenMemory)->Arg(10000)->UseManualTime()->Iterations(1)->Repetitions(1);
BENCHMARK(FirstOpening)->Args({500, 0})->Args({500, 1})->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        // The reference is a bare program, started as Qt starts one.
        if (std::strcmp(argv[i], "--bare-first-frame") == 0) {
            if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
                qputenv("QT_QPA_PLATFORM", "xcb");
            QApplication app(argc, argv);
            QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
            return bareFirstFrameChild();
        }
    }
    bench::ProgramApplication app(argc, argv);
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--first-opening=", 16) == 0)
            return firstOpeningChild(std::atoi(argv[i] + 16));
        if (std::strncmp(argv[i], "--reopen-memory=", 16) == 0)
            return reopenMemoryChild(std::atoi(argv[i] + 16));
    }
    const int result = bench::runBenchmarks(argc, argv,
        {bench::Goal::limit("OpenStage/500", 0.300), bench::Goal::limit("OpenStage/2000", 0.0),
            bench::Goal::limit("FirstOpening/500/0", 0.0), bench::Goal::limit("FirstOpening/500/1", 0.0)});
    if (made && !made->firstOpen.empty()) {
        const std::map<std::string, double>& first = made->firstOpen;
        std::printf("  first opening in the process (ms): route %.1f, shown %.1f, loaded %.1f, frame %.1f\n",
            first.at("route") / 1e6, first.at("shown") / 1e6, first.at("loaded") / 1e6, first.at("frame") / 1e6);
    }
    for (const auto& [cold, bareRuns] : bareFrames) {
        const double bare = median(bareRuns), opening = median(firstOpenings[cold]);
        std::printf("  first opening in a fresh process, 500 props, %s: %.1f ms = %.2fx a bare QOpenGLWidget's "
                    "first frame (%.1f ms), medians of %zu pairs (goal 1.5x: %s)\n",
            cold ? "no shader caches" : "shader caches kept", opening, opening / bare, bare, bareRuns.size(),
            opening <= 1.5 * bare ? "met" : "missed");
    }
    if (bareFrames.count(false) && laterOpenings.count(500)) {
        const double bare = median(bareFrames[false]), later = median(laterOpenings[500]);
        std::printf("  later opening in the same process, 500 props: %.1f ms = %.2fx the bare first frame with the "
                    "shader caches kept (goal 0.5x: %s)\n",
            later, later / bare, later <= 0.5 * bare ? "met" : "missed");
    }
    return result;
}
