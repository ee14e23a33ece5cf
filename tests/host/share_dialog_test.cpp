// The share dialog the program shows on Linux, driven for real: every way
// out of it returns to the export, which can then run again; Save a Copy…,
// Open and Copy to Clipboard do what they say or say why not; the PDF is
// written in the private export folder. With VELLOMAR_PICTURE_DIR set (else
// in the working folder) the dialog is saved as a picture.

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QProcess>
#include <QSet>
#include <QPushButton>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include "core/platform/export_folder.h"
#include "core/platform/platform_services.h"
#include "core/theme/app_theme.h"
#include "core/ui/confirm_dialog.h"
#include "features/editor/presentation/export/stage_export.h"
#include "plugins/host_plugins.h"
#include "support/picture_bytes.h"
#include "support/private_folders.h"
#include "support/task_helpers.h"

namespace vellomar::host {
namespace {

using test::waitUntil;

QWidget* visibleTopLevel(const QString& name)
{
    // Only top-level windows are searched, which includes dialogs that have a parent; hidden
    // windows with the same name are skipped, so a dialog that is closing is not mistaken for the
    // next one.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == name && w->isVisible())
            return w;
    return nullptr;
}

QDialog* awaitDialog(const QString& name)
{
    QWidget* found = nullptr;
    // found is reassigned on each poll, so after the wait it holds the last lookup, which is null
    // if nothing showed in time.
    waitUntil([&] { return (found = visibleTopLevel(name)) != nullptr; });
    // The result is null either when no visible window of that name appeared or when the one found
    // is not a QDialog; callers assert on it.
    return qobject_cast<QDialog*>(found);
}

void clickButton(QWidget* dialog, const char* name)
{
    auto* button = dialog->findChild<QPushButton*>(QLatin1String(name));
    // ASSERT_NE inside a void helper returns only from the helper, so a missing button records a
    // failure while the calling test goes on.
    ASSERT_NE(button, nullptr) << name;
    QTest::mouseClick(button, Qt::LeftButton);
}

// Types `path` into the save dialog and saves, as the user would.
void chooseFile(QFileDialog* picker, const QString& path)
{
    // The field is looked up by the object name that Qt's widget-based QFileDialog gives its file
    // name edit; with a native dialog the lookup fails and the assertion reports it.
    auto* name = picker->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    ASSERT_NE(name, nullptr);
    name->setText(path);
    // accept is virtual, so the file dialog's own accept runs and takes the typed name as if the
    // user had pressed Save.
    static_cast<QDialog*>(picker)->accept();
}

// A sharing call that runs while the test drives the dialog.
struct Sharing {
    // The coroutine writes answer or failure first and sets done last, so a test that has seen
    // done can read the result.
    bool done = false;
    std::optional<QVariant> answer;
    QString failure;
    // The Sharing owns the started coroutine's task for as long as the test keeps it.
    QCoro::Task<void> task;
};

std::unique_ptr<Sharing> startSharing(std::function<QCoro::Task<void>()> call)
{
    // The Sharing lives on the heap, so the raw pointer the coroutine keeps stays valid after the
    // unique_ptr is moved out to the caller.
    auto sharing = std::make_unique<Sharing>();
    Sharing* s = sharing.get();
    // The pointer and the call are passed as parameters rather than captured: a capturing lambda
    // coroutine would lose its captures once the temporary lambda is gone, while parameters are
    // copied into the coroutine frame.
    sharing->task = [](Sharing* s, std::function<QCoro::Task<void>()> call) -> QCoro::Task<void> {
        try {
            co_await call();
            s->answer = QVariant(true);
        } catch (const PlatformException& e) {
            s->failure = e.message();
        }
        s->done = true;
    }(s, std::move(call));
    return sharing;
}

class FixedCapture : public CaptureSource {
public:
    // The same ready 320×200 dark-green PNG comes back whatever scale is asked, so exports need no
    // real rendering and the JPEG checks can compare against that size.
    std::optional<QFuture<QByteArray>> capturePng(double) override
    {
        return QtFuture::makeReadyFuture(test::solidPng(QSize(320, 200), Qt::darkGreen));
    }
};

// The fixture builds a real platform registry with the host plugins, a shown 800×600 host widget
// as the exporter's parent, and one StageExporter that is reused by every export in a test.
struct RealShareDialog : ::testing::Test {
    RealShareDialog()
    {
        // The desktop's opener is tested on its own (HostPlugins): here a
        // stand-in records what Open hands it, so no program starts.
        HostPluginOptions options;
        // Each URL handed to Open is recorded, and the answer is openerFindsAProgram as read at
        // call time, so a test can flip it before pressing Open.
        options.opener = [this](QUrl url) -> QCoro::Task<bool> {
            opened << url;
            co_return openerFindsAProgram;
        };
        // The share services are registered with this recording opener in place of the desktop
        // one, in the registry that the exporter and sharePdf both read.
        registerPlatformServices(container.get(platformRegistryProvider), options);
        host.resize(800, 600);
        host.show();
        // The scene getter captures this, so assigning a new scene between exports changes what
        // the next export uses without building a new exporter.
        exporter = new StageExporter(container, &host, capture, [this] { return scene; });
        // Every failed signal is collected; the tests expect the list to stay empty on each way
        // out that is not an error.
        QObject::connect(exporter, &StageExporter::failed, [this](const QString& reason) { failures << reason; });
    }
    ~RealShareDialog() override
    {
        // The clipboard is cleared so that files copied by one test do not show up in the next.
        QApplication::clipboard()->clear();
    }

