/*
 * Defines the route table, the redirect that guards each navigation, and the providers the router
 * uses. appRouterProvider builds a Router from appRoutes and a closure that calls appRedirect with
 * the container and the auth token storage read once when the router is made. appRedirect checks
 * in order: the licence route, the access token, the email-verified flag, then the catalogue fetch
 * time from catalogueCheckProvider. Each step answers with a target path, or with nullopt to let
 * the navigation through. Screens are built from the container when their route matches, and a few
 * routes show plain label placeholders.
 */
#include "app_routes.h"

#include <QLabel>

#include "core/log/dev_log.h"
#include "core/platform/platform_registry.h"
#include "core/routing/app_router.h"
#include "features/auth/data/auth_token_storage.h"
#include "features/auth/presentation/login_screen.h"
#include "features/auth/presentation/password_reset_screens.h"
#include "features/auth/presentation/session_notice.h"
#include "features/auth/presentation/verify_email_screen.h"
#include "features/editor/presentation/screen/stage_editor_screen.h"
#include "features/library/data/library_catalog_controller.h"
#include "features/library/presentation/first_run_sync_screen.h"
#include "features/settings/presentation/about_screen.h"
#include "features/settings/presentation/eula_screen.h"
#include "features/stages/presentation/stage_list_screen.h"

