#include <gtest/gtest.h>

#include "api_fixture.h"

namespace vellomar {
namespace {

using devserver::ScriptedAnswer;
using test::expectApiFailure;
using test::runTask;

ScriptedAnswer json(int status, std::string body = "{}", int delayMs = 0)
{
    ScriptedAnswer a;
    a.status = status;
    a.body = std::move(body);
    a.delayMs = delayMs;
    return a;
}

std::string refreshAnswer(const std::string& access, const std::string& refresh)
{
    return "{\"accessToken\":\"" + access + "\",\"refreshToken\":\"" + refresh
           + "\",\"expiresIn\":900,\"userId\":\"u1\",\"email\":\"ann@example.com\"}";
}

class ApiClientTest : public test::ApiFixture {
protected:
    void storeSession(const QString& access = QStringLiteral("old-access"),
                      const QString& refresh = QStringLiteral("old-refresh"))
    {
        runTask(storage->save(access, refresh, QStringLiteral("u1"), QStringLiteral("ann@example.com"),
                              QStringLiteral("Ann"), true));
    }
};

TEST_F(ApiClientTest, SendsBearerAcceptAndJsonBody)
{
    server.script("POST", "/api/probe", json(200, "{\"ok\":true}"));
    server.script("GET", "/api/probe", json(200));
    storeSession(QStringLiteral("tok-1"));
    const ApiResponse answer = runTask(client->post(QStringLiteral("/api/probe"), QByteArray("{\"a\":1}")));
    EXPECT_EQ(answer.status, 200);
    EXPECT_EQ(answer.body, QByteArray("{\"ok\":true}"));

    runTask(storage->clear());
    runTask(client->get(QStringLiteral("/api/probe")));

    const auto posts = requestsTo("POST", "/api/probe");
    ASSERT_EQ(posts.size(), 1u);
    EXPECT_EQ(posts[0].header("Authorization"), "Bearer tok-1");
    EXPECT_EQ(posts[0].header("Accept"), "application/json");
    EXPECT_EQ(posts[0].header("Content-Type"), "application/json");
    EXPECT_EQ(posts[0].body, "{\"a\":1}");
    const auto gets = requestsTo("GET", "/api/probe");
    ASSERT_EQ(gets.size(), 1u);
    EXPECT_EQ(gets[0].headers.count("Authorization"), 0u);
}

TEST_F(ApiClientTest, QueryValuesArriveIntact)
{
    server.script("GET", "/api/probe", json(200));
    const QList<QPair<QString, QString>> query{{QStringLiteral("limit"), QStringLiteral("100")},
                                               {QStringLiteral("cursor"), QStringLiteral("a&b=c d/é+")}};
    runTask(client->get(QStringLiteral("/api/probe"), query));
    const auto gets = requestsTo("GET", "/api/probe");
    ASSERT_EQ(gets.size(), 1u);
    EXPECT_EQ(gets[0].query.find("cursor")->second, "a&b=c d/é+");
    EXPECT_EQ(gets[0].query.find("limit")->second, "100");
}

TEST_F(ApiClientTest, ErrorStatusFailsWithStatusBodyAndASafeText)
{
    storeSession(QStringLiteral("secret-token"));
    for (int status : {400, 404, 409, 429, 500, 501}) {
        server.script("GET", "/api/probe", json(status, "{\"detail\":\"body-text\"}"));
        const ApiException e = expectApiFailure(client->get(
            QStringLiteral("/api/probe"), QList<QPair<QString, QString>>{{QStringLiteral("q"), QStringLiteral("v")}}));
        EXPECT_EQ(e.kind(), ApiException::Kind::http);
        EXPECT_EQ(e.status(), status);
        EXPECT_EQ(e.responseBody(), QByteArray("{\"detail\":\"body-text\"}"));
        EXPECT_EQ(e.message(), QStringLiteral("GET /api/probe failed: HTTP %1").arg(status));
    }
    // A 429 that says when to come back: the text says it too.
    const struct {
        const char* retryAfter;
        const char* text;
    } retries[] = {{"42", "GET /api/probe failed: HTTP 429, too many attempts; try again in 42 s"},
                   {"600", "GET /api/probe failed: HTTP 429, too many attempts; try again in 10 min"},
                   {"Wed, 21 Oct 2015 07:28:00 GMT",
                    "GET /api/probe failed: HTTP 429, too many attempts; try again later"}};
    for (const auto& r : retries) {
        ScriptedAnswer throttled = json(429);
        throttled.headers = {{"Retry-After", r.retryAfter}};
        server.script("GET", "/api/probe", throttled);
        EXPECT_EQ(expectApiFailure(client->get(QStringLiteral("/api/probe"))).message(), QString::fromUtf8(r.text));
    }
}

TEST_F(ApiClientTest, FailuresWithoutAnAnswerHaveNoStatus)
{
    struct Case {
        const char* name;
        ScriptedAnswer answer;
        ApiException::Kind kind;
        QString text;
    };
    ScriptedAnswer dropped = json(200, std::string(10, 'x'));
    dropped.dropConnection = true;
    HttpTransportOptions o = options();
    o.receiveTimeoutMs = 200;
    o.maxResponseBytes = 4000;
    auto quick = makeClient(o);
    const Case cases[] = {
        {"silence", json(200, "{}", 1500), ApiException::Kind::timeout, QStringLiteral("timed out")},
        {"dropped", dropped, ApiException::Kind::connection, QString()},
        {"too large", json(200, std::string(5000, ' ')), ApiException::Kind::tooLarge,
         QStringLiteral("answer too large")},
    };
    for (const auto& c : cases) {
        server.script("GET", "/api/probe", c.answer);
        const ApiException e = expectApiFailure(quick->get(QStringLiteral("/api/probe")));
        EXPECT_EQ(e.kind(), c.kind) << c.name;
        EXPECT_EQ(e.status(), std::nullopt) << c.name;
        if (!c.text.isEmpty()) {
            EXPECT_EQ(e.message(), QStringLiteral("GET /api/probe failed: ") + c.text) << c.name;
        }
    }

    server.stop();
    const ApiException refused = expectApiFailure(client->get(QStringLiteral("/api/probe")));
    EXPECT_EQ(refused.kind(), ApiException::Kind::connection);
    EXPECT_EQ(refused.status(), std::nullopt);
    EXPECT_EQ(refused.message(), QStringLiteral("GET /api/probe failed: connection refused"));
}

TEST_F(ApiClientTest, RedirectToAnotherOriginNeverCarriesTheToken)
{
    test::ProbeServer other;
    other.recordRequests();
    other.start();
    other.script("GET", "/api/probe", json(200));
    ScriptedAnswer redirect = json(302, "");
    redirect.headers["Location"] = other.baseUrl() + "/api/probe";
    server.script("GET", "/api/probe", redirect);
    storeSession(QStringLiteral("secret-token"));

    const ApiException e = expectApiFailure(client->get(QStringLiteral("/api/probe")));
    EXPECT_EQ(e.kind(), ApiException::Kind::refused);
    EXPECT_TRUE(other.requests().empty());
    EXPECT_FALSE(e.message().contains(QString::fromStdString(other.baseUrl())));
    other.stop();
}

TEST_F(ApiClientTest, RedirectWithinTheOriginIsFollowed)
{
    ScriptedAnswer redirect = json(302, "");
    redirect.headers["Location"] = "/api/moved";
    server.script("GET", "/api/probe", redirect);
    server.script("GET", "/api/moved", json(200, "{\"here\":1}"));
    storeSession(QStringLiteral("tok"));
    EXPECT_EQ(runTask(client->get(QStringLiteral("/api/probe"))).body, QByteArray("{\"here\":1}"));
    const auto moved = requestsTo("GET", "/api/moved");
    ASSERT_EQ(moved.size(), 1u);
    EXPECT_EQ(moved[0].header("Authorization"), "Bearer tok");
}

TEST_F(ApiClientTest, RefusesPathsThatLeaveTheApi)
{
    storeSession(QStringLiteral("tok"));
    const QString paths[] = {
        QStringLiteral("api/probe"),         QStringLiteral("//evil.example/api"), QStringLiteral("/api/../x"),
        QStringLiteral("/api/%2e%2E/x"),     QStringLiteral("/api/./x"),           QStringLiteral("/api/x?y=1"),
        QStringLiteral("/api/x#f"),          QStringLiteral("/api\\x"),            QStringLiteral("/api//x"),
        QStringLiteral("http://evil.example/api"), QStringLiteral("/api/x y"),     QString(),
    };
    for (const QString& path : paths) {
        const ApiException e = expectApiFailure(client->get(path));
        EXPECT_EQ(e.kind(), ApiException::Kind::refused) << path.toStdString();
    }
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(ApiClientTest, AcceptsOnlySecureBaseAddresses)
{
    struct Case {
        QString base;
        bool allowLoopbackHttp;
        bool accepted;
    };
    const Case cases[] = {
        {QStringLiteral("https://api.example.com"), false, true},
        {QStringLiteral("https://api.example.com/prefix/"), false, true},
        {QStringLiteral("http://api.example.com"), true, false},
        {QStringLiteral("http://127.0.0.1:8787"), false, false},
        {QStringLiteral("http://127.0.0.1:8787"), true, true},
        {QStringLiteral("http://localhost:8787"), true, true},
        {QStringLiteral("http://[::1]:8787"), true, true},
        {QStringLiteral("http://127.0.0.1.example.com"), true, false},
        {QStringLiteral("ftp://127.0.0.1"), true, false},
        {QStringLiteral("https://user:pw@api.example.com"), false, false},
    };
    for (const auto& c : cases) {
        HttpTransportOptions o;
        o.baseUrl = c.base;
        o.allowLoopbackHttp = c.allowLoopbackHttp;
        HttpTransport transport(o);
        ApiRequest request;
        request.path = QStringLiteral("/api/stages");
        if (c.accepted) {
            EXPECT_NO_THROW(transport.urlFor(request)) << c.base.toStdString();
        } else {
            EXPECT_THROW(transport.urlFor(request), ApiException) << c.base.toStdString();
        }
    }
    HttpTransportOptions o;
    o.baseUrl = QStringLiteral("https://api.example.com/prefix/");
    ApiRequest request;
    request.path = QStringLiteral("/api/stages");
    EXPECT_EQ(HttpTransport(o).urlFor(request), QUrl(QStringLiteral("https://api.example.com/prefix/api/stages")));
}

// The one rule for every address the program sends to or fetches from: the
// API base, upload and download addresses, model downloads, redirects.
TEST(AcceptedAddress, OnlyHttpsAndHttpOnlyOnLoopbackWhenAllowedNeverWithCredentials)
{
    struct Case {
        const char* url;
        bool allowLoopbackHttp;
        bool allowed;
    };
    const Case cases[] = {
        {"https://cdn.example.test/a.glb", false, true},
        {"http://cdn.example.test/a.glb", true, false},
        {"http://127.0.0.1:8787/a.glb", true, true},
        {"http://127.0.0.1:8787/a.glb", false, false},
        {"http://127.9.9.9/a.glb", true, true},
        {"http://localhost/a.glb", true, true},
        {"http://LocalHost/a.glb", true, true},
        {"http://[::1]/a.glb", true, true},
        {"http://127.0.0.1.example.test/a.glb", true, false},
        {"ftp://cdn.example.test/a.glb", true, false},
        {"file:///etc/passwd", true, false},
        {"https://user:secret@cdn.example.test/a.glb", false, false},
        {"http://user@127.0.0.1/a.glb", true, false},
        {"https:///nohost", false, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(isAcceptedAddress(QUrl(QString::fromLatin1(c.url)), c.allowLoopbackHttp), c.allowed) << c.url;
}

TEST_F(ApiClientTest, ServerIdsStayOneSegment)
{
    const std::pair<QString, QString> cases[] = {
        {QStringLiteral("abc-123"), QStringLiteral("abc-123")}, {QStringLiteral("a/b"), QStringLiteral("a%2Fb")},
        {QStringLiteral("a b"), QStringLiteral("a%20b")},       {QStringLiteral("?x#y"), QStringLiteral("%3Fx%23y")},
        {QStringLiteral("..."), QStringLiteral("...")},         {QStringLiteral("%2e"), QStringLiteral("%252e")},
    };
    for (const auto& [id, encoded] : cases) {
        EXPECT_EQ(encodePathSegment(id), encoded) << id.toStdString();
        ApiRequest request;
        request.path = QStringLiteral("/api/stages/") + encodePathSegment(id);
        EXPECT_EQ(client->transport().urlFor(request).path(QUrl::FullyEncoded),
                  QStringLiteral("/api/stages/") + encoded)
            << id.toStdString();
    }
    for (const QString& bad : {QString(), QStringLiteral("."), QStringLiteral("..")})
        EXPECT_THROW(encodePathSegment(bad), std::invalid_argument) << bad.toStdString();
}

// --- token refresh ---

TEST_F(ApiClientTest, ConcurrentExpiredRequestsShareOneRefresh)
{
    setAccessTokenLifetime(std::chrono::milliseconds(0));
    const auto first = signUpOnServer();
    setAccessTokenLifetime(std::chrono::minutes(15));
    // Keep the refresh in flight until every request has had its 401.
    server.delay("POST", "/api/auth/refresh", 1000);

    auto a = client->get(QStringLiteral("/api/test/whoami"));
    auto b = client->get(QStringLiteral("/api/test/whoami"));
    auto c = client->get(QStringLiteral("/api/test/whoami"));
    for (auto* task : {&a, &b, &c})
        EXPECT_EQ(runTask(std::move(*task)).body, QByteArray("{\"userId\":\"") + first.userId.c_str() + "\"}");

    EXPECT_EQ(server.countOf("POST", "/api/auth/refresh"), 1u);
    const QString newAccess = stored(AuthTokenStorage::accessTokenKey);
    EXPECT_NE(newAccess.toStdString(), first.accessToken);
    EXPECT_NE(stored(AuthTokenStorage::refreshTokenKey).toStdString(), first.refreshToken);
    const auto probes = requestsTo("GET", "/api/test/whoami");
    ASSERT_EQ(probes.size(), 6u);
    int repeated = 0;
    for (const auto& p : probes)
        repeated += p.header("Authorization") == "Bearer " + newAccess.toStdString();
    EXPECT_EQ(repeated, 3);
    // A refresh leaves the name and the flag as they were.
    EXPECT_EQ(stored(AuthTokenStorage::displayNameKey), QStringLiteral("Ann"));
    EXPECT_EQ(stored(AuthTokenStorage::emailVerifiedKey), QStringLiteral("true"));
    EXPECT_FALSE(client->interceptor().refreshInFlight());
}

TEST_F(ApiClientTest, RefusedRefreshClearsTheSession)
{
    int refused = 0;
    QObject::connect(storage.get(), &AuthTokenStorage::refused, [&] { ++refused; });
    for (int status : {401, 403}) {
        refused = 0;
        storeSession();
        server.script("GET", "/api/probe", json(401), 3);
        server.script("POST", "/api/auth/refresh", json(status));
        auto a = client->get(QStringLiteral("/api/probe"));
        auto b = client->get(QStringLiteral("/api/probe"));
        for (auto* task : {&a, &b})
            EXPECT_EQ(expectApiFailure(std::move(*task)).status(), 401) << status;
        EXPECT_TRUE(keychain->values.isEmpty()) << status;
        // Told, so the sign-in screen can show at once.
        EXPECT_GE(refused, 1) << status;
        EXPECT_LE(server.countOf("POST", "/api/auth/refresh"), 2u);
        server.clearScripts();
        server.clearRequests();
    }
}

TEST_F(ApiClientTest, OtherRefreshFailuresKeepTheSession)
{
    ScriptedAnswer dropped = json(200, refreshAnswer("x", "y"));
    dropped.dropConnection = true;
    const std::pair<const char*, ScriptedAnswer> cases[] = {
        {"server error", json(500)},
        {"dropped", dropped},
        {"empty body", json(200, "")},
        {"missing key", json(200, "{\"accessToken\":\"a\",\"refreshToken\":\"r\",\"userId\":\"u\"}")},
        {"wrong type", json(200, "{\"accessToken\":1,\"refreshToken\":\"r\",\"userId\":\"u\",\"email\":\"e\"}")},
    };
    int refused = 0;
    QObject::connect(storage.get(), &AuthTokenStorage::refused, [&] { ++refused; });
    for (const auto& [name, answer] : cases) {
        storeSession();
        const auto before = keychain->values;
        server.script("GET", "/api/probe", json(401));
        server.script("POST", "/api/auth/refresh", answer);
        const ApiException e = expectApiFailure(client->get(QStringLiteral("/api/probe")));
        EXPECT_EQ(e.status(), 401) << name;
        EXPECT_EQ(keychain->values, before) << name;
        EXPECT_EQ(server.countOf("GET", "/api/probe"), 1u) << name;
        EXPECT_FALSE(client->interceptor().refreshInFlight()) << name;
        EXPECT_EQ(refused, 0) << name;
        server.clearScripts();
        server.clearRequests();
    }
}

TEST_F(ApiClientTest, SignInRefusalWithoutRefreshTokenClearsTheEmptySession)
{
    keychain->values[AuthTokenStorage::displayNameKey] = QStringLiteral("stale");
    server.script("POST", "/api/auth/login", json(401));
    const ApiException e = expectApiFailure(client->post(QStringLiteral("/api/auth/login"), QByteArray("{}")));
    EXPECT_EQ(e.status(), 401);
    EXPECT_EQ(server.countOf("POST", "/api/auth/refresh"), 0u);
    EXPECT_TRUE(keychain->values.isEmpty());
}

TEST_F(ApiClientTest, RepeatedRequestReportsItsOwnFailure)
{
    struct Case {
        const char* name;
        ScriptedAnswer repeat;
        std::optional<int> status;
    };
    const Case cases[] = {
        {"server error", json(500), 500},
        {"second 401", json(401), 401},
    };
    for (const auto& c : cases) {
        storeSession();
        server.script("GET", "/api/probe", json(401));
        server.script("GET", "/api/probe", c.repeat);
        server.script("POST", "/api/auth/refresh", json(200, refreshAnswer("new-access", "new-refresh")));
        const ApiException e = expectApiFailure(client->get(QStringLiteral("/api/probe")));
        EXPECT_EQ(e.status(), c.status) << c.name;
        // A second 401 is not refreshed again.
        EXPECT_EQ(server.countOf("POST", "/api/auth/refresh"), 1u) << c.name;
        EXPECT_EQ(server.countOf("GET", "/api/probe"), 2u) << c.name;
        EXPECT_EQ(requestsTo("GET", "/api/probe")[1].header("Authorization"), "Bearer new-access") << c.name;
        server.clearScripts();
        server.clearRequests();
    }
}

TEST_F(ApiClientTest, RefreshAndRepeatHaveTheUsualTimeOuts)
{
    HttpTransportOptions o = options();
    o.receiveTimeoutMs = 200;
    auto quick = makeClient(o);
    storeSession();

    // A refresh that would succeed, but too late.
    server.script("GET", "/api/probe", json(401));
    server.script("POST", "/api/auth/refresh", json(200, refreshAnswer("late", "late-r"), 1500));
    server.script("GET", "/api/probe", json(200));
    EXPECT_EQ(expectApiFailure(quick->get(QStringLiteral("/api/probe"))).status(), 401);
    EXPECT_EQ(stored(AuthTokenStorage::accessTokenKey), QStringLiteral("old-access"));
    server.clearScripts();

    // A repeat that would succeed, but too late.
    server.script("GET", "/api/probe", json(401));
    server.script("POST", "/api/auth/refresh", json(200, refreshAnswer("new", "new-r")));
    server.script("GET", "/api/probe", json(200, "{}", 1500));
    EXPECT_EQ(expectApiFailure(quick->get(QStringLiteral("/api/probe"))).kind(), ApiException::Kind::timeout);
}

TEST_F(ApiClientTest, KeychainFailureDuringRefreshEmptiesTheRefreshInFlight)
{
    storeSession();
    keychain->failingReads.insert(AuthTokenStorage::refreshTokenKey);
    server.script("GET", "/api/probe", json(401));
    EXPECT_EQ(expectApiFailure(client->get(QStringLiteral("/api/probe"))).status(), 401);
    EXPECT_FALSE(client->interceptor().refreshInFlight());
    EXPECT_EQ(server.countOf("POST", "/api/auth/refresh"), 0u);

    // The next 401 starts a new refresh, which now works.
    keychain->failingReads.clear();
    server.script("GET", "/api/probe", json(401));
    server.script("GET", "/api/probe", json(200, "{\"again\":1}"));
    server.script("POST", "/api/auth/refresh", json(200, refreshAnswer("new", "new-r")));
    EXPECT_EQ(runTask(client->get(QStringLiteral("/api/probe"))).body, QByteArray("{\"again\":1}"));
    EXPECT_EQ(stored(AuthTokenStorage::accessTokenKey), QStringLiteral("new"));
}

TEST_F(ApiClientTest, RefreshFinishingAfterSignOutWritesNothingBack)
{
    storeSession();
    server.script("GET", "/api/probe", json(401));
    server.script("POST", "/api/auth/refresh", json(200, refreshAnswer("new", "new-r"), 300));
    auto request = client->get(QStringLiteral("/api/probe"));
    ASSERT_TRUE(test::waitUntil([&] { return server.countOf("POST", "/api/auth/refresh") == 1; }));
    runTask(storage->clear());
    EXPECT_EQ(expectApiFailure(std::move(request)).status(), 401);
    EXPECT_TRUE(keychain->values.isEmpty());
    EXPECT_EQ(server.countOf("GET", "/api/probe"), 1u);
}

TEST_F(ApiClientTest, RefreshFinishingAfterAnotherSignInKeepsTheNewSession)
{
    storeSession();
    int refused = 0;
    QObject::connect(storage.get(), &AuthTokenStorage::refused, [&] { ++refused; });
    server.script("GET", "/api/probe", json(401));
    server.script("POST", "/api/auth/refresh", json(403, "{}", 300));
    auto request = client->get(QStringLiteral("/api/probe"));
    ASSERT_TRUE(test::waitUntil([&] { return server.countOf("POST", "/api/auth/refresh") == 1; }));
    runTask(storage->save(QStringLiteral("bob-access"), QStringLiteral("bob-refresh"), QStringLiteral("u2"),
                          QStringLiteral("bob@example.com"), QStringLiteral("Bob"), true));
    EXPECT_EQ(expectApiFailure(std::move(request)).status(), 401);
    // The refused refresh belonged to the old session: Bob stays signed in.
    EXPECT_EQ(stored(AuthTokenStorage::accessTokenKey), QStringLiteral("bob-access"));
    EXPECT_EQ(stored(AuthTokenStorage::displayNameKey), QStringLiteral("Bob"));
    // Nor is he sent to the sign-in screen for it.
    EXPECT_EQ(refused, 0);
}

TEST_F(ApiClientTest, RealServerRotatesTheRefreshToken)
{
    setAccessTokenLifetime(std::chrono::milliseconds(0));
    const auto first = signUpOnServer();
    setAccessTokenLifetime(std::chrono::minutes(15));
    runTask(client->get(QStringLiteral("/api/test/whoami")));
    // The spent refresh token is refused from now on.
    EXPECT_THROW(server.accounts().refresh(first.refreshToken), devserver::AccountError);
}

} // namespace
} // namespace vellomar
