/*
 * Tests StageSyncService against an in-process development server, using a fixture that supplies
 * `server`, `storage`, `local` and `sync`, along with `keychain`, `registry`, `client` and `api`.
 * Each test first signs in by saving a session into token storage. It then prepares stage files
 * here or stage records on the server, runs `syncAll` to completion through `runTask`, and checks
 * the stage files, the server's stored stages, the server's recorded requests and the captured
 * dev-log lines. `whenServerSees` must be armed before the run it targets, because its poll timer
 * only fires while `runTask` spins the event loop. Nothing is sent unless a session was saved
 * first, and stages are visible only to the account that owns them, so tests that switch accounts
 * also switch what `local` lists and lets them save.
 */
#include <gtest/gtest.h>

#include <QFileInfo>
#include <QTemporaryDir>
#include <QTimer>

#include <nlohmann/json.hpp>

#include <functional>

#include "core/log/dev_log.h"
#include "data_test_support.h"
#include "core/files/storage_error.h"
#include "stage_sync_fixture.h"

namespace vellomar {
namespace {

using devserver::ScriptedAnswer;
using test::readRaw;
using test::runTask;
using test::writeRaw;
using Json = nlohmann::ordered_json;

// Made once the application object exists.
const QByteArray& pngBytes()
{
    // Built on the first call only. Every later call returns the same buffer, so the tests can
    // compare uploaded, pulled and stored thumbnails byte for byte.
    static const QByteArray png = test::samplePng();
    return png;
}

// Builds a scripted reply carrying only an HTTP status and a fixed error body; the tests match the
// status in the logged "HTTP <code>" text.
ScriptedAnswer status(int code)
{
    ScriptedAnswer a;
    a.status = code;
    a.body = "{\"error\":\"scripted\"}";
    return a;
}

// Converts the std::string values read from the server's JSON so they compare directly with the
// QString fields of StageScene.
QString q(const std::string& s)
{
    return QString::fromStdString(s);
}

// Adds the fixture's helpers for signing in, writing and reading stage files, querying the
// development server and watching the dev log; `log`, `capture` and `timerOwner` are the state
// those helpers share.
class StageSyncTest : public test::StageSyncFixture {
protected:
    // Signs in as `email`, making the account on first use.
    std::string signIn(const std::string& email)
    {
        // A login that throws AccountError is taken to mean the account is new, so it is
        // registered with the same password instead; a repeat call with the same email then logs
        // into that account.
        devserver::IssuedSession s;
        try {
            s = server.accounts().login(email, "correct horse");
        } catch (const devserver::AccountError&) {
            s = server.accounts().registerAccount(email, "correct horse", std::nullopt);
        }
        // Saving the session is what the sync service and the local repository read as the
        // signed-in account; the returned user id is the key for the server's per-account stage
        // store.
        runTask(storage->save(q(s.accessToken), q(s.refreshToken), q(s.userId), q(s.email), std::nullopt, true));
        return s.userId;
    }

    // Blocks until the whole run, including every push, pull and deletion it starts, has finished.
    void runSync() { runTask(sync->syncAll()); }

    QString saveLocal(const QString& name, std::optional<QString> id = std::nullopt)
    {
        // With no id, the repository assigns one; the value `saveStage` returns is the id the rest
        // of the test uses for file paths and lookups.
        StageScene scene = test::sampleScene(name, 2);
        scene.id = id;
        return runTask(local->saveStage(scene));
    }

    // Writes a stage file with exactly these bookkeeping values.
    QString writeLocal(const QString& name, const std::optional<QString>& remoteId, const QString& updatedAt,
                       const std::optional<QString>& syncedAt)
    {
        // Bypasses `saveStage`, which would stamp its own times, so updatedAt and syncedAt stay
        // exactly as the conflict cases set them; createdAt is fixed earlier than every case time.
        StageScene scene = test::sampleScene(name, 1);
        const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces);
        scene.id = id;
        scene.createdAt = QStringLiteral("2023-12-01T00:00:00.000Z");
        scene.updatedAt = updatedAt;
        scene.remoteId = remoteId;
        scene.syncedAt = syncedAt;
        // The file is written straight to the path the repository reads, so it still has to decode
        // as a normal stage.
        writeRaw(local->stageFile(id), encodeStageScene(scene));
        return id;
    }

    StageScene loadLocal(const QString& id)
    {
        // EXPECT rather than ASSERT lets the test go on; a missing stage yields a default scene
        // whose remoteId is empty, which the callers' remoteId checks then report.
        const std::optional<StageScene> scene = runTask(local->loadStage(id));
        EXPECT_TRUE(scene) << id.toStdString();
        return scene.value_or(StageScene());
    }

    std::string serverCreate(const std::string& userId, const QString& name)
    {
        // Uses the same request encoding the client sends, so the server copy looks like one made
        // through the API.
        const QByteArray body = encodeStageRequest(test::sampleScene(name, 1));
        // Creates the record through the server's stage store directly rather than through the
        // client under test, and returns the server id from its answer.
        return server.stages().create(userId, Json::parse(body.toStdString()))["stageId"].get<std::string>();
    }

    std::string serverName(const std::string& userId, const std::string& stageId)
    {
        const auto stage = server.stages().find(userId, stageId);
        return stage ? stage->at("name").get<std::string>() : std::string("<none>");
    }

    size_t countPrefix(const std::string& method, const std::string& prefix) const
    {
        // Counts requests whose path starts with `prefix` (rfind at position 0 is a starts-with
        // test). "/api/stages" therefore also matches "/api/stages/<id>" and its
        // thumbnail-upload-url path.
        size_t n = 0;
        for (const auto& r : server.requests())
            if (r.method == method && r.path.rfind(prefix, 0) == 0)
                ++n;
        return n;
    }

    // Runs `action` on the event loop as soon as the server has received a
    // request for `method` and `path` (it records a request before any
    // delay), so the action lands while that request is in flight.
    void whenServerSees(const std::string& method, const std::string& path, std::function<void()> action)
    {
        // Parented to timerOwner, so every poll timer is destroyed with the fixture even if its
        // request never arrives.
        auto* timer = new QTimer(&timerOwner);
        // Polls every 2 ms; the awaited requests are delayed by hundreds of milliseconds, leaving
        // ample time for the action to land mid-request.
        timer->setInterval(2);
        // method, path and action are captured by value because the lambda outlives this call; the
        // action itself may capture test locals by reference, which stay alive since the run ends
        // inside the test.
        QObject::connect(timer, &QTimer::timeout, timer, [this, timer, method, path, action] {
            if (server.countOf(method, path) == 0)
                return;
            // Stopping before running the action makes it fire once even if the action itself
            // spins the event loop.
            timer->stop();
            action();
        });
        timer->start();
    }

    bool logHas(const QString& text) const
    {
        // Substring match, so a test can check a prefix of a logged line or make sure a secret
        // appears nowhere in it.
        for (const QString& line : log)
            if (line.contains(text))
                return true;
        return false;
    }

    std::string logText() const { return log.join(u'\n').toStdString(); }

    // The account record sits in the fixture's temporary directory; tests corrupt or inspect it to
    // check how ownership is recovered.
    QString accountRecord() const { return dir.path() + QStringLiteral("/vellomar/stage_accounts.json"); }

    // Rewrites the stage file of `id` as `edit` leaves its JSON.
    void editFile(const QString& id, const std::function<void(Json&)>& edit)
    {
        // Parsed as ordered_json, so the rewritten file keeps its key order and differs only in
        // what `edit` changed.
        Json file = Json::parse(readRaw(local->stageFile(id)).toStdString());
        edit(file);
        writeRaw(local->stageFile(id), QByteArray::fromStdString(file.dump()));
    }

    // The file of `id` as a program that wrote no account into stage files
    // left it: only the account record knows whose it is.
    void asWrittenBeforeFilesNamedTheirAccount(const QString& id)
    {
        // Without `ownerUserId` the file no longer says whose it is, so ownership rests on the
        // account record alone.
        editFile(id, [](Json& file) { file.erase("ownerUserId"); });
    }

