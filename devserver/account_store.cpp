/*
 * Keeps the development server's accounts and sessions in memory under one mutex and, once a
 * database is attached, writes each change through to it. Public operations validate input and run
 * the slow PBKDF2 hashing outside the lock. They then take the lock, change the maps and go
 * through flushingLocked, which writes exactly the users and sessions recorded in the dirty and
 * gone sets. Passwords, tokens and codes are stored only as hashes or SHA-256 digests, reached
 * through the access and refresh indexes that loadLocked rebuilds from the tables. A failed write
 * reloads memory from the database and surfaces as a 500 AccountError.
 */
#include "account_store.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <algorithm>
#include <cctype>

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QVariant>


#include "features/auth/domain/password_rule.h"
#include "server_database.h"
#include "write_through.h"

namespace vellomar::devserver {

namespace {

// Upper bound in bytes, not characters: checkPassword refuses longer new passwords, and login
// hashes at most this many bytes so an oversized input cannot make hashing arbitrarily slow.
constexpr size_t kMaxPasswordBytes = 1024;

// Fills `n` bytes from OpenSSL's generator; a generator failure becomes a 500 AccountError rather
// than a weak id, token or salt.
std::string randomBytes(size_t n)
{
    std::string out(n, '\0');
    if (RAND_bytes(reinterpret_cast<unsigned char*>(out.data()), int(n)) != 1)
        throw AccountError(500, "no random bytes");
    return out;
}

// Lowercase, two characters per byte with the high nibble first, so 0xAB becomes "ab" and 12
// random bytes give a 24-character id.
std::string hex(const std::string& bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (unsigned char c : bytes) {
        out.push_back(digits[c >> 4]);
        out.push_back(digits[c & 15]);
    }
    return out;
}

// Unpadded base64url: each full 3-byte group gives 4 characters. For the 32-byte tokens, ten
// groups cover 30 bytes, and the two bytes left give 3 more, so 43 characters.
std::string base64Url(const std::string& bytes)
{
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    std::string out;
    size_t i = 0;
    for (; i + 2 < bytes.size(); i += 3) {
        const unsigned v = (unsigned char)bytes[i] << 16 | (unsigned char)bytes[i + 1] << 8 | (unsigned char)bytes[i + 2];
        out += alphabet[v >> 18 & 63];
        out += alphabet[v >> 12 & 63];
        out += alphabet[v >> 6 & 63];
        out += alphabet[v & 63];
    }
    // One byte left gives two characters and two bytes left give three; with no remainder neither
    // branch runs, and no '=' padding is ever added.
    if (i + 1 == bytes.size()) {
        const unsigned v = (unsigned char)bytes[i] << 16;
        out += alphabet[v >> 18 & 63];
        out += alphabet[v >> 12 & 63];
    } else if (i + 2 == bytes.size()) {
        const unsigned v = (unsigned char)bytes[i] << 16 | (unsigned char)bytes[i + 1] << 8;
        out += alphabet[v >> 18 & 63];
        out += alphabet[v >> 12 & 63];
        out += alphabet[v >> 6 & 63];
    }
    return out;
}

// Returns the raw 32-byte digest, not hex; these binary strings are the map keys and the blob
// values stored in the database.
std::string sha256(const std::string& data)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(data.data(), data.size(), digest, &length, EVP_sha256(), nullptr) != 1)
        throw AccountError(500, "digest failed");
    return std::string(reinterpret_cast<char*>(digest), length);
}

// PBKDF2-HMAC-SHA256 with a 32-byte output; `iterations` comes from the user record or the current
// settings, so changing the setting only affects hashes made afterwards.
std::string pbkdf2(const std::string& password, const std::string& salt, int iterations)
{
    std::string out(32, '\0');
    if (PKCS5_PBKDF2_HMAC(password.data(), int(password.size()), reinterpret_cast<const unsigned char*>(salt.data()),
                          int(salt.size()), iterations, EVP_sha256(), int(out.size()),
                          reinterpret_cast<unsigned char*>(out.data()))
        != 1)
        throw AccountError(500, "password hashing failed");
    return out;
}

