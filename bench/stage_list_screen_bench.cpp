// The stage list screen as a user meets it, in the application's router
// under an X server, pinned to two cores as the figures are quoted:
//   taskset -c 0,1 xvfb-run -a -s "-screen 0 1920x1200x24" ./bench/stage_list_screen_bench
//
// Stage files of about 50 KB each, every other one with a thumbnail of the
// size the editor captures (none with --no-thumbnails). The time of each
// benchmark is the longest the window's thread went without its events
// (bench/window_blocks.h); the goal is one frame (16.7 ms), and Frame/N is
// one repaint of the full list, measured in the same run. Counters (ms):
// `open` the router making the screen (one block), `listing` the longest
// block after it, `first` until the first card shows, `all` until every
// card shows (both from the start of `open`).
//
// FirstListing/N: a new screen over N stages (its synchronisation run does
// not return meanwhile), from the navigation until every card shows.
// Rereading/N: the screen shows N stages; a stage is renamed while the
// editor is open, and the list is read again when the editor closes, until
// the renamed card shows first.
// Frame/N: one repaint of the window showing the N cards.
#include "bench_report.h"
#include "bench_stage.h"
#include "window_blocks.h"

#include "support/task_helpers.h"

#include <qcoro/qcorosignal.h>

#include "app_routes.h"
#include "core/routing/app_router.h"
#include "core/routing/router.h"
#include "core/state/provider_container.h"
#include "features/stages/data/stage_local_repository.h"
#include "features/stages/data/stage_sync_service.h"
#include "features/stages/presentation/stage_list_screen.h"

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QPointer>
#include <QRandomGenerator>
#include <QStyleFactory>
#include <QTemporaryDir>
#include <QUuid>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>

using namespace vellomar;

namespace {

constexpr double kOneFrame = 1.0 / 60.0;
bool withThumbnails = true;

// A run that does not return while the list is measured.
class HeldSync : public StageSyncService {
public:
    HeldSync() : StageSyncService(nullptr, nullptr, nullptr) {}
    QCoro::Task<void> syncAll() override
    {
        QEventLoop never;
        co_await qCoro(&never, &QEventLoop::destroyed);
    }
};

// A thumbnail as the editor captures it (1.5 x a 900 x 700 view): sky,
// berm, floor and a few props, with a little noise as a render has.
QByteArray thumbnailPng()
{
    QImage image(1350, 1050, QImage::Format_RGB32);
    QPainter p(&image);
    QLinearGradient sky(0, 0, 0, 420);
    sky.setColorAt(0, QColor(127, 176, 222));
    sky.setColorAt(1, QColor(214, 232, 245));
    p.fillRect(QRect(0, 0, 1350, 420), sky);
    p.fillRect(QRect(0, 330, 1350, 170), QColor(120, 104, 80));
    QLinearGradient floor(0, 500, 0, 1050);
    floor.setColorAt(0, QColor(157, 175, 126));
    floor.setColorAt(1, QColor(110, 127, 85));
    p.fillRect(QRect(0, 500, 1350, 550), floor);
    for (int i = 0; i < 40; ++i) {
        p.setBrush(QColor(170, 130, 80));
        p.drawRect(60 + (i * 97) % 1200, 520 + (i * 41) % 420, 40, 64);
    }
    p.end();
    QRandomGenerator noise(7);
    for (int y = 0; y < image.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const int d = int(noise.bounded(5)) - 2;
            const QRgb c = row[x];
            row[x] = qRgb(qBound(0, qRed(c) + d, 255), qBound(0, qGreen(c) + d, 255), qBound(0, qBlue(c) + d, 255));
        }
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// N stage files under a documents folder of their own.
struct Stages {
    explicit Stages(int count)
    {
        repository = std::make_shared<StageLocalRepository>(dir.path());
        const QString folder = repository->stagesFolder();
        QDir().mkpath(repository->thumbnailsFolder());
        static const QByteArray png = thumbnailPng();
        for (int n = 0; n < count; ++n) {
            const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces);
            StageScene scene = bench::listedStage(n);
            scene.id = id;
            write(folder + u'/' + id + QStringLiteral(".json"), encodeStageScene(scene));
            if (withThumbnails && n % 2 == 0)
                write(repository->thumbnailFile(id), png);
        }
    }

    static void write(const QString& path, const QByteArray& bytes)
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
            std::abort();
    }

    QTemporaryDir dir;
    std::shared_ptr<StageLocalRepository> repository;
};

Stages& stagesOf(int count)
{
    static std::map<int, std::unique_ptr<Stages>> made;
    auto& stages = made[count];
    if (!stages)
        stages = std::make_unique<Stages>(count);
    return *stages;
}

// The application's routes over `stages`; the editor is a blank screen.
struct Screens {
    explicit Screens(Stages& stages)
    {
        container.overrideWith<StageLocalRepository>(stageLocalRepositoryProvider, stages.repository);
        container.overrideWith<StageSyncService>(stageSyncServiceProvider, std::make_shared<HeldSync>());
        std::vector<RouteDefinition> routes = appRoutes(container);
        for (RouteDefinition& route : routes)
            if (route.name == QLatin1String("stageEdit"))
                route.build = [](const RouteMatch&) { return new QWidget; };
        router = std::make_shared<Router>(std::move(routes), nullptr);
        container.overrideWith(appRouterProvider, router);
        router->view()->resize(1280, 860);
        router->view()->show();
    }
    ~Screens()
    {
        router.reset();
        container.clear();
    }

