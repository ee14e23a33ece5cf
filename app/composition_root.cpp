#include "composition_root.h"

#include "core/api/api_client.h"
#include "core/platform/platform_registry.h"
#include "core/state/provider_container.h"

namespace vellomar {

void composeApp(ProviderContainer& container, PlatformRegistry& registry, const QString& apiBaseUrl)
{
    // The host's registry is the platform App talks to, not an override.
    container.overrideWith(platformRegistryProvider,
                           std::shared_ptr<PlatformRegistry>(&registry, [](PlatformRegistry*) {}));
    // The API address of the start options, so one build can talk to another
    // server (a test's own) with the build's time-outs and schemes.
    container.overrideFactory<ApiClient>(apiClientProvider, [base = apiBaseUrl](ProviderContainer& c) {
        HttpTransportOptions transport = ApiClient::defaultOptions();
        transport.baseUrl = base;
        return std::make_shared<ApiClient>(transport, c.read(tokenSourceProvider));
    });
}

} // namespace vellomar