// The length check comes first because CRYPTO_memcmp compares a fixed count; for equal lengths,
// the time taken does not depend on where the strings differ.
bool constantTimeEqual(const std::string& a, const std::string& b)
{
    return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

std::string normalizeEmail(const std::string& email)
{
    size_t begin = 0;
    size_t end = email.size();
    while (begin < end && std::isspace((unsigned char)email[begin]))
        ++begin;
    while (end > begin && std::isspace((unsigned char)email[end - 1]))
        --end;
    std::string out = email.substr(begin, end - begin);
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return out;
}

// Requires exactly one '@' with something on each side, at most 254 bytes, and no spaces, control
// characters or DEL. Bytes 0x80 and above pass.
bool isValidEmail(const std::string& email)
{
    const auto at = email.find('@');
    if (email.size() > 254 || at == std::string::npos || at == 0 || at + 1 >= email.size()
        || email.find('@', at + 1) != std::string::npos)
        return false;
    return std::none_of(email.begin(), email.end(), [](unsigned char c) { return c <= 0x20 || c == 0x7f; });
}

// The minimum is counted in characters of the decoded text, while the maximum is counted in UTF-8
// bytes.
void checkPassword(const std::string& password)
{
    // The app's own rule, so that no password the app lets through is
    // refused here.
    if (!isPasswordLongEnough(QString::fromStdString(password)))
        throw AccountError(400, "the password must have at least " + std::to_string(kMinPasswordCharacters)
                                    + " characters");
    if (password.size() > kMaxPasswordBytes)
        throw AccountError(400, "the password is too long");
}

// Six decimal digits, uniformly drawn.
std::string sixDigitCode()
{
    // Draws a fresh 32-bit value until one falls below the cutoff.
    for (;;) {
        const std::string bytes = randomBytes(4);
        uint32_t v = 0;
        for (unsigned char c : bytes)
            v = v << 8 | c;
        // 4294000000 is 4294 × 1000000, so values below it hit each remainder modulo 1000000
        // exactly 4294 times. Only the top 967296 of the 2^32 values are redrawn, which happens
        // rarely.
        if (v >= 4294000000u)
            continue;
        std::string code = std::to_string(v % 1000000u);
        // Left-pads to six digits: a remainder of 4207 becomes "004207".
        return std::string(6 - code.size(), '0') + code;
    }
}

// Matches "bearer " case-insensitively, with exactly one space, and returns the rest unchanged.
// "Bearer at_x" gives "at_x", while "Bearer " alone or any other scheme gives an empty string,
// which callers treat as no token.
std::string bearerToken(const std::string& header)
{
    static const std::string scheme = "bearer ";
    if (header.size() <= scheme.size())
        return {};
    for (size_t i = 0; i < scheme.size(); ++i)
        if (std::tolower((unsigned char)header[i]) != scheme[i])
            return {};
    return header.substr(scheme.size());
}

} // namespace

// The log receives account events and, here, the verification and reset codes themselves.
AccountStore::AccountStore(Log log) : m_log(std::move(log)) {}

// --- the data file ---

namespace {

using Db = ServerDatabase;

// Wrapping the string as a QByteArray makes the query bind it as a blob, which keeps binary
// digests and salts byte-exact.
QVariant bytes(const std::string& raw)
{
    return QByteArray(raw.data(), qsizetype(raw.size()));
}

std::string rawBytes(const QVariant& value)
{
    const QByteArray b = value.toByteArray();
    return std::string(b.constData(), size_t(b.size()));
}

// A null QVariant typed as QString stores SQL NULL, which loadLocked reads back as no display
// name.
QVariant optionalText(const std::optional<std::string>& utf8)
{
    return utf8 ? Db::text(*utf8) : QVariant(QMetaType::fromType<QString>());
}

QVariant millis(AccountStore::Clock::time_point t)
{
    return Db::millis(t);
}

QVariant optionalMillis(const std::optional<AccountStore::Clock::time_point>& t)
{
    // A typed null here stores NULL in the timestamp column, which optionalTimeOf maps back to
    // nullopt.
    return t ? millis(*t) : QVariant(QMetaType::fromType<qint64>());
}

AccountStore::Clock::time_point timeOf(const QVariant& value)
{
    return Db::timeAt(value);
}

std::optional<AccountStore::Clock::time_point> optionalTimeOf(const QVariant& value)
{
    if (value.isNull())
        return std::nullopt;
    return timeOf(value);
}

} // namespace

// Loads under the lock so no operation sees a half-replaced state. Sessions dropped while loading
// are only queued in m_goneSessions and are deleted by the next flush.
void AccountStore::attach(ServerDatabase& database)
{
    std::lock_guard lock(m_mutex);
    m_database = &database;
    loadLocked();
}

