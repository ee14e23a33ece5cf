#include "core/files/file_access.h"

#include <QFile>
#include <QRandomGenerator>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vellomar {

namespace {

QString systemReason(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

[[noreturn]] void failRead(const QString& path, const QString& reason, bool notFound = false)
{
    throw FileAccessError(QStringLiteral("cannot read %1: %2").arg(path, reason), notFound);
}

FileIdentity identityOf(const struct stat& st)
{
    FileIdentity identity;
    identity.device = static_cast<quint64>(st.st_dev);
    identity.inode = static_cast<quint64>(st.st_ino);
    identity.size = static_cast<qint64>(st.st_size);
#ifdef __APPLE__
    identity.modifiedNs = qint64(st.st_mtimespec.tv_sec) * 1'000'000'000 + st.st_mtimespec.tv_nsec;
    identity.changedNs = qint64(st.st_ctimespec.tv_sec) * 1'000'000'000 + st.st_ctimespec.tv_nsec;
#else
    identity.modifiedNs = qint64(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
    identity.changedNs = qint64(st.st_ctim.tv_sec) * 1'000'000'000 + st.st_ctim.tv_nsec;
#endif
    return identity;
}

[[noreturn]] void failWrite(const QString& path, const QString& reason)
{
    throw FileAccessError(QStringLiteral("cannot write %1: %2").arg(path, reason));
}

const char* kindOf(mode_t mode)
{
    if (S_ISDIR(mode))
        return "a folder";
    if (S_ISLNK(mode))
        return "a symbolic link";
    if (S_ISFIFO(mode))
        return "a pipe";
    if (S_ISSOCK(mode))
        return "a socket";
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return "a device";
    return "not a regular file";
}

// Closes the descriptor when it goes out of scope.
struct Descriptor {
    int fd = -1;
    ~Descriptor()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

bool writeAll(int fd, const char* data, qsizetype size)
{
    while (size > 0) {
        const ssize_t written = ::write(fd, data, static_cast<size_t>(size));
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += written;
        size -= written;
    }
    return true;
}

} // namespace

bool fileIdentityAt(const QString& path, FileIdentity& identity)
{
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return false;
    identity = identityOf(st);
    return true;
}

QByteArray readRegularFile(const QString& path, qint64 maxBytes, FileIdentity* identity)
{
    const QByteArray native = QFile::encodeName(path);
    // Looked at before it is opened: opening a pipe waits for a writer, and
    // opening a device may do what that device does on open.
    struct stat before {};
    if (::lstat(native.constData(), &before) != 0) {
        const int error = errno;
        failRead(path, systemReason(error), error == ENOENT);
    }
    if (!S_ISREG(before.st_mode))
        failRead(path, QStringLiteral("it is %1").arg(QLatin1String(kindOf(before.st_mode))));
    Descriptor file;
    file.fd = ::open(native.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
    if (file.fd < 0) {
        const int error = errno;
        failRead(path, systemReason(error), error == ENOENT);
    }
    // What was opened, which may have been put there after the look.
    struct stat st {};
    if (::fstat(file.fd, &st) != 0)
        failRead(path, systemReason(errno));
    if (!S_ISREG(st.st_mode))
        failRead(path, QStringLiteral("it is %1").arg(QLatin1String(kindOf(st.st_mode))));
    if (st.st_size > maxBytes)
        failRead(path, QStringLiteral("it is larger than %1 bytes").arg(maxBytes));
    if (identity)
        *identity = identityOf(st);

    // Room for one byte more than the file holds tells a file that grew
    // while it was read.
    QByteArray bytes;
    bytes.resize(static_cast<qsizetype>(std::min<qint64>(st.st_size, maxBytes) + 1));
    qsizetype filled = 0;
    while (true) {
        if (filled == bytes.size()) {
            if (filled > maxBytes)
                failRead(path, QStringLiteral("it is larger than %1 bytes").arg(maxBytes));
            bytes.resize(static_cast<qsizetype>(std::min<qint64>(maxBytes + 1, qint64(bytes.size()) * 2)));
        }
        const ssize_t got = ::read(file.fd, bytes.data() + filled, static_cast<size_t>(bytes.size() - filled));
        if (got < 0) {
            if (errno == EINTR)
                continue;
            failRead(path, systemReason(errno));
        }
        if (got == 0)
            break;
        filled += got;
    }
    bytes.resize(filled);
    return bytes;
}

void replaceFileAtomically(const QString& path, const QByteArray& bytes)
{
    const QByteArray native = QFile::encodeName(path);
    // A file that was there keeps its permissions; a link or anything else
    // is replaced by a file with the usual ones.
    mode_t mode = 0666;
    struct stat old {};
    const bool hadRegularFile = ::lstat(native.constData(), &old) == 0 && S_ISREG(old.st_mode);
    if (hadRegularFile)
        mode = old.st_mode & 07777;

    // Beside the target, so the rename stays on one file system; the suffix
    // keeps it from being taken for a stage, a thumbnail or a cache file.
    QByteArray temporary;
    Descriptor file;
    for (int attempt = 0; attempt < 100 && file.fd < 0; ++attempt) {
        temporary = native + '.' + QByteArray::number(QRandomGenerator::global()->generate64(), 36) + ".tmp";
        file.fd = ::open(temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
        if (file.fd < 0 && errno != EEXIST)
            failWrite(path, systemReason(errno));
    }
    if (file.fd < 0)
        failWrite(path, QStringLiteral("no free temporary name"));

    const auto abandon = [&](int error) {
        ::close(file.fd);
        file.fd = -1;
        ::unlink(temporary.constData());
        failWrite(path, systemReason(error));
    };
    if (hadRegularFile && ::fchmod(file.fd, mode) != 0)
        abandon(errno);
    if (!writeAll(file.fd, bytes.constData(), bytes.size()))
        abandon(errno);
    // On disk before the name points at it.
    if (::fsync(file.fd) != 0)
        abandon(errno);
    if (::close(file.fd) != 0) {
        file.fd = -1;
        const int error = errno;
        ::unlink(temporary.constData());
        failWrite(path, systemReason(error));
    }
    file.fd = -1;
    // rename() replaces the name itself: a link standing there goes, its
    // target is never touched.
    if (::rename(temporary.constData(), native.constData()) != 0) {
        const int error = errno;
        ::unlink(temporary.constData());
        failWrite(path, systemReason(error));
    }
}

} // namespace vellomar
