// A new user's first road through the program, in its real window against
// the development server: sign up, confirm the address with the code the
// server logs, download the prop library, create a stage with its bay, open
// it, draw a wall (saved and sent to the account), come back and find its
// card. Each screen is saved as a picture (in
// VELLOMAR_PICTURE_DIR, or the working folder) for a person to look at.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMessageBox>
#include <QImage>
#include <QMimeData>
#include <QProcess>
#include <QScreen>
#include <QDir>
#include <QDirIterator>
#include <QScopeGuard>
#include <QSemaphore>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QUuid>

#include "application/editor_test_support.h"
#include "core/ui/progress_circle.h"
#include "dev_server.h"
#include "core/platform/export_folder.h"
#include "e2e/e2e_support.h"
#include "e2e/editor_window.h"
#include "e2e/window_manager.h"
#include "features/editor/application/editor_controller.h"
#include "features/editor/presentation/screen/editor_toolbar.h"
#include "features/editor/presentation/screen/stage_editor_screen.h"
#include "features/editor/presentation/export/stage_export.h"
#include "features/editor/presentation/viewport/boundary_capture.h"
#include "features/stages/data/stage_local_repository.h"
#include "main_window.h"
#include "support/task_helpers.h"
#include "vellomar_app.h"

namespace vellomar::host {
namespace {

using devserver::AccountSettings;
using devserver::DevServer;
using e2e::OfflineWindow;
using e2e::PrivateHome;
using e2e::awaitShown;
using e2e::pictureDir;
using e2e::openEditorOver;
using e2e::shown;

void savePicture(QWidget& window, const QString& name)
{
    window.grab().save(pictureDir() + QStringLiteral("/road_") + name + QStringLiteral(".png"));
}

// The screen as the user sees it.
void saveScreen(QWidget& window, const QString& name)
{
    window.screen()->grabWindow(0).save(pictureDir() + QStringLiteral("/road_") + name + QStringLiteral(".png"));
}

void typeInto(QWidget& scope, const QString& field, const QString& text)
{
    auto* edit = shown<QLineEdit>(scope, field);
    ASSERT_NE(edit, nullptr) << field.toStdString();
    edit->setFocus();
    edit->selectAll();
    QTest::keyClicks(edit, text);
}

void click(QWidget& scope, const QString& button)
{
    QAbstractButton* target = shown<QAbstractButton>(scope, button);
    // A busy submit control wraps its button.
    if (auto* busy = shown<BusyButton>(scope, button))
        target = busy->button();
    ASSERT_NE(target, nullptr) << button.toStdString();
    ASSERT_TRUE(test::waitUntil([&] { return target->isEnabled(); }));
    QTest::mouseClick(target, Qt::LeftButton);
}

// The code of the last verification e-mail the server "sent" to `email`.
QString verificationCode(const DevServer& server, const QString& email)
{
    const QRegularExpression line(QStringLiteral("verification code for ") + QRegularExpression::escape(email) +
                                  QStringLiteral(": (\\d{6})"));
    QString code;
    for (const std::string& text : server.logLines()) {
        const QRegularExpressionMatch match = line.match(QString::fromStdString(text));
        if (match.hasMatch())
            code = match.captured(1);
    }
    return code;
}

TEST(NewUserRoad, SignsUpConfirmsDownloadsCreatesAStageAndFindsItsCard)
{
    PrivateHome home;
    DevServer server;
    AccountSettings settings = server.accounts().settings();
    settings.passwordHashIterations = 1000; // the road, not the hashing, is tested here
    server.accounts().setSettings(settings);
    server.recordRequests();
    server.start();

    HostPluginOptions plugins;
    // A keychain entry of this run alone.
    plugins.secureStorageService = QStringLiteral("Vellomar road ") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    MainWindow window(plugins, StartOptions{QString::fromStdString(server.baseUrl()), false});
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    // Signed out: the sign-in screen, then sign-up.
    ASSERT_NE(awaitShown(window, QStringLiteral("loginScreen")), nullptr);
    savePicture(window, QStringLiteral("1_sign_in"));
    click(window, QStringLiteral("signUpLink"));
    QWidget* signUp = awaitShown(window, QStringLiteral("signUpScreen"));
    ASSERT_NE(signUp, nullptr);
    const QString email = QStringLiteral("dana.reyes@example.test");
    typeInto(*signUp, QStringLiteral("displayName"), QStringLiteral("Dana Reyes"));
    typeInto(*signUp, QStringLiteral("email"), email);
    typeInto(*signUp, QStringLiteral("password"), QStringLiteral("correct horse"));
    savePicture(window, QStringLiteral("2_sign_up"));
    click(*signUp, QStringLiteral("submit"));

    // The code the server "e-mailed".
    QWidget* verify = awaitShown(window, QStringLiteral("verifyEmailScreen"));
    ASSERT_NE(verify, nullptr);
    ASSERT_TRUE(test::waitUntil([&] { return !verificationCode(server, email).isEmpty(); }, 10000));
    typeInto(*verify, QStringLiteral("codeEdit"), verificationCode(server, email));
    savePicture(window, QStringLiteral("3_verify_email"));
    click(*verify, QStringLiteral("verify"));

    // The first run downloads the library, then the (empty) stage list.
    QWidget* list = awaitShown(window, QStringLiteral("stageListScreen"), 60000);
    ASSERT_NE(list, nullptr);
    ASSERT_NE(awaitShown(window, QStringLiteral("emptyState")), nullptr);
    EXPECT_GE(server.countOf("GET", "/api/library/props"), 1u);
    savePicture(window, QStringLiteral("4_stage_list_empty"));

    // "New Stage": name, then bay.
    click(window, QStringLiteral("newStage"));
    QWidget* dialog = awaitShown(window, QStringLiteral("newStageDialog"));
    ASSERT_NE(dialog, nullptr);
    typeInto(*dialog, QStringLiteral("stageName"), QStringLiteral("Speed Option 3"));
    savePicture(*dialog, QStringLiteral("5_new_stage"));
    click(*dialog, QStringLiteral("confirm"));
    ASSERT_NE(awaitShown(*dialog, QStringLiteral("bayChooser")), nullptr);
    QList<QAbstractButton*> bays;
    for (QAbstractButton* bay : dialog->findChildren<QAbstractButton*>(QStringLiteral("bayCard")))
        if (bay->isVisible())
            bays << bay;
    ASSERT_GE(bays.size(), 2);
    QTest::mouseClick(bays[1], Qt::LeftButton);
    test::spin(300); // the selection's transition
    savePicture(*dialog, QStringLiteral("6_choose_bay"));
    const WId nativeWindow = window.winId();
    click(*dialog, QStringLiteral("confirm"));

    // The editor opens on the new stage, in the same native window.
    auto* editor = awaitShown<StageEditorScreen>(window, QStringLiteral("stageEditorScreen"));
    ASSERT_NE(editor, nullptr);
    ASSERT_TRUE(test::waitUntil([&] { return editor->isLoaded(); }, 20000));
    test::spin(500); // the first frames of the view
    EXPECT_EQ(window.winId(), nativeWindow);
    savePicture(window, QStringLiteral("7_editor"));

    // A wall drawn with three clicks and Enter; the edit saves itself, and
    // the sync after the save sends the stage to the account.
    click(*editor, QStringLiteral("wallButton"));
    QWidget* layer = awaitShown(*editor, QStringLiteral("runDrawLayer"));
    ASSERT_NE(layer, nullptr);
    const QPoint centre = layer->rect().center();
    for (const QPoint offset : {QPoint(-160, 120), QPoint(120, 120), QPoint(120, -20)}) {
        QTest::mouseMove(layer, centre + offset);
        QTest::mouseClick(layer, Qt::LeftButton, Qt::NoModifier, centre + offset);
        test::spin(400); // apart enough not to count as a double click
    }
    savePicture(window, QStringLiteral("8_drawing_a_wall"));
    QTest::keyClick(layer, Qt::Key_Return);
    ASSERT_TRUE(test::waitUntil([&] { return editor->saveChipText() == QStringLiteral("Saved"); }, 20000))
        << editor->saveChipText().toStdString();
    EXPECT_TRUE(test::waitUntil([&] { return server.countOf("POST", "/api/stages") >= 1; }, 20000));
    savePicture(window, QStringLiteral("9_wall_saved"));
    click(*editor, QStringLiteral("backButton"));

    // Back on the list: the stage's card and its subtitle.
    ASSERT_NE(awaitShown(window, QStringLiteral("stageListScreen")), nullptr);
    auto* name = awaitShown<QLabel>(window, QStringLiteral("stageName"));
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(name->text(), QStringLiteral("Speed Option 3"));
    auto* subtitle = awaitShown<QLabel>(window, QStringLiteral("stageSubtitle"));
    ASSERT_NE(subtitle, nullptr);
    EXPECT_TRUE(subtitle->text().startsWith(QStringLiteral("USPSA \u00b7 Dana Reyes \u00b7 "))) << subtitle->text().toStdString();
    savePicture(window, QStringLiteral("10_stage_list_card"));

    // The list's sync runs asked for the account's stages.
    EXPECT_GE(server.countOf("GET", "/api/stages"), 2u);
}

// The first 3D view appears in a window that is already shown: the window
// keeps its native window (no flicker), stays the active one and keeps the
// keyboard focus inside it. The picture is the screen as the user sees it.
TEST(EditorRoad, TheFirstViewKeepsTheNativeWindowAndTheKeyboardFocus)
{
    OfflineWindow offline;
    MainWindow& window = offline.window;
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    // Signed out: the sign-in screen, its e-mail field focused.
    ASSERT_NE(awaitShown(window, QStringLiteral("loginScreen")), nullptr);
    auto* email = shown<QLineEdit>(window, QStringLiteral("email"));
    ASSERT_NE(email, nullptr);
    email->setFocus();
    ASSERT_TRUE(test::waitUntil([&] { return email->hasFocus(); }));
    const WId nativeWindow = window.winId();
    saveScreen(window, QStringLiteral("13_sign_in_before_the_view"));

    const QString id = test::runTask(window.app()->container()->get(stageLocalRepositoryProvider).saveStage(defaultScene()));
    StageEditorScreen* editor = openEditorOver(window, id);
    ASSERT_TRUE(test::waitUntil([&] { return editor->isLoaded(); }, 20000));
    QWidget* view = editor->findChild<QWidget*>(QStringLiteral("stage3DViewport"));
    ASSERT_TRUE(view && view->isVisible());
    test::spin(800); // the first frames of the view

    EXPECT_EQ(window.winId(), nativeWindow);
    EXPECT_EQ(QGuiApplication::focusWindow(), window.windowHandle());
    EXPECT_TRUE(window.isActiveWindow());
    QWidget* focus = QApplication::focusWidget();
    EXPECT_TRUE(focus && window.isAncestorOf(focus)) << (focus ? focus->objectName().toStdString() : "no focus");
    saveScreen(window, QStringLiteral("14_first_view_same_window"));
}

// A stage's sheet leaving the program the way a match director sends it to
// the range officers, in the real window and through the real share dialog:
// Save a Copy… under the stage's name (after the notice that its eleven
// strings did not all fit), then a second export as JPEG copied to the
// clipboard, then a third closed with Escape. Pictures: the notice and the
// dialog over the editor and the saved PDF's page drawn by pdftoppm.
TEST(ExportRoad, TheSheetLeavesThroughTheShareDialogEveryTime)
{
    OfflineWindow offline;
    const PrivateHome& home = offline.home;
    MainWindow& window = offline.window;
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    ProviderContainer& container = *window.app()->container();

    StageScene scene = defaultScene(QStringLiteral("Stage 3 - Speed Option"));
    scene.authorName = QStringLiteral("Dana Reyes");
    scene.brief.startPosition = QStringLiteral("Standing in the box, hands relaxed at sides");
    test::addProcedureStrings(scene, 11);
    scene.objects = {
        test::makeProp("box", 0.0, -1.2, "shooting-box-4x4"),
        test::makeProp("t1", -3.0, -9.0, "uspsa-target-brown", "T1"),
        test::makeProp("t2", 0.0, -11.0, "uspsa-target-brown", "T2"),
        test::makeProp("t3", 3.0, -9.0, "uspsa-target-brown", "T3"),
        test::makeProp("s1", 0.0, -18.0, "steel-popper-standard", "S1"),
    };
    const QString id = test::runTask(container.get(stageLocalRepositoryProvider).saveStage(scene));
    StageEditorScreen* editor = openEditorOver(window, id);
    ASSERT_TRUE(test::waitUntil([&] { return editor->isLoaded(); }, 20000));
    test::spin(800); // the props' models and the first frames
    container.get(editorControllerProvider).selectObjects(SelectionSet{QStringLiteral("t2")});

    const auto shareDialog = [] {
        QDialog* found = nullptr;
        test::waitUntil([&] {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (w->objectName() == QLatin1String("shareDialog") && w->isVisible())
                    found = qobject_cast<QDialog*>(w);
            return found != nullptr;
        }, 30000);
        return found;
    };
    const auto exportAs = [&](const char* row) {
        editor->toolbar()->runStageAction(StageAction::exportStage);
        EXPECT_TRUE(test::waitUntil([&] { return editor->exporter()->sheet() && editor->exporter()->sheet()->isVisible(); }));
        if (ExportSheet* sheet = editor->exporter()->sheet())
            click(*sheet, QLatin1String(row));
    };

    // The PDF, saved where the user chooses under the stage's name; the
    // strings that did not fit are named first.
    exportAs("exportPdfRow");
    ASSERT_TRUE(test::waitUntil([&] { return editor->exporter()->shortenedNotice(); }, 30000));
    PageShortenedDialog* notice = editor->exporter()->shortenedNotice();
    auto* noticeText = notice->findChild<QLabel*>(QStringLiteral("message"));
    ASSERT_NE(noticeText, nullptr);
    EXPECT_TRUE(noticeText->text().contains(QRegularExpression(QStringLiteral("^\\d+ strings were left out to fit the page\\."))))
        << noticeText->text().toStdString();
    test::spin(300);
    saveScreen(window, QStringLiteral("11_page_shortened_notice"));
    QTest::mouseClick(notice->confirmButton(), Qt::LeftButton);
    QDialog* share = shareDialog();
    ASSERT_NE(share, nullptr);
    test::spin(300);
    savePicture(*share, QStringLiteral("11_share_dialog"));
    saveScreen(window, QStringLiteral("11_share_dialog_over_editor"));
    click(*share, QStringLiteral("shareSaveCopy"));
    QFileDialog* picker = nullptr;
    ASSERT_TRUE(test::waitUntil([&] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->objectName() == QLatin1String("saveCopyDialog") && w->isVisible())
                picker = qobject_cast<QFileDialog*>(w);
        return picker != nullptr;
    }));
    ASSERT_EQ(picker->selectedFiles().size(), 1);
    EXPECT_EQ(QFileInfo(picker->selectedFiles()[0]).fileName(), QStringLiteral("Stage 3 - Speed Option.pdf"));
    const QString saved = home.path() + QStringLiteral("/Stage 3 for the ROs.pdf");
    auto* name = picker->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    ASSERT_NE(name, nullptr);
    name->setText(saved);
    static_cast<QDialog*>(picker)->accept();
    ASSERT_TRUE(test::waitUntil([&] { return !editor->exporter()->isRunning(); }, 20000));
    ASSERT_TRUE(QFileInfo::exists(saved));
    {
        QProcess text;
        text.start(QStringLiteral("pdftotext"), {saved, QStringLiteral("-")});
        ASSERT_TRUE(text.waitForFinished(60000));
        const QString words = QString::fromUtf8(text.readAllStandardOutput());
        EXPECT_TRUE(words.contains(QRegularExpression(QStringLiteral("\u2026 and \\d+ more strings"))))
            << words.toStdString();
        const QString dir = pictureDir();
        QProcess page;
        page.start(QStringLiteral("pdftoppm"), {QStringLiteral("-r"), QStringLiteral("100"), QStringLiteral("-png"),
                                                QStringLiteral("-singlefile"), saved,
                                                dir + QStringLiteral("/road_12_saved_pdf")});
        ASSERT_TRUE(page.waitForFinished(60000));
        EXPECT_EQ(page.exitCode(), 0);
    }

