// The development server as `scripts/run` uses it day to day: one server per
// port, bounded request bodies, throttled sign-in, and a data file that
// outlives a restart. Spoken to over real HTTP on loopback.
#include <gtest/gtest.h>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <QFile>
#include <QTemporaryDir>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "dev_server.h"
#include "support/task_helpers.h"

namespace vellomar::devserver {
namespace {

using Json = nlohmann::ordered_json;

// Eight characters that mix two-byte and four-byte UTF-8, used as the one valid password
// throughout.
const std::string kPassword = "ééé😀😀ééé";

// Lowers hashing iterations only, so tests that sign in many times stay fast.
AccountSettings quickHashing()
{
    AccountSettings s;
    s.passwordHashIterations = 1000;
    return s;
}

// A JSON client of one server.
struct Client {
    // The 10-second read timeout makes a stalled server fail the test rather than hang it.
    explicit Client(const DevServer& server) : http("127.0.0.1", server.port()) { http.set_read_timeout(10, 0); }

    httplib::Result post(const std::string& path, const Json& body, const std::string& token = {})
    {
        return http.Post(path.c_str(), headers(token), body.dump(), "application/json");
    }
    httplib::Result get(const std::string& path, const std::string& token = {})
    {
        return http.Get(path.c_str(), headers(token));
    }
    // An empty token sends no Authorization header, for requests made without a session.
    static httplib::Headers headers(const std::string& token)
    {
        httplib::Headers h;
        if (!token.empty())
            h.emplace("Authorization", "Bearer " + token);
        return h;
    }

    httplib::Client http;
};

// Parsing is done without exceptions, so a body that is not JSON gives a discarded value and a
// failed request gives null. Callers check with contains or value.
Json jsonOf(const httplib::Result& result)
{
    return result ? Json::parse(result->body, nullptr, false) : Json();
}

// Author and match names are null and the scene graph is empty, which the server accepts.
Json stageBody(const std::string& name)
{
    return Json{{"name", name},      {"sport", "USPSA"}, {"stageType", "fieldCourse"}, {"schemaVersion", "3.7"},
                {"authorName", nullptr}, {"matchName", nullptr}, {"sceneGraph", Json::object()}, {"tags", {"kept"}}};
}

TEST(DevServerPort, APortInUseFailsTheStartAndTheFirstServerKeepsServing)
{
    DevServer first;
    const int port = first.start();
    DevServer second;
    try {
        // Starting on the port the first server holds must throw, with this exact message.
        second.start(port);
        ADD_FAILURE() << "a second server listens on " << port;
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), "cannot listen on 127.0.0.1:" + std::to_string(port)
                                             + ": the port is in use by another program (another vellomar_devserver?)");
    }
    Client client(first);
    // Six health checks show the first server is unharmed by the failed start.
    for (int i = 0; i < 6; ++i) {
        auto answer = client.get("/health");
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->status, 200);
    }
}

