#pragma once

// Which account each synchronised stage belongs to. Stage files carry no
// account, and the stage list shows every stage on this machine, so the
// synchronisation keeps this record beside the stages folder
// ("<documents>/vellomar/stage_accounts.json") and works only on the stages
// of the account that is signed in:
// - a server id is owned by the account under which it was pushed or pulled
//   (also while it waits in the deletion queue);
// - a stage without server id is owned by the account of the first
//   synchronisation run that saw it (made while signed out, it goes to the
//   first account that signs in).
// Written only by the synchronisation service, whole and atomically.

#include <QHash>
#include <QString>

#include <functional>
#include <optional>

namespace vellomar {

class StageOwnership {
public:
    // `path` is the record's file; its folder must exist. While `current`
    // gives false, nothing is written: the stages the record speaks of are
    // gone.
    explicit StageOwnership(QString path, std::function<bool()> current = {});

    // Reads the record. A missing file gives an empty record; one that cannot
    // be read or is not a record is moved aside to "<name>.unreadable-<time>"
    // with one log line, and an empty record is used: every stage is then
    // unowned, which only ever keeps stages from being deleted or pushed.
    void load();

    // Writes the record when it changed since it was loaded or saved (and
    // is current). Throws StorageError when it cannot be written.
    void saveIfChanged();

    std::optional<QString> ownerOfServerId(const QString& serverId) const;
    void setOwnerOfServerId(const QString& serverId, const QString& userId);
    void forgetServerId(const QString& serverId);

    std::optional<QString> ownerOfUnsyncedStage(const QString& localId) const;
    void setOwnerOfUnsyncedStage(const QString& localId, const QString& userId);
    void forgetUnsyncedStage(const QString& localId);

    // Drops the entries that no longer name anything: server ids for which
    // `keepServerId` is false, local ids for which `keepLocalId` is false.
    template <class KeepServer, class KeepLocal>
    void prune(KeepServer keepServerId, KeepLocal keepLocalId)
    {
        using Iterator = QHash<QString, QString>::iterator;
        m_dirty |= m_servers.removeIf([&](Iterator it) { return !keepServerId(it.key()); }) > 0;
        m_dirty |= m_unsynced.removeIf([&](Iterator it) { return !keepLocalId(it.key()); }) > 0;
    }

private:
    QString m_path;
    std::function<bool()> m_current;
    QHash<QString, QString> m_servers;
    QHash<QString, QString> m_unsynced;
    bool m_dirty = false;
};

} // namespace vellomar
