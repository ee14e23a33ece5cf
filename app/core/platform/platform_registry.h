#pragma once

#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

#include <qcoro/qcorotask.h>

#include <memory>
#include <stdexcept>
#include <vector>

#include "core/state/provider_container.h"

namespace vellomar {

// Raised when a platform call fails, including calls to a channel that no one
// registered. App treats it as that service failing.
class PlatformException : public std::runtime_error {
public:
    PlatformException(QString channel, QString code, QString message);
    const QString& channel() const { return m_channel; }
    const QString& code() const { return m_code; }
    const QString& message() const { return m_message; }

private:
    QString m_channel;
    QString m_code;
    QString m_message;
};

// One platform service behind a named channel. Answers arrive on the UI thread.
class PlatformChannel {
public:
    virtual ~PlatformChannel() = default;
    // Runs `method` with `args`; throws PlatformException on failure.
    virtual QCoro::Task<QVariant> invoke(const QString& method, const QVariantMap& args) = 0;
};

// The host's registry of platform services, handed to App at start. App looks
// services up by channel name.
class PlatformRegistry {
public:
    void registerChannel(const QString& name, std::shared_ptr<PlatformChannel> channel);
    bool contains(const QString& name) const;
    // Channel names in registration order.
    QStringList names() const;

    // Calls `method` on the channel `name`. Throws PlatformException when the
    // channel is not registered or the service fails.
    QCoro::Task<QVariant> invoke(QString name, QString method, QVariantMap args = {});

private:
    std::vector<std::pair<QString, std::shared_ptr<PlatformChannel>>> m_channels;
};

// The registry App runs with; the entry point replaces it with the host's.
extern const Provider<PlatformRegistry> platformRegistryProvider;

namespace channels {
inline const QString secureStorage = QStringLiteral("vellomar/secure_storage");
inline const QString appMetadata = QStringLiteral("vellomar/app_metadata");
inline const QString pdfSharing = QStringLiteral("vellomar/pdf_sharing");
inline const QString shareSheet = QStringLiteral("vellomar/share");
inline const QString preferences = QStringLiteral("vellomar/preferences");
inline const QString sqlite = QStringLiteral("vellomar/sqlite");
inline const QString urlOpener = QStringLiteral("vellomar/url_opener");
} // namespace channels

namespace platformCodes {
// The secure storage's failure code when the keychain could not be reached
// at all (no keychain service, or one that went away); its message is the
// keychain's own words, which speak of sessions and collections.
inline const QString keychainUnreachable = QStringLiteral("keychain-unreachable");
} // namespace platformCodes

} // namespace vellomar
