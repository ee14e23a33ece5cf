// Two of something on one computer, the whole program under Xvfb: two starts
// of the program on one home, and two accounts taking turns on one
// computer. Pictures go to VELLOMAR_PICTURE_DIR (or the working folder).
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QUuid>

#include <nlohmann/json.hpp>

#include "core/routing/app_router.h"
#include "core/ui/progress_circle.h"
#include "dev_server.h"
#include "e2e/e2e_support.h"
#include "core/platform/platform_services.h"
#include "features/auth/data/auth_token_storage.h"
#include "features/auth/presentation/session_notice.h"
#include "features/auth/presentation/sign_out.h"
#include "features/stages/data/stage_api_repository.h"
#include "features/stages/data/stage_local_repository.h"
#include "features/stages/presentation/stage_card.h"
#include "features/stages/presentation/stage_list_screen.h"
#include "main_window.h"
#include "support/private_keyring.h"
#include "support/task_helpers.h"

namespace vellomar::host {
namespace {

using devserver::DevServer;
using e2e::PrivateHome;
using e2e::awaitShown;
using e2e::pictureDir;
using e2e::shown;

// The whole screen, other programs' windows included.
void saveScreen(const QString& name)
{
    QGuiApplication::primaryScreen()->grabWindow(0).save(pictureDir() + u'/' + name + QStringLiteral(".png"));
}

// The ids of the visible top-level windows named "Vellomar" on the display.
QStringList programWindows()
{
    QProcess search;
    search.start(QStringLiteral("xdotool"),
                 {QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"),
                  QStringLiteral("^Vellomar$")});
    search.waitForFinished(10000);
    return QString::fromLatin1(search.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
}

// A second click on the program's icon while it runs: the second process
// hands over to the first and ends; one window stays.
TEST(TwoStarts, TheSecondHandsOverAndEndsWithinTenSeconds)
{
    QTemporaryDir home;
    QTemporaryDir runtime;
    ASSERT_TRUE(home.isValid() && runtime.isValid());
    QFile::setPermissions(runtime.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), home.path());
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home.path() + QStringLiteral("/.config"));
    environment.insert(QStringLiteral("XDG_DATA_HOME"), home.path() + QStringLiteral("/.local/share"));
    environment.insert(QStringLiteral("XDG_CACHE_HOME"), home.path() + QStringLiteral("/.cache"));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    ASSERT_TRUE(programWindows().isEmpty()) << "another program window is open";

    QProcess first;
    first.setProcessEnvironment(environment);
    first.setProcessChannelMode(QProcess::ForwardedChannels);
    first.start(QStringLiteral(VELLOMAR_PROGRAM), {});
    ASSERT_TRUE(first.waitForStarted(10000));
    ASSERT_TRUE(test::waitUntil([] { return programWindows().size() == 1; }, 30000));
    test::spin(1500); // its first screen

    QProcess second;
    second.setProcessEnvironment(environment);
    second.setProcessChannelMode(QProcess::ForwardedChannels);
    QElapsedTimer clock;
    clock.start();
    second.start(QStringLiteral(VELLOMAR_PROGRAM), {});
    ASSERT_TRUE(second.waitForStarted(10000));
    const bool ended = test::waitUntil([&] { return second.state() == QProcess::NotRunning; }, 10000);
    const qint64 took = clock.elapsed();
    EXPECT_TRUE(ended) << "the second start still runs after " << took << " ms";
    EXPECT_LT(took, 10000);
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0);
    test::spin(500);
    EXPECT_EQ(programWindows().size(), 1);
    EXPECT_EQ(first.state(), QProcess::Running);
    saveScreen(QStringLiteral("i26-two-starts"));

    if (second.state() != QProcess::NotRunning) {
        second.kill();
        second.waitForFinished(5000);
    }
    first.terminate();
    if (!first.waitForFinished(10000)) {
        first.kill();
        first.waitForFinished(5000);
    }
}

// --- two accounts on one computer ---------------------------------------------

// The names on the stage list's cards, in list order.
QStringList cardNames(StageListScreen& list)
{
    QStringList names;
    for (StageCard* card : list.cards())
        names.push_back(card->summary().name);
    return names;
}

class TwoAccounts : public ::testing::Test {
protected:
    void SetUp() override
    {
        auto settings = server.accounts().settings();
        settings.passwordHashIterations = 1000;
        server.accounts().setSettings(settings);
        server.recordRequests();
        server.start();
        alice = makeAccount("alice@example.test");
        bob = makeAccount("bob@example.test");
    }
    void TearDown() override { server.stop(); }

    // A verified account on the server; gives its user id.
    std::string makeAccount(const std::string& email)
    {
        const auto session = server.accounts().registerAccount(email, "correct horse", std::nullopt);
        server.accounts().sendVerificationCode(session.userId);
        server.accounts().verifyEmail("Bearer " + session.accessToken, server.lastLoggedCode("verification"));
        return session.userId;
    }

