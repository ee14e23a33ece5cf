#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QObject>

namespace vellomar {

// Whether the desktop prefers a dark appearance. Qt 6.4 has no API for it,
// so this asks the desktop portal's "color-scheme" setting and follows its
// changes; without a portal it reports light.
class SystemAppearance : public QObject {
    Q_OBJECT
public:
    // Follows the portal on the session bus.
    explicit SystemAppearance(QObject* parent = nullptr);
    // Follows the portal on `bus`.
    explicit SystemAppearance(QDBusConnection bus, QObject* parent = nullptr);

    bool prefersDark() const { return m_dark; }
    // Sets the preference as if the desktop had announced it.
    void setPrefersDark(bool dark);

Q_SIGNALS:
    void changed(bool prefersDark);

private Q_SLOTS:
    void onSettingChanged(const QDBusMessage& message);

private:
    void applyPortalValue(const QVariant& value);
    bool m_dark = false;
};

} // namespace vellomar
