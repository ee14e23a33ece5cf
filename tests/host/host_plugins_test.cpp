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

class RecordingPresenter : public SharePresenter {
public:
    QCoro::Task<ShareAction> present(QStringList paths, QString subject, QString) override
    {
        presented.push_back({paths, subject});
        co_return ShareAction::open;
    }
    std::vector<std::pair<QStringList, QString>> presented;
};

void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    file.write(bytes);
}

struct HostPlugins : ::testing::Test {
    HostPlugins()
    {
        HostPluginOptions options;
        options.sharePresenter = presenter;
        registerGeneratedPlugins(registry, options);
    }
    PlatformRegistry registry;
    std::shared_ptr<RecordingPresenter> presenter = std::make_shared<RecordingPresenter>();
};

TEST_F(HostPlugins, RegistersTheSevenServicesInOrder)
{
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
    ASSERT_TRUE(QFile::link(victim, QDir(QDir::tempPath()).filePath(QStringLiteral("Stage 1.pdf"))));
    // Left by an earlier export.
    ASSERT_TRUE(QDir().mkpath(exportFolder()));
    writeFile(QDir(exportFolder()).filePath(QStringLiteral("stage_export.jpg")), "earlier");

    const QByteArray pdf("%PDF-1.4 test");
    // A path in the name must not choose where the file goes.
    test::runTask(sharePdf(registry, pdf, QStringLiteral("../../escape/Stage 1.pdf")));
    ASSERT_EQ(presenter->presented.size(), 1u);
    const QString path = presenter->presented[0].first.value(0);
    EXPECT_EQ(path, QDir(exportFolder()).filePath(QStringLiteral("Stage 1.pdf")));
    EXPECT_EQ(QFileInfo(exportFolder()).permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteOther),
              QFile::Permissions());
    EXPECT_EQ(QDir(exportFolder()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("Stage 1.pdf")});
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
    out.close();
    test::runTask(shareFiles(registry, {file}, QStringLiteral("Stage")));
    ASSERT_EQ(presenter->presented.size(), 1u);
    EXPECT_EQ(presenter->presented[0].first, QStringList{file});
    EXPECT_THROW(test::runTask(shareFiles(registry, {dir.filePath(QStringLiteral("gone.jpg"))})), PlatformException);
}

TEST_F(HostPlugins, UrlOpenerHandsMailtoToTheSystemHandler)
{
    test::UrlRecorder recorder;
    QDesktopServices::setUrlHandler(QStringLiteral("mailto"), &recorder, "handle");
    EXPECT_TRUE(test::runTask(openUrl(registry, QUrl(QStringLiteral("mailto:support@example.test?subject=Hi")))));
    QDesktopServices::unsetUrlHandler(QStringLiteral("mailto"));
    ASSERT_EQ(recorder.urls.size(), 1);
    EXPECT_EQ(recorder.urls[0].scheme(), QStringLiteral("mailto"));
}

TEST_F(HostPlugins, SqliteBindsArgumentsInsteadOfSplicingThem)
{
    QTemporaryDir dir;
    SqliteDatabase db(registry);
    const int handle = test::runTask(db.open(dir.filePath(QStringLiteral("cache/index.db"))));
    test::runTask(db.execute(handle, QStringLiteral("CREATE TABLE files (key TEXT PRIMARY KEY, size INTEGER)")));
    const QString hostile = QStringLiteral("x'); DROP TABLE files; --");
    EXPECT_EQ(test::runTask(db.execute(handle, QStringLiteral("INSERT INTO files VALUES (?, ?)"), {hostile, 12})), 1);
    auto rows = test::runTask(db.query(handle, QStringLiteral("SELECT key, size FROM files WHERE key = ?"), {hostile}));
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0].value(QStringLiteral("key")).toString(), hostile);
    EXPECT_EQ(rows[0].value(QStringLiteral("size")).toInt(), 12);
    EXPECT_THROW(test::runTask(db.query(handle, QStringLiteral("SELECT nope FROM nowhere"))), PlatformException);
    test::runTask(db.close(handle));
    EXPECT_THROW(test::runTask(db.query(handle, QStringLiteral("SELECT 1"))), PlatformException);
}

TEST_F(HostPlugins, PreferencesStoreKeepsValues)
{
    const QString key = QStringLiteral("test/%1").arg(QCoreApplication::applicationPid());
    test::runTask(registry.invoke(channels::preferences, QStringLiteral("set"), {{QStringLiteral("key"), key}, {QStringLiteral("value"), 3}}));
    EXPECT_EQ(test::runTask(registry.invoke(channels::preferences, QStringLiteral("get"), {{QStringLiteral("key"), key}})).toInt(), 3);
    test::runTask(registry.invoke(channels::preferences, QStringLiteral("remove"), {{QStringLiteral("key"), key}}));
    EXPECT_FALSE(test::runTask(registry.invoke(channels::preferences, QStringLiteral("get"), {{QStringLiteral("key"), key}})).isValid());
}

} // namespace
} // namespace vellomar::host

