#pragma once

// The composition root's wiring at start: what only the host knows (its
// platform registry, the server's address) goes into the app-wide container
// here. The rest is wired by provider: core declares what it needs and names
// no feature; the auth feature defines tokenSourceProvider, and
// app_routes.cpp, which alone knows every screen, defines appRouterProvider.

#include <QString>

namespace vellomar {

class PlatformRegistry;
class ProviderContainer;

// Installs into `container`, before anything reads it: the host's `registry`
// as the platform, and an API client for `apiBaseUrl` with the build's
// time-outs and schemes and the session of the token source.
void composeApp(ProviderContainer& container, PlatformRegistry& registry, const QString& apiBaseUrl);

} // namespace vellomar
