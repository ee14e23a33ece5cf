#pragma once

#include <QObject>
#include <QString>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <map>
#include <memory>
#include <optional>

#include "core/cache/remote_file_cache.h"
#include "core/platform/platform_registry.h"
#include "core/state/provider_container.h"

class QNetworkAccessManager;

namespace vellomar {

struct DownloadCacheOptions {
    // Folder of the stored files and the index; made when missing.
    QString directory;
    // A download that stalls this long, or takes longer than totalTimeoutMs,
    // fails. Models may be large, so they get longer than API calls.
    int stallTimeoutMs = 30'000;
    int totalTimeoutMs = 300'000;
    // Larger files are refused.
    qint64 maxFileBytes = 64ll * 1024 * 1024;
    // When the stored files together grow past this, the least recently used
    // ones go.
    qint64 maxTotalBytes = 512ll * 1024 * 1024;
    // Plain http to a loopback address (development servers).
    bool allowLoopbackHttp = false;
};

// The download cache for remote files (prop models). Files are stored as
// "<directory>/files/<sha-256 of the key>", indexed in an SQLite database
// through the platform's SQLite service. Only https addresses are fetched
// (and http on loopback when allowed), redirects included; downloads carry no
// credentials, have time-outs and a size cap. Two requests for one key share
// one download. Lives on the UI thread.
class DownloadCache : public RemoteFileCache {
public:
    // `network` may be null: the cache then makes its own.
    DownloadCache(PlatformRegistry& registry, DownloadCacheOptions options, QNetworkAccessManager* network = nullptr);
    ~DownloadCache() override;

    QCoro::Task<QString> getFile(QString url, QString key = {}) override;
    QCoro::Task<void> forget(QString url, QString key = {}) override;

    // The stored file name for `key`.
    static QString fileNameForKey(const QString& key);

private:
    struct Flight;
    QCoro::Task<void> ensureIndex();
    QCoro::Task<QString> lookupOrDownload(QString url, QString key);
    QCoro::Task<QByteArray> download(QUrl url);
    QCoro::Task<void> record(QString key, QString url, QString fileName, qint64 size);
    QString filePath(const QString& fileName) const;

    PlatformRegistry& m_registry;
    DownloadCacheOptions m_options;
    QNetworkAccessManager* m_network;
    std::unique_ptr<QNetworkAccessManager> m_ownNetwork;
    std::optional<int> m_index;  // database handle once open
    bool m_indexFailed = false;  // the index could not be opened: go on without it
    std::shared_ptr<Flight> m_opening;
    std::map<QString, std::shared_ptr<Flight>> m_flights;
};

// The application's download cache, in the system's cache folder.
extern const Provider<DownloadCache> downloadCacheProvider;

namespace detail {
// Wakes the coroutines waiting for a shared piece of work.
class FlightSignal : public QObject {
    Q_OBJECT
public:
    Q_SIGNAL void finished();
};
} // namespace detail

} // namespace vellomar
