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
#include "core/state/close_guards.h"
#include "core/theme/app_theme.h"

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QLabel>
#include <QPainter>
#include <QProcess>
#include <QPromise>
#include <QPushButton>
#include <QSemaphore>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>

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
        if (pending)
            return pending->future();
        return QtFuture::makeReadyFuture(*picture);
    }

    // Draws until the test says: then gives `picture`.
    void holdThePicture()
    {
        pending = std::make_shared<QPromise<QByteArray>>();
        pending->start();
    }
    void giveThePicture()
    {
        if (!pending || pending->future().isFinished())
            return;
        pending->addResult(*picture);
        pending->finish();
    }

    std::optional<QByteArray> picture = solidPng(QSize(300, 200), Qt::red);
    std::shared_ptr<QPromise<QByteArray>> pending;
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

    ExportFailedDialog* failureBox() const { return host->findChild<ExportFailedDialog*>(QStringLiteral("exportFailedBox")); }

    // The export files anywhere under the export folder.
    QStringList filesInFolder() const
    {
        QStringList found;
        QDirIterator it(dir.path(), {QStringLiteral("*.jpg"), QStringLiteral("*.pdf")}, QDir::Files | QDir::Hidden,
                        QDirIterator::Subdirectories);
        while (it.hasNext())
            found << it.next();
        return found;
    }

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

TEST_F(StageExport, AJpgOfThePictureGoesToTheShareSheetInAFileOfItsOwn)
{
    ASSERT_NE(startExport(), nullptr);
    // Taken once, before the choice, at twice the screen's pixel ratio.
    ASSERT_EQ(capture->ratios.size(), 1u);
    EXPECT_DOUBLE_EQ(capture->ratios[0], host->devicePixelRatioF() * 2.0);
    EXPECT_EQ(exporter->sheet()->heading(), QStringLiteral("Stage 9"));
    finishWith(ExportFormat::jpg);

    ASSERT_EQ(share->calls.size(), 1u);
    EXPECT_EQ(share->calls[0].method, QStringLiteral("shareFiles"));
    const QStringList paths = share->calls[0].args.value(QStringLiteral("paths")).toStringList();
    ASSERT_EQ(paths.size(), 1);
    const QString path = paths[0];
    EXPECT_EQ(QFileInfo(path).fileName(), QStringLiteral("stage_export.jpg"));
    EXPECT_TRUE(path.startsWith(dir.path() + QLatin1Char('/'))) << path.toStdString();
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
}

// What an export handed out stays that export: a second export of another
// stage, shared or cancelled, writes a file of its own and leaves the first
// one's file as it was (a paste or a viewer still has the right stage).
TEST_F(StageExport, ALaterExportOfAnotherStageLeavesTheFirstFileAsItWas)
{
    startExport();
    finishWith(ExportFormat::jpg);
    ASSERT_EQ(share->calls.size(), 1u);
    const QString first = share->calls[0].args.value(QStringLiteral("paths")).toStringList().value(0);

    // Stage 4, blue, then stage 5, green (what the share sheet does with
    // them is the host's; see the share dialog's tests).
    scene = defaultScene(QStringLiteral("Stage 4"));
    capture->picture = solidPng(QSize(120, 80), Qt::blue);
    startExport();
    finishWith(ExportFormat::jpg);
    scene = defaultScene(QStringLiteral("Stage 5"));
    capture->picture = solidPng(QSize(60, 40), Qt::green);
    startExport();
    finishWith(ExportFormat::jpg);
    ASSERT_EQ(share->calls.size(), 3u);
    const QString second = share->calls[1].args.value(QStringLiteral("paths")).toStringList().value(0);
    const QString third = share->calls[2].args.value(QStringLiteral("paths")).toStringList().value(0);
    EXPECT_NE(second, first);
    EXPECT_NE(third, first);
    EXPECT_NE(third, second);

    const QImage stage9(first);
    EXPECT_EQ(stage9.size(), QSize(300, 200));
    EXPECT_GT(stage9.pixelColor(150, 100).red(), 230);
    const QImage stage4(second);
    EXPECT_EQ(stage4.size(), QSize(120, 80));
    EXPECT_GT(stage4.pixelColor(60, 40).blue(), 230);
    EXPECT_EQ(QImage(third).size(), QSize(60, 40));
    EXPECT_TRUE(failures.isEmpty()) << failures.join(QLatin1Char('\n')).toStdString();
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
        ExportFailedDialog* box = failureBox();
        ASSERT_NE(box, nullptr);
        EXPECT_TRUE(box->isVisible());
        EXPECT_EQ(box->reason(), failures[0]);
        EXPECT_EQ(box->heading(), QStringLiteral("Export failed"));
        EXPECT_EQ(exporter->progress(), nullptr);
        delete box;
        EXPECT_TRUE(share->calls.empty());
        EXPECT_TRUE(pdfSharing->calls.empty());
    }
    EXPECT_TRUE(filesInFolder().isEmpty()) << filesInFolder().join(QLatin1Char(',')).toStdString();
}

