/*
 * Keeps the server's SQLite file on a thread of its own. The constructor starts that thread, which
 * opens the file, takes and keeps an exclusive lock, creates or checks the tables, drops orphaned
 * rows and commits, then reports success or the failure back through a promise before it starts
 * serving jobs. read and write wrap a closure, and perform queues it and blocks until the database
 * thread has run it, carrying any exception back to the caller. The destructor refuses new work,
 * lets the jobs already queued finish, and the connection is closed on the thread that opened it.
 */
#include "server_database.h"

#include <QSqlError>

#include <atomic>
#include <chrono>
#include <exception>
#include <future>
#include <stdexcept>

namespace vellomar::devserver {

namespace {

// Stored in the file's user_version. A file reading 0 gets the schema, and any other value but
// this one is refused.
constexpr int kSchemaVersion = 1;

// The whole file: what AccountStore and StageStore keep. Times are
// milliseconds since 1970 (UTC); digests and salts are raw bytes.
const char* const kSchema[] = {
    "CREATE TABLE users (id TEXT PRIMARY KEY, email TEXT NOT NULL UNIQUE, display_name TEXT, "
    "salt BLOB NOT NULL, password_hash BLOB NOT NULL, iterations INTEGER NOT NULL, "
    "email_verified INTEGER NOT NULL, "
    "verification_digest BLOB, verification_expires INTEGER, verification_attempts INTEGER, "
    "verification_sent_at INTEGER, "
    "reset_digest BLOB, reset_expires INTEGER, reset_attempts INTEGER, reset_sent_at INTEGER)",
    "CREATE TABLE sessions (id TEXT PRIMARY KEY, user_id TEXT NOT NULL, refresh_digest BLOB NOT NULL, "
    "refresh_expires INTEGER NOT NULL)",
    // kind: "access" (with its expiry) or "spent" (a refresh token used up).
    "CREATE TABLE session_tokens (digest BLOB PRIMARY KEY, session_id TEXT NOT NULL, kind TEXT NOT NULL, "
    "expires INTEGER)",
    "CREATE INDEX session_tokens_by_session ON session_tokens (session_id)",
    // fields: the stage's JSON fields as the app sent them.
    "CREATE TABLE stages (id TEXT PRIMARY KEY, user_id TEXT NOT NULL, sequence INTEGER NOT NULL, "
    "fields TEXT NOT NULL, created_at TEXT NOT NULL, updated_at TEXT NOT NULL, round_count INTEGER NOT NULL, "
    "file_token TEXT)",
    "CREATE TABLE thumbnails (file_token TEXT PRIMARY KEY, png BLOB NOT NULL)",
    "CREATE TABLE uploads (token TEXT PRIMARY KEY, user_id TEXT NOT NULL, stage_id TEXT NOT NULL, "
    "expires INTEGER NOT NULL)",
    "CREATE TABLE counters (name TEXT PRIMARY KEY, value INTEGER NOT NULL)",
};

// What an account deletion that stopped half-way left: the stages of
// accounts that are gone.
const char* const kDropOrphans[] = {
    "DELETE FROM thumbnails WHERE file_token IN "
    "(SELECT file_token FROM stages WHERE user_id NOT IN (SELECT id FROM users))",
    "DELETE FROM stages WHERE user_id NOT IN (SELECT id FROM users)",
    "DELETE FROM uploads WHERE user_id NOT IN (SELECT id FROM users)",
    "DELETE FROM session_tokens WHERE session_id NOT IN (SELECT id FROM sessions)",
    "DELETE FROM sessions WHERE user_id NOT IN (SELECT id FROM users)",
};

std::string reason(const QSqlError& error)
{
    return error.text().toStdString();
}

void runPlain(QSqlDatabase& db, const char* sql)
{
    ServerDatabase::run(db, QString::fromLatin1(sql));
}

} // namespace

// Both a failed prepare and a failed exec throw. On success the query comes back ready for next(),
// which callers use to step through rows.
QSqlQuery ServerDatabase::run(QSqlDatabase& db, const QString& sql, const QVariantList& values)
{
    QSqlQuery query(db);
    if (!query.prepare(sql))
        throw std::runtime_error("the data file cannot be used: " + reason(query.lastError()));
    for (const QVariant& value : values)
        query.addBindValue(value);
    if (!query.exec())
        throw std::runtime_error("the data file cannot be used: " + reason(query.lastError()));
    return query;
}

ServerDatabase::ServerDatabase(const std::string& path) : m_path(path)
{
    // Qt keeps connections in a process-wide registry by name, so each instance gets its own: the
    // first is vellomar-devserver-1, the next vellomar-devserver-2.
    static std::atomic<int> counter{0};
    m_connection = QStringLiteral("vellomar-devserver-%1").arg(++counter);
    std::promise<void> opened;
    std::future<void> result = opened.get_future();
    // opened is captured by reference; the constructor blocks on result.get() until it is set, so
    // it outlives every use in the thread.
    m_thread = std::thread([this, path, &opened] {
        try {
            m_db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connection);
            m_db.setDatabaseName(QString::fromStdString(path));
            // A file held by another server fails at once rather than after
            // Qt's five seconds of waiting.
            m_db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=0"));
            if (!m_db.open())
                throw std::runtime_error("cannot open the data file " + path + ": " + reason(m_db.lastError()));
            // The lock is held until the server closes the file: no second
            // server shares it behind this one's back.
            for (const char* sql :
                 {"PRAGMA locking_mode = EXCLUSIVE", "PRAGMA synchronous = FULL", "BEGIN IMMEDIATE"}) {
                // The steps run in order and stop at the first failure. BEGIN IMMEDIATE asks for
                // the write lock at once, so a file held elsewhere fails here rather than at a
                // later write.
                QSqlQuery step(m_db);
                if (step.exec(QString::fromLatin1(sql)))
                    continue;
                const QString code = step.lastError().nativeErrorCode();
                // SQLITE_BUSY, SQLITE_LOCKED
                if (code == QLatin1String("5") || code == QLatin1String("6"))
                    throw std::runtime_error("cannot use the data file " + path
                                             + ": another vellomar_devserver has it open");
                throw std::runtime_error("cannot use the data file " + path + ": " + reason(step.lastError()));
            }
            try {
                const auto number = [this](const char* sql) {
                    QSqlQuery query = run(m_db, QString::fromLatin1(sql));
                    return query.next() ? query.value(0).toInt() : 0;
                };
                // A fresh file reads 0 and has no tables. A file with tables but version 0 belongs
                // to something else and is refused rather than changed.
                const int found = number("PRAGMA user_version");
                if (found == 0) {
                    if (number("SELECT count(*) FROM sqlite_master") != 0)
                        throw std::runtime_error("it is not a data file of vellomar_devserver");
                    for (const char* sql : kSchema)
                        runPlain(m_db, sql);
                    runPlain(m_db, "PRAGMA user_version = 1");
                } else if (found != kSchemaVersion) {
                    throw std::runtime_error("it was written by another version of vellomar_devserver");
                }
                // These run on every start inside the opening transaction, so rows left by an
                // interrupted account deletion go before any store loads the file.
                for (const char* sql : kDropOrphans)
                    runPlain(m_db, sql);
                // A write, so that the exclusive lock is taken now.
                const qint64 now = std::chrono::duration_cast<std::chrono::milliseconds>(
                                       std::chrono::system_clock::now().time_since_epoch())
                                       .count();
                run(m_db, QStringLiteral("INSERT OR REPLACE INTO counters (name, value) VALUES (?, ?)"),
                    {QStringLiteral("opened"), now});
                if (!m_db.commit())
                    throw std::runtime_error(reason(m_db.lastError()));
            } catch (const std::exception& e) {
                // Rolling back undoes the schema and the clean-up, so a refused file is not
                // changed by this attempt.
                m_db.rollback();
                throw std::runtime_error("cannot use the data file " + path + ": " + e.what());
            }
        } catch (...) {
            // The handle is dropped before removeDatabase, which expects no live copy of the
            // connection to remain.
            m_db = QSqlDatabase();
            QSqlDatabase::removeDatabase(m_connection);
            opened.set_exception(std::current_exception());
            return;
        }
        opened.set_value();
        loop();
    });
    try {
        // The thread's failure is rethrown only after joining it, so a constructor that throws
        // leaves no thread running.
        result.get();
    } catch (...) {
        m_thread.join();
        throw;
    }
}