    // Each dev-log line seen during the test, in order; several tests require it to stay empty for
    // a quiet run.
    QStringList log;
    // Declared after `log`, so `log` exists before the capture starts feeding it and outlives the
    // capture at destruction.
    DevLogCapture capture{[this](const QString& line) { log.push_back(line); }};
    // Owns the poll timers that whenServerSees creates.
    QObject timerOwner;
};

// --- the run ------------------------------------------------------------------

TEST_F(StageSyncTest, SignedOutSendsNothing)
{
    // No session is saved, so the local stage must stay unsent.
    saveLocal(QStringLiteral("Offline"));
    runSync();
    // No session means no request of any kind, not even the list.
    EXPECT_TRUE(server.requests().empty());
    EXPECT_TRUE(log.isEmpty()) << logText();
    EXPECT_FALSE(sync->isRunning());
}

TEST_F(StageSyncTest, ASecondCallDuringARunReturnsAtOnce)
{
    signIn("ann@example.com");
    // Holding the list request for 400 ms keeps the first run in flight while the second call is
    // made.
    server.delay("GET", "/api/stages", 400);
    QCoro::Task<void> first = sync->syncAll();
    // syncAll has already started the run before its task is awaited, so the service reports a run
    // in progress.
    EXPECT_TRUE(sync->isRunning());
    // The second call finishes without waiting for the first; the single list request at the end
    // shows it started no second run.
    runTask(sync->syncAll());
    EXPECT_TRUE(sync->isRunning());
    runTask(std::move(first));
    EXPECT_FALSE(sync->isRunning());
    EXPECT_EQ(server.countOf("GET", "/api/stages"), 1u);
}

TEST_F(StageSyncTest, NewLocalStageIsCreatedWithItsThumbnailAndRests)
{
    const std::string user = signIn("ann@example.com");
    const QString id = saveLocal(QStringLiteral("Fresh"));
    runTask(local->writeThumbnail(id, pngBytes()));
    runSync();

    const StageScene stored = loadLocal(id);
    // The create succeeded only if the local file now records the server id.
    ASSERT_TRUE(stored.remoteId);
    const std::string serverId = stored.remoteId->toStdString();
    // The exchange is recorded on both clocks: the server's time of the copy
    // it holds, and the update time here of the copy sent.
    EXPECT_EQ(stored.syncedAt, q(server.stages().find(user, serverId)->at("updatedAt").get<std::string>()));
    // Recording the local update time that was sent is what later tells an unchanged local copy
    // from one edited since.
    EXPECT_EQ(stored.syncedUpdatedAt, stored.updatedAt);
    EXPECT_EQ(serverName(user, serverId), "Fresh");
    EXPECT_EQ(server.countOf("POST", "/api/stages"), 1u);
    const auto page = server.stages().list(user, 100, std::nullopt);
    ASSERT_EQ(page["items"].size(), 1u);
    // A non-null thumbnailUrl shows the thumbnail upload reached the server as well as the stage.
    EXPECT_FALSE(page["items"][0]["thumbnailUrl"].is_null());
    for (const auto& r : server.requests())
        if (r.path.rfind("/uploads/", 0) == 0) {
            // Thumbnail uploads go to the server's upload path without the session's bearer token
            // and declare the PNG content type.
            EXPECT_EQ(r.header("Authorization"), "");
            EXPECT_EQ(r.header("Content-Type"), "image/png");
        }
    EXPECT_EQ(countPrefix("PUT", "/uploads/"), 1u);

    // It rests at once: the next run finds the server copy unchanged since
    // the push, fetches nothing and rewrites nothing.
    const QByteArray file = readRaw(local->stageFile(id));
    // Clearing the recorded requests lets the second run be checked on its own.
    server.clearRequests();
    runSync();
    // An identical file shows the second run neither pulled the stage back nor restamped its
    // bookkeeping.
    EXPECT_EQ(readRaw(local->stageFile(id)), file);
    EXPECT_EQ(readRaw(local->thumbnailFile(id)), pngBytes());
    for (const auto& r : server.requests())
        EXPECT_EQ(r.method + " " + r.path, "GET /api/stages");
    EXPECT_EQ(server.requests().size(), 1u);
    EXPECT_TRUE(log.isEmpty()) << logText();
}

TEST_F(StageSyncTest, ServerStageNewHereIsPulledWithItsThumbnail)
{
    const std::string user = signIn("ann@example.com");
    const std::string serverId = serverCreate(user, QStringLiteral("From the web"));
    // Stores a thumbnail for the server stage through the server's own upload-token path, so the
    // pull has a picture to fetch.
    server.stages().acceptUpload(server.stages().newUploadToken(user, serverId), "image/png", pngBytes().toStdString());
    runSync();

    // remoteIdIndex maps server ids to local ids; exactly one entry means the pull made one local
    // stage.
    const QMap<QString, QString> index = runTask(local->remoteIdIndex());
    ASSERT_EQ(index.size(), 1);
    const QString id = index.value(q(serverId));
    const StageScene pulled = loadLocal(id);
    EXPECT_EQ(pulled.name, QStringLiteral("From the web"));
    const std::string serverTime = server.stages().find(user, serverId)->at("updatedAt").get<std::string>();
    EXPECT_EQ(pulled.updatedAt, q(serverTime));
    // A pulled copy takes the server's time both as its update time and as its last-synced time,
    // so the next run sees both sides unchanged.
    EXPECT_EQ(pulled.syncedAt, q(serverTime));
    EXPECT_EQ(readRaw(local->thumbnailFile(id)), pngBytes());
    // replacedPictures, kept by the fixture, must list exactly this thumbnail path.
    EXPECT_EQ(replacedPictures, QStringList{local->thumbnailFile(id)});
    // Not pushed back.
    EXPECT_EQ(countPrefix("POST", "/api/stages"), 0u);
    // Neither a create nor an update may follow a pull.
    EXPECT_EQ(countPrefix("PUT", "/api/stages"), 0u);

    server.clearRequests();
    runSync();
    // The follow-up run sends only the list request.
    EXPECT_EQ(server.requests().size(), 1u);
    EXPECT_TRUE(log.isEmpty()) << logText();
}

TEST_F(StageSyncTest, ConflictsKeepTheLaterUpdate)
{
    const std::string user = signIn("ann@example.com");
    // Every local copy was last synced at this instant; each case moves one side or both away from
    // it.
    const QString synced = QStringLiteral("2024-01-01T00:00:00.000Z");
    // Each case sets a local edit time and a server record time, says which way the run must go,
    // and may add the edit time carried inside the server document.
    struct Case {
        const char* name;
        QString localTime;
        std::string serverTime;
        bool pulled;
        bool pushed;
        // The update time the server copy's document carries: when its edit
        // was made, whenever it reached the server.
        std::optional<QString> serverEdit = std::nullopt;
    };
    // Rules traced by the cases: the later side wins, and a tie goes to the local edit. Times
    // compare as instants, so 00:00Z equals 01:00+01:00 and is pushed. A server time equal to the
    // sync point, even without milliseconds, counts as unchanged. A fraction of 123 microseconds
    // past the sync point counts as a server change and is pulled. An unreadable server time does
    // not block the push. Where the server document carries its own edit time, that time, not the
    // record time, is compared with the local edit.
    const Case cases[] = {
        {"server newer than the local edit", QStringLiteral("2024-02-01T00:00:00.000Z"), "2024-03-01T00:00:00.000Z",
         true, false},
        {"local edit newer", QStringLiteral("2024-03-01T00:00:00.000Z"), "2024-02-01T00:00:00.000Z", false, true},
        {"equal times", QStringLiteral("2024-02-01T00:00:00.000Z"), "2024-02-01T00:00:00.000Z", false, true},
        {"equal instants, other offset", QStringLiteral("2024-02-01T00:00:00.000Z"), "2024-02-01T01:00:00+01:00",
         false, true},
        {"only the local copy changed", QStringLiteral("2024-02-01T00:00:00.000Z"), "2024-01-01T00:00:00Z", false,
         true},
        {"only the server changed", synced, "2024-02-01T00:00:00.000123Z", true, false},
        {"neither changed", synced, "2024-01-01T00:00:00Z", false, false},
        {"server time unreadable", QStringLiteral("2024-02-01T00:00:00.000Z"), "yesterday", false, true},
        {"server copy pushed later but edited earlier", QStringLiteral("2024-02-15T00:00:00.000Z"),
         "2024-03-01T00:00:00.000Z", false, true, QStringLiteral("2024-02-01T00:00:00.000Z")},
        {"server copy edited later", QStringLiteral("2024-02-01T00:00:00.000Z"), "2024-03-01T00:00:00.000Z", true,
         false, QStringLiteral("2024-02-15T00:00:00.000Z")},
        {"server copy edited at the same time", QStringLiteral("2024-02-15T00:00:00.000Z"),
         "2024-03-01T00:00:00.000Z", false, true, QStringLiteral("2024-02-15T00:00:00.000Z")},
    };
    std::vector<std::pair<QString, std::string>> ids;
    for (const Case& c : cases) {
        StageScene serverCopy = test::sampleScene(QStringLiteral("Server ") + QLatin1String(c.name), 1);
        // For most cases this is nullopt, so the server document carries no edit time of its own.
        serverCopy.updatedAt = c.serverEdit;
        const std::string serverId =
            server.stages()
                .create(user, Json::parse(encodeStageRequest(serverCopy).toStdString()))["stageId"]
                .get<std::string>();
        // Overrides the record time the server stamped at creation, giving the time the case
        // needs.
        server.stages().setUpdatedAt(user, serverId, c.serverTime);
        // Pairs are kept in case order, so the check loop below can index them alongside `cases`.
        ids.emplace_back(writeLocal(QStringLiteral("Local ") + QLatin1String(c.name), q(serverId), c.localTime, synced),
                         serverId);
    }
    // One run decides all cases together, so they also show that one stage's outcome leaves the
    // others alone.
    runSync();
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        const auto& [localId, serverId] = ids[i];
        const StageScene now = loadLocal(localId);
        const std::string localName = (QStringLiteral("Local ") + QLatin1String(c.name)).toStdString();
        const std::string serverOwnName = (QStringLiteral("Server ") + QLatin1String(c.name)).toStdString();
        // A pull replaces the local name and both times with the server's.
        if (c.pulled) {
            EXPECT_EQ(now.name.toStdString(), serverOwnName) << c.name;
            EXPECT_EQ(now.updatedAt, q(c.serverTime)) << c.name;
            EXPECT_EQ(now.syncedAt, q(c.serverTime)) << c.name;
        } else {
            EXPECT_EQ(now.name.toStdString(), localName) << c.name;
        }
        // Exactly one update is sent for a pushed case and none otherwise.
        EXPECT_EQ(server.countOf("PUT", "/api/stages/" + serverId), c.pushed ? 1u : 0u) << c.name;
        // The full server copy is fetched when it is pulled, and also when the server document
        // carries an edit time, since that time is only read from the fetched document.
        EXPECT_EQ(server.countOf("GET", "/api/stages/" + serverId), c.pulled || c.serverEdit ? 1u : 0u) << c.name;
        if (c.pushed) {
            // After a push the server holds the local name, and the local file records the
            // server's new time and the local update time that was sent.
            EXPECT_EQ(serverName(user, serverId), localName) << c.name;
            EXPECT_EQ(now.syncedAt, q(server.stages().find(user, serverId)->at("updatedAt").get<std::string>()))
                << c.name;
            EXPECT_EQ(now.syncedUpdatedAt, c.localTime) << c.name;
            EXPECT_EQ(now.remoteId, q(serverId)) << c.name;
        }
        // Where both changed, the log says which side won.
        const bool bothChanged = c.localTime != synced && c.serverTime != "yesterday"
                                 && c.serverTime != "2024-01-01T00:00:00Z";
        // bothChanged, computed above, holds when the local time left the sync point and the
        // server time is readable and not the sync point written without milliseconds; only those
        // cases must log a decision.
        const QString decision = QStringLiteral("[Vellomar] stage %1 changed here and on the server: ").arg(localId);
        EXPECT_EQ(logHas(decision), bothChanged) << c.name << "\n" << logText();
        // The logged decision names the winner: "the server copy's edit" for a pull, "the edit
        // made here" for a push.
        if (bothChanged) {
            EXPECT_TRUE(logHas(decision + (c.pulled ? QStringLiteral("the server copy's edit")
                                                    : QStringLiteral("the edit made here"))))
                << c.name << "\n" << logText();
        }
    }
    // No other line may appear: a decision is the only thing this run logs.
    for (const QString& line : log)
        EXPECT_TRUE(line.contains(QStringLiteral("changed here and on the server: "))) << line.toStdString();
}

