#include "features/stages/data/stage_local_repository.h"

#include "core/json/json_parse.h"
#include "core/log/dev_log.h"
#include "core/log/error_text.h"
#include "core/files/atomic_file.h"
#include "core/platform/background_threads.h"
#include "features/stages/data/stage_deletion_queue.h"
#include "features/stages/data/stage_ownership.h"
#include "core/files/storage_error.h"
#include "features/stages/domain/stage_file_reader.h"
#include "core/values/timestamps.h"
#include "features/auth/data/auth_token_storage.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QFuture>
#include <QPromise>
#include <QSet>
#include <QThreadPool>
#include <QStandardPaths>
#include <QUuid>

#include <nlohmann/json.hpp>

#include <qcoro/qcorofuture.h>

#include <algorithm>
#include <chrono>
#include <exception>
#include <limits>
#include <string>
#include <utility>

namespace vellomar {

namespace {

using Json = nlohmann::ordered_json;

const QString kStagesPath = QStringLiteral("/vellomar/stages");
const QString kThumbsPath = QStringLiteral("/vellomar/thumbs");
const QString kPendingDeletesName = QStringLiteral("pending_deletes.json");
const QString kJsonSuffix = QStringLiteral(".json");

// A stage file by its name alone: ends in ".json" (exactly, case matters)
// and is not the deletion queue.
bool isStageFileName(const QString& name)
{
    return name.endsWith(kJsonSuffix) && !name.endsWith(kPendingDeletesName);
}

// The stage files of `folder` in `order`, system entries too (devices, pipes,
// sockets, broken links): a reader refuses each with a message instead of
// passing over it unseen.
QStringList stageFileNamesIn(const QString& folder, QDir::SortFlags order = QDir::Name)
{
    const QDir dir(folder);
    if (!dir.isReadable())
        throw StorageError(QStringLiteral("cannot list the folder %1").arg(folder));
    QStringList names = dir.entryList(QDir::Files | QDir::System, order);
    names.removeIf([](const QString& name) { return !isStageFileName(name); });
    return names;
}

// A stage file of a listing, with its identity when it could be had.
struct ListedFile {
    QString name;
    std::optional<FileIdentity> identity;
};

// The stage files in `folder`, the newest written first (by name at the same
// time). The times come from the files themselves: QDir's sort by time turns
// each file's time into local time at every comparison, which for thousands
// of files took longer than reading the first of them.
std::vector<ListedFile> stageFilesNewestFirst(const QString& folder)
{
    const QStringList names = stageFileNamesIn(folder, QDir::Unsorted);
    std::vector<ListedFile> files;
    files.reserve(std::size_t(names.size()));
    for (const QString& name : names) {
        FileIdentity identity;
        const bool there = fileIdentityAt(folder + u'/' + name, identity);
        files.push_back(ListedFile{name, there ? std::optional<FileIdentity>(identity) : std::nullopt});
    }
    const auto time = [](const ListedFile& file) {
        return file.identity ? file.identity->modifiedNs : std::numeric_limits<qint64>::min();
    };
    std::sort(files.begin(), files.end(), [&](const ListedFile& a, const ListedFile& b) {
        return time(a) != time(b) ? time(a) > time(b) : a.name < b.name;
    });
    return files;
}

// The local id of a stage file name: only the final ".json" goes.
QString idOfFileName(const QString& name) { return name.chopped(kJsonSuffix.size()); }

std::optional<QString> optionalString(const Json& object, const char* key)
{
    const auto it = object.find(key);
    if (it == object.end() || it->is_null())
        return std::nullopt;
    if (!it->is_string())
        throw StorageError(QStringLiteral("\"%1\" is not a string").arg(QLatin1String(key)));
    return QString::fromStdString(it->get_ref<const std::string&>());
}

Json parseObject(const QByteArray& bytes)
{
    Json value;
    try {
        value = json::parse(bytes);
    } catch (const json::ParseError& error) {
        throw StorageError(error.brokeLimit() ? errorText(error) : QStringLiteral("not valid JSON"));
    }
    if (!value.is_object())
        throw StorageError(QStringLiteral("not a JSON object"));
    return value;
}

// What a save takes over from the stored copy: the synchronisation's
// bookkeeping, which the stored file holds as the synchronisation left it
// (a document kept open in the editor has only what it held when opened).
struct StoredBookkeeping {
    std::optional<QString> createdAt;
    std::optional<QString> remoteId;
    std::optional<QString> syncedAt;
    std::optional<QString> syncedUpdatedAt;
    std::optional<QString> ownerUserId;
    std::optional<QString> tooLargeUpdatedAt;
};

// None when the stored file's keys have the wrong types.
std::optional<StoredBookkeeping> bookkeepingOf(const StageFileFacts& facts)
{
    if (!facts.bookkeepingError().isEmpty())
        return std::nullopt;
    return StoredBookkeeping{facts.createdAt.value(),       facts.remoteId.value(),
                             facts.syncedAt.value(),        facts.syncedUpdatedAt.value(),
                             facts.ownerUserId.value(),     facts.tooLargeUpdatedAt.value()};
}

// What the file at `path` holds of its bookkeeping, read without building the
// document (the autosave reads this on the window's thread, and a large
// stage's tree took most of the save); an error when it cannot be read.
StageFileFacts storedFacts(const QString& path)
{
    StageFileFacts facts;
    try {
        facts = readStageFileFacts(readWholeFile(path), StageFileScope::texts);
    } catch (const std::exception& error) {
        facts = StageFileFacts{};
        facts.error = errorText(error);
    }
    return facts;
}

QString newStageId() { return QUuid::createUuid().toString(QUuid::WithoutBraces); }

bool isHexDigit(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= u'0' && u <= u'9') || (u >= u'a' && u <= u'f') || (u >= u'A' && u <= u'F');
}

} // namespace

