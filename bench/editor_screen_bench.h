#pragma once

// The real editor screen for the benchmarks that measure what a user waits
// for while editing: the application's routes, a stage stored in a
// temporary folder, opened in a 1280 x 860 window and drawn, plus the
// meters that say how long the window stopped answering.
//
// Run under an X server with GL (Mesa llvmpipe under Xvfb), pinned to two
// cores as the figures are quoted:
//   taskset -c 0,1 xvfb-run -a -s "-screen 0 1920x1200x24" ./bench/<name>
// At a device pixel ratio of 2: QT_SCALE_FACTOR=2 and a screen of
// 3840x2400.

#include "bench_report.h"
#include "bench_stage.h"
#include "process_memory.h"
#include "window_blocks.h"

#include "support/private_folders.h"
#include "support/task_helpers.h"

#include "app_routes.h"
#include "vellomar_app.h"
#include "core/platform/background_threads.h"
#include "core/platform/freed_memory.h"
#include "core/platform/platform_registry.h"
#include "core/routing/app_router.h"
#include "core/routing/router.h"
#include "core/state/async_value.h"
#include "core/state/clock.h"
#include "core/state/provider_container.h"
#include "features/editor/application/editor_controller.h"
#include "features/editor/application/thumbnail_service.h"
#include "features/editor/domain/picking.h"
#include "features/editor/domain/view_geometry.h"
#include "features/editor/application/view_settings.h"
#include "features/editor/presentation/screen/stage_editor_screen.h"
#include "features/editor/presentation/viewport/gl_window.h"
#include "features/editor/presentation/viewport/stage_3d_viewport.h"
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
#include <QFile>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPointer>
#include <QStyleFactory>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>

namespace vellomar::bench {

// The editing benchmarks reach no server: every synchronisation run does
// nothing.
class IdleSync : public StageSyncService {
public:
    IdleSync() : StageSyncService(nullptr, nullptr, nullptr) {}
    QCoro::Task<void> syncAll() override { co_return; }
};

class IdleThumbnails : public ThumbnailService {
public:
    IdleThumbnails() : ThumbnailService(nullptr, nullptr) {}
    QCoro::Task<std::optional<QString>> captureStageThumbnail(CaptureKey, QString) override { co_return std::nullopt; }
};

// Someone typing into a text field of the window: another thread posts a
// key every `intervalMs` stamped with when it was pressed; the field notes
// how late the worst one arrived.
class Typist {
public:
    explicit Typist(QWidget* window, int intervalMs = 15) : m_interval(intervalMs)
    {
        m_field = new QLineEdit(window);
        m_field->setObjectName(QStringLiteral("benchTypingField"));
        m_field->setGeometry(8, 8, 200, 24);
        m_field->show();
        m_field->installEventFilter(&m_filter);
        m_filter.typist = this;
        m_clock.start();
    }
    ~Typist() { stop(); }

