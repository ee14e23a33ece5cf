#include "core/platform/export_folder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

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

} // namespace

QString exportFolder()
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::CacheLocation)).filePath(QStringLiteral("exports"));
}

QString prepareExportFolder(const QString& given)
{
    const QString folder = QDir::cleanPath(QDir(given).absolutePath());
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

    const QFileInfoList earlier = QDir(folder).entryInfoList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QFileInfo& entry : earlier) {
        // A link goes itself; what it points at stays untouched.
        const bool removed = entry.isDir() && !entry.isSymLink() ? QDir(entry.filePath()).removeRecursively()
                                                                 : QFile::remove(entry.filePath());
        if (!removed)
            refuse(folder, QStringLiteral("holds an earlier export that could not be removed: ") + entry.fileName());
    }
    return folder;
}

} // namespace vellomar
