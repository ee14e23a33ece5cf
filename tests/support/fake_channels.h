#pragma once

#include <QMap>
#include <QString>
#include <QVariant>

#include <functional>
#include <vector>

#include "core/platform/platform_registry.h"

namespace vellomar::test {

struct ChannelCall {
    QString method;
    QVariantMap args;
};

// A platform channel that records its calls and answers through `handler`
// (or with an invalid QVariant).
class RecordingChannel : public PlatformChannel {
public:
    using Handler = std::function<QVariant(const QString& method, const QVariantMap& args)>;
    explicit RecordingChannel(Handler handler = {}) : m_handler(std::move(handler)) {}
    QCoro::Task<QVariant> invoke(const QString& method, const QVariantMap& args) override;

    std::vector<ChannelCall> calls;

private:
    Handler m_handler;
};

// An in-memory secure store on the secure storage channel's methods. Set
// `failing` to make every call fail like a locked keychain.
class MemorySecureStore : public PlatformChannel {
public:
    QCoro::Task<QVariant> invoke(const QString& method, const QVariantMap& args) override;

    QMap<QString, QString> values;
    bool failing = false;
    int callCount = 0;
};

} // namespace vellomar::test
