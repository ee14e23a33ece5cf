/*
 * Two fake platform channels: one logs each call before answering through an optional handler, the
 * other keeps read, write and delete in an in-memory map and counts every call.
 */
#include "support/fake_channels.h"

namespace vellomar::test {

QCoro::Task<QVariant> RecordingChannel::invoke(const QString& method, const QVariantMap& args)
{
    calls.push_back({method, args});
    co_return m_handler ? m_handler(method, args) : QVariant();
}

QCoro::Task<QVariant> MemorySecureStore::invoke(const QString& method, const QVariantMap& args)
{
    // Counted before the failing check, so tests also see calls that were refused.
    ++callCount;
    if (failing)
        throw PlatformException(channels::secureStorage, QStringLiteral("locked"), QStringLiteral("the keychain is locked"));
    const QString key = args.value(QStringLiteral("key")).toString();
    if (method == QLatin1String("read"))
        co_return values.contains(key) ? QVariant(values.value(key)) : QVariant();
    if (method == QLatin1String("write")) {
        values.insert(key, args.value(QStringLiteral("value")).toString());
        co_return QVariant(true);
    }
    if (method == QLatin1String("delete")) {
        values.remove(key);
        co_return QVariant(true);
    }
    throw PlatformException(channels::secureStorage, QStringLiteral("unknown-method"), method);
}

} // namespace vellomar::test