// Called once after every change through flushingLocked, so the dirty and gone sets only ever hold
// the changes of one operation.
void AccountStore::flushLocked()
{
    // The sets are cleared on every path (no database, success and failure) so a later flush never
    // repeats stale work.
    const auto clear = [this] {
        m_dirtyUsers.clear();
        m_goneUsers.clear();
        m_dirtySessions.clear();
        m_goneSessions.clear();
    };
    // Without an attached database, changes live only in memory and the tracking is dropped.
    if (!m_database || (m_dirtyUsers.empty() && m_goneUsers.empty() && m_dirtySessions.empty()
                        && m_goneSessions.empty())) {
        clear();
        return;
    }
    // The database's thread reads the maps while this thread holds the lock
    // and waits.
    try {
        // Deletions run before upserts, token rows before their session row, and sessions before
        // users, so removed rows go before anything is rewritten.
        m_database->write([this](QSqlDatabase& db) {
            for (const std::string& sid : m_goneSessions) {
                Db::run(db, QStringLiteral("DELETE FROM session_tokens WHERE session_id = ?"), {Db::text(sid)});
                Db::run(db, QStringLiteral("DELETE FROM sessions WHERE id = ?"), {Db::text(sid)});
            }
            for (const std::string& id : m_goneUsers)
                Db::run(db, QStringLiteral("DELETE FROM users WHERE id = ?"), {Db::text(id)});
            // A user touched and then deleted in the same operation is no longer in m_users and is
            // skipped; deleteAccount also removes it from m_dirtyUsers.
            for (const std::string& id : m_dirtyUsers) {
                auto it = m_users.find(id);
                if (it == m_users.end())
                    continue;
                const User& u = it->second;
                // Each code fills three columns (digest, expiry, wrong attempts), all typed NULL
                // when there is no code; loadLocked decodes them as a group by the digest column.
                const auto codeValues = [](const std::optional<Code>& c) {
                    if (!c)
                        return QVariantList{QVariant(QMetaType::fromType<QByteArray>()),
                                            QVariant(QMetaType::fromType<qint64>()),
                                            QVariant(QMetaType::fromType<int>())};
                    return QVariantList{bytes(c->digest), millis(c->expires), c->wrongAttempts};
                };
                // The order here must match the column list of the INSERT below; the row is
                // replaced whole, so every field is written each time.
                QVariantList values{Db::text(u.id), Db::text(u.email), optionalText(u.displayName), bytes(u.salt),
                                    bytes(u.passwordHash), u.iterations, u.emailVerified ? 1 : 0};
                values += codeValues(u.verification);
                values += optionalMillis(u.verificationSentAt);
                values += codeValues(u.reset);
                values += optionalMillis(u.resetSentAt);
                Db::run(db,
                        QStringLiteral("INSERT OR REPLACE INTO users (id, email, display_name, salt, password_hash, "
                                       "iterations, email_verified, verification_digest, verification_expires, "
                                       "verification_attempts, verification_sent_at, reset_digest, reset_expires, "
                                       "reset_attempts, reset_sent_at) "
                                       "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
                        values);
            }
            for (const std::string& sid : m_dirtySessions) {
                auto it = m_sessions.find(sid);
                if (it == m_sessions.end())
                    continue;
                const Session& session = it->second;
                Db::run(db,
                        QStringLiteral("INSERT OR REPLACE INTO sessions (id, user_id, refresh_digest, "
                                       "refresh_expires) VALUES (?, ?, ?, ?)"),
                        {Db::text(sid), Db::text(session.userId), bytes(session.refreshDigest),
                         millis(session.refreshExpires)});
                // A session's token rows are rewritten wholesale: current access digests with
                // their expiry, and spent refresh digests with a NULL expiry.
                Db::run(db, QStringLiteral("DELETE FROM session_tokens WHERE session_id = ?"), {Db::text(sid)});
                const QString insert = QStringLiteral(
                    "INSERT OR REPLACE INTO session_tokens (digest, session_id, kind, expires) VALUES (?, ?, ?, ?)");
                for (const auto& [digest, expires] : session.accessDigests)
                    Db::run(db, insert, {bytes(digest), Db::text(sid), QStringLiteral("access"), millis(expires)});
                for (const std::string& digest : session.spentRefreshDigests)
                    Db::run(db, insert,
                            {bytes(digest), Db::text(sid), QStringLiteral("spent"),
                             QVariant(QMetaType::fromType<qint64>())});
            }
        });
    } catch (const std::exception& e) {
        // Clearing before the reload keeps any sessions that loadLocked drops queued in
        // m_goneSessions for the next flush.
        clear();
        m_log(std::string("writing the accounts failed: ") + e.what());
        try {
            // Reading back discards the in-memory changes that could not be written, so memory
            // matches the database again.
            loadLocked();
        } catch (const std::exception& again) {
            m_log(std::string("reading the accounts back failed: ") + again.what());
        }
        // The caller always gets a 500 for a failed write, whether or not the read-back worked.
        throw AccountError(500, "the server's data file cannot be written");
    }
    clear();
}

// Builds into local maps and assigns the members only after the read returns, so an exception from
// the read leaves the in-memory state as it was.
void AccountStore::loadLocked()
{
    std::map<std::string, User> users;
    std::map<std::string, Session> sessions;
    const auto now = Clock::now();
    m_database->read([&](QSqlDatabase& db) {
        QSqlQuery u = Db::run(db, QStringLiteral(
            "SELECT id, email, display_name, salt, password_hash, iterations, email_verified, verification_digest, "
            "verification_expires, verification_attempts, verification_sent_at, reset_digest, reset_expires, "
            "reset_attempts, reset_sent_at FROM users"));
        // `column` is the digest column and the next two are expiry and wrong attempts: column 7
        // reads the verification code and column 11 the reset code.
        const auto codeAt = [&u](int column) -> std::optional<Code> {
            if (u.value(column).isNull())
                return std::nullopt;
            return Code{rawBytes(u.value(column)), timeOf(u.value(column + 1)), u.value(column + 2).toInt()};
        };
        while (u.next()) {
            User user;
            user.id = u.value(0).toString().toStdString();
            user.email = u.value(1).toString().toStdString();
            if (!u.value(2).isNull())
                user.displayName = u.value(2).toString().toStdString();
            user.salt = rawBytes(u.value(3));
            user.passwordHash = rawBytes(u.value(4));
            user.iterations = u.value(5).toInt();
            user.emailVerified = u.value(6).toInt() != 0;
            user.verification = codeAt(7);
            user.verificationSentAt = optionalTimeOf(u.value(10));
            user.reset = codeAt(11);
            user.resetSentAt = optionalTimeOf(u.value(14));
            const std::string id = user.id;
            users[id] = std::move(user);
        }
        QSqlQuery s = Db::run(db, QStringLiteral("SELECT id, user_id, refresh_digest, refresh_expires FROM sessions"));
        while (s.next()) {
            Session session;
            session.userId = s.value(1).toString().toStdString();
            session.refreshDigest = rawBytes(s.value(2));
            session.refreshExpires = timeOf(s.value(3));
            sessions[s.value(0).toString().toStdString()] = std::move(session);
        }
        QSqlQuery t = Db::run(db, QStringLiteral("SELECT digest, session_id, kind, expires FROM session_tokens"));
        // Token rows whose session is unknown are ignored; any kind other than "access" is loaded
        // as a spent refresh digest.
        while (t.next()) {
            auto it = sessions.find(t.value(1).toString().toStdString());
            if (it == sessions.end())
                continue;
            if (t.value(2).toString() == QLatin1String("access"))
                it->second.accessDigests.emplace_back(rawBytes(t.value(0)), timeOf(t.value(3)));
            else
                it->second.spentRefreshDigests.push_back(rawBytes(t.value(0)));
        }
    });
    // The e-mail index is rebuilt from the users, so it always points only at loaded ids.
    m_users = std::move(users);
    m_userByEmail.clear();
    for (const auto& [id, user] : m_users)
        m_userByEmail[user.email] = id;
    m_sessions.clear();
    m_sessionByAccess.clear();
    m_sessionByRefresh.clear();
    // Expired access digests of a kept session are still indexed; sessionForBearerLocked checks
    // their expiry and issueLocked prunes them.
    for (auto& [sid, session] : sessions) {
        // A session whose refresh token expired can never be used again.
        if (session.refreshExpires <= now || !m_users.count(session.userId)) {
            // A session whose refresh token has expired, or whose user is missing, is left out of
            // memory and queued for deletion.
            m_goneSessions.insert(sid);
            continue;
        }
        for (const auto& [digest, expires] : session.accessDigests)
            m_sessionByAccess[digest] = sid;
        m_sessionByRefresh[session.refreshDigest] = sid;
        for (const std::string& digest : session.spentRefreshDigests)
            m_sessionByRefresh[digest] = sid;
        m_sessions[sid] = std::move(session);
    }
}

// Applies to later operations only: stored codes, tokens and hashes keep the expiry and iteration
// count they were created with.
void AccountStore::setSettings(const AccountSettings& settings)
{
    std::lock_guard lock(m_mutex);
    m_settings = settings;
}

AccountSettings AccountStore::settings() const
{
    std::lock_guard lock(m_mutex);
    return m_settings;
}

// Stored under the lock and copied out by deleteAccount before it is invoked.
void AccountStore::setOnAccountDeleted(std::function<void(const std::string&)> callback)
{
    std::lock_guard lock(m_mutex);
    m_onAccountDeleted = std::move(callback);
}

size_t AccountStore::accountCount() const
{
    std::lock_guard lock(m_mutex);
    return m_users.size();
}

// Validation, id and salt generation and hashing all happen before the lock is taken. Two
// concurrent sign-ups with one address both hash, and whichever locks second gets the 409.
IssuedSession AccountStore::registerAccount(const std::string& rawEmail, const std::string& password,
                                            const std::optional<std::string>& displayName)
{
    const std::string email = normalizeEmail(rawEmail);
    if (!isValidEmail(email))
        throw AccountError(400, "a valid e-mail address is required");
    checkPassword(password);
    const int iterations = settings().passwordHashIterations;
    User user;
    // "u_" followed by 24 hex characters from 12 random bytes.
    user.id = "u_" + hex(randomBytes(12));
    user.email = email;
    // An empty display name is stored as none.
    if (displayName && !displayName->empty())
        user.displayName = displayName;
    user.salt = randomBytes(16);
    user.iterations = iterations;
    // Hashing is slow on purpose: outside the lock.
    user.passwordHash = pbkdf2(password, user.salt, iterations);

    std::lock_guard lock(m_mutex);
    if (m_userByEmail.count(email))
        throw AccountError(409, "an account with that e-mail address exists");
    // If the write fails, the reload removes the new account from memory and the caller gets a 500
    // instead of a session.
    return flushingLocked([&] {
        const std::string id = user.id;
        m_userByEmail[email] = id;
        auto& stored = m_users[id] = std::move(user);
        touchUserLocked(id);
        m_log("account created for " + email);
        // The new session has no refresh digest yet; issueLocked fills it, so nothing is marked
        // spent for the first pair.
        const std::string sid = newSessionLocked(id);
        return issueLocked(sid, m_sessions[sid], stored);
    });
}

// Adds an attempt to the address's throttle entry, or throws 429 without changing anything when
// the limit is reached.
void AccountStore::beginSignInLocked(const std::string& email)
{
    const auto now = Clock::now();
    // Drop what left the window, here and, now and then, everywhere, so
    // that addresses tried once do not pile up.
    const auto prune = [&](SignInThrottle& t) {
        // Removes failures at least one window old and reports whether the entry is now idle and
        // can be erased.
        while (!t.failures.empty() && now - t.failures.front() >= m_settings.signInWindow)
            t.failures.pop_front();
        return t.failures.empty() && t.running == 0;
    };
    // The full sweep runs only once more than 4096 addresses are tracked, which keeps the common
    // path at a single entry.
    if (m_signIns.size() > 4096) {
        for (auto it = m_signIns.begin(); it != m_signIns.end();)
            it = prune(it->second) ? m_signIns.erase(it) : std::next(it);
    }
    SignInThrottle& throttle = m_signIns[email];
    prune(throttle);
    // Attempts still in progress count toward the limit, so parallel requests cannot outrun it.
    // With a limit of 10, seven recent failures plus three running attempts already refuse a new
    // one.
    if (int(throttle.failures.size()) + throttle.running >= m_settings.maxFailedSignIns) {
        // Seconds until the oldest failure leaves the window, rounded up, and at least 1. With a
        // 60 s window and the oldest failure 58.2 s old, 1800 ms remain and (1800+999)/1000 gives
        // 2. With only running attempts, the wait is 1.
        long long wait = 1;
        if (!throttle.failures.empty()) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                throttle.failures.front() + m_settings.signInWindow - now);
            wait = std::max<long long>(1, (left.count() + 999) / 1000);
        }
        m_log("sign-in refused for " + email + ": too many failures");
        throw AccountError(429, "too many failed sign-ins; try again later", wait);
    }
    // Every successful begin must be paired with exactly one endSignInLocked for the same address,
    // or `running` stays raised and keeps counting against the limit.
    ++throttle.running;
}

