/*
 * Serves SQLite databases to the host through one string-dispatched invoke coroutine. "open" makes
 * a named Qt SQL connection for a new integer handle and returns that handle. "execute" and
 * "query" run a prepared statement on the connection named by the "db" argument, and "close" or
 * the destructor drop it. m_connections, from handle to connection name, is the shared state, so
 * every call but "open" needs a handle that "open" returned and "close" has not removed.
 */
#include "host_plugins.h"

#include <QDir>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

namespace vellomar::host {

namespace {
// Marked noreturn so callers need no value after calling it; every error leaves as a
// PlatformException on the sqlite channel.
[[noreturn]] void fail(const QString& code, const QString& message)
{
    throw PlatformException(channels::sqlite, code, message);
}
} // namespace

SqlitePlugin::~SqlitePlugin()
{
    for (const auto& [handle, name] : m_connections) {
        {
            QSqlDatabase db = QSqlDatabase::database(name, false);
            db.close();
        }
        QSqlDatabase::removeDatabase(name);
    }
}

QString SqlitePlugin::connectionFor(const QVariantMap& args) const
{
    // A missing or non-numeric "db" becomes 0 through toInt and is looked up like any other
    // handle.
    auto it = m_connections.find(args.value(QStringLiteral("db")).toInt());
    if (it == m_connections.end())
        fail(QStringLiteral("bad-handle"), QStringLiteral("the database is not open"));
    return it->second;
}

QCoro::Task<QVariant> SqlitePlugin::invoke(const QString& method, const QVariantMap& args)
{
    if (method == QLatin1String("open")) {
        const QString path = args.value(QStringLiteral("path")).toString();
        if (path.isEmpty() || QFileInfo(path).isRelative())
            fail(QStringLiteral("bad-path"), QStringLiteral("an absolute database path is required"));
        // Creates the parent directories first, so a new database file can be created in a fresh
        // folder.
        QDir().mkpath(QFileInfo(path).absolutePath());
        const int handle = m_nextHandle++;
        // The name is unique per handle, so each open gets its own connection even for the same
        // path.
        const QString name = QStringLiteral("vellomar-sqlite-%1").arg(handle);
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(path);
        if (!db.open()) {
            // The error text is taken before db is reset, because the reset copy no longer carries
            // it.
            const QString error = db.lastError().text();
            // Releases this copy so removeDatabase finds no handle still in use; the handle number
            // stays consumed.
            db = QSqlDatabase();
            QSqlDatabase::removeDatabase(name);
            fail(QStringLiteral("open-failed"), error);
        }
        m_connections.emplace(handle, name);
        co_return QVariant(handle);
    }
    if (method == QLatin1String("close")) {
        // Looking the name up first means a bad handle throws before anything is closed or erased.
        const QString name = connectionFor(args);
        {
            QSqlDatabase db = QSqlDatabase::database(name, false);
            db.close();
        }
        QSqlDatabase::removeDatabase(name);
        m_connections.erase(args.value(QStringLiteral("db")).toInt());
        co_return QVariant(true);
    }
    if (method == QLatin1String("execute") || method == QLatin1String("query")) {
        QSqlDatabase db = QSqlDatabase::database(connectionFor(args), false);
        QSqlQuery q(db);
        if (!q.prepare(args.value(QStringLiteral("sql")).toString()))
            fail(QStringLiteral("prepare-failed"), q.lastError().text());
        // Values bind by position in list order, one per placeholder; a missing "args" binds
        // nothing.
        for (const QVariant& v : args.value(QStringLiteral("args")).toList())
            q.addBindValue(v);
        if (!q.exec())
            fail(QStringLiteral("exec-failed"), q.lastError().text());
        if (method == QLatin1String("execute"))
            co_return QVariant(qint64(q.numRowsAffected()));
        // Each row becomes a map from column name to value; two columns with the same name leave
        // only the later one.
        QVariantList rows;
        while (q.next()) {
            QSqlRecord rec = q.record();
            QVariantMap row;
            for (int i = 0; i < rec.count(); ++i)
                row.insert(rec.fieldName(i), rec.value(i));
            rows.append(row);
        }
        co_return rows;
    }
    fail(QStringLiteral("unknown-method"), method);
}

} // namespace vellomar::host
