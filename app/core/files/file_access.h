#pragma once

// Reading and writing the files the program keeps in the documents folder
// and in its cache folders, where anything may stand in a file's place: a
// device, a pipe, a link to somewhere else, a file of any size.
//
// - A read takes only a regular file that is itself no link, up to a size
//   cap that fits its kind; it never blocks on a pipe or a device and never
//   reads more than the cap.
// - A write replaces the file whole: the bytes go to a new file beside it,
//   are flushed to disk and the new file is renamed over the old name. A
//   link standing at that name is replaced by the regular file; nothing is
//   ever written through it. A crash at any moment leaves the old content
//   or the new, never a mix.

#include "core/json/document_limits.h"

#include <QByteArray>
#include <QString>

#include <stdexcept>

namespace vellomar {

// Size caps of the files read back, by kind.
namespace fileCaps {
inline constexpr qint64 kMiB = 1024 * 1024;
// What the stage writer may write (core/json/document_limits.h).
inline constexpr qint64 stageFile = json::DocumentLimits{}.maxBytes;
inline constexpr qint64 catalogueCache = 64 * kMiB;
// The deletion queue and the stage accounts hold a few dozen bytes per stage.
inline constexpr qint64 bookkeepingFile = 8 * kMiB;
inline constexpr qint64 thumbnail = 16 * kMiB;
} // namespace fileCaps

// A file that could not be read or written; the message names the file and
// the reason.
class FileAccessError : public std::runtime_error {
public:
    explicit FileAccessError(const QString& message, bool notFound = false)
        : std::runtime_error(message.toStdString()), m_notFound(notFound)
    {
    }

    QString message() const { return QString::fromUtf8(what()); }
    // Nothing at all stood at the path.
    bool notFound() const { return m_notFound; }

private:
    bool m_notFound;
};

// Which file was read: a file replaced whole gets a new inode, and any write
// a new change time.
struct FileIdentity {
    quint64 device = 0;
    quint64 inode = 0;
    qint64 size = 0;
    qint64 modifiedNs = 0;
    qint64 changedNs = 0;

    bool operator==(const FileIdentity&) const = default;
};

// The identity of what stands at `path` itself (a link is not followed), or
// false when nothing does.
bool fileIdentityAt(const QString& path, FileIdentity& identity);

// The whole content of the regular file `path`, and in `identity` (when
// given) the identity of the file that was read. Throws FileAccessError when
// it cannot be opened or read, is anything but a regular file (a folder, a
// device, a pipe, a socket, a symbolic link), or holds more than `maxBytes`.
QByteArray readRegularFile(const QString& path, qint64 maxBytes, FileIdentity* identity = nullptr);

// Replaces whatever stands at `path` with a regular file holding `bytes`, as
// described above; a file that was there keeps its permissions. The folder
// must exist. Throws FileAccessError, and leaves what was there, when the
// new file cannot be written or renamed.
void replaceFileAtomically(const QString& path, const QByteArray& bytes);

} // namespace vellomar
