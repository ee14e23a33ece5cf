// Two and three computers on one account, each with a clock of its own,
// against the development server: the sync decides on the server's clock.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "core/log/dev_log.h"
#include "data_test_support.h"
#include "stage_sync_fixture.h"

namespace vellomar {
namespace {

using namespace std::chrono_literals;
using std::chrono::microseconds;
using test::Computer;
using test::runTask;

class StageSyncClockTest : public test::StageSyncFixture {
protected:
    // A new account on the server.
    std::string account(const std::string& email)
    {
        return server.accounts().registerAccount(email, "correct horse", std::nullopt).userId;
    }

    std::string serverName(const std::string& userId, const QString& serverId)
    {
        const auto stage = server.stages().find(userId, serverId.toStdString());
        return stage ? stage->at("name").get<std::string>() : std::string("<none>");
    }

    int conflictLines() const
    {
        return int(std::count_if(log.cbegin(), log.cend(), [](const QString& line) {
            return line.contains(QStringLiteral("changed here and on the server"));
        }));
    }

    std::string logText() const { return log.join(u'\n').toStdString(); }

    // Makes a stage file look as an older copy of the program left it: no
    // record of the copy exchanged, and the sync time it wrote (a pull wrote
    // the server's time there and as the update time, a push the copy's own
    // update time).
    static void asAnOlderCopyLeftIt(Computer& c, const QString& id)
    {
        nlohmann::ordered_json file = nlohmann::ordered_json::parse(test::readRaw(c.local->stageFile(id)).toStdString());
        file.erase("syncedUpdatedAt");
        file.erase("ownerUserId");
        file["syncedAt"] = file["updatedAt"];
        test::writeRaw(c.local->stageFile(id), QByteArray::fromStdString(file.dump()));
    }

    // Stores `scene` on the server as another program edits it, the server
    // stamping when it arrived.
    void editElsewhere(const std::string& user, const QString& serverId, const StageScene& scene)
    {
        server.stages().update(user, serverId.toStdString(),
                               nlohmann::ordered_json::parse(encodeStageRequest(scene).toStdString()));
    }

