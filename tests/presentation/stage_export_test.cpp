// The editor's export: one capture, the format sheet, the JPEG in the
// private export folder for the share sheet, the PDF for the document sharing,
// and the failures, each shown. With VELLOMAR_PICTURE_DIR set (else in the
// working folder) the sheet and the progress note are saved as pictures.

#include <gtest/gtest.h>

#include "editor_screen_support.h"
#include "viewport_test_support.h"

#include "support/fake_channels.h"
#include "support/picture_bytes.h"
#include "support/private_folders.h"
#include "support/task_helpers.h"

#include "features/editor/presentation/screen/editor_toolbar.h"
#include "features/editor/presentation/export/stage_export.h"

#include "core/platform/export_folder.h"
#include "core/platform/platform_registry.h"
#include "core/theme/app_theme.h"

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QLabel>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

namespace vellomar {
namespace {

using test::RecordingChannel;
using test::waitUntil;

using test::solidPng;

// A capture boundary that gives a set picture, or fails as told.
class FakeCapture : public CaptureSource {
public:
    std::optional<QFuture<QByteArray>> capturePng(double pixelRatio) override
    {
        ratios.push_back(pixelRatio);
        if (!failure.isEmpty())
            throw std::runtime_error(failure.toStdString());
        if (!drawingFailure.isEmpty())
            return QtFuture::makeExceptionalFuture<QByteArray>(
                std::make_exception_ptr(std::runtime_error(drawingFailure.toStdString())));
        if (!picture)
            return std::nullopt;
        return QtFuture::makeReadyFuture(*picture);
    }

    std::optional<QByteArray> picture = solidPng(QSize(300, 200), Qt::red);
    // When the picture is taken, or later, while it is drawn.
    QString failure;
    QString drawingFailure;
    std::vector<double> ratios;
};

QString pictureDir()
{
    return qEnvironmentVariableIsSet("VELLOMAR_PICTURE_DIR") ? qEnvironmentVariable("VELLOMAR_PICTURE_DIR")
                                                             : QStringLiteral(".");
}

QString pdfTitle(const QByteArray& pdf)
{
    if (QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty())
        return {};
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("out.pdf"));
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(pdf);
    file.close();
    QProcess process;
    process.start(QStringLiteral("pdftotext"), {QStringLiteral("-l"), QStringLiteral("1"), path, QStringLiteral("-")});
    process.waitForFinished(60000);
    return QString::fromUtf8(process.readAllStandardOutput()).section(QLatin1Char('\n'), 0, 0).trimmed();
}

class StageExport : public ::testing::Test {
public:
    void SetUp() override
    {
        PlatformRegistry& registry = container.get(platformRegistryProvider);
        registry.registerChannel(channels::shareSheet, share);
        registry.registerChannel(channels::pdfSharing, pdfSharing);
        host = std::make_unique<QWidget>();
        host->resize(800, 600);
        host->show();
        exporter = new StageExporter(container, host.get(), capture, [this] { return scene; }, dir.path());
        QObject::connect(exporter, &StageExporter::failed, [this](const QString& reason) { failures << reason; });
        QObject::connect(exporter, &StageExporter::progressShown, [this] { ++progressNotes; });
    }

    void TearDown() override
    {
        host.reset();
        waitUntil([] { return false; }, 0);
    }

    // Starts an export and waits for its sheet.
    ExportSheet* startExport()
    {
        exporter->captureAndExport();
        waitUntil([&] { return exporter->sheet() && exporter->sheet()->isVisible(); });
        return exporter->sheet();
    }

    // Taps the row of `format` (or closes the sheet with none) and waits
    // until the export is over.
    void finishWith(std::optional<ExportFormat> format)
    {
        ExportSheet* sheet = exporter->sheet();
        ASSERT_NE(sheet, nullptr);
        if (format) {
            auto* row = sheet->findChild<QPushButton*>(*format == ExportFormat::jpg ? QStringLiteral("exportJpgRow")
                                                                                    : QStringLiteral("exportPdfRow"));
            ASSERT_NE(row, nullptr);
            QTest::mouseClick(row, Qt::LeftButton);
        } else {
            sheet->reject();
        }
        ASSERT_TRUE(waitUntil([&] { return !exporter->isRunning(); }, 30000));
    }

