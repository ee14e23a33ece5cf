// The development server's accounts, as the tests and `scripts/run` rely on
// them: expiring access tokens, rotating refresh tokens, codes in the log.
#include <gtest/gtest.h>

#include <httplib.h>

#include <thread>

#include "dev_server.h"

namespace vellomar::devserver {
namespace {

// Each test gets a fresh AccountStore whose log callback appends to log, so a code the store
// writes to its log can be read back from the last line.
class DevServerAccountsTest : public ::testing::Test {
protected:
    // Password hashing is cut to 1000 iterations to keep registration and sign-in quick; every
    // other setting keeps its default.
    void SetUp() override
    {
        AccountSettings s;
        s.passwordHashIterations = 1000;
        accounts.setSettings(s);
    }

    // The current settings are read back first, so a change made here keeps the earlier ones, such
    // as the hash iterations from SetUp.
    void change(const std::function<void(AccountSettings&)>& f)
    {
        AccountSettings s = accounts.settings();
        f(s);
        accounts.setSettings(s);
    }

    // Turns a store call into an HTTP-like status: 200 when it returns, and the error's own status
    // when it throws AccountError. Any other exception passes through and fails the test.
    int statusOf(const std::function<void()>& f)
    {
        try {
            f();
            return 200;
        } catch (const AccountError& e) {
            return e.status();
        }
    }