// An export folder that a link stands in for (or another user owns) does
// not refuse the export: the picture is made in a fresh private folder in
// the temporary folder, and where the link points stays untouched.
TEST_F(StageExport, AnExportFolderThatIsALinkFallsBackToAPrivateTemporaryFolder)
{
    test::PrivateFolders folders;
    const QString link = dir.filePath(QStringLiteral("link"));
    ASSERT_TRUE(QFile::link(elsewhere.path(), link));
    delete exporter;
    exporter = new StageExporter(container, host.get(), capture, [this] { return scene; }, link);
    QObject::connect(exporter, &StageExporter::failed, [this](const QString& reason) { failures << reason; });
    startExport();
    finishWith(ExportFormat::jpg);
    EXPECT_TRUE(failures.isEmpty()) << failures.join(QLatin1Char('\n')).toStdString();
    ASSERT_EQ(share->calls.size(), 1u);
    const QString path = share->calls[0].args.value(QStringLiteral("paths")).toStringList().value(0);
    EXPECT_TRUE(path.startsWith(folders.temporary() + QStringLiteral("/vellomar-exports-"))) << path.toStdString();
    EXPECT_EQ(QFileInfo(QFileInfo(path).absolutePath()).permissions()
                  & (QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther),
              QFile::Permissions());
    EXPECT_EQ(QImage(path).size(), QSize(300, 200));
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
    ASSERT_EQ(share->calls.size(), 1u);
    const QString path = share->calls[0].args.value(QStringLiteral("paths")).toStringList().value(0);
    const QString own = QFileInfo(path).absolutePath();
    EXPECT_TRUE(path.startsWith(exportFolder() + QLatin1Char('/'))) << path.toStdString();
    EXPECT_EQ(QFileInfo(path).fileName(), StageExporter::kJpgFileName);
    // The name a saved copy is offered under.
    EXPECT_EQ(share->calls[0].args.value(QStringLiteral("suggestedName")).toString(), QStringLiteral("Stage 9"));
    EXPECT_EQ(QImage(path).size(), QSize(300, 200));
    EXPECT_EQ(QDir(own).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{StageExporter::kJpgFileName});
    // An earlier version's export left loose in the folder is cleared.
    EXPECT_FALSE(QFileInfo::exists(QDir(exportFolder()).filePath(StageExporter::kPdfFileName)));
    for (const QString& folder : {exportFolder(), own})
        EXPECT_EQ(QFileInfo(folder).permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteOther),
                  QFile::Permissions())
            << folder.toStdString();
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

// A brief too long for its page is shortened; before anything is shared
// the export says what was, and the user may share the page anyway or go
// and fix the brief (nothing is shared or written then).
TEST_F(StageExport, ABriefThatDoesNotFitSaysWhatWasShortenedBeforeTheShare)
{
    for (int i = 1; i <= 11; ++i)
        scene.brief.strings.push_back({QStringLiteral("String %1").arg(i),
                                       QStringLiteral("From the box engage T%1 and T%2 with two rounds each, "
                                                      "then the steel.").arg(i).arg(i + 1)});
    for (const bool shareAnyway : {true, false}) {
        SCOPED_TRACE(shareAnyway ? "shared anyway" : "cancelled");
        pdfSharing->calls.clear();
        startExport();
        exporter->sheet()->choose(ExportFormat::pdf);
        ASSERT_TRUE(waitUntil([&] { return exporter->shortenedNotice() && exporter->shortenedNotice()->isVisible(); },
                              30000));
        PageShortenedDialog* notice = exporter->shortenedNotice();
        EXPECT_EQ(notice->heading(), QStringLiteral("Brief shortened"));
        auto* message = notice->findChild<QLabel*>(QStringLiteral("message"));
        ASSERT_NE(message, nullptr);
        EXPECT_TRUE(message->text().startsWith(QStringLiteral("3 strings were left out to fit the page.")))
            << message->text().toStdString();
        EXPECT_TRUE(pdfSharing->calls.empty());
        EXPECT_EQ(exporter->progress(), nullptr);
        if (shareAnyway)
            QTest::mouseClick(notice->confirmButton(), Qt::LeftButton);
        else
            QTest::mouseClick(notice->cancelButton(), Qt::LeftButton);
        ASSERT_TRUE(waitUntil([&] { return !exporter->isRunning(); }, 30000));
        EXPECT_EQ(pdfSharing->calls.size(), shareAnyway ? 1u : 0u);
        EXPECT_EQ(exporter->shortenedNotice(), nullptr);
    }
    EXPECT_TRUE(failures.isEmpty()) << failures.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(filesInFolder().isEmpty());
}