    QMessageBox* failureBox() const { return host->findChild<QMessageBox*>(QStringLiteral("exportFailedBox")); }

    QStringList filesInFolder() const { return QDir(dir.path()).entryList(QDir::Files | QDir::Hidden); }

    QTemporaryDir dir;
    QTemporaryDir elsewhere;
    ProviderContainer container;
    std::shared_ptr<RecordingChannel> share = std::make_shared<RecordingChannel>();
    std::shared_ptr<RecordingChannel> pdfSharing = std::make_shared<RecordingChannel>();
    std::shared_ptr<FakeCapture> capture = std::make_shared<FakeCapture>();
    std::unique_ptr<QWidget> host;
    StageScene scene = defaultScene(QStringLiteral("Stage 9"));
    StageExporter* exporter = nullptr;
    QStringList failures;
    int progressNotes = 0;
};

TEST_F(StageExport, AJpgOfThePictureGoesToTheShareSheetAndReplacesTheLastOne)
{
    ASSERT_NE(startExport(), nullptr);
    // Taken once, before the choice, at twice the screen's pixel ratio.
    ASSERT_EQ(capture->ratios.size(), 1u);
    EXPECT_DOUBLE_EQ(capture->ratios[0], host->devicePixelRatioF() * 2.0);
    EXPECT_EQ(exporter->sheet()->heading(), QStringLiteral("Stage 9"));
    finishWith(ExportFormat::jpg);

    const QString path = QDir(dir.path()).filePath(QStringLiteral("stage_export.jpg"));
    ASSERT_EQ(share->calls.size(), 1u);
    EXPECT_EQ(share->calls[0].method, QStringLiteral("shareFiles"));
    EXPECT_EQ(share->calls[0].args.value(QStringLiteral("paths")).toStringList(), QStringList{path});
    EXPECT_EQ(share->calls[0].args.value(QStringLiteral("subject")).toString(), QStringLiteral("Stage export"));
    EXPECT_TRUE(pdfSharing->calls.empty());
    EXPECT_EQ(progressNotes, 1);
    EXPECT_TRUE(failures.isEmpty());
    EXPECT_EQ(exporter->progress(), nullptr);

    QImageReader reader(path);
    EXPECT_EQ(reader.format(), QByteArray("jpeg"));
    const QImage first = reader.read();
    EXPECT_EQ(first.size(), QSize(300, 200));
    EXPECT_GT(first.pixelColor(150, 100).red(), 230);

    // The second export writes the same name over the first, whole.
    capture->picture = solidPng(QSize(120, 80), Qt::blue);
    startExport();
    finishWith(ExportFormat::jpg);
    ASSERT_EQ(share->calls.size(), 2u);
    EXPECT_EQ(share->calls[1].args.value(QStringLiteral("paths")).toStringList(), QStringList{path});
    const QImage second(path);
    EXPECT_EQ(second.size(), QSize(120, 80));
    EXPECT_GT(second.pixelColor(60, 40).blue(), 230);
    EXPECT_EQ(filesInFolder(), QStringList{QStringLiteral("stage_export.jpg")});
}

TEST_F(StageExport, APdfOfTheDocumentAtTheChoiceGoesToTheDocumentSharing)
{
    ASSERT_NE(startExport(), nullptr);
    // What changes while the sheet is open is in the page; the picture was
    // taken before.
    scene.name = QStringLiteral("Stage 9 Renamed");
    capture->picture = solidPng(QSize(10, 10), Qt::green);
    finishWith(ExportFormat::pdf);

    EXPECT_EQ(capture->ratios.size(), 1u);
    ASSERT_EQ(pdfSharing->calls.size(), 1u);
    const test::ChannelCall& call = pdfSharing->calls[0];
    EXPECT_EQ(call.method, QStringLiteral("sharePdf"));
    EXPECT_EQ(call.args.value(QStringLiteral("fileName")).toString(), QStringLiteral("stage_export.pdf"));
    EXPECT_EQ(call.args.value(QStringLiteral("origin")).toRect(), QRect(-10, -10, 20, 20));
    const QByteArray pdf = call.args.value(QStringLiteral("bytes")).toByteArray();
    EXPECT_TRUE(pdf.startsWith("%PDF-"));
    const QString title = pdfTitle(pdf);
    if (!title.isEmpty()) {
        EXPECT_EQ(title, QStringLiteral("Stage 9 Renamed"));
    }
    EXPECT_TRUE(share->calls.empty());
    EXPECT_EQ(progressNotes, 1);
    EXPECT_TRUE(failures.isEmpty());
    // The PDF goes to the sharing as bytes; nothing is left in the folder.
    EXPECT_TRUE(filesInFolder().isEmpty());
}

TEST_F(StageExport, ClosingTheSheetSharesAndWritesNothing)
{
    ASSERT_NE(startExport(), nullptr);
    // A second export while this one runs does nothing.
    exporter->captureAndExport();
    EXPECT_EQ(capture->ratios.size(), 1u);
    finishWith(std::nullopt);
    EXPECT_TRUE(share->calls.empty());
    EXPECT_TRUE(pdfSharing->calls.empty());
    EXPECT_TRUE(filesInFolder().isEmpty());
    EXPECT_TRUE(failures.isEmpty());
    EXPECT_EQ(failureBox(), nullptr);
    EXPECT_EQ(progressNotes, 0);
}

TEST_F(StageExport, FailuresAreShownAndNothingIsShared)
{
    const struct {
        const char* name;
        std::function<void(StageExport&)> arrange;
        // None: the export ends before the sheet.
        std::optional<ExportFormat> format;
        const char* reason;
    } cases[] = {
        {"capture throws", [](StageExport& t) { t.capture->failure = QStringLiteral("GL context lost"); }, std::nullopt,
         "The picture of the 3D view could not be taken: GL context lost"},
        // The picture is drawn while the user chooses: what goes wrong
        // there shows after the choice.
        {"capture gives no bytes", [](StageExport& t) { t.capture->picture = QByteArray(); }, ExportFormat::jpg,
         "The picture of the 3D view could not be taken."},
        {"drawing fails", [](StageExport& t) { t.capture->drawingFailure = QStringLiteral("out of memory"); },
         ExportFormat::pdf, "The picture of the 3D view could not be taken: out of memory"},
        {"view not on screen", [](StageExport& t) { t.capture->picture.reset(); }, std::nullopt,
         "The 3D view is not on screen"},
        {"no capture boundary",
         [](StageExport& t) {
             delete t.exporter;
             t.exporter = new StageExporter(t.container, t.host.get(), CaptureKey(), [] { return StageScene(); });
             QObject::connect(t.exporter, &StageExporter::failed, [&t](const QString& r) { t.failures << r; });
         },
         std::nullopt, "The 3D view is not available"},
        {"jpg of a broken picture", [](StageExport& t) { t.capture->picture = QByteArray("not a png"); },
         ExportFormat::jpg, "The picture could not be saved: the picture of the view could not be read"},
        {"pdf of a broken picture", [](StageExport& t) { t.capture->picture = QByteArray("not a png"); },
         ExportFormat::pdf, "The PDF could not be made: the picture of the view could not be read"},
        {"export folder is a link",
         [](StageExport& t) {
             delete t.exporter;
             const QString link = t.dir.filePath(QStringLiteral("link"));
             QFile::link(t.elsewhere.path(), link);
             t.exporter = new StageExporter(t.container, t.host.get(), t.capture, [] { return StageScene(); }, link);
             QObject::connect(t.exporter, &StageExporter::failed, [&t](const QString& r) { t.failures << r; });
         },
         ExportFormat::jpg, "The picture could not be saved: the export folder "},
        {"document cannot be read",
         [](StageExport& t) {
             delete t.exporter;
             t.exporter = new StageExporter(t.container, t.host.get(), t.capture,
                                            []() -> StageScene { throw std::runtime_error("the document went"); });
             QObject::connect(t.exporter, &StageExporter::failed, [&t](const QString& r) { t.failures << r; });
         },
         std::nullopt, "the document went"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        failures.clear();
        capture = std::make_shared<FakeCapture>();
        delete exporter;
        exporter = new StageExporter(container, host.get(), capture, [this] { return scene; }, dir.path());
        QObject::connect(exporter, &StageExporter::failed, [this](const QString& reason) { failures << reason; });
        c.arrange(*this);
        exporter->captureAndExport();
        if (c.format) {
            ASSERT_TRUE(waitUntil([&] { return exporter->sheet() && exporter->sheet()->isVisible(); }));
            finishWith(c.format);
        }
        ASSERT_TRUE(waitUntil([&] { return !exporter->isRunning(); }));
        ASSERT_EQ(failures.size(), 1);
        EXPECT_TRUE(failures[0].startsWith(QString::fromLatin1(c.reason))) << failures[0].toStdString();
        QMessageBox* box = failureBox();
        ASSERT_NE(box, nullptr);
        EXPECT_TRUE(box->isVisible());
        EXPECT_EQ(box->informativeText(), failures[0]);
        EXPECT_EQ(exporter->progress(), nullptr);
        delete box;
        EXPECT_TRUE(share->calls.empty());
        EXPECT_TRUE(pdfSharing->calls.empty());
    }
    EXPECT_TRUE(filesInFolder().isEmpty()) << filesInFolder().join(QLatin1Char(',')).toStdString();
    EXPECT_TRUE(QDir(elsewhere.path()).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));
}

// By default the JPEG is made in the program's private export folder, not
// in the shared temporary folder where another user could have planted a
// link under its name; nothing of an earlier export is left beside it.
TEST_F(StageExport, TheJpgIsMadeInThePrivateExportFolderAlone)
{
    test::PrivateFolders folders;
    const QString victim = folders.filePath(QStringLiteral("victim.txt"));
    QFile file(victim);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("keep me");
    file.close();
    ASSERT_TRUE(QFile::link(victim, QDir(QDir::tempPath()).filePath(StageExporter::kJpgFileName)));
    ASSERT_TRUE(QDir().mkpath(exportFolder()));
    QFile earlier(QDir(exportFolder()).filePath(StageExporter::kPdfFileName));
    ASSERT_TRUE(earlier.open(QIODevice::WriteOnly));
    earlier.close();

    delete exporter;
    exporter = new StageExporter(container, host.get(), capture, [this] { return scene; });
    startExport();
    finishWith(ExportFormat::jpg);
    ASSERT_TRUE(failures.isEmpty()) << failures.join(QLatin1Char('\n')).toStdString();
    const QString path = QDir(exportFolder()).filePath(StageExporter::kJpgFileName);
    ASSERT_EQ(share->calls.size(), 1u);
    EXPECT_EQ(share->calls[0].args.value(QStringLiteral("paths")).toStringList(), QStringList{path});
    // The name a saved copy is offered under.
    EXPECT_EQ(share->calls[0].args.value(QStringLiteral("suggestedName")).toString(), QStringLiteral("Stage 9"));
    EXPECT_EQ(QImage(path).size(), QSize(300, 200));
    EXPECT_EQ(QDir(exportFolder()).entryList(QDir::Files | QDir::Hidden), QStringList{StageExporter::kJpgFileName});
    EXPECT_EQ(QFileInfo(exportFolder()).permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteOther),
              QFile::Permissions());
    QFile untouched(victim);
    ASSERT_TRUE(untouched.open(QIODevice::ReadOnly));
    EXPECT_EQ(untouched.readAll(), QByteArray("keep me"));
    EXPECT_EQ(QFileInfo(QDir(QDir::tempPath()).filePath(StageExporter::kJpgFileName)).symLinkTarget(), victim);
}