TEST_F(StageSyncTest, QueuedDeletionsLeaveOnSuccessOr404AndWaitOtherwise)
{
    const std::string user = signIn("ann@example.com");
    const std::string present = serverCreate(user, QStringLiteral("Doomed"));
    // Three queued deletions: one the server holds, one it has never seen, and one whose DELETE is
    // scripted to fail with 500.
    runTask(local->addPendingDelete(q(present)));
    runTask(local->addPendingDelete(QStringLiteral("already-gone")));
    runTask(local->addPendingDelete(QStringLiteral("flaky")));
    server.script("DELETE", "/api/stages/flaky", status(500));
    runSync();

    // Success and an absent stage both clear the queue entry; only the entry whose DELETE failed
    // remains.
    EXPECT_EQ(runTask(local->pendingDeletes()), QStringList{QStringLiteral("flaky")});
    EXPECT_EQ(server.stages().stageCount(user), 0u);
    // The failure is logged with the server id, the request and the status, and the entry waits
    // for the next run.
    EXPECT_TRUE(logHas(QStringLiteral("[Vellomar] delete propagation retry for flaky: DELETE /api/stages/flaky "
                                      "failed: HTTP 500")))
        << logText();

    // What was deleted is not looked for again by the same run.
    EXPECT_EQ(server.countOf("GET", "/api/stages/" + present), 0u);
    // The stage deleted earlier in the run may not then be fetched, which would log a pull
    // failure.
    EXPECT_FALSE(logHas(QStringLiteral("pull failed"))) << logText();

    // The second attempt on the flaky entry is not refused by the script, and the entry leaves the
    // queue.
    runSync();
    EXPECT_TRUE(runTask(local->pendingDeletes()).isEmpty());
    EXPECT_EQ(server.countOf("DELETE", "/api/stages/flaky"), 2u);
}

TEST_F(StageSyncTest, AQueuedServerStageIsNeitherPulledNorRemoved)
{
    const std::string user = signIn("ann@example.com");
    const std::string listed = serverCreate(user, QStringLiteral("Listed"));
    runTask(local->addPendingDelete(q(listed)));
    // The deletion keeps failing with 503, so the server stage is still listed while it is queued.
    server.script("DELETE", "/api/stages/" + listed, status(503));
    runSync();
    // A stage queued for deletion is never pulled into a local copy even while the server still
    // lists it.
    EXPECT_TRUE(runTask(local->remoteIdIndex()).isEmpty());
    EXPECT_EQ(server.countOf("GET", "/api/stages/" + listed), 0u);
    EXPECT_TRUE(logHas(QStringLiteral("delete propagation retry for ")));
}

TEST_F(StageSyncTest, AStageGoneFromTheServerIsRemovedHereWithoutQueueing)
{
    const std::string user = signIn("ann@example.com");
    const QString id = saveLocal(QStringLiteral("Soon gone"));
    runTask(local->writeThumbnail(id, pngBytes()));
    runSync();
    const QString serverId = *loadLocal(id).remoteId;
    // Removed on the server only; the local copy carries no edit since its push.
    server.stages().remove(user, serverId.toStdString());
    runSync();
    // With no edit here to keep, the local file and its thumbnail are removed.
    EXPECT_FALSE(QFileInfo::exists(local->stageFile(id)));
    EXPECT_FALSE(QFileInfo::exists(local->thumbnailFile(id)));
    // Only deletions made here are queued and sent, so nothing is queued and no DELETE request
    // follows.
    EXPECT_TRUE(runTask(local->pendingDeletes()).isEmpty());
    EXPECT_EQ(countPrefix("DELETE", "/api/stages"), 0u);
}

