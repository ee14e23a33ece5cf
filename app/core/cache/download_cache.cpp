/*
 * Serves remote files from a folder on disk. getFile merges concurrent calls for one key into a
 * shared Flight and runs lookupOrDownload. That method opens the SQLite index once through
 * ensureIndex, then takes a stored file when its index row (or, without an index, the file alone)
 * vouches for it. Otherwise it downloads through download, stores the bytes atomically, and record
 * adds the row and evicts least recently used files past the total cap. Files are named by the
 * key's hash, so losing the index loses only sizes and ages. The flight map and the index handle
 * are shared state used without locks.
 */
#include "core/cache/download_cache.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QStandardPaths>
#include <QTimer>

#include <qcoro/qcoronetworkreply.h>
#include <qcoro/qcorosignal.h>

#include "core/api/http_transport.h"
#include "core/cache/cached_file_trial.h"
#include "core/config/app_config.h"
#include "core/files/file_access.h"
#include "core/log/dev_log.h"
#include "core/log/error_text.h"
#include "core/platform/platform_services.h"

namespace vellomar {

// One shared piece of work: the opening of the index, or one key's lookup or download. `finished`,
// `path` and `error` are set before `signal` fires, so every resumed waiter reads the final
// result.
struct DownloadCache::Flight {
    detail::FlightSignal signal;
    bool finished = false;
    QString path;
    QString error;
};

namespace {

// Takes an aliasing shared_ptr to the signal so the whole Flight stays alive while this coroutine
// is suspended, even after its owner has dropped it from m_opening or m_flights. It suspends only
// while the work is unfinished; a signal that has already fired would never wake it.
QCoro::Task<void> waitFor(std::shared_ptr<detail::FlightSignal> keep, bool* finished)
{
    if (!*finished)
        co_await qCoro(keep.get(), &detail::FlightSignal::finished);
}

// Milliseconds since the epoch, stored as stored_at and last_used; last_used orders eviction in
// record.
qint64 now()
{
    return QDateTime::currentMSecsSinceEpoch();
}

} // namespace

// With no manager given, the cache owns one; m_network then points into m_ownNetwork, and the two
// go together.
DownloadCache::DownloadCache(PlatformRegistry& registry, DownloadCacheOptions options, QNetworkAccessManager* network)
    : m_registry(registry), m_options(std::move(options)), m_network(network)
{
    if (!m_network) {
        m_ownNetwork = std::make_unique<QNetworkAccessManager>();
        m_network = m_ownNetwork.get();
    }
}

DownloadCache::~DownloadCache() = default;

// Hex of the SHA-256 of the UTF-8 key: 64 characters from 0-9a-f for any key, even one holding
// slashes, and the same key always gives the same name.
QString DownloadCache::fileNameForKey(const QString& key)
{
    return QString::fromLatin1(QCryptographicHash::hash(key.toUtf8(), QCryptographicHash::Sha256).toHex());
}

QString DownloadCache::filePath(const QString& fileName) const
{
    return m_options.directory + QStringLiteral("/files/") + fileName;
}

// Opens the index at most once per object. Success sets m_index, and failure sets m_indexFailed,
// which ends all later attempts. A call made while another is still opening waits on m_opening
// instead of opening a second handle.
QCoro::Task<void> DownloadCache::ensureIndex()
{
    if (m_index || m_indexFailed)
        co_return;
    if (m_opening) {
        auto flight = m_opening;
        co_await waitFor(std::shared_ptr<detail::FlightSignal>(flight, &flight->signal), &flight->finished);
        co_return;
    }
    auto flight = std::make_shared<Flight>();
    m_opening = flight;
    try {
        SqliteDatabase db(m_registry);
        const QString path = m_options.directory + QStringLiteral("/index.sqlite");
        const int handle = co_await db.open(path);
        const QString create = QStringLiteral(
            "CREATE TABLE IF NOT EXISTS cache_files (cache_key TEXT PRIMARY KEY, url TEXT NOT NULL, "
            "file_name TEXT NOT NULL, size INTEGER NOT NULL, stored_at INTEGER NOT NULL, last_used INTEGER NOT NULL)");
        co_await db.execute(handle, create);
        m_index = handle;
    } catch (const std::exception& e) {
        // Files are named by their key's hash, so they are still found
        // without the index; only the bookkeeping is lost.
        m_indexFailed = true;
        devLog(QStringLiteral("[Vellomar] download cache index failed: %1").arg(errorText(e)));
    }
    // The flag and the reset come before the signal, so every waiter it resumes finds m_index or
    // m_indexFailed already set, and a later call does not wait on finished work.
    flight->finished = true;
    m_opening.reset();
    Q_EMIT flight->signal.finished();
}

// The first call for a key makes a Flight and does the work. Any call for that key that arrives
// before the work ends waits and then gets the same path, or the same error text rethrown as
// DownloadError. For example, two calls with key "a" at once cause one download.
QCoro::Task<QString> DownloadCache::getFile(QString url, QString key)
{
    // An empty key becomes the address, so getFile(u) and getFile(u, u) share one stored file and
    // one flight.
    if (key.isEmpty())
        key = url;
    if (auto it = m_flights.find(key); it != m_flights.end()) {
        auto flight = it->second;
        co_await waitFor(std::shared_ptr<detail::FlightSignal>(flight, &flight->signal), &flight->finished);
        if (!flight->error.isEmpty())
            throw DownloadError(flight->error.toStdString());
        // A copy: GCC 12 moves from a member named in co_return, which would
        // empty the path for the other waiters.
        const QString path = flight->path;
        co_return path;
    }
    auto flight = std::make_shared<Flight>();
    m_flights[key] = flight;
    try {
        flight->path = co_await lookupOrDownload(url, key);
    } catch (const std::exception& e) {
        // Every failure is kept only as its text, so every caller, first or waiting, sees a
        // DownloadError with one message.
        flight->error = errorText(e);
    }
    flight->finished = true;
    // Erased before waking the waiters: a call made from here on starts a fresh lookup, which
    // normally finds the file just stored.
    m_flights.erase(key);
    Q_EMIT flight->signal.finished();
    if (!flight->error.isEmpty())
        throw DownloadError(flight->error.toStdString());
    const QString path = flight->path;
    co_return path;
}

// Removes the file and its trust mark by the computed name, then the index row when the index is
// open. A failed delete is swallowed. A download already running for the key is not stopped.
QCoro::Task<void> DownloadCache::forget(QString url, QString key)
{
    if (key.isEmpty())
        key = url;
    // Without the file a lookup downloads again, whatever the index says;
    // the index row only goes for tidiness. Its trust goes with it (a trial
    // mark stays: it names the bytes that must not be tried again).
    const QString path = filePath(fileNameForKey(key));
    QFile::remove(path);
    QFile::remove(CachedFileTrial::trustMarkOf(path));
    if (!m_index)
        co_return;
    try {
        SqliteDatabase db(m_registry);
        const QVariantList args{key};
        co_await db.execute(*m_index, QStringLiteral("DELETE FROM cache_files WHERE cache_key = ?"), args);
    } catch (const PlatformException&) {
        // The row of a missing file is never taken for the file.
    }
}

// Order matters. With the index open, only a row whose file exists at the recorded size counts,
// and it refreshes last_used. With no index, the file's existence alone counts. Anything else is
// downloaded, stored and recorded.
QCoro::Task<QString> DownloadCache::lookupOrDownload(QString url, QString key)
{
    co_await ensureIndex();
    const QString fileName = fileNameForKey(key);
    const QString path = filePath(fileName);
    SqliteDatabase db(m_registry);

    if (m_index) {
        try {
            const QVariantList args{key};
            const auto rows = co_await db.query(
                *m_index, QStringLiteral("SELECT file_name, size FROM cache_files WHERE cache_key = ?"), args);
            if (!rows.isEmpty()) {
                // The row's own file_name is used, not the name computed above. A file whose size
                // differs from the row is not returned; it is downloaded again and overwritten.
                const QFileInfo info(filePath(rows[0].value(QStringLiteral("file_name")).toString()));
                if (info.exists() && info.size() == rows[0].value(QStringLiteral("size")).toLongLong()) {
                    const QVariantList touch{now(), key};
                    co_await db.execute(*m_index, QStringLiteral("UPDATE cache_files SET last_used = ? WHERE cache_key = ?"),
                                        touch);
                    co_return info.absoluteFilePath();
                }
            }
        } catch (const PlatformException& e) {
            devLog(QStringLiteral("[Vellomar] download cache lookup failed: %1").arg(e.message()));
        }
    } else if (QFileInfo::exists(path)) {
        co_return path;
    }

    const QUrl address(url);
    // The address is checked before any network traffic. Redirects are checked separately inside
    // download.
    if (!isAcceptedAddress(address, m_options.allowLoopbackHttp))
        throw DownloadError("refused to download " + loggableAddress(address).toStdString() +
                            ": only https addresses are fetched");
    const QByteArray bytes = co_await download(address);

    // mkpath also makes the cache folder itself, and it succeeds when the folder is already there.
    if (!QDir().mkpath(m_options.directory + QStringLiteral("/files")))
        throw DownloadError("the download cache folder cannot be made");
    try {
        // Written through a temporary file and a rename, so a stop mid-write never leaves a
        // partial file under the name that lookups trust.
        replaceFileAtomically(path, bytes);
    } catch (const FileAccessError& e) {
        throw DownloadError(std::string("the downloaded file cannot be stored: ") + e.what());
    }

    // A failed record is only logged, and the stored path is still returned. With no row, the next
    // lookup with the index open downloads again.
    if (m_index) {
        try {
            co_await record(key, url, fileName, bytes.size());
        } catch (const PlatformException& e) {
            devLog(QStringLiteral("[Vellomar] download cache index failed: %1").arg(e.message()));
        }
    }
    co_return QFileInfo(path).absoluteFilePath();
}

// INSERT OR REPLACE lets a repeat download of a key overwrite its row, which resets both times.
// Eviction then drops other rows, oldest last_used first, subtracting each recorded size until the
// sum is within the cap. For example, with a 512 MiB cap and a 520 MiB sum, rows of 5 and then 10
// MiB go (515, then 505), and the loop stops.
QCoro::Task<void> DownloadCache::record(QString key, QString url, QString fileName, qint64 size)
{
    SqliteDatabase db(m_registry);
    const int h = *m_index;
    const qint64 t = now();
    const QVariantList row{key, url, fileName, size, t, t};
    co_await db.execute(h,
                        QStringLiteral("INSERT OR REPLACE INTO cache_files (cache_key, url, file_name, size, stored_at, "
                                       "last_used) VALUES (?, ?, ?, ?, ?, ?)"),
                        row);
    // Keep the folder under its cap, least recently used first; the file just
    // stored stays even when it alone is over the cap.
    const QVariantList none;
    // COALESCE gives 0 rather than NULL when the table is empty.
    auto total = co_await db.query(h, QStringLiteral("SELECT COALESCE(SUM(size), 0) AS total FROM cache_files"), none);
    qint64 sum = total.isEmpty() ? 0 : total[0].value(QStringLiteral("total")).toLongLong();
    if (sum <= m_options.maxTotalBytes)
        co_return;
    // The key just stored is left out, so it survives even when it alone is over the cap.
    const QVariantList others{key};
    const auto rows = co_await db.query(
        h, QStringLiteral("SELECT cache_key, file_name, size FROM cache_files WHERE cache_key <> ? ORDER BY last_used ASC"),
        others);
    for (const QVariantMap& r : rows) {
        if (sum <= m_options.maxTotalBytes)
            break;
        const QString victimPath = filePath(r.value(QStringLiteral("file_name")).toString());
        // The file and its trust mark go, while any trial mark stays, as in forget. The sum drops
        // by the recorded size, not by the size on disk.
        QFile::remove(victimPath);
        QFile::remove(CachedFileTrial::trustMarkOf(victimPath));
        const QVariantList victim{r.value(QStringLiteral("cache_key"))};
        co_await db.execute(h, QStringLiteral("DELETE FROM cache_files WHERE cache_key = ?"), victim);
        sum -= r.value(QStringLiteral("size")).toLongLong();
    }
}

// Each guard below aborts the reply and leaves its reason in `refusal`: a redirect to an address
// that is not accepted, a header fault, progress past the cap, or the total timer. The reason is
// checked first once the reply ends, so an abort reports why it happened rather than a bare
// cancellation.
QCoro::Task<QByteArray> DownloadCache::download(QUrl url)
{
    QNetworkRequest request(url);
    request.setTransferTimeout(m_options.stallTimeoutMs);
    // With this policy each redirect is held until redirectAllowed is emitted, which the lambda
    // below does only for accepted targets.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::UserVerifiedRedirectPolicy);
    request.setMaximumRedirectsAllowed(5);
    // Always fetched from the network, never from any cache behind the manager.
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);