TEST_F(StageExport, ASharingThatFailsIsShown)
{
    auto failing = [](const QString&, const QVariantMap&) -> QVariant {
        throw PlatformException(QStringLiteral("vellomar/share"), QStringLiteral("write-failed"),
                                QStringLiteral("disk full"));
    };
    PlatformRegistry& registry = container.get(platformRegistryProvider);
    registry.registerChannel(channels::shareSheet, std::make_shared<RecordingChannel>(failing));
    registry.registerChannel(channels::pdfSharing, std::make_shared<RecordingChannel>(failing));
    for (ExportFormat format : {ExportFormat::jpg, ExportFormat::pdf}) {
        failures.clear();
        startExport();
        finishWith(format);
        ASSERT_EQ(failures.size(), 1);
        EXPECT_TRUE(failures[0].startsWith(format == ExportFormat::jpg ? QStringLiteral("The picture could not be shared: ")
                                                                       : QStringLiteral("The PDF could not be shared: ")))
            << failures[0].toStdString();
        EXPECT_TRUE(failures[0].contains(QStringLiteral("disk full"))) << failures[0].toStdString();
        delete failureBox();
    }
}

TEST_F(StageExport, TheScreenGoingAwayWithTheSheetOpenEndsTheExport)
{
    ASSERT_NE(startExport(), nullptr);
    QPointer<StageExporter> watched(exporter);
    host.reset();
    waitUntil([&] { return watched.isNull(); });
    test::spin(20);
    EXPECT_TRUE(share->calls.empty());
    EXPECT_TRUE(pdfSharing->calls.empty());
    EXPECT_TRUE(failures.isEmpty());
}