    PlatformRegistry& registry() { return container.get(platformRegistryProvider); }

    // Starts an export in `format` and gives the share dialog it leads to.
    QDialog* exportAndAwaitShareDialog(ExportFormat format)
    {
        // captureAndExport first shows the format sheet; the format is chosen only once that sheet
        // is visible, and the share dialog follows; null comes back when the sheet never shows.
        exporter->captureAndExport();
        if (!waitUntil([&] { return exporter->sheet() && exporter->sheet()->isVisible(); }))
            return nullptr;
        exporter->sheet()->choose(format);
        return awaitDialog(QStringLiteral("shareDialog"));
    }

    // Null means no export-failed box is among host's children.
    ExportFailedDialog* failureBox() const { return host.findChild<ExportFailedDialog*>(QStringLiteral("exportFailedBox")); }

    // Exports `format` and leaves the share dialog with `button`.
    void exportAndLeaveWith(ExportFormat format, const char* button)
    {
        QDialog* dialog = exportAndAwaitShareDialog(format);
        ASSERT_NE(dialog, nullptr);
        clickButton(dialog, button);
        // Twenty seconds are allowed for the export to end after the button is pressed.
        ASSERT_TRUE(waitUntil([&] { return !exporter->isRunning(); }, 20000));
    }

    test::PrivateFolders folders;
    ProviderContainer container;
    QWidget host;
    std::shared_ptr<FixedCapture> capture = std::make_shared<FixedCapture>();
    StageScene scene = defaultScene(QStringLiteral("Stage 7 - El Presidente"));
    StageExporter* exporter = nullptr;
    QStringList failures;
    QList<QUrl> opened;
    bool openerFindsAProgram = true;
};

// The title line of the PDF at `path` (pdftotext), or "<missing>".
QString pdfTitleOf(const QString& path)
{
    // A missing file is reported as the marker instead of being passed to pdftotext, so a lost
    // export reads as <missing> in failure output.
    if (!QFileInfo(path).isFile())
        return QStringLiteral("<missing>");
    QProcess text;
    // -l 1 limits extraction to the first page and - sends the text to standard output; the first
    // line, trimmed, is taken as the title.
    text.start(QStringLiteral("pdftotext"), {QStringLiteral("-l"), QStringLiteral("1"), path, QStringLiteral("-")});
    // The wait is at most a minute; if pdftotext fails or runs out of time, the output is empty
    // and the title compares as an empty string.
    text.waitForFinished(60000);
    return QString::fromUtf8(text.readAllStandardOutput()).section(QLatin1Char('\n'), 0, 0).trimmed();
}

// Each way out runs in turn on the same exporter and must end the running export, close the share
// dialog and report no failure before the next export starts.
TEST_F(RealShareDialog, EveryWayOutEndsTheExportAndTheNextExportShowsTheDialogAgain)
{
    const struct {
        const char* name;
        ExportFormat format;
        std::function<void(QDialog*)> leave;
    } ways[] = {
        {"Cancel", ExportFormat::pdf, [](QDialog* d) { clickButton(d, "shareCancel"); }},
        {"Escape", ExportFormat::pdf, [](QDialog* d) { QTest::keyClick(d, Qt::Key_Escape); }},
        {"closing the window", ExportFormat::jpg, [](QDialog* d) { d->close(); }},
        {"Open", ExportFormat::pdf, [](QDialog* d) { clickButton(d, "shareOpen"); }},
        {"Copy to Clipboard", ExportFormat::jpg, [](QDialog* d) { clickButton(d, "shareCopy"); }},
        {"Save a Copy, then cancelling the save dialog", ExportFormat::pdf,
         [](QDialog* d) {
             // ASSERT_NE inside this lambda returns only from the lambda, so a missing save dialog
             // fails this case without rejecting anything.
             clickButton(d, "shareSaveCopy");
             QDialog* picker = awaitDialog(QStringLiteral("saveCopyDialog"));
             ASSERT_NE(picker, nullptr);
             // Rejecting the picker leaves the export altogether; the loop then checks that the
             // share dialog is gone too.
             picker->reject();
         }},
    };
    for (const auto& way : ways) {
        SCOPED_TRACE(way.name);
        QDialog* dialog = exportAndAwaitShareDialog(way.format);
        ASSERT_NE(dialog, nullptr);
        // The export counts as running while the share dialog is open; leaving the dialog is what
        // ends it.
        EXPECT_TRUE(exporter->isRunning());
        way.leave(dialog);
        ASSERT_TRUE(waitUntil([&] { return !exporter->isRunning(); }, 5000));
        EXPECT_EQ(visibleTopLevel(QStringLiteral("shareDialog")), nullptr);
        EXPECT_TRUE(failures.isEmpty()) << failures.join(QLatin1Char('\n')).toStdString();
    }
    // Only the Open way calls the opener, so exactly one URL is recorded across all six ways.
    ASSERT_EQ(opened.size(), 1);
    const QString file = opened[0].toLocalFile();
    EXPECT_EQ(QFileInfo(file).fileName(), StageExporter::kPdfFileName);
    // Open hands out the PDF from the private export folder, with the exporter's fixed PDF name.
    EXPECT_TRUE(file.startsWith(exportFolder() + QLatin1Char('/'))) << file.toStdString();
}

// What Copy to Clipboard and Open handed out stays the stage it was: stage 3
// copied, then stage 4 exported and cancelled, then a JPEG copied, then
// stage 5 opened; the clipboard's first file is still stage 3's sheet, the
// opened one stage 5's, each in a folder of its own.
TEST_F(RealShareDialog, WhatWasCopiedOrOpenedStaysTheStageItWasAfterLaterExports)
{
    // pdftotext reads the PDF titles here; without it the test is skipped rather than failed.
    if (QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty())
        GTEST_SKIP() << "poppler-utils (scripts/setup) is not installed";
    scene = defaultScene(QStringLiteral("Stage 3 - Speed Option"));
    exportAndLeaveWith(ExportFormat::pdf, "shareCopy");
    // Copy to Clipboard puts the file's URL on the clipboard; the one local path it names is kept
    // for the comparisons that follow.
    const QList<QUrl> copied = QApplication::clipboard()->mimeData()->urls();
    ASSERT_EQ(copied.size(), 1);
    const QString stage3 = copied[0].toLocalFile();
    ASSERT_EQ(pdfTitleOf(stage3), QStringLiteral("Stage 3 - Speed Option"));

    scene = defaultScene(QStringLiteral("Stage 4 - Barricade"));
    exportAndLeaveWith(ExportFormat::pdf, "shareCancel");
    // The cancelled stage 4 export must not have written over the copied stage 3 file.
    EXPECT_EQ(pdfTitleOf(stage3), QStringLiteral("Stage 3 - Speed Option"));
    exportAndLeaveWith(ExportFormat::jpg, "shareCopy");
    const QString picture = QApplication::clipboard()->mimeData()->urls().value(0).toLocalFile();
    // The JPEG copied next has a path of its own, not the stage 3 PDF's.
    EXPECT_NE(picture, stage3);
    EXPECT_EQ(pdfTitleOf(stage3), QStringLiteral("Stage 3 - Speed Option"));

    scene = defaultScene(QStringLiteral("Stage 5 - Plate Rack"));
    exportAndLeaveWith(ExportFormat::pdf, "shareOpen");
    // opened is filled only by Open, so its one entry is the stage 5 file.
    ASSERT_EQ(opened.size(), 1);
    const QString stage5 = opened[0].toLocalFile();
    EXPECT_EQ(pdfTitleOf(stage5), QStringLiteral("Stage 5 - Plate Rack"));
    EXPECT_EQ(pdfTitleOf(stage3), QStringLiteral("Stage 3 - Speed Option"));
    // The JPEG copied earlier is still a readable picture after the PDF export that followed it.
    EXPECT_FALSE(QImage(picture).isNull());
    QSet<QString> folders;
    for (const QString& file : {stage3, picture, stage5})
        folders.insert(QFileInfo(file).absolutePath());
    // A QSet drops duplicates, so a size of 3 fails as soon as any two of the files share a
    // folder.
    EXPECT_EQ(folders.size(), 3);
    EXPECT_TRUE(failures.isEmpty()) << failures.join(QLatin1Char('\n')).toStdString();
}

TEST_F(RealShareDialog, TakesTheProgramsDialogLayoutAndButtonStyles)
{
    // Fusion style and the light palette are set so that the grabbed button colour depends on the
    // program's theme and not on the desktop style.
    QApplication::setStyle(QStringLiteral("Fusion"));
    setCurrentColorScheme(AppTheme::light());
    QApplication::setPalette(AppTheme::light().palette());
    QDialog* dialog = exportAndAwaitShareDialog(ExportFormat::pdf);
    ASSERT_NE(dialog, nullptr);
    auto* heading = dialog->findChild<QLabel*>(QStringLiteral("dialogHeading"));
    ASSERT_NE(heading, nullptr);
    EXPECT_EQ(heading->text(), QStringLiteral("Share"));
    auto* file = dialog->findChild<QLabel*>(QStringLiteral("shareFile"));
    ASSERT_NE(file, nullptr);
    // Only the start of the label is fixed: the file name and its kind; whatever follows is not
    // checked.
    EXPECT_TRUE(file->text().startsWith(QStringLiteral("stage_export.pdf \u00b7 PDF document"))) << file->text().toStdString();
    // Right-aligned in reading order, the main action last and filled in
    // the theme's primary colour.
    QStringList order;
    // Buttons are compared in child order, which is the order they were created under the dialog.
    for (QPushButton* b : dialog->findChildren<QPushButton*>())
        order << b->text();
    EXPECT_EQ(order, (QStringList{QStringLiteral("Cancel"), QStringLiteral("Copy to Clipboard"), QStringLiteral("Open"),
                                  QStringLiteral("Save a Copy\u2026")}));
    // Pending paint and style events run before the grab, so the button shows its final fill.
    test::spin(100);
    auto* save = dialog->findChild<QPushButton*>(QStringLiteral("shareSaveCopy"));
    const QImage button = save->grab().toImage();
    // One pixel near the left edge is compared with the theme's primary colour, allowing a summed
    // RGB difference of 12; for example, a fill off by 4 in each channel sums to 12 and still
    // passes.
    const QColor fill = button.pixelColor(14, button.height() / 2);
    const QColor primary = AppTheme::light().primary;
    EXPECT_LE(std::abs(fill.red() - primary.red()) + std::abs(fill.green() - primary.green())
                  + std::abs(fill.blue() - primary.blue()),
              12)
        << fill.name().toStdString() << " for " << primary.name().toStdString();
    const QString dir = qEnvironmentVariableIsSet("VELLOMAR_PICTURE_DIR") ? qEnvironmentVariable("VELLOMAR_PICTURE_DIR")
                                                                           : QStringLiteral(".");
    // The result of saving is checked, so an unwritable picture folder fails the test.
    EXPECT_TRUE(dialog->grab().save(dir + QStringLiteral("/dialog_share.png")));
    // Cancel ends the export so that the fixture tears down with nothing running.
    clickButton(dialog, "shareCancel");
    ASSERT_TRUE(waitUntil([&] { return !exporter->isRunning(); }));
}

TEST_F(RealShareDialog, SaveACopyOffersTheStageNameAndWritesWhereTheUserChose)
{
    QTemporaryDir chosen;
    // Where the program keeps its stages.
    QDir().mkpath(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation));
    // The bytes only need to begin like a PDF; the saved file is compared with them byte for byte.
    const QByteArray pdf("%PDF-1.4 the stage");
    // sharePdf is called directly, without the exporter, so the stage name passed to it can be set
    // exactly.
    auto sharing = startSharing([&]() -> QCoro::Task<void> {
        co_await sharePdf(registry(), pdf, QStringLiteral("stage_export.pdf"), std::nullopt,
                          QStringLiteral("Stage 4: Barricade / Dash"));
    });
    QDialog* dialog = awaitDialog(QStringLiteral("shareDialog"));
    ASSERT_NE(dialog, nullptr);
    clickButton(dialog, "shareSaveCopy");
    auto* picker = qobject_cast<QFileDialog*>(awaitDialog(QStringLiteral("saveCopyDialog")));
    ASSERT_NE(picker, nullptr);
    EXPECT_EQ(picker->acceptMode(), QFileDialog::AcceptSave);
    // The stage's name, made a plain file name, in the documents folder.
    ASSERT_EQ(picker->selectedFiles().size(), 1);
    // In "Stage 4: Barricade / Dash" the colon and the slash are removed and the gaps they leave
    // collapse to single spaces, which gives "Stage 4 Barricade Dash.pdf".
    EXPECT_EQ(picker->selectedFiles()[0],
              QDir(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation))
                  .filePath(QStringLiteral("Stage 4 Barricade Dash.pdf")));
    const QString target = chosen.filePath(QStringLiteral("For the ROs.pdf"));
    // The typed name differs from the offered one, so the file must land under the user's name and
    // not under the stage's.
    chooseFile(picker, target);
    ASSERT_TRUE(waitUntil([&] { return sharing->done; }));
    EXPECT_TRUE(sharing->failure.isEmpty()) << sharing->failure.toStdString();
    QFile saved(target);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    // The copy is the shared bytes, unchanged.
    EXPECT_EQ(saved.readAll(), pdf);

