/*
 * Tracks whether the desktop prefers a dark appearance through the freedesktop portal's Settings
 * interface on a D-Bus connection. The constructor subscribes to SettingChanged signals and also
 * sends one asynchronous Read for the color-scheme key. Both paths end in applyPortalValue, which
 * unwraps the value and passes a boolean to setPrefersDark. setPrefersDark holds the single m_dark
 * state and emits changed only when the value flips, so a signal and a reply that carry the same
 * value give one emission.
 */
#include "core/theme/system_appearance.h"

#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>

#include "core/log/dev_log.h"

namespace vellomar {

namespace {
const QString kService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kInterface = QStringLiteral("org.freedesktop.portal.Settings");
const QString kNamespace = QStringLiteral("org.freedesktop.appearance");
const QString kKey = QStringLiteral("color-scheme");
} // namespace

SystemAppearance::SystemAppearance(QObject* parent) : SystemAppearance(QDBusConnection::sessionBus(), parent) {}

SystemAppearance::SystemAppearance(QDBusConnection bus, QObject* parent) : QObject(parent)
{
    // A disconnected bus leaves m_dark false, so the object reports light and never emits.
    if (!bus.isConnected())
        return;
    // The slot takes the whole message: a slot with a QDBusVariant argument
    // cannot be subscribed on Qt 6.4 (the type is not known by name yet).
    if (!bus.connect(kService, kPath, kInterface, QStringLiteral("SettingChanged"), this,
                     SLOT(onSettingChanged(QDBusMessage)))) {
        // The flag is function-static, so the failure is logged once per process even when several
        // instances fail to subscribe.
        static bool logged = false;
        if (!logged) {
            logged = true;
            devLog(QStringLiteral("[Vellomar] following the desktop's colour scheme failed: ")
                   + bus.lastError().message());
        }
    }
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Read"));
    call << kNamespace << kKey;
    // The 2000 ms timeout bounds the wait. On an error or timeout the preference stays as it was.
    // The watcher is parented to this, so it is freed with the object if no reply ever comes.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, 2000), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* w) {
        QDBusPendingReply<QDBusVariant> reply = *w;
        if (!reply.isError())
            applyPortalValue(reply.value().variant());
        w->deleteLater();
    });
}

void SystemAppearance::setPrefersDark(bool dark)
{
    if (dark == m_dark)
        return;
    m_dark = dark;
    Q_EMIT changed(m_dark);
}

void SystemAppearance::onSettingChanged(const QDBusMessage& message)
{
    const QList<QVariant> args = message.arguments();
    // SettingChanged carries the namespace, the key and the value, in that order. Changes to any
    // other setting are ignored.
    if (args.size() >= 3 && args[0].toString() == kNamespace && args[1].toString() == kKey)
        applyPortalValue(args[2]);
}

void SystemAppearance::applyPortalValue(const QVariant& value)
{
    // Read() wraps the value in one more variant than SettingChanged does.
    QVariant v = value;
    while (v.canConvert<QDBusVariant>() && v.userType() == qMetaTypeId<QDBusVariant>())
        v = v.value<QDBusVariant>().variant();
    // 1 = prefer dark, 2 = prefer light, 0 = no preference.
    setPrefersDark(v.toUInt() == 1);
}

} // namespace vellomar