// On the editor screen, from the stage settings menu's "Export stage":
// without a 3D view (no OpenGL offscreen) the export says there is no
// picture.
TEST(StageEditorExport, WithoutAViewTheScreenSaysThereIsNoPicture)
{
    test::EditorScreenHarness h{std::make_shared<test::FakeViewportAssets>()};
    StageEditorScreen* screen = h.open(std::nullopt);
    ASSERT_NE(screen, nullptr);
    ASSERT_TRUE(screen->isLoaded());
    ASSERT_NE(screen->toolbar(), nullptr);
    screen->toolbar()->runStageAction(StageAction::exportStage);
    ASSERT_NE(screen->exporter(), nullptr);
    ASSERT_TRUE(waitUntil([&] { return !screen->exporter()->isRunning(); }));
    auto* box = screen->window()->findChild<QMessageBox*>(QStringLiteral("exportFailedBox"));
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(box->informativeText().startsWith(QStringLiteral("The 3D view is not")))
        << box->informativeText().toStdString();
    delete box;
}

// Pictures of the sheet and of the progress note for a person to look at.
TEST(StageExportPictures, SheetAndProgress)
{
    QApplication::setStyle(QStringLiteral("Fusion"));
    setCurrentColorScheme(AppTheme::light());
    QApplication::setPalette(AppTheme::light().palette());
    QWidget window;
    window.resize(900, 600);
    window.show();
    ExportSheet sheet(QStringLiteral("Stage 4 - Barricade Dash"), &window);
    sheet.show();
    ExportProgress progress(QStringLiteral("Preparing the PDF\u2026"), &window);
    progress.show();
    test::spin(120);
    for (const auto& [widget, name] : {std::pair<QWidget*, const char*>{&sheet, "dialog_export_sheet"},
                                       std::pair<QWidget*, const char*>{&progress, "dialog_export_progress"}}) {
        const QImage image = widget->grab().toImage();
        EXPECT_TRUE(image.save(pictureDir() + QLatin1Char('/') + QString::fromLatin1(name) + QStringLiteral(".png")));
    }
    EXPECT_EQ(sheet.findChildren<QPushButton*>().size(), 3);
}

} // namespace
} // namespace vellomar