    StageListScreen* list() const { return qobject_cast<StageListScreen*>(router->currentScreen()); }

    ProviderContainer container;
    std::shared_ptr<Router> router;
};

// Spins until `done` holds, looking every 2 ms; false after 120 s.
bool spinUntil(const std::function<bool()>& done)
{
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > 120000)
            return false;
        QEventLoop loop;
        QTimer::singleShot(2, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return true;
}

void FirstListing(benchmark::State& state)
{
    const int count = int(state.range(0));
    Stages& stages = stagesOf(count);
    double open = 0, listing = 0, first = 0, all = 0;
    for (auto _ : state) {
        Screens screens(stages);
        test::spin(50);
        QElapsedTimer clock;
        clock.start();
        // The router makes the screen in one go on the window's thread, a
        // block of its own (`open`); the listing's blocks follow it
        // (`listing`); the time is the longer of the two.
        test::runTask(screens.router->go(QStringLiteral("/stages")));
        const double opened = clock.nsecsElapsed() / 1e9;
        open += opened * 1e3;
        bench::WindowBlocks blocks;
        blocks.start();
        qint64 firstAt = -1;
        const bool shown = spinUntil([&] {
            StageListScreen* list = screens.list();
            if (!list)
                return false;
            const std::size_t cards = list->cards().size();
            if (cards > 0 && firstAt < 0)
                firstAt = clock.nsecsElapsed();
            return !list->isLoading() && cards == std::size_t(count);
        });
        const double longest = blocks.stop();
        if (!shown) {
            state.SkipWithError("the cards did not all show within 120 s");
            break;
        }
        state.SetIterationTime(std::max(opened, longest));
        listing += longest * 1e3;
        first += firstAt / 1e6;
        all += clock.nsecsElapsed() / 1e6;
    }
    state.counters["open"] = open / double(state.iterations());
    state.counters["listing"] = listing / double(state.iterations());
    state.counters["first"] = first / double(state.iterations());
    state.counters["all"] = all / double(state.iterations());
}

// Goes to the list and waits until it shows all `count` cards.
bool showList(benchmark::State& state, Screens& screens, int count)
{
    test::runTask(screens.router->go(QStringLiteral("/stages")));
    if (spinUntil([&] { return screens.list() && screens.list()->cards().size() == std::size_t(count); }))
        return true;
    state.SkipWithError("the list did not show");
    return false;
}

void Rereading(benchmark::State& state)
{
    const int count = int(state.range(0));
    Stages& stages = stagesOf(count);
    Screens screens(stages);
    if (!showList(state, screens, count))
        return;
    double all = 0;
    int round = 0;
    for (auto _ : state) {
        StageListScreen* list = screens.list();
        const StageSummary row = list->cards().back()->summary();
        list->runAction(row, CardAction::open);
        test::spin(30);
        // The editor renames the stage; it comes first as the newest.
        std::optional<StageScene> scene = test::runTask(stages.repository->loadStage(row.stageId));
        const QString name = QStringLiteral("Renamed %1").arg(++round);
        scene->name = name;
        test::runTask(stages.repository->saveStage(*scene));
        test::spin(30);

        QElapsedTimer clock;
        bench::WindowBlocks blocks;
        blocks.start();
        clock.start();
        screens.router->pop();
        const bool shown = spinUntil([&] {
            StageListScreen* l = screens.list();
            if (!l)
                return false;
            const std::vector<StageCard*> cards = l->cards();
            return cards.size() == std::size_t(count) && cards.front()->summary().name == name;
        });
        const double longest = blocks.stop();
        if (!shown) {
            state.SkipWithError("the renamed stage did not show within 120 s");
            break;
        }
        state.SetIterationTime(longest);
        all += clock.nsecsElapsed() / 1e6;
        test::spin(50);
    }
    state.counters["all"] = all / double(state.iterations());
}

void Frame(benchmark::State& state)
{
    const int count = int(state.range(0));
    Stages& stages = stagesOf(count);
    Screens screens(stages);
    if (!showList(state, screens, count))
        return;
    test::spin(100);
    QWidget* window = screens.router->view();
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        window->repaint();
        state.SetIterationTime(clock.nsecsElapsed() / 1e9);
    }
}

} // namespace

BENCHMARK(FirstListing)->Arg(1000)->Arg(5000)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(Rereading)->Arg(250)->Arg(500)->Arg(1000)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(Frame)->Arg(1000)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "xcb");
    std::vector<char*> args;
    for (int i = 0; i < argc; ++i) {
        if (std::strcmp(argv[i], "--no-thumbnails") == 0)
            withThumbnails = false;
        else
            args.push_back(argv[i]);
    }
    argc = int(args.size());
    argv = args.data();
    QApplication app(argc, argv);
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    return bench::runBenchmarks(argc, argv,
        {bench::Goal::limit("FirstListing/1000", kOneFrame), bench::Goal::limit("FirstListing/5000", kOneFrame),
            bench::Goal::limit("Rereading/250", kOneFrame), bench::Goal::limit("Rereading/500", kOneFrame),
            bench::Goal::limit("Rereading/1000", kOneFrame), bench::Goal::limit("Frame/1000", 0),
            bench::Goal::ratio("FirstListing/5000", "Frame/1000"), bench::Goal::ratio("Rereading/1000", "Frame/1000")});
}
