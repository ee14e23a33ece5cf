#pragma once

// The queue of server deletions: the server ids of stages deleted on this
// machine that the next synchronisation still has to delete on the server,
// kept as a JSON array of texts in "pending_deletes.json" beside the stage
// files. What is known of each goes beside it in "pending_deletes.info", a
// JSON object by server id of {"deletedAt", "syncedAt", "ownerUserId"}: when
// the stage was deleted (this computer's clock), the server's time of the
// copy it last exchanged, and whose it was. An id without them was queued
// before they were kept (or the file with them cannot be read). Read afresh
// by every operation, like the stage files.

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace vellomar {

// One queued deletion.
struct PendingDeletion {
    QString remoteId;
    std::optional<QString> deletedAt;
    std::optional<QString> syncedAt;
    std::optional<QString> ownerUserId;

    bool operator==(const PendingDeletion&) const = default;
};

class StageDeletionQueue {
public:
    // `path` is the queue file; its folder must exist.
    explicit StageDeletionQueue(QString path);

    // The queued ids, in queue order, without duplicates. A missing queue
    // gives none; a queue that cannot be read or is not a JSON array of
    // texts and deletion objects gives none with one log line.
    QStringList ids() const;
    // The same with what is known of each.
    std::vector<PendingDeletion> entries() const;

    // Adds `deletion` (once: an id queued already keeps its entry). A queue
    // file that cannot be read or parsed is first moved aside to
    // "pending_deletes.json.unreadable-<time>" and a new queue started, so its
    // content is never overwritten. Throws StorageError when the file cannot
    // be moved aside or written, and when the queue would be larger than its
    // reader takes (the file on disk then stays).
    void add(const PendingDeletion& deletion) const;

    // Removes `remoteId`; writes only when it was there, and so leaves an
    // unreadable queue alone. Throws StorageError when the queue cannot be
    // written.
    void remove(const QString& remoteId) const;

private:
    struct Contents {
        QStringList ids;
        // Why an existing queue could not be used; empty when it could.
        QString error;
    };

    Contents read() const;
    void write(const QStringList& ids) const;
    void moveAside(const QString& reason) const;
    // What is known of each queued id, from the file beside the queue (none
    // when it cannot be read).
    std::vector<PendingDeletion> details() const;
    void writeDetails(const std::vector<PendingDeletion>& details) const;

    QString m_path;
    QString m_detailsPath;
};

} // namespace vellomar
