/*
 * Wraps each platform service in typed calls. Each call packs its arguments into a QVariantMap
 * under the keys the channel expects, awaits PlatformRegistry::invoke on a fixed channel name and
 * converts the QVariant answer to the return type. The wrappers keep nothing but the registry
 * reference, and failures come through from invoke unchanged as PlatformException.
 */
#include "core/platform/platform_services.h"

namespace vellomar {

QCoro::Task<std::optional<QString>> SecureStore::read(QString key)
{
    const QVariantMap args{{QStringLiteral("key"), key}};
    QVariant v = co_await m_registry.invoke(channels::secureStorage, QStringLiteral("read"), args);
    // Either a null or an invalid answer means nothing is stored and gives nullopt; any other
    // answer is converted to text.
    if (v.isNull() || !v.isValid())
        co_return std::nullopt;
    co_return v.toString();
}

QCoro::Task<void> SecureStore::write(QString key, QString value)
{
    const QVariantMap args{{QStringLiteral("key"), key}, {QStringLiteral("value"), value}};
    co_await m_registry.invoke(channels::secureStorage, QStringLiteral("write"), args);
}

QCoro::Task<void> SecureStore::remove(QString key)
{
    const QVariantMap args{{QStringLiteral("key"), key}};
    // The service method is called "delete"; its answer is not used, so only a failure reaches the
    // caller.
    co_await m_registry.invoke(channels::secureStorage, QStringLiteral("delete"), args);
}

QCoro::Task<AppMetadata> readAppMetadata(PlatformRegistry& registry)
{
    const QVariant answer = co_await registry.invoke(channels::appMetadata, QStringLiteral("info"));
    // An answer that is not a map, or one that lacks a field, gives empty strings rather than an
    // error.
    const QVariantMap m = answer.toMap();
    co_return AppMetadata{m.value(QStringLiteral("appName")).toString(), m.value(QStringLiteral("version")).toString(),
                          m.value(QStringLiteral("buildNumber")).toString(),
                          m.value(QStringLiteral("osVersion")).toString()};
}

QCoro::Task<void> sharePdf(PlatformRegistry& registry, QByteArray pdf, QString fileName, std::optional<QRect> origin,
                           QString suggestedName)
{
    QVariantMap args{{QStringLiteral("bytes"), pdf}, {QStringLiteral("fileName"), fileName}};
    // Optional arguments are left out of the map, not sent empty, so the service sees no such key
    // when they were not given.
    if (origin)
        args.insert(QStringLiteral("origin"), *origin);
    if (!suggestedName.isEmpty())
        args.insert(QStringLiteral("suggestedName"), suggestedName);
    co_await registry.invoke(channels::pdfSharing, QStringLiteral("sharePdf"), args);
}

QCoro::Task<void> shareFiles(PlatformRegistry& registry, QStringList paths, QString subject, QString suggestedName)
{
    QVariantMap args{{QStringLiteral("paths"), paths}, {QStringLiteral("subject"), subject}};
    if (!suggestedName.isEmpty())
        args.insert(QStringLiteral("suggestedName"), suggestedName);
    co_await registry.invoke(channels::shareSheet, QStringLiteral("shareFiles"), args);
}

QCoro::Task<bool> openUrl(PlatformRegistry& registry, QUrl url)
{
    const QVariantMap args{{QStringLiteral("url"), url}};
    // The answer converts by QVariant's rules; a null answer gives false.
    QVariant v = co_await registry.invoke(channels::urlOpener, QStringLiteral("launch"), args);
    co_return v.toBool();
}

QCoro::Task<int> SqliteDatabase::open(QString path)
{
    const QVariantMap args{{QStringLiteral("path"), path}};
    QVariant v = co_await m_registry.invoke(channels::sqlite, QStringLiteral("open"), args);
    // The handle must be passed to execute, query and close; an answer that is not a number gives
    // 0.
    co_return v.toInt();
}

QCoro::Task<qint64> SqliteDatabase::execute(int handle, QString sql, QVariantList args)
{
    const QVariantMap call{{QStringLiteral("db"), handle}, {QStringLiteral("sql"), sql}, {QStringLiteral("args"), args}};
    QVariant v = co_await m_registry.invoke(channels::sqlite, QStringLiteral("execute"), call);
    co_return v.toLongLong();
}

QCoro::Task<QList<QVariantMap>> SqliteDatabase::query(int handle, QString sql, QVariantList args)
{
    const QVariantMap call{{QStringLiteral("db"), handle}, {QStringLiteral("sql"), sql}, {QStringLiteral("args"), args}};
    QVariant v = co_await m_registry.invoke(channels::sqlite, QStringLiteral("query"), call);
    QList<QVariantMap> rows;
    // An answer that is not a list gives no rows, and a row that is not a map becomes an empty
    // map.
    for (const QVariant& row : v.toList())
        rows.append(row.toMap());
    co_return rows;
}

QCoro::Task<void> SqliteDatabase::close(int handle)
{
    const QVariantMap args{{QStringLiteral("db"), handle}};
    co_await m_registry.invoke(channels::sqlite, QStringLiteral("close"), args);
}

} // namespace vellomar