// Sends raw bytes and gives the status line of the answer.
std::string rawStatusLine(int port, const std::string& request)
{
    // A raw socket is used so the request can announce a body it never sends.
    const int sock = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(uint16_t(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(sock, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(sock);
        return "no connection";
    }
    ::send(sock, request.data(), request.size(), MSG_NOSIGNAL);
    std::string answer;
    char buffer[512];
    ssize_t n = 0;
    // Reads only until the first CRLF or until the connection closes. If nothing arrives, the
    // empty answer is returned as it is.
    while (answer.find("\r\n") == std::string::npos && (n = ::recv(sock, buffer, sizeof buffer, 0)) > 0)
        answer.append(buffer, size_t(n));
    ::close(sock);
    return answer.substr(0, answer.find("\r\n"));
}

TEST(DevServerBodies, BodiesOverTheCapAreRefusedWith413)
{
    DevServer server;
    // The cap is 64 KiB, and recording is on so the test can see which bodies reached a handler.
    server.setMaxBodyBytes(64 * 1024);
    server.recordRequests();
    server.start();
    Client client(server);

    // At the cap: handled as usual (not an account: 401).
    Json login{{"email", "ann@example.com"}, {"password", std::string(64 * 1024 - 41, 'p')}};
    const std::string atCap = login.dump();
    ASSERT_EQ(atCap.size(), 64u * 1024);
    auto answer = client.http.Post("/api/auth/login", atCap, "application/json");
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 401);

    // Over it, with its length announced, and in chunks without one.
    answer = client.http.Post("/api/auth/login", std::string(64 * 1024 + 1, 'x'), "application/json");
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 413);
    size_t sent = 0;
    // Chunked with no length: 16 KiB pieces up to 256 KiB, then done. The server must count while
    // it reads and stop once 64 KiB is passed.
    answer = client.http.Post(
        "/api/stages",
        [&sent](size_t, httplib::DataSink& sink) {
            const std::string chunk(16 * 1024, 'y');
            if (sent < 256 * 1024) {
                sink.write(chunk.data(), chunk.size());
                sent += chunk.size();
            } else {
                sink.done();
            }
            return true;
        },
        "application/json");
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 413);

    // A body announced far over the cap is refused before a byte of it is
    // read.
    EXPECT_EQ(rawStatusLine(server.port(), "POST /api/auth/login HTTP/1.1\r\nHost: x\r\nContent-Type: "
                                           "application/json\r\nContent-Length: 10000000000\r\n\r\n"),
              "HTTP/1.1 413 Payload Too Large");

    // The refused bodies reached no handler.
    ASSERT_EQ(server.requests().size(), 1u);
    // Only the at-cap login was recorded.
    EXPECT_EQ(server.requests()[0].body, atCap);
}

TEST(DevServerRecording, NothingIsRecordedUnlessAskedAndThenOnlyTheNewestWithinBounds)
{
    DevServer server;
    server.start();
    Client client(server);
    // Recording is off by default, so this request leaves nothing.
    client.post("/api/auth/forgot-password", Json{{"email", "nobody@example.com"}});
    EXPECT_TRUE(server.requests().empty());

    // The assertions below show the meaning of 2 and 11: the newest two requests are kept, each
    // body cut to 11 bytes, which is exactly {"email":"b with its cut flagged.
    server.recordRequests(RequestRecording{2, 11});
    for (const char* email : {"a@example.com", "b@example.com", "c@example.com"})
        client.post("/api/auth/forgot-password", Json{{"email", email}});
    const auto seen = server.requests();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].body, std::string(R"({"email":"b)"));
    EXPECT_TRUE(seen[0].bodyCut);
    EXPECT_EQ(seen[1].body, std::string(R"({"email":"c)"));
    // countOf gives 2, not 3 or 4, matching the requests that are held.
    EXPECT_EQ(server.countOf("POST", "/api/auth/forgot-password"), 2u);
}

