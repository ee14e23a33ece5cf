#pragma once

#include <QString>

namespace vellomar {

// Build-time configuration. The API base address is fixed when the library is
// built; nothing at run time changes it.
class AppConfig {
public:
    // The API base address of this build, also the base of the token refresh.
    static QString apiBaseUrl();

    // True in development builds, which talk to a server on this machine and
    // so skip the misconfigured-release check.
    static bool isDevelopmentBuild();

    // True when the base address names a development machine: it contains
    // "localhost" or "127.0.0.1".
    static bool isMisconfiguredRelease();
    static bool isMisconfiguredAddress(const QString& baseUrl);
};

} // namespace vellomar
