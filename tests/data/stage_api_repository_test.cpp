#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "api_fixture.h"
#include "core/api/api_json.h"
#include "core/json/document_format_error.h"
#include "core/log/dev_log.h"
#include "data_test_support.h"
#include "features/stages/data/stage_api_repository.h"

namespace vellomar {
namespace {

using devserver::ScriptedAnswer;
using test::expectApiFailure;
using test::runTask;
using Json = nlohmann::ordered_json;

ScriptedAnswer json(int status, std::string body)
{
    ScriptedAnswer a;
    a.status = status;
    a.body = std::move(body);
    return a;
}

std::string summaryJson(int n)
{
    return "{\"stageId\":\"s" + std::to_string(n) + "\",\"name\":\"Stage " + std::to_string(n) + "\"}";
}

std::string pageJson(int first, int count, const std::string& cursor)
{
    std::string items;
    for (int i = 0; i < count; ++i)
        items += (i ? "," : "") + summaryJson(first + i);
    return "{\"items\":[" + items + "],\"nextCursor\":" + cursor + "}";
}

class StageApiRepositoryTest : public test::ApiFixture {
protected:
    void SetUp() override
    {
        ApiFixture::SetUp();
        PlainHttpOptions plain;
        plain.allowLoopbackHttp = true;
        plain.limits.connectTimeoutMs = 2000;
        plain.limits.receiveTimeoutMs = 5000;
        repository = std::make_shared<StageApiRepository>(client, plain);
    }

    std::shared_ptr<StageApiRepository> repository;
};

// --- wire forms -----------------------------------------------------------

TEST(StageApiWireTest, SportsOnTheWire)
{
    const std::pair<const char*, StageSport> cases[] = {
        {"USPSA", StageSport::uspsa},
        {"ipsc", StageSport::ipsc},
        {"Idpa", StageSport::idpa},
        {"STEEL_CHALLENGE", StageSport::steelChallenge},
        {"steel_challenge", StageSport::steelChallenge},
        {"steelChallenge", StageSport::uspsa},
        {"", StageSport::uspsa},
        {"BIATHLON", StageSport::uspsa},
    };
    for (const auto& [text, sport] : cases)
        EXPECT_EQ(stageSportFromWire(QString::fromLatin1(text)), sport) << text;
    for (const StageSport sport : enumValues<StageSport>())
        EXPECT_EQ(stageSportFromWire(stageSportToWire(sport)), sport);
    EXPECT_EQ(stageSportToWire(StageSport::steelChallenge), QStringLiteral("STEEL_CHALLENGE"));
}

TEST(StageApiWireTest, RequestBodyKeysInOrderWithOptionalOnesLeftOut)
{
    StageScene bare = test::sampleScene(QStringLiteral("Bare"), 1);
    bare.authorName.clear();
    bare.matchName.reset();
    bare.sport = StageSport::steelChallenge;
    bare.stageType = StageType::classifier;
    bare.remoteId = QStringLiteral("srv-1");
    const Json body = Json::parse(encodeStageRequest(bare).toStdString());
    std::vector<std::string> keys;
    for (auto it = body.begin(); it != body.end(); ++it)
        keys.push_back(it.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"name", "sport", "stageType", "sceneGraph", "tags", "schemaVersion"}));
    EXPECT_EQ(body["sport"], "STEEL_CHALLENGE");
    EXPECT_EQ(body["stageType"], "classifier");
    EXPECT_EQ(body["tags"], Json::parse(R"(["speed","steel"])"));
    EXPECT_EQ(body["schemaVersion"], "3.7");
    // The whole document travels, its bookkeeping included.
    EXPECT_EQ(body["sceneGraph"]["remoteId"], "srv-1");
    EXPECT_EQ(decodeStageScene(QByteArray::fromStdString(body["sceneGraph"].dump())), bare);

    StageScene full = bare;
    full.authorName = QStringLiteral("Dana");
    full.matchName = QString();
    const Json withNames = Json::parse(encodeStageRequest(full).toStdString());
    keys.clear();
    for (auto it = withNames.begin(); it != withNames.end(); ++it)
        keys.push_back(it.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"name", "sport", "stageType", "authorName", "matchName", "sceneGraph",
                                              "tags", "schemaVersion"}));
    EXPECT_EQ(withNames["matchName"], "");
}