    // The next save dialog starts where the last copy went.
    sharing = startSharing([&]() -> QCoro::Task<void> {
        co_await sharePdf(registry(), pdf, QStringLiteral("stage_export.pdf"), std::nullopt, QStringLiteral("Next"));
    });
    clickButton(awaitDialog(QStringLiteral("shareDialog")), "shareSaveCopy");
    picker = qobject_cast<QFileDialog*>(awaitDialog(QStringLiteral("saveCopyDialog")));
    ASSERT_NE(picker, nullptr);
    // The file name still follows this call's stage name, Next, so only the folder is carried over
    // from the last copy.
    EXPECT_EQ(picker->selectedFiles().value(0), chosen.filePath(QStringLiteral("Next.pdf")));
    // Rejecting the picker ends this share without a copy, and done is still set.
    picker->reject();
    ASSERT_TRUE(waitUntil([&] { return sharing->done; }));
}

TEST_F(RealShareDialog, CopyToClipboardPutsTheFileAndForAPictureThePictureToo)
{
    // Each format starts from a cleared clipboard, so the checks read only what this export put
    // there.
    for (ExportFormat format : {ExportFormat::pdf, ExportFormat::jpg}) {
        SCOPED_TRACE(format == ExportFormat::pdf ? "pdf" : "jpg");
        QApplication::clipboard()->clear();
        QDialog* dialog = exportAndAwaitShareDialog(format);
        ASSERT_NE(dialog, nullptr);
        clickButton(dialog, "shareCopy");
        ASSERT_TRUE(waitUntil([&] { return !exporter->isRunning(); }));
        const QMimeData* mime = QApplication::clipboard()->mimeData();
        ASSERT_NE(mime, nullptr);
        ASSERT_EQ(mime->urls().size(), 1);
        const QString file = mime->urls()[0].toLocalFile();
        EXPECT_EQ(QFileInfo(file).fileName(),
                  format == ExportFormat::pdf ? StageExporter::kPdfFileName : StageExporter::kJpgFileName);
        EXPECT_TRUE(QFileInfo(file).isFile()) << file.toStdString();
        // Only the JPEG also carries image data; for a PDF the clipboard holds just its file URL.
        EXPECT_EQ(mime->hasImage(), format == ExportFormat::jpg);
        if (format == ExportFormat::jpg) {
            // 320×200 is the size FixedCapture returns, so the picture on the clipboard keeps the
            // captured size.
            EXPECT_EQ(qvariant_cast<QImage>(mime->imageData()).size(), QSize(320, 200));
        }
    }
    EXPECT_TRUE(failures.isEmpty());
}

