#pragma once

#include "core/json/document_limits.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>

class QNetworkAccessManager;
class QNetworkReply;
class QNetworkRequest;

namespace vellomar {

// One request to the stage service, by path relative to the API base address.
struct ApiRequest {
    QByteArray method = "GET";
    // Starts with "/", e.g. "/api/stages"; carries no query, no fragment and no
    // "." or ".." segments. Ids inside it go through encodePathSegment.
    QString path;
    QList<QPair<QString, QString>> query;
    // Sent with content type application/json when set.
    std::optional<QByteArray> jsonBody;
    QList<QPair<QByteArray, QByteArray>> headers;
    // When set, the request is refused (ApiException, refused) unless the
    // stored session is still the one of this epoch when its token is added
    // and when it is repeated after a refresh, so work begun for one account
    // never reaches another (AuthTokenStorage::sessionEpoch).
    std::optional<quint64> sessionEpoch;
    // The deadline of the work the request belongs to (a synchronisation
    // run): the request fails with a time-out once it has passed, also when
    // it is repeated after a token refresh. The transport's own total
    // time-out applies as well.
    QDeadlineTimer deadline{QDeadlineTimer::Forever};

    // Sets `name` (case-insensitive) to `value`, replacing any value.
    void setHeader(const QByteArray& name, const QByteArray& value);
    // The value of `name`, or an empty array.
    QByteArray header(const QByteArray& name) const;
};

struct ApiResponse {
    int status = 0;
    QByteArray body;
    // The answer's "Date" header as sent (the server's clock, to the second),
    // empty when it sent none.
    QByteArray date = {};
};

// A failed request. Its text names the method, the path and the status or
// the kind of failure only (for a 429, also when to try again): never
// headers, bodies, tokens, query values or whole addresses, so it may be
// logged and shown.
class ApiException : public std::runtime_error {
public:
    enum class Kind {
        // The server answered with a status outside 200 to 299.
        http,
        // No connection, a broken connection or a TLS failure.
        connection,
        timeout,
        // The answer was larger than the client accepts.
        tooLarge,
        // The client refused to send the request or to follow a redirect (an
        // insecure address, a path that leaves the API, another origin).
        refused,
        // The answer broke HTTP: a header that cannot be right (a length
        // that is no length, more header lines than are read) or content
        // that cannot be unpacked (damaged, or expanding far past its size).
        malformed,
    };

    ApiException(Kind kind, const QByteArray& method, const QString& path, std::optional<int> status,
                 QByteArray responseBody, const QString& detail);

    Kind kind() const { return m_kind; }
    // The HTTP status when the failure carries a response.
    std::optional<int> status() const { return m_status; }
    const QByteArray& responseBody() const { return m_body; }
    QString message() const { return QString::fromUtf8(what()); }

private:
    Kind m_kind;
    std::optional<int> m_status;
    QByteArray m_body;
};

// An answer that arrived but is not in the form the caller requires (a
// missing key, a value of the wrong type, an empty or malformed body): a
// failure that is not an HTTP failure.
class ResponseFormatException : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// What one transfer may take.
struct TransferLimits {
    int connectTimeoutMs = 10000;
    // Longest silence while the answer is awaited or received.
    int receiveTimeoutMs = 30000;
    // Longest a transfer may take from start to the last byte, however
    // steadily the answer trickles in.
    int totalTimeoutMs = 120000;
    // Room for the largest stage file and the answer's own keys around it.
    qint64 maxResponseBytes = json::DocumentLimits{}.maxBytes + json::kAnswerEnvelopeBytes;
};

// The limits of every API request, and where they go.
struct HttpTransportOptions : TransferLimits {
    // The API base address; request paths are appended to it.
    QString baseUrl;
    // Plain http is accepted only for a loopback host, and only when this is
    // set (development builds).
    bool allowLoopbackHttp = false;
};

// True for "localhost", 127.0.0.0/8 and ::1.
bool isLoopbackHost(const QString& host);

// Whether `url` has a host and a scheme the program speaks: https, or http
// to a loopback host when `allowLoopbackHttp`.
bool isAcceptedScheme(const QUrl& url, bool allowLoopbackHttp);

// Whether the program sends to or fetches from `url` (the API, an upload or
// download address, a redirect's target): an accepted scheme, and no user
// name or password in it, which would travel with every request.
bool isAcceptedAddress(const QUrl& url, bool allowLoopbackHttp);

// What is wrong with the header of an answer as soon as it has arrived,
// before its body is awaited: it announces more than `maxBytes`
// (`tooLarge`), or its Content-Length is no length, or it came without a
// single header line, which is how the network layer hands on a header of
// more lines than it reads (`detail` says which).
struct AnswerHeaderFault {
    bool tooLarge = false;
    QString detail;

    bool any() const { return tooLarge || !detail.isEmpty(); }
};
AnswerHeaderFault answerHeaderFault(const QNetworkReply& reply, qint64 maxBytes);

// A failure text for a reply that failed at the HTTP or content level, where
// the network layer's own text would name the address (or say nothing):
// "the answer could not be unpacked ...", "the answer is not valid HTTP";
// empty for other errors.
QString describeContentError(int networkError);

// Percent-encodes a server id as exactly one path segment. Throws
// std::invalid_argument for "", "." and "..", which would change the path.
QString encodePathSegment(const QString& id);

// Sends `request` with `method` and `body` on `network` under `limits`, and
// by `deadline` when that comes before the total time-out, and gives the
// answer when its status is 200 to 299. Failure texts name the method and
// `label`, never the address. When `allowRedirect` is set, the request must
// use UserVerifiedRedirectPolicy and each redirect is followed only when
// `allowRedirect` accepts its target; otherwise the request's own policy
// applies. Throws ApiException for every other outcome.
QCoro::Task<ApiResponse> sendNetworkRequest(QNetworkAccessManager& network, QNetworkRequest request,
                                            QByteArray method, QByteArray body, TransferLimits limits,
                                            QDeadlineTimer deadline, QString label,
                                            std::function<bool(const QUrl&)> allowRedirect = {});

// Sends requests to the API base address with the time-outs of the options,
// keeping redirects to the same origin. Adds no headers of its own and knows
// nothing of tokens. Must be used on the thread that made it.
class HttpTransport {
public:
    explicit HttpTransport(HttpTransportOptions options);
    ~HttpTransport();
    HttpTransport(const HttpTransport&) = delete;
    HttpTransport& operator=(const HttpTransport&) = delete;

    const HttpTransportOptions& options() const { return m_options; }

    // The full address of `request`. Throws ApiException (refused) when the
    // base address is not accepted or the path is not a plain API path.
    QUrl urlFor(const ApiRequest& request) const;

    // Sends `request` and gives the answer when its status is 200 to 299.
    // Throws ApiException for every other outcome.
    QCoro::Task<ApiResponse> send(ApiRequest request);

private:
    HttpTransportOptions m_options;
    QUrl m_base;
    std::unique_ptr<QNetworkAccessManager> m_network;
};

} // namespace vellomar