    void start()
    {
        m_worst = 0;
        m_keys = 0;
        m_running = true;
        m_thread = QThread::create([this] {
            while (m_running) {
                const ulong pressed = ulong(m_clock.elapsed());
                for (QEvent::Type type : {QEvent::KeyPress, QEvent::KeyRelease}) {
                    auto* key = new QKeyEvent(type, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
                    key->setTimestamp(pressed);
                    QCoreApplication::postEvent(m_field, key);
                }
                QThread::msleep(ulong(m_interval));
            }
        });
        m_thread->start();
    }
    // The latest a key arrived since `start`, in seconds.
    double stop()
    {
        if (m_thread) {
            m_running = false;
            m_thread->wait();
            delete m_thread;
            m_thread = nullptr;
            QCoreApplication::sendPostedEvents(m_field);
            m_field->clear();
        }
        return double(m_worst) / 1e3;
    }
    int keys() const { return m_keys; }

private:
    struct Filter : QObject {
        Typist* typist = nullptr;
        bool eventFilter(QObject*, QEvent* e) override
        {
            if (e->type() == QEvent::KeyPress) {
                const qint64 late = typist->m_clock.elapsed() - qint64(static_cast<QKeyEvent*>(e)->timestamp());
                typist->m_worst = std::max(typist->m_worst, late);
                ++typist->m_keys;
            }
            return false;
        }
    } m_filter;
    QPointer<QLineEdit> m_field;
    QElapsedTimer m_clock;
    int m_interval;
    std::atomic<bool> m_running{false};
    QThread* m_thread = nullptr;
    qint64 m_worst = 0;
    int m_keys = 0;
};

// Runs `work` from the event loop (where a user's click runs) and turns the
// loop until `done` holds or `timeoutMs` passes; gives whether it held.
inline bool runInLoop(const std::function<void()>& work, const std::function<bool()>& done, int timeoutMs = 60000)
{
    QTimer::singleShot(0, work);
    return test::waitUntil(done, timeoutMs);
}

// The providers of an editor benchmark: `stages` for the stage files, no
// server, the built-in models, and the built-in props as a catalogue
// fetched before (`folder` keeps its cache). `clock`, when given, drives the
// autosave; with `realThumbnails` autosaves write thumbnails, otherwise
// they capture nothing.
inline void prepareEditorContainer(ProviderContainer& container, const QString& folder,
    std::shared_ptr<StageLocalRepository> stages, std::shared_ptr<Clock> clock = nullptr, bool realThumbnails = false)
{
    container.overrideWith<StageLocalRepository>(stageLocalRepositoryProvider, std::move(stages));
    container.overrideWith<StageSyncService>(stageSyncServiceProvider, std::make_shared<IdleSync>());
    if (!realThumbnails)
        container.overrideWith<ThumbnailService>(thumbnailServiceProvider, std::make_shared<IdleThumbnails>());
    if (clock)
        container.overrideWith<Clock>(clockProvider, std::move(clock));
    container.overrideWith<ViewportAssets>(viewportAssetsProvider,
        std::make_shared<BuiltInViewportAssets>(render::GlbSources{}));
    container.overrideWith(libraryCatalogStoreProvider, std::make_shared<LibraryCatalogStore>(folder));
    container.overrideWith(libraryRefreshTriggerProvider, std::make_shared<LibraryRefreshTrigger>([] {}));
    container.get(propLibraryRepositoryProvider).mergeApiProps(localLibraryProps());
    container.get(libraryCatalogProvider)
        .setState(AsyncValue<std::optional<CatalogTime>>::data(
            std::chrono::time_point_cast<std::chrono::microseconds>(std::chrono::system_clock::now())));
}

// A router of `routes` (the sign-in redirect left out) showing the stage
// list in a 1280 x 860 window, made ready for the 3D view as the
// application's window is.
inline std::shared_ptr<Router> showStageList(ProviderContainer& container, std::vector<RouteDefinition> routes)
{
    auto router = std::make_shared<Router>(std::move(routes), nullptr);
    container.overrideWith(appRouterProvider, router);
    test::runTask(router->go(QStringLiteral("/stages")));
    prepareWindowForGlViews(*router->view());
    router->view()->resize(1280, 860);
    router->view()->show();
    test::spin(300);
    return router;
}

// The same router shown by the application's root, as the program shows
// it: the window follows the theme of the system's appearance.
inline std::unique_ptr<VellomarApp> showAppRoot(ProviderContainer& container, std::vector<RouteDefinition> routes)
{
    container.overrideWith(appRouterProvider, std::make_shared<Router>(std::move(routes), nullptr));
    auto root = std::make_unique<VellomarApp>(container);
    root->resize(1280, 860);
    root->show();
    test::spin(300);
    return root;
}

// Where the editor benchmarks' window is shown.
enum class Window {
    // The router's own view.
    router,
    // The application's root around it (VellomarApp), with its theme.
    appRoot,
};

struct EditorScreenFixture {
    // With `realThumbnails` the autosave writes thumbnails; otherwise it
    // captures nothing. The autosave runs on `clock`.
    explicit EditorScreenFixture(bool realThumbnails = false, Window window = Window::router)
    {
        prepareEditorContainer(container, dir.path(), stages, clock, realThumbnails);
        if (window == Window::appRoot) {
            root = showAppRoot(container, appRoutes(container));
            router = container.read(appRouterProvider);
        } else {
            router = showStageList(container, appRoutes(container));
        }
    }

    ~EditorScreenFixture()
    {
        root.reset();
        router.reset();
        container.clear();
    }

    // Opens a stage of `count` props (bench::benchStage) and waits until its
    // every prop is drawn. Null when that did not happen within 60 s.
    StageEditorScreen* open(int count)
    {
        if (screen && screen->viewport() && int(controller().state().document().objects.size()) == count)
            return screen;
        if (screen) {
            router->pop();
            test::waitUntil([&] { return !screen; });
        }
        const QString id = test::runTask(stages->saveStage(benchStage(count)));
        router->push(QStringLiteral("/stages/") + id + QStringLiteral("/edit"));
        const bool shown = test::waitUntil([&] {
            screen = qobject_cast<StageEditorScreen*>(router->currentScreen());
            return screen && screen->isLoaded() && screen->viewport() && screen->viewport()->isValid();
        }, 60000);
        if (!shown)
            return nullptr;
        frameSeconds();
        test::spin(200);
        return screen;
    }

