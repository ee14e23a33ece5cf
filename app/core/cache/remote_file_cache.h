#pragma once

#include <QString>

#include <qcoro/qcorotask.h>

#include <stdexcept>

namespace vellomar {

// Raised when a remote file cannot be had: refused address, network failure,
// time-out, a file over the size cap, or a storage failure.
class DownloadError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Files from web addresses, downloaded once and kept on disk under a key the
// caller chooses (a new key fetches again).
class RemoteFileCache {
public:
    virtual ~RemoteFileCache() = default;
    // The path of the local copy of what `url` serves, stored under `key` (the
    // address itself when `key` is empty); downloads it when nothing is
    // stored under the key. Throws DownloadError.
    virtual QCoro::Task<QString> getFile(QString url, QString key = {}) = 0;

    // Drops what is stored under `key` (the address when empty), so that the
    // next getFile downloads it again: for a file that arrived whole but
    // turned out unusable. Never throws. A cache that keeps nothing has
    // nothing to drop.
    virtual QCoro::Task<void> forget(QString url, QString key = {})
    {
        Q_UNUSED(url);
        Q_UNUSED(key);
        co_return;
    }
};

} // namespace vellomar