TEST(StageApiWireTest, SummaryFields)
{
    const StageListPage page = decodeStageListPage(QByteArray(R"({"items":[
        {"stageId":"a","name":"A","sport":"ipsc","authorName":"Dana","matchName":"Club","tags":["x","y"],
         "updatedAt":"2024-05-01T10:00:00+02:00","roundCount":12.7,"thumbnailUrl":"https://cdn.example/a.png"},
        {"stageId":"b","name":"B","sport":null,"authorName":null,"matchName":null,"tags":null,"updatedAt":null,
         "roundCount":null,"thumbnailUrl":null},
        {"stageId":"c","name":"C","sport":"STEEL_CHALLENGE","roundCount":-3.9},
        {"stageId":"d","name":"D","sport":"steelChallenge","roundCount":40}
    ],"nextCursor":""})"));
    ASSERT_EQ(page.items.size(), 4u);
    EXPECT_EQ(page.nextCursor, std::nullopt);
    const StageSummary& a = page.items[0];
    EXPECT_EQ(a.stageId, QStringLiteral("a"));
    EXPECT_EQ(a.sport, StageSport::ipsc);
    EXPECT_EQ(a.authorName, QStringLiteral("Dana"));
    EXPECT_EQ(a.matchName, QStringLiteral("Club"));
    EXPECT_EQ(a.tags, (std::vector<QString>{QStringLiteral("x"), QStringLiteral("y")}));
    // Kept as the server wrote it.
    EXPECT_EQ(a.updatedAt, QStringLiteral("2024-05-01T10:00:00+02:00"));
    EXPECT_EQ(a.roundCount, 12);
    EXPECT_EQ(a.thumbnailUrl, QStringLiteral("https://cdn.example/a.png"));
    EXPECT_EQ(a.thumbnailPath, std::nullopt);
    const StageSummary& b = page.items[1];
    EXPECT_EQ(b.sport, StageSport::uspsa);
    EXPECT_EQ(b.authorName, QString());
    EXPECT_EQ(b.matchName, std::nullopt);
    EXPECT_TRUE(b.tags.empty());
    EXPECT_EQ(b.updatedAt, std::nullopt);
    EXPECT_EQ(b.roundCount, 0);
    EXPECT_EQ(b.thumbnailUrl, std::nullopt);
    EXPECT_EQ(page.items[2].sport, StageSport::steelChallenge);
    EXPECT_EQ(page.items[2].roundCount, -3);
    EXPECT_EQ(page.items[3].sport, StageSport::uspsa);
    EXPECT_EQ(page.items[3].roundCount, 40);

    EXPECT_TRUE(decodeStageListPage(QByteArray(R"({"items":null,"nextCursor":"n1"})")).items.empty());
    EXPECT_EQ(decodeStageListPage(QByteArray(R"({"nextCursor":"n1"})")).nextCursor, QStringLiteral("n1"));
}

TEST(StageApiWireTest, BrokenListAnswersFail)
{
    const char* cases[] = {
        "",
        "[]",
        R"({"items":{}})",
        R"({"items":[1]})",
        R"({"items":[{"name":"no id"}]})",
        R"({"items":[{"stageId":"a"}]})",
        R"({"items":[{"stageId":7,"name":"A"}]})",
        R"({"items":[{"stageId":"","name":"A"}]})",
        R"({"items":[{"stageId":"..","name":"A"}]})",
        R"({"items":[{"stageId":"a","name":"A","tags":[1]}]})",
        R"({"items":[{"stageId":"a","name":"A","roundCount":"12"}]})",
        R"({"items":[{"stageId":"a","name":"A","roundCount":1e300}]})",
        R"({"items":[{"stageId":"a","name":"A","roundCount":18446744073709551615}]})",
        R"({"items":[],"nextCursor":5})",
    };
    for (const char* body : cases)
        EXPECT_THROW(decodeStageListPage(QByteArray(body)), ResponseFormatException) << body;
}

