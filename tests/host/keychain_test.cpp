// Runs against the real Secret Service: scripts/test starts a private D-Bus
// session with an unlocked gnome-keyring.
#include <gtest/gtest.h>

#include <QUuid>

#include "core/platform/platform_services.h"
#include "features/auth/data/auth_token_storage.h"
#include "plugins/host_plugins.h"
#include "support/task_helpers.h"

namespace vellomar::host {
namespace {

TEST(Keychain, WritesReadsAndDeletesASecretOnTheSecretService)
{
    PlatformRegistry registry;
    registerPlatformServices(registry, {nullptr, QStringLiteral("Vellomar Tests")});
    SecureStore store(registry);
    const QString key = QStringLiteral("test_") + QUuid::createUuid().toString(QUuid::WithoutBraces);

    EXPECT_EQ(test::runTask(store.read(key)), std::nullopt);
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
    registerPlatformServices(registry, {nullptr, QStringLiteral("Vellomar Session Tests")});
    AuthTokenStorage storage(std::make_shared<SecureStore>(registry));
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

    test::runTask(storage.clear());
    EXPECT_EQ(test::runTask(storage.accessToken()), std::nullopt);
    EXPECT_EQ(test::runTask(storage.displayName()), std::nullopt);
    EXPECT_FALSE(test::runTask(storage.emailVerified()));
}

} // namespace
} // namespace vellomar::host
