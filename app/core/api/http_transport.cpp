#include "core/api/http_transport.h"

#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QTimer>
#include <QUrlQuery>

#include <algorithm>

#include "core/state/signal_wait.h"

namespace vellomar {

namespace {

// For a 429: when the server says to try again, from its Retry-After (a
// number of seconds, or a date, which gives "later"); nothing without one.
QString retryAdvice(const QByteArray& retryAfter)
{
    if (retryAfter.trimmed().isEmpty())
        return {};
    bool ok = false;
    const qint64 seconds = retryAfter.trimmed().toLongLong(&ok);
    if (!ok || seconds < 0 || seconds > 24 * 3600)
        return QStringLiteral("too many attempts; try again later");
    if (seconds < 120)
        return QStringLiteral("too many attempts; try again in %1 s").arg(std::max<qint64>(seconds, 1));
    return QStringLiteral("too many attempts; try again in %1 min").arg((seconds + 59) / 60);
}

QString describeNetworkError(QNetworkReply::NetworkError error)
{
    switch (error) {
    case QNetworkReply::ConnectionRefusedError:
        return QStringLiteral("connection refused");
    case QNetworkReply::RemoteHostClosedError:
        return QStringLiteral("connection closed by the server");
    case QNetworkReply::HostNotFoundError:
        return QStringLiteral("host not found");
    case QNetworkReply::TimeoutError:
        return QStringLiteral("timed out");
    case QNetworkReply::OperationCanceledError:
        return QStringLiteral("cancelled");
    case QNetworkReply::SslHandshakeFailedError:
        return QStringLiteral("secure connection failed");
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::UnknownNetworkError:
        return QStringLiteral("network unavailable");
    case QNetworkReply::InsecureRedirectError:
        return QStringLiteral("redirect to another origin refused");
    case QNetworkReply::TooManyRedirectsError:
        return QStringLiteral("too many redirects");
    default:
        if (error >= QNetworkReply::ProxyConnectionRefusedError && error < QNetworkReply::ContentAccessDenied)
            return QStringLiteral("proxy error");
        return QStringLiteral("network error");
    }
}

bool isPlainApiPath(const QString& path)
{
    if (!path.startsWith(QLatin1Char('/')) || path.startsWith(QLatin1String("//")))
        return false;
    for (QChar c : path) {
        if (c == QLatin1Char('?') || c == QLatin1Char('#') || c == QLatin1Char('\\') || c.unicode() <= 0x20
            || c.unicode() == 0x7f)
            return false;
    }
    const QStringList segments = path.mid(1).split(QLatin1Char('/'));
    for (const QString& segment : segments) {
        const QString decoded = QUrl::fromPercentEncoding(segment.toUtf8());
        if (segment.isEmpty() || decoded == QLatin1String(".") || decoded == QLatin1String(".."))
            return false;
    }
    return true;
}

bool sameOrigin(const QUrl& a, const QUrl& b)
{
    return a.scheme() == b.scheme() && a.host() == b.host() && a.port() == b.port();
}

} // namespace

void ApiRequest::setHeader(const QByteArray& name, const QByteArray& value)
{
    for (auto it = headers.begin(); it != headers.end();) {
        if (it->first.compare(name, Qt::CaseInsensitive) == 0)
            it = headers.erase(it);
        else
            ++it;
    }
    headers.append({name, value});
}

QByteArray ApiRequest::header(const QByteArray& name) const
{
    for (const auto& h : headers)
        if (h.first.compare(name, Qt::CaseInsensitive) == 0)
            return h.second;
    return {};
}

ApiException::ApiException(Kind kind, const QByteArray& method, const QString& path, std::optional<int> status,
                           QByteArray responseBody, const QString& detail)
    : std::runtime_error((QString::fromLatin1(method) + QLatin1Char(' ') + path + QLatin1String(" failed: ")
                          + (kind == Kind::http && status
                                 ? QStringLiteral("HTTP %1").arg(*status)
                                       + (detail.isEmpty() ? QString() : QStringLiteral(", ") + detail)
                                 : detail))
                             .toStdString()),
      m_kind(kind),
      m_status(status),
      m_body(std::move(responseBody))
{
}

bool isLoopbackHost(const QString& host)
{
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    QHostAddress address;
    return address.setAddress(host) && address.isLoopback();
}

bool isAcceptedScheme(const QUrl& url, bool allowLoopbackHttp)
{
    if (!url.isValid() || url.host().isEmpty())
        return false;
    if (url.scheme() == QLatin1String("https"))
        return true;
    return url.scheme() == QLatin1String("http") && allowLoopbackHttp && isLoopbackHost(url.host());
}

QString encodePathSegment(const QString& id)
{
    if (id.isEmpty() || id == QLatin1String(".") || id == QLatin1String(".."))
        throw std::invalid_argument("a server id must not be empty, \".\" or \"..\"");
    return QString::fromLatin1(QUrl::toPercentEncoding(id));
}

HttpTransport::HttpTransport(HttpTransportOptions options)
    : m_options(std::move(options)),
      m_base(m_options.baseUrl, QUrl::StrictMode),
      m_network(std::make_unique<QNetworkAccessManager>())
{
    m_network->setRedirectPolicy(QNetworkRequest::SameOriginRedirectPolicy);
}

HttpTransport::~HttpTransport() = default;

QUrl HttpTransport::urlFor(const ApiRequest& request) const
{
    auto refuse = [&](const QString& why) {
        return ApiException(ApiException::Kind::refused, request.method, request.path, std::nullopt, {}, why);
    };
    if (!isAcceptedScheme(m_base, m_options.allowLoopbackHttp) || m_base.hasQuery() || m_base.hasFragment()
        || !m_base.userInfo().isEmpty())
        throw refuse(QStringLiteral("the API base address is not a secure address"));
    if (!isPlainApiPath(request.path))
        throw refuse(QStringLiteral("not a path of the API"));
    QString base = m_base.toString(QUrl::FullyEncoded);
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    QUrl url(base + request.path, QUrl::StrictMode);
    if (!url.isValid() || !sameOrigin(url, m_base))
        throw refuse(QStringLiteral("not a path of the API"));
    if (!request.query.isEmpty()) {
        QByteArray query;
        for (const auto& [key, value] : request.query) {
            if (!query.isEmpty())
                query += '&';
            query += QUrl::toPercentEncoding(key) + '=' + QUrl::toPercentEncoding(value);
        }
        url.setQuery(QString::fromLatin1(query), QUrl::StrictMode);
    }
    return url;
}

QCoro::Task<ApiResponse> sendNetworkRequest(QNetworkAccessManager& network, QNetworkRequest qreq, QByteArray method,
                                            QByteArray body, TransferLimits limits, QString label,
                                            std::function<bool(const QUrl&)> allowRedirect)
{
    const QUrl url = qreq.url();
    // The whole transfer ends by the total time-out or the caller's
    // deadline, whichever comes first.
    qint64 totalMs = limits.totalTimeoutMs;
    if (!limits.deadline.isForever())
        totalMs = std::min(totalMs, (limits.deadline.remainingTimeNSecs() + 999'999) / 1'000'000);
    if (totalMs <= 0)
        throw ApiException(ApiException::Kind::timeout, method, label, std::nullopt, {},
                           QStringLiteral("no time left to send it"));
    // Our own timers cover every time-out.
    qreq.setTransferTimeout(0);
    QPointer<QNetworkReply> reply = network.sendCustomRequest(qreq, method, body);
    const qint64 maxBytes = limits.maxResponseBytes;
    bool timedOut = false;
    bool overran = false;
    bool tooLarge = false;
    bool redirectRefused = false;
    {
        // One timer for the connect and receive time-outs, one for the whole
        // transfer. They are the context of every connection below, so none
        // outlives this frame.
        QTimer timer;
        timer.setSingleShot(true);
        QObject::connect(&timer, &QTimer::timeout, reply, [&] {
            timedOut = true;
            reply->abort();
        });
        QTimer overall;
        overall.setSingleShot(true);
        // Never before the caller's deadline, which its own checks then see
        // as passed.
        overall.setTimerType(Qt::PreciseTimer);
        QObject::connect(&overall, &QTimer::timeout, reply, [&] {
            overran = true;
            reply->abort();
        });
        overall.start(int(totalMs));
        const int connectMs = limits.connectTimeoutMs;
        const int receiveMs = limits.receiveTimeoutMs;
        auto received = [&timer, receiveMs] { timer.start(receiveMs); };
        // A new TLS connection is connected once it is encrypted. Plain http
        // only reaches loopback, where connecting never hangs, and a reused
        // connection is connected already: both wait for the answer at once.
        if (url.scheme() == QLatin1String("https")) {
            QObject::connect(reply, &QNetworkReply::socketStartedConnecting, &timer,
                             [&timer, connectMs] { timer.start(connectMs); });
            QObject::connect(reply, &QNetworkReply::encrypted, &timer, received);
        }
        QObject::connect(reply, &QNetworkReply::requestSent, &timer, received);
        QObject::connect(reply, &QNetworkReply::metaDataChanged, &timer, received);
        QObject::connect(reply, &QNetworkReply::uploadProgress, &timer, [received](qint64 sent, qint64) {
            if (sent > 0)
                received();
        });
        QObject::connect(reply, &QNetworkReply::downloadProgress, &timer, [&, received](qint64 got, qint64 total) {
            if (got > 0)
                received();
            if (got > maxBytes || total > maxBytes) {
                tooLarge = true;
                reply->abort();
            }
        });
        if (allowRedirect) {
            QObject::connect(reply, &QNetworkReply::redirected, &timer, [&](const QUrl& target) {
                if (allowRedirect(target)) {
                    Q_EMIT reply->redirectAllowed();
                } else {
                    redirectRefused = true;
                    reply->abort();
                }
            });
        }
        timer.start(receiveMs);
        if (!reply->isFinished())
            co_await signalOrDestroyed(reply.data(), &QNetworkReply::finished);
    }
    if (!reply)
        throw ApiException(ApiException::Kind::connection, method, label, std::nullopt, {},
                           QStringLiteral("cancelled"));
    std::unique_ptr<QNetworkReply, void (*)(QNetworkReply*)> owned(reply.data(),
                                                                    [](QNetworkReply* r) { r->deleteLater(); });

    const QVariant statusAttr = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const QNetworkReply::NetworkError error = reply->error();
    auto fail = [&](ApiException::Kind kind, std::optional<int> status, QByteArray answer, const QString& detail) {
        return ApiException(kind, method, label, status, std::move(answer), detail);
    };
    if (overran)
        throw fail(ApiException::Kind::timeout, std::nullopt, {}, QStringLiteral("did not finish in time"));
    if (timedOut)
        throw fail(ApiException::Kind::timeout, std::nullopt, {}, QStringLiteral("timed out"));
    if (tooLarge)
        throw fail(ApiException::Kind::tooLarge, std::nullopt, {}, QStringLiteral("answer too large"));
    if (redirectRefused)
        throw fail(ApiException::Kind::refused, std::nullopt, {}, QStringLiteral("redirect to an insecure address refused"));
    if (error == QNetworkReply::InsecureRedirectError || error == QNetworkReply::TooManyRedirectsError)
        throw fail(ApiException::Kind::refused, std::nullopt, {}, describeNetworkError(error));
    // Failures below the HTTP layer win over a status already received: the
    // answer is incomplete.
    if (error != QNetworkReply::NoError && error < QNetworkReply::ContentAccessDenied)
        throw fail(error == QNetworkReply::TimeoutError ? ApiException::Kind::timeout
                                                        : ApiException::Kind::connection,
                   std::nullopt, {}, describeNetworkError(error));
    if (!statusAttr.isValid())
        throw fail(ApiException::Kind::connection, std::nullopt, {}, describeNetworkError(error));

    const int status = statusAttr.toInt();
    QByteArray answer = reply->readAll();
    if (answer.size() > maxBytes)
        throw fail(ApiException::Kind::tooLarge, std::nullopt, {}, QStringLiteral("answer too large"));
    if (status < 200 || status > 299)
        throw fail(ApiException::Kind::http, status, std::move(answer),
                   status == 429 ? retryAdvice(reply->rawHeader("Retry-After")) : QString());
    if (error != QNetworkReply::NoError)
        throw fail(ApiException::Kind::connection, std::nullopt, {}, describeNetworkError(error));
    co_return ApiResponse{status, std::move(answer)};
}

QCoro::Task<ApiResponse> HttpTransport::send(ApiRequest request)
{
    const QUrl url = urlFor(request);
    QNetworkRequest qreq(url);
    qreq.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::SameOriginRedirectPolicy);
    qreq.setMaximumRedirectsAllowed(5);
    for (const auto& [name, value] : request.headers)
        qreq.setRawHeader(name, value);
    const QByteArray body = request.jsonBody.value_or(QByteArray());
    if (request.jsonBody)
        qreq.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    if (request.method != "GET" && request.method != "HEAD")
        qreq.setHeader(QNetworkRequest::ContentLengthHeader, body.size());
    TransferLimits limits;
    limits.connectTimeoutMs = m_options.connectTimeoutMs;
    limits.receiveTimeoutMs = m_options.receiveTimeoutMs;
    limits.totalTimeoutMs = m_options.totalTimeoutMs;
    limits.deadline = request.deadline;
    limits.maxResponseBytes = m_options.maxResponseBytes;
    co_return co_await sendNetworkRequest(*m_network, std::move(qreq), request.method, body, limits, request.path);
}

} // namespace vellomar
