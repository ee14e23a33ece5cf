/*
 * Turns an ApiRequest into a watched network transfer, and the finished reply into an ApiResponse
 * or an ApiException. HttpTransport::send builds the address through urlFor, which refuses bad
 * base addresses and paths outside the API, then sets headers and calls sendNetworkRequest. That
 * function sizes the total time from the limits and the deadline and starts the request. It keeps
 * a TransferWatch alive until the reply finishes. The watch aborts on silence, overrun, oversize,
 * a bad header or a refused redirect, and records why in a TransferStop. answerOf then checks the
 * stop reasons, the network error and the status in a fixed order to pick one result.
 */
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
    // An empty or whitespace-only Retry-After gives no advice.
    if (retryAfter.trimmed().isEmpty())
        return {};
    bool ok = false;
    const qint64 seconds = retryAfter.trimmed().toLongLong(&ok);
    // A date does not parse as a number and lands here. So does a negative value or one over a
    // day.
    if (!ok || seconds < 0 || seconds > 24 * 3600)
        return QStringLiteral("too many attempts; try again later");
    // Example: "0" gives 1 s, "45" gives 45 s, "120" gives (120+59)/60 = 2 min, and "121" gives
    // 180/60 = 3 min.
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
        // Relies on Qt's numbering, where the proxy errors lie from ProxyConnectionRefusedError up
        // to ContentAccessDenied.
        if (error >= QNetworkReply::ProxyConnectionRefusedError && error < QNetworkReply::ContentAccessDenied)
            return QStringLiteral("proxy error");
        // Content and protocol errors reuse describeContentError's wording.
        if (const QString content = describeContentError(error); !content.isEmpty())
            return content;
        return QStringLiteral("network error");
    }
}

// At most this many header lines are taken by the network layer; a header
// of more comes without any.
constexpr int kHeaderLinesRead = 100;

bool isPlainApiPath(const QString& path)
{
    // The path must be rooted. A leading "//" would be read as another host.
    if (!path.startsWith(QLatin1Char('/')) || path.startsWith(QLatin1String("//")))
        return false;
    for (QChar c : path) {
        // Query and fragment marks, backslashes, spaces, control characters and DEL are refused.
        // The query is added separately, from request.query.
        if (c == QLatin1Char('?') || c == QLatin1Char('#') || c == QLatin1Char('\\') || c.unicode() <= 0x20
            || c.unicode() == 0x7f)
            return false;
    }
    const QStringList segments = path.mid(1).split(QLatin1Char('/'));
    for (const QString& segment : segments) {
        // Segments are checked after decoding, so "%2e%2e" is caught like "..". An empty segment
        // refuses a trailing slash: "/stages/" splits into "stages" and "".
        const QString decoded = QUrl::fromPercentEncoding(segment.toUtf8());
        if (segment.isEmpty() || decoded == QLatin1String(".") || decoded == QLatin1String(".."))
            return false;
    }
    return true;
}

bool sameOrigin(const QUrl& a, const QUrl& b)
{
    // The port is compared as QUrl reports it, -1 when unset, so an explicit default port does not
    // match an address without one.
    return a.scheme() == b.scheme() && a.host() == b.host() && a.port() == b.port();
}

} // namespace

AnswerHeaderFault answerHeaderFault(const QNetworkReply& reply, qint64 maxBytes)
{
    AnswerHeaderFault fault;
    // With no status, no header has arrived yet, so there is nothing to judge.
    if (!reply.attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid())
        return fault;
    // A status with no header lines means the network layer dropped the header.
    if (reply.rawHeaderList().isEmpty()) {
        fault.detail = QStringLiteral("the answer's header could not be read (no header line, or more than %1)")
                           .arg(kHeaderLinesRead);
        return fault;
    }
    // With no Content-Length nothing is announced. The download progress check then watches the
    // size.
    if (!reply.hasRawHeader("Content-Length"))
        return fault;
    const QByteArray length = reply.rawHeader("Content-Length").trimmed();
    // Only ASCII digits are accepted after trimming, so "-1" or "12 34" is reported as not a
    // length.
    const bool digits = !length.isEmpty()
        && std::all_of(length.begin(), length.end(), [](char c) { return c >= '0' && c <= '9'; });
    if (!digits) {
        fault.detail = QStringLiteral("the answer's Content-Length is not a length");
        return fault;
    }
    bool fits = false;
    const qulonglong announced = length.toULongLong(&fits);
    // A length too long for qulonglong also counts as too large.
    fault.tooLarge = !fits || announced > static_cast<qulonglong>(maxBytes);
    return fault;
}