    // A second export shows the dialog again: the JPEG to the clipboard.
    exportAs("exportJpgRow");
    share = shareDialog();
    ASSERT_NE(share, nullptr);
    click(*share, QStringLiteral("shareCopy"));
    ASSERT_TRUE(test::waitUntil([&] { return !editor->exporter()->isRunning(); }, 20000));
    const QMimeData* copied = QApplication::clipboard()->mimeData();
    ASSERT_NE(copied, nullptr);
    ASSERT_EQ(copied->urls().size(), 1);
    const QString copiedFile = copied->urls()[0].toLocalFile();
    EXPECT_EQ(QFileInfo(copiedFile).fileName(), QStringLiteral("stage_export.jpg"));
    EXPECT_TRUE(copied->hasImage());

    // And a third, closed with Escape.
    exportAs("exportPdfRow");
    ASSERT_TRUE(test::waitUntil([&] { return editor->exporter()->shortenedNotice(); }, 30000));
    QTest::mouseClick(editor->exporter()->shortenedNotice()->confirmButton(), Qt::LeftButton);
    share = shareDialog();
    ASSERT_NE(share, nullptr);
    QTest::keyClick(share, Qt::Key_Escape);
    ASSERT_TRUE(test::waitUntil([&] { return !editor->exporter()->isRunning(); }, 20000));
    EXPECT_EQ(window.findChild<QWidget*>(QStringLiteral("exportFailedBox")), nullptr);
    // The clipboard's picture is still the one copied.
    EXPECT_FALSE(QImage(copiedFile).isNull()) << copiedFile.toStdString();
    QApplication::clipboard()->clear();
}

