#pragma once

#include <QString>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

#include "core/state/provider_container.h"

namespace vellomar {

class ApiClient;
class AuthTokenStorage;

// The answer of sign-in, account creation and e-mail verification.
struct AuthResult {
    QString accessToken;
    QString refreshToken;
    QString userId;
    QString email;
    std::optional<QString> displayName;
    bool emailVerified = false;

    bool operator==(const AuthResult&) const = default;
};

// Reads an AuthResult from an answer body. Throws ResponseFormatException
// for an empty or malformed body, a missing or mistyped required key, and an
// "expiresIn" that is not a whole number.
AuthResult parseAuthResult(const QByteArray& body);

// The client side of the server's account endpoints. Failures reach the
// caller unchanged (ApiException with its status, ResponseFormatException,
// PlatformException for the keychain), except those of `logout`.
class AuthRepository {
public:
    AuthRepository(std::shared_ptr<ApiClient> client, std::shared_ptr<AuthTokenStorage> storage);

    // Each of these stores the returned session only after reading it.
    QCoro::Task<AuthResult> login(QString email, QString password);
    // Sends "displayName" only when one is given and it is not empty.
    QCoro::Task<AuthResult> registerAccount(QString email, QString password,
                                            std::optional<QString> displayName = std::nullopt);
    QCoro::Task<AuthResult> verifyEmail(QString code);

    QCoro::Task<void> sendVerificationCode();
    QCoro::Task<void> forgotPassword(QString email);
    QCoro::Task<void> resetPassword(QString email, QString code, QString newPassword);

    // Tells the server and clears the session whatever the server answers;
    // throws only when clearing the keychain fails.
    QCoro::Task<void> logout();
    // Clears the session only after the server deleted the account.
    QCoro::Task<void> deleteAccount();

private:
    QCoro::Task<AuthResult> signIn(QString path, QByteArray body);

    std::shared_ptr<ApiClient> m_client;
    std::shared_ptr<AuthTokenStorage> m_storage;
};

extern const Provider<AuthRepository> authRepositoryProvider;

} // namespace vellomar
