#include "instance_guard.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <QStandardPaths>
#include <QSysInfo>
#include <QThread>

#ifdef Q_OS_UNIX
#include <sys/socket.h>
#include <sys/types.h>
#include <unistd.h>
#endif

namespace vellomar::host {

namespace {

const QByteArray kAsk = QByteArrayLiteral("vellomar-activate 1\n");
const QByteArray kAnswer = QByteArrayLiteral("ok\n");

// The runtime folder when it is this user's alone, else empty.
QString privateFolder(QString folder)
{
    if (folder.isEmpty())
        folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (folder.isEmpty())
        return {};
    const QFileInfo info(folder);
    if (!info.isDir() || info.isSymLink())
        return {};
#ifdef Q_OS_UNIX
    if (info.ownerId() != uint(::geteuid()))
        return {};
#endif
    const QFile::Permissions others = QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther
                                      | QFile::WriteOther | QFile::ExeOther;
    if (info.permissions() & others)
        return {};
    return info.absoluteFilePath();
}

// Whether the peer of `socket` runs as this user.
bool peerIsThisUser(QLocalSocket& socket)
{
#if defined(Q_OS_LINUX)
    struct ucred credentials {};
    socklen_t length = sizeof credentials;
    if (::getsockopt(int(socket.socketDescriptor()), SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0)
        return false;
    return credentials.uid == ::geteuid();
#elif defined(Q_OS_UNIX)
    uid_t uid = 0;
    gid_t gid = 0;
    if (::getpeereid(int(socket.socketDescriptor()), &uid, &gid) != 0)
        return false;
    return uid == ::geteuid();
#else
    Q_UNUSED(socket);
    return true;
#endif
}

// `path` with every link resolved, also before it exists: the nearest
// folder above it that exists, resolved, and the rest as written. The first
// start makes the folder, and copies before and after must name it alike.
QString resolvedPath(const QString& path)
{
    QString rest;
    for (QFileInfo at(path);;) {
        const QString canonical = at.canonicalFilePath();
        if (!canonical.isEmpty())
            return rest.isEmpty() ? canonical : QDir::cleanPath(canonical + u'/' + rest);
        const QString parent = at.path();
        if (parent == at.filePath())
            return path;
        rest = rest.isEmpty() ? at.fileName() : at.fileName() + u'/' + rest;
        at = QFileInfo(parent);
    }
}

} // namespace

InstanceGuard::InstanceGuard(Options options, QObject* parent) : QObject(parent), m_options(std::move(options))
{
    const QString documents = QDir::cleanPath(QFileInfo(m_options.documentsFolder).absoluteFilePath());
    m_lockPath = documents + QStringLiteral("/vellomar/instance.lock");
    const QString runtime = privateFolder(m_options.runtimeFolder);
    if (!runtime.isEmpty()) {
        // Named after the folder it guards: copies on other folders go their own way.
        const QByteArray digest = QCryptographicHash::hash(resolvedPath(documents).toUtf8(), QCryptographicHash::Sha256);
        m_socketPath = runtime + QStringLiteral("/vellomar-") + QString::fromLatin1(digest.toHex().left(16))
                       + QStringLiteral(".socket");
    }
}

InstanceGuard::~InstanceGuard()
{
    if (m_server)
        m_server->close();
}

InstanceGuard::Outcome InstanceGuard::start()
{
    QDir().mkpath(QFileInfo(m_lockPath).path());
    m_lock = std::make_unique<QLockFile>(m_lockPath);
    // A running copy holds it however long it runs; only a lock whose
    // process is gone is stale.
    m_lock->setStaleLockTime(0);
    const QDeadlineTimer deadline(m_options.answerTimeoutMs);
    while (true) {
        if (m_lock->tryLock(0)) {
            if (!listen())
                m_problem = QStringLiteral("later copies cannot reach this one");
            return Outcome::first;
        }
        if (m_lock->error() != QLockFile::LockFailedError) {
            m_problem = QStringLiteral("cannot make the lock file %1").arg(m_lockPath);
            return Outcome::unguarded;
        }
        // Made on another computer that shares the folder: no socket here
        // reaches that copy, and its lock never goes stale here.
        qint64 pid = 0;
        QString host;
        QString app;
        if (m_lock->getLockInfo(&pid, &host, &app) && !host.isEmpty() && host != QSysInfo::machineHostName()) {
            m_problem = QStringLiteral("it runs on the computer %1, which shares this folder; if Vellomar no longer "
                                       "runs there, delete %2")
                            .arg(host, QDir::toNativeSeparators(m_lockPath));
            return Outcome::unreachable;
        }
        // The running copy may be starting and not listen yet, or be ending.
        if (askRunningCopy(deadline))
            return Outcome::handedOver;
        if (deadline.hasExpired())
            break;
        QThread::msleep(100);
    }
    m_problem = m_socketPath.isEmpty()
                    ? QStringLiteral("this user has no private runtime folder to reach it through")
                    : QStringLiteral("it does not answer");
    return Outcome::unreachable;
}

bool InstanceGuard::listen()
{
    if (m_socketPath.isEmpty())
        return false;
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    // Whatever is there was left by a copy that ended: this one holds the lock.
    QLocalServer::removeServer(m_socketPath);
    if (!m_server->listen(m_socketPath)) {
        m_problem = m_server->errorString();
        return false;
    }
    connect(m_server, &QLocalServer::newConnection, this, &InstanceGuard::onConnection);
    return true;
}

void InstanceGuard::onConnection()
{
    while (QLocalSocket* socket = m_server->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        if (!peerIsThisUser(*socket)) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
            if (!socket->canReadLine()) {
                // A line never ends: whoever sends this much is not a copy.
                if (socket->bytesAvailable() > kAsk.size())
                    socket->abort();
                return;
            }
            const QByteArray line = socket->readLine(kAsk.size() + 1);
            if (line == kAsk) {
                Q_EMIT activationRequested();
                socket->write(kAnswer);
                socket->flush();
            }
            socket->disconnectFromServer();
        });
    }
}

bool InstanceGuard::askRunningCopy(const QDeadlineTimer& deadline)
{
    if (m_socketPath.isEmpty())
        return false;
    QLocalSocket socket;
    socket.connectToServer(m_socketPath);
    if (!socket.waitForConnected(500))
        return false;
    socket.write(kAsk);
    if (!socket.waitForBytesWritten(1000))
        return false;
    QByteArray answer;
    while (!answer.contains('\n') && !deadline.hasExpired()) {
        if (!socket.waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime()))))
            break;
        answer += socket.read(kAnswer.size() - answer.size() + 1);
    }
    return answer == kAnswer;
}

} // namespace vellomar::host