StageLocalRepository::StageLocalRepository(QString documentsFolder) : m_documentsFolder(std::move(documentsFolder)) {}

bool StageLocalRepository::isValidStageId(const QString& id)
{
    // xxxxxxxx-xxxx-4xxx-[89ab]xxx-xxxxxxxxxxxx
    if (id.size() != 36)
        return false;
    for (qsizetype i = 0; i < id.size(); ++i) {
        const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        if (dash ? id[i] != u'-' : !isHexDigit(id[i]))
            return false;
    }
    const char16_t variant = id[19].toLower().unicode();
    return id[14] == u'4' && (variant == u'8' || variant == u'9' || variant == u'a' || variant == u'b');
}

QString StageLocalRepository::baseDirPath() const
{
    if (m_documentsFolder.isEmpty() || !QDir::isAbsolutePath(m_documentsFolder))
        throw StorageError(QStringLiteral("the documents folder is not an absolute path: \"%1\"").arg(m_documentsFolder));
    QString path = QDir::cleanPath(m_documentsFolder);
    // cleanPath keeps the root's own slash.
    if (path.endsWith(u'/'))
        path.chop(1);
    return path;
}

QString StageLocalRepository::stagesFolder() const
{
    const QString path = baseDirPath() + kStagesPath;
    if (!QDir().mkpath(path))
        throw StorageError(QStringLiteral("cannot make the folder %1").arg(path));
    return path;
}

QString StageLocalRepository::thumbnailsFolder() const { return baseDirPath() + kThumbsPath; }

QString StageLocalRepository::stageFile(const QString& id) const
{
    if (!isValidStageId(id))
        throw StorageError(QStringLiteral("not a stage id"));
    return stagesFolder() + u'/' + id + kJsonSuffix;
}

QString StageLocalRepository::thumbnailFile(const QString& id) const
{
    if (!isValidStageId(id))
        throw StorageError(QStringLiteral("not a stage id"));
    return thumbnailsFolder() + u'/' + id + QStringLiteral(".png");
}

QString StageLocalRepository::stageAccountsFile() const
{
    return baseDirPath() + QStringLiteral("/vellomar/stage_accounts.json");
}

QString StageLocalRepository::pendingDeletesFile() const { return stagesFolder() + u'/' + kPendingDeletesName; }

std::optional<QString> StageLocalRepository::signedInAccount() const
{
    if (!m_signedInAccount)
        return std::nullopt;
    std::optional<QString> account = m_signedInAccount();
    if (account && account->isEmpty())
        return std::nullopt;
    return account;
}

std::optional<QString> stageAccountOf(const QString& id, const StageFileFacts& facts, const StageOwnership& record,
                                      bool recordReadable, bool& unknown)
{
    unknown = false;
    if (facts.error.isEmpty()) {
        // An account named in a form no program writes tells nothing: whose
        // it is cannot be known.
        if (facts.ownerUserId.state == StageFileFacts::Text::wrongType) {
            unknown = true;
            return std::nullopt;
        }
        if (std::optional<QString> own = facts.ownerUserId.value())
            return own;
    }
    const std::optional<QString> remoteId = facts.error.isEmpty() ? facts.remoteId.value() : std::nullopt;
    if (std::optional<QString> recorded = record.ownerOfStage(id, remoteId))
        return recorded;
    // A record that cannot be read may have named it: fail closed.
    unknown = !recordReadable || record.isUnknown(id);
    return std::nullopt;
}

