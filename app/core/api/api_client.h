#pragma once

#include <qcoro/qcorotask.h>

#include <memory>

#include "core/api/http_transport.h"
#include "core/api/jwt_interceptor.h"
#include "core/api/token_source.h"
#include "core/state/provider_container.h"

namespace vellomar {

// The one client for the stage service: base address and time-outs of its
// options, "Accept: application/json" on every request, the bearer token of
// its token source's session and its refresh. Statuses outside 200 to 299
// fail with ApiException carrying status and body; see HttpTransport for the
// rest.
class ApiClient {
public:
    ApiClient(HttpTransportOptions options, std::shared_ptr<TokenSource> tokens);

    // The options of the application's build: AppConfig's base address, 10 s
    // to connect, 30 s of silence while receiving, http only to loopback in
    // development builds.
    static HttpTransportOptions defaultOptions();

    // Sends `request` through the interceptor. Throws ApiException, and
    // PlatformException when the keychain cannot be read for the token.
    QCoro::Task<ApiResponse> send(ApiRequest request);

    QCoro::Task<ApiResponse> get(QString path, QList<QPair<QString, QString>> query = {});
    QCoro::Task<ApiResponse> post(QString path, std::optional<QByteArray> jsonBody = std::nullopt);
    QCoro::Task<ApiResponse> put(QString path, std::optional<QByteArray> jsonBody = std::nullopt);
    QCoro::Task<ApiResponse> deleteResource(QString path);

    JwtInterceptor& interceptor() { return *m_interceptor; }
    HttpTransport& transport() { return *m_transport; }

private:
    // Shared with the requests in flight, which may outlive the client.
    std::shared_ptr<HttpTransport> m_transport;
    std::shared_ptr<JwtInterceptor> m_interceptor;
};

// The application's client: the build's options and the session of
// tokenSourceProvider.
extern const Provider<ApiClient> apiClientProvider;

} // namespace vellomar
