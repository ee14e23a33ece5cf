/*
 * Tests the host's platform services through a PlatformRegistry filled by
 * registerPlatformServices, with a RecordingPresenter in place of the share sheet so that each
 * offered file list is captured instead of shown. Each fixture case builds a fresh registry. The
 * cases cover registration order, app metadata, PDF export into a private folder, file sharing,
 * URL opening, bound SQLite arguments and the preferences store. FakeOpener puts a shell script
 * named xdg-open first on PATH that logs its argument and runs a given body, so the desktop
 * opener's result can be checked against the script's exit or its staying alive.
 */
#include <gtest/gtest.h>

#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QUrl>

#include "core/platform/export_folder.h"
#include "core/platform/platform_services.h"
#include "plugins/host_plugins.h"
#include "support/private_folders.h"
#include "support/task_helpers.h"
#include "url_recorder.h"
#include "vellomar/build_config.h"

namespace vellomar::host {
namespace {

// Records each share request's paths and subject and answers it with ShareAction::open at once, so
// a task that presents a share finishes without a user.
class RecordingPresenter : public SharePresenter {
public:
    QCoro::Task<ShareAction> present(QStringList paths, QString subject, QString) override
    {
        presented.push_back({paths, subject});
        co_return ShareAction::open;
    }
    // One entry per present call, in call order; the tests index it to find the paths offered by
    // the first or second share.
    std::vector<std::pair<QStringList, QString>> presented;
};

// ASSERT_TRUE in a void helper only returns from this helper, so a failed open skips the write
// while the calling test goes on, with the failure recorded.
void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    file.write(bytes);
}

struct HostPlugins : ::testing::Test {
    // The body runs after both members are built, so presenter already holds its object when it is
    // handed to the services.
    HostPlugins()
    {
        HostPluginOptions options;
        options.sharePresenter = presenter;
        registerPlatformServices(registry, options);
    }
    PlatformRegistry registry;
    std::shared_ptr<RecordingPresenter> presenter = std::make_shared<RecordingPresenter>();
};

TEST_F(HostPlugins, RegistersTheSevenServicesInOrder)
{
    // The whole list is compared, so a service added, missing or in another place fails the test.
    EXPECT_EQ(registry.names(),
              (QStringList{channels::secureStorage, channels::appMetadata, channels::pdfSharing, channels::shareSheet,
                           channels::preferences, channels::sqlite, channels::urlOpener}));
}

TEST_F(HostPlugins, AppMetadataGivesTheBuildsVersion)
{
    AppMetadata info = test::runTask(readAppMetadata(registry));
    EXPECT_EQ(info.appName, QStringLiteral("Vellomar"));
    EXPECT_EQ(info.version, QStringLiteral(VELLOMAR_VERSION));
    EXPECT_EQ(info.buildNumber, QStringLiteral(VELLOMAR_BUILD_NUMBER));
    EXPECT_FALSE(info.osVersion.isEmpty());
}

TEST_F(HostPlugins, PdfSharingWritesTheBytesInThePrivateExportFolderAndOffersTheFile)
{
    test::PrivateFolders folders;
    // Planted where the file used to go, in the shared temporary folder.
    const QString victim = folders.filePath(QStringLiteral("victim.txt"));
    writeFile(victim, "keep me");
    // A link with the PDF's file name in the shared temporary folder points at the kept file; had
    // the service written through it, the final read of that file would find PDF bytes instead.
    ASSERT_TRUE(QFile::link(victim, QDir(QDir::tempPath()).filePath(QStringLiteral("Stage 1.pdf"))));
    // Left by an earlier export.
    ASSERT_TRUE(QDir().mkpath(exportFolder()));
    // A stray file already in the export folder; the entry-list check below shows it is not beside
    // the new PDF.
    writeFile(QDir(exportFolder()).filePath(QStringLiteral("stage_export.jpg")), "earlier");

    const QByteArray pdf("%PDF-1.4 test");
    // A path in the name must not choose where the file goes.
    test::runTask(sharePdf(registry, pdf, QStringLiteral("../../escape/Stage 1.pdf")));
    ASSERT_EQ(presenter->presented.size(), 1u);
    // The first path of the first share is the written PDF; value(0) gives an empty string if the
    // list is empty, which the checks below then reject.
    const QString path = presenter->presented[0].first.value(0);
    const QString own = QFileInfo(path).absolutePath();
    // Only the bare file name is kept: the ../../escape/ part of the requested name is dropped and
    // the file lands under the export folder.
    EXPECT_TRUE(path.startsWith(exportFolder() + QLatin1Char('/'))) << path.toStdString();
    EXPECT_EQ(QFileInfo(path).fileName(), QStringLiteral("Stage 1.pdf"));
    // Neither the export folder nor the PDF's own folder may grant group read or others read or
    // write, so the masked bits must all be zero.
    for (const QString& folder : {exportFolder(), own})
        EXPECT_EQ(QFileInfo(folder).permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteOther),
                  QFile::Permissions())
            << folder.toStdString();
    // Hidden entries included, the PDF's folder holds nothing but the PDF, so each export gets a
    // subfolder of its own.
    EXPECT_EQ(QDir(own).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{QStringLiteral("Stage 1.pdf")});
    // The next PDF goes to a folder of its own; the first stays.
    test::runTask(sharePdf(registry, QByteArray("%PDF-1.4 next"), QStringLiteral("Stage 1.pdf")));
    ASSERT_EQ(presenter->presented.size(), 2u);
    // A second share with the same name gets a different path instead of replacing the first file,
    // whose bytes are then read back unchanged.
    EXPECT_NE(presenter->presented[1].first.value(0), path);
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), pdf);
    QFile untouched(victim);
    ASSERT_TRUE(untouched.open(QIODevice::ReadOnly));
    EXPECT_EQ(untouched.readAll(), QByteArray("keep me"));
}