    // The stage of the benchmark's argument, opened; null (the benchmark
    // skipped with the reason) when it could not be.
    StageEditorScreen* openFor(benchmark::State& state)
    {
        StageEditorScreen* opened = open(int(state.range(0)));
        if (!opened)
            state.SkipWithError("the stage was not drawn within 60 s");
        return opened;
    }

    EditorController& controller() { return container.get(editorControllerProvider); }

    // Whether every prop of the document has its node shown in the view.
    bool everyPropDrawn()
    {
        Stage3DViewport* view = screen ? screen->viewport() : nullptr;
        if (!view)
            return false;
        for (const PropInstance& prop : controller().state().document().objects) {
            const std::shared_ptr<render::SceneNode> node = view->viewportScene().propNode(prop.id);
            if (!node || !node->isVisible())
                return false;
        }
        return true;
    }

    // One repaint of the open view, from the request to the frame on
    // screen, in seconds: what "one frame" means for the goals.
    double frameSeconds()
    {
        Stage3DViewport* view = screen ? screen->viewport() : nullptr;
        if (!view)
            return 0.0;
        QEventLoop loop;
        QObject context;
        QObject::connect(view, &QOpenGLWidget::frameSwapped, &context, [&] { loop.quit(); });
        QTimer::singleShot(20000, &loop, &QEventLoop::quit);
        QElapsedTimer clock;
        clock.start();
        view->update();
        loop.exec();
        return double(clock.nsecsElapsed()) / 1e9;
    }

    // The repaint of the open view as a benchmark: the reference of the
    // goals measured in the same run.
    void measureFrames(benchmark::State& state)
    {
        if (!openFor(state))
            return;
        for (auto _ : state)
            state.SetIterationTime(frameSeconds());
    }

    // Exports go to a cache folder of the benchmark's own.
    test::PrivateFolders folders;
    QTemporaryDir dir;
    ProviderContainer container;
    std::shared_ptr<StageLocalRepository> stages = std::make_shared<StageLocalRepository>(dir.path());
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    std::shared_ptr<Router> router;
    std::unique_ptr<VellomarApp> root;
    QPointer<StageEditorScreen> screen;
};

inline void sendMouse(QWidget* view, QEvent::Type type, QPointF at, Qt::MouseButton button, Qt::MouseButtons buttons,
    Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QMouseEvent event(type, at, view->mapToGlobal(at), button, buttons, modifiers);
    QCoreApplication::sendEvent(view, &event);
}

// The point of the view nearest its middle where a prop is hit, and that
// prop's id.
inline std::optional<std::pair<QPointF, QString>> pressPoint(Stage3DViewport* view, const EditorState& state,
    const QHash<QString, LibraryProp>& library, const CameraState& camera)
{
    const ScreenProjection projection(view->currentCamera(), view->viewSize());
    const QPointF middle(view->width() / 2.0, view->height() / 2.0);
    std::optional<std::pair<QPointF, QString>> best;
    double bestDistance = 1e9;
    for (const PropInstance& prop : state.document().objects) {
        const std::optional<QPointF> anchor = propAnchorScreenPos(prop, projection);
        if (!anchor || !QRectF(QPointF(40, 40), view->viewSize() - QSizeF(80, 80)).contains(*anchor))
            continue;
        const double distance = QLineF(*anchor, middle).length();
        if (distance >= bestDistance)
            continue;
        const std::optional<QString> hit =
            hitTestProps(*anchor, view->viewSize(), camera, state.document().objects, library);
        if (hit) {
            best = std::make_pair(*anchor, *hit);
            bestDistance = distance;
        }
    }
    return best;
}

// The application on X as the program starts it: what its main does before
// the window that the window's speed depends on, and the program's style.
class ProgramApplication {
public:
    ProgramApplication(int& argc, char** argv) : m_app((prepare(), argc), argv)
    {
        startSharedThreadsAtNormalPriority();
        QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    }

private:
    static void prepare()
    {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "xcb");
        // VELLOMAR_BENCH_PLAIN_ALLOCATOR leaves the allocator as it comes,
        // to see what keeping freed buffers spares.
        if (qEnvironmentVariableIsEmpty("VELLOMAR_BENCH_PLAIN_ALLOCATOR"))
            keepFreedBuffersForReuse();
    }
    QApplication m_app;
};

// Runs the benchmarks of an editor bench in a ProgramApplication (see
// runBenchmarks); `after` prints what the table does not show.
inline int runEditorBenchmarks(int argc, char** argv, std::vector<Goal> goals, const std::function<void()>& after = {})
{
    ProgramApplication app(argc, argv);
    const int result = runBenchmarks(argc, argv, std::move(goals));
    if (after)
        after();
    return result;
}

} // namespace vellomar::bench