QString describeContentError(int networkError)
{
    switch (networkError) {
    case QNetworkReply::UnknownContentError:
        // Qt's own text only says that decompression failed.
        return QStringLiteral("the answer could not be unpacked: it is damaged or expands far past its size");
    case QNetworkReply::ProtocolFailure:
    case QNetworkReply::ProtocolUnknownError:
        return QStringLiteral("the answer is not valid HTTP");
    default:
        return QString();
    }
}

void ApiRequest::setHeader(const QByteArray& name, const QByteArray& value)
{
    for (auto it = headers.begin(); it != headers.end();) {
        // Every earlier copy is removed regardless of letter case before appending, so exactly one
        // value stays under the name.
        if (it->first.compare(name, Qt::CaseInsensitive) == 0)
            it = headers.erase(it);
        else
            ++it;
    }
    headers.append({name, value});
}

QByteArray ApiRequest::header(const QByteArray& name) const
{
    // The first case-insensitive match wins. A missing header gives the same empty result as an
    // empty value.
    for (const auto& h : headers)
        if (h.first.compare(name, Qt::CaseInsensitive) == 0)
            return h.second;
    return {};
}

// Example: kind http, status 429 and retry advice give "GET /stages failed: HTTP 429, too many
// attempts; try again in 5 s". Other kinds give the detail alone after "failed: ".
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
    // Relative and host-less URLs are refused before the scheme is looked at.
    if (!url.isValid() || url.host().isEmpty())
        return false;
    if (url.scheme() == QLatin1String("https"))
        return true;
    return url.scheme() == QLatin1String("http") && allowLoopbackHttp && isLoopbackHost(url.host());
}

bool isAcceptedAddress(const QUrl& url, bool allowLoopbackHttp)
{
    return isAcceptedScheme(url, allowLoopbackHttp) && url.userInfo().isEmpty();
}

QString encodePathSegment(const QString& id)
{
    // Throws invalid_argument, not ApiException. All but unreserved characters are
    // percent-encoded, so "a/b" becomes "a%2Fb" and stays one segment.
    if (id.isEmpty() || id == QLatin1String(".") || id == QLatin1String(".."))
        throw std::invalid_argument("a server id must not be empty, \".\" or \"..\"");
    return QString::fromLatin1(QUrl::toPercentEncoding(id));
}

HttpTransport::HttpTransport(HttpTransportOptions options)
    : m_options(std::move(options)),
      m_base(m_options.baseUrl, QUrl::StrictMode),
      m_network(std::make_unique<QNetworkAccessManager>())
{
    // The same policy is also set on each request in send.
    m_network->setRedirectPolicy(QNetworkRequest::SameOriginRedirectPolicy);
}

HttpTransport::~HttpTransport() = default;

QUrl HttpTransport::urlFor(const ApiRequest& request) const
{
    auto refuse = [&](const QString& why) {
        return ApiException(ApiException::Kind::refused, request.method, request.path, std::nullopt, {}, why);
    };
    // The base is checked on every request, so a bad configured base fails each one as refused
    // rather than failing at construction.
    if (!isAcceptedAddress(m_base, m_options.allowLoopbackHttp) || m_base.hasQuery() || m_base.hasFragment())
        throw refuse(QStringLiteral("the API base address is not a secure address"));
    if (!isPlainApiPath(request.path))
        throw refuse(QStringLiteral("not a path of the API"));
    QString base = m_base.toString(QUrl::FullyEncoded);
    // Trailing slashes are dropped, so a base ending in "/api/" joined with "/stages" gives
    // ".../api/stages".
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    QUrl url(base + request.path, QUrl::StrictMode);
    // The joined address is checked again, so a path cannot move the request to another scheme,
    // host or port.
    if (!url.isValid() || !sameOrigin(url, m_base))
        throw refuse(QStringLiteral("not a path of the API"));
    if (!request.query.isEmpty()) {
        QByteArray query;
        // Keys and values are fully percent-encoded and joined with '&' in the given order. For
        // example, key "q" with value "a b" gives "q=a%20b".
        for (const auto& [key, value] : request.query) {
            if (!query.isEmpty())
                query += '&';
            query += QUrl::toPercentEncoding(key) + '=' + QUrl::toPercentEncoding(value);
        }
        url.setQuery(QString::fromLatin1(query), QUrl::StrictMode);
    }
    return url;
}

