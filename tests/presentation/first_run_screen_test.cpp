/*
 * Tests the first-run library sync screen against the dev server. The fixture signs up, points the
 * container at the real catalogue controller (stored under a temporary directory and fed by the
 * API repository), and builds a router of three blank routes that starts at /firstRun. Each test
 * builds a screen on that container and scripts or stops the props endpoint. It then waits on the
 * router's current route name or the screen's busy flag to see where the screen leads. Failure log
 * lines are collected through DevLogCapture so they can be counted.
 */
#include <gtest/gtest.h>

#include <QPushButton>
#include <QTemporaryDir>

#include "app_routes.h"
#include "core/log/dev_log.h"
#include "core/routing/app_router.h"
#include "data/api_fixture.h"
#include "features/library/data/api_prop_library_repository.h"
#include "features/library/data/library_catalog_controller.h"
#include "features/library/data/library_catalog_store.h"
#include "features/library/data/prop_library_repository.h"
#include "features/library/presentation/first_run_sync_screen.h"
#include "presentation/picture_support.h"

namespace vellomar {
namespace {

using test::runTask;
using test::waitUntil;

// The first-run screen with the real catalogue controller against the dev
// server, a signed-in verified session and a router of plain labels.
class FirstRunScreen : public test::ApiFixture {
protected:
    // Every override is made here, before any test body builds a screen, so each screen reads the
    // same storage, client, controller and router from the container.
    void SetUp() override
    {
        ApiFixture::SetUp();
        signUpOnServer();
        container.overrideWith(authTokenStorageProvider, storage);
        container.overrideWith(apiClientProvider, client);
        // The store writes under a fresh QTemporaryDir, so each test starts without a stored
        // catalogue, and the directory is removed with the fixture.
        container.overrideWith(libraryCatalogProvider,
                               std::make_shared<LibraryCatalogController>(
                                   std::make_shared<PropLibraryRepository>(),
                                   std::make_shared<LibraryCatalogStore>(documents.path()),
                                   std::make_shared<ApiPropLibraryRepository>(client)));
        std::vector<RouteDefinition> routes;
        // Each route has the path "/name" and the name itself, e.g. "stageList" becomes
        // "/stageList" named "stageList", which is what routeName() is compared against.
        for (const char* name : {"firstRun", "stageList", "login"}) {
            const QString n = QString::fromLatin1(name);
            routes.push_back({QLatin1Char('/') + n, n, [](const RouteMatch&) { return new QWidget; }, nullptr});
        }
        router = std::make_shared<Router>(routes, nullptr);
        container.overrideWith(appRouterProvider, router);
        runTask(router->go(QStringLiteral("/firstRun")));
    }

    // Yields an empty string when nothing matches, so route checks fail rather than dereference a
    // null match.
    QString routeName() const { return router->currentMatch() ? router->currentMatch()->name : QString(); }