TEST_F(HostPlugins, ShareSheetOffersExistingFilesAndRefusesMissingOnes)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("stage_export.jpg"));
    QFile out(file);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write("jpeg");
    // Closing flushes the bytes to disk before the service looks at the file.
    out.close();
    test::runTask(shareFiles(registry, {file}, QStringLiteral("Stage")));
    ASSERT_EQ(presenter->presented.size(), 1u);
    EXPECT_EQ(presenter->presented[0].first, QStringList{file});
    // A path that does not exist makes shareFiles throw PlatformException.
    EXPECT_THROW(test::runTask(shareFiles(registry, {dir.filePath(QStringLiteral("gone.jpg"))})), PlatformException);
}

// Without xdg-open (no PATH to it here) the toolkit's handler opens it.
TEST_F(HostPlugins, UrlOpenerHandsMailtoToTheSystemHandler)
{
    QTemporaryDir empty;
    const QByteArray path = qgetenv("PATH");
    // PATH is pointed at an empty folder so that no xdg-open can be found.
    qputenv("PATH", empty.path().toLocal8Bit());
    // A shared_ptr holding null with a custom deleter works as a scope guard: the lambda runs when
    // restore goes out of scope, putting the old PATH back even when an assertion returns early.
    const std::shared_ptr<void> restore(nullptr, [&](void*) { qputenv("PATH", path); });
    test::UrlRecorder recorder;
    // The recorder's handle slot receives mailto URLs in place of the desktop's handler.
    QDesktopServices::setUrlHandler(QStringLiteral("mailto"), &recorder, "handle");
    EXPECT_TRUE(test::runTask(openUrl(registry, QUrl(QStringLiteral("mailto:support@example.test?subject=Hi")))));
    // Unset before the assertions, so a failed one does not leave the handler in place for later
    // tests.
    QDesktopServices::unsetUrlHandler(QStringLiteral("mailto"));
    ASSERT_EQ(recorder.urls.size(), 1);
    EXPECT_EQ(recorder.urls[0].scheme(), QStringLiteral("mailto"));
}

// A stand-in for the desktop's xdg-open, first on the PATH while it lives:
// it ends with `exitCode`, or keeps running like a program showing the file.
class FakeOpener {
public:
    explicit FakeOpener(const QByteArray& body)
    {
        const QString script = m_dir.filePath(QStringLiteral("xdg-open"));
        QFile file(script);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        // The script appends its first argument to the asked file in its own temporary folder,
        // then runs body, whose exit status becomes the script's.
        file.write("#!/bin/sh\necho \"$1\" >> '" + m_dir.filePath(QStringLiteral("asked")).toLocal8Bit() + "'\n" + body
                   + "\n");
        file.close();
        // Owner-only read, write and execute; without the execute bit the shell could not run the
        // script from PATH.
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        m_path = qgetenv("PATH");
        // Prepended, so this xdg-open is found before any other; the destructor puts the earlier
        // PATH back.
        qputenv("PATH", m_dir.path().toLocal8Bit() + ':' + m_path);
    }
    ~FakeOpener() { qputenv("PATH", m_path); }

