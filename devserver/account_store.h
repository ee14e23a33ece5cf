#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace vellomar::devserver {

// Lifetimes and limits of the accounts; tests shorten them.
struct AccountSettings {
    std::chrono::milliseconds accessTokenLifetime = std::chrono::minutes(15);
    std::chrono::milliseconds refreshTokenLifetime = std::chrono::hours(24 * 30);
    std::chrono::milliseconds codeLifetime = std::chrono::minutes(15);
    // How long after one code another may be sent.
    std::chrono::milliseconds resendInterval = std::chrono::seconds(60);
    // Wrong codes accepted before a code is spent.
    int maxCodeAttempts = 5;
    int passwordHashIterations = 120000;
};

// A refusal of an account operation, with the HTTP status the endpoint
// answers.
class AccountError : public std::runtime_error {
public:
    AccountError(int status, const std::string& message) : std::runtime_error(message), m_status(status) {}
    int status() const { return m_status; }

private:
    int m_status;
};

// What sign-in, account creation, verification and refresh give.
struct IssuedSession {
    std::string accessToken;
    std::string refreshToken;
    long long expiresInSeconds = 0;
    std::string userId;
    std::string email;
    std::optional<std::string> displayName;
    bool emailVerified = false;
};

// The accounts of the development server, in memory: salted PBKDF2 password
// hashes, expiring access tokens and rotating refresh tokens (only their
// SHA-256 digests are kept), e-mail verification and password reset codes,
// which go to the log instead of an e-mail. Thread-safe; knows nothing of
// HTTP. Every operation throws AccountError when it refuses.
class AccountStore {
public:
    using Clock = std::chrono::steady_clock;
    using Log = std::function<void(const std::string&)>;

    explicit AccountStore(Log log);

    void setSettings(const AccountSettings& settings);
    AccountSettings settings() const;

    // 400 for an invalid address or a password under 8 characters, 409 when
    // the address has an account.
    IssuedSession registerAccount(const std::string& email, const std::string& password,
                                  const std::optional<std::string>& displayName);
    // 401 for an unknown address or a wrong password (the same answer).
    IssuedSession login(const std::string& email, const std::string& password);
    // Spends `refreshToken` and gives a new pair in the same session. 401 for
    // an unknown, expired or already spent token; a spent token ends its
    // session, since someone else may hold the new one.
    IssuedSession refresh(const std::string& refreshToken);

    // The user id of a valid "Bearer <access token>" header. 401 otherwise.
    std::string authenticate(const std::string& authorizationHeader);

    // Ends the session of the access token in `authorizationHeader`.
    void logout(const std::string& authorizationHeader);
    // 409 when verified already, 429 when a code went out recently.
    void sendVerificationCode(const std::string& userId);
    // 400 for a wrong or expired code, 429 once too many wrong codes were
    // tried. Gives a new pair for the caller's session, flagged verified.
    IssuedSession verifyEmail(const std::string& authorizationHeader, const std::string& code);
    // Sends a reset code when the address has an account; never tells
    // whether it has.
    void forgotPassword(const std::string& email);
    // 400 for a wrong or expired code or a short password, 429 after too
    // many wrong codes. Ends every session of the account.
    void resetPassword(const std::string& email, const std::string& code, const std::string& newPassword);
    // Removes the account and its sessions.
    void deleteAccount(const std::string& userId);

    // Called (outside the lock) with the id of each deleted account, so the
    // server can drop what belonged to it.
    void setOnAccountDeleted(std::function<void(const std::string&)> callback);

    size_t accountCount() const;

private:
    struct Code {
        std::string digest;
        Clock::time_point expires;
        int wrongAttempts = 0;
    };
    struct User {
        std::string id;
        std::string email;
        std::optional<std::string> displayName;
        std::string salt;
        std::string passwordHash;
        int iterations = 0;
        bool emailVerified = false;
        std::optional<Code> verification;
        std::optional<Clock::time_point> verificationSentAt;
        std::optional<Code> reset;
        std::optional<Clock::time_point> resetSentAt;
    };
    struct Session {
        std::string userId;
        std::string refreshDigest;
        Clock::time_point refreshExpires;
        std::vector<std::string> spentRefreshDigests;
        std::vector<std::pair<std::string, Clock::time_point>> accessDigests;
    };

    IssuedSession issueLocked(const std::string& sessionId, Session& session, const User& user);
    std::string newSessionLocked(const std::string& userId);
    void endSessionLocked(const std::string& sessionId);
    void endSessionsOfLocked(const std::string& userId);
    // The session id of a valid bearer header, or 401.
    std::string sessionForBearerLocked(const std::string& authorizationHeader);
    // Checks `code` against `slot`, counting a wrong one.
    void checkCodeLocked(std::optional<Code>& slot, const std::string& code);
    User* userByEmailLocked(const std::string& email);

    Log m_log;
    mutable std::mutex m_mutex;
    AccountSettings m_settings;
    std::map<std::string, User> m_users;               // by id
    std::map<std::string, std::string> m_userByEmail;  // e-mail -> id
    std::map<std::string, Session> m_sessions;         // by session id
    std::map<std::string, std::string> m_sessionByAccess;   // digest -> session id
    std::map<std::string, std::string> m_sessionByRefresh;  // digest (current or spent) -> session id
    std::function<void(const std::string&)> m_onAccountDeleted;
};

} // namespace vellomar::devserver