// The export files anywhere under `folder`.
QStringList exportFilesIn(const QString& folder)
{
    QStringList found;
    QDirIterator it(folder, {QStringLiteral("*.jpg"), QStringLiteral("*.pdf")}, QDir::Files | QDir::Hidden,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        found << it.next();
    return found;
}

// The close button of the window's frame pressed while "Exporting stage"
// shows: the window manager's close reaches the window, the export is
// abandoned and the window closes; no share dialog comes, and nothing is
// left in the export folder. The picture is held back (its one thread kept
// busy) until the close has been sent.
TEST(ExportRoad, AWindowManagerCloseWhileTheExportIsPreparedClosesTheWindow)
{
    for (const char* row : {"exportPdfRow", "exportJpgRow"}) {
        SCOPED_TRACE(row);
        OfflineWindow offline;
        MainWindow& window = offline.window;
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        ProviderContainer& container = *window.app()->container();
        const QString id = test::runTask(container.get(stageLocalRepositoryProvider).saveStage(defaultScene(QStringLiteral("Stage 2"))));
        StageEditorScreen* editor = openEditorOver(window, id);
        ASSERT_TRUE(test::waitUntil([&] { return editor->isLoaded(); }, 20000));
        test::spin(800); // the first frames of the view

        QSemaphore gate;
        bool released = false;
        const auto release = qScopeGuard([&] {
            if (!released)
                gate.release();
        });
        BoundaryCapture::pictureThread().start([&gate] { gate.acquire(); });
        editor->toolbar()->runStageAction(StageAction::exportStage);
        ASSERT_TRUE(test::waitUntil([&] { return editor->exporter()->sheet() && editor->exporter()->sheet()->isVisible(); }));
        click(*editor->exporter()->sheet(), QLatin1String(row));
        ASSERT_TRUE(test::waitUntil([&] { return editor->exporter()->progress() && editor->exporter()->progress()->isVisible(); }));
        test::spin(300);
        saveScreen(window, QStringLiteral("15_exporting_stage_") + QLatin1String(row));

        ASSERT_TRUE(e2e::askWindowToClose(window.winId()));
        gate.release();
        released = true;
        EXPECT_TRUE(test::waitUntil([&] { return !window.isVisible(); }, 30000)) << "the window stayed open";
        bool shareShown = false;
        for (QWidget* w : QApplication::topLevelWidgets())
            shareShown = shareShown || (w->objectName() == QLatin1String("shareDialog") && w->isVisible());
        EXPECT_FALSE(shareShown);
        EXPECT_TRUE(exportFilesIn(exportFolder()).isEmpty()) << exportFilesIn(exportFolder()).join(u',').toStdString();
        if (window.isVisible()) {
            // What the fault left open, so that the next case starts clean.
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* dialog = qobject_cast<QDialog*>(w); dialog && dialog->isVisible() && w != &window)
                    dialog->reject();
            test::waitUntil([&] { return !editor->exporter()->isRunning(); });
        }
    }
}

} // namespace
} // namespace vellomar::host
