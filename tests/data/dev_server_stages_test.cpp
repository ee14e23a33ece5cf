// The development server's stages, as the synchronisation and `scripts/run`
// rely on them: per account, paged with cursors, thumbnails behind
// single-use upload tokens.
#include <gtest/gtest.h>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include "dev_server.h"

namespace vellomar::devserver {
namespace {

using Json = nlohmann::ordered_json;

// Each test gets its own started server, a client on its port, and two accounts registered
// straight through the store rather than over HTTP.
class DevServerStagesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        AccountSettings s;
        s.passwordHashIterations = 1000;
        server.accounts().setSettings(s);
        server.start();
        // The client is made after start, because only then is the port known.
        http = std::make_unique<httplib::Client>("127.0.0.1", server.port());
        ann = server.accounts().registerAccount("ann@example.com", "password1", std::nullopt);
        bob = server.accounts().registerAccount("bob@example.com", "password1", std::nullopt);
    }

    void TearDown() override { server.stop(); }

    static httplib::Headers bearer(const IssuedSession& s) { return {{"Authorization", "Bearer " + s.accessToken}}; }

    // The scene graph has two objects needing 2 and 3 hits; the stage read back reports roundCount
    // 5, their sum.
    static std::string stageBody(const std::string& name, const std::string& tag = "speed")
    {
        Json body;
        body["name"] = name;
        body["sport"] = "IPSC";
        body["stageType"] = "fieldCourse";
        body["sceneGraph"] = Json::parse(R"({"objects":[{"requiredHits":2},{"requiredHits":3}]})");
        body["tags"] = Json::array({tag});
        body["schemaVersion"] = "3.7";
        return body.dump();
    }

    // Expects 201 and returns the new stageId. A failed request counts as status 0 and yields an
    // empty id, so later calls fail instead of crashing.
    std::string create(const IssuedSession& s, const std::string& name, const std::string& tag = "speed")
    {
        auto res = http->Post("/api/stages", bearer(s), stageBody(name, tag), "application/json");
        EXPECT_EQ(res ? res->status : 0, 201);
        return res ? Json::parse(res->body)["stageId"].get<std::string>() : std::string();
    }

    DevServer server;
    std::unique_ptr<httplib::Client> http;
    IssuedSession ann;
    IssuedSession bob;
};

TEST_F(DevServerStagesTest, StagesBelongToTheirAccount)
{
    const std::string id = create(ann, "Ann's");
    EXPECT_EQ(http->Get("/api/stages/" + id, bearer(ann))->status, 200);
    // Another account gets 404 alike for reading, replacing, deleting and asking for an upload
    // address.
    EXPECT_EQ(http->Get("/api/stages/" + id, bearer(bob))->status, 404);
    EXPECT_EQ(http->Put("/api/stages/" + id, bearer(bob), stageBody("Bob's now"), "application/json")->status, 404);
    EXPECT_EQ(http->Delete("/api/stages/" + id, bearer(bob))->status, 404);
    EXPECT_EQ(http->Post("/api/stages/" + id + "/thumbnail-upload-url", bearer(bob), "", "")->status, 404);
    // Bob's list holds none of Ann's stages.
    EXPECT_EQ(Json::parse(http->Get("/api/stages", bearer(bob))->body)["items"].size(), 0u);
    // Without a token, listing stages and listing tags are both 401.
    EXPECT_EQ(http->Get("/api/stages")->status, 401);
    EXPECT_EQ(http->Get("/api/users/me/tags")->status, 401);

    const Json stage = Json::parse(http->Get("/api/stages/" + id, bearer(ann))->body);
    EXPECT_EQ(stage["name"], "Ann's");
    EXPECT_EQ(stage["sport"], "IPSC");
    EXPECT_EQ(stage["roundCount"], 5);

    // Deleting the account deletes its stages.
    server.accounts().deleteAccount(ann.userId);
    // Counted through the store directly, since Ann's tokens ended with her account.
    EXPECT_EQ(server.stages().stageCount(ann.userId), 0u);
}

TEST_F(DevServerStagesTest, PagesFollowCursorsAndUpdatesMoveTheTime)
{
    std::vector<std::string> ids;
    for (int i = 0; i < 7; ++i)
        ids.push_back(create(ann, "Stage " + std::to_string(i), i % 2 ? "Steel" : "speed"));
    std::vector<std::string> seen;
    std::string query = "/api/stages?limit=3";
    int pages = 0;
    // Follows nextCursor until it is null. Seven stages at three per page give pages of 3, 3 and
    // 1, and the ids come back in creation order.
    while (true) {
        auto res = http->Get(query, bearer(ann));
        ASSERT_EQ(res->status, 200);
        const Json page = Json::parse(res->body);
        ++pages;
        for (const Json& item : page["items"])
            seen.push_back(item["stageId"].get<std::string>());
        if (page["nextCursor"].is_null())
            break;
        query = "/api/stages?limit=3&cursor=" + page["nextCursor"].get<std::string>();
    }
    EXPECT_EQ(seen, ids);
    EXPECT_EQ(pages, 3);
    // An unknown cursor and a negative limit are 400. A limit far above seven is not refused and
    // returns all seven.
    EXPECT_EQ(http->Get("/api/stages?cursor=zzz", bearer(ann))->status, 400);
    EXPECT_EQ(http->Get("/api/stages?limit=-1", bearer(ann))->status, 400);
    EXPECT_EQ(Json::parse(http->Get("/api/stages?limit=1000", bearer(ann))->body)["items"].size(), 7u);

    const Json before = Json::parse(http->Get("/api/stages/" + ids[0], bearer(ann))->body);
    const Json after = Json::parse(
        http->Put("/api/stages/" + ids[0], bearer(ann), stageBody("Renamed"), "application/json")->body);
    EXPECT_EQ(after["name"], "Renamed");
    // The timestamps are compared as strings, which holds only while their format sorts like time.
    EXPECT_GT(after["updatedAt"].get<std::string>(), before["updatedAt"].get<std::string>());
    EXPECT_EQ(after["createdAt"], before["createdAt"]);

    const Json tags = Json::parse(http->Get("/api/users/me/tags", bearer(ann))->body);
    // Each tag is listed once, in order of first use, with its case kept, although four stages
    // carry "speed" and three carry "Steel".
    EXPECT_EQ(tags["tags"], Json::parse(R"(["speed","Steel"])"));
}

