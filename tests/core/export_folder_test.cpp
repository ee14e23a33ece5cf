// The folder export files are made in: the user's own, private, and empty
// of earlier exports; links planted in or at it are never followed.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>

#include "core/platform/export_folder.h"
#include "support/private_folders.h"

namespace vellomar {
namespace {

constexpr QFile::Permissions kOwnerOnly = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;

// The folder's mode: the owner's, the group's and everyone's bits.
QFile::Permissions mode(const QString& path)
{
    return QFileInfo(path).permissions()
        & (kOwnerOnly | QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther | QFile::WriteOther
           | QFile::ExeOther);
}

void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    file.write(bytes);
}

QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

TEST(ExportFolder, IsInTheProgramsCacheFolderNotTheSharedTemporaryOne)
{
    test::PrivateFolders folders;
    const QString folder = exportFolder();
    EXPECT_EQ(folder, QDir(QStandardPaths::writableLocation(QStandardPaths::CacheLocation)).filePath(QStringLiteral("exports")));
    EXPECT_TRUE(folder.startsWith(folders.cache() + QLatin1Char('/'))) << folder.toStdString();
    EXPECT_FALSE(folder.startsWith(QDir::tempPath())) << folder.toStdString();
}

TEST(ExportFolder, IsMadePrivateAndEmptiedOfEarlierExportsWithoutFollowingLinks)
{
    QTemporaryDir base;
    const QString folder = base.filePath(QStringLiteral("cache/exports"));
    const QString victim = base.filePath(QStringLiteral("victim.txt"));
    const QString victimFolder = base.filePath(QStringLiteral("victim-folder"));
    writeFile(victim, "keep me");
    ASSERT_TRUE(QDir().mkpath(victimFolder));
    writeFile(victimFolder + QStringLiteral("/inside.txt"), "keep me too");

    // Made where missing, owner-only from the start.
    EXPECT_EQ(prepareExportFolder(folder), folder);
    EXPECT_TRUE(QFileInfo(folder).isDir());
    EXPECT_EQ(mode(folder), kOwnerOnly);

    // Opened up since, and holding an earlier export, its leftovers and
    // links under export names: all of it goes, what the links point at
    // stays.
    ASSERT_TRUE(QFile::setPermissions(folder, kOwnerOnly | QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther
                                                  | QFile::ExeOther));
    writeFile(folder + QStringLiteral("/stage_export.pdf"), "earlier pdf");
    writeFile(folder + QStringLiteral("/.stage_export.jpg.XXXX"), "half written");
    ASSERT_TRUE(QFile::link(victim, folder + QStringLiteral("/stage_export.jpg")));
    ASSERT_TRUE(QFile::link(victimFolder, folder + QStringLiteral("/linked")));
    ASSERT_TRUE(QDir().mkpath(folder + QStringLiteral("/sub/deeper")));
    EXPECT_EQ(prepareExportFolder(folder), folder);
    EXPECT_EQ(mode(folder), kOwnerOnly);
    EXPECT_TRUE(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot).isEmpty());
    EXPECT_EQ(readFile(victim), QByteArray("keep me"));
    EXPECT_EQ(readFile(victimFolder + QStringLiteral("/inside.txt")), QByteArray("keep me too"));
}

TEST(ExportFolder, RefusesALinkOrAFileInItsPlace)
{
    QTemporaryDir base;
    const QString elsewhere = base.filePath(QStringLiteral("elsewhere"));
    ASSERT_TRUE(QDir().mkpath(elsewhere));
    writeFile(elsewhere + QStringLiteral("/precious.txt"), "keep me");
    const QString linked = base.filePath(QStringLiteral("linked"));
    ASSERT_TRUE(QFile::link(elsewhere, linked));
    const QString dangling = base.filePath(QStringLiteral("dangling"));
    ASSERT_TRUE(QFile::link(base.filePath(QStringLiteral("nowhere")), dangling));
    const QString file = base.filePath(QStringLiteral("file"));
    writeFile(file, "a file");

    const struct {
        QString folder;
        const char* reason;
    } cases[] = {
        {linked, "is a link"},
        {dangling, "is a link"},
        {file, "is not a folder"},
        {file + QStringLiteral("/below"), "could not be made"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.folder.toStdString());
        try {
            prepareExportFolder(c.folder);
            ADD_FAILURE() << "not refused";
        } catch (const ExportFolderError& e) {
            EXPECT_TRUE(QString::fromUtf8(e.what()).endsWith(QLatin1String(c.reason))) << e.what();
        }
    }
    EXPECT_EQ(readFile(elsewhere + QStringLiteral("/precious.txt")), QByteArray("keep me"));
    EXPECT_FALSE(QFileInfo::exists(base.filePath(QStringLiteral("nowhere"))));
}

} // namespace
} // namespace vellomar
