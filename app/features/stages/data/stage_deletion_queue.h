#pragma once

// The queue of server deletions: the server ids of stages deleted on this
// machine that the next synchronisation still has to delete on the server,
// kept as a JSON array of texts in "pending_deletes.json" beside the stage
// files. Read afresh by every operation, like the stage files.

#include <QString>
#include <QStringList>

namespace vellomar {

class StageDeletionQueue {
public:
    // `path` is the queue file; its folder must exist.
    explicit StageDeletionQueue(QString path);

    // The queued ids, in queue order, without duplicates. A missing queue
    // gives none; a queue that cannot be read or is not a JSON array of
    // texts gives none with one log line.
    QStringList ids() const;

    // Adds `remoteId` (once). A queue file that cannot be read or parsed is
    // first moved aside to "pending_deletes.json.unreadable-<time>" and a new
    // queue started, so its content is never overwritten. Throws
    // StorageError when the file cannot be moved aside or written.
    void add(const QString& remoteId) const;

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

    QString m_path;
};

} // namespace vellomar
