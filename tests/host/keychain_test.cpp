// Runs against the real Secret Service: scripts/test starts a private D-Bus
// session with an unlocked gnome-keyring.
#include <gtest/gtest.h>

#include <QUuid>

#include "core/platform/platform_services.h"
#include "plugins/host_plugins.h"
#include "support/task_helpers.h"

namespace vellomar::host {
namespace {

TEST(Keychain, WritesReadsAndDeletesASecretOnTheSecretService)
{
    PlatformRegistry registry;
    registerGeneratedPlugins(registry, {nullptr, QStringLiteral("Vellomar Tests")});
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

} // namespace
} // namespace vellomar::host
