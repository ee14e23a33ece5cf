// The desktop's colour scheme, read from a fake desktop portal on a private
// session bus of its own (the shared test bus must not see a portal, or
// every other test would follow it).
#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QObject>
#include <QProcess>

#include <memory>

#include "core/log/dev_log.h"
#include "core/theme/system_appearance.h"
#include "support/task_helpers.h"

namespace vellomar {
namespace {

// A dbus-daemon of the test's own, stopped with the test.
class PrivateBus {
public:
    PrivateBus()
    {
        m_daemon.setProgram(QStringLiteral("dbus-daemon"));
        m_daemon.setArguments({QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--nopidfile"),
                               QStringLiteral("--print-address=1")});
        m_daemon.start();
        if (!m_daemon.waitForStarted(5000))
            return;
        while (!m_daemon.canReadLine() && m_daemon.waitForReadyRead(5000)) {
        }
        m_address = QString::fromUtf8(m_daemon.readLine()).trimmed();
    }

    ~PrivateBus()
    {
        for (const QString& name : m_names)
            QDBusConnection::disconnectFromBus(name);
        m_daemon.kill();
        m_daemon.waitForFinished(5000);
    }

    bool ok() const { return !m_address.isEmpty(); }

    // A connection of its own, as another program on the bus would have.
    QDBusConnection connect(const QString& name)
    {
        m_names.append(name);
        return QDBusConnection::connectToBus(m_address, name);
    }

private:
    QProcess m_daemon;
    QString m_address;
    QStringList m_names;
};

const QString kPortalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPortalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kSettings = QStringLiteral("org.freedesktop.portal.Settings");
const QString kAppearance = QStringLiteral("org.freedesktop.appearance");
const QString kColorScheme = QStringLiteral("color-scheme");

// The Settings interface of the portal, as far as the colour scheme goes:
// Read answers a variant inside a variant, as the portal does;
// SettingChanged carries one variant.
class FakePortal : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")
public:
    FakePortal(QDBusConnection bus, uint scheme) : m_bus(std::move(bus)), m_scheme(scheme) {}

    bool publish()
    {
        return m_bus.registerObject(kPortalPath, this, QDBusConnection::ExportScriptableSlots)
               && m_bus.registerService(kPortalService);
    }

    void announce(uint scheme)
    {
        m_scheme = scheme;
        QDBusMessage signal = QDBusMessage::createSignal(kPortalPath, kSettings, QStringLiteral("SettingChanged"));
        signal << kAppearance << kColorScheme << QVariant::fromValue(QDBusVariant(scheme));
        m_bus.send(signal);
    }

public Q_SLOTS:
    Q_SCRIPTABLE QDBusVariant Read(const QString& nameSpace, const QString& key)
    {
        if (nameSpace != kAppearance || key != kColorScheme)
            return QDBusVariant(QVariant::fromValue(QDBusVariant(QString())));
        return QDBusVariant(QVariant::fromValue(QDBusVariant(m_scheme)));
    }

private:
    QDBusConnection m_bus;
    uint m_scheme;
};

constexpr uint kDark = 1;
constexpr uint kLight = 2;

TEST(SystemAppearance, FollowsThePortalsColourSchemeBothWays)
{
    PrivateBus bus;
    ASSERT_TRUE(bus.ok()) << "dbus-daemon did not start";
    FakePortal portal(bus.connect(QStringLiteral("portal")), kDark);
    ASSERT_TRUE(portal.publish());

    QStringList logged;
    DevLogCapture capture([&](const QString& line) { logged.append(line); });
    SystemAppearance appearance(bus.connect(QStringLiteral("app")));
    ASSERT_TRUE(test::waitUntil([&] { return appearance.prefersDark(); }, 2000)) << "the start value was not read";

    int changes = 0;
    QObject::connect(&appearance, &SystemAppearance::changed, [&] { ++changes; });
    // Each switch is followed within a second.
    portal.announce(kLight);
    EXPECT_TRUE(test::waitUntil([&] { return !appearance.prefersDark(); }, 1000)) << "dark to light";
    portal.announce(kDark);
    EXPECT_TRUE(test::waitUntil([&] { return appearance.prefersDark(); }, 1000)) << "light to dark";
    portal.announce(kLight);
    EXPECT_TRUE(test::waitUntil([&] { return !appearance.prefersDark(); }, 1000)) << "dark to light again";
    EXPECT_EQ(changes, 3);
    EXPECT_TRUE(logged.isEmpty()) << logged.join(u'\n').toStdString();

    // Other settings of the portal change nothing.
    QDBusMessage other = QDBusMessage::createSignal(kPortalPath, kSettings, QStringLiteral("SettingChanged"));
    other << kAppearance << QStringLiteral("accent-color") << QVariant::fromValue(QDBusVariant(kDark));
    bus.connect(QStringLiteral("portal")).send(other);
    test::spin(100);
    EXPECT_FALSE(appearance.prefersDark());
}

TEST(SystemAppearance, WithoutAPortalItIsLightAndSilent)
{
    PrivateBus bus;
    ASSERT_TRUE(bus.ok()) << "dbus-daemon did not start";
    QStringList logged;
    DevLogCapture capture([&](const QString& line) { logged.append(line); });
    SystemAppearance appearance(bus.connect(QStringLiteral("app")));
    test::spin(200);
    EXPECT_FALSE(appearance.prefersDark());
    EXPECT_TRUE(logged.isEmpty()) << logged.join(u'\n').toStdString();
}

} // namespace
} // namespace vellomar

#include "system_appearance_test.moc"