// A success wipes all recent failures of the address, and an entry left with no failures and no
// running attempts is erased.
void AccountStore::endSignInLocked(const std::string& email, SignInOutcome outcome)
{
    SignInThrottle& throttle = m_signIns[email];
    --throttle.running;
    if (outcome == SignInOutcome::failed)
        throttle.failures.push_back(Clock::now());
    else if (outcome == SignInOutcome::succeeded)
        throttle.failures.clear();
    if (throttle.failures.empty() && throttle.running == 0)
        m_signIns.erase(email);
}

// The lock is taken twice, around the lookup and around the outcome, and the hashing runs between
// those sections without it.
IssuedSession AccountStore::login(const std::string& rawEmail, const std::string& password)
{
    const std::string email = normalizeEmail(rawEmail);
    // No account has such an address, so answering at once tells nothing;
    // the throttle would otherwise keep it, whatever its length.
    if (!isValidEmail(email))
        throw AccountError(401, "wrong e-mail address or password");
    std::string salt;
    std::string expected;
    int iterations = 0;
    bool known = false;
    {
        std::lock_guard lock(m_mutex);
        // This may throw 429 before any hashing, so a throttled address costs almost nothing.
        beginSignInLocked(email);
        if (User* user = userByEmailLocked(email)) {
            known = true;
            salt = user->salt;
            expected = user->passwordHash;
            iterations = user->iterations;
        } else {
            // An unknown address is hashed with the current iteration count, the same cost a
            // freshly registered account would have.
            iterations = m_settings.passwordHashIterations;
        }
    }
    // An unknown address costs the same hashing, so timing does not tell
    // which addresses have accounts.
    if (!known)
        salt = std::string(16, 'x');
    std::string actual;
    try {
        // Hashing at most kMaxPasswordBytes bounds the cost. A longer password still cannot match
        // because of the size test below, and registration never stores one.
        actual = pbkdf2(password.substr(0, kMaxPasswordBytes), salt, iterations);
    } catch (...) {
        // The attempt is released as undecided so a hashing error neither counts as a failure nor
        // leaves `running` raised.
        std::lock_guard lock(m_mutex);
        endSignInLocked(email, SignInOutcome::undecided);
        throw;
    }
    const bool match = known && constantTimeEqual(actual, expected) && password.size() <= kMaxPasswordBytes;

    std::lock_guard lock(m_mutex);
    // The account is looked up again because it may have been deleted, or its password reset,
    // while the lock was released.
    User* user = match ? userByEmailLocked(email) : nullptr;
    // Comparing the stored hash with the one read before hashing catches a password reset in
    // between; such an attempt fails even with the old password.
    const bool failed = !user || !constantTimeEqual(user->passwordHash, expected);
    endSignInLocked(email, failed ? SignInOutcome::failed : SignInOutcome::succeeded);
    if (failed)
        throw AccountError(401, "wrong e-mail address or password");
    // Sign-in always opens a new session and leaves the account's other sessions running.
    return flushingLocked([&] {
        const std::string sid = newSessionLocked(user->id);
        return issueLocked(sid, m_sessions[sid], *user);
    });
}