bool mayTouchStage(const std::optional<QString>& owner, bool unknown, const std::optional<QString>& account)
{
    if (unknown)
        return false;
    return !owner || (account && *owner == *account);
}

StageLocalRepository::StageAccess StageLocalRepository::accessTo(const QString& id, const StageFileFacts& facts) const
{
    StageOwnership record(stageAccountsFile());
    const bool readable = record.peek();
    StageAccess access;
    access.owner = stageAccountOf(id, facts, record, readable, access.ownerUnknown);
    access.account = signedInAccount();
    access.toldApart = bool(m_signedInAccount);
    return access;
}

QString StageLocalRepository::refusal(const StageAccess& access)
{
    if (!access.toldApart || mayTouchStage(access.owner, access.ownerUnknown, access.account))
        return {};
    if (access.ownerUnknown)
        return QStringLiteral("the account it belongs to is not known");
    if (!access.account)
        return QStringLiteral("it belongs to an account, and the signed-in account is not known");
    return QStringLiteral("it belongs to another account");
}

void StageLocalRepository::ensureMayTouch(const QString& id, const StageAccess& access, const char* what)
{
    if (const QString why = refusal(access); !why.isEmpty())
        throw StorageError(QStringLiteral("cannot %1 stage %2: %3").arg(QLatin1String(what), id, why));
}

void StageLocalRepository::writeScene(const QString& path, const StageScene& scene)
{
    writeFileAtomically(path, encodeStageScene(scene));
}

QStringList StageLocalRepository::stageFileNames() const
{
    return stageFileNamesIn(stagesFolder());
}

QCoro::Task<QString> StageLocalRepository::saveStage(StageScene scene)
{
    const std::chrono::system_clock::time_point clock = m_clock();
    const QString now = iso8601Utc(clock);
    const QString id = scene.id.value_or(newStageId());
    const QString path = stageFile(id);
    const bool isNew = !QFileInfo::exists(path);

    StageScene copy = std::move(scene);
    copy.id = id;
    const std::optional<QString> account = signedInAccount();
    if (!isNew) {
        const StageFileFacts facts = storedFacts(path);
        const StageAccess access = accessTo(id, facts);
        // Saving keeps the stage whose it is: refused only when it is known
        // to be another account's than the one known to be signed in (an
        // open editor whose account cannot be read loses nothing).
        if (access.toldApart && access.owner && access.account && *access.owner != *access.account)
            ensureMayTouch(id, access, "save");
        if (const std::optional<StoredBookkeeping> stored = bookkeepingOf(facts)) {
            copy.remoteId = stored->remoteId;
            copy.syncedAt = stored->syncedAt;
            copy.syncedUpdatedAt = stored->syncedUpdatedAt;
            copy.tooLargeUpdatedAt = stored->tooLargeUpdatedAt;
            if (!copy.createdAt)
                copy.createdAt = stored->createdAt;
        }
        // Whose it is: the file's own, else the record's.
        copy.ownerUserId = access.owner;
    }
    // A stage written anew keeps the account its document names (an editor
    // saving a stage that was removed while it was open: the edit goes to
    // its account, which the next synchronisation pushes it to).
    if (isNew && !copy.ownerUserId)
        copy.ownerUserId = account;
    if (!copy.createdAt)
        copy.createdAt = now;
    // A file written before the copy exchanged was kept names it by its sync
    // time (see StageSyncState::hasLocalChanges).
    copy.updatedAt = saveTimestamp(clock, copy.syncedUpdatedAt ? copy.syncedUpdatedAt : copy.syncedAt);
    writeScene(path, copy);
    // A stage made here belongs to the account that made it, whoever signs
    // in before it is first synchronised.
    if (isNew && copy.ownerUserId) {
        StageOwnership record(stageAccountsFile());
        record.peek();
        record.setOwnerOfUnsyncedStage(id, *copy.ownerUserId);
        record.saveIfChanged();
    }
    co_return id;
}

QCoro::Task<std::optional<StageScene>> StageLocalRepository::loadStage(QString id)
{
    std::optional<StageScene> result;
    try {
        const QString path = stageFile(id);
        if (QFileInfo::exists(path)) {
            const QByteArray bytes = readWholeFile(path);
            if (const QString why = refusal(accessTo(id, readStageFileFacts(bytes, StageFileScope::texts)));
                !why.isEmpty())
                throw StorageError(why);
            result = decodeStageScene(bytes);
            // The file's name is the id, whatever the content says.
            result->id = id;
        }
    } catch (const std::exception& error) {
        devLog(QStringLiteral("[Vellomar] failed to load stage %1: %2").arg(id, errorText(error)));
        result.reset();
    }
    co_return result;
}