TEST_F(StageSyncTest, AStageGoneFromTheServerWithUnpushedChangesIsPushedAsNew)
{
    const std::string user = signIn("ann@example.com");
    const QString id = saveLocal(QStringLiteral("Edited"));
    runSync();
    const QString oldServerId = *loadLocal(id).remoteId;
    StageScene edit = loadLocal(id);
    edit.name = QStringLiteral("Edited again");
    // Saving changes the update time, so the local copy now differs from what was last sent.
    runTask(local->saveStage(edit));
    server.stages().remove(user, oldServerId.toStdString());
    runSync();

    const StageScene now = loadLocal(id);
    EXPECT_EQ(now.name, QStringLiteral("Edited again"));
    ASSERT_TRUE(now.remoteId);
    // The unsent edit is kept by creating a new server stage instead of dropping the file, giving
    // it a fresh server id.
    EXPECT_NE(*now.remoteId, oldServerId);
    EXPECT_EQ(now.syncedUpdatedAt, now.updatedAt);
    EXPECT_EQ(serverName(user, now.remoteId->toStdString()), "Edited again");
    // Two creates in total: the first push and the re-creation.
    EXPECT_EQ(server.countOf("POST", "/api/stages"), 2u);
}

TEST_F(StageSyncTest, AFailingListRemovesNothing)
{
    const std::string user = signIn("ann@example.com");
    const QString id = saveLocal(QStringLiteral("Keep me"));
    runSync();
    server.stages().remove(user, loadLocal(id).remoteId->toStdString());
    // With the list failing, the run cannot tell which stages are gone, so it removes none.
    server.script("GET", "/api/stages", status(500));
    runSync();
    EXPECT_TRUE(QFileInfo::exists(local->stageFile(id)));
    // The whole run stops and logs the list failure.
    EXPECT_TRUE(logHas(QStringLiteral("[Vellomar] sync failed: GET /api/stages failed: HTTP 500"))) << logText();
}

TEST_F(StageSyncTest, AFailedPushIsLoggedAndTheOthersGoOn)
{
    const std::string user = signIn("ann@example.com");
    const QString first = saveLocal(QStringLiteral("One"));
    const QString second = saveLocal(QStringLiteral("Two"));
    // Only the first create is scripted to fail; the next one succeeds.
    server.script("POST", "/api/stages", status(500));
    runSync();
    // Newest first: the second stage's push failed.
    EXPECT_TRUE(logHas(QStringLiteral("[Vellomar] push failed for stage %1: POST /api/stages failed: HTTP 500")
                           .arg(second)))
        << logText();
    // The other stage's push still went through in the same run.
    EXPECT_TRUE(loadLocal(first).remoteId);
    EXPECT_FALSE(loadLocal(second).remoteId);
    // The stage whose push failed keeps no server id and is sent by the next run.
    runSync();
    EXPECT_TRUE(loadLocal(second).remoteId);
    EXPECT_EQ(server.stages().stageCount(user), 2u);
}

TEST_F(StageSyncTest, PullSkipsAStageEditedWhileItWasFetched)
{
    const std::string user = signIn("ann@example.com");
    const QString id = saveLocal(QStringLiteral("Mine"));
    runSync();
    const std::string serverId = loadLocal(id).remoteId->toStdString();
    // Gives the server copy a later update, so the run will decide to pull it.
    server.stages().update(user, serverId, Json::parse(encodeStageRequest(test::sampleScene(QStringLiteral("Web edit"))).toStdString()));
    // Holding the fetch open gives the local save time to land while it is pending.
    server.delay("GET", "/api/stages/" + serverId, 300);
    whenServerSees("GET", "/api/stages/" + serverId, [&] {
        // This edit is newer than the server copy being fetched.
        StageScene edit = test::sampleScene(QStringLiteral("Edited here"), 2);
        edit.id = id;
        // Completes before it returns, like every repository write.
        local->saveStage(edit);
    });
    runSync();

    // The stage is fetched once; its answer is dropped because the file changed meanwhile.
    EXPECT_EQ(server.countOf("GET", "/api/stages/" + serverId), 1u);
    EXPECT_EQ(loadLocal(id).name, QStringLiteral("Edited here"));
    // The edit is the later update, so it goes up in the same run.
    EXPECT_EQ(serverName(user, serverId), "Edited here");
    // Skipping a stale fetch is silent.
    EXPECT_TRUE(log.isEmpty()) << logText();
}

TEST_F(StageSyncTest, AStageDeletedWhileItsCreationRanIsDeletedOnTheServer)
{
    const std::string user = signIn("ann@example.com");
    const QString id = saveLocal(QStringLiteral("Short lived"));
    // Holding the create open lets the local deletion land while the server is making the stage.
    server.delay("POST", "/api/stages", 300);
    // deleteStage is started without awaiting the task it returns; the checks below show it has
    // taken effect by the time the run ends.
    whenServerSees("POST", "/api/stages", [&] { local->deleteStage(id); });
    runSync();
    EXPECT_FALSE(QFileInfo::exists(local->stageFile(id)));
    // The create still completed on the server even though its local file is gone.
    ASSERT_EQ(server.stages().stageCount(user), 1u);
    // That server stage is queued for deletion so it does not become an orphan.
    EXPECT_EQ(runTask(local->pendingDeletes()).size(), 1);

    runSync();
    // The next run sends the queued deletion, leaving no stage on either side.
    EXPECT_EQ(server.stages().stageCount(user), 0u);
    EXPECT_TRUE(runTask(local->pendingDeletes()).isEmpty());
    EXPECT_TRUE(runTask(local->remoteIdIndex()).isEmpty());
}

TEST_F(StageSyncTest, ThumbnailFailuresAreLoggedWithoutTheAddress)
{
    signIn("ann@example.com");
    const QString id = saveLocal(QStringLiteral("Pictured"));
    runSync();
    const std::string serverId = loadLocal(id).remoteId->toStdString();
    StageScene edit = loadLocal(id);
    edit.name = QStringLiteral("Pictured again");
    runTask(local->saveStage(edit));
    runTask(local->writeThumbnail(id, pngBytes()));
    // Only the upload address is scripted, to an http address with a query string.
    ScriptedAnswer insecure;
    // The query string stands for a signed upload token; the checks below require that neither it
    // nor the host reaches the log.
    insecure.body = R"({"uploadUrl":"http://storage.example.com/up?signature=SECRET"})";
    server.script("POST", "/api/stages/" + serverId + "/thumbnail-upload-url", insecure);
    runSync();

    // The refusal is reported by the address's role and the reason only.
    EXPECT_TRUE(logHas(QStringLiteral("[Vellomar] thumbnail upload failed for %1: PUT thumbnail upload address "
                                      "failed: not a secure address")
                           .arg(q(serverId))))
        << logText();
    EXPECT_FALSE(logHas(QStringLiteral("SECRET")));
    EXPECT_FALSE(logHas(QStringLiteral("storage.example.com")));
    // The push itself counts as done.
    const StageScene now = loadLocal(id);
    // A failed thumbnail does not undo the stage push: the sent update time is recorded.
    EXPECT_EQ(now.syncedUpdatedAt, now.updatedAt);
    // `stored` reads the access token the fixture saved, so the test can make sure it was never
    // logged.
    const QString token = stored(AuthTokenStorage::accessTokenKey);
    EXPECT_FALSE(logHas(token));
}

TEST_F(StageSyncTest, AnUpToDateStageIsReadOnceAndOnlyListed)
{
    signIn("ann@example.com");
    // Thirty local stages are each pushed by the first run.
    for (int i = 0; i < 30; ++i)
        saveLocal(QStringLiteral("Stage %1").arg(i));
    runSync();
    server.clearRequests();
    runSync();
    // lastRunFileReads counts the stage files the service read during its last run; 30 means one
    // read per stage and no second pass.
    EXPECT_EQ(sync->lastRunFileReads(), 30);
    for (const auto& r : server.requests())
        EXPECT_EQ(r.method + " " + r.path, "GET /api/stages");
    EXPECT_EQ(server.requests().size(), 1u);
}

