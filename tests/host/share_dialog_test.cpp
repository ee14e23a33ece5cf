// The share dialog the program shows on Linux, driven for real: every way
// out of it returns to the export, which can then run again; Save a Copy…,
// Open and Copy to Clipboard do what they say or say why not; the PDF is
// written in the private export folder. With VELLOMAR_PICTURE_DIR set (else
// in the working folder) the dialog is saved as a picture.

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include "core/platform/export_folder.h"
#include "core/platform/platform_services.h"
#include "core/theme/app_theme.h"
#include "features/editor/presentation/export/stage_export.h"
#include "plugins/host_plugins.h"
#include "support/picture_bytes.h"
#include "support/private_folders.h"
#include "url_recorder.h"
#include "support/task_helpers.h"

namespace vellomar::host {
namespace {

using test::waitUntil;

QWidget* visibleTopLevel(const QString& name)
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == name && w->isVisible())
            return w;
    return nullptr;
}

QDialog* awaitDialog(const QString& name)
{
    QWidget* found = nullptr;
    waitUntil([&] { return (found = visibleTopLevel(name)) != nullptr; });
    return qobject_cast<QDialog*>(found);
}

void clickButton(QWidget* dialog, const char* name)
{
    auto* button = dialog->findChild<QPushButton*>(QLatin1String(name));
    ASSERT_NE(button, nullptr) << name;
    QTest::mouseClick(button, Qt::LeftButton);
}

// Types `path` into the save dialog and saves, as the user would.
void chooseFile(QFileDialog* picker, const QString& path)
{
    auto* name = picker->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    ASSERT_NE(name, nullptr);
    name->setText(path);
    static_cast<QDialog*>(picker)->accept();
}

// A sharing call that runs while the test drives the dialog.
struct Sharing {
    bool done = false;
    std::optional<QVariant> answer;
    QString failure;
    QCoro::Task<void> task;
};

std::unique_ptr<Sharing> startSharing(std::function<QCoro::Task<void>()> call)
{
    auto sharing = std::make_unique<Sharing>();
    Sharing* s = sharing.get();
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
    std::optional<QFuture<QByteArray>> capturePng(double) override
    {
        return QtFuture::makeReadyFuture(test::solidPng(QSize(320, 200), Qt::darkGreen));
    }
};

struct RealShareDialog : ::testing::Test {
    RealShareDialog()
    {
        registerPlatformServices(container.get(platformRegistryProvider), {});
        host.resize(800, 600);
        host.show();
        exporter = new StageExporter(container, &host, capture, [this] { return scene; });
        QObject::connect(exporter, &StageExporter::failed, [this](const QString& reason) { failures << reason; });
    }
    ~RealShareDialog() override
    {
        QApplication::clipboard()->clear();
    }

    PlatformRegistry& registry() { return container.get(platformRegistryProvider); }

    // Starts an export in `format` and gives the share dialog it leads to.
    QDialog* exportAndAwaitShareDialog(ExportFormat format)
    {
        exporter->captureAndExport();
        if (!waitUntil([&] { return exporter->sheet() && exporter->sheet()->isVisible(); }))
            return nullptr;
        exporter->sheet()->choose(format);
        return awaitDialog(QStringLiteral("shareDialog"));
    }

    QMessageBox* failureBox() const { return host.findChild<QMessageBox*>(QStringLiteral("exportFailedBox")); }

    test::PrivateFolders folders;
    ProviderContainer container;
    QWidget host;
    std::shared_ptr<FixedCapture> capture = std::make_shared<FixedCapture>();
    StageScene scene = defaultScene(QStringLiteral("Stage 7 - El Presidente"));
    StageExporter* exporter = nullptr;
    QStringList failures;
};

TEST_F(RealShareDialog, EveryWayOutEndsTheExportAndTheNextExportShowsTheDialogAgain)
{
    // Unset before it goes, also when the test fails.
    test::UrlRecorder opened;
    const std::shared_ptr<void> unset(nullptr, [](void*) { QDesktopServices::unsetUrlHandler(QStringLiteral("file")); });
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &opened, "handle");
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
             clickButton(d, "shareSaveCopy");
             QDialog* picker = awaitDialog(QStringLiteral("saveCopyDialog"));
             ASSERT_NE(picker, nullptr);
             picker->reject();
         }},
    };
    for (const auto& way : ways) {
        SCOPED_TRACE(way.name);
        QDialog* dialog = exportAndAwaitShareDialog(way.format);
        ASSERT_NE(dialog, nullptr);
        EXPECT_TRUE(exporter->isRunning());
        way.leave(dialog);
        ASSERT_TRUE(waitUntil([&] { return !exporter->isRunning(); }, 5000));
        EXPECT_EQ(visibleTopLevel(QStringLiteral("shareDialog")), nullptr);
        EXPECT_TRUE(failures.isEmpty()) << failures.join(QLatin1Char('\n')).toStdString();
    }
    ASSERT_EQ(opened.urls.size(), 1);
    EXPECT_EQ(opened.urls[0], QUrl::fromLocalFile(QDir(exportFolder()).filePath(StageExporter::kPdfFileName)));
}

