/*
 * Tests the sign-in, sign-up and email verification screens against the fixture's account server.
 * Each test runs in a container whose token storage, API client and clock are overridden, with a
 * router of placeholder routes that starts at the login route. The tests read the request log, the
 * stored keychain values, the screens' messages and the route the router reaches. The countdown
 * tests drive a ManualClock by hand and read its pending timers. The redirect tests check
 * appRedirect over the app's real routes with the keychain and the catalogue state as inputs, and
 * a last test saves a picture of each screen.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <nlohmann/json.hpp>

#include "core/log/dev_log.h"
#include "core/routing/app_router.h"
#include "core/state/clock.h"
#include "data/api_fixture.h"
#include "presentation/picture_support.h"
#include "features/auth/data/auth_repository.h"
#include "features/auth/presentation/code_field.h"
#include "features/auth/presentation/login_screen.h"
#include "features/auth/presentation/verify_email_screen.h"
#include "features/stages/data/stage_local_repository.h"
#include "features/stages/presentation/stage_list_screen.h"

namespace vellomar {
namespace {

using devserver::ScriptedAnswer;
using test::runTask;
using test::waitUntil;

// Builds a scripted server reply with the given status and a JSON error body by default;
// server.script uses it to force the answer to one method and path.
ScriptedAnswer answer(int status, std::string body = "{\"error\":\"x\"}")
{
    ScriptedAnswer a;
    a.status = status;
    a.body = std::move(body);
    return a;
}

// Screens with the real account API against the dev server, a router whose
// routes are plain labels, and a manual clock.
class AuthScreens : public test::ApiFixture {
protected:
    // Each override has to be in place before a screen reads it from the container, so SetUp does
    // them all first.
    void SetUp() override
    {
        ApiFixture::SetUp();
        container.overrideWith(authTokenStorageProvider, storage);
        container.overrideWith(apiClientProvider, client);
        container.overrideWith<Clock>(clockProvider, clock);
        // The app's routes build the stage list, which must not touch the
        // user's documents.
        ASSERT_TRUE(documents.isValid());
        container.overrideWith(stageLocalRepositoryProvider, std::make_shared<StageLocalRepository>(documents.path()));
        std::vector<RouteDefinition> routes;
        // Each placeholder route uses its own name as its path and builds an empty widget, so
        // tests only look at the route name.
        for (const char* name : {"login", "signUp", "forgotPassword", "stageList", "verifyEmail"}) {
            const QString n = QString::fromLatin1(name);
            routes.push_back({QLatin1Char('/') + n, n, [](const RouteMatch&) { return new QWidget; }, nullptr});
        }
        // No redirect function is given, so navigation goes exactly where the screens send it.
        router = std::make_shared<Router>(routes, nullptr);
        container.overrideWith(appRouterProvider, router);
        // Starting at the login route makes every move to another route visible through routeName.
        runTask(router->go(QStringLiteral("/login")));
    }

    // Empty when the router has no current match.
    QString routeName() const { return router->currentMatch() ? router->currentMatch()->name : QString(); }

    template <class Screen>
    QLineEdit* field(Screen& s, const char* name)
    {
        // The template keyword is needed because findChild is called on a dependent type.
        return s.template findChild<QLineEdit*>(QString::fromLatin1(name));
    }

    // Parses the body of the last POST sent to the path; with none sent it returns a null JSON
    // value.
    nlohmann::json lastBody(const std::string& path) const
    {
        auto sent = requestsTo("POST", path);
        return sent.empty() ? nlohmann::json() : nlohmann::json::parse(sent.back().body);
    }

    QTemporaryDir documents;
    ProviderContainer container;
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    std::shared_ptr<Router> router;
};

TEST_F(AuthScreens, SignInTrimsTheAddressKeepsThePasswordAndGoesToTheStageList)
{
    // The password ends in a space to show that only the address is trimmed.
    server.accounts().registerAccount("ann@example.com", "secret pw ", std::string("Ann"));
    LoginScreen screen(container);
    screen.show();
    field(screen, "email")->setText(QStringLiteral("  ann@example.com \t"));
    field(screen, "password")->setText(QStringLiteral("secret pw "));
    // Enter twice quickly sends one request.
    QTest::keyClick(field(screen, "password"), Qt::Key_Return);
    QTest::keyClick(field(screen, "password"), Qt::Key_Return);
    EXPECT_TRUE(screen.isBusy());
    ASSERT_TRUE(waitUntil([&] { return routeName() == QLatin1String("stageList"); }));
    EXPECT_EQ(requestsTo("POST", "/api/auth/login").size(), 1u);
    EXPECT_EQ(lastBody("/api/auth/login")["email"], "ann@example.com");
    EXPECT_EQ(lastBody("/api/auth/login")["password"], "secret pw ");
    // A successful sign-in stores an access token.
    EXPECT_FALSE(stored(AuthTokenStorage::accessTokenKey).isEmpty());
}

TEST_F(AuthScreens, SignInMessages)
{
    server.accounts().registerAccount("ann@example.com", "right password", std::nullopt);
    const struct {
        const char* password;
        int scriptedStatus; // 0: the server's own answer
        const char* error;  // exact, or the start when it ends in ": "
    } cases[] = {
        {"", 0, "Email and password are required."},
        {"wrong password", 0, "Incorrect email or password."},
        {"right password", 500, "Sign-in failed: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.password);
        // Clearing the log per case makes the request count below belong to this case only.
        server.clearRequests();
        // Cases with a status of zero get the server's real answer.
        if (c.scriptedStatus)
            server.script("POST", "/api/auth/login", answer(c.scriptedStatus));
        LoginScreen screen(container);
        screen.show();
        field(screen, "email")->setText(QStringLiteral("ann@example.com"));
        field(screen, "password")->setText(QString::fromUtf8(c.password));
        QStringList logged;
        // Captures each log line for as long as it is in scope.
        DevLogCapture capture([&](const QString& l) { logged << l; });
        screen.submit();
        ASSERT_TRUE(waitUntil([&] { return !screen.isBusy(); }));
        const QString expected = QString::fromUtf8(c.error);
        if (expected.endsWith(QLatin1String(": "))) {
            EXPECT_TRUE(screen.errorMessage().startsWith(expected)) << screen.errorMessage().toStdString();
            EXPECT_GT(screen.errorMessage().size(), expected.size()) << "the client's description follows";
        } else {
            EXPECT_EQ(screen.errorMessage(), expected);
        }
        // An empty password is refused on the screen with no request and no log line; other
        // failures log one line that never holds the word password.
        if (QString::fromUtf8(c.password).isEmpty()) {
            EXPECT_TRUE(requestsTo("POST", "/api/auth/login").empty());
            EXPECT_TRUE(logged.isEmpty());
        } else {
            ASSERT_EQ(logged.size(), 1);
            EXPECT_TRUE(logged[0].startsWith(QStringLiteral("[Vellomar] login failed: ")));
            EXPECT_FALSE(logged[0].contains(QStringLiteral("password")));
        }
        EXPECT_EQ(field(screen, "password")->text(), QString::fromUtf8(c.password)) << "the typed text stays";
        EXPECT_EQ(routeName(), QStringLiteral("login"));
    }
}

TEST_F(AuthScreens, ThrottledSignInSaysWhenToTryAgain)
{
    // Lowering the limit to two and failing twice directly on the server makes even the right
    // password be throttled on the screen.
    auto settings = server.accounts().settings();
    settings.maxFailedSignIns = 2;
    server.accounts().setSettings(settings);
    server.accounts().registerAccount("ann@example.com", "right password", std::nullopt);
    for (int i = 0; i < 2; ++i)
        EXPECT_THROW(server.accounts().login("ann@example.com", "wrong password"), devserver::AccountError);
    LoginScreen screen(container);
    screen.show();
    field(screen, "email")->setText(QStringLiteral("ann@example.com"));
    field(screen, "password")->setText(QStringLiteral("right password"));
    screen.submit();
    ASSERT_TRUE(waitUntil([&] { return !screen.isBusy(); }));
    const QString error = screen.errorMessage();
    EXPECT_TRUE(error.startsWith(
        QStringLiteral("Sign-in failed: POST /api/auth/login failed: HTTP 429, too many attempts; try again in ")))
        << error.toStdString();
    // The message ends with the wait in seconds.
    EXPECT_TRUE(error.endsWith(QStringLiteral(" s"))) << error.toStdString();
    EXPECT_EQ(routeName(), QStringLiteral("login"));
}

TEST_F(AuthScreens, SignUpChecksThePasswordLengthAndSendsNoEmptyDisplayName)
{
    SignUpScreen screen(container);
    screen.show();
    field(screen, "email")->setText(QStringLiteral("new@example.com"));
    // Characters are counted as the server counts them: "ééé😀😀é" is six,
    // in eight UTF-16 units.
    for (const QString& tooShort : {QStringLiteral("1234567"), QStringLiteral("ééé😀😀é")}) {
        field(screen, "password")->setText(tooShort);
        screen.submit();
        EXPECT_EQ(screen.errorMessage(), QStringLiteral("Password must be at least 8 characters."));
        EXPECT_TRUE(requestsTo("POST", "/api/auth/register").empty());
    }

    // A display name of spaces only is left out of the request.
    field(screen, "displayName")->setText(QStringLiteral("   "));
    // Eight characters, ten UTF-16 units: three é, two emoji of two units each, and three é.
    field(screen, "password")->setText(QStringLiteral("ééé😀😀ééé"));
    screen.submit();
    ASSERT_TRUE(waitUntil([&] { return routeName() == QLatin1String("stageList"); }))
        << screen.errorMessage().toStdString();
    EXPECT_FALSE(lastBody("/api/auth/register").contains("displayName"));
    // A fresh sign-up stores the address as not verified.
    EXPECT_EQ(stored(AuthTokenStorage::emailVerifiedKey), QStringLiteral("false"));
}

TEST_F(AuthScreens, SignUpWithATakenAddressSaysSo)
{
    server.accounts().registerAccount("ann@example.com", "password1", std::nullopt);
    SignUpScreen screen(container);
    screen.show();
    field(screen, "email")->setText(QStringLiteral("ann@example.com"));
    field(screen, "password")->setText(QStringLiteral("password2"));
    // Swallows the log line the refused sign-up writes.
    DevLogCapture capture([](const QString&) {});
    screen.submit();
    ASSERT_TRUE(waitUntil([&] { return !screen.isBusy(); }));
    EXPECT_EQ(screen.errorMessage(), QStringLiteral("An account with that email already exists."));
}

TEST_F(AuthScreens, LateSignInResultChangesNothingOnScreen)
{
    server.accounts().registerAccount("ann@example.com", "password1", std::nullopt);
    // The 401 arrives 200 ms later, after the screen is gone; spinning for 400 ms covers that
    // delay, and the route must still be login.
    ScriptedAnswer slow;
    slow.status = 401;
    slow.delayMs = 200;
    server.script("POST", "/api/auth/login", slow);
    auto* screen = new LoginScreen(container);
    screen->show();
    field(*screen, "email")->setText(QStringLiteral("ann@example.com"));
    field(*screen, "password")->setText(QStringLiteral("password1"));
    DevLogCapture capture([](const QString&) {});
    screen->submit();
    delete screen;
    test::spin(400);
    EXPECT_EQ(routeName(), QStringLiteral("login"));
}

// Before each test an account is signed up on the server and left unverified.
class VerifyScreen : public AuthScreens {
protected:
    void SetUp() override
    {
        AuthScreens::SetUp();
        signUpOnServer("ann@example.com", QStringLiteral("Ann"), false);
    }
};

TEST_F(VerifyScreen, OpeningSendsOneCodeAndCountsDownBeforeResending)
{
    VerifyEmailScreen screen(container);
    screen.show();
    // Opening the screen sends a code without any click.
    ASSERT_TRUE(waitUntil([&] { return screen.infoMessage() == QLatin1String("We sent a code to your email address."); }));
    ASSERT_TRUE(waitUntil([&] {
        return screen.findChild<QLabel*>(QStringLiteral("prompt"))->text() ==
               QLatin1String("Enter the 6-digit code we emailed to ann@example.com.");
    }));
    EXPECT_EQ(requestsTo("POST", "/api/auth/verify-email/send").size(), 1u);
    auto* resend = screen.findChild<QPushButton*>(QStringLiteral("resend"));
    // The button counts down from 60 to 1, one ManualClock second at a time, and stays disabled
    // throughout.
    for (int s = 60; s >= 1; --s) {
        ASSERT_EQ(resend->text(), QStringLiteral("Resend code in %1s").arg(s));
        ASSERT_FALSE(resend->isEnabled());
        clock->advance(1000);
    }
    EXPECT_EQ(resend->text(), QStringLiteral("Resend code"));
    EXPECT_TRUE(resend->isEnabled());
    // Once the countdown ends no clock timer is left pending.
    EXPECT_EQ(clock->pendingCount(), 0);

    // The dev server refuses a second code within 60 s of its own clock.
    server.script("POST", "/api/auth/verify-email/send", answer(204, ""));
    resend->click();
    ASSERT_TRUE(waitUntil([&] { return screen.infoMessage() == QLatin1String("A new code is on its way."); }));
    // A successful resend starts the countdown again at 60.
    EXPECT_EQ(screen.countdown(), 60);
}

TEST_F(VerifyScreen, SendFailuresByStatus)
{
    // Each row gives a send status and the info text, error text or prefix, and countdown it
    // should lead to; only 429 is treated as a recent send and starts the countdown.
    const struct {
        int status;
        const char* info;
        const char* error;
        bool countdown;
    } cases[] = {
        {429, "A code was sent recently. Check your email.", "", true},
        {501, "", "Email verification is not available right now. Please try again later.", false},
        {500, "", "Could not send the code: ", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        server.script("POST", "/api/auth/verify-email/send", answer(c.status));
        VerifyEmailScreen screen(container);
        screen.show();
        // Wait for the send to have gone out and the screen to be idle before reading its
        // messages.
        ASSERT_TRUE(waitUntil([&] { return requestsTo("POST", "/api/auth/verify-email/send").size() > 0 && !screen.isBusy(); }));
        EXPECT_EQ(screen.infoMessage(), QString::fromUtf8(c.info));
        if (*c.error)
            EXPECT_TRUE(screen.errorMessage().startsWith(QString::fromUtf8(c.error))) << screen.errorMessage().toStdString();
        else
            EXPECT_TRUE(screen.errorMessage().isEmpty());
        EXPECT_EQ(screen.countdown() == 60, c.countdown);
        server.clearRequests();
    }
}

TEST_F(VerifyScreen, AlreadyVerifiedStoresTheFlagAndGoesOn)
{
    // A 409 reply to the send means the address is already verified, so the flag is stored and the
    // screen moves on.
    server.script("POST", "/api/auth/verify-email/send", answer(409));
    VerifyEmailScreen screen(container);
    screen.show();
    ASSERT_TRUE(waitUntil([&] { return routeName() == QLatin1String("stageList"); }));
    EXPECT_EQ(stored(AuthTokenStorage::emailVerifiedKey), QStringLiteral("true"));
}

TEST_F(VerifyScreen, VerifyingChecksTheCodeAndMapsFailures)
{
    VerifyEmailScreen screen(container);
    screen.show();
    ASSERT_TRUE(waitUntil([&] { return !screen.infoMessage().isEmpty(); }));
    auto* code = screen.findChild<CodeField*>();
    // Five digits are refused on the screen before any request.
    code->setText(QStringLiteral("12345"));
    screen.verify();
    EXPECT_EQ(screen.errorMessage(), QStringLiteral("Enter the 6-digit code from your email."));
    EXPECT_TRUE(requestsTo("POST", "/api/auth/verify-email").empty());

    // lastCode gives the code the server issued; the wrong one is any other six-digit code.
    const std::string right = lastCode("verification");
    const std::string wrong = right == "000000" ? "111111" : "000000";
    code->setText(QString::fromStdString(wrong));
    screen.verify();
    ASSERT_TRUE(waitUntil([&] { return !screen.isBusy() && !screen.errorMessage().isEmpty(); }));
    EXPECT_EQ(screen.errorMessage(), QStringLiteral("That code is not right, or it has expired."));
    EXPECT_EQ(code->text(), QString::fromStdString(wrong)) << "the typed code stays";

    // A throttled verify reply has its own message.
    server.script("POST", "/api/auth/verify-email", answer(429));
    screen.verify();
    ASSERT_TRUE(waitUntil([&] { return screen.errorMessage() == QLatin1String("Too many attempts. Request a new code."); }));

    code->setText(QString::fromStdString(right));
    // Return in the code field submits it just as the button does.
    QTest::keyClick(code->lineEdit(), Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return routeName() == QLatin1String("stageList"); }));
    EXPECT_EQ(stored(AuthTokenStorage::emailVerifiedKey), QStringLiteral("true"));
}

TEST_F(VerifyScreen, LeavingStopsTheCountdownAndSignOutGoesToLogin)
{
    {
        VerifyEmailScreen screen(container);
        screen.show();
        ASSERT_TRUE(waitUntil([&] { return screen.countdown() == 60; }));
        EXPECT_EQ(clock->pendingCount(), 1);
    }
    EXPECT_EQ(clock->pendingCount(), 0);

    VerifyEmailScreen screen(container);
    screen.show();
    // The log is not cleared, so two sends means this second screen has sent its own code.
    ASSERT_TRUE(waitUntil([&] { return !screen.isBusy() && requestsTo("POST", "/api/auth/verify-email/send").size() >= 2; }));
    // Moving off the login route first makes the sign-out's move back to login observable.
    runTask(router->go(QStringLiteral("/verifyEmail")));
    screen.findChild<QPushButton*>(QStringLiteral("signOut"))->click();
    ASSERT_TRUE(waitUntil([&] { return routeName() == QLatin1String("login"); }));
    // Signing out clears the stored access token.
    EXPECT_TRUE(stored(AuthTokenStorage::accessTokenKey).isEmpty());
}

// The redirect table, with the keychain and the catalogue state as inputs.
TEST_F(AuthScreens, RedirectTable)
{
    // No value means no catalogue was ever stored; later the test sets one.
    std::optional<QString> fetchedAt;
    container.overrideWith(catalogueCheckProvider, std::make_shared<CatalogueCheck>(CatalogueCheck{
                                                       [&fetchedAt]() -> QCoro::Task<std::optional<QString>> {
                                                           co_return fetchedAt;
                                                       }}));
    // The app's real routes with no redirect, so redirectOf can ask appRedirect directly; a null
    // answer reads as "(shown)".
    Router table(appRoutes(container), nullptr);
    auto redirectOf = [&](const char* location) {
        auto m = table.match(QString::fromLatin1(location));
        EXPECT_TRUE(m) << location;
        auto r = runTask(appRedirect(container, *storage, *m));
        return r.value_or(QStringLiteral("(shown)"));
    };
    const QString shown = QStringLiteral("(shown)");

    // Signed out.
    EXPECT_EQ(redirectOf("/stages"), QStringLiteral("/login"));
    EXPECT_EQ(redirectOf("/stages/abc/edit"), QStringLiteral("/login"));
    EXPECT_EQ(redirectOf("/eula"), shown);
    EXPECT_EQ(redirectOf("/reset-password?email=a%40b"), shown);
    EXPECT_EQ(redirectOf("/verify-email"), QStringLiteral("/login"));

    // Signed in, not verified.
    signUpOnServer("ann@example.com", QStringLiteral("Ann"), false);
    // Signed in but unverified: the sign-in routes lead to the stage list, and the app routes to
    // verification.
    EXPECT_EQ(redirectOf("/login"), QStringLiteral("/stages"));
    EXPECT_EQ(redirectOf("/reset-password"), QStringLiteral("/stages"));
    EXPECT_EQ(redirectOf("/stages"), QStringLiteral("/verify-email"));
    EXPECT_EQ(redirectOf("/first-run"), QStringLiteral("/verify-email"));
    EXPECT_EQ(redirectOf("/verify-email"), shown);
    EXPECT_EQ(redirectOf("/eula"), shown);
    // A missing verified flag counts as not verified.
    keychain->values.remove(AuthTokenStorage::emailVerifiedKey);
    EXPECT_EQ(redirectOf("/about"), QStringLiteral("/verify-email"));

    // Verified, no catalogue ever stored.
    runTask(storage->setEmailVerified(true));
    EXPECT_EQ(redirectOf("/stages"), QStringLiteral("/first-run"));
    EXPECT_EQ(redirectOf("/first-run"), shown);
    EXPECT_EQ(redirectOf("/verify-email"), shown);

    // Verified with a catalogue.
    fetchedAt = QStringLiteral("2026-12-01T10:00:00.000Z");
    EXPECT_EQ(redirectOf("/stages"), shown);
    EXPECT_EQ(redirectOf("/"), shown) << "the route's own redirect then leads on to /stages";

    // A keychain that cannot be read counts as signed out, with a notice.
    keychain->failingReads.insert(AuthTokenStorage::accessTokenKey);
    DevLogCapture capture([](const QString&) {});
    EXPECT_EQ(redirectOf("/stages"), QStringLiteral("/login"));
    EXPECT_EQ(redirectOf("/login"), shown);
    EXPECT_EQ(container.get(sessionNoticeProvider).state(), keychainUnavailableNotice());
    LoginScreen login(container);
    EXPECT_EQ(login.errorMessage(), keychainUnavailableNotice());
    EXPECT_TRUE(container.get(sessionNoticeProvider).state().isEmpty()) << "shown once";
}

TEST_F(AuthScreens, RootLocationEndsAtTheStageList)
{
    signUpOnServer();
    container.overrideWith(catalogueCheckProvider, std::make_shared<CatalogueCheck>(CatalogueCheck{
                                                       []() -> QCoro::Task<std::optional<QString>> {
                                                           co_return QStringLiteral("2026-12-01T10:00:00.000Z");
                                                       }}));
    // Unlike the table test, this router applies appRedirect on each navigation, so "/" follows
    // redirects to the stage list.
    Router app(appRoutes(container), [this](const RouteMatch& m) { return appRedirect(container, *storage, m); });
    runTask(app.go(QStringLiteral("/")));
    EXPECT_EQ(app.currentLocation(), QStringLiteral("/stages"));
    EXPECT_TRUE(qobject_cast<StageListScreen*>(app.currentScreen()));
    // Query parameters are percent-decoded, with %2B becoming a plus sign and %40 an at sign.
    auto reset = app.match(QStringLiteral("/reset-password?email=ann%2Bx%40example.com"));
    EXPECT_EQ(reset->queryParameter(QStringLiteral("email")), QStringLiteral("ann+x@example.com"));
}

} // namespace
} // namespace vellomar

namespace vellomar {
namespace {

// Saves a picture of each account screen (in VELLOMAR_PICTURE_DIR, or the
// temporary folder) for a person to look at; fails when one is blank.
TEST_F(AuthScreens, PicturesOfEachScreen)
{
    // Submitting the empty login screen gives it an error to show; the verify screen waits for its
    // countdown and then advances 3 s, so the picture shows "Resend code in 57s".
    auto save = [](QWidget& w, const char* name) { test::savePicture(w, name); };
    LoginScreen login(container);
    save(login, "screen_login");
    login.submit();
    save(login, "screen_login_error");
    SignUpScreen signUp(container);
    save(signUp, "screen_signup");
    signUpOnServer("ann@example.com", QStringLiteral("Ann"), false);
    VerifyEmailScreen verify(container);
    verify.resize(900, 640);
    verify.show();
    ASSERT_TRUE(test::waitUntil([&] { return verify.countdown() == 60; }));
    clock->advance(3000);
    save(verify, "screen_verify_email");
}

} // namespace
} // namespace vellomar
