/*
 * Drives AuthRepository against the in-process development server through the shared fixture, then
 * checks three things: what reached the wire, what the keychain holds afterwards, and which HTTP
 * status or exception kind reached the caller. Each test starts from a fresh server and an empty
 * keychain. Some tests replace one endpoint's answer with a scripted status and body. Others go
 * through the full register, verify, reset and delete flows. Read the server's recorded requests
 * only after the awaited call has finished.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "api_fixture.h"
#include "features/auth/data/auth_repository.h"

namespace vellomar {
namespace {

using devserver::ScriptedAnswer;
using test::expectApiFailure;
using test::runTask;

// Builds a scripted server answer with the given status and a JSON body, which defaults to an
// empty object.
ScriptedAnswer json(int status, std::string body = "{}")
{
    ScriptedAnswer a;
    a.status = status;
    a.body = std::move(body);
    return a;
}

class AuthRepositoryTest : public test::ApiFixture {
protected:
    void SetUp() override
    {
        ApiFixture::SetUp();
        // The repository shares the fixture's client and storage, so keychain checks see exactly
        // what the repository wrote.
        repository = std::make_shared<AuthRepository>(client, storage);
    }

    // The last body sent to `path`, keys in the order sent.
    nlohmann::ordered_json lastBody(const std::string& path) const
    {
        // Returns null JSON when nothing was posted. The ordered type keeps keys in the order
        // sent, so comparing dump() output also checks that order.
        const auto sent = requestsTo("POST", path);
        return sent.empty() ? nlohmann::ordered_json() : nlohmann::ordered_json::parse(sent.back().body);
    }

    std::shared_ptr<AuthRepository> repository;
};

TEST_F(AuthRepositoryTest, RegisterStoresTheNewUnverifiedSession)
{
    // Registration goes through the real server, which marks new accounts unverified, so the
    // stored flag must read "false".
    const AuthResult result = runTask(repository->registerAccount(
        QStringLiteral("ann@example.com"), QStringLiteral("correct horse"), QStringLiteral("Ann")));
    EXPECT_EQ(result.email, QStringLiteral("ann@example.com"));
    EXPECT_EQ(result.displayName, QStringLiteral("Ann"));
    EXPECT_FALSE(result.emailVerified);
    EXPECT_EQ(stored(AuthTokenStorage::accessTokenKey), result.accessToken);
    EXPECT_EQ(stored(AuthTokenStorage::refreshTokenKey), result.refreshToken);
    EXPECT_EQ(stored(AuthTokenStorage::userIdKey), result.userId);
    EXPECT_EQ(stored(AuthTokenStorage::displayNameKey), QStringLiteral("Ann"));
    EXPECT_EQ(stored(AuthTokenStorage::emailVerifiedKey), QStringLiteral("false"));
    EXPECT_EQ(lastBody("/api/auth/register").dump(),
              R"({"email":"ann@example.com","password":"correct horse","displayName":"Ann"})");
}

TEST_F(AuthRepositoryTest, RegisterWithoutDisplayNameSendsNoKey)
{
    // Covers both an absent name and an empty one. Neither may produce a displayName key in the
    // request or a stored name.
    for (const std::optional<QString>& name : {std::optional<QString>(), std::optional<QString>(QString())}) {
        // The recorded request count grows after the first registration, so the second iteration
        // uses a different address and avoids a 409.
        const QString email = QStringLiteral("user%1@example.com").arg(server.requests().size());
        runTask(repository->registerAccount(email, QStringLiteral("password1"), name));
        EXPECT_FALSE(lastBody("/api/auth/register").contains("displayName"));
        EXPECT_FALSE(keychain->values.contains(AuthTokenStorage::displayNameKey));
    }
}

TEST_F(AuthRepositoryTest, RegisterTwiceIsAConflictAndKeepsTheSession)
{
    runTask(repository->registerAccount(QStringLiteral("ann@example.com"), QStringLiteral("password1")));
    // Snapshot of the first session. The refused second registration must leave it untouched.
    const auto before = keychain->values;
    // A differently cased address with a trailing space is still expected to conflict with the
    // existing account.
    EXPECT_EQ(expectApiFailure(repository->registerAccount(QStringLiteral("ANN@example.com "),
                                                           QStringLiteral("password2")))
                  .status(),
              409);
    EXPECT_EQ(keychain->values, before);
}

TEST_F(AuthRepositoryTest, LoginStoresTheSessionAndWrongPasswordIs401)
{
    // Creates the account directly on the server, so no session is stored before the login calls.
    server.accounts().registerAccount("ann@example.com", "correct horse", std::string("Ann"));
    EXPECT_EQ(expectApiFailure(repository->login(QStringLiteral("ann@example.com"), QStringLiteral("wrong horse")))
                  .status(),
              401);
    EXPECT_EQ(expectApiFailure(repository->login(QStringLiteral("bob@example.com"), QStringLiteral("correct horse")))
                  .status(),
              401);
    // Neither a wrong password nor an unknown address may write anything to the keychain.
    EXPECT_TRUE(keychain->values.isEmpty());

    const AuthResult result =
        runTask(repository->login(QStringLiteral("ann@example.com"), QStringLiteral("correct horse")));
    EXPECT_EQ(result.displayName, QStringLiteral("Ann"));
    EXPECT_EQ(stored(AuthTokenStorage::accessTokenKey), result.accessToken);
    EXPECT_EQ(stored(AuthTokenStorage::emailVerifiedKey), QStringLiteral("false"));
    EXPECT_EQ(lastBody("/api/auth/login").dump(), R"({"email":"ann@example.com","password":"correct horse"})");
}

TEST_F(AuthRepositoryTest, AuthResultReadingRules)
{
    // The four required string fields. Each case appends more fields to show which values the
    // parser accepts or refuses.
    const std::string base = R"("accessToken":"a","refreshToken":"r","userId":"u","email":"e")";
    struct Case {
        std::string body;
        bool ok;
        std::optional<QString> name;
        bool verified;
    };
    // Accepted: an integer expiresIn, an optional boolean emailVerified and an optional string
    // displayName, where null counts as absent and unknown keys are ignored. Refused: a missing,
    // fractional, float-typed, string or null expiresIn; wrongly typed optional fields; missing or
    // null required strings; and empty, non-object or non-JSON bodies.
    const Case cases[] = {
        {"{" + base + R"(,"expiresIn":900})", true, std::nullopt, false},
        {"{" + base + R"(,"expiresIn":900,"emailVerified":true,"displayName":"Ann"})", true, QStringLiteral("Ann"), true},
        {"{" + base + R"(,"expiresIn":900,"emailVerified":null,"displayName":null})", true, std::nullopt, false},
        {"{" + base + R"(,"expiresIn":900,"emailVerified":false,"extra":[1]})", true, std::nullopt, false},
        {"{" + base + "}", false, {}, false},
        {"{" + base + R"(,"expiresIn":900.5})", false, {}, false},
        {"{" + base + R"(,"expiresIn":900.0})", false, {}, false},
        {"{" + base + R"(,"expiresIn":"900"})", false, {}, false},
        {"{" + base + R"(,"expiresIn":null})", false, {}, false},
        {"{" + base + R"(,"expiresIn":900,"emailVerified":"true"})", false, {}, false},
        {"{" + base + R"(,"expiresIn":900,"displayName":7})", false, {}, false},
        {R"({"refreshToken":"r","expiresIn":900,"userId":"u","email":"e"})", false, {}, false},
        {R"({"accessToken":"a","refreshToken":"r","expiresIn":900,"userId":null,"email":"e"})", false, {}, false},
        {"", false, {}, false},
        {"[1]", false, {}, false},
        {"not json", false, {}, false},
    };
    for (const auto& c : cases) {
        const QByteArray body = QByteArray::fromStdString(c.body);
        if (!c.ok) {
            // Every refused body must fail with ResponseFormatException specifically, not some
            // other error.
            EXPECT_THROW(parseAuthResult(body), ResponseFormatException) << c.body;
            continue;
        }
        const AuthResult r = parseAuthResult(body);
        EXPECT_EQ(r.accessToken, QStringLiteral("a")) << c.body;
        EXPECT_EQ(r.displayName, c.name) << c.body;
        EXPECT_EQ(r.emailVerified, c.verified) << c.body;
    }
}

TEST_F(AuthRepositoryTest, UnreadableSignInAnswerStoresNothing)
{
    // A successful status whose body carries a fractional expiresIn. Login must refuse it before
    // anything is stored.
    server.script("POST", "/api/auth/login",
                  json(200, R"({"accessToken":"a","refreshToken":"r","userId":"u","email":"e","expiresIn":1.5})"));
    EXPECT_THROW(runTask(repository->login(QStringLiteral("a@b.c"), QStringLiteral("password1"))),
                 ResponseFormatException);
    EXPECT_TRUE(keychain->values.isEmpty());
}

TEST_F(AuthRepositoryTest, VerificationFlow)
{
    runTask(repository->registerAccount(QStringLiteral("ann@example.com"), QStringLiteral("password1")));
    runTask(repository->sendVerificationCode());
    const std::string code = lastCode("verification");
    // Verification codes are expected to be exactly six characters.
    ASSERT_EQ(code.size(), 6u);
    // A second code so soon is refused.
    EXPECT_EQ(expectApiFailure(repository->sendVerificationCode()).status(), 429);

    // Any six-digit string other than the real code works as a wrong code. If the code is
    // "000000", "111111" is used instead.
    const std::string wrong = code == "000000" ? "111111" : "000000";
    EXPECT_EQ(expectApiFailure(repository->verifyEmail(QString::fromStdString(wrong))).status(), 400);
    EXPECT_EQ(stored(AuthTokenStorage::emailVerifiedKey), QStringLiteral("false"));

    const QString oldAccess = stored(AuthTokenStorage::accessTokenKey);
    const AuthResult verified = runTask(repository->verifyEmail(QString::fromStdString(code)));
    EXPECT_TRUE(verified.emailVerified);
    EXPECT_EQ(stored(AuthTokenStorage::emailVerifiedKey), QStringLiteral("true"));
    // A successful verification issues a new session, so the stored access token must change.
    EXPECT_NE(stored(AuthTokenStorage::accessTokenKey), oldAccess);
    EXPECT_EQ(lastBody("/api/auth/verify-email").dump(), R"({"code":")" + code + R"("})");

    // Once the account is verified, asking for another code is a conflict.
    EXPECT_EQ(expectApiFailure(repository->sendVerificationCode()).status(), 409);
}

TEST_F(AuthRepositoryTest, TooManyWrongCodesAre429)
{
    runTask(repository->registerAccount(QStringLiteral("ann@example.com"), QStringLiteral("password1")));
    runTask(repository->sendVerificationCode());
    const std::string code = lastCode("verification");
    const QString wrong = QString::fromStdString(code == "000000" ? "111111" : "000000");
    // The server's attempt limit is read from its settings, so the test follows whatever limit is
    // configured.
    const auto limit = server.accounts().settings().maxCodeAttempts;
    // With a limit of 5, attempts 1 to 4 get 400 and the fifth gets 429.
    for (int i = 1; i < limit; ++i)
        EXPECT_EQ(expectApiFailure(repository->verifyEmail(wrong)).status(), 400);
    EXPECT_EQ(expectApiFailure(repository->verifyEmail(wrong)).status(), 429);
    // Even the right code is spent now.
    EXPECT_EQ(expectApiFailure(repository->verifyEmail(QString::fromStdString(code))).status(), 429);
}

TEST_F(AuthRepositoryTest, PasswordResetFlow)
{
    server.accounts().registerAccount("ann@example.com", "old password", std::nullopt);
    // A session opened directly on the server, kept so the test can later check that the reset
    // revoked it.
    const auto oldSession = server.accounts().login("ann@example.com", "old password");

    // An unknown address still succeeds on the client side, yet the server logs no reset code for
    // it.
    runTask(repository->forgotPassword(QStringLiteral("nobody@example.com")));
    EXPECT_EQ(lastCode("password reset"), "");
    runTask(repository->forgotPassword(QStringLiteral("ann@example.com")));
    const std::string code = lastCode("password reset");
    ASSERT_EQ(code.size(), 6u);
    EXPECT_EQ(lastBody("/api/auth/forgot-password").dump(), R"({"email":"ann@example.com"})");

    const QString wrong = QString::fromStdString(code == "000000" ? "111111" : "000000");
    // A wrong code is refused with 400, and the later valid reset shows that the refusal did not
    // use up the real code.
    EXPECT_EQ(expectApiFailure(repository->resetPassword(QStringLiteral("ann@example.com"), wrong,
                                                         QStringLiteral("new password")))
                  .status(),
              400);
    runTask(repository->resetPassword(QStringLiteral("ann@example.com"), QString::fromStdString(code),
                                      QStringLiteral("new password")));
    EXPECT_EQ(lastBody("/api/auth/reset-password").dump(),
              R"({"email":"ann@example.com","code":")" + code + R"(","newPassword":"new password"})");

    // After the reset the old password fails and the new one signs in.
    EXPECT_EQ(expectApiFailure(repository->login(QStringLiteral("ann@example.com"), QStringLiteral("old password")))
                  .status(),
              401);
    runTask(repository->login(QStringLiteral("ann@example.com"), QStringLiteral("new password")));
    // The reset ended every earlier session.
    EXPECT_THROW(server.accounts().refresh(oldSession.refreshToken), devserver::AccountError);
    // A code works once.
    EXPECT_EQ(expectApiFailure(repository->resetPassword(QStringLiteral("ann@example.com"),
                                                         QString::fromStdString(code), QStringLiteral("third one")))
                  .status(),
              400);
}

TEST_F(AuthRepositoryTest, StatusesReachTheCallerUnchanged)
{
    struct Case {
        const char* method;
        const char* path;
        int status;
        std::function<QCoro::Task<void>()> call;
    };
    // A copy of the shared pointer, so each by-value lambda keeps the repository alive.
    auto repo = repository;
    // Turns a Task<AuthResult> into a Task<void>, so every call fits the single std::function type
    // in Case.
    auto ignore = [](QCoro::Task<AuthResult> t) -> QCoro::Task<void> { co_await t; };
    // Each row scripts one status for one endpoint, mixing client errors, rate limits, server
    // errors and not-implemented answers.
    const Case cases[] = {
        {"POST", "/api/auth/login", 500, [=] { return ignore(repo->login(QStringLiteral("a@b.c"), QStringLiteral("p"))); }},
        {"POST", "/api/auth/register", 409,
         [=] { return ignore(repo->registerAccount(QStringLiteral("a@b.c"), QStringLiteral("password1"))); }},
        {"POST", "/api/auth/verify-email", 400, [=] { return ignore(repo->verifyEmail(QStringLiteral("123456"))); }},
        {"POST", "/api/auth/verify-email", 429, [=] { return ignore(repo->verifyEmail(QStringLiteral("123456"))); }},
        {"POST", "/api/auth/verify-email/send", 409, [=] { return repo->sendVerificationCode(); }},
        {"POST", "/api/auth/verify-email/send", 429, [=] { return repo->sendVerificationCode(); }},
        {"POST", "/api/auth/verify-email/send", 501, [=] { return repo->sendVerificationCode(); }},
        {"POST", "/api/auth/forgot-password", 500, [=] { return repo->forgotPassword(QStringLiteral("a@b.c")); }},
        {"POST", "/api/auth/reset-password", 400,
         [=] { return repo->resetPassword(QStringLiteral("a@b.c"), QStringLiteral("1"), QStringLiteral("p")); }},
        {"POST", "/api/auth/reset-password", 429,
         [=] { return repo->resetPassword(QStringLiteral("a@b.c"), QStringLiteral("1"), QStringLiteral("p")); }},
        {"POST", "/api/auth/reset-password", 501,
         [=] { return repo->resetPassword(QStringLiteral("a@b.c"), QStringLiteral("1"), QStringLiteral("p")); }},
        {"DELETE", "/api/users/me", 500, [=] { return repo->deleteAccount(); }},
    };
    for (const auto& c : cases) {
        // Every case starts from a stored session. This gives the authenticated calls a token and
        // gives the unchanged-keychain check something to compare.
        runTask(storage->save(QStringLiteral("a"), QStringLiteral("r"), QStringLiteral("u"), QStringLiteral("e"),
                              QStringLiteral("Ann"), false));
        const auto before = keychain->values;
        // Forces this endpoint's next answer to the case's status, whatever the server would
        // normally do.
        server.script(c.method, c.path, json(c.status, R"({"error":"x"})"));
        const ApiException e = expectApiFailure(c.call());
        EXPECT_EQ(e.status(), c.status) << c.path;
        // A scripted HTTP error must arrive as the http kind, not as a connection or format
        // failure.
        EXPECT_EQ(e.kind(), ApiException::Kind::http) << c.path;
        EXPECT_EQ(keychain->values, before) << c.path;
    }
}

TEST_F(AuthRepositoryTest, LogoutEndsTheSessionEvenWithoutAConnection)
{
    runTask(repository->registerAccount(QStringLiteral("ann@example.com"), QStringLiteral("password1")));
    const std::string refresh = stored(AuthTokenStorage::refreshTokenKey).toStdString();
    // Logout posts once, empties the keychain, and leaves the server refusing the old refresh
    // token.
    runTask(repository->logout());
    EXPECT_TRUE(keychain->values.isEmpty());
    EXPECT_EQ(requestsTo("POST", "/api/auth/logout").size(), 1u);
    EXPECT_THROW(server.accounts().refresh(refresh), devserver::AccountError);

    runTask(repository->login(QStringLiteral("ann@example.com"), QStringLiteral("password1")));
    // With the server down, the second logout's request cannot succeed, yet the local session must
    // still be cleared.
    server.stop();
    runTask(repository->logout());
    EXPECT_TRUE(keychain->values.isEmpty());
}

TEST_F(AuthRepositoryTest, DeleteAccountClearsTheSessionOnlyOnSuccess)
{
    runTask(repository->registerAccount(QStringLiteral("ann@example.com"), QStringLiteral("password1")));
    // Stopping the server turns the delete into a connection failure, which must leave the stored
    // session as it was.
    server.stop();
    const auto before = keychain->values;
    EXPECT_EQ(expectApiFailure(repository->deleteAccount()).kind(), ApiException::Kind::connection);
    EXPECT_EQ(keychain->values, before);
}

TEST_F(AuthRepositoryTest, DeleteAccountWithAnExpiredTokenRefreshesFirst)
{
    // A zero lifetime makes the token issued at registration already expired.
    setAccessTokenLifetime(std::chrono::milliseconds(0));
    runTask(repository->registerAccount(QStringLiteral("ann@example.com"), QStringLiteral("password1")));
    // The lifetime is restored so the refreshed token is valid for the delete call.
    setAccessTokenLifetime(std::chrono::minutes(15));
    runTask(repository->deleteAccount());
    // Exactly one refresh is expected before the delete succeeds. Afterwards the keychain is empty
    // and the account is gone, so logging in again is 401.
    EXPECT_EQ(server.countOf("POST", "/api/auth/refresh"), 1u);
    EXPECT_TRUE(keychain->values.isEmpty());
    EXPECT_EQ(server.accounts().accountCount(), 0u);
    EXPECT_EQ(expectApiFailure(repository->login(QStringLiteral("ann@example.com"), QStringLiteral("password1")))
                  .status(),
              401);
}

} // namespace
} // namespace vellomar