// The whole body runs inside flushingLocked, so sessions ended on the failure paths are written
// before the 401 propagates.
IssuedSession AccountStore::refresh(const std::string& refreshToken)
{
    std::lock_guard lock(m_mutex);
    return flushingLocked([&] {
        const std::string digest = sha256(refreshToken);
        // m_sessionByRefresh maps both current and spent digests to their session, which is how
        // reuse of an old token is recognised below.
        auto found = m_sessionByRefresh.find(digest);
        if (found == m_sessionByRefresh.end())
            throw AccountError(401, "unknown refresh token");
        const std::string sid = found->second;
        auto session = m_sessions.find(sid);
        // Each index entry found is expected to have a session, since endSessionLocked removes all
        // of a session's digests with it.
        if (session == m_sessions.end())
            throw AccountError(401, "unknown refresh token");
        if (!constantTimeEqual(session->second.refreshDigest, digest)) {
            // A spent token came back: whoever holds it, the session is no
            // longer safe.
            endSessionLocked(sid);
            throw AccountError(401, "refresh token already used");
        }
        // An expired refresh token ends its session, so the database row goes on this flush rather
        // than lingering.
        if (Clock::now() >= session->second.refreshExpires) {
            endSessionLocked(sid);
            throw AccountError(401, "refresh token expired");
        }
        auto user = m_users.find(session->second.userId);
        if (user == m_users.end())
            throw AccountError(401, "unknown refresh token");
        // Rotation: issueLocked moves the current refresh digest onto the spent list and indexes
        // the new one.
        return issueLocked(sid, session->second, user->second);
    });
}