StageListingPlace StageLocalRepository::listingPlace() const
{
    return StageListingPlace{stagesFolder(), thumbnailsFolder(), stageAccountsFile(), signedInAccount(),
                             bool(m_signedInAccount), m_listingMemory};
}

QCoro::Task<std::vector<StageSummary>> StageLocalRepository::listStages()
{
    QStringList problems;
    std::vector<StageSummary> rows = readStageSummaries(listingPlace(), problems);
    for (const QString& problem : problems)
        devLog(problem);
    co_return rows;
}

namespace {

// What a reading on the pool gives back.
struct ReadOutcome {
    std::vector<StageSummary> rows;
    QStringList problems;
    std::optional<QString> error;
};

// Listings are read on a thread of their own, at a lower priority than the
// window's (one at a time: a second waits for the first, whose files it
// then mostly finds in the memory).
QThreadPool& listingReaders()
{
    static QThreadPool* const pool = [] {
        auto* readers = new QThreadPool;
        readers->setMaxThreadCount(1);
        // A reading still under way ends before the application does (a
        // screen that goes asks its reading to stop).
        endBeforeTheApplication(readers);
        return readers;
    }();
    return *pool;
}

// Reads `place` on the listing thread. The batches and then
// the outcome come back through the events of `home`'s thread, in the order
// they were sent: no batch arrives after the outcome.
QFuture<ReadOutcome> readOnPool(const StageListingPlace& place, StageRowsSink onRows, std::stop_token stop,
    QObject* home)
{
    auto promise = std::make_shared<QPromise<ReadOutcome>>();
    QFuture<ReadOutcome> done = promise->future();
    promise->start();
    auto sink = std::make_shared<StageRowsSink>(std::move(onRows));
    listingReaders().start([place, stop, home, promise, sink] {
        lowerThisThreadsPriority();
        ReadOutcome outcome;
        StageRowsSink post;
        if (*sink) {
            post = [home, stop, sink](std::vector<StageSummary> rows) {
                QMetaObject::invokeMethod(
                    home,
                    [stop, sink, rows = std::move(rows)]() mutable {
                        if (!stop.stop_requested())
                            (*sink)(std::move(rows));
                    },
                    Qt::QueuedConnection);
            };
        }
        try {
            outcome.rows = readStageSummaries(place, outcome.problems, post, stop);
        } catch (const std::exception& error) {
            outcome.error = errorText(error);
        }
        // Finished here: the future tells its watcher on `home`'s thread
        // through that thread's events, after the batches sent before. (A
        // promise left to finish in a queued call could be dropped while the
        // application empties its event queue, and its cancelling would then
        // wait for that very queue.)
        promise->addResult(std::move(outcome));
        promise->finish();
    });
    return done;
}

} // namespace

QCoro::Task<std::vector<StageSummary>> StageLocalRepository::readStages(StageRowsSink onRows, std::stop_token stop)
{
    const StageListingPlace place = listingPlace();
    // Lives until the outcome has come back, after every batch.
    QObject home;
    QFuture<ReadOutcome> done = readOnPool(place, std::move(onRows), stop, &home);
    // Awaited without its result, which is then moved out: thousands of
    // rows are not copied on the window's thread.
    co_await QFuture<void>(done);
    ReadOutcome outcome = done.takeResult();
    for (const QString& problem : outcome.problems)
        devLog(problem);
    if (outcome.error)
        throw StorageError(*outcome.error);
    co_return std::move(outcome.rows);
}

namespace {

struct TimedRow {
    std::optional<Iso8601Instant> time;
    StageSummary summary;
};

} // namespace

bool listedBeforeAt(const std::optional<Iso8601Instant>& ta, const QString& ida,
                    const std::optional<Iso8601Instant>& tb, const QString& idb)
{
    if (ta.has_value() != tb.has_value())
        return ta.has_value();
    if (ta && *ta != *tb)
        return *ta > *tb;
    return ida < idb;
}

bool listedBefore(const StageSummary& a, const StageSummary& b)
{
    return listedBeforeAt(instantOf(a.updatedAt), a.stageId, instantOf(b.updatedAt), b.stageId);
}

