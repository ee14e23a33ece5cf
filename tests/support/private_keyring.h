#pragma once

// A D-Bus session and an unlocked gnome-keyring of their own, in a home of
// their own (what the keyring daemon writes stays there), so that the daemon
// can be killed or an entry locked away without touching the keyring the
// other tests use. The process talks to this session from the first D-Bus
// call on, so it must be made before any: one per process.

#include <QByteArray>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDir>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QTemporaryDir>

#include "support/task_helpers.h"

namespace vellomar::test {

// A secret as the Secret Service passes it: (session, parameters, value,
// content type).
struct SecretServiceSecret {
    QDBusObjectPath session;
    QByteArray parameters;
    QByteArray value;
    QString contentType;
};

inline QDBusArgument& operator<<(QDBusArgument& out, const SecretServiceSecret& s)
{
    out.beginStructure();
    out << s.session << s.parameters << s.value << s.contentType;
    out.endStructure();
    return out;
}

inline const QDBusArgument& operator>>(const QDBusArgument& in, SecretServiceSecret& s)
{
    in.beginStructure();
    in >> s.session >> s.parameters >> s.value >> s.contentType;
    in.endStructure();
    return in;
}

} // namespace vellomar::test

Q_DECLARE_METATYPE(vellomar::test::SecretServiceSecret)

namespace vellomar::test {

class PrivateKeyring {
public:
    PrivateKeyring()
    {
        QDir(m_dir.path()).mkpath(QStringLiteral("home/.local/share"));
        QDir(m_dir.path()).mkpath(QStringLiteral("runtime"));
        QFile::setPermissions(m_dir.filePath(QStringLiteral("runtime")),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), m_dir.filePath(QStringLiteral("home")));
        env.insert(QStringLiteral("XDG_DATA_HOME"), m_dir.filePath(QStringLiteral("home/.local/share")));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_dir.filePath(QStringLiteral("runtime")));
        // No display: a daemon that wants to ask for the password (to unlock
        // a locked collection) fails at once instead of waiting for a window.
        env.remove(QStringLiteral("DISPLAY"));
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
        // The session bus without its service folders: it starts no daemon
        // on demand (a program's window would start the desktop portals,
        // whose mounts outlive the bus and keep the folder from going).
        const QString config = m_dir.filePath(QStringLiteral("session.conf"));
        QFile configFile(config);
        if (!configFile.open(QIODevice::WriteOnly)
            || configFile.write("<busconfig><type>session</type><listen>unix:tmpdir=/tmp</listen>"
                                "<auth>EXTERNAL</auth><policy context=\"default\">"
                                "<allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/>"
                                "<allow own=\"*\"/></policy></busconfig>")
                   < 0)
            return;
        configFile.close();
        m_bus.setProcessEnvironment(env);
        m_bus.start(QStringLiteral("dbus-daemon"), {QStringLiteral("--config-file=") + config,
                                                    QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
        if (!m_bus.waitForStarted(5000) || !waitUntil([&] { return m_bus.canReadLine(); }, 5000))
            return;
        m_address = QString::fromLocal8Bit(m_bus.readLine()).trimmed();
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), m_address);
        m_daemon.setProcessEnvironment(env);
        m_daemon.start(QStringLiteral("gnome-keyring-daemon"),
                       {QStringLiteral("--foreground"), QStringLiteral("--unlock"), QStringLiteral("--components=secrets")});
        if (!m_daemon.waitForStarted(5000))
            return;
        m_daemon.write("private-keyring-pw");
        m_daemon.closeWriteChannel();
        QDBusConnection probe = QDBusConnection::connectToBus(m_address, QStringLiteral("privateKeyringProbe"));
        m_ready = waitUntil(
            [&] { return probe.interface()->isServiceRegistered(QStringLiteral("org.freedesktop.secrets")).value(); },
            10000);
        QDBusConnection::disconnectFromBus(QStringLiteral("privateKeyringProbe"));
        qputenv("DBUS_SESSION_BUS_ADDRESS", m_address.toLocal8Bit());
    }

    ~PrivateKeyring()
    {
        qputenv("DBUS_SESSION_BUS_ADDRESS", m_oldAddress);
        // The bus goes last: a keyring daemon it started ends with it.
        for (QProcess* process : {&m_daemon, &m_bus}) {
            process->terminate();
            if (!process->waitForFinished(5000))
                process->kill();
            process->waitForFinished(5000);
        }
    }

    PrivateKeyring(const PrivateKeyring&) = delete;
    PrivateKeyring& operator=(const PrivateKeyring&) = delete;

    bool isReady() const { return m_ready; }

    // The daemon dies as a crash or the session's end would take it.
    void killDaemon()
    {
        m_daemon.kill();
        m_daemon.waitForFinished(5000);
    }

    // Moves the entry `key` of `service` (as the program stores it) into a
    // collection of its own and locks that: the entry is still there, but
    // cannot be read without a password, which no one is there to give, as
    // when the keychain refuses this one item. Gives whether it worked.
    bool lockAway(const QString& service, const QString& key)
    {
        qDBusRegisterMetaType<SecretServiceSecret>();
        qDBusRegisterMetaType<QMap<QString, QString>>();
        const QString name = QStringLiteral("privateKeyringLock");
        bool done = false;
        {
            QDBusConnection bus = QDBusConnection::connectToBus(m_address, name);
            done = lockAway(bus, service, key);
        }
        QDBusConnection::disconnectFromBus(name);
        return done;
    }