    QTemporaryDir documents;
    ProviderContainer container;
    std::shared_ptr<Router> router;
};

TEST_F(FirstRunScreen, OpeningDownloadsOnceAndGoesToTheStageList)
{
    FirstRunSyncScreen screen(container);
    // Checked before show(), so the screen must already be busy once constructed.
    EXPECT_TRUE(screen.isBusy());
    screen.show();
    ASSERT_TRUE(waitUntil([&] { return routeName() == QLatin1String("stageList"); }));
    // Exactly one GET proves that opening and finishing the sync fetches the catalogue only once.
    EXPECT_EQ(requestsTo("GET", "/api/library/props").size(), 1u);
    // The catalogue is stored: the router will no longer send anyone here.
    EXPECT_TRUE(runTask(container.read(catalogueCheckProvider)->fetchedAt()).has_value());
}

TEST_F(FirstRunScreen, EveryFailureShowsOneMessageAndTryAgainRetries)
{
    // Four answers that must all count as failures: a server error, an empty props list, a
    // top-level array, and a prop with nothing but an id.
    const struct {
        int status;
        const char* body;
    } failures[] = {{500, "{}"}, {200, "{\"props\":[]}"}, {200, "[]"}, {200, "{\"props\":[{\"id\":1}]}"}};
    // A new screen is built for each answer while the router stays on /firstRun, so each iteration
    // must leave the route unchanged.
    for (const auto& f : failures) {
        SCOPED_TRACE(f.body);
        devserver::ScriptedAnswer answer;
        answer.status = f.status;
        answer.body = f.body;
        server.script("GET", "/api/library/props", answer);
        FirstRunSyncScreen screen(container);
        // Recreated per iteration, so the single-line check covers only this answer.
        QStringList logged;
        DevLogCapture capture([&](const QString& l) { logged << l; });
        screen.show();
        ASSERT_TRUE(waitUntil([&] { return !screen.isBusy(); }));
        EXPECT_EQ(screen.errorMessage(), QStringLiteral("Could not reach Vellomar. Check your connection and try again."));
        ASSERT_EQ(logged.size(), 1);
        EXPECT_TRUE(logged[0].startsWith(QStringLiteral("[Vellomar] first-run library sync failed: ")));
        auto* tryAgain = screen.findChild<QWidget*>(QStringLiteral("tryAgain"));
        EXPECT_TRUE(tryAgain->isVisible());
        EXPECT_EQ(routeName(), QStringLiteral("firstRun"));
    }

    // Try Again hides the message and the buttons while it runs, then succeeds.
    devserver::ScriptedAnswer slow;
    // The first attempt gets this 500; the retry below still reaches stageList, so the scripted
    // answer does not also serve the retry.
    slow.status = 500;
    server.script("GET", "/api/library/props", slow);
    FirstRunSyncScreen screen(container);
    DevLogCapture capture([](const QString&) {});
    screen.show();
    ASSERT_TRUE(waitUntil([&] { return !screen.isBusy(); }));
    // Busy and hidden buttons are checked straight after tryAgain(), before the wait lets the
    // request finish.
    screen.tryAgain();
    EXPECT_TRUE(screen.isBusy());
    EXPECT_FALSE(screen.findChild<QWidget*>(QStringLiteral("tryAgain"))->isVisible());
    EXPECT_FALSE(screen.findChild<QWidget*>(QStringLiteral("signOut"))->isVisible());
    ASSERT_TRUE(waitUntil([&] { return routeName() == QLatin1String("stageList"); }));
}

TEST_F(FirstRunScreen, SignOutReachesTheSignInRouteEvenWithoutTheServer)
{
    devserver::ScriptedAnswer failing;
    failing.status = 500;
    server.script("GET", "/api/library/props", failing);
    FirstRunSyncScreen screen(container);
    DevLogCapture capture([](const QString&) {});
    screen.show();
    ASSERT_TRUE(waitUntil([&] { return !screen.isBusy(); }));
    // Stopping the server after the failure makes sign-out run with no server at all; the wait
    // below allows up to 15000 ms for it.
    server.stop();
    screen.findChild<QPushButton*>(QStringLiteral("signOut"))->click();
    ASSERT_TRUE(waitUntil([&] { return routeName() == QLatin1String("login"); }, 15000));
    // An empty stored access token shows sign-out cleared the credentials locally despite the
    // unreachable server.
    EXPECT_TRUE(stored(AuthTokenStorage::accessTokenKey).isEmpty());
}

// Pictures of the screen for a person to look at: while it downloads (the
// progress circle alone under the texts) and after a failure (the message,
// Try Again and Sign out).
TEST_F(FirstRunScreen, PicturesWhileBusyAndAfterAFailure)
{
    devserver::ScriptedAnswer failing;
    failing.status = 500;
    // The 500 ms delay keeps the request pending, so the first picture shows the busy state.
    failing.delayMs = 500;
    server.script("GET", "/api/library/props", failing);
    FirstRunSyncScreen screen(container);
    DevLogCapture capture([](const QString&) {});
    test::savePicture(screen, "first_run_busy", QSize(600, 520), 50);
    EXPECT_TRUE(screen.isBusy());
    ASSERT_TRUE(waitUntil([&] { return !screen.isBusy(); }));
    test::savePicture(screen, "first_run_failed", QSize(600, 520), 50);
}

} // namespace
} // namespace vellomar
