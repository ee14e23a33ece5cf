#pragma once

// The stage files on this machine: one JSON file per stage under
// <documents>/vellomar/stages, named by the stage's local id, the queue of
// server deletions beside them in "pending_deletes.json", and the thumbnail
// pictures under <documents>/vellomar/thumbs. Every operation reads the disk
// afresh; the one thing kept in memory is what a listing read from each stage
// file (StageListingMemory), used again only for a file that is still the
// very one read (same inode, size, modification and change times).
//
// Calling convention: every operation that touches the disk is a
// QCoro::Task, so callers co_await it, but it does its file work on the
// calling thread and finishes before it first returns; it never suspends
// (`readStages` alone reads on another thread: it only reads).
// That is what keeps two read-modify-writes of the same file (an autosave and
// markSynced, two queue updates) from interleaving. The path functions
// (`stagesFolder`, `thumbnailFile` ...) are plain functions.
//
// Failures: readers (`loadStage`, `remoteIdIndex`, `pendingDeletes`) catch
// bad files at their boundary, write one log line and give none or an empty
// result; `listStages` skips a file it cannot read or summarise, with one log
// line for each of the first three and one for the count of the rest. Only regular files are read (a link, a device or a pipe in a
// file's place is refused), stage files up to 64 MiB and the deletion queue
// up to 8 MiB, and their JSON under the limits of core/json/json_parse.h.
// Every writer throws StorageError and changes nothing on disk when it
// fails: whole files are replaced atomically (a link in a file's place is
// replaced, never written through), and a file that does not parse is never
// overwritten blindly.
//
// Accounts: each stage file records its account ("ownerUserId"), and so does
// StageOwnership beside the stages (the one place for files written before
// they carried it). Given the signed-in account (setSignedInAccount), the
// stages of another account are neither listed, loaded, saved over nor
// deleted, so their files stay as their owner left them; a new stage is the
// signed-in account's. Stages of no account (made before accounts were
// recorded, or while none was signed in) are everyone's. It fails closed:
// while the signed-in account is not known (signed out, or its id could not
// be read from the keychain) no stage of an account is listed, loaded or
// deleted, and neither is a stage whose account cannot be told (the record
// cannot be read and the file names none). Saving over a stage is refused
// only when it is known to be another account's than the signed-in one, so
// an open editor never loses an edit.
//
// Ids: a local id is the name of its file without the final ".json", always
// a version-4 UUID. Any other text is refused (StorageError, or none from
// `loadStage`) before a path is built from it.

#include "features/stages/domain/stage_file_reader.h"
#include "features/stages/domain/stage_scene.h"
#include "features/stages/domain/stage_summary.h"
#include "features/stages/data/stage_deletion_queue.h"
#include "features/stages/data/stage_sync_state.h"

#include "core/files/file_access.h"
#include "core/values/timestamps.h"
#include "core/state/provider_container.h"

#include <QByteArray>
#include <QHash>
#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <functional>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <vector>

