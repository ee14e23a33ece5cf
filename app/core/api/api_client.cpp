/*
 * Sends every API request through a JWT interceptor that wraps an HTTP transport. send sets a
 * default Accept header and lets the interceptor prepare the request. It then sends the request
 * and, on ApiException, hands the prepared request and the error to the interceptor's onError,
 * whose result becomes the answer. The verb helpers only build an ApiRequest and pass it to send.
 * The provider builds a client from the build's default options.
 */
#include "core/api/api_client.h"

#include "core/config/app_config.h"

namespace vellomar {

// The transport is declared first, so it exists when the interceptor is given it to send through.
ApiClient::ApiClient(HttpTransportOptions options, std::shared_ptr<TokenSource> tokens)
    : m_transport(std::make_shared<HttpTransport>(std::move(options))),
      m_interceptor(std::make_shared<JwtInterceptor>(std::move(tokens), m_transport))
{
}

HttpTransportOptions ApiClient::defaultOptions()
{
    HttpTransportOptions options;
    options.baseUrl = AppConfig::apiBaseUrl();
    // Plain http is allowed, and only to loopback hosts, just in development builds.
    options.allowLoopbackHttp = AppConfig::isDevelopmentBuild();
    return options;
}

QCoro::Task<ApiResponse> ApiClient::send(ApiRequest request)
{
    // An Accept header the caller set, in any letter case, is kept.
    if (request.header(QByteArrayLiteral("Accept")).isEmpty())
        request.setHeader(QByteArrayLiteral("Accept"), QByteArrayLiteral("application/json"));
    // Copied into the coroutine frame, so the request keeps both alive even if the client is
    // destroyed while it waits.
    auto transport = m_transport;
    auto interceptor = m_interceptor;
    ApiRequest prepared = co_await interceptor->onRequest(std::move(request));
    std::optional<ApiException> failure;
    try {
        co_return co_await transport->send(prepared);
    } catch (const ApiException& e) {
        failure = e;
    }
    // The error is handled after the catch block because C++ does not allow co_await inside a
    // handler. The interceptor may answer with a response or throw.
    co_return co_await interceptor->onError(std::move(prepared), std::move(*failure));
}

QCoro::Task<ApiResponse> ApiClient::get(QString path, QList<QPair<QString, QString>> query)
{
    ApiRequest request;
    request.path = std::move(path);
    request.query = std::move(query);
    co_return co_await send(std::move(request));
}

QCoro::Task<ApiResponse> ApiClient::post(QString path, std::optional<QByteArray> jsonBody)
{
    ApiRequest request;
    request.method = "POST";
    request.path = std::move(path);
    request.jsonBody = std::move(jsonBody);
    co_return co_await send(std::move(request));
}

QCoro::Task<ApiResponse> ApiClient::put(QString path, std::optional<QByteArray> jsonBody)
{
    ApiRequest request;
    request.method = "PUT";
    request.path = std::move(path);
    request.jsonBody = std::move(jsonBody);
    co_return co_await send(std::move(request));
}

QCoro::Task<ApiResponse> ApiClient::deleteResource(QString path)
{
    ApiRequest request;
    request.method = "DELETE";
    request.path = std::move(path);
    co_return co_await send(std::move(request));
}

const Provider<ApiClient> apiClientProvider{"apiClientProvider", [](ProviderContainer& c) {
                                                return std::make_shared<ApiClient>(ApiClient::defaultOptions(),
                                                                                   c.read(tokenSourceProvider));
                                            }};

} // namespace vellomar