std::optional<StageListingMemory::Entry> StageListingMemory::find(const QString& name,
                                                                  const FileIdentity& identity) const
{
    const std::lock_guard lock(m_mutex);
    const auto at = m_entries.constFind(name);
    if (at == m_entries.cend() || !(at->identity == identity))
        return std::nullopt;
    return *at;
}

void StageListingMemory::keep(const QString& name, Entry entry)
{
    const std::lock_guard lock(m_mutex);
    m_entries.insert(name, std::move(entry));
}

void StageListingMemory::keepOnly(const QSet<QString>& names)
{
    const std::lock_guard lock(m_mutex);
    m_entries.removeIf([&](const auto& entry) { return !names.contains(entry.key()); });
}

namespace {

// What the file holds for a listing: taken from `memory` when the file is
// the one read before (by the identity the listing found), else read now (and
// kept when it could be read). Throws when the file cannot be read.
StageListingMemory::Entry listingEntry(const QString& folder, const ListedFile& file, const QString& id,
                                       StageListingMemory* memory)
{
    const QString& name = file.name;
    const QString path = folder + u'/' + name;
    if (memory && file.identity) {
        if (std::optional<StageListingMemory::Entry> known = memory->find(name, *file.identity))
            return std::move(*known);
    }
    StageListingMemory::Entry entry;
    const QByteArray bytes = readWholeFile(path, fileCaps::stageFile, &entry.identity);
    // One reading gives the row and whose the stage is.
    StageFileFacts facts;
    try {
        facts = readStageFileFacts(bytes);
    } catch (const std::exception& error) {
        facts.error = errorText(error);
    }
    entry.facts.error = facts.error;
    if (facts.error.isEmpty()) {
        entry.facts.remoteId = facts.remoteId;
        entry.facts.ownerUserId = facts.ownerUserId;
    }
    entry.summary = StageSummary::fromFacts(id, std::move(facts));
    if (memory)
        memory->keep(name, entry);
    return entry;
}

} // namespace

std::vector<StageSummary> readStageSummaries(const StageListingPlace& place, QStringList& problems,
    const StageRowsSink& onRows, std::stop_token stop)
{
    // Newest written first: the rows then mostly arrive in list order, and a
    // list shown while it is read grows at its end.
    const std::vector<ListedFile> files = stageFilesNewestFirst(place.stagesFolder);
    // One listing of the thumbnails instead of one look-up per stage.
    const QStringList thumbList = QDir(place.thumbnailsFolder).entryList(QDir::Files);
    const QSet<QString> thumbNames(thumbList.begin(), thumbList.end());
    StageListingMemory* const memory = place.memory.get();

    // Only the signed-in account's stages, and those of no account; none
    // whose account cannot be told.
    StageOwnership record(place.accountsFile);
    const bool recordReadable = record.peek();

    // Batches go out early at first, so that the first rows show at once,
    // then less often.
    std::vector<StageSummary> batch;
    QElapsedTimer sinceBatch;
    sinceBatch.start();
    bool firstSent = false;
    const auto sendBatch = [&](bool last) {
        if (!onRows || batch.empty())
            return;
        const qint64 waited = sinceBatch.elapsed();
        const bool due = firstSent ? batch.size() >= 256 || waited >= 40 : batch.size() >= 16 || waited >= 10;
        if (!due && !last)
            return;
        onRows(std::exchange(batch, {}));
        firstSent = true;
        sinceBatch.restart();
    };

    std::vector<TimedRow> rows;
    rows.reserve(files.size());
    // The first few files skipped get a line each, the rest one line with
    // their count: thousands of strays must not write thousands of lines at
    // every listing.
    constexpr int kSkippedFilesNamed = 3;
    int skipped = 0;
    const auto skip = [&](const QString& name, const QString& reason) {
        if (++skipped <= kSkippedFilesNamed)
            problems << QStringLiteral("[Vellomar] listing stage file %1 failed: %2").arg(name, reason);
    };
    bool stopped = false;
    for (const ListedFile& file : files) {
        const QString& name = file.name;
        if (stop.stop_requested()) {
            stopped = true;
            break;
        }
        const QString id = idOfFileName(name);
        if (!StageLocalRepository::isValidStageId(id)) {
            skip(name, QStringLiteral("the name is not a stage id"));
            continue;
        }
        StageListingMemory::Entry entry;
        try {
            entry = listingEntry(place.stagesFolder, file, id, memory);
        } catch (const std::exception& error) {
            // One file never ends the listing of the others.
            skip(name, errorText(error));
            continue;
        }
        bool unknown = false;
        const std::optional<QString> owner = stageAccountOf(id, entry.facts, record, recordReadable, unknown);
        if (place.accountsToldApart && !mayTouchStage(owner, unknown, place.account))
            continue;
        if (!entry.summary) {
            skip(name, QStringLiteral("not a readable stage"));
            continue;
        }
        StageSummary summary = std::move(*entry.summary);
        const QString thumbName = id + QStringLiteral(".png");
        if (thumbNames.contains(thumbName))
            summary.thumbnailPath = place.thumbnailsFolder + u'/' + thumbName;
        const std::optional<Iso8601Instant> time = instantOf(summary.updatedAt);
        if (onRows)
            batch.push_back(summary);
        rows.push_back(TimedRow{time, std::move(summary)});
        sendBatch(false);
    }
    sendBatch(true);
    // Files that went are forgotten.
    if (memory && !stopped) {
        QSet<QString> names;
        names.reserve(qsizetype(files.size()));
        for (const ListedFile& file : files)
            names.insert(file.name);
        memory->keepOnly(names);
    }

    if (skipped > kSkippedFilesNamed)
        problems << QStringLiteral("[Vellomar] listing stage files skipped %1 more files that are not readable stages")
                        .arg(skipped - kSkippedFilesNamed);

    std::sort(rows.begin(), rows.end(), [](const TimedRow& a, const TimedRow& b) {
        return listedBeforeAt(a.time, a.summary.stageId, b.time, b.summary.stageId);
    });
    std::vector<StageSummary> result;
    result.reserve(rows.size());
    for (TimedRow& row : rows)
        result.push_back(std::move(row.summary));
    return result;
}

