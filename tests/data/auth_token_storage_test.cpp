/*
 * Exercises AuthTokenStorage directly against a TestSecureStore behind a PlatformRegistry, with no
 * server involved. The tests cover the stored key names and values, which fields later saves keep,
 * how the verified flag is parsed, how keychain failures surface, and how the session epoch stops
 * a refreshed token pair from being written after a clear. CurrentUserName is also checked, both
 * standalone and through a ProviderContainer, as it follows the stored name and email.
 */
#include <gtest/gtest.h>

#include "api_fixture.h"
#include "features/auth/data/auth_token_storage.h"
#include "support/task_helpers.h"

namespace vellomar {
namespace {

using test::runTask;

// A standalone fixture with its own registry and keychain, so each test starts from an empty
// store.
class AuthTokenStorageTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The keychain must be registered before the SecureStore is built over the registry.
        registry.registerChannel(channels::secureStorage, keychain);
        storage = std::make_shared<AuthTokenStorage>(std::make_shared<SecureStore>(registry));
    }

    // Saves fixed tokens, user id and email, letting each test choose only the name and the
    // verified flag.
    void saveSession(std::optional<QString> name, std::optional<bool> verified)
    {
        runTask(storage->save(QStringLiteral("access"), QStringLiteral("refresh"), QStringLiteral("u1"),
                              QStringLiteral("ann@example.com"), name, verified));
    }

    QString stored(const QString& key) const { return keychain->values.value(key); }

    std::shared_ptr<test::TestSecureStore> keychain = std::make_shared<test::TestSecureStore>();
    PlatformRegistry registry;
    std::shared_ptr<AuthTokenStorage> storage;
};

TEST_F(AuthTokenStorageTest, SaveWritesTheSixEntriesUnderTheirKeys)
{
    saveSession(QStringLiteral("Ann"), true);
    // The map must match exactly, so save writes these six keys and nothing else.
    const QMap<QString, QString> expected{{QStringLiteral("qv_access_token"), QStringLiteral("access")},
                                          {QStringLiteral("qv_refresh_token"), QStringLiteral("refresh")},
                                          {QStringLiteral("qv_user_id"), QStringLiteral("u1")},
                                          {QStringLiteral("qv_email"), QStringLiteral("ann@example.com")},
                                          {QStringLiteral("qv_display_name"), QStringLiteral("Ann")},
                                          {QStringLiteral("qv_email_verified"), QStringLiteral("true")}};
    EXPECT_EQ(keychain->values, expected);
    EXPECT_EQ(runTask(storage->accessToken()), QStringLiteral("access"));
    EXPECT_EQ(runTask(storage->refreshToken()), QStringLiteral("refresh"));
    EXPECT_EQ(runTask(storage->userId()), QStringLiteral("u1"));
    EXPECT_EQ(runTask(storage->email()), QStringLiteral("ann@example.com"));
    EXPECT_EQ(runTask(storage->displayName()), QStringLiteral("Ann"));
    EXPECT_TRUE(runTask(storage->emailVerified()));
}

TEST_F(AuthTokenStorageTest, LaterSaveWithoutNameOrFlagKeepsTheStoredOnes)
{
    // For both an absent and an empty name, a save with no flag keeps the previous name and flag
    // but replaces the tokens.
    for (const std::optional<QString>& name : {std::optional<QString>(), std::optional<QString>(QString())}) {
        saveSession(QStringLiteral("Ann"), true);
        runTask(storage->save(QStringLiteral("a2"), QStringLiteral("r2"), QStringLiteral("u1"),
                              QStringLiteral("ann@example.com"), name, std::nullopt));
        EXPECT_EQ(runTask(storage->displayName()), QStringLiteral("Ann"));
        EXPECT_TRUE(runTask(storage->emailVerified()));
        EXPECT_EQ(runTask(storage->accessToken()), QStringLiteral("a2"));
    }
    // An explicit false flag is written out as "false" rather than left alone.
    saveSession(std::nullopt, false);
    EXPECT_FALSE(runTask(storage->emailVerified()));
    EXPECT_EQ(stored(QStringLiteral("qv_email_verified")), QStringLiteral("false"));
}