TEST(DevServerSignIn, FailuresAreThrottledPerAddress)
{
    DevServer server;
    AccountSettings settings = quickHashing();
    // Failures stay counted for 400 ms.
    settings.signInWindow = std::chrono::milliseconds(400);
    server.accounts().setSettings(settings);
    server.start();
    Client client(server);
    client.post("/api/auth/register", Json{{"email", "ann@example.com"}, {"password", kPassword}});
    client.post("/api/auth/register", Json{{"email", "bob@example.com"}, {"password", kPassword}});

    const auto signIn = [&](const std::string& email, const std::string& password) {
        return client.post("/api/auth/login", Json{{"email", email}, {"password", password}});
    };
    // Ten wrong passwords each give 401; the next attempt is the first one throttled.
    for (int i = 0; i < 10; ++i) {
        auto answer = signIn("ann@example.com", "wrong password");
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->status, 401) << i;
    }
    // The eleventh attempt is refused even with the right password, and says
    // when to come back; an unknown address is throttled the same way.
    auto refused = signIn("ANN@example.com", kPassword);
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status, 429);
    // With a 400 ms window, Retry-After in whole seconds rounds up to 1, and the two bounds pin it
    // there.
    const std::string retry = refused->get_header_value("Retry-After");
    ASSERT_FALSE(retry.empty());
    EXPECT_GE(std::stoi(retry), 1);
    EXPECT_LE(std::stoi(retry), 1) << "whole seconds until the first failure leaves the window";
    // An address with no account is counted and throttled after ten failures, just like Ann's.
    for (int i = 0; i < 10; ++i)
        signIn("nobody@example.com", "wrong password");
    EXPECT_EQ(signIn("nobody@example.com", "wrong password")->status, 429);
    // Other accounts are not held up.
    EXPECT_EQ(signIn("bob@example.com", kPassword)->status, 200);

    // Once the failures have left the window, the right password works and
    // clears them.
    ASSERT_TRUE(test::waitUntil([&] { return signIn("ann@example.com", kPassword)->status == 200; }, 5000));
    // The count was cleared by the successful sign-in, so a new wrong password is 401 again, not
    // 429.
    EXPECT_EQ(signIn("ann@example.com", "wrong password")->status, 401);
}

TEST(DevServerSignIn, AnAddressNoAccountCanHaveIsRefusedWithoutBeingKept)
{
    DevServer server;
    server.accounts().setSettings(quickHashing());
    server.start();
    Client client(server);
    // Each address would otherwise be held by the throttle, and written to
    // the log once refused, for as long as the body cap lets it be.
    const std::string huge = std::string(256 * 1024, 'a') + "@example.com";
    // Twelve tries is past the ten that throttle a normal address, yet these stay 401: a 256 KiB
    // local part and a string with no @.
    for (const std::string& email : {huge, std::string("not an address")}) {
        for (int i = 0; i < 12; ++i) {
            auto answer = client.post("/api/auth/login", Json{{"email", email}, {"password", "wrong password"}});
            ASSERT_TRUE(answer);
            EXPECT_EQ(answer->status, 401) << i;
        }
    }
    // No log line reaches 1 KiB, so the huge address is never written out in full.
    for (const auto& line : server.logLines())
        EXPECT_LT(line.size(), 1024u);
}