namespace {

// How long the whole transfer may take: the total time-out or what is left
// to the caller's deadline, whichever is shorter (rounded up to the next
// millisecond, so a deadline not yet passed leaves at least one).
qint64 transferTimeMs(const TransferLimits& limits, const QDeadlineTimer& deadline)
{
    qint64 totalMs = limits.totalTimeoutMs;
    if (!deadline.isForever())
        totalMs = std::min(totalMs, (deadline.remainingTimeNSecs() + 999'999) / 1'000'000);
    return totalMs;
}

// Why a transfer was cut short by the watch below.
struct TransferStop {
    bool silent = false;
    bool overran = false;
    bool tooLarge = false;
    bool redirectRefused = false;
    // What is wrong with the answer's header; empty when nothing is.
    QString malformed;
};

// Watches one transfer while it runs, and aborts it (recording why in
// `stop`) when it stays silent past the connect or receive time-out, runs
// past `totalMs`, announces or brings more than the answer cap, or is
// redirected where `allowRedirect` does not accept. Its timers are the
// context of every connection it makes, so none outlives it.
class TransferWatch {
public:
    TransferWatch(QNetworkReply* reply, const TransferLimits& limits, qint64 totalMs,
                  const std::function<bool(const QUrl&)>& allowRedirect, TransferStop& stop)
        : m_reply(reply), m_receiveMs(limits.receiveTimeoutMs), m_connectMs(limits.connectTimeoutMs),
          m_maxBytes(limits.maxResponseBytes), m_allowRedirect(allowRedirect), m_stop(stop)
    {
        m_silence.setSingleShot(true);
        // The reply is the context, so this connection ends with the reply. The timer belongs to
        // the watch, so it stops firing when the watch goes.
        QObject::connect(&m_silence, &QTimer::timeout, reply, [this] { abort(m_stop.silent); });
        m_overall.setSingleShot(true);
        // Never before the caller's deadline, which its own checks then see
        // as passed.
        m_overall.setTimerType(Qt::PreciseTimer);
        QObject::connect(&m_overall, &QTimer::timeout, reply, [this] { abort(m_stop.overran); });
        // Started before the signals are connected, so the overall limit also covers the time
        // spent setting up.
        m_overall.start(int(totalMs));
        watchProgress();
        // Redirects are judged here only when the caller gave a check. Otherwise the request's own
        // redirect policy decides.
        if (m_allowRedirect)
            QObject::connect(reply, &QNetworkReply::redirected, &m_silence, [this](const QUrl& t) { redirected(t); });
        // The first silent period uses the receive time-out. For https it is replaced by the
        // connect time-out once the socket starts connecting.
        m_silence.start(m_receiveMs);
    }

private:
    void abort(bool& reason)
    {
        // The reason is recorded before aborting, so it is already set when the reply finishes.
        reason = true;
        m_reply->abort();
    }

    // Each sign of life restarts the full receive time-out rather than extending the remaining
    // one.
    void heard() { m_silence.start(m_receiveMs); }

    // Every sign of life restarts the silence timer.
    void watchProgress()
    {
        QNetworkReply* reply = m_reply;
        // A new TLS connection is connected once it is encrypted. Plain http
        // only reaches loopback, where connecting never hangs, and a reused
        // connection is connected already: both wait for the answer at once.
        if (reply->request().url().scheme() == QLatin1String("https")) {
            QObject::connect(reply, &QNetworkReply::socketStartedConnecting, &m_silence,
                             [this] { m_silence.start(m_connectMs); });
            QObject::connect(reply, &QNetworkReply::encrypted, &m_silence, [this] { heard(); });
        }
        // Sending the request counts as a sign of life, so the wait for the answer starts a fresh
        // receive period.
        QObject::connect(reply, &QNetworkReply::requestSent, &m_silence, [this] { heard(); });
        QObject::connect(reply, &QNetworkReply::metaDataChanged, &m_silence, [this] {
            heard();
            // A header that cannot be right is refused now: its body would
            // never end, or end only at a time-out.
            const AnswerHeaderFault fault = answerHeaderFault(*m_reply, m_maxBytes);
            if (fault.tooLarge) {
                abort(m_stop.tooLarge);
            } else if (!fault.detail.isEmpty()) {
                m_stop.malformed = fault.detail;
                // A malformed header is recorded as text, not a flag. answerOf checks it after the
                // flags.
                m_reply->abort();
            }
        });
        QObject::connect(reply, &QNetworkReply::uploadProgress, &m_silence, [this](qint64 sent, qint64) {
            // Progress events with nothing sent yet do not reset the silence timer.
            if (sent > 0)
                heard();
        });
        QObject::connect(reply, &QNetworkReply::downloadProgress, &m_silence, [this](qint64 got, qint64 total) {
            if (got > 0)
                heard();
            // The total is -1 when unknown, so only a known total can trigger this part. The
            // received count still catches an unannounced body that grows past the cap.
            if (got > m_maxBytes || total > m_maxBytes)
                abort(m_stop.tooLarge);
        });
    }

    void redirected(const QUrl& target)
    {
        // An accepted target is signalled with redirectAllowed. Any other target aborts the
        // transfer and marks it refused.
        if (m_allowRedirect(target))
            Q_EMIT m_reply->redirectAllowed();
        else
            abort(m_stop.redirectRefused);
    }

    // Becomes null if the reply is destroyed while it is watched.
    QPointer<QNetworkReply> m_reply;
    const int m_receiveMs;
    const int m_connectMs;
    const qint64 m_maxBytes;
    const std::function<bool(const QUrl&)> m_allowRedirect;
    // Refers to the caller's TransferStop, which outlives the watch in sendNetworkRequest.
    TransferStop& m_stop;
    // The connect and receive time-outs.
    QTimer m_silence;
    // The whole transfer.
    QTimer m_overall;
};

// The answer of a finished reply when its status is 200 to 299; otherwise
// the ApiException that says why there is none.
ApiResponse answerOf(QNetworkReply& reply, const TransferStop& stop, qint64 maxBytes, const QByteArray& method,
                     const QString& label)
{
    auto fail = [&](ApiException::Kind kind, std::optional<int> status, QByteArray answer, const QString& detail) {
        return ApiException(kind, method, label, status, std::move(answer), detail);
    };
    const QVariant statusAttr = reply.attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const QNetworkReply::NetworkError error = reply.error();
    // The watch's reasons come first. Its abort leaves the reply with OperationCanceledError,
    // which would otherwise be reported as "cancelled".
    if (stop.overran)
        throw fail(ApiException::Kind::timeout, std::nullopt, {}, QStringLiteral("did not finish in time"));
    if (stop.silent)
        throw fail(ApiException::Kind::timeout, std::nullopt, {}, QStringLiteral("timed out"));
    if (stop.tooLarge)
        throw fail(ApiException::Kind::tooLarge, std::nullopt, {}, QStringLiteral("answer too large"));
    if (stop.redirectRefused)
        throw fail(ApiException::Kind::refused, std::nullopt, {}, QStringLiteral("redirect to an insecure address refused"));
    if (!stop.malformed.isEmpty())
        throw fail(ApiException::Kind::malformed, std::nullopt, {}, stop.malformed);
    // Redirects refused by the network layer's own policy or limit are reported as refused, like
    // the watch's.
    if (error == QNetworkReply::InsecureRedirectError || error == QNetworkReply::TooManyRedirectsError)
        throw fail(ApiException::Kind::refused, std::nullopt, {}, describeNetworkError(error));
    // Failures below the HTTP layer win over a status already received: the
    // answer is incomplete.
    if (error != QNetworkReply::NoError && error < QNetworkReply::ContentAccessDenied)
        throw fail(error == QNetworkReply::TimeoutError ? ApiException::Kind::timeout
                                                        : ApiException::Kind::connection,
                   std::nullopt, {}, describeNetworkError(error));
    // No status and no listed error: the reply ended before a status line was read.
    if (!statusAttr.isValid())
        throw fail(ApiException::Kind::connection, std::nullopt, {}, describeNetworkError(error));

    const int status = statusAttr.toInt();
    QByteArray answer = reply.readAll();
    // A body over the cap is refused even when no header or progress signal caught it earlier.
    if (answer.size() > maxBytes)
        throw fail(ApiException::Kind::tooLarge, std::nullopt, {}, QStringLiteral("answer too large"));
    // Example: a 404 throws kind http with status 404, the body and an empty detail. A 429 adds
    // retry advice from Retry-After.
    if (status < 200 || status > 299)
        throw fail(ApiException::Kind::http, status, std::move(answer),
                   status == 429 ? retryAdvice(reply.rawHeader("Retry-After")) : QString());
    // Checked only after the status is known to be 2xx. A damaged compressed body or broken HTTP
    // makes the body unusable.
    if (const QString content = describeContentError(error); !content.isEmpty())
        throw fail(ApiException::Kind::malformed, std::nullopt, {}, content);
    if (error != QNetworkReply::NoError)
        throw fail(ApiException::Kind::connection, std::nullopt, {}, describeNetworkError(error));
    // The server's Date header is passed to the caller with the status and body.
    return ApiResponse{status, std::move(answer), reply.rawHeader("Date")};
}

} // namespace

QCoro::Task<ApiResponse> sendNetworkRequest(QNetworkAccessManager& network, QNetworkRequest qreq, QByteArray method,
                                            QByteArray body, TransferLimits limits, QDeadlineTimer deadline,
                                            QString label, std::function<bool(const QUrl&)> allowRedirect)
{
    const qint64 totalMs = transferTimeMs(limits, deadline);
    // When the deadline has already passed, nothing is sent.
    if (totalMs <= 0)
        throw ApiException(ApiException::Kind::timeout, method, label, std::nullopt, {},
                           QStringLiteral("no time left to send it"));
    // Our own timers cover every time-out.
    qreq.setTransferTimeout(0);
    // Held by QPointer, so a reply destroyed during the wait, for example with its network
    // manager, is seen as null below.
    QPointer<QNetworkReply> reply = network.sendCustomRequest(qreq, method, body);
    TransferStop stop;
    {
        // Scoped, so the watch's timers and connections are gone before the answer is read.
        TransferWatch watch(reply, limits, totalMs, allowRedirect, stop);
        // A reply that has already finished is not awaited, because finished will not be emitted
        // again.
        if (!reply->isFinished())
            co_await signalOrDestroyed(reply.data(), &QNetworkReply::finished);
    }
    // A reply destroyed during the wait becomes a connection failure with "cancelled".
    if (!reply)
        throw ApiException(ApiException::Kind::connection, method, label, std::nullopt, {},
                           QStringLiteral("cancelled"));
    // The reply is released with deleteLater on every way out, including an exception from
    // answerOf.
    const std::unique_ptr<QNetworkReply, void (*)(QNetworkReply*)> owned(reply.data(),
                                                                          [](QNetworkReply* r) { r->deleteLater(); });
    co_return answerOf(*reply, stop, limits.maxResponseBytes, method, label);
}

QCoro::Task<ApiResponse> HttpTransport::send(ApiRequest request)
{
    const QUrl url = urlFor(request);
    QNetworkRequest qreq(url);
    qreq.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::SameOriginRedirectPolicy);
    // More than 5 redirects gives TooManyRedirectsError, which answerOf reports as refused.
    qreq.setMaximumRedirectsAllowed(5);
    for (const auto& [name, value] : request.headers)
        qreq.setRawHeader(name, value);
    // A request with no JSON body sends an empty body and no Content-Type.
    const QByteArray body = request.jsonBody.value_or(QByteArray());
    if (request.jsonBody)
        qreq.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    // Every method except GET and HEAD sends Content-Length, so a POST with no body sends 0.
    if (request.method != "GET" && request.method != "HEAD")
        qreq.setHeader(QNetworkRequest::ContentLengthHeader, body.size());
    // The transport's options serve as the transfer limits. No redirect check is passed, so
    // redirects are left to the same-origin policy set above.
    co_return co_await sendNetworkRequest(*m_network, std::move(qreq), request.method, body, m_options,
                                          request.deadline, request.path);
}

} // namespace vellomar
