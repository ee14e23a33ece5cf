/*
 * Drives whole MainWindow instances inside the running QApplication. The tests check the window's
 * first size, its title and how many platform services it registers, and that closing the last
 * window ends the event loop with status 0. They also check that a pending stage edit is written
 * before the window goes, and that a session stored by one window is read by the first screen of
 * the next. Tests that touch stage files or the keychain point HOME at a temporary folder through
 * TemporaryHome. Tests that change QApplication's quit-on-last-window setting put the old value
 * back at the end.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QTimer>

#include <QFile>
#include <QTemporaryDir>
#include <QUuid>

#include "features/auth/data/auth_token_storage.h"
#include "features/editor/application/editor_controller.h"
#include "features/editor/application/stage_commands.h"
#include "features/editor/presentation/screen/stage_editor_screen.h"
#include "features/stages/data/stage_local_repository.h"
#include "main_window.h"
#include "support/task_helpers.h"
#include "vellomar_app.h"

namespace vellomar::host {
namespace {

TEST(MainWindow, OpensAtTheHostFrameNotTheRootsPreferredSize)
{
    MainWindow window({}, StartOptions{QStringLiteral("https://api.example.test"), true});
    window.show();
    ASSERT_NE(window.app()->root(), nullptr);
    // The window is shown before its geometry is read, so the size checked is the one in effect
    // after show, which must equal the host frame constant and not the root's size hint.
    EXPECT_EQ(window.geometry().size(), kInitialFrame.size());
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Vellomar"));
    // With empty HostPluginOptions the registry holds seven names after construction, so adding or
    // removing a registration changes this expected count.
    EXPECT_EQ(window.platformRegistry().names().size(), 7);
}

TEST(MainWindow, ClosingTheLastWindowQuitsWithStatusZero)
{
    // The global setting is saved so that later tests in the same process get back what they had;
    // the restore runs once exec has returned.
    const bool quitOnClose = QApplication::quitOnLastWindowClosed();
    QApplication::setQuitOnLastWindowClosed(true);
    // The window is allocated on the heap because WA_DeleteOnClose makes Qt delete the widget when
    // it closes, which a stack object could not survive.
    auto* window = new MainWindow({}, StartOptions{QStringLiteral("https://api.example.test"), true});
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->show();
    // The close is queued 50 ms ahead so it fires from inside the event loop started by exec
    // below, where the last-window-closed quit can end that loop.
    QTimer::singleShot(50, window, &QWidget::close);
    // A stuck close would hang the test; fail it instead.
    QTimer guard;
    guard.setSingleShot(true);
    // Exit code 99 marks the timeout, so the check below fails with a value that cannot be
    // mistaken for a normal quit.
    QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(99); });
    guard.start(10000);
    // This passes only when closing the last window ends the loop with 0 before the 10-second
    // guard exits it with 99.
    EXPECT_EQ(QApplication::exec(), 0);
    QApplication::setQuitOnLastWindowClosed(quitOnClose);
}

// Stage files under a home folder of the test's own.
class TemporaryHome {
public:
    // m_dir is declared before m_old, so the temporary folder exists by the time the constructor
    // body points HOME at it.
    TemporaryHome() : m_old(qgetenv("HOME")) { qputenv("HOME", m_dir.path().toLocal8Bit()); }
    // The old HOME is put back in the destructor body, which runs before m_dir and its folder are
    // destroyed.
    ~TemporaryHome() { qputenv("HOME", m_old); }

private:
    QTemporaryDir m_dir;
    QByteArray m_old;
};

TEST(MainWindow, ClosingWithinTwoSecondsOfAnEditWritesTheEditFirst)
{
    // The temporary home is created before the window, so any path built from HOME while the
    // window is constructed points into the temporary folder.
    TemporaryHome home;
    const bool quitOnClose = QApplication::quitOnLastWindowClosed();
    // Quit-on-close is off because the test closes the window and then keeps using the event loop
    // to load the stored stage.
    QApplication::setQuitOnLastWindowClosed(false);
    MainWindow window({}, StartOptions{QStringLiteral("https://api.example.test"), true});
    window.show();
    ProviderContainer& container = *window.app()->container();
    StageLocalRepository& stages = container.get(stageLocalRepositoryProvider);
    // A fresh default scene is saved and its id kept, so the editor screen and the later load both
    // address the same stage.
    const QString id = test::runTask(stages.saveStage(defaultScene()));
    // Reaching the editor through the router needs a signed-in session: the
    // test lays the screen over the root itself.
    QWidget* root = window.app()->root();
    auto* screen = new StageEditorScreen(container, id, root);
    screen->setGeometry(root->rect());
    screen->show();
    screen->raise();
    // The wait keeps the command below from running before the editor has loaded its scene.
    ASSERT_TRUE(test::waitUntil([&] { return screen->isLoaded(); }));

    PropInstance prop;
    prop.libraryPropId = QStringLiteral("barrel-55gal");
    // Adding one prop makes the editor dirty and starts its delayed save; the chip reading Saving…
    // shows the write has not happened yet when close is called.
    container.get(editorControllerProvider).executeCommand(std::make_shared<AddPropCommand>(prop));
    ASSERT_EQ(screen->saveChipText(), QStringLiteral("Saving\u2026"));
    // Closing inside the save delay is the case under test: the stored stage holds the prop only
    // if closing flushes the pending write.
    window.close();
    ASSERT_TRUE(test::waitUntil([&] { return !window.isVisible(); }));
    // The stage is read back through the repository, so the check rests on what was stored and not
    // on the editor's memory.
    const std::optional<StageScene> stored = test::runTask(stages.loadStage(id));
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->objects.size(), 1u);
    // isDirty being false shows the controller also recorded the save as done, not only that data
    // reached storage.
    EXPECT_FALSE(container.get(editorControllerProvider).state().isDirty);
    QApplication::setQuitOnLastWindowClosed(quitOnClose);
}

// The first navigation reads the session from the keychain: the services must
// be there when App starts, or a signed-in user is sent to the sign-in screen.
TEST(MainWindow, TheFirstScreenKnowsTheStoredSession)
{
    TemporaryHome home;
    HostPluginOptions plugins;
    // A keychain service name that is unique to each run keeps this test's stored session apart
    // from entries stored under any other name.
    plugins.secureStorageService = QStringLiteral("Vellomar host ") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    const StartOptions start{QStringLiteral("https://api.example.test"), false};
    // The four names are scanned on each poll and the last visible match is kept; waitUntil's
    // result is ignored, so an empty name comes back when no screen appears in time and the
    // EXPECT_EQ using it fails.
    const auto firstScreen = [](QWidget& window) {
        QString name;
        test::waitUntil([&] {
            for (const char* candidate : {"loginScreen", "verifyEmailScreen", "firstRunScreen", "stageListScreen"})
                for (QWidget* screen : window.findChildren<QWidget*>(QLatin1String(candidate)))
                    if (screen->isVisible())
                        name = QLatin1String(candidate);
            return !name.isEmpty();
        });
        return name;
    };
    {
        // The first window starts with an empty keychain, so its first screen is sign-in; the
        // session is stored only after that check, and the block's end destroys the window before
        // the second one is built.
        MainWindow window(plugins, start);
        window.show();
        EXPECT_EQ(firstScreen(window), QStringLiteral("loginScreen"));
        AuthTokenStorage& storage = window.app()->container()->get(authTokenStorageProvider);
        test::runTask(storage.save(QStringLiteral("access"), QStringLiteral("refresh"), QStringLiteral("user-1"),
                                   QStringLiteral("dana@example.test"), QStringLiteral("Dana"), false));
    }
    MainWindow window(plugins, start);
    window.show();
    // A window built after the save reads the session from the same keychain service at startup,
    // so its first screen is email verification and not sign-in.
    EXPECT_EQ(firstScreen(window), QStringLiteral("verifyEmailScreen"));
    // The stored session is cleared so that the uniquely named keychain entry does not outlive the
    // test.
    test::runTask(window.app()->container()->get(authTokenStorageProvider).clear());
}

} // namespace
} // namespace vellomar::host