QCoro::Task<void> StageLocalRepository::deleteStage(QString id, bool tombstone)
{
    const QString path = stageFile(id);
    if (!QFileInfo::exists(path))
        co_return;
    const StageFileFacts facts = storedFacts(path);
    const StageAccess access = accessTo(id, facts);
    ensureMayTouch(id, access, "delete");
    if (tombstone) {
        std::optional<QString> remoteId;
        std::optional<QString> syncedAt;
        try {
            const Json stored = parseObject(readWholeFile(path));
            remoteId = optionalString(stored, "remoteId");
            syncedAt = optionalString(stored, "syncedAt");
        } catch (const std::exception& error) {
            throw StorageError(
                QStringLiteral("cannot read the server id of stage %1, so it is kept: %2").arg(id, errorText(error)));
        }
        // Queued first: a stage deleted here but not on the server would be
        // pulled back by the next synchronisation. With it go when it was
        // deleted and the server copy it last saw, so that a later edit made
        // elsewhere is not deleted with it.
        if (remoteId)
            co_await addPendingDelete(*remoteId, syncedAt, access.owner ? access.owner : access.account);
    }
    QFile file(path);
    if (!file.remove())
        throw StorageError(QStringLiteral("cannot delete %1: %2").arg(path, file.errorString()));
    co_await deleteThumbnail(id);
}

QCoro::Task<void> StageLocalRepository::deleteThumbnail(QString id)
{
    const QString path = thumbnailFile(id);
    QFile file(path);
    if (file.exists() && !file.remove())
        throw StorageError(QStringLiteral("cannot delete %1: %2").arg(path, file.errorString()));
    co_return;
}

QCoro::Task<void> StageLocalRepository::writeThumbnail(QString id, QByteArray png)
{
    const QString path = thumbnailFile(id);
    const QString folder = thumbnailsFolder();
    if (!QDir().mkpath(folder))
        throw StorageError(QStringLiteral("cannot make the folder %1").arg(folder));
    writeFileAtomically(path, png);
    co_return;
}

void StageLocalRepository::setSyncKeys(const QString& id, std::initializer_list<SyncKey> keys, const char* what)
{
    const QString path = stageFile(id);
    if (!QFileInfo::exists(path))
        return;
    const QByteArray bytes = readWholeFile(path);
    // Ordered, so every other key stays where it was.
    Json map;
    QString reason;
    try {
        map = json::parse(bytes);
    } catch (const json::ParseError& error) {
        if (error.brokeLimit())
            reason = QStringLiteral(" (%1)").arg(errorText(error));
    }
    if (!map.is_object())
        throw StorageError(
            QStringLiteral("cannot %1 %2: it does not hold a JSON object%3").arg(QLatin1String(what), path, reason));
    for (const SyncKey& key : keys) {
        if (key.value)
            json::setMember(map, key.name, Json(key.value->toStdString()));
        else if (key.nullWhenNone)
            json::setMember(map, key.name, Json(nullptr));
        else
            map.erase(key.name);
    }
    const std::string text = map.dump();
    // Keys a file lacked make it larger: it must still read back.
    checkStageFileSize(json::countValues(map), static_cast<std::int64_t>(text.size()));
    writeFileAtomically(path, QByteArray(text.data(), static_cast<qsizetype>(text.size())));
}

