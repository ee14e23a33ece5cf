#pragma once

#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "write_through.h"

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
    // Failed sign-ins of one address within the window after which sign-in
    // is refused (429) until the oldest of them leaves the window.
    int maxFailedSignIns = 10;
    std::chrono::milliseconds signInWindow = std::chrono::minutes(1);
    int passwordHashIterations = 120000;
};

// A refusal of an account operation, with the HTTP status the endpoint
// answers.
class AccountError : public std::runtime_error {
public:
    AccountError(int status, const std::string& message, std::optional<long long> retryAfterSeconds = std::nullopt)
        : std::runtime_error(message), m_status(status), m_retryAfter(retryAfterSeconds)
    {
    }
    int status() const { return m_status; }
    // For a 429: when to try again, in whole seconds.
    std::optional<long long> retryAfterSeconds() const { return m_retryAfter; }

private:
    int m_status;
    std::optional<long long> m_retryAfter;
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

class ServerDatabase;

// The accounts of the development server: salted PBKDF2 password hashes,
// expiring access tokens and rotating refresh tokens (only their SHA-256
// digests are kept), e-mail verification and password reset codes, which go
// to the log instead of an e-mail. Kept in memory and, once attached to a
// data file, written through to it with every change. Thread-safe; knows
// nothing of HTTP. Every operation throws AccountError when it refuses (500
// when the data file cannot be written; what is in memory is then read back
// from the file).
class AccountStore {
public:
    // Wall-clock time, so that expiry times mean the same after a restart.
    using Clock = std::chrono::system_clock;
    using Log = std::function<void(const std::string&)>;

    explicit AccountStore(Log log);

    // Replaces what is in memory with the accounts, sessions and codes of
    // `database` and writes every later change to it. `database` must
    // outlive the store. Throws std::runtime_error when it cannot be read.
    void attach(ServerDatabase& database);

    void setSettings(const AccountSettings& settings);
    AccountSettings settings() const;

    // 400 for an invalid address or a password under 8 characters, 409 when
    // the address has an account.
    IssuedSession registerAccount(const std::string& email, const std::string& password,
                                  const std::optional<std::string>& displayName);
    // 401 for an unknown address or a wrong password (the same answer); 429
    // with a retry time once the address had too many failures lately
    // (AccountSettings), known or not, whatever the password. An address no
    // account can have (not valid for sign-up) gets the 401 at once.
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

    // Writes the users and sessions changed since the last write, in one
    // transaction; on failure reads the file back and throws 500.
    void flushLocked();
    // Runs `f` and then flushLocked(), also when `f` throws.
    template <class F>
    decltype(auto) flushingLocked(F&& f)
    {
        return changeThenFlush(std::forward<F>(f), [this] { flushLocked(); });
    }
    void loadLocked();
    void touchUserLocked(const std::string& userId) { m_dirtyUsers.insert(userId); }

    IssuedSession issueLocked(const std::string& sessionId, Session& session, const User& user);
    std::string newSessionLocked(const std::string& userId);
    void endSessionLocked(const std::string& sessionId);
    void endSessionsOfLocked(const std::string& userId);
    // The session id of a valid bearer header, or 401.
    std::string sessionForBearerLocked(const std::string& authorizationHeader);
    // Checks `code` against `slot`, counting a wrong one.
    void checkCodeLocked(std::optional<Code>& slot, const std::string& code);
    User* userByEmailLocked(const std::string& email);
    // Takes a sign-in attempt of `email` into the throttle, or throws 429.
    void beginSignInLocked(const std::string& email);
    // Ends an attempt begun with beginSignInLocked: a failure counts, a
    // success forgets the failures, an attempt that could not be judged
    // does neither.
    enum class SignInOutcome { failed, succeeded, undecided };
    void endSignInLocked(const std::string& email, SignInOutcome outcome);

    // Recent failed sign-ins of an address and its attempts under way.
    struct SignInThrottle {
        std::deque<Clock::time_point> failures;
        int running = 0;
    };

    Log m_log;
    mutable std::mutex m_mutex;
    AccountSettings m_settings;
    std::map<std::string, User> m_users;               // by id
    std::map<std::string, std::string> m_userByEmail;  // e-mail -> id
    std::map<std::string, Session> m_sessions;         // by session id
    std::map<std::string, std::string> m_sessionByAccess;   // digest -> session id
    std::map<std::string, std::string> m_sessionByRefresh;  // digest (current or spent) -> session id
    std::function<void(const std::string&)> m_onAccountDeleted;
    std::map<std::string, SignInThrottle> m_signIns;  // by e-mail address

    ServerDatabase* m_database = nullptr;
    std::set<std::string> m_dirtyUsers;
    std::set<std::string> m_goneUsers;
    std::set<std::string> m_dirtySessions;
    std::set<std::string> m_goneSessions;
};

} // namespace vellomar::devserver
