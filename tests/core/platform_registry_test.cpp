#include <gtest/gtest.h>

#include "core/platform/platform_services.h"
#include "support/fake_channels.h"
#include "support/task_helpers.h"

namespace vellomar {
namespace {

TEST(PlatformRegistry, UnregisteredChannelFailsLikeTheService)
{
    PlatformRegistry registry;
    try {
        test::runTask(readAppMetadata(registry));
        FAIL() << "expected a PlatformException";
    } catch (const PlatformException& e) {
        EXPECT_EQ(e.channel(), channels::appMetadata);
        EXPECT_EQ(e.code(), QStringLiteral("unregistered"));
    }
}

TEST(PlatformRegistry, KeepsRegistrationOrderAndReplacesByName)
{
    PlatformRegistry registry;
    auto first = std::make_shared<test::RecordingChannel>();
    auto second = std::make_shared<test::RecordingChannel>([](const QString&, const QVariantMap&) { return QVariant(true); });
    registry.registerChannel(QStringLiteral("b"), first);
    registry.registerChannel(QStringLiteral("a"), first);
    registry.registerChannel(QStringLiteral("b"), second);
    EXPECT_EQ(registry.names(), (QStringList{QStringLiteral("b"), QStringLiteral("a")}));
    EXPECT_TRUE(test::runTask(registry.invoke(QStringLiteral("b"), QStringLiteral("ping"), {{QStringLiteral("x"), 1}})).toBool());
    ASSERT_EQ(second->calls.size(), 1u);
    EXPECT_EQ(second->calls[0].method, QStringLiteral("ping"));
    EXPECT_TRUE(first->calls.empty());
}

TEST(PlatformRegistry, SecureStoreClientReadsMissingKeyAsNone)
{
    PlatformRegistry registry;
    auto store = std::make_shared<test::MemorySecureStore>();
    registry.registerChannel(channels::secureStorage, store);
    SecureStore client(registry);
    EXPECT_EQ(test::runTask(client.read(QStringLiteral("k"))), std::nullopt);
    test::runTask(client.write(QStringLiteral("k"), QStringLiteral("v")));
    EXPECT_EQ(test::runTask(client.read(QStringLiteral("k"))), QStringLiteral("v"));
    test::runTask(client.remove(QStringLiteral("k")));
    EXPECT_EQ(test::runTask(client.read(QStringLiteral("k"))), std::nullopt);
}

} // namespace
} // namespace vellomar