// Two computers on one account, each with its own documents folder, keychain
// and session: the later edit wins wherever it was made, whichever computer
// reconnects first.
TEST_F(StageSyncTest, TheLaterEditWinsBetweenTwoComputersWhicheverSyncsFirst)
{
    const std::string user = signIn("ann@example.com");
    const QString idOnA = saveLocal(QStringLiteral("Bay 3"));
    // A second run follows the first before the other computer is set up.
    runSync();
    runSync();
    const std::string serverId = loadLocal(idOnA).remoteId->toStdString();

    // Computer B: another folder, keychain and session of the same account.
    QTemporaryDir folderB;
    // Each piece of computer B is its own: secure store, channel registry, token storage, stage
    // folder and sync service, all sharing only the server.
    auto keychainB = std::make_shared<test::MemorySecureStore>();
    auto registryB = std::make_shared<PlatformRegistry>();
    registryB->registerChannel(channels::secureStorage, keychainB);
    auto storageB = std::make_shared<AuthTokenStorage>(std::make_shared<SecureStore>(*registryB));
    auto localB = std::make_shared<StageLocalRepository>(folderB.path());
    // As the program wires it: its stage files follow its signed-in account.
    localB->setSignedInAccount([storageB]() -> std::optional<QString> { return storageB->knownUserId(); });
    // The local development server speaks plain http on loopback, which B's API repository must be
    // allowed to use.
    PlainHttpOptions plain;
    plain.allowLoopbackHttp = true;
    auto apiB = std::make_shared<StageApiRepository>(std::make_shared<ApiClient>(options(), storageB), plain);
    StageSyncService syncB(localB, apiB, storageB);
    // Logging in again to the same account gives B its own session tokens.
    const auto sessionB = server.accounts().login("ann@example.com", "correct horse");
    runTask(storageB->save(q(sessionB.accessToken), q(sessionB.refreshToken), q(sessionB.userId), q(sessionB.email),
                           std::nullopt, true));
    runTask(syncB.syncAll());
    // After B's first run, its copy of A's stage is found through B's server-id index.
    const QString idOnB = runTask(localB->remoteIdIndex()).value(q(serverId));
    ASSERT_FALSE(idOnB.isEmpty());

    // Both offline: A adds a barrel, a moment later B adds a popper.
    StageScene onA = loadLocal(idOnA);
    // A's offline edit, saved before B's so that B's edit is the later one.
    onA.name = QStringLiteral("Bay 3 with a barrel");
    runTask(local->saveStage(onA));
    // Spinning between the saves keeps the two edit times apart.
    test::spin(20);
    StageScene onB = *runTask(localB->loadStage(idOnB));
    onB.name = QStringLiteral("Bay 3 with a popper");
    runTask(localB->saveStage(onB));
    // B's edit time, which the server document must carry once B's push wins.
    const QString editOnB = *runTask(localB->loadStage(idOnB))->updatedAt;
    test::spin(20);

    // A reconnects first: the server stamps its copy later than B's edit.
    runSync();
    // A synced first, so the server record is now stamped after B's edit even though A's edit is
    // older.
    ASSERT_EQ(serverName(user, serverId), "Bay 3 with a barrel");
    // Clearing the log leaves only B's run to check.
    log.clear();
    runTask(syncB.syncAll());
    // B compares its own edit time with the edit time inside the server document, not the later
    // record time, and keeps its own edit.
    EXPECT_EQ(runTask(localB->loadStage(idOnB))->name, QStringLiteral("Bay 3 with a popper"));
    EXPECT_EQ(serverName(user, serverId), "Bay 3 with a popper");
    // The server document now carries the edit time of B's copy.
    EXPECT_EQ(q(server.stages().find(user, serverId)->at("sceneGraph").at("updatedAt").get<std::string>()), editOnB);
    EXPECT_TRUE(logHas(QStringLiteral("[Vellomar] stage %1 changed here and on the server: the edit made here")
                           .arg(idOnB)))
        << logText();

    // A's next run takes B's edit.
    runSync();
    // A now finds the server copy newer than its own synced edit and pulls B's version.
    EXPECT_EQ(loadLocal(idOnA).name, QStringLiteral("Bay 3 with a popper"));
    runTask(syncB.syncAll());
    EXPECT_EQ(runTask(localB->loadStage(idOnB))->name, QStringLiteral("Bay 3 with a popper"));
    EXPECT_EQ(serverName(user, serverId), "Bay 3 with a popper");
}

// --- accounts ----------------------------------------------------------------

TEST_F(StageSyncTest, AnotherAccountNeitherGetsNorRemovesTheFirstAccountsStages)
{
    // Ann's two stages; the first create is refused, so exactly one of them is pushed.
    const std::string ann = signIn("ann@example.com");
    const QString synced = saveLocal(QStringLiteral("Ann's synced"));
    const QString unsent = saveLocal(QStringLiteral("Ann's unsent"));
    server.script("POST", "/api/stages", status(500));
    runSync();
    // Which stage the service pushed first is not fixed here, so the test works out which one
    // succeeded.
    ASSERT_TRUE(loadLocal(synced).remoteId || loadLocal(unsent).remoteId);
    // Whichever was first failed; make sure one is synced, one is not.
    const QString pushed = loadLocal(synced).remoteId ? synced : unsent;
    const QString notPushed = pushed == synced ? unsent : synced;
    const QString pushedName = loadLocal(pushed).name;
    const QString annServerId = *loadLocal(pushed).remoteId;
    // Byte snapshots prove later that the other account's runs leave both files untouched.
    const QByteArray pushedFile = readRaw(local->stageFile(pushed));
    const QByteArray notPushedFile = readRaw(local->stageFile(notPushed));

    // Signing in as another account on the same computer and folder.
    const std::string bob = signIn("bob@example.com");
    // Bob neither sees, opens, edits nor deletes her stages.
    EXPECT_TRUE(runTask(local->listStages()).empty());
    // The other account cannot open Ann's stage even by its id.
    EXPECT_FALSE(runTask(local->loadStage(pushed)));
    StageScene edit = test::sampleScene(QStringLiteral("Edited while Bob is signed in"), 1);
    for (const QString& id : {pushed, notPushed}) {
        edit.id = id;
        // Saving or deleting another account's stage throws StorageError and leaves the files
        // unchanged.
        EXPECT_THROW(runTask(local->saveStage(edit)), StorageError);
        EXPECT_THROW(runTask(local->deleteStage(id)), StorageError);
    }
    server.clearRequests();
    // The other account's run neither sends Ann's stages nor queues anything for them.
    runSync();
    EXPECT_EQ(server.stages().stageCount(bob), 0u);
    EXPECT_EQ(countPrefix("POST", "/api/stages"), 0u);
    EXPECT_EQ(countPrefix("PUT", "/api/stages"), 0u);
    EXPECT_EQ(countPrefix("DELETE", "/api/stages"), 0u);
    EXPECT_EQ(readRaw(local->stageFile(pushed)), pushedFile);
    EXPECT_EQ(readRaw(local->stageFile(notPushed)), notPushedFile);
    EXPECT_TRUE(runTask(local->pendingDeletes()).isEmpty());

    // Bob's own stage syncs as usual beside them, and is all he sees.
    const QString bobs = saveLocal(QStringLiteral("Bob's"));
    // The second account's own stage is pushed normally beside Ann's.
    runSync();
    EXPECT_EQ(server.stages().stageCount(bob), 1u);
    EXPECT_TRUE(loadLocal(bobs).remoteId);
    ASSERT_EQ(runTask(local->listStages()).size(), 1u);
    EXPECT_EQ(runTask(local->listStages())[0].stageId, bobs);

    signIn("ann@example.com");
    runSync();
    // Back under Ann, her unsent stage is pushed as well, making two on her server account.
    EXPECT_EQ(server.stages().stageCount(ann), 2u);
    EXPECT_EQ(serverName(ann, annServerId.toStdString()), pushedName.toStdString());
    // The stage that failed under Ann is sent on her return, not under the second account.
    EXPECT_TRUE(loadLocal(notPushed).remoteId);
    // Bob's stage stays his, out of her list.
    EXPECT_TRUE(QFileInfo::exists(local->stageFile(bobs)));
    EXPECT_EQ(server.stages().stageCount(bob), 1u);
    QStringList annsList;
    for (const StageSummary& row : runTask(local->listStages()))
        annsList.push_back(row.stageId);
    annsList.sort();
    QStringList expected{synced, unsent};
    expected.sort();
    // Ann's list holds exactly her two stages, whatever order the repository returns them in.
    EXPECT_EQ(annsList, expected);
}