    QStringList asked() const
    {
        QFile file(m_dir.filePath(QStringLiteral("asked")));
        if (!file.open(QIODevice::ReadOnly))
            return {};
        // One line per call of the script; empty lines are skipped, and an absent file, when the
        // script never ran, gives an empty list.
        return QString::fromLocal8Bit(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

private:
    QTemporaryDir m_dir;
    QByteArray m_path;
};

// The desktop's opener tells whether a program took the file: xdg-open
// ending with an error (no program for the type) is a failure, not the
// success of having started; one still running after a while shows it.
// The mail link of the About screen goes the same way.
TEST(DesktopOpener, TellsWhetherAProgramTookTheFile)
{
    QTemporaryDir dir;
    const QString pdf = dir.filePath(QStringLiteral("stage_export.pdf"));
    writeFile(pdf, "%PDF-1.4");
    // Each case pairs a script body with the result openOnDesktop must give: a nonzero exit is a
    // failure, exit 0 a success, and a process still running at the end of the wait is also a
    // success.
    const struct {
        const char* what;
        QByteArray body;
        bool opened;
    } cases[] = {
        {"no program for the type", "echo 'xdg-open: no method available' >&2; exit 3", false},
        {"the program failed", "exit 4", false},
        {"a program took it and the opener ended", "exit 0", true},
        {"a program shows it and the opener waits for it", "exec sleep 30", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        FakeOpener opener(c.body);
        // The 500 ms is the wait after which a still-running opener, as in the sleep case, counts
        // as having taken the file.
        EXPECT_EQ(test::runTask(openOnDesktop(QUrl::fromLocalFile(pdf), std::chrono::milliseconds(500))), c.opened);
        // Whatever the outcome, the script must have been called exactly once, with the PDF's path
        // as its argument.
        EXPECT_EQ(opener.asked(), QStringList{pdf});
    }
    {
        FakeOpener opener("exit 3");
        PlatformRegistry registry;
        // A registry of its own with default options, so openUrl reaches the desktop opener rather
        // than a recorder.
        registerPlatformServices(registry, {});
        // The opener exits 3, so openUrl must report false, while the script still logs the mail
        // link it was given.
        EXPECT_FALSE(test::runTask(openUrl(registry, QUrl(QStringLiteral("mailto:support@example.test?subject=Hi")))));
        EXPECT_EQ(opener.asked(), QStringList{QStringLiteral("mailto:support@example.test?subject=Hi")});
    }
}

TEST_F(HostPlugins, SqliteBindsArgumentsInsteadOfSplicingThem)
{
    QTemporaryDir dir;
    SqliteDatabase db(registry);
    const int handle = test::runTask(db.open(dir.filePath(QStringLiteral("cache/index.db"))));
    test::runTask(db.execute(handle, QStringLiteral("CREATE TABLE files (key TEXT PRIMARY KEY, size INTEGER)")));
    // Spliced into the SQL text, this value would close the insert and drop the table; bound as a
    // parameter it is stored as an ordinary key.
    const QString hostile = QStringLiteral("x'); DROP TABLE files; --");
    // The single-row insert is expected to report one affected row.
    EXPECT_EQ(test::runTask(db.execute(handle, QStringLiteral("INSERT INTO files VALUES (?, ?)"), {hostile, 12})), 1);
    auto rows = test::runTask(db.query(handle, QStringLiteral("SELECT key, size FROM files WHERE key = ?"), {hostile}));
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0].value(QStringLiteral("key")).toString(), hostile);
    EXPECT_EQ(rows[0].value(QStringLiteral("size")).toInt(), 12);
    // A query on a table that does not exist surfaces as PlatformException rather than an empty
    // result.
    EXPECT_THROW(test::runTask(db.query(handle, QStringLiteral("SELECT nope FROM nowhere"))), PlatformException);
    test::runTask(db.close(handle));
    // After close the handle is no longer usable: any query on it throws.
    EXPECT_THROW(test::runTask(db.query(handle, QStringLiteral("SELECT 1"))), PlatformException);
}

TEST_F(HostPlugins, PreferencesStoreKeepsValues)
{
    // The key carries the process id, so concurrent test runs sharing the preferences store do not
    // meet on the same key.
    const QString key = QStringLiteral("test/%1").arg(QCoreApplication::applicationPid());
    test::runTask(registry.invoke(channels::preferences, QStringLiteral("set"), {{QStringLiteral("key"), key}, {QStringLiteral("value"), 3}}));
    EXPECT_EQ(test::runTask(registry.invoke(channels::preferences, QStringLiteral("get"), {{QStringLiteral("key"), key}})).toInt(), 3);
    test::runTask(registry.invoke(channels::preferences, QStringLiteral("remove"), {{QStringLiteral("key"), key}}));
    // After remove, get gives an invalid value rather than the earlier 3.
    EXPECT_FALSE(test::runTask(registry.invoke(channels::preferences, QStringLiteral("get"), {{QStringLiteral("key"), key}})).isValid());
}

} // namespace
} // namespace vellomar::host

