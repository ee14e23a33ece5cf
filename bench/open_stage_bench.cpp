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
// The very first opening in the process, before any model or picture was
// loaded, is not counted in the figures and printed after them.
#include "bench_report.h"
#include "bench_stage.h"
#include "editor_screen_bench.h"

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
#include <QPointer>
#include <QStyleFactory>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <map>

using namespace vellomar;

namespace {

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
                    QObject::connect(view, &QOpenGLWidget::frameSwapped, &context, [&] {
                        if (frame < 0)
                            frame = clock.nsecsElapsed();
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

        clock.start();
        router->push(QStringLiteral("/stages/") + id + QStringLiteral("/edit"));
        if (frame < 0)
            loop.exec();
        qApp->removeEventFilter(&watch);
        if (frame < 0)
            return {};
        steps["route"] = double(built);
        steps["shown"] = double(shown);
        steps["loaded"] = double(loaded);
        steps["frame"] = double(frame);

        router->pop();
        test::waitUntil([&] { return !screen; });
        test::spin(50);
        return steps;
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

Fixture& fixture()
{
    static Fixture* f = new Fixture();
    return *f;
}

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

} // namespace

BENCHMARK(OpenStage)->Arg(500)->Arg(2000)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "xcb");
    QApplication app(argc, argv);
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    const int result = bench::runBenchmarks(argc, argv,
        {bench::Goal::limit("OpenStage/500", 0.300), bench::Goal::limit("OpenStage/2000", 0.0)});
    const std::map<std::string, double>& first = fixture().firstOpen;
    if (!first.empty()) {
        std::printf("  first opening in the process (ms): route %.1f, shown %.1f, loaded %.1f, frame %.1f\n",
            first.at("route") / 1e6, first.at("shown") / 1e6, first.at("loaded") / 1e6, first.at("frame") / 1e6);
    }
    return result;
}