// A stage made while one account is signed in is that account's, even when
// another signs in before it was ever synchronised.
TEST_F(StageSyncTest, AStageNeverSyncedBelongsToTheAccountThatMadeIt)
{
    const std::string ann = signIn("ann@example.com");
    const QString draft = saveLocal(QStringLiteral("Ann's draft"));
    // The second account signs in before the draft was ever sent.
    const std::string bob = signIn("bob@example.com");
    // The run under the second account must not claim the draft.
    runSync();
    EXPECT_EQ(server.stages().stageCount(bob), 0u);
    // Read from raw bytes, since the second account may not load Ann's stage.
    EXPECT_FALSE(decodeStageScene(readRaw(local->stageFile(draft))).remoteId);
    signIn("ann@example.com");
    // Under Ann the draft is pushed as hers.
    runSync();
    EXPECT_EQ(server.stages().stageCount(ann), 1u);
    EXPECT_TRUE(loadLocal(draft).remoteId);
}

// Deleting an account removes that account's stages, thumbnails and queued
// deletions on this computer, and no one else's.
TEST_F(StageSyncTest, DeletingOneAccountsLocalDataKeepsTheOthers)
{
    const std::string ann = signIn("ann@example.com");
    const QString annSynced = saveLocal(QStringLiteral("Ann's synced"));
    runTask(local->writeThumbnail(annSynced, pngBytes()));
    runSync();
    const QString annDoomed = saveLocal(QStringLiteral("Ann's doomed"));
    runSync();
    const QString doomedServerId = *loadLocal(annDoomed).remoteId;
    // Deleting a synced stage queues its server id for the next run.
    runTask(local->deleteStage(annDoomed));
    const QString annDraft = saveLocal(QStringLiteral("Ann's draft"));

    const std::string bob = signIn("bob@example.com");
    const QString bobSynced = saveLocal(QStringLiteral("Bob's synced"));
    runTask(local->writeThumbnail(bobSynced, pngBytes()));
    runSync();
    const QString bobDraft = saveLocal(QStringLiteral("Bob's draft"));
    const QString bobDoomedServerId = q(serverCreate(bob, QStringLiteral("Bob's doomed")));
    runSync();
    // The stage the second account pulled is deleted locally through its server id, queueing a
    // second deletion.
    runTask(local->deleteStage(runTask(local->remoteIdIndex()).value(bobDoomedServerId)));
    ASSERT_EQ(runTask(local->pendingDeletes()).size(), 2);

    // Removes only the second account's local data: its stage files, its thumbnail and its queued
    // deletion.
    runTask(local->deleteLocalDataOf(q(bob)));
    for (const QString& id : {bobSynced, bobDraft})
        EXPECT_FALSE(QFileInfo::exists(local->stageFile(id)));
    EXPECT_FALSE(QFileInfo::exists(local->thumbnailFile(bobSynced)));
    // Ann's queued deletion is the only one left.
    EXPECT_EQ(runTask(local->pendingDeletes()), QStringList{doomedServerId});
    for (const QString& id : {annSynced, annDraft})
        EXPECT_TRUE(QFileInfo::exists(local->stageFile(id)));
    EXPECT_TRUE(QFileInfo::exists(local->thumbnailFile(annSynced)));

    // Ann finds everything of hers, and her deletion still goes out.
    signIn("ann@example.com");
    // Ann's next run still sends her queued deletion and lists her two remaining stages.
    runSync();
    EXPECT_EQ(runTask(local->listStages()).size(), 2u);
    EXPECT_TRUE(runTask(local->pendingDeletes()).isEmpty());
    // Two server stages: the one synced earlier and the draft pushed now; the deleted one is gone.
    EXPECT_EQ(server.stages().stageCount(ann), 2u);
}

TEST_F(StageSyncTest, AQueuedDeletionWaitsForItsAccount)
{
    const std::string ann = signIn("ann@example.com");
    const QString id = saveLocal(QStringLiteral("To delete"));
    runSync();
    const QString serverId = *loadLocal(id).remoteId;
    // Queues the deletion of Ann's server stage.
    runTask(local->deleteStage(id));

    signIn("bob@example.com");
    // The queued deletion is Ann's and is not sent while another account is signed in.
    runSync();
    EXPECT_EQ(countPrefix("DELETE", "/api/stages"), 0u);
    EXPECT_EQ(runTask(local->pendingDeletes()), QStringList{serverId});

    signIn("ann@example.com");
    // Sent once Ann is back, and it leaves the queue.
    runSync();
    EXPECT_TRUE(runTask(local->pendingDeletes()).isEmpty());
    EXPECT_EQ(server.stages().stageCount(ann), 0u);
}

TEST_F(StageSyncTest, AStageMadeSignedOutGoesToTheFirstAccount)
{
    // Saved with no account signed in.
    const QString id = saveLocal(QStringLiteral("Made offline"));
    const std::string bob = signIn("bob@example.com");
    // The first account to sync adopts the stage made signed out.
    runSync();
    EXPECT_EQ(server.stages().stageCount(bob), 1u);
    EXPECT_TRUE(loadLocal(id).remoteId);
}

TEST_F(StageSyncTest, ARunStopsWhenTheAccountChanges)
{
    signIn("ann@example.com");
    const QString id = saveLocal(QStringLiteral("Ann's"));
    // Holding the list request open lets the session change during the run.
    server.delay("GET", "/api/stages", 300);
    // Registers the second account on the server without signing it in here yet.
    const auto bob = server.accounts().registerAccount("bob@example.com", "correct horse", std::nullopt);
    // Swaps the saved session to the second account while the list request is pending; the save
    // task is not awaited.
    whenServerSees("GET", "/api/stages", [&] {
        storage->save(q(bob.accessToken), q(bob.refreshToken), q(bob.userId), q(bob.email), std::nullopt, true);
    });
    runSync();
    // The run notices the account change and stops before pushing anything.
    EXPECT_TRUE(logHas(QStringLiteral("[Vellomar] sync failed: the signed-in account changed during the run")))
        << logText();
    EXPECT_EQ(countPrefix("POST", "/api/stages"), 0u);

    // The stage was Ann's when the run saw it: Bob never gets it (nor may
    // he open it, so its file is read as it is).
    runSync();
    // The next run, under the second account, does not push Ann's stage.
    EXPECT_EQ(server.stages().stageCount(bob.userId), 0u);
    // Read raw, since the second account may not open Ann's stage.
    EXPECT_FALSE(decodeStageScene(readRaw(local->stageFile(id))).remoteId);
}

// Signing out (or deleting the account, which clears the local stages) while
// a stage is fetched: the answer that arrives afterwards is not written.
TEST_F(StageSyncTest, AStageFetchedWhileTheSessionEndsIsNotWritten)
{
    const std::string user = signIn("ann@example.com");
    const std::string serverId = serverCreate(user, QStringLiteral("From the web"));
    // Holding the fetch open lets the session end in the middle of the pull.
    server.delay("GET", "/api/stages/" + serverId, 300);
    // Clearing the session is the sign-out.
    whenServerSees("GET", "/api/stages/" + serverId, [&] { runTask(storage->clear()); });
    runSync();
    // The answer arriving after sign-out is dropped: no stage file and no index entry are made.
    EXPECT_TRUE(local->stageIds().isEmpty());
    EXPECT_TRUE(runTask(local->remoteIdIndex()).isEmpty());
}

// Deleting the account clears the session and every local stage while the
// run pulls: what the run learnt about them is not written back afterwards.
TEST_F(StageSyncTest, LocalDataDeletedDuringARunLeavesNoAccountRecord)
{
    const std::string user = signIn("ann@example.com");
    serverCreate(user, QStringLiteral("First"));
    const std::string second = serverCreate(user, QStringLiteral("Second"));
    // The first stage may be pulled; the fetch of the second is held open.
    server.delay("GET", "/api/stages/" + second, 300);
    whenServerSees("GET", "/api/stages/" + second, [&] {
        runTask(storage->clear());
        // Sign-out and removal of every local stage both land while that fetch is pending.
        runTask(local->deleteAllLocalData());
    });
    runSync();
    const QString record = accountRecord();
    // The run must not write an account record afterwards for stages that no longer exist.
    EXPECT_FALSE(QFileInfo::exists(record)) << readRaw(record).toStdString();
    EXPECT_TRUE(local->stageIds().isEmpty());
}