private:
    static QDBusMessage call(QDBusConnection& bus, const QString& path, const QString& interface,
                             const QString& method, const QList<QVariant>& arguments)
    {
        QDBusMessage message =
            QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.secrets"), path, interface, method);
        message.setArguments(arguments);
        return bus.call(message, QDBus::Block, 10000);
    }

    static bool lockAway(QDBusConnection& bus, const QString& service, const QString& key)
    {
        const QString root = QStringLiteral("/org/freedesktop/secrets");
        const QString secrets = QStringLiteral("org.freedesktop.Secret.Service");
        // The session the secrets travel in: lives as long as this connection.
        QDBusMessage reply = call(bus, root, secrets, QStringLiteral("OpenSession"),
                                  {QStringLiteral("plain"), QVariant::fromValue(QDBusVariant(QString()))});
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() != 2)
            return false;
        const QDBusObjectPath session = reply.arguments().at(1).value<QDBusObjectPath>();

        const QMap<QString, QString> wanted{{QStringLiteral("user"), key}, {QStringLiteral("server"), service}};
        reply = call(bus, root, secrets, QStringLiteral("SearchItems"), {QVariant::fromValue(wanted)});
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
            return false;
        const auto unlocked = qdbus_cast<QList<QDBusObjectPath>>(reply.arguments().at(0));
        if (unlocked.size() != 1)
            return false;
        const QString item = unlocked.front().path();

        reply = call(bus, item, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"),
                     {QStringLiteral("org.freedesktop.Secret.Item"), QStringLiteral("Attributes")});
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
            return false;
        const auto attributes =
            qdbus_cast<QMap<QString, QString>>(reply.arguments().at(0).value<QDBusVariant>().variant());
        reply = call(bus, item, QStringLiteral("org.freedesktop.Secret.Item"), QStringLiteral("GetSecret"),
                     {QVariant::fromValue(session)});
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
            return false;
        SecretServiceSecret secret = qdbus_cast<SecretServiceSecret>(reply.arguments().at(0));

        // A collection made with its password given here, so no one is asked.
        const SecretServiceSecret password{session, {}, QByteArrayLiteral("locked-away-pw"), QStringLiteral("text/plain")};
        reply = call(bus, root, QStringLiteral("org.gnome.keyring.InternalUnsupportedGuiltRiddenInterface"),
                     QStringLiteral("CreateWithMasterPassword"),
                     {QVariant::fromValue(QVariantMap{{QStringLiteral("org.freedesktop.Secret.Collection.Label"),
                                                       QStringLiteral("Locked away")}}),
                      QVariant::fromValue(password)});
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
            return false;
        const QDBusObjectPath collection = reply.arguments().at(0).value<QDBusObjectPath>();

        secret.session = session;
        const QVariantMap properties{{QStringLiteral("org.freedesktop.Secret.Item.Label"), key},
                                     {QStringLiteral("org.freedesktop.Secret.Item.Attributes"),
                                      QVariant::fromValue(attributes)}};
        reply = call(bus, collection.path(), QStringLiteral("org.freedesktop.Secret.Collection"),
                     QStringLiteral("CreateItem"), {properties, QVariant::fromValue(secret), true});
        if (reply.type() != QDBusMessage::ReplyMessage)
            return false;
        reply = call(bus, item, QStringLiteral("org.freedesktop.Secret.Item"), QStringLiteral("Delete"), {});
        if (reply.type() != QDBusMessage::ReplyMessage)
            return false;
        reply = call(bus, root, secrets, QStringLiteral("Lock"),
                     {QVariant::fromValue(QList<QDBusObjectPath>{collection})});
        return reply.type() == QDBusMessage::ReplyMessage;
    }

    QByteArray m_oldAddress = qgetenv("DBUS_SESSION_BUS_ADDRESS");
    QTemporaryDir m_dir;
    QProcess m_bus;
    QProcess m_daemon;
    QString m_address;
    bool m_ready = false;
};

} // namespace vellomar::test