    std::string serverStage(const std::string& userId, const QString& name)
    {
        const QByteArray body = encodeStageRequest(defaultScene(name));
        return server.stages().create(userId, nlohmann::ordered_json::parse(body.toStdString()))["stageId"];
    }

    // Signs in through the sign-in screen and waits for the synchronised list.
    StageListScreen* signIn(MainWindow& window, const QString& email)
    {
        QWidget* login = awaitShown(window, QStringLiteral("loginScreen"));
        if (!login)
            return nullptr;
        for (const auto& [field, text] : {std::pair{QStringLiteral("email"), email},
                                          std::pair{QStringLiteral("password"), QStringLiteral("correct horse")}}) {
            auto* edit = shown<QLineEdit>(*login, field);
            EXPECT_NE(edit, nullptr);
            if (!edit)
                return nullptr;
            edit->setFocus();
            edit->selectAll();
            QTest::keyClicks(edit, text);
        }
        QAbstractButton* submit = shown<QAbstractButton>(*login, QStringLiteral("submit"));
        if (auto* busy = shown<BusyButton>(*login, QStringLiteral("submit")))
            submit = busy->button();
        EXPECT_NE(submit, nullptr);
        if (!submit)
            return nullptr;
        QTest::mouseClick(submit, Qt::LeftButton);
        auto* list = awaitShown<StageListScreen>(window, QStringLiteral("stageListScreen"), 60000);
        const std::size_t runs = server.countOf("GET", "/api/stages");
        // The list's own run, and its reading after it.
        test::waitUntil([&] { return server.countOf("GET", "/api/stages") > runs || list->stages().size() > 0; },
                        10000);
        test::spin(1500);
        return list;
    }

    void signOut(MainWindow& window, ProviderContainer& container)
    {
        test::runTask(signOutToLogin(container, QPointer<QWidget>(window.app()->rootWidget())));
        awaitShown(window, QStringLiteral("loginScreen"));
    }

    // Alice signs in and her two stages come down; she starts a draft of
    // her own and signs out, and the sign-in screen waits for the next.
    void aliceSignsInAndStartsADraft(MainWindow& window, ProviderContainer& container)
    {
        StageListScreen* list = signIn(window, QStringLiteral("alice@example.test"));
        ASSERT_NE(list, nullptr);
        ASSERT_TRUE(test::waitUntil([&] { return list->stages().size() == 2; }, 20000))
            << cardNames(*list).join(", ").toStdString();
        // Made while she is signed in, as "New Stage" would.
        test::runTask(
            container.read(stageLocalRepositoryProvider)->saveStage(defaultScene(QStringLiteral("Alice: draft"))));
        signOut(window, container);
        test::runTask(container.read(appRouterProvider)->go(QStringLiteral("/stages")));
    }

    // Alice signs in again and finds all of hers, the draft included; gives
    // her list.
    StageListScreen* aliceFindsAllOfHers(MainWindow& window)
    {
        StageListScreen* list = signIn(window, QStringLiteral("alice@example.test"));
        if (!list) {
            ADD_FAILURE() << "no stage list after Alice's sign-in";
            return nullptr;
        }
        EXPECT_TRUE(test::waitUntil([&] { return list->stages().size() == 3; }, 20000))
            << cardNames(*list).join(", ").toStdString();
        QStringList names = cardNames(*list);
        names.sort();
        EXPECT_EQ(names, (QStringList{QStringLiteral("Alice: El Presidente"), QStringLiteral("Alice: Plate Rack"),
                                      QStringLiteral("Alice: draft")}));
        return list;
    }

    DevServer server;
    std::string alice;
    std::string bob;
};

TEST_F(TwoAccounts, EachFindsOnlyTheirOwnStagesAndBobsDeletionLeavesAlicesAlone)
{
    PrivateHome home;
    serverStage(alice, QStringLiteral("Alice: El Presidente"));
    serverStage(alice, QStringLiteral("Alice: Plate Rack"));
    const std::string bobsServerStage = serverStage(bob, QStringLiteral("Bob: Bill Drill"));

    HostPluginOptions plugins;
    plugins.secureStorageService = QStringLiteral("Vellomar accounts ") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    MainWindow window(plugins, StartOptions{QString::fromStdString(server.baseUrl()), false});
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    ProviderContainer& container = *window.app()->container();

    ASSERT_NO_FATAL_FAILURE(aliceSignsInAndStartsADraft(window, container));

    // Bob, on the same computer: only his own stage.
    StageListScreen* list = signIn(window, QStringLiteral("bob@example.test"));
    ASSERT_NE(list, nullptr);
    ASSERT_TRUE(test::waitUntil([&] { return list->stages().size() >= 1; }, 20000));
    test::spin(500);
    EXPECT_EQ(cardNames(*list), QStringList{QStringLiteral("Bob: Bill Drill")});
    window.grab().save(pictureDir() + QStringLiteral("/i26-bob-list.png"));

    // He deletes it from its card's menu.
    ASSERT_FALSE(list->cards().empty());
    list->runAction(list->cards().front()->summary(), CardAction::deleteStage);
    QDialog* confirm = nullptr;
    ASSERT_TRUE(test::waitUntil([&] {
        for (QDialog* d : window.findChildren<QDialog*>(QStringLiteral("deleteStageDialog")))
            if (d->isVisible())
                confirm = d;
        return confirm != nullptr;
    }));
    test::spin(300);
    saveScreen(QStringLiteral("i26-bob-deletes"));
    confirm->findChild<QPushButton*>(QStringLiteral("delete"))->click();
    ASSERT_TRUE(test::waitUntil([&] { return list->stages().empty(); }, 10000));
    signOut(window, container);
    // His deletion reaches only his account.
    EXPECT_EQ(server.stages().stageCount(alice), 2u);

    // Alice again: all of hers, the draft included, and it goes up now.
    ASSERT_NE(aliceFindsAllOfHers(window), nullptr);
    window.grab().save(pictureDir() + QStringLiteral("/i26-alice-back.png"));
    EXPECT_TRUE(test::waitUntil([&] { return server.stages().stageCount(alice) == 3; }, 20000));
    EXPECT_EQ(server.stages().stageCount(bob), 1u) << "Bob's deletion goes out when he signs in again";
    EXPECT_TRUE(server.stages().find(bob, bobsServerStage).has_value());
}