ServerDatabase::~ServerDatabase()
{
    {
        std::lock_guard lock(m_mutex);
        // Once this is set under the lock, perform refuses new work. loop then drains what is
        // queued, exits and closes the file, and join waits for that.
        m_stopping = true;
    }
    m_wake.notify_all();
    if (m_thread.joinable())
        m_thread.join();
}

void ServerDatabase::loop()
{
    for (;;) {
        std::function<void()> job;
        {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, [this] { return m_stopping || !m_jobs.empty(); });
            // The wait ends for a job or for stopping, but the loop leaves only when the queue is
            // empty, so no queued job is dropped.
            if (m_jobs.empty())
                break;
            job = std::move(m_jobs.front());
            m_jobs.pop_front();
        }
        job();
    }
    // Closing and removal happen here because the connection belongs to this thread.
    m_db.close();
    m_db = QSqlDatabase();
    QSqlDatabase::removeDatabase(m_connection);
}

void ServerDatabase::perform(const std::function<void(QSqlDatabase&)>& work)
{
    std::promise<void> done;
    std::future<void> result = done.get_future();
    {
        std::lock_guard lock(m_mutex);
        // A call after the destructor began gets this error instead of a job that would never run.
        if (m_stopping)
            throw std::runtime_error("the data file is closed");
        // work and done are held by reference. They stay alive until the job has run because
        // result.get() below waits for it.
        m_jobs.push_back([this, &work, &done] {
            try {
                work(m_db);
                done.set_value();
            } catch (...) {
                done.set_exception(std::current_exception());
            }
        });
    }
    m_wake.notify_one();
    // This rethrows on the caller's thread whatever work threw.
    result.get();
}

void ServerDatabase::write(const std::function<void(QSqlDatabase&)>& work)
{
    perform([&work](QSqlDatabase& db) {
        // Begin, work and commit form a single job, so no other job can run between them on the
        // connection.
        if (!db.transaction())
            throw std::runtime_error("the data file cannot be written: " + reason(db.lastError()));
        try {
            work(db);
        } catch (...) {
            db.rollback();
            throw;
        }
        if (!db.commit()) {
            // The error text is read before the rollback, which could replace it.
            const std::string why = reason(db.lastError());
            db.rollback();
            throw std::runtime_error("the data file cannot be written: " + why);
        }
    });
}

// No transaction is opened, but jobs run one at a time, so a read never sees another write's
// half-done changes.
void ServerDatabase::read(const std::function<void(QSqlDatabase&)>& work)
{
    perform(work);
}

} // namespace vellomar::devserver
