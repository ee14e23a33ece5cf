/*
 * Tests start-up and the root widget. appMain either installs only a misconfigured screen, when a
 * start-up address check refuses the address, or creates the root and hands it to the embedding.
 * The VellomarApp tests replace the sync service with a counter and drive application state
 * changes by hand, to pin down when a synchronisation run starts. The session tests run against
 * the ApiFixture server with providers overridden in a ProviderContainer. They follow the router
 * until a refused session ends on the sign-in screen with its notice shown, and check that an open
 * editor dialog still saves its edit first.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>

#include <QTemporaryDir>

#include "app_entry.h"
#include "app_routes.h"
#include "editor_screen_support.h"
#include "viewport_test_support.h"
#include "core/platform/platform_registry.h"
#include "core/routing/app_router.h"
#include "data/api_fixture.h"
#include "features/auth/presentation/login_screen.h"
#include "features/auth/presentation/session_notice.h"
#include "features/editor/presentation/screen/stage_editor_screen.h"
#include "features/editor/presentation/stage_info/stage_info_dialog.h"
#include "features/library/data/library_catalog_store.h"
#include "features/stages/data/stage_api_repository.h"
#include "features/stages/data/stage_local_repository.h"
#include "features/stages/data/stage_sync_service.h"
#include "misconfigured_screen.h"
#include "presentation/picture_support.h"
#include "support/fake_channels.h"
#include "support/task_helpers.h"
#include "vellomar_app.h"

namespace vellomar {
namespace {

using test::CountingSync;

// Stands in for the host: it keeps whatever appMain installs, the root widget and the title, and
// serves its own registry so tests can register channels before the app starts.
class FakeEmbedding : public AppEmbedding {
public:
    PlatformRegistry& platformRegistry() override { return registry; }
    void setRootWidget(QWidget* w) override { root = w; }
    void setTitle(const QString& t) override { title = t; }

    PlatformRegistry registry;
    // Stays null until appMain installs a widget; tests read it to tell which screen was put in
    // place.
    QWidget* root = nullptr;
    QString title;
};

// Registers recording fakes on every channel, to prove nothing calls them.
std::vector<std::shared_ptr<test::RecordingChannel>> recordAllChannels(PlatformRegistry& registry)
{
    // The registry gets one shared pointer to each recorder and this vector keeps another, so the
    // test can read each recorder's calls after start-up.
    std::vector<std::shared_ptr<test::RecordingChannel>> out;
    for (const QString& name : {channels::secureStorage, channels::appMetadata, channels::pdfSharing, channels::shareSheet,
                                channels::preferences, channels::sqlite, channels::urlOpener}) {
        out.push_back(std::make_shared<test::RecordingChannel>());
        registry.registerChannel(name, out.back());
    }
    return out;
}

// The second StartOptions field turns the address check on; with it on, a loopback address builds
// neither container nor root, sets no title and calls no platform channel.
TEST(AppStart, LocalAddressShowsOnlyTheMisconfiguredScreen)
{
    FakeEmbedding embedding;
    auto recorders = recordAllChannels(embedding.registry);
    auto app = appMain(embedding, StartOptions{QStringLiteral("https://localhost:8443"), true});
    ASSERT_NE(embedding.root, nullptr);
    // Showing and spinning for 50 ms gives any deferred start-up work a chance to reach a channel
    // before the recorders are checked.
    embedding.root->show();
    test::spin(50);

    EXPECT_NE(qobject_cast<MisconfiguredScreen*>(embedding.root), nullptr);
    EXPECT_EQ(app->container(), nullptr);
    EXPECT_EQ(app->root(), nullptr);
    EXPECT_TRUE(embedding.title.isEmpty());
    auto* heading = embedding.root->findChild<QLabel*>(QStringLiteral("heading"));
    auto* message = embedding.root->findChild<QLabel*>(QStringLiteral("message"));
    ASSERT_TRUE(heading && message);
    EXPECT_EQ(heading->text(), QStringLiteral("This build is misconfigured"));
    EXPECT_TRUE(heading->font().bold());
    EXPECT_EQ(heading->font().pointSize(), 20);
    // Only the first sentence is compared, because the message goes on past it.
    EXPECT_TRUE(message->text().startsWith(
        QStringLiteral("It points at https://localhost:8443, which is not reachable from this device. ")));
    for (const auto& r : recorders)
        EXPECT_TRUE(r->calls.empty());
}

TEST(AppStart, OrdinaryHttpsHostStartsTheRoot)
{
    FakeEmbedding embedding;
    // An ordinary HTTPS host passes the check, so the root is created, installed as the
    // embedding's root and titled, and the default locale is en_US afterwards.
    auto app = appMain(embedding, StartOptions{QStringLiteral("https://api.example.test"), true});
    ASSERT_NE(app->root(), nullptr);
    EXPECT_EQ(embedding.root, app->root());
    EXPECT_EQ(embedding.title, QStringLiteral("Vellomar"));
    EXPECT_EQ(QLocale().name(), QStringLiteral("en_US"));
}

TEST(AppStart, DevelopmentBuildSkipsTheCheck)
{
    FakeEmbedding embedding;
    // With the check turned off, even a plain-http loopback address starts the root.
    auto app = appMain(embedding, StartOptions{QStringLiteral("http://127.0.0.1:8787"), false});
    EXPECT_NE(app->root(), nullptr);
}

TEST(AppRoot, SyncsOnceAfterTheFirstFrameAndOnEachReturnToTheForeground)
{
    ProviderContainer container;
    // Overriding the provider puts a counter in place of the real sync service, so each run can be
    // counted without a server.
    auto sync = std::make_shared<CountingSync>();
    container.overrideWith<StageSyncService>(stageSyncServiceProvider, sync);
    VellomarApp root(container);
    // Spinning before show proves that constructing the root alone starts no run.
    test::spin(20);
    EXPECT_EQ(sync->calls, 0) << "no sync before the first frame";

    root.show();
    // waitUntil polls until the first shown frame has started exactly one run.
    ASSERT_TRUE(test::waitUntil([&] { return sync->calls == 1; }));

    // The first activation at start is not a return to the foreground.
    root.onApplicationStateChanged(Qt::ApplicationActive);
    EXPECT_EQ(sync->calls, 1);
    // Going inactive or hidden starts nothing; only the next change back to active counts as a
    // return.
    root.onApplicationStateChanged(Qt::ApplicationInactive);
    root.onApplicationStateChanged(Qt::ApplicationHidden);
    EXPECT_EQ(sync->calls, 1);
    root.onApplicationStateChanged(Qt::ApplicationActive);
    EXPECT_EQ(sync->calls, 2);
    // Staying active is no new return.
    root.onApplicationStateChanged(Qt::ApplicationActive);
    EXPECT_EQ(sync->calls, 2);
    // Suspended also counts as having left, so the following activation syncs again.
    root.onApplicationStateChanged(Qt::ApplicationSuspended);
    root.onApplicationStateChanged(Qt::ApplicationActive);
    EXPECT_EQ(sync->calls, 3);

    // Hiding and showing the widget again must not count as a new first frame.
    root.hide();
    root.show();
    test::spin(20);
    EXPECT_EQ(sync->calls, 3) << "showing again is not a first frame";
}

// Two copies of the program started with one expired access token: the
// other spent the refresh token first, so the server takes this copy's
// refresh for a stolen token and ends the session. The stage list then gives
// way to the sign-in screen at once, saying why.
class SessionRefusedTest : public test::ApiFixture {};

TEST_F(SessionRefusedTest, ARefusedRefreshShowsTheSignInScreenAtOnce)
{
    // A 1 ms lifetime means the stored access token has already expired when the app starts, so
    // its first request needs a refresh.
    setAccessTokenLifetime(std::chrono::milliseconds(1));
    // The issued session's tokens end up in the fixture's storage; spending its refresh token on
    // the server next leaves the app holding one the server refuses.
    const devserver::IssuedSession issued = signUpOnServer();
    // The other copy's refresh.
    server.accounts().refresh(issued.refreshToken);
    // Spinning lets at least the 1 ms lifetime pass.
    test::spin(5);

    // A temporary folder keeps the local stage repository away from the user's own documents.
    QTemporaryDir documents;
    ProviderContainer container;
    container.overrideWith(authTokenStorageProvider, storage);
    container.overrideWith(apiClientProvider, client);
    container.overrideWith(platformRegistryProvider, registry);
    container.overrideWith(stageLocalRepositoryProvider, std::make_shared<StageLocalRepository>(documents.path()));
    PlainHttpOptions plain = PlainHttpClient::defaultOptions();
    // The fixture's server is reached over plain http on loopback, which the default options would
    // not allow.
    plain.allowLoopbackHttp = true;
    container.overrideWith(stageApiRepositoryProvider, std::make_shared<StageApiRepository>(client, plain));
    // Any stored catalogue value makes the redirect show the stage list instead of sending the
    // user to the first-run route.
    container.overrideWith(catalogueCheckProvider, std::make_shared<CatalogueCheck>(CatalogueCheck{
                                                       []() -> QCoro::Task<std::optional<QString>> {
                                                           co_return QStringLiteral("1");
                                                       }}));
    VellomarApp root(container);
    auto router = container.read(appRouterProvider);
    // Waiting for the stage list before show makes sure the refusal comes from the first-frame
    // sync run, not from start-up.
    ASSERT_TRUE(test::waitUntil([&] { return router->currentMatch() && router->currentMatch()->name == "stageList"; }));
    // The first frame starts a synchronisation run, whose request is refused.
    root.show();
    // The longer 10 s limit covers the round trips of the refused refresh.
    ASSERT_TRUE(test::waitUntil([&] { return router->currentMatch()->name == QLatin1String("login"); }, 10000));
    // The refused session leaves nothing in the keychain.
    EXPECT_TRUE(keychain->values.isEmpty());
    auto* login = qobject_cast<LoginScreen*>(router->currentScreen());
    ASSERT_NE(login, nullptr);
    bool shown = false;
    // The notice counts only if some label both has the text and is visible.
    for (QLabel* label : login->findChildren<QLabel*>())
        shown |= label->text() == sessionEndedNotice() && label->isVisible();
    EXPECT_TRUE(shown);
    test::savePicture(root, "i26-session-ended");
}

// The session is refused while a dialog of the editor is open (the program
// came back to the foreground with the stage information open, and its
// synchronisation run was refused): the editor stays under the dialog until
// it closes, so that what the dialog takes still reaches the stage file.
TEST_F(SessionRefusedTest, AnEditorDialogOpenWhenTheSessionIsRefusedKeepsItsEdits)
{
    signUpOnServer();
    QTemporaryDir documents;
    auto stages = std::make_shared<StageLocalRepository>(documents.path());
    // saveStage returns the new stage's id, used for the edit route below.
    const QString id = test::runTask(stages->saveStage(defaultScene(QStringLiteral("Bay 2"))));
    ProviderContainer container;
    container.overrideWith(authTokenStorageProvider, storage);
    container.overrideWith(apiClientProvider, client);
    container.overrideWith(platformRegistryProvider, registry);
    container.overrideWith(stageLocalRepositoryProvider, stages);
    // Fakes for sync, viewport, thumbnails and the catalogue store let the editor load without a
    // sync run, real rendering or the user's files.
    container.overrideWith<StageSyncService>(stageSyncServiceProvider, std::make_shared<CountingSync>());
    container.overrideWith<ViewportAssets>(viewportAssetsProvider, std::make_shared<test::FakeViewportAssets>());
    container.overrideWith<ThumbnailService>(thumbnailServiceProvider, std::make_shared<test::RecordingThumbnails>());
    container.overrideWith(libraryCatalogStoreProvider, std::make_shared<LibraryCatalogStore>(documents.path()));
    container.overrideWith(catalogueCheckProvider, std::make_shared<CatalogueCheck>(CatalogueCheck{
                                                       []() -> QCoro::Task<std::optional<QString>> {
                                                           co_return QStringLiteral("1");
                                                       }}));
    VellomarApp root(container);
    root.resize(1100, 760);
    root.show();
    auto router = container.read(appRouterProvider);
    ASSERT_TRUE(test::waitUntil([&] { return router->currentMatch() && router->currentMatch()->name == "stageList"; }));
    // Opening the editor by route; the wait below ends only once the editor has loaded its stage.
    router->push(QStringLiteral("/stages/") + id + QStringLiteral("/edit"));
    ASSERT_TRUE(test::waitUntil([&] {
        auto* editor = qobject_cast<StageEditorScreen*>(router->currentScreen());
        return editor && editor->isLoaded();
    }));
    // The dialog may appear later, so it is looked up by polling; QPointer turns null if the
    // dialog is destroyed.
    showStageInfoDialog(root.window(), container);
    QPointer<StageInfoDialog> dialog;
    ASSERT_TRUE(test::waitUntil([&] { return bool(dialog = root.window()->findChild<StageInfoDialog*>()); }));

    // What the token refresh does when the server refuses it.
    test::runTask(storage->clear());
    storage->sessionRefused();
    test::spin(20);

    // While the dialog is open the router keeps the editor as its current screen.
    EXPECT_NE(qobject_cast<StageEditorScreen*>(router->currentScreen()), nullptr) << "the editor stays under the dialog";
    test::savePicture(root, "review-session-refused-under-a-dialog", QSize(1100, 760));

    // The user goes on typing in the dialog, and closes it.
    CommitTextField* name = dialog->field(QStringLiteral("Stage Name"));
    ASSERT_NE(name, nullptr);
    name->lineEdit()->setText(QStringLiteral("Bay 2, steel added"));
    dialog->done(QDialog::Accepted);

    // Closing the dialog lets the pending move to sign-in happen; the stored stage is polled
    // because the save may finish later, and on failure the stored name is printed.
    ASSERT_TRUE(test::waitUntil([&] { return router->currentMatch()->name == QLatin1String("login"); }));
    ASSERT_TRUE(test::waitUntil([&] {
        const std::optional<StageScene> stored = test::runTask(stages->loadStage(id));
        return stored && stored->name == QStringLiteral("Bay 2, steel added");
    })) << test::runTask(stages->loadStage(id))->name.toStdString();
    auto* login = qobject_cast<LoginScreen*>(router->currentScreen());
    ASSERT_NE(login, nullptr);
    bool shown = false;
    for (QLabel* label : login->findChildren<QLabel*>())
        shown |= label->text() == sessionEndedNotice() && label->isVisible();
    EXPECT_TRUE(shown);
    test::savePicture(root, "review-session-refused-after-the-dialog", QSize(1100, 760));
}

} // namespace
} // namespace vellomar
