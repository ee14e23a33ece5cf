/*
 * Keeps an ordered list of channel names paired with shared service objects and routes calls to
 * them by name. registerChannel replaces the service of a name already present in place, so each
 * name appears once and keeps its first position. invoke looks the name up, awaits the service's
 * answer and throws PlatformException with the code "unregistered" when no service holds the name.
 */
#include "core/platform/platform_registry.h"

namespace vellomar {

// The what() text joins the three parts with ": ", e.g. "vellomar/sqlite: unregistered: no service
// is registered on this channel"; the parts are also kept apart for callers that check the code.
PlatformException::PlatformException(QString channel, QString code, QString message)
    : std::runtime_error((channel + QLatin1String(": ") + code + QLatin1String(": ") + message).toStdString()),
      m_channel(std::move(channel)),
      m_code(std::move(code)),
      m_message(std::move(message))
{
}

void PlatformRegistry::registerChannel(const QString& name, std::shared_ptr<PlatformChannel> channel)
{
    for (auto& entry : m_channels) {
        if (entry.first == name) {
            entry.second = std::move(channel);
            return;
        }
    }
    m_channels.emplace_back(name, std::move(channel));
}

bool PlatformRegistry::contains(const QString& name) const
{
    for (const auto& entry : m_channels)
        if (entry.first == name)
            return true;
    return false;
}

QStringList PlatformRegistry::names() const
{
    QStringList out;
    for (const auto& entry : m_channels)
        out << entry.first;
    return out;
}

QCoro::Task<QVariant> PlatformRegistry::invoke(QString name, QString method, QVariantMap args)
{
    std::shared_ptr<PlatformChannel> channel;
    for (const auto& entry : m_channels)
        if (entry.first == name)
            channel = entry.second;
    if (!channel)
        throw PlatformException(name, QStringLiteral("unregistered"), QStringLiteral("no service is registered on this channel"));
    // Keep the channel alive across the wait even if it is re-registered.
    co_return co_await channel->invoke(method, args);
}

const Provider<PlatformRegistry> platformRegistryProvider{
    "platformRegistryProvider", [](ProviderContainer&) { return std::make_shared<PlatformRegistry>(); }};

} // namespace vellomar