    // Declared before accounts, so it is constructed first; the store's callback captures this and
    // pushes into it.
    std::vector<std::string> log;
    AccountStore accounts{[this](const std::string& line) { log.push_back(line); }};
};

TEST_F(DevServerAccountsTest, AccessTokensExpire)
{
    // Access tokens live 50 ms; the 80 ms sleep below puts the second check safely past expiry.
    change([](AccountSettings& s) { s.accessTokenLifetime = std::chrono::milliseconds(50); });
    const auto issued = accounts.registerAccount("ann@example.com", "password1", std::nullopt);
    EXPECT_EQ(accounts.authenticate("Bearer " + issued.accessToken), issued.userId);
    // The scheme word is accepted in lower case too.
    EXPECT_EQ(accounts.authenticate("bearer " + issued.accessToken), issued.userId);
    std::this_thread::sleep_for(std::chrono::milliseconds(80));
    EXPECT_EQ(statusOf([&] { accounts.authenticate("Bearer " + issued.accessToken); }), 401);
    // A bare token with no scheme, and an empty header, are refused with the same 401 as an
    // expired token.
    EXPECT_EQ(statusOf([&] { accounts.authenticate(issued.accessToken); }), 401);
    EXPECT_EQ(statusOf([&] { accounts.authenticate(""); }), 401);
}

TEST_F(DevServerAccountsTest, RefreshTokensRotateAndAReusedOneEndsTheSession)
{
    const auto first = accounts.registerAccount("ann@example.com", "password1", std::nullopt);
    const auto second = accounts.refresh(first.refreshToken);
    EXPECT_NE(second.refreshToken, first.refreshToken);
    EXPECT_NE(second.accessToken, first.accessToken);
    // third is issued from second, so when first is replayed the session has already rotated twice
    // past it.
    const auto third = accounts.refresh(second.refreshToken);

    // The spent token comes back: the whole session ends, the newest pair too.
    EXPECT_EQ(statusOf([&] { accounts.refresh(first.refreshToken); }), 401);
    EXPECT_EQ(statusOf([&] { accounts.refresh(third.refreshToken); }), 401);
    EXPECT_EQ(statusOf([&] { accounts.authenticate("Bearer " + third.accessToken); }), 401);
    // A token the store never issued is also 401.
    EXPECT_EQ(statusOf([&] { accounts.refresh("rt_unknown"); }), 401);
}

TEST_F(DevServerAccountsTest, LogoutEndsOnlyItsOwnSession)
{
    accounts.registerAccount("ann@example.com", "password1", std::nullopt);
    // The address is accepted in other case and with a leading space. Each login opens a separate
    // session with its own token pair.
    const auto desktop = accounts.login("ANN@example.com", "password1");
    const auto laptop = accounts.login(" ann@example.com", "password1");
    accounts.logout("Bearer " + desktop.accessToken);
    EXPECT_EQ(statusOf([&] { accounts.refresh(desktop.refreshToken); }), 401);
    // The laptop session still authenticates after the desktop session's logout.
    EXPECT_EQ(accounts.authenticate("Bearer " + laptop.accessToken), laptop.userId);
}

TEST_F(DevServerAccountsTest, RegistrationChecksItsInput)
{
    EXPECT_EQ(statusOf([&] { accounts.registerAccount("not-an-address", "password1", std::nullopt); }), 400);
    // Five characters are too few.
    EXPECT_EQ(statusOf([&] { accounts.registerAccount("a@b.c", "short", std::nullopt); }), 400);
    // Characters, not bytes or UTF-16 units, are counted, as the app does.
    EXPECT_EQ(statusOf([&] { accounts.registerAccount("a@b.c", "ééé😀😀é", std::nullopt); }), 400);
    // The refused password ééé😀😀é is 6 characters but 8 UTF-16 units and 16 UTF-8 bytes, so only a
    // count of characters refuses it. The one accepted here has 8 characters.
    EXPECT_EQ(statusOf([&] { accounts.registerAccount("a@b.c", "ééé😀😀ééé", std::nullopt); }), 200);
    accounts.forgotPassword("a@b.c");
    // The code is taken as the last six characters of the newest log line.
    const std::string code = log.back().substr(log.back().size() - 6);
    EXPECT_EQ(statusOf([&] { accounts.resetPassword("a@b.c", code, "ééé😀😀é"); }), 400);
    // Eight emoji count as 8 characters although they take 32 bytes.
    EXPECT_EQ(statusOf([&] { accounts.resetPassword("a@b.c", code, "😀😀😀😀😀😀😀😀"); }), 200);
    // The same address in upper case conflicts with the one registered above and gives 409.
    EXPECT_EQ(statusOf([&] { accounts.registerAccount("A@B.C", "password1", std::nullopt); }), 409);
}

TEST_F(DevServerAccountsTest, CodesExpireAndGoOnlyToTheLog)
{
    change([](AccountSettings& s) {
        // Codes live 30 ms, and a zero resend interval means the send below is never held back.
        s.codeLifetime = std::chrono::milliseconds(30);
        s.resendInterval = std::chrono::milliseconds(0);
    });
    const auto issued = accounts.registerAccount("ann@example.com", "password1", std::nullopt);
    accounts.sendVerificationCode(issued.userId);
    ASSERT_FALSE(log.empty());
    const std::string line = log.back();
    const std::string code = line.substr(line.size() - 6);
    // The log line has a fixed form: the address, then the code at the end.
    EXPECT_EQ(line, "verification code for ann@example.com: " + code);
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    // 60 ms is past the 30 ms lifetime, and an expired code gives 400, not 401.
    EXPECT_EQ(statusOf([&] { accounts.verifyEmail("Bearer " + issued.accessToken, code); }), 400);
    // No log line may contain the password or the access token.
    for (const auto& l : log) {
        EXPECT_EQ(l.find("password1"), std::string::npos) << l;
        EXPECT_EQ(l.find(issued.accessToken), std::string::npos) << l;
    }
}

TEST_F(DevServerAccountsTest, DeletedAccountIsReportedAndGone)
{
    std::string deleted;
    // The callback records the id it is given, so the test can check that deletion reports the
    // right account.
    accounts.setOnAccountDeleted([&](const std::string& id) { deleted = id; });
    const auto issued = accounts.registerAccount("ann@example.com", "password1", std::nullopt);
    accounts.deleteAccount(issued.userId);
    EXPECT_EQ(deleted, issued.userId);
    // After deletion, both the password and the old access token are refused.
    EXPECT_EQ(statusOf([&] { accounts.login("ann@example.com", "password1"); }), 401);
    EXPECT_EQ(statusOf([&] { accounts.authenticate("Bearer " + issued.accessToken); }), 401);
}

// Runs a whole server over HTTP, to check that the endpoints parse request bodies and answer in
// JSON.
TEST(DevServerAccountEndpoints, RefuseMalformedBodiesAndAnswerJson)
{
    DevServer server;
    AccountSettings s;
    s.passwordHashIterations = 1000;
    server.accounts().setSettings(s);
    server.start();
    httplib::Client http("127.0.0.1", server.port());
    // The bodies are: not JSON, a JSON array, a login without a password, a password given as a
    // number, and a refresh without a token. Each must give 400 with an error field.
    const std::pair<const char*, const char*> bad[] = {
        {"/api/auth/login", "not json"},
        {"/api/auth/login", "[]"},
        {"/api/auth/login", R"({"email":"a@b.c"})"},
        {"/api/auth/register", R"({"email":"a@b.c","password":12345678})"},
        {"/api/auth/refresh", R"({})"},
    };
    for (const auto& [path, body] : bad) {
        auto res = http.Post(path, body, "application/json");
        ASSERT_TRUE(res) << path;
        EXPECT_EQ(res->status, 400) << path << " " << body;
        EXPECT_NE(res->body.find("\"error\""), std::string::npos);
    }
    auto created = http.Post("/api/auth/register", R"({"email":"a@b.c","password":"password1","displayName":null})",
                             "application/json");
    ASSERT_TRUE(created);
    EXPECT_EQ(created->status, 200);
    // With default settings, expiresIn is reported as 900. A null displayName comes back as JSON
    // null rather than being dropped.
    EXPECT_NE(created->body.find("\"expiresIn\":900"), std::string::npos) << created->body;
    EXPECT_NE(created->body.find("\"displayName\":null"), std::string::npos) << created->body;
    // Deleting the own account without a token is 401.
    auto unauthorised = http.Delete("/api/users/me");
    ASSERT_TRUE(unauthorised);
    EXPECT_EQ(unauthorised->status, 401);
    server.stop();
}

} // namespace
} // namespace vellomar::devserver
