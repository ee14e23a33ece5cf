/*
 * Keeps a JSON record of which account owns each server id and each unsynced local stage, plus the
 * local ids whose account is unknown, in a form that two writers can both update. load and peek
 * fill three hashes from the file and clear the list of pending changes. Each setter goes through
 * change(), which updates the hash at once and logs a Change only when the value really differs.
 * saveIfChanged reads the file again, replays the logged changes onto it and writes the whole
 * record atomically. A file that cannot be read is renamed aside by load, and the next save
 * replaces it.
 */
#include "features/stages/data/stage_ownership.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>

#include <nlohmann/json.hpp>

#include <algorithm>

#include "core/json/json_parse.h"
#include "core/log/dev_log.h"
#include "core/log/error_text.h"
#include "core/files/atomic_file.h"
#include "core/files/storage_error.h"

namespace vellomar {

namespace {

using Json = nlohmann::ordered_json;

// If the key is missing, the map is empty. If the key is present, it must be an object whose
// values are all strings, or StorageError is thrown, and read() then leaves every map empty.
QHash<QString, QString> readMap(const Json& record, const char* key)
{
    QHash<QString, QString> map;
    auto it = record.find(key);
    if (it == record.end())
        return map;
    if (!it->is_object())
        throw StorageError(QStringLiteral("\"%1\" is not an object").arg(QLatin1String(key)));
    for (auto entry = it->begin(); entry != it->end(); ++entry) {
        if (!entry.value().is_string())
            throw StorageError(QStringLiteral("an entry of \"%1\" is not a string").arg(QLatin1String(key)));
        map.insert(QString::fromStdString(entry.key()),
                   QString::fromStdString(entry.value().get_ref<const std::string&>()));
    }
    return map;
}

Json writeMap(const QHash<QString, QString>& map)
{
    // Sorted, so the file does not change with the hash order.
    QStringList keys = map.keys();
    keys.sort();
    // ordered_json keeps insertion order, so inserting the sorted keys fixes the order of the keys
    // in the written text.
    Json object = Json::object();
    for (const QString& key : keys)
        object[key.toStdString()] = map.value(key).toStdString();
    return object;
}

} // namespace

StageOwnership::StageOwnership(QString path, std::function<bool()> current)
    : m_path(std::move(path)), m_current(std::move(current))
{
}

void StageOwnership::read()
{
    // The maps are cleared first, so a missing file yields an empty record rather than the
    // previous one.
    m_servers.clear();
    m_unsynced.clear();
    m_unknown.clear();
    if (!QFileInfo::exists(m_path))
        return;
    try {
        Json record;
        try {
            record = json::parse(readWholeFile(m_path, fileCaps::bookkeepingFile));
        } catch (const json::ParseError& error) {
            // Only a parse error that broke the size limit is reported with the parser's own text.
            if (error.brokeLimit())
                throw StorageError(errorText(error));
        }
        // Text that is not JSON leaves the record null.
        if (!record.is_object())
            throw StorageError(QStringLiteral("not a JSON object"));
        const auto version = record.find("version");
        // The version must equal the number 1; "1" as text or 2 both fail.
        if (version == record.end() || *version != Json(1))
            throw StorageError(QStringLiteral("not version 1"));
        m_servers = readMap(record, "servers");
        m_unsynced = readMap(record, "unsynced");
        m_unknown = readMap(record, "unknown");
    } catch (...) {
        // The maps are cleared again, so a failure partway through (servers read, then unsynced
        // malformed) leaves no partial record.
        m_servers.clear();
        m_unsynced.clear();
        m_unknown.clear();
        throw;
    }
}

void StageOwnership::setAside(const std::exception& error)
{
    // The suffix is the UTC time with milliseconds, so records set aside at different moments get
    // different names.
    const QString target = m_path + QStringLiteral(".unreadable-")
                           + QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMddTHHmmsszzz"));
    // Kept for whoever wants to look; a record that cannot be moved is
    // overwritten by the next save, which loses nothing more.
    QFile::rename(m_path, target);
    devLog(QStringLiteral("[Vellomar] reading the stage accounts failed: %1").arg(errorText(error)));
}

bool StageOwnership::load()
{
    // Pending changes belong to the previous record and are dropped. On failure, m_unreadable
    // makes the next save write even with no changes.
    m_changes.clear();
    m_unreadable = false;
    try {
        read();
    } catch (const std::exception& error) {
        setAside(error);
        m_unreadable = true;
    }
    return !m_unreadable;
}

bool StageOwnership::peek()
{
    // Unlike load, the file stays where it is and m_unreadable stays false, so a later save with
    // no changes writes nothing.
    m_changes.clear();
    m_unreadable = false;
    try {
        read();
    } catch (const std::exception&) {
        // No stage's account is known from it.
        return false;
    }
    return true;
}

void StageOwnership::saveIfChanged()
{
    if ((m_changes.empty() && !m_unreadable) || (m_current && !m_current()))
        return;
    // What another writer recorded since this one read the file stays.
    try {
        // This replaces the in-memory maps with the disk state. The changes are then replayed in
        // order, so the last change to a key wins. If the file went bad meanwhile, the maps start
        // empty and only this object's changes are written.
        read();
    } catch (const std::exception& error) {
        setAside(error);
    }
    for (const Change& change : m_changes) {
        QHash<QString, QString>& map = mapOf(change.map);
        if (change.owner)
            map.insert(change.key, *change.owner);
        else
            map.remove(change.key);
    }
    Json record = Json::object();
    record["version"] = 1;
    record["servers"] = writeMap(m_servers);
    record["unsynced"] = writeMap(m_unsynced);
    // An absent "unknown" reads back as empty through readMap.
    if (!m_unknown.isEmpty())
        record["unknown"] = writeMap(m_unknown);
    const std::string text = record.dump();
    // What its reader would refuse is not written: the record on disk stays.
    if (qint64(text.size()) > fileCaps::bookkeepingFile)
        throw StorageError(QStringLiteral("the stage accounts would take %1 MiB, more than the %2 MiB they may")
                               .arg(double(text.size()) / fileCaps::kMiB, 0, 'f', 1)
                               .arg(fileCaps::bookkeepingFile / fileCaps::kMiB));
    writeFileAtomically(m_path, QByteArray(text.data(), static_cast<qsizetype>(text.size())));
    // Cleared only after writeFileAtomically returns; if it throws, the changes stay for the next
    // save.
    m_changes.clear();
    m_unreadable = false;
}

QHash<QString, QString>& StageOwnership::mapOf(Map map)
{
    switch (map) {
    case Map::servers: return m_servers;
    case Map::unsynced: return m_unsynced;
    // Falls through to the final return, so m_unknown is the result for unknown.
    case Map::unknown: break;
    }
    return m_unknown;
}

void StageOwnership::change(Map which, const QString& key, std::optional<QString> owner)
{
    QHash<QString, QString>& map = mapOf(which);
    auto it = map.find(key);
    // A no-op logs nothing: setting the same owner again, or removing an absent key, adds no
    // Change, so saveIfChanged skips the write.
    if (owner) {
        if (it != map.end() && *it == *owner)
            return;
        map.insert(key, *owner);
    } else {
        if (it == map.end())
            return;
        map.erase(it);
    }
    m_changes.push_back(Change{which, key, std::move(owner)});
}

std::optional<QString> StageOwnership::ownerOfServerId(const QString& serverId) const
{
    auto it = m_servers.constFind(serverId);
    return it == m_servers.constEnd() ? std::nullopt : std::optional<QString>(*it);
}

void StageOwnership::setOwnerOfServerId(const QString& serverId, const QString& userId)
{
    change(Map::servers, serverId, userId);
}

void StageOwnership::forgetServerId(const QString& serverId)
{
    change(Map::servers, serverId, std::nullopt);
}

std::optional<QString> StageOwnership::ownerOfUnsyncedStage(const QString& localId) const
{
    auto it = m_unsynced.constFind(localId);
    return it == m_unsynced.constEnd() ? std::nullopt : std::optional<QString>(*it);
}

void StageOwnership::setOwnerOfUnsyncedStage(const QString& localId, const QString& userId)
{
    change(Map::unsynced, localId, userId);
}

void StageOwnership::forgetUnsyncedStage(const QString& localId)
{
    change(Map::unsynced, localId, std::nullopt);
}

std::optional<QString> StageOwnership::ownerOfStage(const QString& localId,
                                                    const std::optional<QString>& remoteId) const
{
    // An owner recorded for the server id takes precedence; the local id is consulted when there
    // is no remote id or it has no entry.
    if (remoteId)
        if (std::optional<QString> owner = ownerOfServerId(*remoteId))
            return owner;
    return ownerOfUnsyncedStage(localId);
}

bool StageOwnership::namesAccountsOtherThan(const QString& userId) const
{
    const auto other = [&](const QHash<QString, QString>& map) {
        return std::any_of(map.cbegin(), map.cend(), [&](const QString& owner) { return owner != userId; });
    };
    // m_unknown is not checked; its values are empty text, not accounts.
    return other(m_servers) || other(m_unsynced);
}

void StageOwnership::forgetAccount(const QString& userId)
{
    for (const Map which : {Map::servers, Map::unsynced}) {
        const QHash<QString, QString>& map = mapOf(which);
        QStringList keys;
        // The keys are gathered first because change() erases from the same map being walked.
        for (auto it = map.cbegin(); it != map.cend(); ++it)
            if (*it == userId)
                keys.push_back(it.key());
        for (const QString& key : keys)
            change(which, key, std::nullopt);
    }
}

bool StageOwnership::isUnknown(const QString& localId) const
{
    return m_unknown.contains(localId);
}

void StageOwnership::setUnknown(const QString& localId, bool unknown)
{
    // An unknown entry maps to empty text; only the presence of the key matters to isUnknown.
    change(Map::unknown, localId, unknown ? std::optional<QString>(QString()) : std::nullopt);
}

} // namespace vellomar