TEST(StageApiWireTest, StageAnswers)
{
    // An empty "sceneGraph" gives a fresh document named after the answer.
    const StageScene fresh = decodeStageResponse(
        QByteArray(R"({"stageId":"s9","name":"From the web","sport":"IDPA","sceneGraph":{}})"), std::nullopt);
    StageScene expected = defaultScene(QStringLiteral("From the web"));
    expected.sport = StageSport::idpa;
    expected.remoteId = QStringLiteral("s9");
    EXPECT_EQ(fresh, expected);

    // Without "stageId" the requested id stands.
    StageScene scene = test::sampleScene(QStringLiteral("Kept"), 2);
    scene.remoteId = QStringLiteral("stale");
    Json answer;
    answer["sceneGraph"] = Json::parse(encodeStageScene(scene).toStdString());
    const StageScene decoded =
        decodeStageResponse(QByteArray::fromStdString(answer.dump()), QStringLiteral("requested"));
    EXPECT_EQ(decoded.remoteId, QStringLiteral("requested"));
    EXPECT_EQ(decoded.objects, scene.objects);
    answer["stageId"] = "requested";
    EXPECT_EQ(decodeStageResponse(QByteArray::fromStdString(answer.dump()), QStringLiteral("requested")).remoteId,
              QStringLiteral("requested"));
    // An answer for one stage that names another would become a second copy.
    answer["stageId"] = "given";
    EXPECT_THROW(decodeStageResponse(QByteArray::fromStdString(answer.dump()), QStringLiteral("requested")),
                 ResponseFormatException);
    EXPECT_EQ(decodeStageResponse(QByteArray::fromStdString(answer.dump()), std::nullopt).remoteId,
              QStringLiteral("given"));
    answer["stageId"] = nullptr;
    EXPECT_EQ(decodeStageResponse(QByteArray::fromStdString(answer.dump()), std::nullopt).remoteId, std::nullopt);

    // An old document is migrated on the way in.
    Json oldAnswer;
    oldAnswer["stageId"] = "s1";
    oldAnswer["sceneGraph"] = Json::parse(encodeStageScene(defaultScene(QStringLiteral("Old"))).toStdString());
    oldAnswer["sceneGraph"]["schemaVersion"] = "3.6";
    const StageScene old = decodeStageResponse(QByteArray::fromStdString(oldAnswer.dump()), std::nullopt);
    EXPECT_EQ(old.schemaVersion, QStringLiteral("3.7"));
    EXPECT_EQ(old.name, QStringLiteral("Old"));

    EXPECT_THROW(decodeStageResponse(QByteArray(), std::nullopt), ResponseFormatException);
    EXPECT_THROW(decodeStageResponse(QByteArray(R"({"stageId":"s1","sceneGraph":null})"), std::nullopt),
                 ResponseFormatException);
    EXPECT_THROW(decodeStageResponse(QByteArray(R"({"stageId":"s1","sceneGraph":{"objects":7}})"), std::nullopt),
                 DocumentFormatError);
}

// --- requests ---------------------------------------------------------------

TEST_F(StageApiRepositoryTest, ListAllStagesFollowsCursors)
{
    server.script("GET", "/api/stages", json(200, pageJson(0, 100, "\"p2\"")));
    server.script("GET", "/api/stages", json(200, pageJson(100, 100, "\"p3 +&\"")));
    server.script("GET", "/api/stages", json(200, pageJson(200, 5, "\"\"")));
    const std::vector<StageSummary> all = runTask(repository->listAllStages());
    ASSERT_EQ(all.size(), 205u);
    for (int i = 0; i < 205; ++i)
        EXPECT_EQ(all[std::size_t(i)].stageId, QStringLiteral("s%1").arg(i));
    const auto lists = requestsTo("GET", "/api/stages");
    ASSERT_EQ(lists.size(), 3u);
    EXPECT_EQ(lists[0].query.count("cursor"), 0u);
    EXPECT_EQ(lists[1].query.find("cursor")->second, "p2");
    EXPECT_EQ(lists[2].query.find("cursor")->second, "p3 +&");
    for (const auto& r : lists)
        EXPECT_EQ(r.query.find("limit")->second, "100");
}