TEST_F(AuthTokenStorageTest, ClearRemovesEverything)
{
    saveSession(QStringLiteral("Ann"), true);
    runTask(storage->clear());
    EXPECT_TRUE(keychain->values.isEmpty());
    EXPECT_EQ(runTask(storage->accessToken()), std::nullopt);
    EXPECT_EQ(runTask(storage->refreshToken()), std::nullopt);
    EXPECT_EQ(runTask(storage->userId()), std::nullopt);
    EXPECT_EQ(runTask(storage->email()), std::nullopt);
    EXPECT_EQ(runTask(storage->displayName()), std::nullopt);
    EXPECT_FALSE(runTask(storage->emailVerified()));
}

TEST_F(AuthTokenStorageTest, FlagIsTrueOnlyForExactlyTrue)
{
    // Only the exact lowercase "true" counts as verified. Other casings, "1", "yes", leading
    // spaces and an empty string all read as false.
    const std::pair<QString, bool> cases[] = {{QStringLiteral("true"), true},  {QStringLiteral("TRUE"), false},
                                              {QStringLiteral("True"), false}, {QStringLiteral("1"), false},
                                              {QStringLiteral("yes"), false},  {QStringLiteral(" true"), false},
                                              {QString(), false}};
    for (const auto& [text, expected] : cases) {
        keychain->values[QStringLiteral("qv_email_verified")] = text;
        EXPECT_EQ(runTask(storage->emailVerified()), expected) << text.toStdString();
    }
    runTask(storage->setEmailVerified(true));
    EXPECT_EQ(stored(QStringLiteral("qv_email_verified")), QStringLiteral("true"));
    runTask(storage->setEmailVerified(false));
    EXPECT_EQ(stored(QStringLiteral("qv_email_verified")), QStringLiteral("false"));
}

TEST_F(AuthTokenStorageTest, KeychainFailuresReachTheCaller)
{
    // Makes keychain operations fail, so reads, saves and clears must all rethrow
    // PlatformException.
    keychain->failing = true;
    EXPECT_THROW(runTask(storage->accessToken()), PlatformException);
    EXPECT_THROW(saveSession(QStringLiteral("Ann"), true), PlatformException);
    EXPECT_THROW(runTask(storage->clear()), PlatformException);
}

TEST_F(AuthTokenStorageTest, RefreshedPairIsNotWrittenOnceTheSessionWasCleared)
{
    saveSession(QStringLiteral("Ann"), true);
    // A stale epoch writes nothing at all.
    const quint64 before = storage->sessionEpoch();
    runTask(storage->clear());
    EXPECT_FALSE(runTask(storage->saveRefreshed(before, QStringLiteral("a2"), QStringLiteral("r2"),
                                                QStringLiteral("u1"), QStringLiteral("e"))));
    EXPECT_TRUE(keychain->values.isEmpty());

    // A sign-out that starts while the pair is being written stops the rest.
    saveSession(QStringLiteral("Ann"), true);
    // Each keychain call now finishes on a later event-loop turn. The clear started after the
    // write can then land between the write's steps.
    keychain->deferred = true;
    auto writing = storage->saveRefreshed(storage->sessionEpoch(), QStringLiteral("a2"), QStringLiteral("r2"),
                                          QStringLiteral("u1"), QStringLiteral("e"));
    auto clearing = storage->clear();
    // The interrupted write must report false and leave no entries behind.
    EXPECT_FALSE(runTask(std::move(writing)));
    runTask(std::move(clearing));
    EXPECT_TRUE(keychain->values.isEmpty()) << keychain->values.keys().join(QLatin1Char(',')).toStdString();
}

