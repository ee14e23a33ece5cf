/*
 * Turns the account operations into JSON requests through the shared API client. The three calls
 * that open a session (login, registration and e-mail verification) share signIn: it reads the
 * answer into an AuthResult and writes that to the token storage before returning it, so a session
 * is stored only after the whole answer has parsed. Private helpers build each request body.
 * Logout and account deletion clear the stored session, and logout does so even when the server
 * call fails.
 */
#include "features/auth/data/auth_repository.h"

#include "core/api/api_client.h"
#include "core/api/api_json.h"
#include "features/auth/data/auth_token_storage.h"

namespace vellomar {

namespace {

using Json = nlohmann::ordered_json;

// Converts through QString::toStdString, which yields UTF-8, the encoding the JSON library expects
// for its strings.
std::string utf8(const QString& s)
{
    return s.toStdString();
}

QByteArray loginBody(const QString& email, const QString& password)
{
    Json body;
    body["email"] = utf8(email);
    body["password"] = utf8(password);
    return toJsonBody(body);
}

QByteArray registerBody(const QString& email, const QString& password, const std::optional<QString>& displayName)
{
    Json body;
    body["email"] = utf8(email);
    body["password"] = utf8(password);
    // An empty name is treated like no name, so the key is left out rather than sent as "".
    if (displayName && !displayName->isEmpty())
        body["displayName"] = utf8(*displayName);
    return toJsonBody(body);
}

QByteArray codeBody(const QString& code)
{
    Json body;
    body["code"] = utf8(code);
    return toJsonBody(body);
}

QByteArray emailBody(const QString& email)
{
    Json body;
    body["email"] = utf8(email);
    return toJsonBody(body);
}

QByteArray resetBody(const QString& email, const QString& code, const QString& newPassword)
{
    Json body;
    body["email"] = utf8(email);
    body["code"] = utf8(code);
    body["newPassword"] = utf8(newPassword);
    return toJsonBody(body);
}

} // namespace

// Each required string goes through requireString, so a missing or mistyped key throws before
// anything is returned, while displayName may be absent.
AuthResult parseAuthResult(const QByteArray& body)
{
    const Json json = parseJsonObject(body);
    AuthResult result;
    result.accessToken = requireString(json, "accessToken");
    result.refreshToken = requireString(json, "refreshToken");
    auto expiresIn = json.find("expiresIn");
    if (expiresIn == json.end() || !expiresIn->is_number_integer())
        throw ResponseFormatException("invalid answer: \"expiresIn\" must be a whole number");
    result.userId = requireString(json, "userId");
    result.email = requireString(json, "email");
    result.displayName = optionalString(json, "displayName");
    // A missing or null "emailVerified" keeps the default false, so {"emailVerified": null} reads
    // as unverified, while a value such as "yes" throws.
    auto verified = json.find("emailVerified");
    if (verified != json.end() && !verified->is_null()) {
        if (!verified->is_boolean())
            throw ResponseFormatException("invalid answer: \"emailVerified\" must be true, false or null");
        result.emailVerified = verified->get<bool>();
    }
    return result;
}

AuthRepository::AuthRepository(std::shared_ptr<ApiClient> client, std::shared_ptr<AuthTokenStorage> storage)
    : m_client(std::move(client)), m_storage(std::move(storage))
{
}

QCoro::Task<AuthResult> AuthRepository::signIn(QString path, QByteArray body)
{
    // The shared pointers are copied into the coroutine frame so the steps after each co_await use
    // only these copies, never members of this.
    auto client = m_client;
    auto storage = m_storage;
    const ApiResponse answer = co_await client->post(std::move(path), std::move(body));
    AuthResult result = parseAuthResult(answer.body);
    // The bool emailVerified becomes an engaged optional, so every sign-in overwrites the stored
    // flag, false included.
    co_await storage->save(result.accessToken, result.refreshToken, result.userId, result.email, result.displayName,
                           result.emailVerified);
    co_return result;
}

QCoro::Task<AuthResult> AuthRepository::login(QString email, QString password)
{
    co_return co_await signIn(QStringLiteral("/api/auth/login"), loginBody(email, password));
}

QCoro::Task<AuthResult> AuthRepository::registerAccount(QString email, QString password,
                                                        std::optional<QString> displayName)
{
    co_return co_await signIn(QStringLiteral("/api/auth/register"), registerBody(email, password, displayName));
}

QCoro::Task<AuthResult> AuthRepository::verifyEmail(QString code)
{
    co_return co_await signIn(QStringLiteral("/api/auth/verify-email"), codeBody(code));
}

QCoro::Task<void> AuthRepository::sendVerificationCode()
{
    auto client = m_client;
    co_await client->post(QStringLiteral("/api/auth/verify-email/send"));
}

QCoro::Task<void> AuthRepository::forgotPassword(QString email)
{
    auto client = m_client;
    co_await client->post(QStringLiteral("/api/auth/forgot-password"), emailBody(email));
}

QCoro::Task<void> AuthRepository::resetPassword(QString email, QString code, QString newPassword)
{
    auto client = m_client;
    co_await client->post(QStringLiteral("/api/auth/reset-password"), resetBody(email, code, newPassword));
}

QCoro::Task<void> AuthRepository::logout()
{
    auto client = m_client;
    auto storage = m_storage;
    try {
        co_await client->post(QStringLiteral("/api/auth/logout"));
    } catch (...) {
        // Signing out never depends on the server.
    }
    // Runs after the server call whatever its outcome, so local sign-out does not depend on the
    // network; a failing clear still throws.
    co_await storage->clear();
}

QCoro::Task<void> AuthRepository::deleteAccount()
{
    auto client = m_client;
    auto storage = m_storage;
    co_await client->deleteResource(QStringLiteral("/api/users/me"));
    // Reached only when the delete succeeded; a thrown failure skips it and the session stays
    // stored.
    co_await storage->clear();
}

const Provider<AuthRepository> authRepositoryProvider{
    "authRepositoryProvider", [](ProviderContainer& c) {
        return std::make_shared<AuthRepository>(c.read(apiClientProvider), c.read(authTokenStorageProvider));
    }};

} // namespace vellomar
