// The folder export files are made in: the user's own, private, and empty
// of earlier exports; links planted in or at it are never followed.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QLockFile>
#include <QSysInfo>
#include <QTemporaryDir>

#include <vector>

#include <sys/time.h>
#include <sys/types.h>
#include <unistd.h>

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

// The folder a run keeps its exports in: the one export folder's only
// entry named "run-".
QString runFolderOf(const QString& exportFolder)
{
    return QFileInfo(exportFolder).absolutePath();
}

TEST(ExportFolder, EachExportGetsAPrivateFolderOfItsOwnThatLaterExportsLeaveAlone)
{
    QTemporaryDir base;
    const QString root = base.filePath(QStringLiteral("cache/exports"));
    const QString first = newExportFolder(root);
    // Made where missing, owner-only from the start.
    EXPECT_TRUE(QFileInfo(root).isDir());
    EXPECT_EQ(mode(root), kOwnerOnly);
    EXPECT_TRUE(first.startsWith(root + QLatin1Char('/'))) << first.toStdString();
    EXPECT_EQ(mode(first), kOwnerOnly);
    EXPECT_TRUE(QDir(first).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot));
    writeFile(first + QStringLiteral("/stage_export.pdf"), "stage 3");

    // Opened up since: made private again; the next export has a folder
    // of its own and the first one's file stays as it was.
    ASSERT_TRUE(QFile::setPermissions(root, kOwnerOnly | QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther
                                                | QFile::ExeOther));
    const QString second = newExportFolder(root);
    EXPECT_NE(second, first);
    EXPECT_EQ(mode(root), kOwnerOnly);
    EXPECT_EQ(mode(second), kOwnerOnly);
    EXPECT_EQ(runFolderOf(second), runFolderOf(first)) << "one run, one run folder";
    writeFile(second + QStringLiteral("/stage_export.pdf"), "stage 4");
    EXPECT_EQ(readFile(first + QStringLiteral("/stage_export.pdf")), QByteArray("stage 3"));

    // Clearing ended runs now, as another start would, leaves this run's.
    clearEndedExports(root);
    EXPECT_EQ(readFile(first + QStringLiteral("/stage_export.pdf")), QByteArray("stage 3"));
    EXPECT_EQ(readFile(second + QStringLiteral("/stage_export.pdf")), QByteArray("stage 4"));
}

// Back-dates `path` by an hour.
void makeOld(const QString& path)
{
    timeval times[2];
    ::gettimeofday(&times[0], nullptr);
    times[0].tv_sec -= 3600;
    times[1] = times[0];
    ASSERT_EQ(::utimes(path.toLocal8Bit().constData(), times), 0) << path.toStdString();
}

