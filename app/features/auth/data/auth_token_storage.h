#pragma once

#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

#include "core/api/token_source.h"
#include "core/platform/platform_services.h"
#include "core/state/async_value.h"
#include "core/state/notifier.h"
#include "core/state/provider_container.h"

namespace vellomar {

// The signed-in session, kept only in the system keychain: six entries, read
// and written on every call (nothing is cached here). Keychain failures are
// not caught: every operation throws PlatformException when the store fails.
// It is the API client's token source.
class AuthTokenStorage : public QObject, public TokenSource {
    Q_OBJECT
public:
    static inline const QString accessTokenKey = QStringLiteral("qv_access_token");
    static inline const QString refreshTokenKey = QStringLiteral("qv_refresh_token");
    static inline const QString userIdKey = QStringLiteral("qv_user_id");
    static inline const QString emailKey = QStringLiteral("qv_email");
    static inline const QString displayNameKey = QStringLiteral("qv_display_name");
    static inline const QString emailVerifiedKey = QStringLiteral("qv_email_verified");

    explicit AuthTokenStorage(std::shared_ptr<SecureStore> store, QObject* parent = nullptr);

    // Stores a new session, each write after the one before. A missing or
    // empty `displayName` and a missing `emailVerified` leave what is stored.
    QCoro::Task<void> save(QString accessToken, QString refreshToken, QString userId, QString email,
                           std::optional<QString> displayName = std::nullopt,
                           std::optional<bool> emailVerified = std::nullopt);

    // Stores the token pair of a refresh of the session `epoch` (see
    // sessionEpoch), leaving the display name and the flag alone. Stops
    // before the next write as soon as the session was cleared or replaced,
    // and gives whether all four values were written.
    QCoro::Task<bool> saveRefreshed(quint64 epoch, QString accessToken, QString refreshToken, QString userId,
                                    QString email) override;

    // Writes "true" or "false" under the e-mail-verified flag.
    QCoro::Task<void> setEmailVerified(bool value);

    // The stored values, or nullopt when missing.
    QCoro::Task<std::optional<QString>> accessToken() override;
    QCoro::Task<std::optional<QString>> refreshToken() override;
    QCoro::Task<std::optional<QString>> userId();
    QCoro::Task<std::optional<QString>> email();
    QCoro::Task<std::optional<QString>> displayName();
    // True only when the stored flag is exactly "true".
    QCoro::Task<bool> emailVerified();

    // Deletes all six entries, in the order of the table of keys.
    QCoro::Task<void> clear() override;

    // Emits refused().
    void sessionRefused() override;

    // Changes whenever a session starts to be written by `save` or is
    // cleared, so work begun for one session (a token refresh) can tell that
    // the session it began with is gone.
    quint64 sessionEpoch() const override { return m_epoch; }

    // The user id of the session now, when known without asking the
    // keychain: the one `save` is writing, or the one `userId` last read
    // for this session. None while signed out, and until the id of a session
    // found in the keychain has been read. For work that cannot wait for the
    // keychain (which account's stage files may be shown and written).
    std::optional<QString> knownUserId() const { return m_knownUserId; }

Q_SIGNALS:
    // Emitted after every save, flag change or clear, also when one failed
    // part-way (the stored session may have changed).
    void changed();
    // The session was cleared because the server refused its refresh token
    // (another copy of the program spent it, or it expired).
    void refused();

private:
    std::shared_ptr<SecureStore> m_store;
    quint64 m_epoch = 0;
    std::optional<QString> m_knownUserId;
};

extern const Provider<AuthTokenStorage> authTokenStorageProvider;

// The name to put as the author of a new stage: the stored display name when
// it is not empty, else the stored e-mail address, else "". Recomputed after
// every change of the stored session, so it always follows the signed-in
// user; while a recomputation runs the previous value stays.
class CurrentUserName : public Notifier<AsyncValue<QString>> {
public:
    explicit CurrentUserName(std::shared_ptr<AuthTokenStorage> storage);

    // Reads the name from the keychain now. Throws PlatformException.
    QCoro::Task<QString> read();

private:
    QCoro::Task<void> recompute();

    std::shared_ptr<AuthTokenStorage> m_storage;
    quint64 m_generation = 0;
};

extern const Provider<CurrentUserName> currentUserNameProvider;

} // namespace vellomar
