/*
 * Sends PUT and GET transfers to absolute addresses given as text, checking each address before
 * any byte is sent and passing the transfer to sendNetworkRequest under the client's own limits. A
 * PUT follows no redirect; a GET follows up to five, each only when its target is an accepted
 * address. The client owns a network manager of its own.
 */
#include "core/api/plain_http_client.h"

#include <QNetworkAccessManager>
#include <QNetworkRequest>

#include "core/config/app_config.h"

namespace vellomar {

PlainHttpClient::PlainHttpClient(PlainHttpOptions options)
    : m_options(std::move(options)), m_network(std::make_unique<QNetworkAccessManager>())
{
}

PlainHttpClient::~PlainHttpClient() = default;

PlainHttpOptions PlainHttpClient::defaultOptions()
{
    PlainHttpOptions options;
    // Caps every answer at 16 * 1024 * 1024 = 16777216 bytes; a larger one fails as tooLarge.
    options.limits.maxResponseBytes = 16 * 1024 * 1024;
    options.allowLoopbackHttp = AppConfig::isDevelopmentBuild();
    return options;
}

bool PlainHttpClient::accepts(const QUrl& url) const
{
    return isAcceptedAddress(url, m_options.allowLoopbackHttp);
}

QUrl PlainHttpClient::checkedUrl(const QString& text, const QByteArray& method, const QString& label) const
{
    // Strict parsing turns a malformed text into an invalid address instead of a repaired one, so
    // the check below refuses it.
    const QUrl url(text, QUrl::StrictMode);
    // The failure names only the label, never the address.
    if (!accepts(url))
        throw ApiException(ApiException::Kind::refused, method, label, std::nullopt, {},
                           QStringLiteral("not a secure address"));
    return url;
}

QCoro::Task<void> PlainHttpClient::put(QString url, QByteArray body, QByteArray contentType, QString label,
                                       QDeadlineTimer deadline)
{
    QNetworkRequest request(checkedUrl(url, "PUT", label));
    // A redirect answer is not followed; its 3xx status lies outside 200 to 299, so the PUT fails
    // as an HTTP failure.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setHeader(QNetworkRequest::ContentTypeHeader, contentType);
    request.setHeader(QNetworkRequest::ContentLengthHeader, body.size());
    co_await sendNetworkRequest(*m_network, std::move(request), "PUT", std::move(body), m_options.limits, deadline,
                                std::move(label));
}

QCoro::Task<QByteArray> PlainHttpClient::get(QString url, QString label, QDeadlineTimer deadline)
{
    QNetworkRequest request(checkedUrl(url, "GET", label));
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::UserVerifiedRedirectPolicy);
    request.setMaximumRedirectsAllowed(5);
    // Captures this, so the client must outlive the transfer.
    std::function<bool(const QUrl&)> allowRedirect = [this](const QUrl& target) { return accepts(target); };
    const QByteArray noBody;
    const ApiResponse answer = co_await sendNetworkRequest(*m_network, std::move(request), "GET", noBody,
                                                           m_options.limits, deadline, std::move(label),
                                                           std::move(allowRedirect));
    co_return answer.body;
}

} // namespace vellomar