// Runs the window's close guards as the window does when it is asked to
// close, while the test goes on.
struct Closing {
    std::optional<bool> mayClose;
    QCoro::Task<void> task;
};

std::unique_ptr<Closing> startClosing(ProviderContainer& container)
{
    auto closing = std::make_unique<Closing>();
    closing->task = [](Closing* c, std::shared_ptr<CloseGuards> guards) -> QCoro::Task<void> {
        c->mayClose = co_await guards->settle();
    }(closing.get(), container.read(closeGuardsProvider));
    return closing;
}

// Keeps every thread of the shared pool busy until released, so that work
// handed to it waits.
class BusyPool {
public:
    BusyPool()
    {
        QThreadPool* pool = QThreadPool::globalInstance();
        m_threads = pool->maxThreadCount();
        for (int i = 0; i < m_threads; ++i)
            pool->start([this] { m_gate.acquire(); });
        waitUntil([&] { return pool->activeThreadCount() >= m_threads; });
    }
    ~BusyPool() { release(); }
    void release()
    {
        m_gate.release(m_threads);
        m_threads = 0;
    }

private:
    QSemaphore m_gate;
    int m_threads = 0;
};

// The window asked to close in the middle of an export: the export is
// abandoned wherever it stands, the window may close once the work under
// way has ended, and nothing is shared or left in the export folders.
TEST_F(StageExport, ClosingTheWindowDuringAnExportAbandonsItAndLeavesNothing)
{
    const struct {
        const char* name;
        ExportFormat format;
        bool holdPicture;
        bool holdMaking;
        bool longBrief;
    } cases[] = {
        {"the format sheet open", ExportFormat::jpg, false, false, false},
        {"the picture of a PDF being drawn", ExportFormat::pdf, true, false, false},
        {"the picture of a JPEG being drawn", ExportFormat::jpg, true, false, false},
        {"the JPEG being made", ExportFormat::jpg, false, true, false},
        {"the PDF being made", ExportFormat::pdf, false, true, false},
        {"the notice of a shortened page open", ExportFormat::pdf, false, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        progressNotes = 0;
        scene = defaultScene(QStringLiteral("Stage 9"));
        if (c.longBrief)
            scene.brief.procedure = QStringLiteral("Engage the targets with two rounds each while moving. ").repeated(40);
        if (c.holdPicture)
            capture->holdThePicture();
        else
            capture->pending.reset();
        std::optional<BusyPool> busy;
        if (c.holdMaking)
            busy.emplace();
        ASSERT_NE(startExport(), nullptr);
        const bool fromTheSheet = QLatin1String(c.name) == QLatin1String("the format sheet open");
        if (!fromTheSheet) {
            exporter->sheet()->choose(c.format);
            if (c.longBrief)
                ASSERT_TRUE(waitUntil([&] { return exporter->shortenedNotice() != nullptr; }, 30000));
            else
                ASSERT_TRUE(waitUntil([&] { return progressNotes == 1 && exporter->progress(); }));
        }

        const std::unique_ptr<Closing> closing = startClosing(container);
        capture->giveThePicture();
        if (busy)
            busy->release();
        ASSERT_TRUE(waitUntil([&] { return closing->mayClose.has_value(); }, 30000));
        EXPECT_TRUE(*closing->mayClose);
        EXPECT_FALSE(exporter->isRunning());
        EXPECT_EQ(exporter->sheet(), nullptr);
        EXPECT_EQ(exporter->progress(), nullptr);
        EXPECT_EQ(exporter->shortenedNotice(), nullptr);
        EXPECT_TRUE(share->calls.empty());
        EXPECT_TRUE(pdfSharing->calls.empty());
        EXPECT_TRUE(filesInFolder().isEmpty()) << filesInFolder().join(QLatin1Char(',')).toStdString();
        EXPECT_EQ(failureBox(), nullptr);
        EXPECT_TRUE(failures.isEmpty()) << failures.join(QLatin1Char('\n')).toStdString();
    }
    // Without an export the window closes at once, and the next export runs
    // as ever.
    EXPECT_TRUE(test::runTask(container.read(closeGuardsProvider)->settle()));
    capture->pending.reset();
    startExport();
    finishWith(ExportFormat::jpg);
    EXPECT_EQ(share->calls.size(), 1u);
}

// While the progress note shows, the window behind it takes no input, as
// under a modal note (which would also hold off its closing); once the
// note has gone it does again.
TEST_F(StageExport, TheWindowTakesNoInputWhileTheProgressNoteShows)
{
    auto* button = new QPushButton(QStringLiteral("Add prop"), host.get());
    button->show();
    int clicks = 0;
    QObject::connect(button, &QPushButton::clicked, [&] { ++clicks; });
    capture->holdThePicture();
    startExport();
    exporter->sheet()->choose(ExportFormat::jpg);
    ASSERT_TRUE(waitUntil([&] { return exporter->progress() && exporter->progress()->isVisible(); }));
    QTest::mouseClick(button, Qt::LeftButton);
    QTest::keyClick(button, Qt::Key_Space);
    EXPECT_EQ(clicks, 0);
    capture->giveThePicture();
    ASSERT_TRUE(waitUntil([&] { return !exporter->isRunning(); }));
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(clicks, 1);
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

// The editor screen going away during an export while its window stays
// (the session ended and the sign-in screen took its place): the export
// ends, and its sheet, note or notice go with it rather than staying over
// the window; nothing is shared or left in the export folder.
TEST_F(StageExport, TheScreenGoingAwayWhileTheWindowStaysTakesTheExportsWindowsWithIt)
{
    const struct {
        const char* name;
        std::optional<ExportFormat> format;
        bool longBrief;
    } cases[] = {
        {"the format sheet open", std::nullopt, false},
        {"the progress note of a JPEG", ExportFormat::jpg, false},
        {"the progress note of a PDF", ExportFormat::pdf, false},
        {"the notice of a shortened page", ExportFormat::pdf, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        scene = defaultScene(QStringLiteral("Stage 9"));
        if (c.longBrief)
            scene.brief.procedure = QStringLiteral("Engage the targets with two rounds each while moving. ").repeated(40);
        auto* screen = new QWidget(host.get());
        screen->show();
        capture = std::make_shared<FakeCapture>();
        if (c.format && !c.longBrief)
            capture->holdThePicture();
        exporter = new StageExporter(container, screen, capture, [this] { return scene; }, dir.path());
        QPointer<StageExporter> watched(exporter);
        startExport();
        QPointer<QWidget> shown = exporter->sheet();
        if (c.format) {
            exporter->sheet()->choose(*c.format);
            ASSERT_TRUE(waitUntil([&] { return c.longBrief ? exporter->shortenedNotice() != nullptr
                                                           : exporter->progress() != nullptr; },
                                  30000));
            shown = c.longBrief ? static_cast<QWidget*>(exporter->shortenedNotice())
                                : static_cast<QWidget*>(exporter->progress());
        }
        ASSERT_FALSE(shown.isNull());
        delete screen;
        EXPECT_TRUE(watched.isNull());
        EXPECT_TRUE(waitUntil([&] { return shown.isNull(); })) << "still over the window";
        EXPECT_TRUE(share->calls.empty());
        EXPECT_TRUE(pdfSharing->calls.empty());
        EXPECT_TRUE(filesInFolder().isEmpty());
    }
    exporter = nullptr;
}

// The JPEG is the picture laid over white, whether the picture has
// transparent pixels or none (which are encoded without a copy).
TEST(StageExportJpg, IsThePictureOverWhite)
{
    for (const QColor corner : {QColor(10, 200, 30, 255), QColor(10, 200, 30, 0), QColor(10, 200, 30, 90)}) {
        for (const QImage::Format format : {QImage::Format_ARGB32_Premultiplied, QImage::Format_ARGB32}) {
            QImage picture(97, 61, format);
            picture.setDevicePixelRatio(2.0);
            picture.fill(QColor(40, 90, 160));
            picture.setPixelColor(96, 60, corner);
            QImage overWhite(picture.size(), QImage::Format_RGB32);
            overWhite.setDevicePixelRatio(picture.devicePixelRatio());
            overWhite.fill(Qt::white);
            QPainter painter(&overWhite);
            painter.drawImage(0, 0, picture);
            painter.end();
            QByteArray expected;
            QBuffer buffer(&expected);
            buffer.open(QIODevice::WriteOnly);
            ASSERT_TRUE(overWhite.save(&buffer, "JPG", StageExporter::kJpgQuality));
            EXPECT_EQ(encodeExportJpg(picture), expected) << corner.alpha() << " " << int(format);
        }
    }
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
    auto* box = screen->window()->findChild<ExportFailedDialog*>(QStringLiteral("exportFailedBox"));
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(box->reason().startsWith(QStringLiteral("The 3D view is not"))) << box->reason().toStdString();
    delete box;
}

// Pictures of the sheet and of the progress note for a person to look at.
// The colour most of a picture's opaque pixels have.
QColor inkOf(const QPixmap& picture)
{
    const QImage image = picture.toImage().convertToFormat(QImage::Format_ARGB32);
    QHash<QRgb, int> counts;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(image.pixel(x, y)) == 255)
                ++counts[image.pixel(x, y) | 0xff000000u];
    QRgb most = 0;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        if (!counts.contains(most) || it.value() > counts.value(most))
            most = it.key();
    return QColor::fromRgb(most);
}

// The system switches between light and dark while the sheet is open: its
// choices take the new theme as every screen does, rather than staying in
// the colours of the old one (dark text on the dark dialog).
TEST(StageExportTheme, TheSheetTakesAThemeChangedWhileItIsOpen)
{
    setCurrentColorScheme(AppTheme::light());
    QApplication::setPalette(AppTheme::light().palette());
    QWidget window;
    window.resize(900, 600);
    window.show();
    ExportSheet sheet(QStringLiteral("Stage 4"), &window);
    sheet.show();
    test::spin(20);
    for (const ColorScheme* scheme : {&AppTheme::dark(), &AppTheme::light()}) {
        SCOPED_TRACE(scheme->brightness == Brightness::dark ? "dark" : "light");
        setCurrentColorScheme(*scheme);
        QApplication::setPalette(scheme->palette());
        test::spin(20);
        if (scheme->brightness == Brightness::dark) {
            sheet.findChild<QPushButton*>(QStringLiteral("exportPdfRow"))->setFocus();
            test::spin(20);
            EXPECT_TRUE(sheet.grab().toImage().save(pictureDir() + QStringLiteral("/dialog_export_sheet_switched_to_dark.png")));
        }
        for (const char* row : {"exportJpgRow", "exportPdfRow"}) {
            SCOPED_TRACE(row);
            auto* button = sheet.findChild<QPushButton*>(QString::fromLatin1(row));
            ASSERT_NE(button, nullptr);
            // In the colour each label paints its text with.
            const auto ink = [&](const char* name) {
                auto* label = button->findChild<QLabel*>(QString::fromLatin1(name));
                return label->palette().color(label->foregroundRole()).name();
            };
            EXPECT_EQ(ink("rowTitle"), scheme->onSurface.name());
            EXPECT_EQ(ink("rowSubtitle"), scheme->onSurfaceVariant.name());
            EXPECT_TRUE(button->styleSheet().contains(scheme->surfaceContainerHigh.name())) << button->styleSheet().toStdString();
            QLabel* icon = nullptr;
            for (QLabel* label : button->findChildren<QLabel*>())
                if (!label->pixmap().isNull())
                    icon = label;
            ASSERT_NE(icon, nullptr);
            EXPECT_EQ(inkOf(icon->pixmap()).name(), scheme->onSurfaceVariant.name());
        }
    }
}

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
    ExportFailedDialog failed(QStringLiteral("The PDF could not be shared: stage_export.pdf could not be written: "
                                             "No space left on device"),
                              &window);
    failed.show();
    PageShortenedDialog shortened(QStringLiteral("The procedure and 2 strings were shortened and 3 strings were left "
                                                 "out to fit the page."),
                                  &window);
    shortened.show();
    test::spin(120);
    for (const auto& [widget, name] : {std::pair<QWidget*, const char*>{&sheet, "dialog_export_sheet"},
                                       std::pair<QWidget*, const char*>{&progress, "dialog_export_progress"},
                                       std::pair<QWidget*, const char*>{&failed, "dialog_export_failed"},
                                       std::pair<QWidget*, const char*>{&shortened, "dialog_page_shortened"}}) {
        const QImage image = widget->grab().toImage();
        EXPECT_TRUE(image.save(pictureDir() + QLatin1Char('/') + QString::fromLatin1(name) + QStringLiteral(".png")));
    }
    EXPECT_EQ(sheet.findChildren<QPushButton*>().size(), 3);
}

} // namespace
} // namespace vellomar
