#include "core/config/app_config.h"

#include "vellomar/build_config.h"

namespace vellomar {

QString AppConfig::apiBaseUrl()
{
    return QStringLiteral(VELLOMAR_API_BASE_URL);
}

bool AppConfig::isDevelopmentBuild()
{
    return VELLOMAR_DEVELOPMENT_BUILD != 0;
}

bool AppConfig::isMisconfiguredAddress(const QString& baseUrl)
{
    return baseUrl.contains(QLatin1String("localhost")) || baseUrl.contains(QLatin1String("127.0.0.1"));
}

bool AppConfig::isMisconfiguredRelease()
{
    // Worked out once per process on the first call; the build's address cannot change at run
    // time.
    static const bool misconfigured = isMisconfiguredAddress(apiBaseUrl());
    return misconfigured;
}

} // namespace vellomar