namespace vellomar {

class StageListingMemory;

// Where a listing of the stages reads: taken on the calling thread, so that
// the reading itself, which touches only these files, may run on any thread.
struct StageListingPlace {
    QString stagesFolder;
    QString thumbnailsFolder;
    // The record of which account each stage is, and the account signed in
    // when known: the stages of other accounts are left out.
    QString accountsFile;
    std::optional<QString> account;
    // False for a repository that was given no account source: every stage
    // is listed.
    bool accountsToldApart = true;
    // What earlier listings read; none reads every file.
    std::shared_ptr<StageListingMemory> memory;
};

// What listings read from each stage file, by file name, so that a listing
// reads again only the files that changed since: the summary (without its
// thumbnail, which is looked up at every listing) and the server id. An entry
// serves only while the file is the one it was read from; a file replaced
// whole has a new inode, and any write changes its change time. Used from
// any thread.
class StageListingMemory {
public:
    struct Entry {
        FileIdentity identity;
        std::optional<StageSummary> summary;
        // Whose the stage is: its "remoteId" and "ownerUserId" (and the
        // error when the file is no JSON object).
        StageFileFacts facts;
    };
    // The entry of `name` when it was read from the file of `identity`.
    std::optional<Entry> find(const QString& name, const FileIdentity& identity) const;
    void keep(const QString& name, Entry entry);
    // Forgets the files not among `names`.
    void keepOnly(const QSet<QString>& names);

private:
    mutable std::mutex m_mutex;
    QHash<QString, Entry> m_entries;
};

// Rows of a listing as they are read, in no particular order.
using StageRowsSink = std::function<void(std::vector<StageSummary>)>;

// The listing of the stage files under `place`: one row per readable stage
// file, newest `updatedAt` first (compared as instants), rows without a
// readable time last, ties by id; `thumbnailPath` set when the thumbnail
// exists. Each file that cannot be read or summarised is left out and adds a
// line to `problems`. When `onRows` is given it receives the rows in batches
// as they are read, on the reading thread; when `stop` is requested the
// reading ends early with what it has. Throws StorageError when the stages
// folder cannot be listed.
std::vector<StageSummary> readStageSummaries(const StageListingPlace& place, QStringList& problems,
    const StageRowsSink& onRows = {}, std::stop_token stop = {});

class StageOwnership;

// The account a stage file belongs to: the one it names itself, else the one
// `record` names for its server id or local id. None when neither names one;
// `unknown` is then set when that cannot be trusted (the record exists but
// could not be read, or could not tell when it was rebuilt).
std::optional<QString> stageAccountOf(const QString& id, const StageFileFacts& facts, const StageOwnership& record,
                                      bool recordReadable, bool& unknown);

// Whether a stage of `owner` may be listed, opened or deleted while
// `account` is signed in (none: not known): one of no account always, one of
// an account only by that account, one whose account is unknown never.
bool mayTouchStage(const std::optional<QString>& owner, bool unknown, const std::optional<QString>& account);

// Whether row `a` comes before row `b` in the listing.
bool listedBefore(const StageSummary& a, const StageSummary& b);
// The same for rows whose times (`instantOf` their `updatedAt`) are known.
bool listedBeforeAt(const std::optional<Iso8601Instant>& timeA, const QString& idA,
                    const std::optional<Iso8601Instant>& timeB, const QString& idB);

class StageLocalRepository {
public:
    // `documentsFolder` is the folder under which "vellomar/" is kept: the
    // platform's documents folder in the app, a temporary folder in tests.
    // It must be an absolute path; every operation refuses an empty or
    // relative one with StorageError (it would put or delete "vellomar/" at
    // the root of the disk or in the working folder).
    explicit StageLocalRepository(QString documentsFolder);
    virtual ~StageLocalRepository() = default;

    // Gives the user id of the account signed in now, or none when that is
    // not known (signed out, or not yet read from the keychain). Without a
    // source (a tool or test that knows no accounts) stages are not told
    // apart by account.
    using AccountSource = std::function<std::optional<QString>()>;
    void setSignedInAccount(AccountSource source) { m_signedInAccount = std::move(source); }
    // Whether stages are told apart by account and the signed-in one is not
    // known: the stages of every account are then hidden.
    bool signedInAccountUnknown() const { return m_signedInAccount && !m_signedInAccount(); }

    // This computer's clock, which stamps saves and deletions.
    void setWallClock(WallClock clock) { m_clock = std::move(clock); }
    const WallClock& wallClock() const { return m_clock; }

    // True for a version-4 UUID in its 36-character text form (either case).
    static bool isValidStageId(const QString& id);

    // <documents>/vellomar/stages; created with missing parents.
    // Throws StorageError when it cannot be made.
    QString stagesFolder() const;
    // <documents>/vellomar/thumbs; not created.
    QString thumbnailsFolder() const;
    // <stages folder>/<id>.json. Throws StorageError for an invalid id.
    QString stageFile(const QString& id) const;
    // <thumbnails folder>/<id>.png, nothing created. Throws StorageError
    // for an invalid id.
    QString thumbnailFile(const QString& id) const;
    // <documents>/vellomar/stage_accounts.json, the synchronisation's record
    // of which account each stage belongs to; nothing created.
    QString stageAccountsFile() const;

    // Writes `scene` whole and gives its local id: the scene's own `id`, or a
    // new UUID when it has none (pass a document without id, createdAt,
    // updatedAt, remoteId and syncedAt for a new stage). `updatedAt` becomes
    // now on this computer's clock (never the text the stage had at its last
    // exchange); `createdAt` is the scene's own, else the stored file's, else
    // now. The synchronisation's bookkeeping (`remoteId`, `syncedAt`,
    // `syncedUpdatedAt`, `tooLargeUpdatedAt`, the account) is the stored
    // file's, whatever the scene carries: a document kept open holds what the
    // file held when it was opened (an unreadable stored file contributes
    // nothing, and the scene's own stand). A scene with a `remoteId` whose
    // file is gone (the stage was removed while it was open) is written as a
    // new stage of its account, without server bookkeeping, with one log
    // line. Throws StorageError for an id that is not a UUID, a stage of
    // another account or a failed write, DocumentFormatError for a real that
    // is not finite or a stage too large for its file
    // (DocumentTooLargeError); the file on disk then stays.
    virtual QCoro::Task<QString> saveStage(StageScene scene);

