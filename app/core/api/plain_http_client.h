#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <memory>

#include "core/api/http_transport.h"

class QNetworkAccessManager;

namespace vellomar {

struct PlainHttpOptions {
    TransferLimits limits;
    // Plain http is accepted only for a loopback host, and only when this is
    // set (development builds).
    bool allowLoopbackHttp = false;
};

// A client for addresses that the server hands out (signed upload addresses,
// picture downloads): no base address, no bearer token, no headers of its
// own. Every address, and every redirect of a download, must be https (http
// only to loopback when allowed); time-outs and the answer size cap of the
// options apply. Failure texts name the method and a fixed description of
// the address, never the address itself, which may carry a signature. Must
// be used on the thread that made it; keep it in a shared_ptr while requests
// run.
class PlainHttpClient {
public:
    explicit PlainHttpClient(PlainHttpOptions options);
    ~PlainHttpClient();
    PlainHttpClient(const PlainHttpClient&) = delete;
    PlainHttpClient& operator=(const PlainHttpClient&) = delete;

    // The options of the application's build: 10 s to connect, 30 s of
    // silence, 120 s in all, answers up to 16 MiB, http only to loopback in
    // development builds.
    static PlainHttpOptions defaultOptions();

    const PlainHttpOptions& options() const { return m_options; }

    // Whether `url` is an address this client would send to.
    bool accepts(const QUrl& url) const;

    // PUT `body` to `url` with "content-type" and "content-length"; the
    // answer is not read. No redirect is followed (a 3xx fails). `label`
    // names the address in failure texts. The request fails with a time-out
    // once `deadline` has passed. Throws ApiException (refused for an
    // address that is not accepted).
    QCoro::Task<void> put(QString url, QByteArray body, QByteArray contentType, QString label,
                          QDeadlineTimer deadline = QDeadlineTimer(QDeadlineTimer::Forever));

    // GET `url` as raw bytes, following at most 5 redirects to accepted
    // addresses, within `deadline`. Throws ApiException.
    QCoro::Task<QByteArray> get(QString url, QString label,
                                QDeadlineTimer deadline = QDeadlineTimer(QDeadlineTimer::Forever));

private:
    QUrl checkedUrl(const QString& url, const QByteArray& method, const QString& label) const;

    PlainHttpOptions m_options;
    std::unique_ptr<QNetworkAccessManager> m_network;
};

} // namespace vellomar