// What ended runs left goes at a later start: their folders, links planted
// among them (never followed) and the loose files of earlier versions. A
// run still going, in another copy of the program, keeps its files, and so
// does a folder that another copy is making this moment.
TEST(ExportFolder, ClearingRemovesEndedRunsAndLeavesThoseOfACopyStillRunning)
{
    test::PrivateFolders folders;
    QTemporaryDir base;
    const QString root = base.filePath(QStringLiteral("exports"));
    ASSERT_TRUE(QDir().mkpath(root));
    ASSERT_TRUE(QFile::setPermissions(root, kOwnerOnly));
    const QString victim = base.filePath(QStringLiteral("victim"));
    ASSERT_TRUE(QDir().mkpath(victim));
    writeFile(victim + QStringLiteral("/precious.txt"), "keep me");

    // A run that ended without its lock (the program was killed).
    const QString crashed = root + QStringLiteral("/run-crashed");
    ASSERT_TRUE(QDir().mkpath(crashed + QStringLiteral("/1")));
    writeFile(crashed + QStringLiteral("/1/stage_export.pdf"), "old");
    makeOld(crashed);
    // A run whose lock names a program that is gone.
    const QString ended = root + QStringLiteral("/run-ended");
    ASSERT_TRUE(QDir().mkpath(ended + QStringLiteral("/1")));
    writeFile(ended + QStringLiteral("/1/stage_export.jpg"), "old");
    writeFile(ended + QStringLiteral("/lock"), "4000000\nvellomar\n" + QSysInfo::machineHostName().toUtf8() + "\n");
    // Another copy's run: its lock is held.
    const QString running = root + QStringLiteral("/run-running");
    ASSERT_TRUE(QDir().mkpath(running + QStringLiteral("/1")));
    writeFile(running + QStringLiteral("/1/stage_export.pdf"), "on the clipboard");
    QLockFile otherCopy(running + QStringLiteral("/lock"));
    ASSERT_TRUE(otherCopy.tryLock(0));
    // Another copy making its run folder this moment, its lock not yet in.
    const QString starting = root + QStringLiteral("/run-starting");
    ASSERT_TRUE(QDir().mkpath(starting));
    // Planted links and an earlier version's loose export.
    ASSERT_TRUE(QFile::link(victim, root + QStringLiteral("/run-link")));
    ASSERT_TRUE(QFile::link(victim, root + QStringLiteral("/linked")));
    writeFile(root + QStringLiteral("/stage_export.pdf"), "earlier version");
    // An ended run that fell back to the temporary folder, and another
    // user's folder of that name there.
    const QString temporaryRun = QDir::tempPath() + QStringLiteral("/vellomar-exports-ended");
    ASSERT_TRUE(QDir().mkpath(temporaryRun + QStringLiteral("/1")));
    writeFile(temporaryRun + QStringLiteral("/lock"), "4000000\nvellomar\n" + QSysInfo::machineHostName().toUtf8() + "\n");
    const QString unrelated = QDir::tempPath() + QStringLiteral("/something-else");
    ASSERT_TRUE(QDir().mkpath(unrelated));

    clearEndedExports(root);
    EXPECT_FALSE(QFileInfo::exists(crashed));
    EXPECT_FALSE(QFileInfo::exists(ended));
    EXPECT_FALSE(QFileInfo(root + QStringLiteral("/run-link")).isSymLink());
    EXPECT_FALSE(QFileInfo(root + QStringLiteral("/linked")).isSymLink());
    EXPECT_FALSE(QFileInfo::exists(root + QStringLiteral("/stage_export.pdf")));
    EXPECT_FALSE(QFileInfo::exists(temporaryRun));
    EXPECT_EQ(readFile(running + QStringLiteral("/1/stage_export.pdf")), QByteArray("on the clipboard"));
    EXPECT_TRUE(QFileInfo(starting).isDir());
    EXPECT_TRUE(QFileInfo(unrelated).isDir());
    EXPECT_EQ(readFile(victim + QStringLiteral("/precious.txt")), QByteArray("keep me"));

    // Once that copy has ended too, its run goes at the next start.
    otherCopy.unlock();
    makeOld(running);
    ASSERT_TRUE(QFile::exists(running + QStringLiteral("/1/stage_export.pdf")));
    clearEndedExports(root);
    EXPECT_FALSE(QFileInfo::exists(running));
}

// An export folder that cannot be used (a link or a file in its place, one
// that cannot be made, another user's) does not stop exporting: each export
// gets a fresh private folder in the temporary folder, and what was in the
// way is left alone.
TEST(ExportFolder, AnUnusableFolderFallsBackToAFreshPrivateTemporaryFolder)
{
    test::PrivateFolders folders;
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
    std::vector<QString> unusable{linked, dangling, file, file + QStringLiteral("/below")};
    const QString foreign = base.filePath(QStringLiteral("foreign"));
    ASSERT_TRUE(QDir().mkpath(foreign));
    // Only the superuser can give a folder away; the others test the rest.
    if (::geteuid() == 0 && ::chown(foreign.toLocal8Bit().constData(), 65534, 65534) == 0)
        unusable.push_back(foreign);

    QStringList made;
    for (const QString& folder : unusable) {
        SCOPED_TRACE(folder.toStdString());
        for (int i = 0; i < 2; ++i) {
            const QString fallback = newExportFolder(folder);
            EXPECT_TRUE(fallback.startsWith(QDir::tempPath() + QStringLiteral("/vellomar-exports-")))
                << fallback.toStdString();
            EXPECT_EQ(mode(fallback), kOwnerOnly);
            EXPECT_EQ(mode(runFolderOf(fallback)), kOwnerOnly);
            EXPECT_FALSE(made.contains(fallback));
            made << fallback;
        }
    }
    EXPECT_EQ(readFile(elsewhere + QStringLiteral("/precious.txt")), QByteArray("keep me"));
    EXPECT_EQ(QDir(elsewhere).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{QStringLiteral("precious.txt")});
    EXPECT_FALSE(QFileInfo::exists(base.filePath(QStringLiteral("nowhere"))));
    EXPECT_EQ(readFile(file), QByteArray("a file"));
}

} // namespace
} // namespace vellomar