TEST_F(StageApiRepositoryTest, ARepeatedCursorStopsTheListing)
{
    server.script("GET", "/api/stages", json(200, pageJson(0, 1, "\"a\"")));
    server.script("GET", "/api/stages", json(200, pageJson(1, 1, "\"b\"")));
    server.script("GET", "/api/stages", json(200, pageJson(2, 1, "\"a\"")), 5);
    EXPECT_THROW(runTask(repository->listAllStages()), ResponseFormatException);
    EXPECT_EQ(server.countOf("GET", "/api/stages"), 3u);
}

TEST_F(StageApiRepositoryTest, StagesRoundTripThroughTheServer)
{
    signUpOnServer();
    StageScene scene = test::sampleScene(QStringLiteral("Round trip"), 4);
    scene.id = QStringLiteral("6f1c2d3e-4a5b-4c6d-8e7f-0a1b2c3d4e5f");
    scene.sport = StageSport::ipsc;
    const StageScene created = runTask(repository->createStage(scene));
    ASSERT_TRUE(created.remoteId);
    EXPECT_EQ(created.objects, scene.objects);
    EXPECT_EQ(created.sport, StageSport::ipsc);

    scene.name = QStringLiteral("Renamed");
    const StageScene updated = runTask(repository->updateStage(*created.remoteId, scene));
    EXPECT_EQ(updated.remoteId, created.remoteId);
    EXPECT_EQ(runTask(repository->getStage(*created.remoteId)).name, QStringLiteral("Renamed"));

    const std::vector<StageSummary> listed = runTask(repository->listAllStages());
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].stageId, *created.remoteId);
    EXPECT_EQ(listed[0].name, QStringLiteral("Renamed"));
    EXPECT_EQ(listed[0].sport, StageSport::ipsc);
    EXPECT_EQ(listed[0].roundCount, scene.scoredHitCount());
    EXPECT_TRUE(listed[0].updatedAt);

    runTask(repository->deleteStage(*created.remoteId));
    EXPECT_TRUE(runTask(repository->listAllStages()).empty());
    const ApiException gone = expectApiFailure(repository->deleteStage(*created.remoteId));
    EXPECT_EQ(gone.status(), 404);
}

