#include "features/stages/data/stage_ownership.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>

#include <nlohmann/json.hpp>

#include "core/json/json_parse.h"
#include "core/log/dev_log.h"
#include "core/log/error_text.h"
#include "core/files/atomic_file.h"
#include "core/files/storage_error.h"

namespace vellomar {

namespace {

using Json = nlohmann::ordered_json;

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

void StageOwnership::load()
{
    m_servers.clear();
    m_unsynced.clear();
    m_dirty = false;
    if (!QFileInfo::exists(m_path))
        return;
    try {
        Json record;
        try {
            record = json::parse(readWholeFile(m_path, fileCaps::bookkeepingFile));
        } catch (const json::ParseError& error) {
            if (error.brokeLimit())
                throw StorageError(errorText(error));
        }
        // Text that is not JSON leaves the record null.
        if (!record.is_object())
            throw StorageError(QStringLiteral("not a JSON object"));
        const auto version = record.find("version");
        if (version == record.end() || *version != Json(1))
            throw StorageError(QStringLiteral("not version 1"));
        m_servers = readMap(record, "servers");
        m_unsynced = readMap(record, "unsynced");
    } catch (const std::exception& error) {
        m_servers.clear();
        m_unsynced.clear();
        const QString target = m_path + QStringLiteral(".unreadable-")
                               + QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMddTHHmmsszzz"));
        // Kept for whoever wants to look; a record that cannot be moved is
        // overwritten by the next save, which loses nothing more.
        QFile::rename(m_path, target);
        devLog(QStringLiteral("[Vellomar] reading the stage accounts failed: %1").arg(errorText(error)));
        m_dirty = true;
    }
}

void StageOwnership::saveIfChanged()
{
    if (!m_dirty || (m_current && !m_current()))
        return;
    Json record = Json::object();
    record["version"] = 1;
    record["servers"] = writeMap(m_servers);
    record["unsynced"] = writeMap(m_unsynced);
    const std::string text = record.dump();
    writeFileAtomically(m_path, QByteArray(text.data(), static_cast<qsizetype>(text.size())));
    m_dirty = false;
}

std::optional<QString> StageOwnership::ownerOfServerId(const QString& serverId) const
{
    auto it = m_servers.constFind(serverId);
    return it == m_servers.constEnd() ? std::nullopt : std::optional<QString>(*it);
}

void StageOwnership::setOwnerOfServerId(const QString& serverId, const QString& userId)
{
    auto it = m_servers.find(serverId);
    if (it != m_servers.end() && *it == userId)
        return;
    m_servers.insert(serverId, userId);
    m_dirty = true;
}

void StageOwnership::forgetServerId(const QString& serverId)
{
    m_dirty |= m_servers.remove(serverId) > 0;
}

std::optional<QString> StageOwnership::ownerOfUnsyncedStage(const QString& localId) const
{
    auto it = m_unsynced.constFind(localId);
    return it == m_unsynced.constEnd() ? std::nullopt : std::optional<QString>(*it);
}

void StageOwnership::setOwnerOfUnsyncedStage(const QString& localId, const QString& userId)
{
    auto it = m_unsynced.find(localId);
    if (it != m_unsynced.end() && *it == userId)
        return;
    m_unsynced.insert(localId, userId);
    m_dirty = true;
}

void StageOwnership::forgetUnsyncedStage(const QString& localId)
{
    m_dirty |= m_unsynced.remove(localId) > 0;
}

} // namespace vellomar