TEST_F(AuthTokenStorageTest, RefreshedPairLeavesNameAndFlagAlone)
{
    saveSession(QStringLiteral("Ann"), true);
    // A current epoch lets the write through. It replaces only the token pair and keeps the stored
    // name and flag.
    EXPECT_TRUE(runTask(storage->saveRefreshed(storage->sessionEpoch(), QStringLiteral("a2"), QStringLiteral("r2"),
                                               QStringLiteral("u1"), QStringLiteral("ann@example.com"))));
    EXPECT_EQ(stored(QStringLiteral("qv_access_token")), QStringLiteral("a2"));
    EXPECT_EQ(stored(QStringLiteral("qv_refresh_token")), QStringLiteral("r2"));
    EXPECT_EQ(stored(QStringLiteral("qv_display_name")), QStringLiteral("Ann"));
    EXPECT_EQ(stored(QStringLiteral("qv_email_verified")), QStringLiteral("true"));
}

// Reuses the storage fixture for the name-provider tests.
class CurrentUserNameTest : public AuthTokenStorageTest {};

TEST_F(CurrentUserNameTest, PrefersDisplayNameThenEmailThenEmpty)
{
    struct Case {
        std::optional<QString> name;
        std::optional<QString> email;
        QString expected;
    };
    // Display name first, then email. An empty name falls through to the email, and with neither
    // stored the result is an empty string.
    const Case cases[] = {
        {QStringLiteral("Ann"), QStringLiteral("ann@example.com"), QStringLiteral("Ann")},
        {QString(), QStringLiteral("ann@example.com"), QStringLiteral("ann@example.com")},
        {std::nullopt, QStringLiteral("ann@example.com"), QStringLiteral("ann@example.com")},
        {std::nullopt, std::nullopt, QString()},
    };
    for (const auto& c : cases) {
        keychain->values.clear();
        if (c.name)
            keychain->values[QStringLiteral("qv_display_name")] = *c.name;
        if (c.email)
            keychain->values[QStringLiteral("qv_email")] = *c.email;
        // The name loads asynchronously, so the test waits for a value before checking both
        // state() and read().
        CurrentUserName name(storage);
        ASSERT_TRUE(test::waitUntil([&] { return name.state().hasValue(); }));
        EXPECT_EQ(name.state().requireValue(), c.expected);
        EXPECT_EQ(runTask(name.read()), c.expected);
    }
}

TEST_F(CurrentUserNameTest, FollowsSignOutAndTheNextSignIn)
{
    ProviderContainer container;
    // Points the provider at the fixture's storage, so the clear and the later save below reach
    // the name it exposes.
    container.overrideWith(authTokenStorageProvider, storage);
    saveSession(QStringLiteral("Ann"), true);
    auto name = container.read(currentUserNameProvider);
    ASSERT_TRUE(test::waitUntil([&] { return name->state() == AsyncValue<QString>::data(QStringLiteral("Ann")); }));

    runTask(storage->clear());
    // After the clear the name becomes an empty value rather than an error.
    ASSERT_TRUE(test::waitUntil([&] { return name->state() == AsyncValue<QString>::data(QString()); }));

    runTask(storage->save(QStringLiteral("a"), QStringLiteral("r"), QStringLiteral("u2"),
                          QStringLiteral("bob@example.com"), std::nullopt, false));
    EXPECT_TRUE(test::waitUntil(
        [&] { return name->state() == AsyncValue<QString>::data(QStringLiteral("bob@example.com")); }));
}

TEST_F(CurrentUserNameTest, KeychainFailureGivesAnError)
{
    keychain->failing = true;
    CurrentUserName name(storage);
    // Waits for loading to finish, because a keychain failure should end in an error state, not a
    // value.
    ASSERT_TRUE(test::waitUntil([&] { return !name.state().isLoading(); }));
    EXPECT_TRUE(name.state().hasError());
}

} // namespace
} // namespace vellomar
