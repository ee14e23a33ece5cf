#pragma once

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QVariant>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace vellomar::devserver {

// The file in which the development server keeps its accounts, sessions,
// codes and stages: SQLite through Qt SQL. A Qt SQL connection may only be
// used on the thread that opened it, so the database has a thread of its own
// and callers hand it their work and wait. Each write is one transaction:
// after a crash the file holds either all of it or none. The file is locked
// while the server runs, so a second server cannot share it.
class ServerDatabase {
public:
    // Opens `path` (made when missing) and its tables. Throws
    // std::runtime_error with the reason when it cannot be opened, is not
    // this server's file, or another server has it open.
    explicit ServerDatabase(const std::string& path);
    ~ServerDatabase();
    ServerDatabase(const ServerDatabase&) = delete;
    ServerDatabase& operator=(const ServerDatabase&) = delete;

    const std::string& path() const { return m_path; }

    // Runs `work` on the database's thread inside one transaction, committed
    // when it returns and rolled back when it throws. Rethrows what `work`
    // threw; a failed commit throws std::runtime_error.
    void write(const std::function<void(QSqlDatabase&)>& work);
    // Runs `work` on the database's thread, outside a transaction.
    void read(const std::function<void(QSqlDatabase&)>& work);

    // Prepares `sql` (placeholders only: values never become SQL), binds
    // `values` in order and runs it. Throws std::runtime_error on failure.
    static QSqlQuery run(QSqlDatabase& db, const QString& sql, const QVariantList& values = {});

    // How the stores' values are kept: texts as UTF-8 text, times as
    // milliseconds since 1970.
    using Time = std::chrono::system_clock::time_point;
    static QVariant text(const std::string& utf8) { return QString::fromStdString(utf8); }
    static std::string utf8(const QVariant& value) { return value.toString().toStdString(); }
    static qint64 millis(Time t)
    {
        return std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count();
    }
    static Time timeAt(const QVariant& millis) { return Time(std::chrono::milliseconds(millis.toLongLong())); }

private:
    void loop();
    void perform(const std::function<void(QSqlDatabase&)>& work);

    std::string m_path;
    QString m_connection;
    std::thread m_thread;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_jobs;
    bool m_stopping = false;
    QSqlDatabase m_db;  // used on m_thread only
};

} // namespace vellomar::devserver
