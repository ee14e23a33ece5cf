#include "features/stages/data/stage_deletion_queue.h"

#include "core/json/json_parse.h"
#include "core/log/dev_log.h"
#include "core/log/error_text.h"
#include "core/files/atomic_file.h"
#include "core/files/storage_error.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>

#include <nlohmann/json.hpp>

#include <string>
#include <utility>

namespace vellomar {

using Json = nlohmann::ordered_json;

StageDeletionQueue::StageDeletionQueue(QString path) : m_path(std::move(path)) {}

StageDeletionQueue::Contents StageDeletionQueue::read() const
{
    Contents queue;
    if (!QFileInfo::exists(m_path))
        return queue;
    try {
        Json value;
        try {
            value = json::parse(readWholeFile(m_path, fileCaps::bookkeepingFile));
        } catch (const json::ParseError& error) {
            if (error.brokeLimit())
                throw StorageError(errorText(error));
            // Text that is not JSON leaves the value null.
        }
        if (!value.is_array())
            throw StorageError(QStringLiteral("not a JSON array"));
        QStringList ids;
        for (const Json& element : value) {
            if (!element.is_string())
                throw StorageError(QStringLiteral("an element is not a string"));
            const QString id = QString::fromStdString(element.get_ref<const std::string&>());
            if (!ids.contains(id))
                ids.push_back(id);
        }
        queue.ids = std::move(ids);
    } catch (const std::exception& error) {
        queue.error = errorText(error);
    }
    return queue;
}

void StageDeletionQueue::write(const QStringList& ids) const
{
    Json array = Json::array();
    for (const QString& id : ids)
        array.push_back(id.toStdString());
    const std::string text = array.dump();
    writeFileAtomically(m_path, QByteArray(text.data(), static_cast<qsizetype>(text.size())));
}

void StageDeletionQueue::moveAside(const QString& reason) const
{
    // Not ending in ".json", so it is never taken for a stage.
    const QString stem = m_path + QStringLiteral(".unreadable-")
        + QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMddTHHmmsszzz"));
    QString target = stem;
    for (int n = 2; QFileInfo::exists(target); ++n)
        target = stem + u'-' + QString::number(n);
    if (!QFile::rename(m_path, target))
        throw StorageError(QStringLiteral("cannot move the unreadable %1 aside").arg(m_path));
    devLog(QStringLiteral("[Vellomar] reading pending deletions failed: %1; the file was moved to %2")
               .arg(reason, QFileInfo(target).fileName()));
}

QStringList StageDeletionQueue::ids() const
{
    Contents queue = read();
    if (!queue.error.isEmpty())
        devLog(QStringLiteral("[Vellomar] reading pending deletions failed: %1").arg(queue.error));
    return std::move(queue.ids);
}

void StageDeletionQueue::add(const QString& remoteId) const
{
    Contents queue = read();
    if (!queue.error.isEmpty())
        moveAside(queue.error);
    if (queue.error.isEmpty() && queue.ids.contains(remoteId))
        return;
    queue.ids.push_back(remoteId);
    write(queue.ids);
}

void StageDeletionQueue::remove(const QString& remoteId) const
{
    Contents queue = read();
    if (queue.ids.removeAll(remoteId) > 0)
        write(queue.ids);
}

} // namespace vellomar
