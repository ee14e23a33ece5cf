// Runs against the real Secret Service: scripts/test starts a private D-Bus
// session with an unlocked gnome-keyring. A case that kills the keyring
// daemon starts a session and a daemon of its own.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QUuid>

#include "core/platform/platform_services.h"
#include "core/routing/app_router.h"
#include "data/api_fixture.h"
#include "features/auth/data/auth_repository.h"
#include "features/auth/data/auth_token_storage.h"
#include "features/auth/presentation/login_screen.h"
#include "plugins/host_plugins.h"
#include "support/private_keyring.h"
#include "support/task_helpers.h"

namespace vellomar::host {
namespace {

// Each run uses a fresh UUID-based key, so entries left by other runs cannot make the first read
// non-empty; the steps cover absent, written, overwritten and removed.
TEST(Keychain, WritesReadsAndDeletesASecretOnTheSecretService)
{
    PlatformRegistry registry;
    // No share presenter and a text of this suite's own; the remaining option is left default.
    registerPlatformServices(registry, {nullptr, QStringLiteral("Vellomar Tests"), {}});
    SecureStore store(registry);
    const QString key = QStringLiteral("test_") + QUuid::createUuid().toString(QUuid::WithoutBraces);

    EXPECT_EQ(test::runTask(store.read(key)), std::nullopt);
    // The non-ASCII character checks that the text survives the store's round trip unchanged.
    test::runTask(store.write(key, QStringLiteral("s3cret token ✓")));
    EXPECT_EQ(test::runTask(store.read(key)), QStringLiteral("s3cret token ✓"));
    test::runTask(store.write(key, QStringLiteral("second")));
    EXPECT_EQ(test::runTask(store.read(key)), QStringLiteral("second"));
    test::runTask(store.remove(key));
    EXPECT_EQ(test::runTask(store.read(key)), std::nullopt);
    // Deleting what is not there succeeds.
    test::runTask(store.remove(key));
}

TEST(Keychain, SessionStoreKeepsTheSessionOnTheSecretService)
{
    PlatformRegistry registry;
    registerPlatformServices(registry, {nullptr, QStringLiteral("Vellomar Session Tests"), {}});
    AuthTokenStorage storage(std::make_shared<SecureStore>(registry));
    // Cleared first, so entries left under the same names by an earlier run cannot satisfy the
    // reads below.
    test::runTask(storage.clear());

    test::runTask(storage.save(QStringLiteral("at_secret"), QStringLiteral("rt_secret"), QStringLiteral("u_1"),
                               QStringLiteral("ann@example.com"), QStringLiteral("Ann Ö"), true));
    EXPECT_EQ(test::runTask(storage.accessToken()), QStringLiteral("at_secret"));
    EXPECT_EQ(test::runTask(storage.refreshToken()), QStringLiteral("rt_secret"));
    EXPECT_EQ(test::runTask(storage.email()), QStringLiteral("ann@example.com"));
    EXPECT_EQ(test::runTask(storage.displayName()), QStringLiteral("Ann Ö"));
    EXPECT_TRUE(test::runTask(storage.emailVerified()));
    // The raw entry is the text the flag is read from.
    EXPECT_EQ(test::runTask(SecureStore(registry).read(QStringLiteral("qv_email_verified"))), QStringLiteral("true"));

    // After clear, the tokens and the name read back as nullopt and the verified flag falls back
    // to false.
    test::runTask(storage.clear());
    EXPECT_EQ(test::runTask(storage.accessToken()), std::nullopt);
    EXPECT_EQ(test::runTask(storage.displayName()), std::nullopt);
    EXPECT_FALSE(test::runTask(storage.emailVerified()));
}

// The sign-in screen with the real account API against the development
// server and the session kept in the real keychain.
class KeychainGone : public test::ApiFixture {
protected:
    void SetUp() override
    {
        // The session bus is chosen once per process, at the first call.
        if (::testing::UnitTest::GetInstance()->test_to_run_count() > 1)
            GTEST_SKIP() << "needs a process of its own (ctest runs each case in one)";
        // The private keyring starts before the base fixture and before the services are
        // registered, so that they meet its session and daemon.
        keyring.emplace();
        ASSERT_TRUE(keyring->isReady());
        ApiFixture::SetUp();
        registerPlatformServices(realRegistry, {nullptr, QStringLiteral("Vellomar Keychain Gone Tests"), {}});
        realStorage = std::make_shared<AuthTokenStorage>(std::make_shared<SecureStore>(realRegistry));
        // The container's token storage and its API client both use the real keychain storage, so
        // a sign-in writes the session to the keyring.
        container.overrideWith(authTokenStorageProvider, realStorage);
        container.overrideWith(apiClientProvider, std::make_shared<ApiClient>(options(), realStorage));
        std::vector<RouteDefinition> routes;
        // Stub routes whose pages are empty widgets; the tests only look at the current route's
        // name.
        for (const char* name : {"login", "stageList", "verifyEmail"}) {
            const QString n = QString::fromLatin1(name);
            routes.push_back({QLatin1Char('/') + n, n, [](const RouteMatch&) { return new QWidget; }, nullptr});
        }
        router = std::make_shared<Router>(routes, nullptr);
        container.overrideWith(appRouterProvider, router);
        // Starting at /login gives the router the current match the sign-in moves away from.
        test::runTask(router->go(QStringLiteral("/login")));
    }

    // Signs in on a fresh sign-in screen and gives its message.
    QString signIn()
    {
        LoginScreen screen(container);
        screen.show();
        screen.findChild<QLineEdit*>(QStringLiteral("email"))->setText(QStringLiteral("ann@example.com"));
        screen.findChild<QLineEdit*>(QStringLiteral("password"))->setText(QStringLiteral("correct horse"));
        screen.submit();
        // Waits up to 20 seconds for the request to end; the message is read even if the wait ran
        // out.
        EXPECT_TRUE(test::waitUntil([&] { return !screen.isBusy(); }, 20000));
        return screen.errorMessage();
    }

    void TearDown() override
    {
        // A case skipped before the keyring was made never ran the base SetUp, so its TearDown is
        // skipped as well.
        if (keyring)
            ApiFixture::TearDown();
    }

    // Optional, so the keyring is only started by a case that actually runs.
    std::optional<test::PrivateKeyring> keyring;
    PlatformRegistry realRegistry;
    std::shared_ptr<AuthTokenStorage> realStorage;
    ProviderContainer container;
    std::shared_ptr<Router> router;
};

TEST_F(KeychainGone, ASignInAfterTheKeyringDaemonWentAwaySaysTheKeychainCouldNotBeReached)
{
    server.accounts().registerAccount("ann@example.com", "correct horse", std::string("Ann"));
    EXPECT_EQ(signIn().toStdString(), "");
    EXPECT_EQ(router->currentMatch()->name, QStringLiteral("stageList"));
    // The first sign-in must have stored a non-empty access token in the real keychain.
    EXPECT_FALSE(test::runTask(realStorage->accessToken()).value_or(QString()).isEmpty());

    // With the daemon gone, the second sign-in must fail with the keychain message and the router
    // must stay on the login route.
    keyring->killDaemon();
    test::runTask(router->go(QStringLiteral("/login")));
    EXPECT_EQ(signIn().toStdString(), "Sign-in failed: The system keychain could not be reached.");
    EXPECT_EQ(router->currentMatch()->name, QStringLiteral("login"));
}

} // namespace
} // namespace vellomar::host