// Open when the desktop has no program for the file (the opener says so):
// the file was made, so the export does not fail; the program says that no
// program opened it and offers Save a Copy… from there, which saves the
// copy where the user chooses, or Cancel, which ends the export quietly.
TEST_F(RealShareDialog, OpeningWithoutAProgramForTheFileSaysSoAndOffersSaveACopy)
{
    // Every Open in this test is answered with no program found, across all four combinations of
    // format and save or cancel.
    openerFindsAProgram = false;
    QTemporaryDir chosen;
    for (const ExportFormat format : {ExportFormat::pdf, ExportFormat::jpg}) {
        for (const bool save : {true, false}) {
            SCOPED_TRACE(std::string(format == ExportFormat::pdf ? "pdf, " : "jpg, ") + (save ? "saved" : "cancelled"));
            // opened is cleared each round so that the count of 1 below belongs to this Open
            // alone.
            opened.clear();
            QDialog* dialog = exportAndAwaitShareDialog(format);
            ASSERT_NE(dialog, nullptr);
            clickButton(dialog, "shareOpen");
            auto* question = qobject_cast<ConfirmDialog*>(awaitDialog(QStringLiteral("openFailed")));
            ASSERT_NE(question, nullptr);
            const QString file = format == ExportFormat::pdf ? StageExporter::kPdfFileName : StageExporter::kJpgFileName;
            // The opener was still called once; the question follows its false answer.
            EXPECT_EQ(opened.size(), 1);
            EXPECT_EQ(question->heading(), QStringLiteral("Not opened"));
            auto* message = question->findChild<QLabel*>(QStringLiteral("message"));
            ASSERT_NE(message, nullptr);
            EXPECT_EQ(message->text(), QStringLiteral("No program on this computer opened %1. You can save a copy of it "
                                                      "instead.").arg(file));
            EXPECT_EQ(question->confirmButton()->text(), QStringLiteral("Save a Copy\u2026"));
            // The export stays running while the question is open, because the file was made and
            // can still be saved.
            EXPECT_TRUE(exporter->isRunning());
            if (format == ExportFormat::pdf && save) {
                const QString dir = qEnvironmentVariableIsSet("VELLOMAR_PICTURE_DIR")
                    ? qEnvironmentVariable("VELLOMAR_PICTURE_DIR")
                    : QStringLiteral(".");
                test::spin(100);
                EXPECT_TRUE(question->grab().save(dir + QStringLiteral("/dialog_open_failed.png")));
            }
            const QString target = chosen.filePath(QStringLiteral("copy of ") + file);
            // Files saved by earlier rounds are counted first, so the check below expects one more
            // file only when this round saves.
            const qsizetype copies = QDir(chosen.path()).entryList(QDir::Files).size();
            if (save) {
                QTest::mouseClick(question->confirmButton(), Qt::LeftButton);
                auto* picker = qobject_cast<QFileDialog*>(awaitDialog(QStringLiteral("saveCopyDialog")));
                ASSERT_NE(picker, nullptr);
                // The offered name is the stage's own name; completeBaseName drops the extension,
                // so one check fits both .pdf and .jpg.
                EXPECT_EQ(QFileInfo(picker->selectedFiles().value(0)).completeBaseName(), scene.name);
                chooseFile(picker, target);
            } else {
                QTest::mouseClick(question->cancelButton(), Qt::LeftButton);
            }
            ASSERT_TRUE(waitUntil([&] { return !exporter->isRunning(); }, 20000));
            EXPECT_TRUE(failures.isEmpty()) << failures.join(QLatin1Char('\n')).toStdString();
            // No failure box appears: a missing program is not an export failure.
            EXPECT_EQ(failureBox(), nullptr);
            EXPECT_EQ(QDir(chosen.path()).entryList(QDir::Files).size(), copies + (save ? 1 : 0));
            if (save) {
                // The export itself: a PDF, or a JPEG.
                QFile copy(target);
                ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
                // The copy is checked by its leading signature bytes, so it must be the exported
                // PDF or JPEG and not the captured PNG.
                EXPECT_TRUE(copy.read(4).startsWith(format == ExportFormat::pdf ? QByteArray("%PDF") : QByteArray("\xFF\xD8\xFF")));
            }
        }
    }
}