// sessionForBearerLocked throws the 401 and returns only ids present in m_sessions, so at() here
// finds the session.
std::string AccountStore::authenticate(const std::string& authorizationHeader)
{
    std::lock_guard lock(m_mutex);
    return m_sessions.at(sessionForBearerLocked(authorizationHeader)).userId;
}

void AccountStore::logout(const std::string& authorizationHeader)
{
    std::lock_guard lock(m_mutex);
    // Only the session of this access token ends; the account's other sessions stay valid.
    flushingLocked([&] { endSessionLocked(sessionForBearerLocked(authorizationHeader)); });
}

// The code is written to the log only after the flush succeeds, so a failed write reports nothing
// usable.
void AccountStore::sendVerificationCode(const std::string& userId)
{
    std::lock_guard lock(m_mutex);
    auto it = m_users.find(userId);
    if (it == m_users.end())
        throw AccountError(401, "unknown account");
    User& user = it->second;
    if (user.emailVerified)
        throw AccountError(409, "the e-mail address is already verified");
    const auto now = Clock::now();
    // The resend interval is measured from the last code sent, even when that code has expired or
    // been used since.
    if (user.verificationSentAt && now - *user.verificationSentAt < m_settings.resendInterval)
        throw AccountError(429, "a code was sent recently");
    const std::string code = sixDigitCode();
    flushingLocked([&] {
        // A new code replaces any earlier one and starts again at zero wrong attempts, so asking
        // for a code is how the attempt limit resets.
        user.verification = Code{sha256(code), now + m_settings.codeLifetime, 0};
        user.verificationSentAt = now;
        touchUserLocked(user.id);
    });
    m_log("verification code for " + user.email + ": " + code);
}

