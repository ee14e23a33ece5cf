#pragma once
// The development server of ApiFixture with the stage synchronisation over
// it: local stage files in a temporary folder, the stage endpoints, and a
// service that records the thumbnails it rewrote.

#include <QStringList>
#include <QTemporaryDir>

#include <memory>

#include "api_fixture.h"
#include "features/stages/data/stage_api_repository.h"
#include "features/stages/data/stage_local_repository.h"
#include "features/stages/data/stage_sync_service.h"

namespace vellomar::test {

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
};

} // namespace vellomar::test