TEST(DevServerDataFile, AccountsSessionsCodesAndStagesOutliveARestart)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The data subdirectory does not exist in the fresh temporary directory, so opening the file
    // has to create it.
    const std::string file = dir.filePath(QStringLiteral("data/devserver.sqlite")).toStdString();
    // The PNG signature followed by 300 filler bytes.
    const std::string png = std::string("\x89PNG\r\n\x1a\n", 8) + std::string(300, 'p');

    std::string userId;
    std::string stageId;
    std::string refreshToken;
    std::string code;
    {
        // This server lives only in this scope, which ends it before the second run opens the same
        // file.
        DevServer server;
        server.accounts().setSettings(quickHashing());
        server.openDataFile(file);
        server.start();
        Client client(server);
        const Json account =
            jsonOf(client.post("/api/auth/register", Json{{"email", "ann@example.com"}, {"password", kPassword}}));
        ASSERT_TRUE(account.contains("accessToken")) << account.dump();
        userId = account["userId"];
        refreshToken = account["refreshToken"];
        const std::string token = account["accessToken"];
        ASSERT_EQ(client.post("/api/auth/verify-email/send", Json::object(), token)->status, 200);
        // Reads the newest verification code from the log, to use after the restart.
        code = server.lastLoggedCode("verification");
        const Json stage = jsonOf(client.post("/api/stages", stageBody("Kept"), token));
        stageId = stage["stageId"];
        const Json upload =
            jsonOf(client.post("/api/stages/" + stageId + "/thumbnail-upload-url", Json::object(), token));
        const std::string uploadPath = upload["uploadUrl"].get<std::string>().substr(server.baseUrl().size());
        ASSERT_EQ(client.http.Put(uploadPath.c_str(), png, "image/png")->status, 200);

        // The file is this server's while it runs.
        DevServer second;
        // While the first server holds the file, a second one in the same process is refused.
        try {
            second.openDataFile(file);
            ADD_FAILURE() << "two servers share one data file";
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string(e.what()).find("another vellomar_devserver has it open"), std::string::npos)
                << e.what();
        }
    }

    {
    // The second run opens the same file with fresh objects, so everything below comes from the
    // stored data.
    DevServer server;
    server.accounts().setSettings(quickHashing());
    server.openDataFile(file);
    server.start();
    Client client(server);
    // Signing in again with the same password, and the session from before
    // the restart still refreshes.
    const Json signedIn =
        jsonOf(client.post("/api/auth/login", Json{{"email", "ann@example.com"}, {"password", kPassword}}));
    ASSERT_EQ(signedIn.value("userId", ""), userId) << signedIn.dump();
    // A refresh token issued before the restart still works.
    const Json refreshed = jsonOf(client.post("/api/auth/refresh", Json{{"refreshToken", refreshToken}}));
    ASSERT_TRUE(refreshed.contains("accessToken")) << refreshed.dump();
    const std::string token = signedIn["accessToken"];
    // The stage is still listed, with its picture.
    const Json page = jsonOf(client.get("/api/stages", token));
    ASSERT_EQ(page["items"].size(), 1u) << page.dump();
    EXPECT_EQ(page["items"][0]["stageId"], stageId);
    EXPECT_EQ(page["items"][0]["name"], "Kept");
    const std::string picture = page["items"][0]["thumbnailUrl"].get<std::string>().substr(server.baseUrl().size());
    auto thumbnail = client.get(picture);
    ASSERT_TRUE(thumbnail);
    EXPECT_EQ(thumbnail->body, png);
    // A new stage comes after it.
    const Json later = jsonOf(client.post("/api/stages", stageBody("Later"), token));
    // The new stage's updatedAt sorts after the kept one, while a one-item page still starts with
    // the kept stage.
    EXPECT_GT(later["updatedAt"].get<std::string>(), page["items"][0]["updatedAt"].get<std::string>());
    EXPECT_EQ(jsonOf(client.get("/api/stages?limit=1", token))["items"][0]["stageId"], stageId);
    // The code mailed before the restart verifies after it.
    const Json verified = jsonOf(client.post("/api/auth/verify-email", Json{{"code", code}}, token));
    // The code logged before the restart verifies the address.
    EXPECT_EQ(verified.value("emailVerified", false), true) << verified.dump();

    // A deletion is kept too: after the next restart nothing of the account
    // is left.
    ASSERT_EQ(client.http.Delete("/api/users/me", Client::headers(token))->status, 200);
    }
    // Never started: opening the file alone loads it, and neither the account nor its stages are
    // left.
    DevServer after;
    after.accounts().setSettings(quickHashing());
    after.openDataFile(file);
    EXPECT_EQ(after.accounts().accountCount(), 0u);
    EXPECT_EQ(after.stages().stageCount(userId), 0u);
}

// A plain text file at the data path must be refused without being rewritten.
TEST(DevServerDataFile, AFileOfAnotherKindIsRefused)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("notes.txt"));
    QFile notes(path);
    ASSERT_TRUE(notes.open(QIODevice::WriteOnly));
    notes.write("shopping list\n");
    notes.close();
    DevServer server;
    // Opening it throws runtime_error.
    EXPECT_THROW(server.openDataFile(path.toStdString()), std::runtime_error);
    QFile again(path);
    ASSERT_TRUE(again.open(QIODevice::ReadOnly));
    EXPECT_EQ(again.readAll(), QByteArray("shopping list\n")) << "left as it was";
}

} // namespace
} // namespace vellomar::devserver