// sessionForBearerLocked guarantees the session exists, and the session's user is expected to
// exist because deleting an account ends its sessions.
IssuedSession AccountStore::verifyEmail(const std::string& authorizationHeader, const std::string& code)
{
    std::lock_guard lock(m_mutex);
    const std::string sid = sessionForBearerLocked(authorizationHeader);
    Session& session = m_sessions.at(sid);
    User& user = m_users.at(session.userId);
    return flushingLocked([&] {
        // An already verified account skips the code check and just gets a new token pair.
        if (!user.emailVerified) {
            // The user is marked dirty before the check because checkCodeLocked may count a wrong
            // attempt or clear an expired code and then throw; the flush still writes that change.
            touchUserLocked(user.id);
            checkCodeLocked(user.verification, code);
            user.emailVerified = true;
            user.verification.reset();
            m_log("e-mail address verified for " + user.email);
        }
        // This also rotates the session's refresh token, so the client must keep the newly
        // returned pair.
        return issueLocked(sid, session, user);
    });
}

// Unknown addresses, and requests within the resend interval, return silently with the same empty
// result as a sent code.
void AccountStore::forgotPassword(const std::string& rawEmail)
{
    std::lock_guard lock(m_mutex);
    User* user = userByEmailLocked(normalizeEmail(rawEmail));
    if (!user)
        return;
    const auto now = Clock::now();
    if (user->resetSentAt && now - *user->resetSentAt < m_settings.resendInterval)
        return;
    const std::string code = sixDigitCode();
    flushingLocked([&] {
        user->reset = Code{sha256(code), now + m_settings.codeLifetime, 0};
        user->resetSentAt = now;
        touchUserLocked(user->id);
    });
    m_log("password reset code for " + user->email + ": " + code);
}

// The password is checked before the code so that a too-short password never uses up a code
// attempt.
void AccountStore::resetPassword(const std::string& rawEmail, const std::string& code, const std::string& newPassword)
{
    checkPassword(newPassword);
    const std::string email = normalizeEmail(rawEmail);
    int iterations = 0;
    {
        std::lock_guard lock(m_mutex);
        User* user = userByEmailLocked(email);
        if (!user)
            throw AccountError(400, "wrong or expired code");
        // The code is consumed in the first locked section, before the slow hashing, so a
        // concurrent request with the same code finds no code and gets 400.
        flushingLocked([&] {
            touchUserLocked(user->id);
            checkCodeLocked(user->reset, code);
            user->reset.reset();
        });
        // The iteration count is read while still locked so the hash matches the settings in force
        // at this point.
        iterations = m_settings.passwordHashIterations;
    }
    const std::string salt = randomBytes(16);
    const std::string hash = pbkdf2(newPassword, salt, iterations);
    std::lock_guard lock(m_mutex);
    // The account may have been deleted while hashing ran unlocked; in that case the reset fails
    // with the same answer as a wrong code.
    User* user = userByEmailLocked(email);
    if (!user)
        throw AccountError(400, "wrong or expired code");
    flushingLocked([&] {
        user->salt = salt;
        user->passwordHash = hash;
        user->iterations = iterations;
        touchUserLocked(user->id);
        // Every session of the account ends, including any that were signed in with the old
        // password.
        endSessionsOfLocked(user->id);
    });
    m_log("password reset for " + user->email);
}

// The callback is copied under the lock and called after releasing it, so it can use the store
// again without deadlocking on the non-recursive mutex.
void AccountStore::deleteAccount(const std::string& userId)
{
    std::function<void(const std::string&)> callback;
    {
        std::lock_guard lock(m_mutex);
        auto it = m_users.find(userId);
        if (it == m_users.end())
            throw AccountError(404, "unknown account");
        const std::string email = it->second.email;
        flushingLocked([&] {
            endSessionsOfLocked(userId);
            m_userByEmail.erase(email);
            // Removing the user from m_dirtyUsers stops the flush from writing the row back;
            // flushLocked deletes the account's sessions before the user row.
            m_users.erase(it);
            m_dirtyUsers.erase(userId);
            m_goneUsers.insert(userId);
        });
        m_log("account deleted for " + email);
        callback = m_onAccountDeleted;
    }
    if (callback)
        callback(userId);
}

// Issues a new access token and a new refresh token for `session`. Earlier unexpired access tokens
// of the session remain valid until their own expiry.
IssuedSession AccountStore::issueLocked(const std::string& sessionId, Session& session, const User& user)
{
    const auto now = Clock::now();
    // Each token is a prefix and 43 base64url characters from 32 random bytes; only the digests
    // are kept.
    const std::string access = "at_" + base64Url(randomBytes(32));
    const std::string refresh = "rt_" + base64Url(randomBytes(32));
    const std::string accessDigest = sha256(access);
    const std::string refreshDigest = sha256(refresh);

    auto& tokens = session.accessDigests;
    // Expired access digests are pruned here, which is the only place they leave the session and
    // the index while it lives.
    for (auto it = tokens.begin(); it != tokens.end();) {
        if (it->second <= now) {
            m_sessionByAccess.erase(it->first);
            it = tokens.erase(it);
        } else {
            ++it;
        }
    }
    tokens.emplace_back(accessDigest, now + m_settings.accessTokenLifetime);
    m_sessionByAccess[accessDigest] = sessionId;
    // The old refresh digest stays indexed as spent, so presenting it again later ends the
    // session.
    if (!session.refreshDigest.empty())
        session.spentRefreshDigests.push_back(session.refreshDigest);
    session.refreshDigest = refreshDigest;
    session.refreshExpires = now + m_settings.refreshTokenLifetime;
    m_sessionByRefresh[refreshDigest] = sessionId;
    m_dirtySessions.insert(sessionId);

    IssuedSession issued;
    issued.accessToken = access;
    issued.refreshToken = refresh;
    // The value comes from the setting, e.g. 900 for the default 15 minutes, rather than from the
    // stored expiry.
    issued.expiresInSeconds =
        std::chrono::duration_cast<std::chrono::seconds>(m_settings.accessTokenLifetime).count();
    issued.userId = user.id;
    issued.email = user.email;
    issued.displayName = user.displayName;
    issued.emailVerified = user.emailVerified;
    return issued;
}