TEST_F(StageApiRepositoryTest, ServerIdsArePathSegments)
{
    signUpOnServer();
    for (const QString& bad : {QString(), QStringLiteral("."), QStringLiteral("..")}) {
        EXPECT_THROW(runTask(repository->getStage(bad)), std::invalid_argument);
        EXPECT_THROW(runTask(repository->deleteStage(bad)), std::invalid_argument);
        EXPECT_THROW(runTask(repository->thumbnailUploadUrl(bad)), std::invalid_argument);
    }
    // Nor is one that is no server id: no answer can have given it.
    for (const QString& bad : {QStringLiteral("a/b?c"), QString(kMaxServerIdLength + 1, u'a')})
        EXPECT_THROW(runTask(repository->getStage(bad)), std::invalid_argument);
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(StageApiRepositoryTest, ThumbnailsGoWithoutTheToken)
{
    signUpOnServer();
    const StageScene created = runTask(repository->createStage(test::sampleScene(QStringLiteral("Pic"))));
    const QString address = runTask(repository->thumbnailUploadUrl(*created.remoteId));
    const QByteArray png = QByteArray("\x89PNG\r\n\x1a\n", 8) + QByteArray(3000, 'p');
    runTask(repository->uploadThumbnail(address, png));

    std::vector<devserver::RecordedRequest> uploads;
    for (const auto& r : server.requests())
        if (r.method == "PUT" && r.path.rfind("/uploads/", 0) == 0)
            uploads.push_back(r);
    ASSERT_EQ(uploads.size(), 1u);
    EXPECT_EQ(uploads[0].header("Authorization"), "");
    EXPECT_EQ(uploads[0].header("Content-Type"), "image/png");
    EXPECT_EQ(uploads[0].header("Content-Length"), "3008");
    EXPECT_EQ(uploads[0].body.size(), 3008u);

    const std::vector<StageSummary> listed = runTask(repository->listAllStages());
    ASSERT_EQ(listed.size(), 1u);
    ASSERT_TRUE(listed[0].thumbnailUrl);
    EXPECT_EQ(runTask(repository->downloadThumbnail(*listed[0].thumbnailUrl)), png);
    std::vector<devserver::RecordedRequest> downloads;
    for (const auto& r : server.requests())
        if (r.method == "GET" && r.path.rfind("/files/", 0) == 0)
            downloads.push_back(r);
    ASSERT_EQ(downloads.size(), 1u);
    EXPECT_EQ(downloads[0].header("Authorization"), "");

    // The token is single-use.
    const ApiException again = expectApiFailure(repository->uploadThumbnail(address, png));
    EXPECT_EQ(again.status(), 404);
    EXPECT_EQ(again.message(), QStringLiteral("PUT thumbnail upload address failed: HTTP 404"));
}

TEST_F(StageApiRepositoryTest, UploadAnswerWithoutAddressFails)
{
    server.script("POST", "/api/stages/s1/thumbnail-upload-url", json(200, R"({"url":"x"})"));
    EXPECT_THROW(runTask(repository->thumbnailUploadUrl(QStringLiteral("s1"))), ResponseFormatException);
}

TEST_F(StageApiRepositoryTest, PinnedRequestsNeverReachAnotherAccount)
{
    signUpOnServer("ann@example.com");
    const quint64 annEpoch = storage->sessionEpoch();
    EXPECT_TRUE(runTask(repository->listAllStages(annEpoch)).empty());
    signUpOnServer("bob@example.com");
    const ApiException refused = expectApiFailure(repository->createStage(test::sampleScene(QStringLiteral("X")), annEpoch));
    EXPECT_EQ(refused.kind(), ApiException::Kind::refused);
    EXPECT_EQ(refused.message(), QStringLiteral("POST /api/stages failed: the signed-in account changed"));
    EXPECT_EQ(server.countOf("POST", "/api/stages"), 0u);

    // A request that met an expired token is not repeated for the account
    // that signed in while the token was refreshed.
    setAccessTokenLifetime(std::chrono::milliseconds(0));
    signUpOnServer("carl@example.com");
    setAccessTokenLifetime(std::chrono::minutes(15));
    const quint64 carlEpoch = storage->sessionEpoch();
    server.delay("POST", "/api/auth/refresh", 400);
    const auto dora = server.accounts().registerAccount("dora@example.com", "correct horse", std::nullopt);
    QTimer poll;
    poll.setInterval(2);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (server.countOf("POST", "/api/auth/refresh") == 0)
            return;
        poll.stop();
        storage->save(QString::fromStdString(dora.accessToken), QString::fromStdString(dora.refreshToken),
                      QString::fromStdString(dora.userId), QString::fromStdString(dora.email));
    });
    poll.start();
    server.clearRequests();
    // The refresh of the ended session writes nothing back, so the request
    // fails with its own 401 and is never repeated.
    const ApiException late = expectApiFailure(repository->createStage(test::sampleScene(QStringLiteral("Y")), carlEpoch));
    EXPECT_EQ(late.status(), 401);
    EXPECT_EQ(server.countOf("POST", "/api/stages"), 1u);
    EXPECT_EQ(server.stages().stageCount(dora.userId), 0u);
}

// --- the plain client --------------------------------------------------------

TEST_F(StageApiRepositoryTest, PlainAddressesMustBeSecure)
{
    const QString base = QString::fromStdString(server.baseUrl());
    PlainHttpOptions strict;
    auto release = std::make_shared<StageApiRepository>(client, strict);
    const QString cases[] = {
        QStringLiteral("http://example.com/upload?signature=SECRET"),
        QStringLiteral("ftp://example.com/x"),
        QStringLiteral("https://user:SECRET@example.com/x"),
        QStringLiteral("not an address"),
        base + QStringLiteral("/files/thumbnails/SECRET.png"),
    };
    for (const QString& address : cases) {
        const ApiException up = expectApiFailure(release->uploadThumbnail(address, QByteArray("png")));
        EXPECT_EQ(up.kind(), ApiException::Kind::refused) << address.toStdString();
        EXPECT_FALSE(up.message().contains(QLatin1String("SECRET"))) << up.message().toStdString();
        const ApiException down = expectApiFailure(release->downloadThumbnail(address));
        EXPECT_EQ(down.kind(), ApiException::Kind::refused) << address.toStdString();
    }
    EXPECT_TRUE(server.requests().empty());
    // Loopback http is for development builds only: the fixture's client
    // allows it.
    server.script("GET", "/pic.png", json(200, "picture"));
    EXPECT_EQ(runTask(repository->downloadThumbnail(base + QStringLiteral("/pic.png"))), QByteArray("picture"));
}

