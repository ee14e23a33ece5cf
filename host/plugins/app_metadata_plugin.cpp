/*
 * Answers the metadata channel's single method, "info", with a map of the application name, the
 * compiled-in version and build number, and a description of the running system. Any other method
 * name throws unknown-method.
 */
#include "host_plugins.h"

#include <QSysInfo>

#include "vellomar/build_config.h"

namespace vellomar::host {

QCoro::Task<QVariant> AppMetadataPlugin::invoke(const QString& method, const QVariantMap&)
{
    if (method != QLatin1String("info"))
        throw PlatformException(channels::appMetadata, QStringLiteral("unknown-method"), method);
    // For osVersion, a product name P, kernel type linux and kernel version 6.5 give "P (linux
    // 6.5)".
    co_return QVariantMap{
        {QStringLiteral("appName"), QStringLiteral("Vellomar")},
        {QStringLiteral("version"), QStringLiteral(VELLOMAR_VERSION)},
        {QStringLiteral("buildNumber"), QStringLiteral(VELLOMAR_BUILD_NUMBER)},
        {QStringLiteral("osVersion"), QSysInfo::prettyProductName() + QStringLiteral(" (") + QSysInfo::kernelType() +
                                          QLatin1Char(' ') + QSysInfo::kernelVersion() + QLatin1Char(')')},
    };
}

} // namespace vellomar::host
