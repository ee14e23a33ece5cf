#include "core/cache/cached_file_trial.h"

#include "core/files/file_access.h"

#include <QCryptographicHash>
#include <QFile>

#include <cerrno>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vellomar {

namespace {

QByteArray digestOf(const QByteArray& bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex();
}

// What a mark holds: a digest, at most.
QByteArray readMark(int fd)
{
    char buffer[128];
    const ssize_t n = ::pread(fd, buffer, sizeof buffer, 0);
    return n > 0 ? QByteArray(buffer, static_cast<qsizetype>(n)) : QByteArray();
}

bool sameFile(int fd, const QByteArray& path)
{
    struct stat open {};
    struct stat named {};
    return ::fstat(fd, &open) == 0 && ::lstat(path.constData(), &named) == 0 && open.st_dev == named.st_dev
        && open.st_ino == named.st_ino;
}

} // namespace

QString CachedFileTrial::trustMarkOf(const QString& path) { return path + QStringLiteral(".trusted"); }

QString CachedFileTrial::trialMarkOf(const QString& path) { return path + QStringLiteral(".trial"); }

CachedFileTrial::CachedFileTrial(QString path, QByteArray digest, bool trusted, int markFd)
    : m_path(std::move(path)), m_digest(std::move(digest)), m_trusted(trusted), m_markFd(markFd)
{
}

CachedFileTrial::CachedFileTrial(CachedFileTrial&& other) noexcept
    : m_path(std::move(other.m_path)), m_digest(std::move(other.m_digest)), m_trusted(other.m_trusted),
      m_markFd(std::exchange(other.m_markFd, -1))
{
}

CachedFileTrial::~CachedFileTrial() { dropMark(); }

CachedFileTrial CachedFileTrial::begin(const QString& path, const QByteArray& bytes)
{
    QByteArray digest = digestOf(bytes);
    try {
        if (readRegularFile(trustMarkOf(path), 1024) == digest)
            return CachedFileTrial(path, std::move(digest), true, -1);
    } catch (const FileAccessError&) {
        // Not trusted yet.
    }
    const QByteArray mark = QFile::encodeName(trialMarkOf(path));
    // A mark removed between its opening and its locking (a trial that just
    // ended) is opened again.
    for (int attempt = 0; attempt < 3; ++attempt) {
        const int fd = ::open(mark.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0)
            break;
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            // Another copy of the program is trying the file right now; its
            // mark speaks for both.
            ::close(fd);
            break;
        }
        if (!sameFile(fd, mark)) {
            ::close(fd);
            continue;
        }
        if (readMark(fd) == digest) {
            ::close(fd);
            throw CachedFileRefused("the program stopped while it last read this file; the same file is not read "
                                    "again");
        }
        if (::ftruncate(fd, 0) != 0 || ::pwrite(fd, digest.constData(), static_cast<std::size_t>(digest.size()), 0)
                != digest.size()) {
            ::unlink(mark.constData());
            ::close(fd);
            break;
        }
        return CachedFileTrial(path, std::move(digest), false, fd);
    }
    return CachedFileTrial(path, std::move(digest), false, -1);
}

void CachedFileTrial::succeeded()
{
    if (m_trusted)
        return;
    try {
        replaceFileAtomically(trustMarkOf(m_path), m_digest);
    } catch (const FileAccessError&) {
        // Tried again at the next use.
    }
    m_trusted = true;
    dropMark();
}

void CachedFileTrial::dropMark()
{
    if (m_markFd < 0)
        return;
    // Emptied first: a copy that opened the mark just before it goes finds
    // nothing in it.
    if (::ftruncate(m_markFd, 0) == 0)
        ::unlink(QFile::encodeName(trialMarkOf(m_path)).constData());
    ::close(m_markFd);
    m_markFd = -1;
}

} // namespace vellomar
