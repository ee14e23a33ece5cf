#pragma once
// The development server of ApiFixture with the stage synchronisation over
// it: local stage files in a temporary folder, the stage endpoints, and a
// service that records the thumbnails it rewrote.

#include <QStringList>
#include <QTemporaryDir>

#include <memory>

#include "api_fixture.h"
#include "features/stages/data/server_clock.h"
#include "features/stages/data/stage_api_repository.h"
#include "features/stages/data/stage_local_repository.h"
#include "features/stages/data/stage_sync_service.h"

namespace vellomar::test {

// One more computer of a user: a documents folder, keychain and session of
// its own, wired as the program wires them, and a clock of its own.
class Computer {
public:
    Computer(HttpTransportOptions options, WallClock clock)
        : keychain(std::make_shared<TestSecureStore>()), registry(std::make_shared<PlatformRegistry>())
    {
        registry->registerChannel(channels::secureStorage, keychain);
        storage = std::make_shared<AuthTokenStorage>(std::make_shared<SecureStore>(*registry));
        local = std::make_shared<StageLocalRepository>(folder.path());
        local->setSignedInAccount([s = std::weak_ptr(storage)]() -> std::optional<QString> {
            const auto storage = s.lock();
            return storage ? storage->knownUserId() : std::nullopt;
        });
        local->setWallClock(clock);
        PlainHttpOptions plain;
        plain.allowLoopbackHttp = true;
        api = std::make_shared<StageApiRepository>(std::make_shared<ApiClient>(std::move(options), storage), plain,
                                                   StageListLimits{}, std::make_shared<ServerClock>(clock));
        sync = std::make_shared<StageSyncService>(local, api, storage);
    }

    // Signs in to an account the server has.
    void signIn(devserver::DevServer& server, const std::string& email)
    {
        const auto s = server.accounts().login(email, "correct horse");
        runTask(storage->save(QString::fromStdString(s.accessToken), QString::fromStdString(s.refreshToken),
                              QString::fromStdString(s.userId), QString::fromStdString(s.email), std::nullopt, true));
    }

    void runSync() { runTask(sync->syncAll()); }

    // The local id of the stage of `serverId`, or "".
    QString idOf(const std::string& serverId)
    {
        return runTask(local->remoteIdIndex()).value(QString::fromStdString(serverId));
    }

    std::optional<StageScene> load(const QString& id) { return runTask(local->loadStage(id)); }

    // An edit as the editor saves it: the document as opened, renamed.
    void rename(const QString& id, const QString& name)
    {
        StageScene scene = load(id).value();
        scene.name = name;
        runTask(local->saveStage(scene));
    }

    QString nameOf(const QString& id)
    {
        const std::optional<StageScene> scene = load(id);
        return scene ? scene->name : QStringLiteral("<none>");
    }

    QTemporaryDir folder;
    std::shared_ptr<TestSecureStore> keychain;
    std::shared_ptr<PlatformRegistry> registry;
    std::shared_ptr<AuthTokenStorage> storage;
    std::shared_ptr<StageLocalRepository> local;
    std::shared_ptr<StageApiRepository> api;
    std::shared_ptr<StageSyncService> sync;
};

class StageSyncFixture : public ApiFixture {
protected:
    void SetUp() override
    {
        ApiFixture::SetUp();
        ASSERT_TRUE(dir.isValid());
        local = std::make_shared<StageLocalRepository>(dir.path());
        // As the program wires it: the stage files follow the signed-in account.
        local->setSignedInAccount([storage = std::weak_ptr(storage)]() -> std::optional<QString> {
            const auto s = storage.lock();
            return s ? s->knownUserId() : std::nullopt;
        });
        PlainHttpOptions plain;
        plain.allowLoopbackHttp = true;
        api = std::make_shared<StageApiRepository>(client, plain);
        sync = std::make_shared<StageSyncService>(local, api, storage,
                                                  [this](const QString& path) { replacedPictures.push_back(path); });
    }

    QTemporaryDir dir;
    std::shared_ptr<StageLocalRepository> local;
    std::shared_ptr<StageApiRepository> api;
    std::shared_ptr<StageSyncService> sync;
    QStringList replacedPictures;

    // A computer whose clock runs `offset` ahead of the server's (behind
    // when negative).
    std::unique_ptr<Computer> computer(std::chrono::microseconds offset)
    {
        return std::make_unique<Computer>(options(), [this, offset] { return world.now() + offset; });
    }
};

} // namespace vellomar::test