TEST_F(DevServerStagesTest, MalformedStagesAreRefused)
{
    // In order: not JSON, an array, no name, a lowercase sport, a scene graph that is an array, a
    // non-string tag, and a numeric matchName.
    const std::string cases[] = {
        "not json",
        "[]",
        R"({"sport":"IPSC","stageType":"x","sceneGraph":{},"tags":[],"schemaVersion":"3.7"})",
        R"({"name":"A","sport":"ipsc","stageType":"x","sceneGraph":{},"tags":[],"schemaVersion":"3.7"})",
        R"({"name":"A","sport":"IPSC","stageType":"x","sceneGraph":[],"tags":[],"schemaVersion":"3.7"})",
        R"({"name":"A","sport":"IPSC","stageType":"x","sceneGraph":{},"tags":[1],"schemaVersion":"3.7"})",
        R"({"name":"A","sport":"IPSC","stageType":"x","sceneGraph":{},"tags":[],"schemaVersion":"3.7","matchName":5})",
    };
    for (const std::string& body : cases)
        EXPECT_EQ(http->Post("/api/stages", bearer(ann), body, "application/json")->status, 400) << body;
    // None of the refused bodies stored a stage.
    EXPECT_EQ(server.stages().stageCount(ann.userId), 0u);
}

TEST_F(DevServerStagesTest, ThumbnailUploadsAreSingleUsePngs)
{
    const std::string id = create(ann, "Pictured");
    // Each call asks for a fresh upload address. It checks that the address lies under the
    // server's thumbnail path and returns the path part for the client already bound to that host.
    auto address = [&] {
        const Json answer =
            Json::parse(http->Post("/api/stages/" + id + "/thumbnail-upload-url", bearer(ann), "", "")->body);
        const std::string url = answer["uploadUrl"].get<std::string>();
        EXPECT_EQ(url.rfind(server.baseUrl() + "/uploads/thumbnails/", 0), 0u) << url;
        return url.substr(server.baseUrl().size());
    };
    // The eight-byte PNG signature followed by a few other bytes; the upload below accepts it, so
    // a full decodable image is not needed.
    const std::string png = std::string("\x89PNG\r\n\x1a\n", 8) + "pixels";
    // Each refusal uses a new address: wrong content type gives 415, GIF bytes labelled PNG give
    // 415, 6 MiB gives 413, and an unissued token gives 404.
    EXPECT_EQ(http->Put(address(), png, "image/jpeg")->status, 415);
    EXPECT_EQ(http->Put(address(), "GIF89a", "image/png")->status, 415);
    EXPECT_EQ(http->Put(address(), std::string(6 * 1024 * 1024, 'x'), "image/png")->status, 413);
    EXPECT_EQ(http->Put("/uploads/thumbnails/0123abcd", png, "image/png")->status, 404);
    const std::string upload = address();
    EXPECT_EQ(http->Put(upload, png, "image/png")->status, 200);
    // The same address a second time is 404, so an upload token works once.
    EXPECT_EQ(http->Put(upload, png, "image/png")->status, 404);

    const Json page = Json::parse(http->Get("/api/stages", bearer(ann))->body);
    // thumbnailUrl is a full URL, so the base is cut off before the client asks for it.
    const std::string picture = page["items"][0]["thumbnailUrl"].get<std::string>();
    auto res = http->Get(picture.substr(server.baseUrl().size()));
    ASSERT_EQ(res->status, 200);
    EXPECT_EQ(res->body, png);
    EXPECT_EQ(res->get_header_value("Content-Type"), "image/png");
    // Uploading does not count as a change of the stage.
    EXPECT_EQ(page["items"][0]["updatedAt"],
              Json::parse(http->Get("/api/stages/" + id, bearer(ann))->body)["createdAt"]);

    // Deleting the stage gives 204 and takes its picture with it.
    EXPECT_EQ(http->Delete("/api/stages/" + id, bearer(ann))->status, 204);
    EXPECT_EQ(http->Get(picture.substr(server.baseUrl().size()))->status, 404);
}

} // namespace
} // namespace vellomar::devserver