// The id is 32 hex characters from 16 random bytes. The session has no tokens until the caller
// passes it to issueLocked.
std::string AccountStore::newSessionLocked(const std::string& userId)
{
    const std::string sid = hex(randomBytes(16));
    m_sessions[sid].userId = userId;
    m_dirtySessions.insert(sid);
    return sid;
}

// An unknown id does nothing. Otherwise all of the session's access, current and spent refresh
// digests leave the indexes, and the row is queued for deletion instead of an update.
void AccountStore::endSessionLocked(const std::string& sessionId)
{
    auto it = m_sessions.find(sessionId);
    if (it == m_sessions.end())
        return;
    for (const auto& [digest, expires] : it->second.accessDigests)
        m_sessionByAccess.erase(digest);
    m_sessionByRefresh.erase(it->second.refreshDigest);
    for (const auto& digest : it->second.spentRefreshDigests)
        m_sessionByRefresh.erase(digest);
    m_sessions.erase(it);
    m_dirtySessions.erase(sessionId);
    m_goneSessions.insert(sessionId);
}

void AccountStore::endSessionsOfLocked(const std::string& userId)
{
    // The ids are collected first because endSessionLocked erases from m_sessions, which would
    // invalidate the loop's iterator.
    std::vector<std::string> ids;
    for (const auto& [sid, session] : m_sessions)
        if (session.userId == userId)
            ids.push_back(sid);
    for (const auto& sid : ids)
        endSessionLocked(sid);
}

// Distinguishes a missing header or token, an unknown token and an expired one, all as 401.
std::string AccountStore::sessionForBearerLocked(const std::string& authorizationHeader)
{
    const std::string token = bearerToken(authorizationHeader);
    if (token.empty())
        throw AccountError(401, "sign-in required");
    const std::string digest = sha256(token);
    auto found = m_sessionByAccess.find(digest);
    if (found == m_sessionByAccess.end())
        throw AccountError(401, "invalid access token");
    auto session = m_sessions.find(found->second);
    if (session == m_sessions.end())
        throw AccountError(401, "invalid access token");
    // The expiry is checked on the session's own list because expired digests remain in
    // m_sessionByAccess until the next issue prunes them.
    for (const auto& [d, expires] : session->second.accessDigests)
        if (d == digest && Clock::now() < expires)
            return found->second;
    throw AccountError(401, "access token expired");
}

void AccountStore::checkCodeLocked(std::optional<Code>& slot, const std::string& code)
{
    // The checks run in order: no code; attempts already used up (429 even for the right code);
    // expired (the slot is cleared); then a wrong code.
    if (!slot)
        throw AccountError(400, "wrong or expired code");
    if (slot->wrongAttempts >= m_settings.maxCodeAttempts)
        throw AccountError(429, "too many attempts; request a new code");
    // An expired code is cleared here so a later request sees no code at all.
    if (Clock::now() >= slot->expires) {
        slot.reset();
        throw AccountError(400, "wrong or expired code");
    }
    // The digest comparison is constant-time over the 32-byte digests.
    if (!constantTimeEqual(sha256(code), slot->digest)) {
        ++slot->wrongAttempts;
        // With a limit of 5, wrong codes one to four get 400 and the fifth gets 429. Every later
        // try, right or wrong, gets 429 at the earlier check until a new code is sent.
        if (slot->wrongAttempts >= m_settings.maxCodeAttempts)
            throw AccountError(429, "too many attempts; request a new code");
        throw AccountError(400, "wrong or expired code");
    }
}

// Returns null when the address is unknown or its id has no user; callers must re-fetch after any
// unlocked gap, since the pointer refers into m_users.
AccountStore::User* AccountStore::userByEmailLocked(const std::string& email)
{
    auto id = m_userByEmail.find(email);
    if (id == m_userByEmail.end())
        return nullptr;
    auto user = m_users.find(id->second);
    return user == m_users.end() ? nullptr : &user->second;
}

} // namespace vellomar::devserver