// A Save a Copy that cannot be written says why and offers the save dialog
// again, where another place works; giving up ends the export quietly.
TEST_F(RealShareDialog, ASaveACopyThatFailsSaysWhyAndAsksWhereAgain)
{
    QTemporaryDir chosen;
    // The round that chooses another place runs first; its stage.pdf in chosen is also what the
    // final check finds in the giving-up round.
    for (const bool giveUp : {false, true}) {
        SCOPED_TRACE(giveUp ? "giving up" : "choosing another place");
        // Failures are cleared so each round judges only its own export.
        failures.clear();
        QDialog* dialog = exportAndAwaitShareDialog(ExportFormat::pdf);
        ASSERT_NE(dialog, nullptr);
        clickButton(dialog, "shareSaveCopy");
        auto* picker = qobject_cast<QFileDialog*>(awaitDialog(QStringLiteral("saveCopyDialog")));
        ASSERT_NE(picker, nullptr);
        // The path lies in a subfolder named gone inside the private folders, which the test
        // expects cannot be written.
        chooseFile(picker, folders.filePath(QStringLiteral("gone/stage.pdf")));
        auto* question = qobject_cast<ConfirmDialog*>(awaitDialog(QStringLiteral("saveCopyFailed")));
        ASSERT_NE(question, nullptr);
        EXPECT_TRUE(exporter->isRunning());
        EXPECT_EQ(question->heading(), QStringLiteral("Copy not saved"));
        auto* message = question->findChild<QLabel*>(QStringLiteral("message"));
        ASSERT_NE(message, nullptr);
        // Only this phrase is checked, not the whole message.
        EXPECT_TRUE(message->text().contains(QStringLiteral("could not be written"))) << message->text().toStdString();
        if (giveUp) {
            QTest::mouseClick(question->cancelButton(), Qt::LeftButton);
        } else {
            QTest::mouseClick(question->confirmButton(), Qt::LeftButton);
            picker = qobject_cast<QFileDialog*>(awaitDialog(QStringLiteral("saveCopyDialog")));
            ASSERT_NE(picker, nullptr);
            // The name the user typed is offered again.
            EXPECT_EQ(QFileInfo(picker->selectedFiles().value(0)).fileName(), QStringLiteral("stage.pdf"));
            // The same name in the writable temporary folder succeeds and ends the export.
            chooseFile(picker, chosen.filePath(QStringLiteral("stage.pdf")));
        }
        ASSERT_TRUE(waitUntil([&] { return !exporter->isRunning(); }, 20000));
        EXPECT_TRUE(failures.isEmpty()) << failures.join(QLatin1Char('\n')).toStdString();
        EXPECT_EQ(failureBox(), nullptr);
        EXPECT_EQ(QFileInfo::exists(chosen.filePath(QStringLiteral("stage.pdf"))), true);
    }
}