// Two accounts on one computer, and after a restart the keychain will not
// give the user id of Bob's session (the entry is there, locked away): his
// list shows none of Alice's stages, says why, and his session sends
// nothing; Alice then finds every stage of hers, on her account too.
TEST_F(TwoAccounts, WhileTheKeychainHidesTheSignedInAccountNoAccountsStageIsShownOrTouched)
{
    // The session bus is chosen once per process, at the first call.
    if (::testing::UnitTest::GetInstance()->test_to_run_count() > 1)
        GTEST_SKIP() << "needs a process of its own (ctest runs each case in one)";
    test::PrivateKeyring keyring;
    ASSERT_TRUE(keyring.isReady());
    PrivateHome home;
    serverStage(alice, QStringLiteral("Alice: El Presidente"));
    serverStage(alice, QStringLiteral("Alice: Plate Rack"));
    serverStage(bob, QStringLiteral("Bob: Bill Drill"));
    HostPluginOptions plugins;
    plugins.secureStorageService = QStringLiteral("Vellomar accounts ") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    const StartOptions start{QString::fromStdString(server.baseUrl()), false};

    {
        MainWindow window(plugins, start);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        ProviderContainer& container = *window.app()->container();
        ASSERT_NO_FATAL_FAILURE(aliceSignsInAndStartsADraft(window, container));
        StageListScreen* list = signIn(window, QStringLiteral("bob@example.test"));
        ASSERT_NE(list, nullptr);
        ASSERT_TRUE(test::waitUntil([&] { return list->stages().size() == 1; }, 20000));
        EXPECT_EQ(cardNames(*list), QStringList{QStringLiteral("Bob: Bill Drill")});
    }

    // The restart: Bob is still signed in, but his user id cannot be read.
    ASSERT_TRUE(keyring.lockAway(plugins.secureStorageService, AuthTokenStorage::userIdKey));
    {
        PlatformRegistry registry;
        registerPlatformServices(registry, plugins);
        SecureStore store(registry);
        EXPECT_TRUE(test::runTask(store.read(AuthTokenStorage::accessTokenKey)));
        std::optional<QString> userId;
        try {
            userId = test::runTask(store.read(AuthTokenStorage::userIdKey));
        } catch (const std::exception&) {
            // Refused outright: as unreadable as missing.
        }
        EXPECT_FALSE(userId) << "the keychain still gives the user id";
    }
    server.clearRequests();
    {
        MainWindow window(plugins, start);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        ProviderContainer& container = *window.app()->container();
        auto* list = awaitShown<StageListScreen>(window, QStringLiteral("stageListScreen"), 60000);
        ASSERT_NE(list, nullptr);
        ASSERT_TRUE(test::waitUntil([&] { return !list->isLoading() && list->isUpToDate(); }, 20000));
        // The start's and the list's synchronisation runs have had their turn.
        test::spin(1500);
        EXPECT_EQ(cardNames(*list), QStringList());
        EXPECT_EQ(list->accountNotice(), accountUnknownNotice());
        window.grab().save(pictureDir() + QStringLiteral("/i38-bob-keychain-unreadable.png"));
        for (const auto& r : server.requests())
            EXPECT_EQ(r.method, "GET") << r.method << " " << r.path;
        EXPECT_EQ(server.stages().stageCount(alice), 2u);

        // Bob's session ends; Alice signs in on this computer again.
        signOut(window, container);
        list = aliceFindsAllOfHers(window);
        ASSERT_NE(list, nullptr);
        EXPECT_EQ(list->accountNotice(), QString());
        EXPECT_TRUE(test::waitUntil([&] { return server.stages().stageCount(alice) == 3; }, 20000));
        EXPECT_EQ(server.stages().stageCount(bob), 1u);
    }
}

} // namespace
} // namespace vellomar::host
