#include "core/platform/export_folder.h"

#include "core/log/dev_log.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QMutex>
#include <QSet>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <map>
#include <memory>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

namespace vellomar {

namespace {

constexpr QFile::Permissions kOwnerOnly = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;
// The owner's, the group's and everyone's bits (the "user" bits only repeat
// the owner's or the others' for the one who asks).
constexpr QFile::Permissions kModeBits = kOwnerOnly | QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup
    | QFile::ReadOther | QFile::WriteOther | QFile::ExeOther;

// A run's folder in the export folder, and one made in the temporary folder
// when the export folder cannot be used.
const QString kRunPrefix = QStringLiteral("run-");
const QString kTemporaryRunPrefix = QStringLiteral("vellomar-exports-");
const QString kLockName = QStringLiteral("lock");
// A run folder without its lock yet may be one that another copy is making
// this moment.
constexpr qint64 kLocklessGraceSeconds = 60;
constexpr int kMaxFolderAttempts = 1000;

[[noreturn]] void refuse(const QString& folder, const QString& why)
{
    throw ExportFolderError(("the export folder " + QDir::toNativeSeparators(folder) + " " + why).toStdString());
}

bool ownedByUser(const QFileInfo& info)
{
#ifdef Q_OS_UNIX
    return info.ownerId() == ::geteuid();
#else
    Q_UNUSED(info);
    return true;
#endif
}

bool isOwnFolder(const QString& path)
{
    const QFileInfo info(path);
    return info.isDir() && !info.isSymLink() && ownedByUser(info);
}

QString cleanAbsolute(const QString& path)
{
    return QDir::cleanPath(QDir(path).absolutePath());
}

// Creates `folder` where missing (owner-only) and checks that it is a
// folder of the user's own, private; throws ExportFolderError otherwise.
void readyRoot(const QString& folder)
{
    QFileInfo info(folder);
    if (!info.exists() && !info.isSymLink()) {
        // The folders above are the user's own (the cache folder); only the
        // last one is made with owner-only access from the start.
        if (!QDir().mkpath(info.absolutePath()) || !QDir().mkdir(folder, kOwnerOnly)) {
            if (!QFileInfo(folder).isDir())
                refuse(folder, QStringLiteral("could not be made"));
        }
        info = QFileInfo(folder);
    }
    if (info.isSymLink())
        refuse(folder, QStringLiteral("is a link"));
    if (!info.isDir())
        refuse(folder, QStringLiteral("is not a folder"));
    if (!ownedByUser(info))
        refuse(folder, QStringLiteral("belongs to another user"));
    if ((info.permissions() & kModeBits) != kOwnerOnly && !QFile::setPermissions(folder, kOwnerOnly))
        refuse(folder, QStringLiteral("could not be made private"));
}

// Removes `entry`: a link or a file itself, a folder with what it holds
// (links inside it are removed, never followed).
bool removeEntry(const QFileInfo& entry)
{
    if (entry.isDir() && !entry.isSymLink())
        return QDir(entry.filePath()).removeRecursively();
    return QFile::remove(entry.filePath());
}

// This run's folder in one place, locked while the program runs.
struct RunFolder {
    QString path;
    std::unique_ptr<QLockFile> lock;
    int next = 1;
};

struct Runs {
    QMutex mutex;
    // By the folder the run folder is in.
    std::map<QString, RunFolder> folders;
};

Runs& runs()
{
    static Runs instance;
    return instance;
}

// This program's run folders. A run folder made after this is asked for is
// locked before anyone can see it, so a clearing that goes on without the
// mutex leaves it alone too.
QSet<QString> currentRuns()
{
    QMutexLocker locked(&runs().mutex);
    QSet<QString> paths;
    for (const auto& [parent, run] : runs().folders)
        if (!run.path.isEmpty())
            paths.insert(run.path);
    return paths;
}

// The ended runs' folders among those named `prefix` in `parent`; with
// `removeOthers`, anything else in `parent` goes too (it is the program's
// own folder). Called without the mutex: removing a large folder must not
// hold up an export.
void clearEndedIn(const QString& parent, const QString& prefix, bool removeOthers)
{
    const QSet<QString> current = currentRuns();
    // The export folder must be the user's own; the temporary folder is
    // shared, and only the user's own entries in it are looked at.
    const QFileInfo folder(parent);
    if (removeOthers ? !isOwnFolder(parent) : !folder.isDir())
        return;
    const QFileInfoList entries = QDir(parent).entryInfoList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    const QDateTime now = QDateTime::currentDateTimeUtc();
    for (const QFileInfo& entry : entries) {
        const QString path = cleanAbsolute(entry.filePath());
        if (current.contains(path))
            continue;
        if (!entry.fileName().startsWith(prefix)) {
            if (removeOthers && !removeEntry(entry))
                devLog(QStringLiteral("[Vellomar] clearing earlier exports failed: ") + entry.fileName());
            continue;
        }
        if (!ownedByUser(entry))
            continue;
        if (entry.isSymLink() || !entry.isDir()) {
            QFile::remove(entry.filePath());
            continue;
        }
        const QString lockPath = QDir(path).filePath(kLockName);
        if (!QFileInfo::exists(lockPath)) {
            if (entry.lastModified().toUTC().secsTo(now) < kLocklessGraceSeconds)
                continue;
        } else {
            // Held by a copy that still runs: its files stay. A lock whose
            // program has gone is taken over.
            QLockFile probe(lockPath);
            probe.setStaleLockTime(0);
            if (!probe.tryLock(0))
                continue;
        }
        if (!QDir(path).removeRecursively())
            devLog(QStringLiteral("[Vellomar] clearing earlier exports failed: ") + entry.fileName());
    }
}

// This run's folder in `parent`, made (named `prefix` and random letters,
// owner-only) and locked the first time. Called with the mutex held.
QString runFolderIn(const QString& parent, const QString& prefix)
{
    RunFolder& run = runs().folders[parent];
    if (!run.path.isEmpty() && isOwnFolder(run.path) && run.lock && run.lock->isLocked())
        return run.path;
    QTemporaryDir made(QDir(parent).filePath(prefix + QStringLiteral("XXXXXX")));
    if (!made.isValid())
        refuse(parent, QStringLiteral("has no room for this run's exports: ") + made.errorString());
    made.setAutoRemove(false);
    auto lock = std::make_unique<QLockFile>(QDir(made.path()).filePath(kLockName));
    lock->setStaleLockTime(0);
    if (!lock->tryLock(0)) {
        made.remove();
        refuse(parent, QStringLiteral("could not hold this run's exports"));
    }
    run.path = cleanAbsolute(made.path());
    run.lock = std::move(lock);
    run.next = 1;
    return run.path;
}

// A new owner-only folder in this run's folder of `parent`. Called with the
// mutex held.
QString exportFolderIn(const QString& parent, const QString& prefix)
{
    const QString run = runFolderIn(parent, prefix);
    RunFolder& state = runs().folders[parent];
    for (int attempt = 0; attempt < kMaxFolderAttempts; ++attempt) {
        const QString folder = QDir(run).filePath(QString::number(state.next++));
        if (QDir().mkdir(folder, kOwnerOnly))
            return folder;
        if (!QFileInfo::exists(folder) && !QFileInfo(folder).isSymLink())
            break;
    }
    refuse(run, QStringLiteral("has no room for another export"));
}

} // namespace

QString exportFolder()
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::CacheLocation)).filePath(QStringLiteral("exports"));
}

QString newExportFolder(const QString& given)
{
    const QString root = cleanAbsolute(given);
    try {
        bool first = false;
        QString folder;
        {
            QMutexLocker locked(&runs().mutex);
            readyRoot(root);
            first = runs().folders.count(root) == 0;
            folder = exportFolderIn(root, kRunPrefix);
        }
        // The first export of a run in this folder also clears what ended
        // runs left there (the start clears it too, in the background).
        if (first)
            clearEndedIn(root, kRunPrefix, true);
        return folder;
    } catch (const ExportFolderError& e) {
        devLog(QStringLiteral("[Vellomar] export folder refused, using a temporary one: ") + QString::fromUtf8(e.what()));
    }
    // A fresh folder of random name, made owner-only where it did not exist.
    QMutexLocker locked(&runs().mutex);
    return exportFolderIn(cleanAbsolute(QDir::tempPath()), kTemporaryRunPrefix);
}

void clearEndedExports(const QString& root)
{
    clearEndedIn(cleanAbsolute(root), kRunPrefix, true);
    clearEndedIn(cleanAbsolute(QDir::tempPath()), kTemporaryRunPrefix, false);
}

} // namespace vellomar