TEST_F(StageSyncTest, AnUnreadableAccountRecordDeletesNothing)
{
    const std::string ann = signIn("ann@example.com");
    const QString id = saveLocal(QStringLiteral("Kept"));
    runSync();
    // The server copy is removed, so an intact record would have the run remove the local file
    // too.
    server.stages().remove(ann, loadLocal(id).remoteId->toStdString());
    // The file no longer names its owner, so only the record can say whose it is.
    asWrittenBeforeFilesNamedTheirAccount(id);
    const QString record = accountRecord();
    ASSERT_TRUE(QFileInfo::exists(record));
    // A record that is no JSON object makes ownership unknown.
    writeRaw(record, "{not json");
    runSync();
    // With ownership unknown, the stage gone from the server is kept, not removed.
    EXPECT_TRUE(QFileInfo::exists(local->stageFile(id)));
    EXPECT_TRUE(logHas(QStringLiteral("[Vellomar] reading the stage accounts failed: not a JSON object")))
        << logText();
    // The damaged record is left in place rather than deleted.
    EXPECT_TRUE(QFileInfo::exists(record));
}

} // namespace
} // namespace vellomar

namespace vellomar {
namespace {

// After a restart the keychain cannot give the user id of B's session: no
// stage of an account is listed, opened, deleted or sent, and A finds all
// of hers afterwards.
TEST_F(StageSyncTest, WhileTheSignedInAccountIsUnknownNoAccountsStageIsTouched)
{
    const std::string ann = signIn("ann@example.com");
    const QString synced = saveLocal(QStringLiteral("Ann's synced"));
    runSync();
    const QString draft = saveLocal(QStringLiteral("Ann's draft"));
    signIn("bob@example.com");
    // A restart: the session store knows no id until it reads one, and the
    // read fails.
    keychain->failingReads.insert(AuthTokenStorage::userIdKey);
    // Rebuilds the token storage as a restart would; its reads go through the keychain whose
    // user-id reads now fail.
    storage = std::make_shared<AuthTokenStorage>(std::make_shared<SecureStore>(*registry));
    // The weak pointer keeps the repository's callback from holding the storage alive; once it is
    // gone the callback reports no account.
    local->setSignedInAccount([s = std::weak_ptr(storage)]() -> std::optional<QString> {
        const auto storage = s.lock();
        return storage ? storage->knownUserId() : std::nullopt;
    });
    // Client, API and sync service are rebuilt around the new storage, so every layer sees the
    // unreadable session.
    client = makeClient(options());
    PlainHttpOptions plain;
    plain.allowLoopbackHttp = true;
    api = std::make_shared<StageApiRepository>(client, plain);
    sync = std::make_shared<StageSyncService>(local, api, storage);
    // The failing read surfaces as PlatformException.
    EXPECT_THROW(runTask(storage->userId()), PlatformException);

    // With no known account, no stage is listed, opened or deleted, not even Ann's.
    EXPECT_TRUE(runTask(local->listStages()).empty());
    EXPECT_FALSE(runTask(local->loadStage(synced)));
    EXPECT_THROW(runTask(local->deleteStage(synced)), StorageError);
    EXPECT_THROW(runTask(local->deleteStage(draft)), StorageError);
    server.clearRequests();
    // The run sends neither creates nor deletions and queues nothing.
    runSync();
    EXPECT_EQ(countPrefix("DELETE", "/api/stages"), 0u);
    EXPECT_EQ(countPrefix("POST", "/api/stages"), 0u);
    EXPECT_TRUE(runTask(local->pendingDeletes()).isEmpty());

    // Once the keychain reads again and Ann signs in, her stages are all there.
    keychain->failingReads.clear();
    signIn("ann@example.com");
    runSync();
    EXPECT_EQ(runTask(local->listStages()).size(), 2u);
    // The draft made before the switch is pushed now, giving two server stages.
    EXPECT_EQ(server.stages().stageCount(ann), 2u);
}

// With the account record damaged, each stage still knows its account from
// its own file: B neither sees nor adopts A's stages, the record is rebuilt
// with A's entries, and a stage whose account no file or record can tell is
// adopted by no one.
TEST_F(StageSyncTest, ADamagedAccountRecordMovesNoStageToAnotherAccount)
{
    const std::string ann = signIn("ann@example.com");
    const QString synced = saveLocal(QStringLiteral("Ann's synced"));
    runSync();
    const QString annServerId = *loadLocal(synced).remoteId;
    const QString draft = saveLocal(QStringLiteral("Ann's draft"));
    const QString legacy = saveLocal(QStringLiteral("Ann's old draft"));
    // The oldest draft loses its owner field, so only the record knows it.
    asWrittenBeforeFilesNamedTheirAccount(legacy);

    const std::string bob = signIn("bob@example.com");
    const QString record = accountRecord();
    // A truncated record that cannot be parsed.
    writeRaw(record, "{\"version\": 1, \"servers\": [");
    // Owner fields alone keep Ann's stages out of the second account's list.
    EXPECT_TRUE(runTask(local->listStages()).empty());
    runSync();
    EXPECT_EQ(server.stages().stageCount(bob), 0u);
    EXPECT_TRUE(runTask(local->listStages()).empty());
    // The run rebuilt the record from the owner fields in the stage files.
    Json rebuilt = Json::parse(readRaw(record).toStdString());
    // Synced stages are keyed by server id and drafts by local id, each mapped to Ann's user id.
    EXPECT_EQ(rebuilt["servers"][annServerId.toStdString()], ann) << rebuilt.dump();
    EXPECT_EQ(rebuilt["unsynced"][draft.toStdString()], ann) << rebuilt.dump();
    // The draft whose file named no owner is recorded as unknown, not given to any account.
    EXPECT_TRUE(rebuilt["unknown"].contains(legacy.toStdString())) << rebuilt.dump();

    signIn("ann@example.com");
    runSync();
    EXPECT_EQ(server.stages().stageCount(ann), 2u);
    QStringList names;
    for (const StageSummary& row : runTask(local->listStages()))
        names.push_back(row.name);
    names.sort();
    // Ann sees her two stages that name her; the draft of unknown owner is listed to no one.
    EXPECT_EQ(names, (QStringList{QStringLiteral("Ann's draft"), QStringLiteral("Ann's synced")}));
    // The unowned stage's file is kept on disk.
    EXPECT_TRUE(QFileInfo::exists(local->stageFile(legacy)));
}

// Stage files written before they named their account, whose account only
// the record knew: the first run writes it into them, so another account
// neither sees nor takes them, also once the record is damaged.
TEST_F(StageSyncTest, StagesWhoseAccountOnlyTheRecordKnewKeepIt)
{
    const std::string ann = signIn("ann@example.com");
    const QString synced = saveLocal(QStringLiteral("Ann's synced"));
    runSync();
    const QString draft = saveLocal(QStringLiteral("Ann's draft"));
    for (const QString& id : {synced, draft})
        asWrittenBeforeFilesNamedTheirAccount(id);

    const std::string bob = signIn("bob@example.com");
    // This run copies Ann's id from the record back into both files.
    runSync();
    EXPECT_TRUE(runTask(local->listStages()).empty());
    // Damaging the record afterwards leaves the owner fields just written as the only source.
    writeRaw(accountRecord(), "{not json");
    EXPECT_TRUE(runTask(local->listStages()).empty());
    runSync();
    EXPECT_TRUE(runTask(local->listStages()).empty());
    EXPECT_EQ(server.stages().stageCount(bob), 0u);

    signIn("ann@example.com");
    runSync();
    EXPECT_EQ(runTask(local->listStages()).size(), 2u);
    // Both of Ann's stages are found and pushed once she is back.
    EXPECT_EQ(server.stages().stageCount(ann), 2u);
}

// A stage file that names its account in a form no program writes is
// nobody's to show or take.
TEST_F(StageSyncTest, AStageWhoseAccountCannotBeReadIsNoOnesToTake)
{
    const std::string ann = signIn("ann@example.com");
    const QString id = saveLocal(QStringLiteral("Whose?"));
    // A numeric owner is not an id the repository accepts.
    editFile(id, [](Json& file) { file["ownerUserId"] = 42; });
    // A stage of unreadable ownership is neither listed nor opened, even for the account that made
    // it.
    EXPECT_TRUE(runTask(local->listStages()).empty());
    EXPECT_FALSE(runTask(local->loadStage(id)));
    runSync();
    // Such a stage is not pushed, and its file is kept.
    EXPECT_EQ(server.stages().stageCount(ann), 0u);
    EXPECT_TRUE(QFileInfo::exists(local->stageFile(id)));
}

// A server id of any size or make is refused where the answer is read, with
// a short line; what keeps ids stays readable.
TEST_F(StageSyncTest, AServerIdBeyondItsBoundsIsRefusedWithAShortLine)
{
    signIn("ann@example.com");
    const QString id = saveLocal(QStringLiteral("Huge id"));
    ScriptedAnswer huge;
    huge.status = 201;
    // The created id is nine million characters long, far beyond what an id may hold.
    huge.body = "{\"stageId\":\"" + std::string(9'000'000, 'x') + "\",\"name\":\"Huge id\"}";
    server.script("POST", "/api/stages", huge);
    runSync();
    // The refused answer leaves the stage unsynced.
    EXPECT_FALSE(loadLocal(id).remoteId);
    // Failure output is cut to 500 characters so a huge message cannot flood the test report.
    EXPECT_TRUE(logHas(QStringLiteral("\"stageId\" is not a usable id"))) << logText().substr(0, 500);
    for (const QString& line : log)
        EXPECT_LT(line.size(), 1000) << line.left(200).toStdString();
    const QString record = accountRecord();
    // The record may not have stored the huge id.
    EXPECT_LT(QFileInfo(record).size(), 4096);
    // The next run sends it as it should.
    runSync();
    // The script only answered the first create, so the next run gets a normal id and records it.
    EXPECT_TRUE(loadLocal(id).remoteId);
}

// Account A has a stage open on D; E deletes it and syncs; D syncs (the file
// goes), then the editor saves: the edit reaches A's account as a new stage
// and is never shown to another account.
TEST_F(StageSyncTest, AnEditSavedAfterItsStageWasRemovedReachesItsAccountAsANewStage)
{
    const std::string ann = signIn("ann@example.com");
    // `open` holds the stage as the editor had it, with its old server id.
    const QString id = saveLocal(QStringLiteral("Open on D"));
    runSync();
    StageScene open = loadLocal(id);
    // The stage is removed on the server, as another computer's deletion would leave it.
    server.stages().remove(ann, open.remoteId->toStdString());
    // This run removes the local file, since the stage has no unsent edit.
    runSync();
    ASSERT_FALSE(QFileInfo::exists(local->stageFile(id)));
    open.name = QStringLiteral("Edited after the removal");
    // The editor saves after the file is gone, bringing the stage back locally with an edit.
    runTask(local->saveStage(open));

    signIn("bob@example.com");
    // The saved stage is still Ann's and stays out of the second account's list.
    EXPECT_TRUE(runTask(local->listStages()).empty());
    runSync();
    signIn("ann@example.com");
    runSync();
    const auto page = server.stages().list(ann, 100, std::nullopt);
    // Ann's run creates one new server stage from the edit.
    ASSERT_EQ(page["items"].size(), 1u);
    EXPECT_EQ(page["items"][0]["name"], "Edited after the removal");
    // The local copy records the new server id.
    EXPECT_EQ(loadLocal(id).remoteId, q(page["items"][0]["stageId"].get<std::string>()));
}

// The server refuses a stage as too large: the log gives its reason, and the
// bytes go again only once the stage changed.
TEST_F(StageSyncTest, AStageRefusedAsTooLargeIsSentAgainOnlyOnceItChanged)
{
    // The development server takes what a stage file may hold, with the
    // request's envelope, as the client sends it.
    EXPECT_EQ(qint64(server.maxBodyBytes()), kMaxStageRequestBytes);
    // A refused create answers with status 413 and a reason.
    signIn("ann@example.com");
    const QString id = saveLocal(QStringLiteral("Large"));
    ScriptedAnswer refused;
    refused.status = 413;
    refused.body = "{\"error\":\"the body is too large\"}";
    server.script("POST", "/api/stages", refused);
    runSync();
    // The log quotes the server's reason after the status.
    EXPECT_TRUE(logHas(QStringLiteral("POST /api/stages failed: HTTP 413 (the server says: the body is too large)")))
        << logText();
    // Two more runs with the stage unchanged.
    runSync();
    runSync();
    // A stage refused as too large is not sent again until it changes.
    EXPECT_EQ(server.countOf("POST", "/api/stages"), 1u);
    StageScene edit = loadLocal(id);
    edit.name = QStringLiteral("Large, trimmed");
    // Editing changes the stage, so the next run tries again.
    runTask(local->saveStage(edit));
    runSync();
    // The second create succeeds, as the script only refused the first.
    EXPECT_EQ(server.countOf("POST", "/api/stages"), 2u);
    EXPECT_TRUE(loadLocal(id).remoteId);
}

// A stage of some 20 MB, its ids and places as the editor leaves them: one
// run sends it, the other computer takes it whole, and the next run sends
// nothing. The computers wait on the server as long as the program does.
TEST_F(StageSyncTest, AStageOf20MBSyncsOnceAndReachesTheOtherComputer)
{
    signIn("ann@example.com");
    HttpTransportOptions programs = options();
    // Resets only the TransferLimits part of the fixture's options to its defaults, keeping the
    // rest of options() for both computers.
    static_cast<TransferLimits&>(programs) = TransferLimits{};
    // Both computers share the fixture world's clock.
    const auto clock = [this] { return world.now(); };
    // Two separate computers, each signed in to the same account.
    test::Computer a(programs, clock);
    test::Computer b(programs, clock);
    a.signIn(server, "ann@example.com");
    b.signIn(server, "ann@example.com");

    StageScene scene = test::sampleScene(QStringLiteral("Field course"), 47'000);
    // Fresh ids and fractional places make the file large and check that every value survives
    // encoding and transfer exactly.
    for (size_t i = 0; i < scene.objects.size(); ++i) {
        PropInstance& prop = scene.objects[i];
        prop.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
        prop.faces.front().id = QUuid::createUuid().toString(QUuid::WithoutBraces);
        // `i % 997` and `i / 997` spread the props over a grid of 997 columns; thirds and sevenths
        // give values with no short decimal form.
        prop.x = 0.1 + 1.0 / 3.0 * double(i % 997);
        prop.y = -0.7 - 2.0 / 7.0 * double(i / 997);
        prop.rotationDegrees = 360.0 / 11.0 * double(i % 11);
        prop.faces.front().heightMeters = 0.9 + 1.0 / 13.0;
    }
    const QString id = runTask(a.local->saveStage(scene));
    const qint64 bytes = QFileInfo(a.local->stageFile(id)).size();
    // The file must reach at least 20,000,000 bytes and stay under 64 MiB.
    ASSERT_GE(bytes, 20'000'000);
    ASSERT_LT(bytes, 64ll * 1024 * 1024);

    a.runSync();
    // `value()` throws if the stage cannot be loaded back.
    const std::optional<QString> remote = a.load(id).value().remoteId;
    ASSERT_TRUE(remote) << logText();
    // No step of the run may log a failure.
    EXPECT_FALSE(logHas(QStringLiteral("failed"))) << logText();
    b.runSync();
    const QString onB = b.idOf(remote->toStdString());
    ASSERT_FALSE(onB.isEmpty()) << logText();
    // B's copy equals the scene A saved, object for object.
    EXPECT_EQ(b.load(onB).value().objects, scene.objects);

    server.clearRequests();
    a.runSync();
    b.runSync();
    // Neither computer sends the stage again once both are in sync.
    EXPECT_EQ(countPrefix("POST", "/api/stages") + countPrefix("PUT", "/api/stages"), 0u);
    // The trailing slash excludes the list request: no single stage is fetched on either side.
    EXPECT_EQ(countPrefix("GET", "/api/stages/"), 0u);
}

} // namespace
} // namespace vellomar