    // The stored, migrated stage, its `id` being the file's name. None, with
    // no log line, when there is no such file; none with the log line
    // "[Vellomar] failed to load stage <id>: <error>" when the id is invalid,
    // the file cannot be read or decoded, or the stage is another account's.
    // Never throws.
    virtual QCoro::Task<std::optional<StageScene>> loadStage(QString id);

    // One row per readable stage file, newest `updatedAt` first (compared as
    // instants), rows without a readable time last, ties by id. A file that
    // cannot be read, is not a stage, or vanishes while listed is skipped
    // with one log line; another account's stage is left out silently.
    // `thumbnailPath` is set when the thumbnail exists. Throws StorageError
    // when the stages folder cannot be made or listed.
    virtual QCoro::Task<std::vector<StageSummary>> listStages();

    // The rows of listStages, read on a listing thread of their own so
    // that the calling thread goes on with its events: `onRows`, when given,
    // receives them on the calling thread in batches as they are read, in no
    // particular order, and the task gives them all in list order. Skipped
    // files are logged on the calling thread. `onRows` is not called once
    // `stop` is requested; the task then ends early. Throws StorageError
    // when the stages folder cannot be made or listed.
    virtual QCoro::Task<std::vector<StageSummary>> readStages(StageRowsSink onRows, std::stop_token stop = {});

    // The folders a listing reads; the stages folder is made when missing.
    // Throws StorageError when it cannot be made.
    StageListingPlace listingPlace() const;

    // Deletes the stage file and then its thumbnail; nothing happens when
    // the file does not exist. With `tombstone` the stage's `remoteId`, when
    // it has one, is first queued for deletion on the server. Throws
    // StorageError, and keeps the file, when the id is invalid, when the
    // server id cannot be read from the file or queued (deleting anyway would
    // let the next pull bring the stage back), when the stage is another
    // account's, or when a file cannot be removed.
    virtual QCoro::Task<void> deleteStage(QString id, bool tombstone = true);

    // Deletes the stage's thumbnail when there is one. Throws StorageError
    // for an invalid id or a file that cannot be removed.
    virtual QCoro::Task<void> deleteThumbnail(QString id);

    // Replaces the stage's thumbnail with `png`, making the thumbnails folder
    // when missing. Throws StorageError for an invalid id or a failed write.
    virtual QCoro::Task<void> writeThumbnail(QString id, QByteArray png);

    // Sets "remoteId", "syncedAt" (the server's time of the exchange) and
    // "syncedUpdatedAt" (the `updatedAt` of the copy exchanged; removed when
    // none), clears "tooLargeUpdatedAt", sets "ownerUserId" when given, and
    // leaves the rest of its content as it is on disk. Nothing happens when
    // the file does not exist. Throws StorageError for an invalid id, a file
    // that does not hold a JSON object, or a failed read or write, and
    // DocumentTooLargeError when the added keys would make it too large to
    // read back.
    virtual QCoro::Task<void> markSynced(QString id, QString remoteId, QString syncedAt,
                                         std::optional<QString> syncedUpdatedAt = std::nullopt,
                                         std::optional<QString> ownerUserId = std::nullopt);

    // Records that the server refused the copy of `updatedAt` as too large,
    // so that it is sent again only once the stage changed. Throws like
    // markSynced.
    virtual QCoro::Task<void> markTooLarge(QString id, QString updatedAt);

    // Records the account of a stage file that names none yet (or another).
    // Throws like markSynced.
    virtual QCoro::Task<void> setOwner(QString id, QString ownerUserId);

    // Sets "remoteId" and "syncedAt" to null in the stored file and drops
    // the rest of the server bookkeeping, so the next push sends the stage as
    // new; its account and the rest stay as they are on disk.
    // Nothing happens when the file does not exist. Throws like markSynced.
    virtual QCoro::Task<void> clearRemoteId(QString id);

    // Stores a stage from the server under `localId`, replacing any earlier
    // content: `id` is the local id, `createdAt` the scene's own or now,
    // `updatedAt`, `syncedAt` and `syncedUpdatedAt` all `serverUpdatedAt`,
    // `remoteId` as the scene carries it, the account `ownerUserId` (the one
    // it was pulled for). Throws like saveStage.
    virtual QCoro::Task<void> savePulledStage(StageScene scene, QString localId, QString serverUpdatedAt,
                                              std::optional<QString> ownerUserId = std::nullopt);

    // Server id to local id over the stage files that decode and carry a
    // `remoteId`; files that do not are skipped silently. When two files
    // carry the same server id, the later by file name wins. Throws
    // StorageError only when the stages folder cannot be made or listed.
    virtual QCoro::Task<QMap<QString, QString>> remoteIdIndex();