TEST_F(RealShareDialog, TakesTheProgramsDialogLayoutAndButtonStyles)
{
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
    EXPECT_TRUE(file->text().startsWith(QStringLiteral("stage_export.pdf \u00b7 PDF document"))) << file->text().toStdString();
    // Right-aligned in reading order, the main action last and filled in
    // the theme's primary colour.
    QStringList order;
    for (QPushButton* b : dialog->findChildren<QPushButton*>())
        order << b->text();
    EXPECT_EQ(order, (QStringList{QStringLiteral("Cancel"), QStringLiteral("Copy to Clipboard"), QStringLiteral("Open"),
                                  QStringLiteral("Save a Copy\u2026")}));
    test::spin(100);
    auto* save = dialog->findChild<QPushButton*>(QStringLiteral("shareSaveCopy"));
    const QImage button = save->grab().toImage();
    const QColor fill = button.pixelColor(14, button.height() / 2);
    const QColor primary = AppTheme::light().primary;
    EXPECT_LE(std::abs(fill.red() - primary.red()) + std::abs(fill.green() - primary.green())
                  + std::abs(fill.blue() - primary.blue()),
              12)
        << fill.name().toStdString() << " for " << primary.name().toStdString();
    const QString dir = qEnvironmentVariableIsSet("VELLOMAR_PICTURE_DIR") ? qEnvironmentVariable("VELLOMAR_PICTURE_DIR")
                                                                           : QStringLiteral(".");
    EXPECT_TRUE(dialog->grab().save(dir + QStringLiteral("/dialog_share.png")));
    clickButton(dialog, "shareCancel");
    ASSERT_TRUE(waitUntil([&] { return !exporter->isRunning(); }));
}

TEST_F(RealShareDialog, SaveACopyOffersTheStageNameAndWritesWhereTheUserChose)
{
    QTemporaryDir chosen;
    // Where the program keeps its stages.
    QDir().mkpath(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation));
    const QByteArray pdf("%PDF-1.4 the stage");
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
    EXPECT_EQ(picker->selectedFiles()[0],
              QDir(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation))
                  .filePath(QStringLiteral("Stage 4 Barricade Dash.pdf")));
    const QString target = chosen.filePath(QStringLiteral("For the ROs.pdf"));
    chooseFile(picker, target);
    ASSERT_TRUE(waitUntil([&] { return sharing->done; }));
    EXPECT_TRUE(sharing->failure.isEmpty()) << sharing->failure.toStdString();
    QFile saved(target);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_EQ(saved.readAll(), pdf);

    // The next save dialog starts where the last copy went.
    sharing = startSharing([&]() -> QCoro::Task<void> {
        co_await sharePdf(registry(), pdf, QStringLiteral("stage_export.pdf"), std::nullopt, QStringLiteral("Next"));
    });
    clickButton(awaitDialog(QStringLiteral("shareDialog")), "shareSaveCopy");
    picker = qobject_cast<QFileDialog*>(awaitDialog(QStringLiteral("saveCopyDialog")));
    ASSERT_NE(picker, nullptr);
    EXPECT_EQ(picker->selectedFiles().value(0), chosen.filePath(QStringLiteral("Next.pdf")));
    picker->reject();
    ASSERT_TRUE(waitUntil([&] { return sharing->done; }));
}

TEST_F(RealShareDialog, CopyToClipboardPutsTheFileAndForAPictureThePictureToo)
{
    for (ExportFormat format : {ExportFormat::pdf, ExportFormat::jpg}) {
        SCOPED_TRACE(format == ExportFormat::pdf ? "pdf" : "jpg");
        QApplication::clipboard()->clear();
        QDialog* dialog = exportAndAwaitShareDialog(format);
        ASSERT_NE(dialog, nullptr);
        clickButton(dialog, "shareCopy");
        ASSERT_TRUE(waitUntil([&] { return !exporter->isRunning(); }));
        const QString file = QDir(exportFolder())
                                 .filePath(format == ExportFormat::pdf ? StageExporter::kPdfFileName
                                                                       : StageExporter::kJpgFileName);
        const QMimeData* mime = QApplication::clipboard()->mimeData();
        ASSERT_NE(mime, nullptr);
        EXPECT_EQ(mime->urls(), QList<QUrl>{QUrl::fromLocalFile(file)});
        EXPECT_EQ(mime->hasImage(), format == ExportFormat::jpg);
        if (format == ExportFormat::jpg) {
            EXPECT_EQ(qvariant_cast<QImage>(mime->imageData()).size(), QSize(320, 200));
        }
    }
    EXPECT_TRUE(failures.isEmpty());
}

TEST_F(RealShareDialog, ACopyOrOpeningThatFailsShowsExportFailedWithTheReason)
{
    const struct {
        const char* name;
        std::function<void(QDialog*)> act;
        const char* reason;
    } cases[] = {
        {"saving into a folder that is not there",
         [this](QDialog* d) {
             clickButton(d, "shareSaveCopy");
             auto* picker = qobject_cast<QFileDialog*>(awaitDialog(QStringLiteral("saveCopyDialog")));
             ASSERT_NE(picker, nullptr);
             chooseFile(picker, folders.filePath(QStringLiteral("gone/stage.pdf")));
         },
         "could not be written"},
        // The offscreen platform has no program for any file.
        {"opening without a program for the file", [](QDialog* d) { clickButton(d, "shareOpen"); },
         "no program could be started to open stage_export.pdf"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        failures.clear();
        QDialog* dialog = exportAndAwaitShareDialog(ExportFormat::pdf);
        ASSERT_NE(dialog, nullptr);
        c.act(dialog);
        ASSERT_TRUE(waitUntil([&] { return !exporter->isRunning(); }));
        ASSERT_EQ(failures.size(), 1);
        EXPECT_TRUE(failures[0].startsWith(QStringLiteral("The PDF could not be shared: "))) << failures[0].toStdString();
        EXPECT_TRUE(failures[0].contains(QLatin1String(c.reason))) << failures[0].toStdString();
        QMessageBox* box = failureBox();
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->windowTitle(), QStringLiteral("Export failed"));
        EXPECT_EQ(box->informativeText(), failures[0]);
        delete box;
    }
}

} // namespace
} // namespace vellomar::host