// The name a saved copy is offered under is the stage's, made a plain file
// name that starts with neither a dot nor a space; a stage named only with
// spaces is offered as a new stage's name.
TEST_F(RealShareDialog, TheOfferedNameIsAPlainFileNameOfTheStage)
{
    // The documents folder is created so that the folder of the offered path exists.
    QDir().mkpath(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation));
    const struct {
        const char* stageName;
        const char* offered;
    } cases[] = {
        {"../../x", "x.pdf"},
        {"   ", "Untitled Stage.pdf"},
        {" .hidden stage", "hidden stage.pdf"},
        {"Stage 4: Barricade / Dash", "Stage 4 Barricade Dash.pdf"},
    };
    // Worked cases: "../../x" keeps only x, with nothing of the parent path; a name of only spaces
    // becomes Untitled Stage; " .hidden stage" loses its leading space and dot.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stageName);
        scene = defaultScene(QString::fromUtf8(c.stageName));
        QDialog* dialog = exportAndAwaitShareDialog(ExportFormat::pdf);
        ASSERT_NE(dialog, nullptr);
        clickButton(dialog, "shareSaveCopy");
        auto* picker = qobject_cast<QFileDialog*>(awaitDialog(QStringLiteral("saveCopyDialog")));
        ASSERT_NE(picker, nullptr);
        // Only the file name is compared, not the folder it is offered in.
        EXPECT_EQ(QFileInfo(picker->selectedFiles().value(0)).fileName(), QString::fromUtf8(c.offered));
        picker->reject();
        // Rejecting the picker ends this export before the next case starts one.
        ASSERT_TRUE(waitUntil([&] { return !exporter->isRunning(); }));
    }
}

} // namespace
} // namespace vellomar::host

