#pragma once

// A provider container for the editor screen's tests: stage files in a
// temporary folder behind a repository that can fail or hold back saves, a
// manual clock, a counting synchronisation, recorded thumbnail requests, the
// view's models from a fake source, and a router whose stage routes build
// the editor screen.

#include "support/task_helpers.h"

#include "features/editor/application/editor_controller.h"
#include "features/editor/application/thumbnail_service.h"
#include "features/editor/application/view_settings.h"
#include "features/editor/presentation/screen/stage_editor_screen.h"
#include "features/editor/presentation/viewport/viewport_assets.h"
#include "features/library/data/library_catalog_store.h"
#include "features/library/data/library_refresh_trigger.h"
#include "features/stages/data/stage_local_repository.h"
#include "features/stages/data/stage_sync_service.h"
#include "core/files/storage_error.h"

#include "core/routing/app_router.h"
#include "core/routing/router.h"
#include "core/state/clock.h"
#include "core/state/provider_container.h"
#include "core/state/signal_wait.h"

#include <QDir>
#include <QLabel>
#include <QPointer>
#include <QTemporaryDir>
#include <QTimer>

#include <qcoro/qcorosignal.h>

#include <deque>
#include <memory>
#include <vector>

namespace vellomar::test {

// Stage files in a folder; saves can be made to fail (a full disk) or to
// wait until the test lets them go (a slow disk).
class ScriptedStageRepository : public StageLocalRepository {
public:
    using StageLocalRepository::StageLocalRepository;

    bool failSaves = false;
    bool holdSaves = false;
    int saveAttempts = 0;
    int savesWritten = 0;

    QCoro::Task<QString> saveStage(StageScene scene) override
    {
        ++saveAttempts;
        if (holdSaves) {
            auto gate = std::make_shared<QTimer>();
            gate->setSingleShot(true);
            m_gates.push_back(gate);
            co_await signalOrDestroyed(gate.get(), &QTimer::timeout);
        }
        if (failSaves)
            throw StorageError(QStringLiteral("no space left on device"));
        const QString id = co_await StageLocalRepository::saveStage(std::move(scene));
        ++savesWritten;
        co_return id;
    }

    std::size_t heldSaves() const { return m_gates.size(); }
    // Lets the oldest held save go on.
    void releaseSave()
    {
        auto gate = m_gates.front();
        m_gates.pop_front();
        gate->start(0);
    }

private:
    std::deque<std::shared_ptr<QTimer>> m_gates;
};

class CountingSync : public StageSyncService {
public:
    CountingSync() : StageSyncService(nullptr, nullptr, nullptr) {}
    QCoro::Task<void> syncAll() override
    {
        ++calls;
        co_return;
    }
    int calls = 0;
};

// Records what the screen asks for; writes nothing.
class RecordingThumbnails : public ThumbnailService {
public:
    RecordingThumbnails() : ThumbnailService(nullptr, nullptr) {}
    QCoro::Task<std::optional<QString>> captureStageThumbnail(CaptureKey key, QString stageId) override
    {
        stageIds.push_back(stageId);
        keys.push_back(key);
        co_return std::nullopt;
    }
    std::vector<QString> stageIds;
    std::vector<CaptureKey> keys;
};

struct EditorScreenHarness {
    // `assets` gives the view's models (a fake source keeps files out of the
    // widget tests); `recordThumbnails` false keeps the real service.
    explicit EditorScreenHarness(std::shared_ptr<ViewportAssets> assets, bool recordThumbnails = true)
    {
        stages = std::make_shared<ScriptedStageRepository>(dir.path());
        container.overrideWith<StageLocalRepository>(stageLocalRepositoryProvider, stages);
        container.overrideWith<Clock>(clockProvider, clock);
        container.overrideWith<StageSyncService>(stageSyncServiceProvider, sync);
        if (recordThumbnails)
            container.overrideWith<ThumbnailService>(thumbnailServiceProvider, thumbnails);
        container.overrideWith(viewportAssetsProvider, std::move(assets));
        // The library drawer reads its catalogue cache here and reaches no
        // server; the refreshes it asks for are counted.
        container.overrideWith(libraryCatalogStoreProvider, std::make_shared<LibraryCatalogStore>(dir.path()));
        container.overrideWith(libraryRefreshTriggerProvider,
                               std::make_shared<LibraryRefreshTrigger>([this] { ++libraryRefreshes; }));
        ProviderContainer* c = &container;
        std::vector<RouteDefinition> routes{
            {QStringLiteral("/stages"), QStringLiteral("stageList"),
             [](const RouteMatch&) -> QWidget* {
                 auto* list = new QLabel(QStringLiteral("stage list"));
                 list->setObjectName(QStringLiteral("stageList"));
                 return list;
             },
             nullptr},
            {QStringLiteral("/stages/new"), QStringLiteral("stageNew"),
             [c](const RouteMatch&) -> QWidget* { return new StageEditorScreen(*c); }, nullptr},
            {QStringLiteral("/stages/:stageId/edit"), QStringLiteral("stageEdit"),
             [c](const RouteMatch& m) -> QWidget* {
                 return new StageEditorScreen(*c, m.pathParameter(QStringLiteral("stageId")));
             },
             nullptr},
        };
        router = std::make_shared<Router>(std::move(routes), nullptr);
        container.overrideWith(appRouterProvider, router);
    }

    ~EditorScreenHarness()
    {
        // Screens go before the providers they use.
        router.reset();
        container.clear();
    }

    EditorController& controller() { return container.get(editorControllerProvider); }
    const EditorState& state() { return controller().state(); }
    StateCell<CameraState>& camera() { return container.get(cameraStateProvider); }

    QString storeStage(const StageScene& scene) { return runTask(stages->saveStage(scene)); }

    QStringList stageFiles() const
    {
        return QDir(dir.path() + QStringLiteral("/vellomar/stages")).entryList({QStringLiteral("*.json")}, QDir::Files);
    }

    // Shows the stage list with the editor of `stageId` (a new stage when
    // none) pushed on it, and waits until the editor has loaded.
    StageEditorScreen* open(std::optional<QString> stageId, QSize size = QSize(1000, 640))
    {
        runTask(router->go(QStringLiteral("/stages")));
        router->view()->resize(size);
        router->view()->show();
        const QString location = stageId ? QStringLiteral("/stages/") + *stageId + QStringLiteral("/edit")
                                         : QStringLiteral("/stages/new");
        router->push(location);
        waitUntil([&] { return router->depth() == 2; });
        // A screen that cannot open its stage leaves, and is deleted, while
        // this waits.
        QPointer<StageEditorScreen> screen = qobject_cast<StageEditorScreen*>(router->currentScreen());
        if (screen)
            waitUntil([&] { return !screen || screen->isLoaded() || router->depth() != 2; });
        return screen;
    }

    QTemporaryDir dir;
    ProviderContainer container;
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    std::shared_ptr<ScriptedStageRepository> stages;
    std::shared_ptr<CountingSync> sync = std::make_shared<CountingSync>();
    std::shared_ptr<RecordingThumbnails> thumbnails = std::make_shared<RecordingThumbnails>();
    std::shared_ptr<Router> router;
    int libraryRefreshes = 0;
};

} // namespace vellomar::test