QCoro::Task<void> StageLocalRepository::markSynced(QString id, QString remoteId, QString syncedAt,
                                                   std::optional<QString> syncedUpdatedAt,
                                                   std::optional<QString> ownerUserId)
{
    std::optional<QString> owner = std::move(ownerUserId);
    if (!owner) {
        // Whose it was stays.
        const std::optional<StageSyncState> state = readSyncState(id);
        if (state && state->error.isEmpty())
            owner = state->ownerUserId;
    }
    setSyncKeys(id,
                {{"remoteId", remoteId, true},
                 {"syncedAt", syncedAt, true},
                 {"syncedUpdatedAt", syncedUpdatedAt, false},
                 {"tooLargeUpdatedAt", std::nullopt, false},
                 {"ownerUserId", owner, false}},
                "mark as synchronised");
    co_return;
}

QCoro::Task<void> StageLocalRepository::markTooLarge(QString id, QString updatedAt)
{
    const std::optional<StageSyncState> state = readSyncState(id);
    if (!state || !state->error.isEmpty())
        co_return;
    setSyncKeys(id, {{"tooLargeUpdatedAt", updatedAt, false}}, "mark as too large");
}

QCoro::Task<void> StageLocalRepository::setOwner(QString id, QString ownerUserId)
{
    const std::optional<StageSyncState> state = readSyncState(id);
    if (!state || !state->error.isEmpty() || state->ownerUserId == ownerUserId)
        co_return;
    setSyncKeys(id, {{"ownerUserId", ownerUserId, false}}, "record the account of");
}

QCoro::Task<void> StageLocalRepository::clearRemoteId(QString id)
{
    setSyncKeys(id,
                {{"remoteId", std::nullopt, true},
                 {"syncedAt", std::nullopt, true},
                 {"syncedUpdatedAt", std::nullopt, false},
                 {"tooLargeUpdatedAt", std::nullopt, false}},
                "clear the server id of");
    co_return;
}

QCoro::Task<void> StageLocalRepository::savePulledStage(StageScene scene, QString localId, QString serverUpdatedAt,
                                                        std::optional<QString> ownerUserId)
{
    const QString path = stageFile(localId);
    StageScene copy = std::move(scene);
    copy.id = localId;
    if (!copy.createdAt)
        copy.createdAt = iso8601Utc(m_clock());
    copy.updatedAt = serverUpdatedAt;
    copy.syncedAt = serverUpdatedAt;
    copy.syncedUpdatedAt = serverUpdatedAt;
    copy.tooLargeUpdatedAt.reset();
    // The account it was pulled for; nothing the server's copy says.
    copy.ownerUserId = std::move(ownerUserId);
    writeScene(path, copy);
    co_return;
}

QCoro::Task<QMap<QString, QString>> StageLocalRepository::remoteIdIndex()
{
    const QStringList names = stageFileNames();
    const QString folder = stagesFolder();
    QMap<QString, QString> index;
    for (const QString& name : names) {
        const QString id = idOfFileName(name);
        if (!isValidStageId(id))
            continue;
        try {
            const StageScene scene = decodeStageScene(readWholeFile(folder + u'/' + name));
            if (scene.remoteId)
                index.insert(*scene.remoteId, id);
        } catch (const std::exception&) {
            // An unreadable file is simply not part of the index.
        }
    }
    co_return index;
}

std::vector<StageSyncState> StageLocalRepository::readSyncStates() const
{
    const QStringList names = stageFileNames();
    const QString folder = stagesFolder();
    std::vector<StageSyncState> states;
    states.reserve(static_cast<std::size_t>(names.size()));
    for (const QString& name : names) {
        const QString id = idOfFileName(name);
        if (!isValidStageId(id))
            continue;
        try {
            // A file that vanished since the listing is simply not there.
            if (std::optional<StageSyncState> state = readStageSyncState(folder + u'/' + name, id, false))
                states.push_back(std::move(*state));
        } catch (const StorageError& error) {
            StageSyncState state;
            state.id = id;
            state.error = error.message();
            states.push_back(std::move(state));
        }
    }
    return states;
}

