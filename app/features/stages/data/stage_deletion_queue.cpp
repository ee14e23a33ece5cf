/*
 * Keeps the server ids of deleted stages in a JSON array file, with a JSON object file beside it
 * holding what is known of each id. Every public call reads the files afresh. `read` turns a bad
 * queue into an error text rather than throwing, and `details` turns a bad details file into an
 * empty list. `add` writes the details before the ids and moves an unreadable queue aside before
 * starting a new one. `remove` writes the ids first and then drops that id's details.
 */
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

#include <algorithm>
#include <string>
#include <utility>

namespace vellomar {

using Json = nlohmann::ordered_json;

namespace {

// Written only when its reader takes it: the file on disk stays otherwise.
QByteArray boundedText(const Json& value, const char* what)
{
    // `dump()` with no indent gives compact text, so the size checked here is exactly the byte
    // count that will be written.
    const std::string text = value.dump();
    if (qint64(text.size()) > fileCaps::bookkeepingFile)
        throw StorageError(QStringLiteral("the %1 would take %2 MiB, more than the %3 MiB it may")
                               .arg(QLatin1String(what))
                               .arg(double(text.size()) / fileCaps::kMiB, 0, 'f', 1)
                               .arg(fileCaps::bookkeepingFile / fileCaps::kMiB));
    return QByteArray(text.data(), static_cast<qsizetype>(text.size()));
}

// A missing key or a value of the wrong type gives nullopt rather than throwing, so one odd field
// does not lose the rest of its entry.
std::optional<QString> textMember(const Json& object, const char* key)
{
    const auto it = object.find(key);
    if (it == object.end() || !it->is_string())
        return std::nullopt;
    return QString::fromStdString(it->get_ref<const std::string&>());
}

} // namespace

// Only a final ".json" is replaced: "pending_deletes.json" gives "pending_deletes.info", while
// "queue" gives "queue.info".
StageDeletionQueue::StageDeletionQueue(QString path)
    : m_path(std::move(path))
{
    // Beside it, not ending in ".json": never taken for a stage.
    m_detailsPath = m_path.endsWith(QStringLiteral(".json")) ? m_path.chopped(5) + QStringLiteral(".info")
                                                            : m_path + QStringLiteral(".info");
}

StageDeletionQueue::Contents StageDeletionQueue::read() const
{
    Contents queue;
    // A missing queue is empty with no error, so `add` starts a new file without moving anything
    // aside.
    if (!QFileInfo::exists(m_path))
        return queue;
    try {
        Json value;
        try {
            // An oversized file makes readWholeFile throw, and the outer catch turns that into
            // `queue.error`.
            value = json::parse(readWholeFile(m_path, fileCaps::bookkeepingFile));
        } catch (const json::ParseError& error) {
            // Only a broken limit keeps the parser's own message; any other parse failure leaves
            // `value` null, which the array check then reports.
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
            // Duplicates keep their first position, so ["a","b","a"] gives a, b. `contains` is a
            // linear search, so this loop grows with the square of the count.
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
    // Ids are written in the order given, with no removal of duplicates.
    writeFileAtomically(m_path, boundedText(array, "deletion queue"));
}

std::vector<PendingDeletion> StageDeletionQueue::details() const
{
    std::vector<PendingDeletion> out;
    if (!QFileInfo::exists(m_detailsPath))
        return out;
    try {
        const Json value = json::parse(readWholeFile(m_detailsPath, fileCaps::bookkeepingFile));
        if (!value.is_object())
            throw StorageError(QStringLiteral("not a JSON object"));
        for (auto it = value.begin(); it != value.end(); ++it) {
            // A value that is not an object is skipped, and the other entries still load.
            if (!it->is_object())
                continue;
            out.push_back(PendingDeletion{QString::fromStdString(it.key()), textMember(*it, "deletedAt"),
                                          textMember(*it, "syncedAt"), textMember(*it, "ownerUserId")});
        }
    } catch (const std::exception& error) {
        // The ids still go, as they did before their details were kept.
        devLog(QStringLiteral("[Vellomar] reading pending deletion details failed: %1").arg(errorText(error)));
        // Nothing from a half-read file is returned: the caller sees either every detail or none.
        out.clear();
    }
    return out;
}

void StageDeletionQueue::writeDetails(const std::vector<PendingDeletion>& details) const
{
    Json object = Json::object();
    for (const PendingDeletion& deletion : details) {
        Json element = Json::object();
        const std::pair<const char*, const std::optional<QString>*> known[] = {
            {"deletedAt", &deletion.deletedAt}, {"syncedAt", &deletion.syncedAt},
            {"ownerUserId", &deletion.ownerUserId}};
        for (const auto& [key, value] : known)
            if (*value)
                element[key] = (*value)->toStdString();
        object[deletion.remoteId.toStdString()] = std::move(element);
    }
    writeFileAtomically(m_detailsPath, boundedText(object, "deletion details"));
}

std::vector<PendingDeletion> StageDeletionQueue::entries() const
{
    const QStringList queued = ids();
    const std::vector<PendingDeletion> known = details();
    std::vector<PendingDeletion> out;
    out.reserve(std::size_t(queued.size()));
    for (const QString& id : queued) {
        // Each queued id is matched by a linear search. An id with no details gets every field
        // empty, in its queue position.
        const auto it = std::find_if(known.begin(), known.end(), [&](const PendingDeletion& d) { return d.remoteId == id; });
        out.push_back(it != known.end() ? *it : PendingDeletion{id, {}, {}, {}});
    }
    return out;
}

void StageDeletionQueue::moveAside(const QString& reason) const
{
    // Not ending in ".json", so it is never taken for a stage.
    const QString stem = m_path + QStringLiteral(".unreadable-")
        + QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMddTHHmmsszzz"));
    QString target = stem;
    // If the timestamped name is taken, "-2", "-3" and so on are appended until a free name is
    // found.
    for (int n = 2; QFileInfo::exists(target); ++n)
        target = stem + u'-' + QString::number(n);
    // When the rename fails this throws before the queue is rewritten, so the unreadable file is
    // never overwritten.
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

void StageDeletionQueue::add(const PendingDeletion& deletion) const
{
    const QString& remoteId = deletion.remoteId;
    Contents queue = read();
    // An already-queued id returns early only when the queue could be read. With an unreadable
    // queue the id is unknown, so it is added again.
    if (queue.error.isEmpty() && queue.ids.contains(remoteId))
        return;
    // The details first: a queued id always finds its own, and details of
    // an id not queued (a write cut short) are dropped with the next change.
    std::vector<PendingDeletion> known = details();
    std::erase_if(known, [&](const PendingDeletion& d) {
        // With a readable queue this also drops details of ids no longer queued. With an
        // unreadable queue only this id's old entry goes, since the other ids cannot be known.
        return d.remoteId == remoteId || (queue.error.isEmpty() && !queue.ids.contains(d.remoteId));
    });
    known.push_back(deletion);
    writeDetails(known);
    if (!queue.error.isEmpty())
        moveAside(queue.error);
    // After an error `queue.ids` is empty, so the new queue holds just this id.
    queue.ids.push_back(remoteId);
    write(queue.ids);
}

void StageDeletionQueue::remove(const QString& remoteId) const
{
    Contents queue = read();
    // `removeAll` returns 0 both when the id is absent and when the queue was unreadable (its ids
    // are empty), so neither case writes anything.
    if (queue.ids.removeAll(remoteId) == 0)
        return;
    write(queue.ids);
    std::vector<PendingDeletion> known = details();
    // The details file is rewritten only when an entry for this id was actually there.
    if (std::erase_if(known, [&](const PendingDeletion& d) { return d.remoteId == remoteId; }) > 0)
        writeDetails(known);
}

} // namespace vellomar
