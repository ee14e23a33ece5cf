/*
 * Runs the forgotten-password, reset-password, About, licence-text and account-deletion screens
 * against the dev server through ApiFixture. The router's other routes are empty widgets, so
 * navigation is checked by route name. SetUp overrides the container's token storage, API client,
 * clock, platform registry and stage repository, and registers recording channels for application
 * metadata and URL opening whose answers follow the fixture's flags. Each test builds screens on
 * that container, drives them with QTest or direct calls, waits for busy flags or routes to
 * settle, and then checks messages, server requests, dev log lines, the keychain and files on
 * disk. DeleteAccount adds a signed-up account and two saved stages with thumbnails.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <nlohmann/json.hpp>

#include "core/log/dev_log.h"
#include "core/routing/app_router.h"
#include "core/state/clock.h"
#include "core/ui/progress_circle.h"
#include "core/ui/short_notice.h"
#include "core/ui/title_bar.h"
#include "data/api_fixture.h"
#include "presentation/picture_support.h"
#include "features/auth/data/auth_repository.h"
#include "features/auth/presentation/code_field.h"
#include "features/auth/presentation/password_reset_screens.h"
#include "features/settings/domain/feedback_mailto.h"
#include "features/settings/presentation/about_screen.h"
#include "features/settings/presentation/delete_account_tile.h"
#include "features/settings/presentation/eula_screen.h"
#include "features/stages/data/stage_api_repository.h"
#include "features/stages/data/stage_local_repository.h"
#include "features/stages/data/stage_sync_service.h"
#include "core/files/storage_error.h"
#include "features/stages/domain/stage_scene.h"

namespace vellomar {
namespace {

using devserver::ScriptedAnswer;
using test::runTask;
using test::waitUntil;

QByteArray readFile(const QString& path)
{
    QFile file(path);
    // A missing file and an empty file both give an empty array.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Every scripted failure carries the same small JSON error body; only the status differs between
// cases.
ScriptedAnswer answer(int status)
{
    ScriptedAnswer a;
    a.status = status;
    a.body = "{\"error\":\"x\"}";
    return a;
}

// A local repository whose wholesale deletion fails, as a folder that
// cannot be removed would.
class UndeletableRepository : public StageLocalRepository {
public:
    using StageLocalRepository::StageLocalRepository;
    QCoro::Task<void> deleteLocalDataOf(QString) override
    {
        // The co_return makes this body a coroutine, so the StorageError reaches whoever awaits
        // the task and is not thrown at the call itself.
        throw StorageError(QStringLiteral("cannot delete the folder stages"));
        co_return;
    }
};

// The screens with the real account API against the dev server, fake
// application metadata and URL opener, stages in a temporary folder, a
// router whose routes are plain pages, and a manual clock.
class AccountScreens : public test::ApiFixture {
protected:
    void SetUp() override
    {
        // The base setup runs before anything here uses the fixture's server, storage, client or
        // registry.
        ApiFixture::SetUp();
        ASSERT_TRUE(documents.isValid());
        // Stages are kept in a temporary folder instead of the user's documents.
        local = std::make_shared<StageLocalRepository>(documents.path());
        container.overrideWith(authTokenStorageProvider, storage);
        container.overrideWith(apiClientProvider, client);
        container.overrideWith<Clock>(clockProvider, clock);
        container.overrideWith(platformRegistryProvider, registry);
        container.overrideWith(stageLocalRepositoryProvider, local);
        // metadataFails is read at call time, so a test can switch to the failing answer before
        // building a screen.
        metadata = std::make_shared<test::RecordingChannel>([this](const QString&, const QVariantMap&) -> QVariant {
            if (metadataFails)
                throw PlatformException(channels::appMetadata, QStringLiteral("failed"), QStringLiteral("no data"));
            return QVariant(QVariantMap{{QStringLiteral("appName"), QStringLiteral("Vellomar")},
                                        {QStringLiteral("version"), QStringLiteral("1.2.0")},
                                        {QStringLiteral("buildNumber"), QStringLiteral("7")},
                                        {QStringLiteral("osVersion"), QStringLiteral("TestOS 12")}});
        });
        // openerThrows takes precedence over openerOpens: a throwing opener never returns its
        // answer.
        opener = std::make_shared<test::RecordingChannel>([this](const QString&, const QVariantMap&) -> QVariant {
            if (openerThrows)
                throw PlatformException(channels::urlOpener, QStringLiteral("failed"), QStringLiteral("no handler"));
            return QVariant(openerOpens);
        });
        registry->registerChannel(channels::appMetadata, metadata);
        registry->registerChannel(channels::urlOpener, opener);
        std::vector<RouteDefinition> routes;
        // These four routes build empty widgets, because the tests only check which route is
        // current and its query, not what the route shows.
        for (const char* name : {"login", "forgotPassword", "resetPassword", "stageList"}) {
            const QString n = QString::fromLatin1(name);
            routes.push_back({QLatin1Char('/') + n, n, [](const RouteMatch&) { return new QWidget; }, nullptr});
        }
        // about and eula build the real screens, so a push from one of About's rows lands on a
        // screen with a title bar and rows to click.
        routes.push_back({QStringLiteral("/about"), QStringLiteral("about"),
                          [this](const RouteMatch&) { return new AboutScreen(container); }, nullptr});
        routes.push_back({QStringLiteral("/eula"), QStringLiteral("eula"),
                          [this](const RouteMatch&) { return new EulaScreen(container); }, nullptr});
        router = std::make_shared<Router>(routes, nullptr);
        container.overrideWith(appRouterProvider, router);
        // Every test starts at /login, so any move away from it or back to it can be seen.
        runTask(router->go(QStringLiteral("/login")));
    }

    // An empty name comes back when no route matches, and it equals no route name in the
    // comparisons.
    QString routeName() const { return router->currentMatch() ? router->currentMatch()->name : QString(); }
    std::optional<QString> routeEmail() const
    {
        return router->currentMatch() ? router->currentMatch()->queryParameter(QStringLiteral("email")) : std::nullopt;
    }

    template <class T = QLineEdit>
    static T* child(QWidget& w, const char* name)
    {
        T* found = w.findChild<T*>(QString::fromLatin1(name));
        // EXPECT_NE only records the failure and the null pointer is still returned, so callers
        // dereference the result only for children that exist.
        EXPECT_NE(found, nullptr) << name;
        return found;
    }

    static void clickButton(QWidget& w, const char* name) { child<QPushButton>(w, name)->click(); }

    // Waits for a dialog of type D under `parent` to be shown.
    template <class D>
    static D* shownDialog(QWidget& parent)
    {
        D* dialog = nullptr;
        waitUntil([&] {
            dialog = parent.findChild<D*>();
            return dialog && dialog->isVisible();
        });
        // The condition is checked again after the wait, so null comes back when the dialog never
        // showed or is already hidden once the wait ends.
        return dialog && dialog->isVisible() ? dialog : nullptr;
    }

    static void showActive(QWidget& w)
    {
        w.resize(700, 600);
        w.show();
        w.activateWindow();
        QApplication::setActiveWindow(&w);
        // Focus checks need an active window; without this wait the hasFocus expectations would
        // read a window that is not yet active.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
    }

    QTemporaryDir documents;
    std::shared_ptr<StageLocalRepository> local;
    ProviderContainer container;
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    std::shared_ptr<Router> router;
    std::shared_ptr<test::RecordingChannel> metadata;
    std::shared_ptr<test::RecordingChannel> opener;
    bool openerOpens = true;
    bool openerThrows = false;
    bool metadataFails = false;
};

TEST_F(AccountScreens, ForgotPasswordMessages)
{
    const struct {
        const char* email;
        int scriptedStatus; // 0: nothing is sent
    } cases[] = {
        {"  \t", 0},
        {"ann@example.com", 404},
        {"ann@example.com", 500},
        {"ann@example.com", 429},
    };
    // The route is set to forgotPassword so that each case can check that an error keeps the
    // screen where it is.
    runTask(router->go(QStringLiteral("/forgotPassword")));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.scriptedStatus);
        server.clearRequests();
        // Cases with a status script one failing answer for the endpoint; the blank-address case
        // scripts nothing and expects no request at all.
        if (c.scriptedStatus)
            server.script("POST", "/api/auth/forgot-password", answer(c.scriptedStatus));
        ForgotPasswordScreen screen(container);
        screen.show();
        child(screen, "email")->setText(QString::fromUtf8(c.email));
        QStringList logged;
        // The capture is created inside the loop, so logged collects only this case's lines.
        DevLogCapture capture([&](const QString& l) { logged << l; });
        // The form is submitted by pressing Return in the address field.
        QTest::keyClick(child(screen, "email"), Qt::Key_Return);
        ASSERT_TRUE(waitUntil([&] { return !screen.isBusy(); }));
        if (!c.scriptedStatus) {
            EXPECT_EQ(screen.errorMessage(), QStringLiteral("Enter your email address."));
            EXPECT_TRUE(requestsTo("POST", "/api/auth/forgot-password").empty());
            EXPECT_TRUE(logged.isEmpty());
        } else {
            // Every failure reads the same.
            EXPECT_EQ(screen.errorMessage(),
                      QStringLiteral("Could not reach Vellomar. Check your connection and try again."));
            EXPECT_EQ(requestsTo("POST", "/api/auth/forgot-password").size(), 1u);
            ASSERT_EQ(logged.size(), 1);
            // A 404, a 429 and a 500 each give one log line with this prefix and the same text for
            // the user.
            EXPECT_TRUE(logged[0].startsWith(QStringLiteral("[Vellomar] forgot-password request failed: ")));
        }
        EXPECT_EQ(routeName(), QStringLiteral("forgotPassword"));
    }
}

TEST_F(AccountScreens, LinksOpenTheRightScreens)
{
    const struct {
        const char* screen; // "forgot" or "reset"
        const char* typed;
        const char* link;
        const char* route;
        std::optional<QString> email;
    } cases[] = {
        {"forgot", "", "haveCode", "resetPassword", std::nullopt},
        {"forgot", "   ", "haveCode", "resetPassword", std::nullopt},
        {"forgot", "  bob+x@example.com ", "haveCode", "resetPassword", QStringLiteral("bob+x@example.com")},
        {"forgot", "bob@example.com", "backToSignIn", "login", std::nullopt},
        {"reset", "bob@example.com", "sendNewCode", "forgotPassword", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.screen) + " " + c.link + " '" + c.typed + "'");
        // Each case starts from stageList, so reaching login, resetPassword or forgotPassword is a
        // real move and not the route that was already current.
        runTask(router->go(QStringLiteral("/stageList")));
        std::unique_ptr<QWidget> screen;
        if (QLatin1String(c.screen) == QLatin1String("forgot"))
            screen = std::make_unique<ForgotPasswordScreen>(container);
        else
            screen = std::make_unique<ResetPasswordScreen>(container, std::nullopt);
        screen->show();
        child(*screen, "email")->setText(QString::fromUtf8(c.typed));
        clickButton(*screen, c.link);
        ASSERT_TRUE(waitUntil([&] { return routeName() == QLatin1String(c.route); }));
        // Only haveCode passes the address on, trimmed of surrounding spaces, and only when it is
        // not blank; blank input gives no email parameter at all.
        EXPECT_EQ(routeEmail(), c.email);
    }
    // None of the links sends a reset request; they only navigate.
    EXPECT_TRUE(requestsTo("POST", "/api/auth/forgot-password").empty());
}

TEST_F(AccountScreens, ResetTakesTheAddressAndFocusesTheCodeOnlyWhenGiven)
{
    {
        ResetPasswordScreen screen(container, QStringLiteral("ann@example.com"));
        showActive(screen);
        EXPECT_EQ(child(screen, "email")->text(), QStringLiteral("ann@example.com"));
        // When an address is handed in, focus goes straight to the code field.
        EXPECT_TRUE(child<CodeField>(screen, "code")->lineEdit()->hasFocus());
        EXPECT_EQ(child<TitleBar>(screen, "titleBar")->title(), QStringLiteral("Set a new password"));
        // A screen shown on its own has no back control.
        EXPECT_FALSE(child<TitleBar>(screen, "titleBar")->isBackVisible());
    }
    {
        ResetPasswordScreen screen(container, std::nullopt);
        showActive(screen);
        EXPECT_EQ(child(screen, "email")->text(), QString());
        // Without an address the code field does not take focus, and the address field is left
        // empty.
        EXPECT_FALSE(child<CodeField>(screen, "code")->lineEdit()->hasFocus());
    }
    {
        ForgotPasswordScreen screen(container);
        showActive(screen);
        EXPECT_TRUE(child(screen, "email")->hasFocus());
    }
}

TEST_F(AccountScreens, ResetMessages)
{
    // The account is registered but no reset code is ever requested, so the real endpoint refuses
    // any code that is sent.
    server.accounts().registerAccount("ann@example.com", "old password", std::nullopt);
    const struct {
        const char* email;
        const char* code;
        const char* password;
        int scriptedStatus; // 0: the server's own answer
        bool sent;
        const char* error; // exact, or the start when it ends in ": "
    } cases[] = {
        {"ann@example.com", "", "long enough", 0, false, "Enter your email address and the code."},
        {"  ", "123456", "long enough", 0, false, "Enter your email address and the code."},
        {"ann@example.com", "123456", "1234567", 0, false, "Password must be at least 8 characters."},
        // No code was asked for: the server refuses it.
        {"ann@example.com", "123456", "12345678", 0, true, "That code is not right, or it has expired."},
        {"ann@example.com", "123456", "12345678", 429, true, "Too many attempts. Request a new code."},
        {"ann@example.com", "123456", "12345678", 501, true, "Password reset is not available right now."},
        {"ann@example.com", "123456", "12345678", 500, true, "Could not reset your password: "},
        {"ann@example.com", "123456", "12345678", 404, true, "Could not reset your password: "},
    };
    runTask(router->go(QStringLiteral("/resetPassword")));
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.scriptedStatus) + " " + c.password);
        server.clearRequests();
        if (c.scriptedStatus)
            server.script("POST", "/api/auth/reset-password", answer(c.scriptedStatus));
        ResetPasswordScreen screen(container, QString::fromUtf8(c.email));
        screen.show();
        child<CodeField>(screen, "code")->setText(QString::fromUtf8(c.code));
        child(screen, "password")->setText(QString::fromUtf8(c.password));
        QStringList logged;
        DevLogCapture capture([&](const QString& l) { logged << l; });
        // submit is called directly; isBusy right after it shows whether a request went out, since
        // checks that fail locally finish at once.
        screen.submit();
        EXPECT_EQ(screen.isBusy(), c.sent);
        ASSERT_TRUE(waitUntil([&] { return !screen.isBusy(); }));
        const QString expected = QString::fromUtf8(c.error);
        if (expected.endsWith(QLatin1String(": "))) {
            EXPECT_TRUE(screen.errorMessage().startsWith(expected)) << screen.errorMessage().toStdString();
            EXPECT_GT(screen.errorMessage().size(), expected.size()) << "the client's description follows";
        } else {
            EXPECT_EQ(screen.errorMessage(), expected);
        }
        EXPECT_EQ(requestsTo("POST", "/api/auth/reset-password").size(), c.sent ? 1u : 0u);
        EXPECT_TRUE(logged.isEmpty()) << "answers of the server are not logged";
        EXPECT_EQ(routeName(), QStringLiteral("resetPassword"));
        // Failures show in the error text and never as a short notice.
        EXPECT_EQ(currentShortNotice(&screen), QString());
    }
    // The old password still works.
    EXPECT_NO_THROW(server.accounts().login("ann@example.com", "old password"));
}

TEST_F(AccountScreens, FailuresWithoutAnAnswerAreLoggedAndShown)
{
    // A keychain that cannot be read fails the request before it is sent.
    keychain->failing = true;
    {
        ForgotPasswordScreen screen(container);
        screen.show();
        child(screen, "email")->setText(QStringLiteral("ann@example.com"));
        QStringList logged;
        DevLogCapture capture([&](const QString& l) { logged << l; });
        screen.submit();
        ASSERT_TRUE(waitUntil([&] { return !screen.isBusy(); }));
        EXPECT_EQ(screen.errorMessage(), QStringLiteral("Could not reach Vellomar. Check your connection and try again."));
        // The log line carries the keychain's own error text after a fixed prefix.
        EXPECT_EQ(logged, QStringList{QStringLiteral("[Vellomar] forgot-password request failed: the keychain is locked")});
    }
    {
        ResetPasswordScreen screen(container, QStringLiteral("ann@example.com"));
        screen.show();
        child<CodeField>(screen, "code")->setText(QStringLiteral("123456"));
        child(screen, "password")->setText(QStringLiteral("secret password"));
        QStringList logged;
        DevLogCapture capture([&](const QString& l) { logged << l; });
        screen.submit();
        ASSERT_TRUE(waitUntil([&] { return !screen.isBusy(); }));
        // Unlike the forgot screen's single generic message, the reset screen shows the user the
        // cause as well.
        EXPECT_EQ(screen.errorMessage(), QStringLiteral("Could not reset your password: the keychain is locked"));
        EXPECT_EQ(logged, QStringList{QStringLiteral("[Vellomar] password reset failed: the keychain is locked")});
    }
    // Neither screen reached the server.
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(AccountScreens, ForgottenPasswordIsResetWithTheMailedCode)
{
    server.accounts().registerAccount("ann@example.com", "old password", std::nullopt);
    runTask(router->go(QStringLiteral("/forgotPassword")));
    ForgotPasswordScreen forgot(container);
    forgot.show();
    // The spaces around the address are trimmed before sending, as the JSON body check below
    // shows.
    child(forgot, "email")->setText(QStringLiteral(" ann@example.com "));
    child<BusyButton>(forgot, "submit")->click();
    // Clicking submit sets busy at once, before the server answers.
    EXPECT_TRUE(forgot.isBusy());
    ASSERT_TRUE(waitUntil([&] { return routeName() == QLatin1String("resetPassword"); }));
    EXPECT_EQ(routeEmail(), QStringLiteral("ann@example.com"));
    EXPECT_EQ(nlohmann::json::parse(requestsTo("POST", "/api/auth/forgot-password").at(0).body)["email"],
              "ann@example.com");
    // The code the dev server mailed for the password reset must be six characters long.
    const std::string code = lastCode("password reset");
    ASSERT_EQ(code.size(), 6u);

    ResetPasswordScreen reset(container, routeEmail());
    showActive(reset);
    // Typed into the focused code field.
    QTest::keyClicks(QApplication::focusWidget(), QString::fromStdString(code));
    EXPECT_EQ(child<CodeField>(reset, "code")->text(), QString::fromStdString(code));
    // Six characters in eight UTF-16 units: too short here as on the server,
    // so the right code is not spent on a refusal.
    child(reset, "password")->setText(QStringLiteral("ééé😀😀é"));
    QTest::keyClick(child(reset, "password"), Qt::Key_Return);
    // This is checked without waiting because the length rule fails before any request is made.
    EXPECT_EQ(reset.errorMessage(), QStringLiteral("Password must be at least 8 characters."));
    EXPECT_TRUE(requestsTo("POST", "/api/auth/reset-password").empty());
    // Eight characters, the last a space.
    child(reset, "password")->setText(QStringLiteral("ééé😀😀éé "));
    QTest::keyClick(child(reset, "password"), Qt::Key_Return);
    // Return is pressed twice, but only one reset request reaches the server, so a second submit
    // while busy sends nothing.
    QTest::keyClick(child(reset, "password"), Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return routeName() == QLatin1String("login"); }));
    EXPECT_EQ(requestsTo("POST", "/api/auth/reset-password").size(), 1u);
    EXPECT_EQ(currentShortNotice(&reset), QStringLiteral("Password changed. Sign in with your new password."));
    // Not signed in: the user signs in anew, with the password as typed.
    EXPECT_TRUE(stored(AuthTokenStorage::accessTokenKey).isEmpty());
    // The trailing space is part of the password: the server accepts it exactly as typed.
    EXPECT_NO_THROW(server.accounts().login("ann@example.com", "ééé😀😀éé "));
    EXPECT_THROW(server.accounts().login("ann@example.com", "old password"), devserver::AccountError);

    // On the manual clock the notice is still up at 3.9 s and gone at 4.0 s, a lifetime of 4000
    // ms.
    clock->advance(3900);
    EXPECT_FALSE(currentShortNotice(&reset).isEmpty());
    clock->advance(100);
    EXPECT_TRUE(waitUntil([&] { return currentShortNotice(&reset).isEmpty(); }));
}

TEST_F(AccountScreens, LateResetResultChangesNothingOnScreen)
{
    runTask(router->go(QStringLiteral("/resetPassword")));
    ScriptedAnswer slow = answer(204);
    // A 204 with an empty body, 200 ms late, is a success that arrives after the screen is gone.
    slow.body.clear();
    slow.delayMs = 200;
    server.script("POST", "/api/auth/reset-password", slow);
    auto* screen = new ResetPasswordScreen(container, QStringLiteral("ann@example.com"));
    screen->show();
    child<CodeField>(*screen, "code")->setText(QStringLiteral("123456"));
    child(*screen, "password")->setText(QStringLiteral("12345678"));
    screen->submit();
    // The screen is deleted while its request is in flight; if the late success still acted on it,
    // the route would change to login.
    delete screen;
    // 400 ms is twice the scripted delay, so the answer has come back before the route is checked.
    test::spin(400);
    EXPECT_EQ(routeName(), QStringLiteral("resetPassword"));
}

TEST_F(AccountScreens, AppRoutesBuildTheScreensWhileSignedOut)
{
    // A separate container without the fixture's router, so appRouterProvider builds the program's
    // own routes while signed out.
    ProviderContainer app;
    app.overrideWith(authTokenStorageProvider, storage);
    app.overrideWith(apiClientProvider, client);
    app.overrideWith(platformRegistryProvider, registry);
    auto appRouter = app.read(appRouterProvider);
    const struct {
        const char* location;
        const char* screen;
    } cases[] = {
        {"/forgot-password", "forgotPasswordScreen"},
        {"/reset-password?email=a%2Bb%40example.com", "resetPasswordScreen"},
        {"/reset-password", "resetPasswordScreen"},
        {"/eula", "eulaScreen"},
        {"/about", "loginScreen"},
    };
    // /about needs a session, so while signed out it lands on the login screen, while the other
    // routes open their own screens.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.location);
        runTask(appRouter->go(QString::fromLatin1(c.location)));
        ASSERT_NE(appRouter->currentScreen(), nullptr);
        EXPECT_EQ(appRouter->currentScreen()->objectName(), QString::fromLatin1(c.screen));
    }
    runTask(appRouter->go(QStringLiteral("/reset-password?email=a%2Bb%40example.com")));
    // %2B and %40 in the query are decoded, so the field shows + and @ in their place.
    EXPECT_EQ(child(*appRouter->currentScreen(), "email")->text(), QStringLiteral("a+b@example.com"));
}

TEST_F(AccountScreens, VersionRowShowsTheBuildOrADash)
{
    {
        AboutScreen screen(container);
        screen.show();
        // Version 1.2.0 and buildNumber 7 from the metadata channel are shown together as 1.2.0
        // (7).
        EXPECT_TRUE(waitUntil([&] { return screen.versionText() == QLatin1String("1.2.0 (7)"); }));
        EXPECT_EQ(child<QLabel>(*child<QWidget>(screen, "versionRow"), "rowValue")->text(), QStringLiteral("1.2.0 (7)"));
        EXPECT_EQ(child<TitleBar>(screen, "titleBar")->title(), QStringLiteral("About"));
    }
    // With the metadata call failing, the version row falls back to an em dash.
    metadataFails = true;
    AboutScreen screen(container);
    screen.show();
    // A failure has no condition to wait for, so a short spin lets the metadata call finish.
    test::spin(50);
    EXPECT_EQ(screen.versionText(), QStringLiteral("\u2014"));
    EXPECT_EQ(child<QLabel>(*child<QWidget>(screen, "versionRow"), "rowValue")->text(), QStringLiteral("\u2014"));
}

TEST_F(AccountScreens, FeedbackGoesToTheMailProgram)
{
    AboutScreen screen(container);
    screen.show();
    // The wait for metadata comes first so that the mail link is built with the real version
    // values.
    ASSERT_TRUE(waitUntil([&] { return screen.versionInfo().version.has_value(); }));
    QTest::mouseClick(child<QWidget>(screen, "feedbackRow"), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !opener->calls.empty(); }));
    ASSERT_EQ(opener->calls.size(), 1u);
    // The URL opener channel is called with the method launch, and the mail link goes in its url
    // argument.
    EXPECT_EQ(opener->calls[0].method, QStringLiteral("launch"));
    const QUrl sent = opener->calls[0].args.value(QStringLiteral("url")).toUrl();
    // The link is compared fully encoded with buildFeedbackMailto for the same values, so spaces
    // and reserved characters must match as well.
    EXPECT_EQ(sent.toString(QUrl::FullyEncoded),
              buildFeedbackMailto(QStringLiteral("1.2.0"), QStringLiteral("7"), QStringLiteral("TestOS 12"))
                  .toString(QUrl::FullyEncoded));
    test::spin(50);
    // openerOpens is true, so no fallback dialog appears.
    EXPECT_EQ(screen.findChild<NoMailAppDialog*>(), nullptr);
}

TEST_F(AccountScreens, WithoutAMailProgramTheAddressIsOffered)
{
    const struct {
        bool opens;
        bool throws;
        bool metadataFails;
        const char* versionInDialog;
        const char* versionInLink;
    } cases[] = {
        {false, false, false, "1.2.0 (7)", "1.2.0%20(7)"},
        {false, true, false, "1.2.0 (7)", "1.2.0%20(7)"},
        {false, true, true, "? (?)", "unknown%20(unknown)"},
    };
    // The three cases: the opener answers false; the opener throws; the opener throws while
    // metadata also fails, which shows ? (?) in the dialog and unknown (unknown) in the link.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.versionInDialog + std::string(c.throws ? " throws" : ""));
        openerOpens = c.opens;
        openerThrows = c.throws;
        metadataFails = c.metadataFails;
        opener->calls.clear();
        // The clipboard is filled with other text first, so the copy check cannot pass on
        // leftovers.
        QGuiApplication::clipboard()->setText(QStringLiteral("something else"));

        AboutScreen screen(container);
        screen.show();
        // The short spin lets the metadata call finish, so its answer or its failure is in the
        // dialog.
        test::spin(30);
        screen.sendFeedback();
        auto* dialog = shownDialog<NoMailAppDialog>(screen);
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->heading(), QStringLiteral("No mail app configured"));
        EXPECT_EQ(dialog->contentText(), QStringLiteral("Send your feedback to:\n\n") + feedbackAddress() +
                                             QStringLiteral("\n\nPlease include the app version: ") +
                                             QString::fromUtf8(c.versionInDialog) + QLatin1Char('.'));
        // The opener was still tried once before the dialog appeared.
        ASSERT_EQ(opener->calls.size(), 1u);
        EXPECT_TRUE(opener->calls[0]
                        .args.value(QStringLiteral("url"))
                        .toUrl()
                        .toString(QUrl::FullyEncoded)
                        .contains(QString::fromLatin1(c.versionInLink)));
        clickButton(*dialog, "copyAddress");
        EXPECT_EQ(QGuiApplication::clipboard()->text(), feedbackAddress());
        // Copying the address also closes the dialog.
        EXPECT_TRUE(waitUntil([&] { return screen.findChild<NoMailAppDialog*>() == nullptr; }));
    }
    // "Close" closes without copying.
    metadataFails = false;
    openerOpens = false;
    openerThrows = false;
    QGuiApplication::clipboard()->setText(QStringLiteral("kept"));
    AboutScreen screen(container);
    screen.show();
    screen.sendFeedback();
    auto* dialog = shownDialog<NoMailAppDialog>(screen);
    ASSERT_NE(dialog, nullptr);
    clickButton(*dialog, "close");
    EXPECT_TRUE(waitUntil([&] { return screen.findChild<NoMailAppDialog*>() == nullptr; }));
    // Closing left the earlier clipboard text in place.
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("kept"));
}

TEST_F(AccountScreens, AboutRowsOpenTheLicences)
{
    // Starting from stageList gives a depth of 1, so opening the agreement from About's row pushes
    // it to depth 2.
    runTask(router->go(QStringLiteral("/stageList")));
    AboutScreen screen(container);
    screen.show();
    QTest::mouseClick(child<QWidget>(screen, "eulaRow"), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return routeName() == QLatin1String("eula"); }));
    EXPECT_EQ(router->depth(), 2) << "pushed on top";
    // Space on the row activates it the same way a click does, and this row opens the licenses
    // dialog instead of a route.
    QTest::keyClick(child<QWidget>(screen, "licensesRow"), Qt::Key_Space);
    auto* licenses = shownDialog<LicensesDialog>(screen);
    ASSERT_NE(licenses, nullptr);
    // The title carries the version from the metadata channel.
    EXPECT_EQ(child<QLabel>(*licenses, "licensesTitle")->text(), QStringLiteral("Vellomar 1.2.0"));
}

TEST_F(AccountScreens, PushedScreensHaveABackControl)
{
    // The router's view is shown so that screens are laid out and their title bars can report the
    // back control as visible.
    std::unique_ptr<QWidget> view(router->view());
    view->resize(800, 600);
    view->show();
    auto backOf = [&]() { return router->currentScreen()->findChild<TitleBar*>(QStringLiteral("titleBar")); };
    runTask(router->go(QStringLiteral("/stageList")));
    router->push(QStringLiteral("/about"));
    ASSERT_TRUE(waitUntil([&] { return routeName() == QLatin1String("about"); }));
    ASSERT_TRUE(waitUntil([&] { return backOf()->isBackVisible(); }));
    QTest::mouseClick(router->currentScreen()->findChild<QWidget*>(QStringLiteral("eulaRow")), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return routeName() == QLatin1String("eula"); }));
    // stageList, about and eula make three entries on the stack.
    EXPECT_EQ(router->depth(), 3);
    ASSERT_TRUE(waitUntil([&] { return backOf()->isBackVisible(); }));
    backOf()->findChild<QToolButton*>(QStringLiteral("backButton"))->click();
    ASSERT_TRUE(waitUntil([&] { return routeName() == QLatin1String("about"); }));
    // Reached directly, the licence has nothing to go back to.
    runTask(router->go(QStringLiteral("/eula")));
    test::spin(20);
    // go replaces the stack, so the depth falls back to one.
    EXPECT_EQ(router->depth(), 1);
    EXPECT_FALSE(backOf()->isBackVisible());
    view.release(); // the router owns its view
}

TEST_F(AccountScreens, LicenceTextRendersHeadingsBoldRunsAndLists)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("eula.md"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The text mixes a heading, a bold run, a list broken by a plain line, raw HTML in an item and
    // a # with no space after it; that last line is not a heading, so two paragraphs result: the
    // bold line and #Hash.
    file.write("# The Title\n\nRead **this** first.\n\n- one\nnot an item\n- two <b>\n\n#Hash\n");
    file.close();
    EulaScreen screen(container, path);
    screen.show();
    // Loading has not finished when show returns, so the phase still reads loading.
    EXPECT_EQ(screen.phase(), EulaScreen::Phase::loading);
    ASSERT_TRUE(waitUntil([&] { return screen.phase() == EulaScreen::Phase::shown; }));
    auto* title = child<QLabel>(screen, "licenceHeading1");
    EXPECT_TRUE(title->font().bold());
    EXPECT_TRUE(title->text().contains(QStringLiteral(">The Title<"))) << title->text().toStdString();
    EXPECT_FALSE(title->text().contains(QLatin1Char('#')));
    const auto paragraphs = screen.findChildren<QLabel*>(QStringLiteral("licenceParagraph"));
    ASSERT_EQ(paragraphs.size(), 2);
    EXPECT_TRUE(paragraphs[0]->text().contains(QStringLiteral("Read <b>this</b> first.")));
    EXPECT_FALSE(paragraphs[0]->text().contains(QStringLiteral("**")));
    EXPECT_TRUE(paragraphs[1]->text().contains(QStringLiteral("#Hash")));
    const auto items = screen.findChildren<QLabel*>(QStringLiteral("licenceListItem"));
    ASSERT_EQ(items.size(), 2);
    // The text is shown as written, never read as markup.
    EXPECT_TRUE(items[1]->text().contains(QStringLiteral("two &lt;b&gt;")));

    // A missing file ends in the failed phase with its message visible.
    EulaScreen missing(container, dir.filePath(QStringLiteral("absent.md")));
    missing.show();
    ASSERT_TRUE(waitUntil([&] { return missing.phase() == EulaScreen::Phase::failed; }));
    EXPECT_TRUE(child<QLabel>(missing, "loadFailed")->isVisible());
    EXPECT_EQ(child<QLabel>(missing, "loadFailed")->text(), QStringLiteral("The license agreement could not be loaded."));

    // The built-in agreement loads.
    EulaScreen builtIn(container);
    builtIn.show();
    // Any end state ends the wait and the phase must then be shown, so a failed load is reported
    // as the wrong phase and not as a timeout.
    ASSERT_TRUE(waitUntil([&] { return builtIn.phase() != EulaScreen::Phase::loading; }));
    EXPECT_EQ(builtIn.phase(), EulaScreen::Phase::shown);
    // More than three second-level headings confirm that real agreement text was parsed.
    EXPECT_GT(builtIn.findChildren<QLabel*>(QStringLiteral("licenceHeading2")).size(), 3);
}

TEST(DeleteAccountDialogTest, OnlyTheExactWordEnablesTheButton)
{
    DeleteAccountDialog dialog;
    dialog.show();
    auto* field = dialog.findChild<QLineEdit*>(QStringLiteral("confirmText"));
    auto* button = dialog.findChild<QPushButton*>(QStringLiteral("deleteAccount"));
    ASSERT_TRUE(field && button);
    EXPECT_EQ(field->maxLength(), 16);
    const struct {
        const char* typed;
        bool enabled;
    } cases[] = {
        {"", false}, {"DELET", false}, {"DELETE", true}, {"  DELETE \t", true},
        {"delete", false}, {"Delete", false}, {"DELETE!", false}, {"DE LETE", false},
    };
    // Surrounding spaces and tabs are ignored, but case and inner spaces count: "  DELETE \t"
    // enables the button, while "Delete" and "DE LETE" do not.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        field->clear();
        QTest::keyClicks(field, QString::fromUtf8(c.typed));
        EXPECT_EQ(button->isEnabled(), c.enabled);
        EXPECT_EQ(dialog.isConfirmed(), c.enabled);
    }
}

// The fixture adds a signed-up account on the server, the router on /about, and two local stages,
// each with a thumbnail file.
class DeleteAccount : public AccountScreens {
protected:
    void SetUp() override
    {
        AccountScreens::SetUp();
        issued = signUpOnServer("ann@example.com", QStringLiteral("Ann"), true);
        runTask(router->go(QStringLiteral("/about")));
        for (const char* name : {"Plate Rack", "El Presidente"}) {
            const QString id = runTask(local->saveStage(defaultScene(QString::fromLatin1(name))));
            // The thumbnail bytes need not be a real picture; only the files are counted.
            runTask(local->writeThumbnail(id, QByteArrayLiteral("\x89PNG not really")));
        }
        // The folder paths are kept now because the folders themselves are expected to be gone
        // after the deletion.
        stagesPath = local->stagesFolder();
        thumbnailsPath = local->thumbnailsFolder();
        ASSERT_EQ(QDir(stagesPath).entryList(QDir::Files).size(), 2);
        ASSERT_EQ(QDir(thumbnailsPath).entryList(QDir::Files).size(), 2);
    }

    // A successful login means the account still exists on the server; AccountError means it is
    // gone.
    bool accountOnServer()
    {
        try {
            server.accounts().login("ann@example.com", "correct horse");
            return true;
        } catch (const devserver::AccountError&) {
            return false;
        }
    }

    // Taps the row and answers the confirmation with DELETE.
    void confirmDeletion(DeleteAccountTile& tile)
    {
        // The click opens the confirmation dialog as a child of the tile, which is where
        // shownDialog looks.
        QTest::mouseClick(&tile, Qt::LeftButton);
        auto* dialog = shownDialog<DeleteAccountDialog>(tile);
        ASSERT_NE(dialog, nullptr);
        QTest::keyClicks(dialog->findChild<QLineEdit*>(QStringLiteral("confirmText")), QStringLiteral("DELETE"));
        clickButton(*dialog, "deleteAccount");
    }

    devserver::IssuedSession issued;
    QString stagesPath;
    QString thumbnailsPath;
};

TEST_F(DeleteAccount, DeletesTheAccountTheSessionAndEveryLocalStage)
{
    // Synchronised first, so the account's stages are on record as its own.
    PlainHttpOptions plain;
    plain.allowLoopbackHttp = true;
    // Loopback HTTP is allowed so that the sync service can reach the local dev server.
    StageSyncService sync(local, std::make_shared<StageApiRepository>(client, plain), storage);
    runTask(sync.syncAll());
    // The per-account record sits next to the stages folder and must name the user after the sync.
    const QString record = QFileInfo(stagesPath).path() + QStringLiteral("/stage_accounts.json");
    ASSERT_TRUE(readFile(record).contains(QByteArray::fromStdString(issued.userId)));

    AboutScreen screen(container);
    screen.show();
    auto* tile = child<DeleteAccountTile>(screen, "deleteAccountTile");
    confirmDeletion(*tile);
    ASSERT_TRUE(waitUntil([&] { return routeName() == QLatin1String("login"); }));
    EXPECT_EQ(requestsTo("DELETE", "/api/users/me").size(), 1u);
    EXPECT_FALSE(accountOnServer());
    // No keychain entry is left; any keys that remain are listed in the failure message.
    EXPECT_TRUE(keychain->values.isEmpty()) << keychain->values.keys().join(u',').toStdString();
    // The folders and the account record are removed, not only emptied.
    EXPECT_FALSE(QDir(stagesPath).exists());
    EXPECT_FALSE(QDir(thumbnailsPath).exists());
    EXPECT_TRUE(runTask(local->listStages()).empty());
    EXPECT_FALSE(QFileInfo::exists(record)) << readFile(record).toStdString();
}

// Another account's stages on this computer are not the deleted account's.
TEST_F(DeleteAccount, AnotherAccountsStagesStay)
{
    // This stage is saved while the repository reports a different signed-in account, so it
    // belongs to that account.
    local->setSignedInAccount([] { return std::optional<QString>(QStringLiteral("bob-on-this-computer")); });
    const QString bobs = runTask(local->saveStage(defaultScene(QStringLiteral("Bob's stage"))));
    runTask(local->writeThumbnail(bobs, QByteArrayLiteral("\x89PNG not really")));
    // The repository switches back to the fixture's account before the sync, so only that
    // account's stages are claimed.
    local->setSignedInAccount([this] { return storage->knownUserId(); });
    PlainHttpOptions plain;
    plain.allowLoopbackHttp = true;
    StageSyncService sync(local, std::make_shared<StageApiRepository>(client, plain), storage);
    runTask(sync.syncAll());

    AboutScreen screen(container);
    screen.show();
    confirmDeletion(*child<DeleteAccountTile>(screen, "deleteAccountTile"));
    ASSERT_TRUE(waitUntil([&] { return routeName() == QLatin1String("login"); }));
    // Only the other account's stage id remains, and its thumbnail stays with it.
    EXPECT_EQ(local->stageIds(), QStringList{bobs});
    EXPECT_TRUE(QFileInfo::exists(local->thumbnailFile(bobs)));
    // One thumbnail is left of the three.
    EXPECT_EQ(QDir(thumbnailsPath).entryList(QDir::Files).size(), 1);
    // Bob finds it when he signs in.
    local->setSignedInAccount([] { return std::optional<QString>(QStringLiteral("bob-on-this-computer")); });
    ASSERT_EQ(runTask(local->listStages()).size(), 1u);
}

TEST_F(DeleteAccount, DismissingTheConfirmationDeletesNothing)
{
    const struct {
        const char* how;
        std::function<void(DeleteAccountDialog&)> dismiss;
    } cases[] = {
        {"Cancel", [](DeleteAccountDialog& d) { clickButton(d, "cancel"); }},
        {"Escape", [](DeleteAccountDialog& d) { QTest::keyClick(&d, Qt::Key_Escape); }},
        {"closed", [](DeleteAccountDialog& d) { d.close(); }},
        {"typed but cancelled",
         [](DeleteAccountDialog& d) {
             QTest::keyClicks(d.findChild<QLineEdit*>(QStringLiteral("confirmText")), QStringLiteral("DELETE"));
             clickButton(d, "cancel");
         }},
    };
    AboutScreen screen(container);
    screen.show();
    auto* tile = child<DeleteAccountTile>(screen, "deleteAccountTile");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.how);
        // The same tile is used for every case, so each case also shows that the tile takes a new
        // tap after a dismissal.
        QTest::mouseClick(tile, Qt::LeftButton);
        auto* dialog = shownDialog<DeleteAccountDialog>(*tile);
        ASSERT_NE(dialog, nullptr);
        c.dismiss(*dialog);
        // The dialog must be gone from the tile's children, not only hidden.
        ASSERT_TRUE(waitUntil([&] { return tile->findChild<DeleteAccountDialog*>() == nullptr; }));
        EXPECT_FALSE(tile->isDeleting());
    }
    // The short spin gives any late request time to appear before the check that none was sent.
    test::spin(50);
    EXPECT_TRUE(requestsTo("DELETE", "/api/users/me").empty());
    EXPECT_TRUE(accountOnServer());
    // The session is still stored.
    EXPECT_FALSE(stored(AuthTokenStorage::accessTokenKey).isEmpty());
    EXPECT_EQ(runTask(local->listStages()).size(), 2u);
    EXPECT_EQ(routeName(), QStringLiteral("about"));
}

TEST_F(DeleteAccount, RefusedDeletionKeepsEverythingAndTheRowWorksAgain)
{
    ScriptedAnswer refused = answer(500);
    // The 150 ms delay keeps the deletion running long enough to see the progress and to tap
    // during it.
    refused.delayMs = 150;
    server.script("DELETE", "/api/users/me", refused);
    AboutScreen screen(container);
    screen.show();
    auto* tile = child<DeleteAccountTile>(screen, "deleteAccountTile");
    confirmDeletion(*tile);
    ASSERT_TRUE(waitUntil([&] { return tile->isDeleting(); }));
    EXPECT_TRUE(child<QWidget>(*tile, "rowProgress")->isVisible());
    // Taps while it runs are ignored.
    QTest::mouseClick(tile, Qt::LeftButton);
    QTest::keyClick(tile, Qt::Key_Space);
    EXPECT_EQ(tile->findChild<DeleteAccountDialog*>(), nullptr);
    ASSERT_TRUE(waitUntil([&] { return !tile->isDeleting(); }));
    const QString notice = currentShortNotice(&screen);
    EXPECT_TRUE(notice.startsWith(QStringLiteral("Could not delete your account: "))) << notice.toStdString();
    // 31 is the length of the prefix "Could not delete your account: ", so the notice must carry a
    // reason after it.
    EXPECT_GT(notice.size(), 31);
    EXPECT_EQ(requestsTo("DELETE", "/api/users/me").size(), 1u);
    EXPECT_TRUE(accountOnServer());
    // The stored access token is still the one issued at sign-up, so a refused deletion leaves the
    // session as it was.
    EXPECT_EQ(stored(AuthTokenStorage::accessTokenKey), QString::fromStdString(issued.accessToken));
    EXPECT_EQ(runTask(local->listStages()).size(), 2u);
    EXPECT_EQ(routeName(), QStringLiteral("about"));
    // This notice lasts 6000 ms: it is still up at 5.9 s and gone at 6.0 s.
    clock->advance(5900);
    EXPECT_FALSE(currentShortNotice(&screen).isEmpty());
    clock->advance(100);
    EXPECT_TRUE(waitUntil([&] { return currentShortNotice(&screen).isEmpty(); }));

    // Usable again: this time the server lets the account go.
    confirmDeletion(*tile);
    ASSERT_TRUE(waitUntil([&] { return routeName() == QLatin1String("login"); }));
    EXPECT_FALSE(accountOnServer());
}

TEST_F(DeleteAccount, LocalDataThatCannotBeRemovedIsReportedAfterTheServerDeletion)
{
    auto undeletable = std::make_shared<UndeletableRepository>(documents.path());
    // The pointer is cast to the base type that the provider holds.
    container.overrideWith(stageLocalRepositoryProvider, std::static_pointer_cast<StageLocalRepository>(undeletable));
    AboutScreen screen(container);
    screen.show();
    auto* tile = child<DeleteAccountTile>(screen, "deleteAccountTile");
    confirmDeletion(*tile);
    // The wait covers both the end of deleting and a notice, since the notice comes after the
    // server deletion.
    ASSERT_TRUE(waitUntil([&] { return !tile->isDeleting() && !currentShortNotice(&screen).isEmpty(); }));
    EXPECT_EQ(currentShortNotice(&screen),
              QStringLiteral("Could not delete your account: cannot delete the folder stages"));
    EXPECT_FALSE(accountOnServer());
    EXPECT_TRUE(keychain->values.isEmpty()) << "the session went with the account";
    EXPECT_EQ(runTask(local->listStages()).size(), 2u);
    // Only the local stages remain, and the route stays on about instead of moving to login.
    EXPECT_EQ(routeName(), QStringLiteral("about"));
}

TEST_F(DeleteAccount, LateDeletionResultChangesNothingOnScreen)
{
    ScriptedAnswer slow = answer(500);
    slow.delayMs = 200;
    server.script("DELETE", "/api/users/me", slow);
    auto* screen = new AboutScreen(container);
    screen->show();
    auto* tile = screen->findChild<DeleteAccountTile*>();
    confirmDeletion(*tile);
    ASSERT_TRUE(waitUntil([&] { return tile->isDeleting(); }));
    // The screen, and the tile with it, is deleted mid-request; the late 500 must not touch the
    // route or the stages.
    delete screen;
    test::spin(400);
    EXPECT_EQ(routeName(), QStringLiteral("about"));
    EXPECT_EQ(runTask(local->listStages()).size(), 2u);
}


// Saves a picture of each screen and dialog of this file (in
// VELLOMAR_PICTURE_DIR, or the temporary folder) for a person to look at;
// fails when one is blank.
TEST_F(AccountScreens, PicturesOfEachScreen)
{
    // Screens are pictured at 900×640 by default; the dialogs pass an empty QSize instead.
    auto save = [](QWidget& w, const char* name, QSize size = QSize(900, 640)) {
        test::savePicture(w, name, size, 100);
    };
    ForgotPasswordScreen forgot(container);
    save(forgot, "screen_forgot_password");
    // Submitting with the address field empty gives the error state for the second picture.
    forgot.submit();
    save(forgot, "screen_forgot_password_error");

    // A 429 gives the reset screen an error message; the changed notice is then shown over it by
    // hand.
    server.script("POST", "/api/auth/reset-password", answer(429));
    ResetPasswordScreen reset(container, QStringLiteral("ann@example.com"));
    save(reset, "screen_reset_password");
    reset.findChild<CodeField*>()->setText(QStringLiteral("123456"));
    reset.findChild<QLineEdit*>(QStringLiteral("password"))->setText(QStringLiteral("12345678"));
    reset.submit();
    ASSERT_TRUE(waitUntil([&] { return !reset.isBusy(); }));
    // The notice runs on the manual clock, so it stays up for the picture.
    showShortNotice(&reset, ResetPasswordScreen::changedNotice(), 4000, clock);
    save(reset, "screen_reset_password_error_notice");

    AboutScreen about(container);
    about.resize(900, 640);
    about.show();
    ASSERT_TRUE(waitUntil([&] { return about.versionInfo().version.has_value(); }));
    save(about, "screen_about");

    EulaScreen eula(container);
    eula.resize(900, 640);
    eula.show();
    ASSERT_TRUE(waitUntil([&] { return eula.phase() == EulaScreen::Phase::shown; }));
    save(eula, "screen_eula");

    DeleteAccountDialog confirm;
    confirm.findChild<QLineEdit*>()->setText(QStringLiteral("DELETE"));
    save(confirm, "dialog_delete_account", QSize());
    NoMailAppDialog noMail(about.versionInfo());
    save(noMail, "dialog_no_mail_app", QSize());
    LicensesDialog licenses(about.versionInfo().version);
    save(licenses, "dialog_licenses", QSize());

    // A failing DELETE delayed by 400 ms holds the tile in its deleting state long enough for one
    // picture and leaves the failure for the next.
    ScriptedAnswer slow = answer(500);
    slow.delayMs = 400;
    server.script("DELETE", "/api/users/me", slow);
    // This fixture has no account of its own, so one is signed up here before the deletion starts.
    signUpOnServer();
    auto* tile = about.findChild<DeleteAccountTile*>();
    // The tile is started directly rather than clicked.
    tile->start();
    auto* dialog = shownDialog<DeleteAccountDialog>(*tile);
    ASSERT_NE(dialog, nullptr);
    dialog->findChild<QLineEdit*>()->setText(QStringLiteral("DELETE"));
    // The dialog is accepted directly after the word is typed, without clicking its button.
    dialog->accept();
    ASSERT_TRUE(waitUntil([&] { return tile->isDeleting(); }));
    save(about, "screen_about_deleting");
    ASSERT_TRUE(waitUntil([&] { return !tile->isDeleting(); }));
    save(about, "screen_about_delete_failed");
}

} // namespace
} // namespace vellomar
