#pragma once

// The synchronisation bookkeeping of one stage file ("remoteId",
// "updatedAt", "syncedAt", "syncedUpdatedAt", "ownerUserId",
// "tooLargeUpdatedAt"), read without decoding the document.

#include "core/files/file_access.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace vellomar {

// Which file a path named when it was read: a file replaced whole (as every
// write of the local repository does) gets a new inode, and any write a new
// change time.
using StageFileIdentity = FileIdentity;

struct StageSyncState {
    QString id;
    std::optional<QString> remoteId;
    std::optional<QString> updatedAt;
    std::optional<QString> syncedAt;
    std::optional<QString> syncedUpdatedAt;
    std::optional<QString> ownerUserId;
    std::optional<QString> tooLargeUpdatedAt;
    // The file as it was read.
    StageFileIdentity identity;
    // The whole file, kept by readSyncStates only when `hasLocalChanges()`,
    // so a push can decode it without reading it again.
    std::optional<QByteArray> bytes;
    // Why the file could not be used (not JSON, a key of the wrong type);
    // empty when it could.
    QString error;

    // Changed here since the last exchange, told by this computer's times
    // alone: never exchanged (no sync time), or an update time other than the
    // one the copy had at the last exchange. A file written before that was
    // recorded counts as changed when its update time is another instant
    // than its sync time (an unreadable update time counts as unchanged, an
    // unreadable sync time as changed).
    bool hasLocalChanges() const;
    // Whether `syncedAt` is the server's time of the last exchange. In a
    // file written before `syncedUpdatedAt` was kept it may be this
    // computer's (a push recorded the copy's own update time).
    bool exchangedWithServerClock() const;
    // Whether the server refused this very copy as too large.
    bool refusedAsTooLarge() const;
};

// Reads the stage file at `path` once: its bookkeeping, the identity of
// what was read, and the bytes when `keepBytes` or the stage has local
// changes. A file that is no JSON object, or holds one of the three keys
// with a value that is neither a text nor null, gives a state with its
// `error`. None when the file does not exist; throws StorageError when it
// cannot be read (not a regular file, over the stage file cap).
std::optional<StageSyncState> readStageSyncState(const QString& path, const QString& id, bool keepBytes);

} // namespace vellomar