std::optional<StageSyncState> StageLocalRepository::readSyncState(const QString& id) const
{
    return readStageSyncState(stageFile(id), id, true);
}

std::optional<StageFileIdentity> StageLocalRepository::stageFileIdentity(const QString& id) const
{
    // Of the name itself, as the reads see it: a link is not followed.
    StageFileIdentity identity;
    if (!fileIdentityAt(stageFile(id), identity))
        return std::nullopt;
    return identity;
}

QStringList StageLocalRepository::stageIds() const
{
    QStringList ids;
    for (const QString& name : stageFileNames()) {
        const QString id = idOfFileName(name);
        if (isValidStageId(id))
            ids.push_back(id);
    }
    return ids;
}

StageDeletionQueue StageLocalRepository::deletionQueue() const { return StageDeletionQueue(pendingDeletesFile()); }

QCoro::Task<QStringList> StageLocalRepository::pendingDeletes() { co_return deletionQueue().ids(); }

QCoro::Task<std::vector<PendingDeletion>> StageLocalRepository::pendingDeletions()
{
    co_return deletionQueue().entries();
}

QCoro::Task<void> StageLocalRepository::addPendingDelete(QString remoteId, std::optional<QString> syncedAt,
                                                         std::optional<QString> ownerUserId)
{
    deletionQueue().add(PendingDeletion{remoteId, iso8601Utc(m_clock()), std::move(syncedAt),
                                        ownerUserId ? std::move(ownerUserId) : signedInAccount()});
    co_return;
}

QCoro::Task<void> StageLocalRepository::clearPendingDelete(QString remoteId)
{
    // An unreadable queue holds nothing that could be cleared; it is left
    // for addPendingDelete to move aside.
    deletionQueue().remove(remoteId);
    co_return;
}

QCoro::Task<void> StageLocalRepository::deleteAllLocalData()
{
    const QString base = baseDirPath();
    ++m_localDataGeneration;
    const QStringList folders{base + kStagesPath, base + kThumbsPath};
    for (const QString& path : folders) {
        QDir dir(path);
        if (dir.exists() && !dir.removeRecursively())
            throw StorageError(QStringLiteral("cannot delete the folder %1").arg(path));
    }
    // Every stage it names is gone.
    const QString record = stageAccountsFile();
    if (QFileInfo::exists(record) && !QFile::remove(record))
        throw StorageError(QStringLiteral("cannot delete the file %1").arg(record));
    co_return;
}

QCoro::Task<void> StageLocalRepository::deleteLocalDataOf(QString userId)
{
    if (userId.isEmpty())
        throw StorageError(QStringLiteral("no account to delete the stages of"));
    baseDirPath();
    // Work begun before knows nothing that still holds.
    ++m_localDataGeneration;
    StageOwnership record(stageAccountsFile());
    record.load();
    for (const StageSyncState& state : readSyncStates()) {
        const std::optional<QString> owner =
            state.ownerUserId ? state.ownerUserId : record.ownerOfStage(state.id, state.remoteId);
        if (owner != userId)
            continue;
        const QString path = stageFile(state.id);
        QFile file(path);
        if (file.exists() && !file.remove())
            throw StorageError(QStringLiteral("cannot delete %1: %2").arg(path, file.errorString()));
        co_await deleteThumbnail(state.id);
    }
    // The account is gone from the server, and its deletions with it.
    for (const PendingDeletion& deletion : deletionQueue().entries()) {
        const std::optional<QString> owner =
            deletion.ownerUserId ? deletion.ownerUserId : record.ownerOfServerId(deletion.remoteId);
        if (owner == userId)
            deletionQueue().remove(deletion.remoteId);
    }
    record.forgetAccount(userId);
    record.saveIfChanged();
    // Nothing of anyone left: the folders and the record go, as they would
    // with every local stage.
    if (stageFileNames().isEmpty() && deletionQueue().ids().isEmpty())
        co_await deleteAllLocalData();
}

const Provider<StageLocalRepository> stageLocalRepositoryProvider{
    "stageLocalRepositoryProvider", [](ProviderContainer& c) {
        auto repository = std::make_shared<StageLocalRepository>(
            QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation));
        // Held weakly: the session store may go first when the container ends.
        std::weak_ptr<AuthTokenStorage> tokens = c.read(authTokenStorageProvider);
        repository->setSignedInAccount([tokens]() -> std::optional<QString> {
            const std::shared_ptr<AuthTokenStorage> storage = tokens.lock();
            return storage ? storage->knownUserId() : std::nullopt;
        });
        return repository;
    }};

} // namespace vellomar