TEST_F(StageApiRepositoryTest, PlainDownloadsKeepToSecureRedirectsTimeAndSize)
{
    const std::string base = server.baseUrl();
    ScriptedAnswer toInsecure = json(302, "");
    toInsecure.headers["Location"] = "http://example.com/pic.png";
    server.script("GET", "/a.png", toInsecure);
    const ApiException refused = expectApiFailure(repository->downloadThumbnail(QString::fromStdString(base + "/a.png")));
    EXPECT_EQ(refused.kind(), ApiException::Kind::refused);
    EXPECT_FALSE(refused.message().contains(QLatin1String("example.com")));

    ScriptedAnswer toLoopback = json(302, "");
    toLoopback.headers["Location"] = base + "/b.png";
    server.script("GET", "/a.png", toLoopback);
    server.script("GET", "/b.png", json(200, "moved picture"));
    EXPECT_EQ(runTask(repository->downloadThumbnail(QString::fromStdString(base + "/a.png"))),
              QByteArray("moved picture"));

    PlainHttpOptions small;
    small.allowLoopbackHttp = true;
    small.limits.receiveTimeoutMs = 200;
    small.limits.maxResponseBytes = 1000;
    auto limited = std::make_shared<StageApiRepository>(client, small);
    server.script("GET", "/big.png", json(200, std::string(5000, 'x')));
    EXPECT_EQ(expectApiFailure(limited->downloadThumbnail(QString::fromStdString(base + "/big.png"))).kind(),
              ApiException::Kind::tooLarge);
    ScriptedAnswer slow = json(200, "late");
    slow.delayMs = 1500;
    server.script("GET", "/slow.png", slow);
    EXPECT_EQ(expectApiFailure(limited->downloadThumbnail(QString::fromStdString(base + "/slow.png"))).kind(),
              ApiException::Kind::timeout);
    server.script("PUT", "/slow-upload", slow);
    EXPECT_EQ(expectApiFailure(limited->uploadThumbnail(QString::fromStdString(base + "/slow-upload"),
                                                        QByteArray("png")))
                  .kind(),
              ApiException::Kind::timeout);
}

// --- the user's tags -----------------------------------------------------------

TEST_F(StageApiRepositoryTest, MyTagsNeverFail)
{
    QStringList log;
    DevLogCapture capture([&log](const QString& line) { log.push_back(line); });
    struct Case {
        const char* name;
        std::optional<ScriptedAnswer> answer;
        std::vector<QString> tags;
    };
    const Case cases[] = {
        {"from the server", std::nullopt, {QStringLiteral("Speed"), QStringLiteral("steel")}},
        {"no tags key", json(200, "{}"), {}},
        {"empty body", json(200, ""), {}},
        {"tags of the wrong type", json(200, R"({"tags":[1,2]})"), {}},
        {"server error", json(500, R"({"tags":["x"]})"), {}},
    };
    const auto session = signUpOnServer();
    StageScene tagged = test::sampleScene(QStringLiteral("Tagged"), 0);
    tagged.tags = {QStringLiteral("steel"), QStringLiteral("Speed")};
    runTask(repository->createStage(tagged));
    for (const Case& c : cases) {
        if (c.answer)
            server.script("GET", "/api/users/me/tags", *c.answer);
        MyTags tags(client);
        ASSERT_TRUE(test::waitUntil([&] { return !tags.state().isLoading(); })) << c.name;
        ASSERT_TRUE(tags.state().hasValue()) << c.name;
        EXPECT_EQ(tags.state().requireValue(), c.tags) << c.name;
    }
    EXPECT_TRUE(log.isEmpty()) << log.join(u'\n').toStdString();
}

} // namespace
} // namespace vellomar
