#pragma once

// Which account each synchronised stage belongs to. Each stage file carries
// its own account ("ownerUserId"), written whenever it is known; this record
// beside the stages folder is the second place that keeps it, and the one
// for files written before the files carried it
// ("<documents>/vellomar/stage_accounts.json") and works only on the stages
// of the account that is signed in:
// - a server id is owned by the account under which it was pushed or pulled
//   (also while it waits in the deletion queue);
// - a stage without server id is owned by the account of the first
//   synchronisation run that saw it (made while signed out, it goes to the
//   first account that signs in).
// A stage made here is recorded as its maker's when it is first saved
// (StageLocalRepository), so it stays with that account whoever signs in
// next. Written whole and atomically; a save re-reads the file and applies
// only this object's changes to it, so two writers (the stage list and a
// synchronisation run) never undo each other's entries.
//
// A record that cannot be read is rebuilt from the stage files and the
// deletion queue; the stages whose account neither could tell are kept as
// "unknown": no one's list shows them and no synchronisation adopts them,
// unless the server lists their server id for the signed-in account.

#include <QHash>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

namespace vellomar {

class StageOwnership {
public:
    // `path` is the record's file; its folder must exist. While `current`
    // gives false, nothing is written: the stages the record speaks of are
    // gone.
    explicit StageOwnership(QString path, std::function<bool()> current = {});

    // Reads the record. A missing file gives an empty record; one that cannot
    // be read or is not a record is moved aside to "<name>.unreadable-<time>"
    // with one log line, and an empty record is used; false then (the
    // caller rebuilds it).
    bool load();

    // Reads the record without moving an unreadable one aside (an
    // unreadable record reads as empty, with no log line). False when the
    // record exists but cannot be read: no stage's account is known from it.
    bool peek();

    // Writes the record when it changed since it was loaded or saved (and
    // is current): the file as it is now, with this object's changes since
    // then applied. Throws StorageError when it cannot be written, and when
    // it would be larger than its reader takes (the file on disk then stays).
    void saveIfChanged();

    // Whether the account of the stage of `localId` could not be told when
    // the record was last rebuilt.
    bool isUnknown(const QString& localId) const;
    void setUnknown(const QString& localId, bool unknown);

    std::optional<QString> ownerOfServerId(const QString& serverId) const;
    void setOwnerOfServerId(const QString& serverId, const QString& userId);
    void forgetServerId(const QString& serverId);

    std::optional<QString> ownerOfUnsyncedStage(const QString& localId) const;
    void setOwnerOfUnsyncedStage(const QString& localId, const QString& userId);
    void forgetUnsyncedStage(const QString& localId);

    // The account a stage file belongs to: that of its server id when it has
    // one on record, else that recorded for its local id; none when neither
    // is known.
    std::optional<QString> ownerOfStage(const QString& localId, const std::optional<QString>& remoteId) const;
    // Whether any entry names an account other than `userId`.
    bool namesAccountsOtherThan(const QString& userId) const;
    // Drops every entry of `userId`.
    void forgetAccount(const QString& userId);

    // Drops the entries that no longer name anything: server ids for which
    // `keepServerId` is false, local ids for which `keepLocalId` is false.
    template <class KeepServer, class KeepLocal>
    void prune(KeepServer keepServerId, KeepLocal keepLocalId)
    {
        for (const QString& serverId : m_servers.keys())
            if (!keepServerId(serverId))
                forgetServerId(serverId);
        for (const QString& localId : m_unsynced.keys())
            if (!keepLocalId(localId))
                forgetUnsyncedStage(localId);
        for (const QString& localId : m_unknown.keys())
            if (!keepLocalId(localId))
                setUnknown(localId, false);
    }

private:
    // One change since the last load or save: an owner set, or (none) an
    // entry dropped; of the servers, the unsynced stages or the unknown.
    enum class Map { servers, unsynced, unknown };
    struct Change {
        Map map;
        QString key;
        std::optional<QString> owner;
    };
    // Reads the file into the maps; throws when it cannot be used.
    void read();
    void change(Map map, const QString& key, std::optional<QString> owner);
    QHash<QString, QString>& mapOf(Map map);
    // Moves an unreadable record aside with one log line.
    void setAside(const std::exception& error);

    QString m_path;
    std::function<bool()> m_current;
    QHash<QString, QString> m_servers;
    QHash<QString, QString> m_unsynced;
    // Local ids (to an empty text) whose account is not known.
    QHash<QString, QString> m_unknown;
    std::vector<Change> m_changes;
    // The file could not be read when it was loaded: the next save replaces it.
    bool m_unreadable = false;
};

} // namespace vellomar