    QStringList log;
    DevLogCapture capture{[this](const QString& line) { log.push_back(line); }};
};

struct ClockCase {
    const char* name;
    microseconds a;
    microseconds b;
};

constexpr microseconds kYear = std::chrono::duration_cast<microseconds>(std::chrono::years(1));

// B's clock set back to the start of 1970, as a computer whose clock lost
// its time shows it.
const microseconds kBackTo1970 =
    -std::chrono::duration_cast<microseconds>(std::chrono::system_clock::now().time_since_epoch());

const ClockCase kClockCases[] = {
    {"B 10 s ahead", 0s, 10s},      {"B 10 s behind", 0s, -10s}, {"B 5 min ahead", 0s, 5min},
    {"B 5 min behind", 0s, -5min},  {"B 1 h ahead", 0s, 1h},     {"B 1 h behind", 0s, -1h},
    {"A 5 min ahead, B 1 h behind", 5min, -1h},
    {"B 1 day ahead", 0s, 24h},     {"B 1 year behind", 0s, -kYear},
    {"B 200 years ahead", 0s, 200 * kYear}, {"B's clock back at 1970", 0s, kBackTo1970},
};

// Both offline, one edits, the other 2 s later; whichever syncs first, the
// later edit ends on the server and on both computers.
TEST_F(StageSyncClockTest, TheLaterEditWinsWhateverEitherClockSaysAndWhicheverSyncsFirst)
{
    int n = 0;
    for (const ClockCase& c : kClockCases) {
        for (const bool laterOnB : {true, false}) {
            for (const bool bSyncsFirst : {true, false}) {
                const std::string what = std::string(c.name) + (laterOnB ? ", later edit on B" : ", later edit on A")
                                         + (bSyncsFirst ? ", B syncs first" : ", A syncs first");
                SCOPED_TRACE(what);
                const std::string email = "clock" + std::to_string(n++) + "@example.com";
                const std::string user = account(email);
                auto a = computer(c.a);
                auto b = computer(c.b);
                a->signIn(server, email);
                b->signIn(server, email);
                const QString idOnA = runTask(a->local->saveStage(test::sampleScene(QStringLiteral("Bay 3"), 1)));
                a->runSync();
                b->runSync();
                const QString serverId = *a->load(idOnA)->remoteId;
                const QString idOnB = b->idOf(serverId.toStdString());
                ASSERT_FALSE(idOnB.isEmpty());

                Computer& earlier = laterOnB ? *a : *b;
                Computer& later = laterOnB ? *b : *a;
                earlier.rename(laterOnB ? idOnA : idOnB, QStringLiteral("the earlier edit"));
                world.advance(2s);
                later.rename(laterOnB ? idOnB : idOnA, QStringLiteral("the later edit"));
                world.advance(1s);

                Computer& first = bSyncsFirst ? *b : *a;
                Computer& second = bSyncsFirst ? *a : *b;
                for (int round = 0; round < 2; ++round) {
                    first.runSync();
                    second.runSync();
                }
                EXPECT_EQ(serverName(user, serverId), "the later edit") << logText();
                EXPECT_EQ(a->nameOf(idOnA), QStringLiteral("the later edit"));
                EXPECT_EQ(b->nameOf(idOnB), QStringLiteral("the later edit"));
            }
        }
    }
    // Each conflict names the winner with both times on the server's clock.
    for (const QString& line : log) {
        if (line.contains(QStringLiteral("changed here and on the server"))) {
            EXPECT_TRUE(line.contains(QStringLiteral("on the server's clock"))) << line.toStdString();
        }
    }
}

// Three computers take turns: each takes what the others did, edits it and
// syncs. Every edit reaches every computer, none is decided as a conflict,
// and a stage at rest is neither fetched nor rewritten.
TEST_F(StageSyncClockTest, ThreeComputersTakingTurnsSeeEveryEditWithoutAFalseConflict)
{
    const std::string user = account("three@example.com");
    std::vector<std::unique_ptr<Computer>> computers;
    for (const microseconds offset : {microseconds(0s), microseconds(5min), microseconds(-1h)}) {
        computers.push_back(computer(offset));
        computers.back()->signIn(server, "three@example.com");
    }
    const QString first = runTask(computers[0]->local->saveStage(test::sampleScene(QStringLiteral("Start"), 1)));
    computers[0]->runSync();
    const std::string serverId = computers[0]->load(first)->remoteId->toStdString();

    QString last;
    for (int round = 0; round < 6; ++round) {
        Computer& turn = *computers[std::size_t(round) % computers.size()];
        turn.runSync();
        const QString id = turn.idOf(serverId);
        ASSERT_FALSE(id.isEmpty()) << round;
        // What the computer before did is here.
        if (!last.isEmpty()) {
            EXPECT_EQ(turn.nameOf(id), last) << round;
        }
        last = QStringLiteral("edit of round %1").arg(round);
        turn.rename(id, last);
        turn.runSync();
        EXPECT_EQ(serverName(user, QString::fromStdString(serverId)), last.toStdString()) << round;
        world.advance(3s);
    }
    for (auto& c : computers)
        c->runSync();
    for (auto& c : computers)
        EXPECT_EQ(c->nameOf(c->idOf(serverId)), last);
    EXPECT_EQ(conflictLines(), 0) << logText();

    // At rest: the listing alone, and no file rewritten.
    server.clearRequests();
    for (auto& c : computers) {
        const QString id = c->idOf(serverId);
        const QByteArray before = test::readRaw(c->local->stageFile(id));
        c->runSync();
        EXPECT_EQ(test::readRaw(c->local->stageFile(id)), before);
    }
    for (const auto& r : server.requests())
        EXPECT_EQ(r.method + " " + r.path, "GET /api/stages");
    EXPECT_EQ(server.requests().size(), computers.size());
}

// A computer whose autosave syncs after every edit: each push is the last
// exchange, and the next run finds nothing changed on the server.
TEST_F(StageSyncClockTest, APushIsNotFollowedByAFalseConflict)
{
    for (const microseconds offset : {microseconds(0s), microseconds(1h), microseconds(-1h)}) {
        SCOPED_TRACE(offset.count());
        const std::string email = "autosave" + std::to_string(offset.count()) + "@example.com";
        account(email);
        auto c = computer(offset);
        c->signIn(server, email);
        const QString id = runTask(c->local->saveStage(test::sampleScene(QStringLiteral("Draft"), 1)));
        c->runSync();
        const std::string serverId = c->load(id)->remoteId->toStdString();
        for (int edit = 0; edit < 5; ++edit) {
            world.advance(2s);
            c->rename(id, QStringLiteral("Draft %1").arg(edit));
            c->runSync();
        }
        server.clearRequests();
        const QByteArray before = test::readRaw(c->local->stageFile(id));
        c->runSync();
        EXPECT_EQ(test::readRaw(c->local->stageFile(id)), before);
        EXPECT_EQ(server.countOf("GET", "/api/stages/" + serverId), 0u);
        EXPECT_EQ(server.requests().size(), 1u);
    }
    EXPECT_TRUE(log.isEmpty()) << logText();
}

// Stage files written by an older copy of the program keep syncing both
// ways, whichever clock is ahead: an edit made on a computer whose clock is
// behind the server that stamped the last pull is still sent, and an edit
// made elsewhere after a push from a computer whose clock is ahead still
// comes in.
TEST_F(StageSyncClockTest, FilesLeftByAnOlderCopyKeepSyncingBothWays)
{
    for (const bool pulledLast : {true, false}) {
        SCOPED_TRACE(pulledLast ? "last pulled, B 5 min behind" : "last pushed, B 5 min ahead");
        const std::string email = pulledLast ? "older-pull@example.com" : "older-push@example.com";
        const std::string user = account(email);
        auto a = computer(0s);
        auto b = computer(pulledLast ? microseconds(-5min) : microseconds(5min));
        a->signIn(server, email);
        b->signIn(server, email);
        Computer& maker = pulledLast ? *a : *b;
        const QString madeId = runTask(maker.local->saveStage(test::sampleScene(QStringLiteral("Start"), 1)));
        maker.runSync();
        const QString serverId = *maker.load(madeId)->remoteId;
        a->runSync();
        b->runSync();
        const QString idOnA = a->idOf(serverId.toStdString());
        const QString idOnB = b->idOf(serverId.toStdString());
        ASSERT_FALSE(idOnA.isEmpty() || idOnB.isEmpty());
        asAnOlderCopyLeftIt(*b, idOnB);
        world.advance(3s);

        if (pulledLast) {
            b->rename(idOnB, QStringLiteral("edited on B"));
            b->runSync();
            EXPECT_EQ(serverName(user, serverId), "edited on B") << logText();
            a->runSync();
            EXPECT_EQ(a->nameOf(idOnA), QStringLiteral("edited on B"));
        } else {
            a->runSync();
            a->rename(idOnA, QStringLiteral("edited on A"));
            a->runSync();
            world.advance(3s);
            b->runSync();
            EXPECT_EQ(b->nameOf(idOnB), QStringLiteral("edited on A")) << logText();
            world.advance(3s);
            b->rename(idOnB, QStringLiteral("edited on B"));
            b->runSync();
            a->runSync();
            EXPECT_EQ(serverName(user, serverId), "edited on B");
            EXPECT_EQ(a->nameOf(idOnA), QStringLiteral("edited on B"));
        }
    }
}

struct ElsewhereCase {
    const char* name;
    // The copy pushed elsewhere carries a server-clock time kept from an
    // earlier edit (by a program that changed only the update time), or none
    // (an older program).
    bool keepsAnEarlierServerClockTime;
    bool editedElsewhereLater;
};

// A copy edited by another program is weighed by its own update time when it
// carries no server-clock time of that edit: a time kept from an earlier edit
// neither makes a later edit lose nor an earlier one win.
TEST_F(StageSyncClockTest, AServerClockTimeCountsOnlyForTheEditItWasMadeFor)
{
    const ElsewhereCase cases[] = {
        {"a kept time, the edit elsewhere later", true, true},
        {"a kept time, the edit here later", true, false},
        {"no such time, the edit elsewhere later", false, true},
        {"no such time, the edit here later", false, false},
    };
    int n = 0;
    for (const ElsewhereCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string email = "elsewhere" + std::to_string(n++) + "@example.com";
        const std::string user = account(email);
        auto b = computer(0s);
        b->signIn(server, email);
        const QString id = runTask(b->local->saveStage(test::sampleScene(QStringLiteral("Start"), 1)));
        b->runSync();
        const QString serverId = *b->load(id)->remoteId;
        const std::optional<StageScene> pushed = b->load(id);
        ASSERT_TRUE(pushed);

        // The other program's copy: edited at `editedAt` on a clock that agrees
        // with the server's, and sent once both edits were made.
        StageScene other = *pushed;
        other.name = QStringLiteral("edited elsewhere");
        if (c.keepsAnEarlierServerClockTime) {
            // Misleading either way: far before or far after the edit.
            other.updatedAtServerClock =
                iso8601Utc(world.now() + (c.editedElsewhereLater ? -microseconds(1h) : microseconds(1h)));
            other.updatedAtServerClockFrom = QStringLiteral("2020-01-01T00:00:00.000Z");
        } else {
            other.updatedAtServerClock.reset();
            other.updatedAtServerClockFrom.reset();
        }
        if (c.editedElsewhereLater) {
            b->rename(id, QStringLiteral("edited here"));
            world.advance(2s);
            other.updatedAt = iso8601Utc(world.now());
        } else {
            other.updatedAt = iso8601Utc(world.now());
            world.advance(2s);
            b->rename(id, QStringLiteral("edited here"));
        }
        world.advance(1s);
        editElsewhere(user, serverId, other);
        world.advance(1s);
        b->runSync();
        const char* later = c.editedElsewhereLater ? "edited elsewhere" : "edited here";
        EXPECT_EQ(serverName(user, serverId), later) << logText();
        EXPECT_EQ(b->nameOf(id), QString::fromLatin1(later));
    }
}

struct DeletionCase {
    const char* name;
    microseconds b;
    bool bSyncsFirst;
};

// A deletes the stage; 2 s later B, offline, edits it. Whichever syncs first,
// the edit stays on the server and comes back to A. Made the other way round
// (the edit 2 s before the deletion), the deletion wins once the edit has
// reached the server first; an edit that never reached it before the
// deletion did is kept as a new stage (the server keeps no trace of a
// deletion to weigh it against), so nothing is lost.
TEST_F(StageSyncClockTest, ADeletionNeverDeletesALaterEditMadeElsewhere)
{
    const DeletionCase cases[] = {
        {"B 5 min ahead, B syncs first", 5min, true},   {"B 5 min ahead, A syncs first", 5min, false},
        {"B 5 min behind, B syncs first", -5min, true}, {"B 1 h behind, A syncs first", -1h, false},
        {"B 10 s ahead, B syncs first", 10s, true},     {"same clocks, B syncs first", 0s, true},
    };
    int n = 0;
    for (const DeletionCase& c : cases) {
        for (const bool editIsLater : {true, false}) {
            SCOPED_TRACE(std::string(c.name) + (editIsLater ? ", edit after the deletion" : ", edit before it"));
            const std::string email = "deletion" + std::to_string(n++) + "@example.com";
            const std::string user = account(email);
            auto a = computer(0s);
            auto b = computer(c.b);
            a->signIn(server, email);
            b->signIn(server, email);
            const QString idOnA = runTask(a->local->saveStage(test::sampleScene(QStringLiteral("Plate rack"), 1)));
            a->runSync();
            b->runSync();
            const std::string serverId = a->load(idOnA)->remoteId->toStdString();
            const QString idOnB = b->idOf(serverId);
            ASSERT_FALSE(idOnB.isEmpty());

            if (editIsLater) {
                runTask(a->local->deleteStage(idOnA));
                world.advance(2s);
                b->rename(idOnB, QStringLiteral("edited after the deletion"));
            } else {
                b->rename(idOnB, QStringLiteral("edited before the deletion"));
                world.advance(2s);
                runTask(a->local->deleteStage(idOnA));
            }
            world.advance(1s);
            Computer& first = c.bSyncsFirst ? *b : *a;
            Computer& second = c.bSyncsFirst ? *a : *b;
            for (int round = 0; round < 2; ++round) {
                first.runSync();
                second.runSync();
            }
            const auto page = server.stages().list(user, 100, std::nullopt);
            if (editIsLater || !c.bSyncsFirst) {
                const char* edit = editIsLater ? "edited after the deletion" : "edited before the deletion";
                ASSERT_EQ(page["items"].size(), 1u) << page.dump();
                EXPECT_EQ(page["items"][0]["name"], edit);
                const QString back = a->idOf(page["items"][0]["stageId"].get<std::string>());
                ASSERT_FALSE(back.isEmpty()) << "the edit came back to A";
                EXPECT_EQ(a->nameOf(back), QString::fromLatin1(edit));
                EXPECT_EQ(b->local->stageIds().size(), 1);
            } else {
                EXPECT_TRUE(page["items"].empty()) << page.dump();
                EXPECT_TRUE(a->local->stageIds().isEmpty());
                EXPECT_TRUE(b->local->stageIds().isEmpty());
            }
            EXPECT_TRUE(runTask(a->local->pendingDeletes()).isEmpty());
        }
    }
}

} // namespace
} // namespace vellomar