    // The bookkeeping of every stage file, by file name, each file read
    // once; a file whose keys cannot be read carries its `error`. Throws
    // StorageError only when the stages folder cannot be made or listed.
    std::vector<StageSyncState> readSyncStates() const;

    // The bookkeeping of one stage file read now, its bytes always kept, or
    // none when it does not exist. Throws StorageError for an invalid id or a read that fails.
    std::optional<StageSyncState> readSyncState(const QString& id) const;

    // The identity of the stage file now, or none when it does not exist.
    // Throws StorageError for an invalid id.
    std::optional<StageFileIdentity> stageFileIdentity(const QString& id) const;

    // The ids of the stage files now, by file name, without reading them.
    // Throws StorageError when the stages folder cannot be made or listed.
    QStringList stageIds() const;

    // The server ids queued for deletion, in queue order, without duplicates.
    // A missing queue gives none; a queue that cannot be read or is not a
    // JSON array of strings gives none with one log line. Throws StorageError
    // only when the stages folder cannot be made.
    virtual QCoro::Task<QStringList> pendingDeletes();
    // The same with when each was deleted and whose it was.
    virtual QCoro::Task<std::vector<PendingDeletion>> pendingDeletions();

    // Adds `remoteId` to the queue (once), deleted now on this computer's
    // clock, with the server's time of the copy last exchanged and its
    // account (the signed-in one when none is given). A queue file that
    // cannot be read or parsed is first moved aside to
    // "pending_deletes.json.unreadable-<time>" and a new queue started, so its
    // content is never overwritten. Throws StorageError when the file cannot
    // be moved aside or written.
    virtual QCoro::Task<void> addPendingDelete(QString remoteId, std::optional<QString> syncedAt = std::nullopt,
                                               std::optional<QString> ownerUserId = std::nullopt);

    // Removes `remoteId` from the queue; writes only when it was there.
    // Throws StorageError when the queue cannot be written.
    virtual QCoro::Task<void> clearPendingDelete(QString remoteId);

    // Deletes the stages folder (stage files and queue) and the thumbnails
    // folder with all they hold, and the account record of those stages.
    // The prop catalogue cache and the model download cache are left alone.
    // Throws StorageError when the documents folder is empty or relative or
    // a folder or the record cannot be removed.
    virtual QCoro::Task<void> deleteAllLocalData();

    // Deletes the stages of the account `userId` (its stage files and their
    // thumbnails, its queued server deletions and its entries in the account
    // record); every other account's stages and those of no recorded
    // account stay; when nothing of anyone is left, the folders and the
    // record go as with deleteAllLocalData. Throws StorageError when a file
    // cannot be removed or the record cannot be written; what was deleted
    // before stays deleted.
    virtual QCoro::Task<void> deleteLocalDataOf(QString userId);

    // Counts the calls of deleteAllLocalData, so that work begun before one
    // can tell that what it knew about the stages is gone.
    quint64 localDataGeneration() const { return m_localDataGeneration; }

private:
    QString baseDirPath() const;
    QString pendingDeletesFile() const;
    StageDeletionQueue deletionQueue() const;
    QStringList stageFileNames() const;
    // One key of the bookkeeping: set to `value`; when none, null or gone.
    struct SyncKey {
        const char* name;
        std::optional<QString> value;
        bool nullWhenNone;
    };
    void setSyncKeys(const QString& id, std::initializer_list<SyncKey> keys, const char* what);
    static void writeScene(const QString& path, const StageScene& scene);
    // The signed-in account, when known.
    std::optional<QString> signedInAccount() const;
    // Whose a stage is and who is signed in.
    struct StageAccess {
        std::optional<QString> owner;
        // The record that would tell cannot be read, or could not tell when
        // it was rebuilt.
        bool ownerUnknown = false;
        std::optional<QString> account;
        bool toldApart = true;
    };
    StageAccess accessTo(const QString& id, const StageFileFacts& facts) const;
    // Why the stage may not be opened or deleted; empty when it may.
    static QString refusal(const StageAccess& access);
    static void ensureMayTouch(const QString& id, const StageAccess& access, const char* what);

    QString m_documentsFolder;
    AccountSource m_signedInAccount;
    WallClock m_clock = systemWallClock();
    quint64 m_localDataGeneration = 0;
    std::shared_ptr<StageListingMemory> m_listingMemory = std::make_shared<StageListingMemory>();
};

// The one repository, over the platform's documents folder.
extern const Provider<StageLocalRepository> stageLocalRepositoryProvider;

} // namespace vellomar