    // The reply is owned here and deleted when the coroutine ends, on every path, including a
    // throw.
    std::unique_ptr<QNetworkReply> reply(m_network->get(request));
    QNetworkReply* r = reply.get();
    const bool allowHttp = m_options.allowLoopbackHttp;
    const qint64 cap = m_options.maxFileBytes;
    auto refusal = std::make_shared<QString>();
    QObject::connect(r, &QNetworkReply::redirected, r, [r, allowHttp, refusal](const QUrl& target) {
        if (isAcceptedAddress(target, allowHttp)) {
            Q_EMIT r->redirectAllowed();
        } else {
            *refusal = QStringLiteral("the server redirected to an address that is not fetched: ") +
                       loggableAddress(target);
            r->abort();
        }
    });
    QObject::connect(r, &QNetworkReply::metaDataChanged, r, [r, cap, refusal]() {
        const AnswerHeaderFault fault = answerHeaderFault(*r, cap);
        if (!fault.any())
            return;
        *refusal = fault.tooLarge ? QStringLiteral("the file is larger than %1 bytes").arg(cap) : fault.detail;
        r->abort();
    });
    // `total` is -1 when the length is unknown, and then `received` alone trips the check. For
    // example, with a 64 MiB cap the abort comes once received passes 67108864 bytes.
    QObject::connect(r, &QNetworkReply::downloadProgress, r, [r, cap, refusal](qint64 received, qint64 total) {
        if (received > cap || total > cap) {
            *refusal = QStringLiteral("the file is larger than %1 bytes").arg(cap);
            r->abort();
        }
    });
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, r, [r, refusal]() {
        *refusal = QStringLiteral("the download timed out");
        r->abort();
    });
    deadline.start(m_options.totalTimeoutMs);

    // Waits only for a reply that has not already finished.
    if (!r->isFinished())
        co_await qCoro(r).waitForFinished();
    deadline.stop();

    const QString what = loggableAddress(url);
    if (!refusal->isEmpty())
        throw DownloadError((what + QStringLiteral(": ") + *refusal).toStdString());
    // Without a recorded reason, a cancellation comes from the request's stall time-out, so it is
    // reported as a time-out.
    if (r->error() == QNetworkReply::OperationCanceledError || r->error() == QNetworkReply::TimeoutError)
        throw DownloadError((what + QStringLiteral(": the download timed out")).toStdString());
    const int status = r->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // Status 0 means no HTTP answer at all; it is caught below together with other network errors.
    // A 404, for example, fails here as "the server answered HTTP 404".
    if (status != 0 && (status < 200 || status >= 300))
        throw DownloadError((what + QStringLiteral(": the server answered HTTP %1").arg(status)).toStdString());
    if (const QString content = describeContentError(r->error()); !content.isEmpty())
        throw DownloadError((what + QStringLiteral(": ") + content).toStdString());
    if (r->error() != QNetworkReply::NoError || status == 0)
        throw DownloadError((what + QStringLiteral(": ") + r->errorString()).toStdString());
    const QByteArray bytes = r->readAll();
    // A last check on the bytes actually read, for answers that the header and progress checks let
    // through.
    if (bytes.size() > cap)
        throw DownloadError((what + QStringLiteral(": the file is larger than %1 bytes").arg(cap)).toStdString());
    co_return bytes;
}

// The application's cache lives in the system cache folder under "downloads", allows loopback http
// only in development builds, and makes its own network manager.
const Provider<DownloadCache> downloadCacheProvider{
    "downloadCacheProvider", [](ProviderContainer& c) {
        DownloadCacheOptions options;
        options.directory =
            QStandardPaths::writableLocation(QStandardPaths::CacheLocation) + QStringLiteral("/downloads");
        options.allowLoopbackHttp = AppConfig::isDevelopmentBuild();
        return std::make_shared<DownloadCache>(c.get(platformRegistryProvider), options);
    }};

} // namespace vellomar