namespace vellomar {

namespace {

QWidget* placeholderPage(const QString& text)
{
    // Plain text format shows a path parameter such as a share token literally, never as rich
    // text.
    auto* label = new QLabel(text);
    label->setObjectName(QStringLiteral("placeholderPage"));
    label->setAlignment(Qt::AlignCenter);
    label->setTextFormat(Qt::PlainText);
    return label;
}

QCoro::Task<std::optional<QString>> catalogueFetchedAt(std::shared_ptr<LibraryCatalogController> catalog)
{
    // The controller is held by the shared_ptr parameter across this await. Nullopt means no
    // catalogue was ever stored, which the redirect answers with "/first-run".
    const std::optional<CatalogTime> fetchedAt = co_await catalog->future();
    if (!fetchedAt)
        co_return std::nullopt;
    // The time becomes its raw tick count as text. The redirect only checks that there is a value.
    co_return QString::number(fetchedAt->time_since_epoch().count());
}

// One keychain read of the session for the redirect: its value, or nullopt
// when the keychain could not be read, which is logged and leaves the
// notice for the sign-in screen.
template <class T>
QCoro::Task<std::optional<T>> readSession(ProviderContainer& container, QCoro::Task<T> read)
{
    // Only PlatformException is caught here. Any other exception from the read passes on to the
    // redirect's caller.
    try {
        co_return co_await std::move(read);
    } catch (const PlatformException& e) {
        devLog(QStringLiteral("[Vellomar] session read failed: ") + e.message());
        // The notice is set before returning nullopt, so it is waiting when the redirect sends the
        // user to the sign-in screen.
        container.get(sessionNoticeProvider).setState(keychainUnavailableNotice());
    }
    co_return std::nullopt;
}

} // namespace

const QStringList& signInRoutePaths()
{
    // Built on the first call and shared by every later one.
    static const QStringList paths{QStringLiteral("/login"), QStringLiteral("/signup"), QStringLiteral("/forgot-password"),
                                   QStringLiteral("/reset-password")};
    return paths;
}

const Provider<CatalogueCheck> catalogueCheckProvider{
    "catalogueCheckProvider", [](ProviderContainer& c) {
        ProviderContainer* container = &c;
        // The check reads libraryCatalogProvider each time it is called, not once when the
        // provider is created.
        return std::make_shared<CatalogueCheck>(CatalogueCheck{[container]() {
            return catalogueFetchedAt(container->read(libraryCatalogProvider));
        }});
    }};

QCoro::Task<std::optional<QString>> appRedirect(ProviderContainer& container, AuthTokenStorage& storage,
                                                const RouteMatch& match)
{
    const QString path = match.path;
    // The licence route is answered before any keychain read, so it opens when signed out and also
    // when the keychain fails.
    if (path == QLatin1String("/eula"))
        co_return std::nullopt;

    const bool signInRoute = signInRoutePaths().contains(path);
    // Outer nullopt: the keychain could not be read, which counts as signed out.
    const std::optional<std::optional<QString>> token = co_await readSession(container, storage.accessToken());
    // Example: signed out and going to "/stages", the path is not a sign-in route, so the answer
    // is "/login". Going to "/signup" gives nullopt and is let through.
    if (!token || !*token) {
        if (signInRoute)
            co_return std::nullopt;
        co_return QStringLiteral("/login");
    }
    // A signed-in user who asks for "/login" lands on "/stages".
    if (signInRoute)
        co_return QStringLiteral("/stages");
    // "/verify-email" passes before the verified flag is read, so an unverified user reaches it
    // with no second keychain read.
    if (path == QLatin1String("/verify-email"))
        co_return std::nullopt;

    // If this read fails the answer is "/login", and readSession has already set the notice.
    const std::optional<bool> verified = co_await readSession(container, storage.emailVerified());
    if (!verified)
        co_return QStringLiteral("/login");
    if (!*verified)
        co_return QStringLiteral("/verify-email");
    // "/first-run" is let through before the catalogue check, which would otherwise answer
    // "/first-run" with "/first-run".
    if (path == QLatin1String("/first-run"))
        co_return std::nullopt;

    auto check = container.read(catalogueCheckProvider);
    // Any value counts as fetched. Only a missing time holds the user on first run.
    const std::optional<QString> fetchedAt = co_await check->fetchedAt();
    if (!fetchedAt)
        co_return QStringLiteral("/first-run");
    co_return std::nullopt;
}

std::vector<RouteDefinition> appRoutes(ProviderContainer& c)
{
    // Turns a factory that takes (container, match) into the one-argument page builder a route
    // holds. The container is captured by reference, so it must outlive the returned routes.
    auto screen = [&c](auto make) {
        return [&c, make](const RouteMatch& m) -> QWidget* { return make(c, m); };
    };
    // The fourth member is a route's own redirect. Only "/" has one, sending to "/stages", and "/"
    // has no page builder.
    return {
        {QStringLiteral("/"), QStringLiteral("home"), nullptr,
         [](const RouteMatch&) { return std::optional<QString>(QStringLiteral("/stages")); }},
        {QStringLiteral("/login"), QStringLiteral("login"),
         screen([](ProviderContainer& c, const RouteMatch&) { return new LoginScreen(c); }), nullptr},
        {QStringLiteral("/signup"), QStringLiteral("signUp"),
         screen([](ProviderContainer& c, const RouteMatch&) { return new SignUpScreen(c); }), nullptr},
        {QStringLiteral("/forgot-password"), QStringLiteral("forgotPassword"),
         screen([](ProviderContainer& c, const RouteMatch&) { return new ForgotPasswordScreen(c); }), nullptr},
        {QStringLiteral("/reset-password"), QStringLiteral("resetPassword"),
         screen([](ProviderContainer& c, const RouteMatch& m) {
             // The reset screen gets the address from the link's "email" query parameter.
             return new ResetPasswordScreen(c, m.queryParameter(QStringLiteral("email")));
         }),
         nullptr},
        {QStringLiteral("/verify-email"), QStringLiteral("verifyEmail"),
         screen([](ProviderContainer& c, const RouteMatch&) { return new VerifyEmailScreen(c); }), nullptr},
        {QStringLiteral("/first-run"), QStringLiteral("firstRun"),
         screen([](ProviderContainer& c, const RouteMatch&) { return new FirstRunSyncScreen(c); }), nullptr},
        {QStringLiteral("/shared/:token"), QStringLiteral("sharedStage"),
         [](const RouteMatch& m) {
             // The token path parameter is shown as text in a placeholder label.
             return placeholderPage(QStringLiteral("Shared ") + m.pathParameter(QStringLiteral("token")) +
                                    QStringLiteral(" \u2013 coming in Sprint 4"));
         },
         nullptr},
        {QStringLiteral("/stages"), QStringLiteral("stageList"),
         screen([](ProviderContainer& c, const RouteMatch&) { return new StageListScreen(c); }), nullptr},
        {QStringLiteral("/stages/new"), QStringLiteral("stageNew"),
         screen([](ProviderContainer& c, const RouteMatch&) { return new StageEditorScreen(c); }), nullptr},
        {QStringLiteral("/stages/:stageId/edit"), QStringLiteral("stageEdit"),
         screen([](ProviderContainer& c, const RouteMatch& m) {
             // The edit route passes the stageId path parameter to the editor. "/stages/new"
             // builds the same screen without one.
             return new StageEditorScreen(c, m.pathParameter(QStringLiteral("stageId")));
         }),
         nullptr},
        {QStringLiteral("/stages/:stageId/preview"), QStringLiteral("stagePreview"),
         [](const RouteMatch& m) {
             return placeholderPage(QStringLiteral("Preview ") + m.pathParameter(QStringLiteral("stageId")) +
                                    QStringLiteral(" \u2013 coming in Sprint 4"));
         },
         nullptr},
        {QStringLiteral("/settings"), QStringLiteral("settings"),
         [](const RouteMatch&) { return placeholderPage(QStringLiteral("Settings \u2013 coming later")); }, nullptr},
        {QStringLiteral("/about"), QStringLiteral("about"),
         screen([](ProviderContainer& c, const RouteMatch&) { return new AboutScreen(c); }), nullptr},
        {QStringLiteral("/eula"), QStringLiteral("eula"),
         screen([](ProviderContainer& c, const RouteMatch&) { return new EulaScreen(c); }), nullptr},
    };
}

// Declared by core, which knows no screens.
const Provider<Router> appRouterProvider{"appRouterProvider", [](ProviderContainer& c) {
                                             // The storage is read once and kept for the redirect.
                                             std::shared_ptr<AuthTokenStorage> storage = c.read(authTokenStorageProvider);
                                             // The container is captured as a raw pointer. The
                                             // storage's shared_ptr is held by the closure for as
                                             // long as the router keeps it.
                                             ProviderContainer* container = &c;
                                             return std::make_shared<Router>(
                                                 appRoutes(c), [container, storage](const RouteMatch& m) {
                                                     // Each navigation starts a fresh appRedirect
                                                     // coroutine with the captured container and storage.
                                                     return appRedirect(*container, *storage, m);
                                                 });
                                         }};

} // namespace vellomar
