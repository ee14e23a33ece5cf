#include "features/stages/data/stage_sync_service.h"

#include <QBuffer>
#include <QDeadlineTimer>
#include <QFileInfo>
#include <QHash>
#include <QImageReader>
#include <QSet>
#include <QUuid>

#include <algorithm>
#include <stdexcept>

#include "core/api/http_transport.h"
#include "core/cache/picture_file_events.h"
#include "core/log/dev_log.h"
#include "core/log/error_text.h"
#include "features/auth/data/auth_token_storage.h"
#include "core/files/atomic_file.h"
#include "features/stages/data/stage_api_repository.h"
#include "features/stages/data/stage_local_repository.h"
#include "features/stages/data/stage_ownership.h"
#include "core/values/timestamps.h"
#include "features/stages/domain/stage_file_reader.h"

#include <nlohmann/json.hpp>

namespace vellomar {

struct StageSyncService::Shared {
    std::shared_ptr<StageLocalRepository> local;
    std::shared_ptr<StageApiRepository> api;
    std::shared_ptr<AuthTokenStorage> tokens;
    std::function<void(const QString&)> pictureReplaced;
    StageSyncLimits limits;
    bool running = false;
    int lastRunFileReads = 0;
};

namespace {

// Ends the whole run, past any per-stage handling.
class RunStopped : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The account signed out or changed while a run was under way.
class SessionChanged : public RunStopped {
public:
    SessionChanged() : RunStopped("the signed-in account changed during the run") {}
};

class DeadlinePassed : public RunStopped {
public:
    explicit DeadlinePassed(int ms)
        : RunStopped(QStringLiteral("the run was still going after %1 s").arg(ms / 1000.0).toStdString())
    {
    }
};

// Whether `bytes` decode as a picture the stage list can show: one far larger
// than any thumbnail is refused before decoding, as the list refuses it.
bool isThumbnailPicture(const QByteArray& bytes)
{
    QBuffer buffer;
    buffer.setData(bytes);
    if (!buffer.open(QIODevice::ReadOnly))
        return false;
    QImageReader reader(&buffer);
    const QSize size = reader.size();
    if (!size.isValid() || qint64(size.width()) * size.height() > kMaxThumbnailPixels)
        return false;
    return !reader.read().isNull();
}

// A server id as a log line shows it: ids are bounded where answers are read,
// but one read from an older file may be of any size.
QString shownId(const QString& id)
{
    constexpr qsizetype kShown = 64;
    return id.size() <= kShown ? id : id.left(kShown) + QStringLiteral("… (%1 characters)").arg(id.size());
}

// A failure as the log shows it; an HTTP failure with the reason the server
// gave in its answer ({"error": ...} or {"message": ...}), cut short and
// without control characters.
QString failureText(const std::exception& e)
{
    QString text = errorText(e);
    const auto* api = dynamic_cast<const ApiException*>(&e);
    if (!api || !api->status() || api->responseBody().isEmpty())
        return text;
    const nlohmann::json body = nlohmann::json::parse(api->responseBody().toStdString(), nullptr, false);
    if (!body.is_object())
        return text;
    for (const char* key : {"error", "message"}) {
        const auto it = body.find(key);
        if (it == body.end() || !it->is_string())
            continue;
        QString reason = QString::fromStdString(it->get<std::string>());
        reason.removeIf([](QChar c) { return c.category() == QChar::Other_Control; });
        if (reason.size() > 200)
            reason = reason.left(200) + QStringLiteral("…");
        if (!reason.isEmpty())
            return text + QStringLiteral(" (the server says: %1)").arg(reason);
    }
    return text;
}

// Whether the server refused a push as too large, or it was too large to send.
bool refusedAsTooLarge(const std::exception& e)
{
    if (dynamic_cast<const StageTooLargeError*>(&e))
        return true;
    const auto* api = dynamic_cast<const ApiException*>(&e);
    return api && api->status() == 413;
}

class SyncRun {
public:
    explicit SyncRun(std::shared_ptr<StageSyncService::Shared> shared)
        : m_shared(std::move(shared)), m_local(m_shared->local), m_api(m_shared->api), m_tokens(m_shared->tokens),
          m_clock(m_api->serverClock())
    {
    }

    // One whole run; never throws.
    QCoro::Task<void> execute()
    {
        try {
            m_deadline = QDeadlineTimer(m_shared->limits.runDeadlineMs);
            m_epoch = m_tokens->sessionEpoch();
            const std::optional<QString> token = co_await m_tokens->accessToken();
            if (!token)
                co_return;
            const std::optional<QString> userId = co_await m_tokens->userId();
            ensureMayGoOn();
            if (!userId || userId->isEmpty())
                throw std::runtime_error("the stored session has no user id");
            m_userId = *userId;
            // Measured afresh: this computer's clock may have been set since.
            m_clock.restart();
            // Makes the record's folder too.
            m_local->stagesFolder();
            // Once the local stages are deleted (the account was), what the
            // run learnt about them is not written back.
            const quint64 generation = m_local->localDataGeneration();
            m_ownership.emplace(m_local->stageAccountsFile(),
                                [local = m_local, generation] { return local->localDataGeneration() == generation; });
            m_recordIntact = m_ownership->load();

            takeSnapshot();
            if (!m_recordIntact)
                co_await rebuildRecord();
            m_ownership->saveIfChanged();
            ensureMayGoOn();
            const std::vector<StageSummary> summaries = co_await m_api->listAllStages(m_epoch, m_deadline);
            ensureMayGoOn();
            // What the deletions removed is no longer there to pull.
            const QSet<QString> deleted = co_await flushDeletes(summaries);
            std::vector<StageSummary> remaining;
            remaining.reserve(summaries.size());
            for (const StageSummary& summary : summaries)
                if (!deleted.contains(summary.stageId))
                    remaining.push_back(summary);
            co_await pullAndMerge(remaining);
            co_await push();
            co_await pruneOwnership();
        } catch (const RunStopped& e) {
            devLog(QStringLiteral("[Vellomar] sync failed: ") + errorText(e));
        } catch (const std::exception& e) {
            // A request cut short by the deadline fails as a time-out: say why.
            QString error = failureText(e);
            if (m_deadline.hasExpired())
                error = errorText(DeadlinePassed(m_shared->limits.runDeadlineMs)) + QStringLiteral(" (") + error
                        + QLatin1Char(')');
            devLog(QStringLiteral("[Vellomar] sync failed: ") + error);
        }
        // What was learnt stays recorded, also when a step failed.
        try {
            if (m_ownership)
                m_ownership->saveIfChanged();
        } catch (const std::exception& e) {
            devLog(QStringLiteral("[Vellomar] sync failed: ") + errorText(e));
        }
    }

    int fileReads() const { return m_fileReads; }

private:
    void ensureSession() const
    {
        if (m_tokens->sessionEpoch() != m_epoch)
            throw SessionChanged();
    }

    // Stops the run when its account signed out or changed, or its deadline
    // passed.
    void ensureMayGoOn() const
    {
        ensureSession();
        if (m_deadline.hasExpired())
            throw DeadlinePassed(m_shared->limits.runDeadlineMs);
    }

    // --- clocks ---

    // A time of this computer's clock on the server's.
    std::optional<Iso8601Instant> onServerClock(const std::optional<QString>& localTime) const
    {
        const std::optional<Iso8601Instant> local = instantOf(localTime);
        return local ? std::optional(m_clock.toServer(*local)) : std::nullopt;
    }

    // When the edit of a server copy was made, on the server's clock: what
    // its computer brought to that clock when it pushed it, when that still
    // goes with the copy's update time; for a copy pushed without (an older
    // program, another client, or one that edited it and kept the other's
    // time) its own update time, as if the clocks agreed. Never later than
    // the copy reached the server (`arrived`): no time a copy carries can
    // make it win over edits made after it was sent.
    static std::optional<Iso8601Instant> serverEditTime(const StageScene& copy,
                                                        const std::optional<Iso8601Instant>& arrived)
    {
        std::optional<Iso8601Instant> edited;
        if (copy.updatedAt && copy.updatedAtServerClockFrom == copy.updatedAt)
            edited = instantOf(copy.updatedAtServerClock);
        if (!edited)
            edited = instantOf(copy.updatedAt);
        if (edited && arrived)
            return std::min(*edited, *arrived);
        return edited ? edited : arrived;
    }

    // Whether an edit made here at `local` (server's clock) wins over one
    // made at `server`: the later wins; so does the one made here when the
    // clocks cannot tell them apart (equal, or closer than the offset is
    // known).
    bool localEditWins(const std::optional<Iso8601Instant>& local, const std::optional<Iso8601Instant>& server) const
    {
        if (!server)
            return true;
        if (!local)
            return false;
        const std::chrono::microseconds margin = m_clock.uncertainty().value_or(std::chrono::microseconds(0));
        return !(*server > shiftedBy(*local, margin));
    }

    static QString shownTime(const std::optional<Iso8601Instant>& time)
    {
        return time ? iso8601Utc(*time) : QStringLiteral("no time");
    }

    // --- accounts ---

    // The account of a stage file as far as this computer knows.
    std::optional<QString> ownerOf(const StageSyncState& state, bool& unknown) const
    {
        StageFileFacts facts;
        facts.ownerUserId.state = state.ownerUserId ? StageFileFacts::Text::present : StageFileFacts::Text::absent;
        facts.ownerUserId.text = state.ownerUserId.value_or(QString()).toStdString();
        facts.remoteId.state = state.remoteId ? StageFileFacts::Text::present : StageFileFacts::Text::absent;
        facts.remoteId.text = state.remoteId.value_or(QString()).toStdString();
        return stageAccountOf(state.id, facts, *m_ownership, m_recordIntact, unknown);
    }

    bool ownedHere(const StageSyncState& state) const
    {
        bool unknown = false;
        const std::optional<QString> owner = ownerOf(state, unknown);
        return owner && *owner == m_userId;
    }

    // Records `owner` as the account of the stage, in its file and in the
    // record.
    QCoro::Task<void> adopt(StageSyncState& state, const QString& owner)
    {
        co_await m_local->setOwner(state.id, owner);
        state.ownerUserId = owner;
        if (state.remoteId)
            m_ownership->setOwnerOfServerId(*state.remoteId, owner);
        else
            m_ownership->setOwnerOfUnsyncedStage(state.id, owner);
        m_ownership->setUnknown(state.id, false);
        if (const std::optional<StageFileIdentity> identity = m_local->stageFileIdentity(state.id))
            state.identity = *identity;
    }

    // --- deletions ---

    // Sends the queued deletions of this account. One whose server copy was
    // edited after the deletion was made (brought to the server's clock) is
    // withdrawn instead: the copy comes back with the pull. Gives the ids
    // that are gone from the server now.
    QCoro::Task<QSet<QString>> flushDeletes(const std::vector<StageSummary>& summaries)
    {
        QSet<QString> deleted;
        QHash<QString, const StageSummary*> listed;
        for (const StageSummary& summary : summaries)
            listed.insert(summary.stageId, &summary);
        const std::vector<PendingDeletion> pending = co_await m_local->pendingDeletions();
        for (const PendingDeletion& deletion : pending) {
            const QString& id = deletion.remoteId;
            const std::optional<QString> owner =
                deletion.ownerUserId ? deletion.ownerUserId : m_ownership->ownerOfServerId(id);
            // Another account's deletion waits until that account signs in;
            // one of no known account goes only when this account's listing
            // shows the stage is its own.
            if (owner ? *owner != m_userId : !listed.contains(id))
                continue;
            ensureMayGoOn();
            bool done = false;
            try {
                if (const auto at = listed.constFind(id); at != listed.constEnd()) {
                    if (co_await editedAfterDeletion(deletion, **at)) {
                        co_await m_local->clearPendingDelete(id);
                        m_ownership->forgetServerId(id);
                        continue;
                    }
                }
                co_await m_api->deleteStage(id, m_epoch, m_deadline);
                done = true;
            } catch (const ApiException& e) {
                if (e.status() == 404) {
                    done = true;
                } else {
                    ensureMayGoOn();
                    devLog(QStringLiteral("[Vellomar] delete propagation retry for %1: %2")
                               .arg(shownId(id), failureText(e)));
                }
            } catch (const std::invalid_argument& e) {
                // No server stage can have this id: sending it is impossible.
                devLog(QStringLiteral("[Vellomar] delete propagation dropped for \"%1\": %2")
                           .arg(shownId(id), errorText(e)));
                done = true;
            } catch (const RunStopped&) {
                throw;
            } catch (const std::exception& e) {
                // The copy could not be fetched to tell: tried again next run.
                ensureMayGoOn();
                devLog(QStringLiteral("[Vellomar] delete propagation retry for %1: %2")
                           .arg(shownId(id), failureText(e)));
            }
            if (done) {
                co_await m_local->clearPendingDelete(id);
                m_ownership->forgetServerId(id);
                deleted.insert(id);
            }
        }
        m_ownership->saveIfChanged();
        co_return deleted;
    }

    // Whether the server copy of a queued deletion holds an edit made after
    // the deletion. A copy the server has not changed since this computer
    // last exchanged it is the one deleted; a deletion queued without a time
    // deletes whatever is there, as it always did.
    QCoro::Task<bool> editedAfterDeletion(const PendingDeletion& deletion, const StageSummary& summary)
    {
        const std::optional<Iso8601Instant> deletedAt = onServerClock(deletion.deletedAt);
        const std::optional<Iso8601Instant> arrived = instantOf(summary.updatedAt);
        if (!deletedAt || !arrived)
            co_return false;
        if (const std::optional<Iso8601Instant> seen = instantOf(deletion.syncedAt); seen && !(*arrived > *seen))
            co_return false;
        if (localEditWins(deletedAt, arrived))
            co_return false;
        const StageScene copy = co_await m_api->getStage(deletion.remoteId, m_epoch, m_deadline);
        ensureMayGoOn();
        const std::optional<Iso8601Instant> edited = serverEditTime(copy, arrived);
        // Closer than the clocks can tell apart, the deletion made here wins,
        // as the edit made here does.
        if (!edited || localEditWins(deletedAt, edited))
            co_return false;
        devLog(QStringLiteral("[Vellomar] deletion of stage %1 withdrawn: its server copy was edited (%2) after it "
                              "was deleted here (%3), on the server's clock, so it is kept")
                   .arg(shownId(deletion.remoteId), shownTime(edited), shownTime(deletedAt)));
        co_return true;
    }

    // --- pull ---

    void takeSnapshot()
    {
        std::vector<StageSyncState> states = m_local->readSyncStates();
        m_fileReads += int(states.size());
        for (StageSyncState& state : states) {
            const QString id = state.id;
            m_snapshot.insert(id, std::move(state));
        }
    }

    // A record that could not be read is made again from the stage files
    // and the deletion queue.
    QCoro::Task<void> rebuildRecord()
    {
        for (const StageSyncState& state : std::as_const(m_snapshot)) {
            if (!state.error.isEmpty())
                continue;
            if (!state.ownerUserId) {
                m_ownership->setUnknown(state.id, true);
                continue;
            }
            if (state.remoteId)
                m_ownership->setOwnerOfServerId(*state.remoteId, *state.ownerUserId);
            else
                m_ownership->setOwnerOfUnsyncedStage(state.id, *state.ownerUserId);
        }
        for (const PendingDeletion& deletion : co_await m_local->pendingDeletions())
            if (deletion.ownerUserId)
                m_ownership->setOwnerOfServerId(deletion.remoteId, *deletion.ownerUserId);
        devLog(QStringLiteral("[Vellomar] the stage accounts were rebuilt from the stage files"));
        m_recordIntact = true;
    }

    // Each stage file gets its account written into it where the record
    // alone knew it; a stage never exchanged and of no account (made while
    // none was signed in) becomes this account's. A stage whose account
    // cannot be told is adopted by no one.
    QCoro::Task<void> settleOwners()
    {
        for (auto it = m_snapshot.begin(); it != m_snapshot.end(); ++it) {
            StageSyncState& state = *it;
            if (!state.error.isEmpty() || state.ownerUserId)
                continue;
            bool unknown = false;
            std::optional<QString> owner = ownerOf(state, unknown);
            if (!owner && !unknown && !state.remoteId)
                owner = m_userId;
            if (!owner)
                continue;
            try {
                co_await adopt(state, *owner);
            } catch (const std::exception& e) {
                devLog(QStringLiteral("[Vellomar] recording the account of stage %1 failed: %2")
                           .arg(state.id, errorText(e)));
            }
        }
        m_ownership->saveIfChanged();
    }

    // The index from server id to local id over this account's stages, by
    // file name (a later file wins). A stage of no known account is taken as
    // this account's when the server lists its id for it: ids are the
    // server's, one account's alone.
    QCoro::Task<void> buildIndex(const QSet<QString>& listed)
    {
        QStringList ids = m_snapshot.keys();
        ids.sort();
        for (const QString& id : ids) {
            StageSyncState& state = m_snapshot[id];
            if (!state.error.isEmpty() || !state.remoteId)
                continue;
            const QString serverId = *state.remoteId;
            bool unknown = false;
            const std::optional<QString> owner = ownerOf(state, unknown);
            if (!owner && listed.contains(serverId)) {
                try {
                    co_await adopt(state, m_userId);
                } catch (const std::exception& e) {
                    devLog(QStringLiteral("[Vellomar] recording the account of stage %1 failed: %2")
                               .arg(id, errorText(e)));
                    continue;
                }
            } else if (!owner || *owner != m_userId) {
                continue;
            }
            m_index.insert(serverId, id);
        }
    }

    // Records what the run just wrote, so the push step need not read it.
    void remember(const QString& localId, const std::optional<QString>& remoteId, const QString& updatedAt,
                  const std::optional<QString>& syncedAt)
    {
        StageSyncState state;
        state.id = localId;
        state.remoteId = remoteId;
        state.updatedAt = updatedAt;
        state.syncedAt = syncedAt;
        state.syncedUpdatedAt = updatedAt;
        state.ownerUserId = m_userId;
        if (const std::optional<StageFileIdentity> identity = m_local->stageFileIdentity(localId))
            state.identity = *identity;
        m_snapshot.insert(localId, std::move(state));
    }

    QCoro::Task<void> pullAndMerge(const std::vector<StageSummary>& summaries)
    {
        co_await settleOwners();
        QSet<QString> listed;
        for (const StageSummary& summary : summaries)
            listed.insert(summary.stageId);
        const QStringList pendingList = co_await m_local->pendingDeletes();
        const QSet<QString> pending(pendingList.begin(), pendingList.end());
        co_await buildIndex(listed);
        m_ownership->saveIfChanged();
        const QHash<QString, QString> index = m_index;

        for (const StageSummary& summary : summaries) {
            const QString& serverId = summary.stageId;
            if (pending.contains(serverId))
                continue;
            try {
                co_await pullOne(summary);
            } catch (const RunStopped&) {
                throw;
            } catch (const std::exception& e) {
                ensureMayGoOn();
                devLog(QStringLiteral("[Vellomar] pull failed for stage %1: %2").arg(serverId, failureText(e)));
            }
        }
        m_ownership->saveIfChanged();

        // Removal: this account's stages that the server no longer lists.
        for (auto it = index.cbegin(); it != index.cend(); ++it) {
            if (listed.contains(it.key()) || pending.contains(it.key()))
                continue;
            co_await removeOrDetach(it.key(), it.value());
        }
        m_ownership->saveIfChanged();
    }

    QCoro::Task<void> pullOne(const StageSummary& summary)
    {
        const QString serverId = summary.stageId;
        const std::optional<Iso8601Instant> serverTime = instantOf(summary.updatedAt);
        const QString serverUpdatedAt = summary.updatedAt.value_or(QString());
        auto known = m_index.constFind(serverId);
        if (known == m_index.constEnd()) {
            const QString localId = QUuid::createUuid().toString(QUuid::WithoutBraces);
            ensureMayGoOn();
            const StageScene scene = co_await m_api->getStage(serverId, m_epoch, m_deadline);
            // Signed out meanwhile (or the account and its local stages deleted).
            ensureMayGoOn();
            const QString storedId = scene.remoteId.value_or(serverId);
            co_await m_local->savePulledStage(scene, localId, serverUpdatedAt, m_userId);
            m_ownership->setOwnerOfServerId(storedId, m_userId);
            m_index.insert(serverId, localId);
            remember(localId, scene.remoteId, serverUpdatedAt, serverUpdatedAt);
            co_await downloadThumbnail(localId, summary.thumbnailUrl);
            co_return;
        }

        const QString localId = known.value();
        auto entry = m_snapshot.constFind(localId);
        if (entry == m_snapshot.constEnd() || !entry->error.isEmpty())
            co_return;
        const StageFileIdentity seen = entry->identity;
        const std::optional<Iso8601Instant> syncTime = instantOf(entry->syncedAt);
        if (!serverTime)
            co_return;
        // Unchanged on the server since the last exchange: both times are the
        // server's. In a file written before that was so, the sync time may
        // be this computer's: only the very time a pull recorded tells the
        // copy is unchanged, and another is taken as a change (once).
        if (syncTime
            && (entry->exchangedWithServerClock() ? !isLaterThan(serverTime, syncTime) : *serverTime == *syncTime))
            co_return;
        // Changed here too: the later edit wins, the local copy on a tie, the
        // two brought to the server's clock. The server's time is when the
        // copy arrived there, never before its edit was made, so a local edit
        // at least as late wins without a look.
        const bool changedHere = entry->hasLocalChanges();
        const std::optional<Iso8601Instant> localEdit = onServerClock(entry->updatedAt);
        if (changedHere && localEditWins(localEdit, serverTime)) {
            logConflict(localId, true, localEdit, serverTime);
            co_return;
        }

        ensureMayGoOn();
        const StageScene scene = co_await m_api->getStage(serverId, m_epoch, m_deadline);
        ensureMayGoOn();
        if (changedHere) {
            // The server copy carries when its edit was made: a copy edited
            // before the local edit but pushed after it (its computer
            // reconnected first) loses.
            const std::optional<Iso8601Instant> serverEdit = serverEditTime(scene, serverTime);
            const bool localWins = localEditWins(localEdit, serverEdit);
            logConflict(localId, localWins, localEdit, serverEdit);
            if (localWins)
                co_return;
        }
        // The decision above was made on what the file held then; an edit
        // saved while the stage was fetched is never overwritten.
        const std::optional<StageSyncState> now = m_local->readSyncState(localId);
        ++m_fileReads;
        if (!now || now->identity != seen)
            co_return;
        try {
            decodeStageScene(now->bytes.value_or(QByteArray()));
        } catch (const std::exception& e) {
            // A local file that cannot be read is kept as it is.
            devLog(QStringLiteral("[Vellomar] failed to load stage %1: %2").arg(localId, errorText(e)));
            co_return;
        }
        co_await m_local->savePulledStage(scene, localId, serverUpdatedAt, m_userId);
        m_ownership->setOwnerOfServerId(scene.remoteId.value_or(serverId), m_userId);
        remember(localId, scene.remoteId, serverUpdatedAt, serverUpdatedAt);
        co_await downloadThumbnail(localId, summary.thumbnailUrl);
    }

    static void logConflict(const QString& localId, bool localWins, const std::optional<Iso8601Instant>& localEdit,
                            const std::optional<Iso8601Instant>& serverEdit)
    {
        const QString here = shownTime(localEdit);
        const QString there = shownTime(serverEdit);
        devLog(QStringLiteral("[Vellomar] stage %1 changed here and on the server: ").arg(localId)
               + (localWins ? QStringLiteral("the edit made here (%1) is not older than the server copy's (%2), on the "
                                             "server's clock, so it is kept and pushed")
                                  .arg(here, there)
                            : QStringLiteral("the server copy's edit (%2) is later than the one made here (%1), on the "
                                             "server's clock, so it replaces it")
                                  .arg(here, there)));
    }

    // A stage of this account that the server no longer lists goes, unless
    // it has changes that were never pushed: those lose their server id and
    // are pushed as a new stage.
    QCoro::Task<void> removeOrDetach(const QString& serverId, const QString& localId)
    {
        const std::optional<StageSyncState> now = m_local->readSyncState(localId);
        ++m_fileReads;
        if (!now) {
            m_ownership->forgetServerId(serverId);
            co_return;
        }
        // Unreadable, or re-linked meanwhile: not ours to delete.
        if (!now->error.isEmpty() || now->remoteId != serverId)
            co_return;
        if (now->hasLocalChanges()) {
            co_await m_local->clearRemoteId(localId);
            m_ownership->forgetServerId(serverId);
            m_ownership->setOwnerOfUnsyncedStage(localId, m_userId);
            m_snapshot.remove(localId);
            co_return;
        }
        co_await m_local->deleteStage(localId, false);
        m_ownership->forgetServerId(serverId);
        m_snapshot.remove(localId);
    }

    QCoro::Task<void> downloadThumbnail(const QString& localId, const std::optional<QString>& url)
    {
        if (!url)
            co_return;
        try {
            const QByteArray bytes = co_await m_api->downloadThumbnail(*url, m_deadline);
            if (!isThumbnailPicture(bytes))
                throw ResponseFormatException("the answer is not a picture");
            // A stage deleted while its picture came gets none.
            if (!QFileInfo::exists(m_local->stageFile(localId)))
                co_return;
            co_await m_local->writeThumbnail(localId, bytes);
            if (m_shared->pictureReplaced)
                m_shared->pictureReplaced(m_local->thumbnailFile(localId));
        } catch (const std::exception& e) {
            devLog(QStringLiteral("[Vellomar] thumbnail download failed for %1: %2").arg(localId, errorText(e)));
        }
    }

    // --- push ---

    // The bookkeeping of a stage file now: the snapshot's when the file is
    // the one read then, else read again. None when the file is gone.
    std::optional<StageSyncState> currentState(const QString& localId)
    {
        const std::optional<StageFileIdentity> identity = m_local->stageFileIdentity(localId);
        if (!identity)
            return std::nullopt;
        auto it = m_snapshot.constFind(localId);
        if (it != m_snapshot.constEnd() && it->identity == *identity)
            return *it;
        ++m_fileReads;
        std::optional<StageSyncState> state = m_local->readSyncState(localId);
        if (state)
            m_snapshot.insert(localId, *state);
        return state;
    }

    // Newest first as the stage list shows them; stages that appeared during
    // the run first of all.
    QStringList pushOrder() const
    {
        QStringList ids = m_local->stageIds();
        std::vector<std::pair<std::optional<Iso8601Instant>, QString>> keyed;
        keyed.reserve(std::size_t(ids.size()));
        for (const QString& id : ids) {
            auto it = m_snapshot.constFind(id);
            std::optional<Iso8601Instant> time;
            if (it == m_snapshot.constEnd())
                time = Iso8601Instant{std::numeric_limits<std::int64_t>::max(), 0};
            else
                time = instantOf(it->updatedAt);
            keyed.emplace_back(time, id);
        }
        std::sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) {
            if (a.first.has_value() != b.first.has_value())
                return a.first.has_value();
            if (a.first && *a.first != *b.first)
                return *a.first > *b.first;
            return a.second < b.second;
        });
        QStringList out;
        for (const auto& [time, id] : keyed)
            out.push_back(id);
        return out;
    }

    QCoro::Task<void> push()
    {
        const QStringList order = pushOrder();
        for (const QString& localId : order) {
            ensureMayGoOn();
            std::optional<StageSyncState> state;
            try {
                state = currentState(localId);
            } catch (const std::exception& e) {
                devLog(QStringLiteral("[Vellomar] failed to load stage %1: %2").arg(localId, errorText(e)));
                continue;
            }
            if (!state)
                continue;
            if (!state->error.isEmpty()) {
                devLog(QStringLiteral("[Vellomar] failed to load stage %1: %2").arg(localId, state->error));
                continue;
            }
            if (!state->hasLocalChanges() || state->refusedAsTooLarge())
                continue;
            if (!ownedHere(*state)) {
                // A stage saved during the run by no account becomes this
                // one's, as at the start of the run.
                bool unknown = false;
                if (state->remoteId || ownerOf(*state, unknown) || unknown)
                    continue;
                try {
                    co_await adopt(*state, m_userId);
                } catch (const std::exception& e) {
                    devLog(QStringLiteral("[Vellomar] recording the account of stage %1 failed: %2")
                               .arg(localId, errorText(e)));
                    continue;
                }
            }
            StageScene scene;
            try {
                if (!state->bytes) {
                    ++m_fileReads;
                    state->bytes = readWholeFile(m_local->stageFile(localId));
                }
                scene = decodeStageScene(*state->bytes);
                scene.id = localId;
            } catch (const std::exception& e) {
                devLog(QStringLiteral("[Vellomar] failed to load stage %1: %2").arg(localId, errorText(e)));
                continue;
            }
            bool tooLarge = false;
            try {
                co_await pushOne(localId, scene);
            } catch (const RunStopped&) {
                throw;
            } catch (const std::exception& e) {
                ensureMayGoOn();
                devLog(QStringLiteral("[Vellomar] push failed for stage %1: %2").arg(localId, failureText(e)));
                tooLarge = refusedAsTooLarge(e);
            }
            if (tooLarge && scene.updatedAt) {
                // Sent again only once it changed.
                try {
                    co_await m_local->markTooLarge(localId, *scene.updatedAt);
                } catch (const std::exception& e) {
                    devLog(QStringLiteral("[Vellomar] push failed for stage %1: %2").arg(localId, errorText(e)));
                }
            }
            m_ownership->saveIfChanged();
        }
    }

    QCoro::Task<void> pushOne(const QString& localId, StageScene scene)
    {
        // Other computers compare their edits with this one on the server's
        // clock.
        scene.updatedAtServerClock.reset();
        scene.updatedAtServerClockFrom.reset();
        if (const std::optional<Iso8601Instant> edited = onServerClock(scene.updatedAt)) {
            scene.updatedAtServerClock = iso8601Utc(*edited);
            scene.updatedAtServerClockFrom = scene.updatedAt;
        }
        StageScene answer;
        std::optional<QString> serverUpdatedAt;
        if (scene.remoteId)
            answer = co_await m_api->updateStage(*scene.remoteId, scene, m_epoch, m_deadline, &serverUpdatedAt);
        else
            answer = co_await m_api->createStage(scene, m_epoch, m_deadline, &serverUpdatedAt);
        const std::optional<QString> serverId = answer.remoteId ? answer.remoteId : scene.remoteId;
        if (!serverId)
            throw ResponseFormatException("invalid answer: the server gave no stage id");
        // The server's time of the copy it now holds, which its listing will
        // show, and the update time here of the copy sent. From a server that
        // tells no time the exchange is recorded as it was before the
        // server's was kept (the copy's own time as the sync time): its next
        // listing then counts as a change once.
        const bool toldItsTime = instantOf(serverUpdatedAt).has_value();
        const QString syncedAt =
            toldItsTime ? *serverUpdatedAt : scene.updatedAt.value_or(iso8601Utc(m_clock.localNow()));
        const std::optional<QString> syncedUpdatedAt = toldItsTime ? scene.updatedAt : std::nullopt;
        m_ownership->setOwnerOfServerId(*serverId, m_userId);
        m_ownership->forgetUnsyncedStage(localId);
        // Deleted here while the request ran: a new server copy would come
        // back with the next pull, so it is queued for deletion (an update's
        // id was queued by the deletion itself).
        if (!QFileInfo::exists(m_local->stageFile(localId))) {
            // Gone because the account's local data was deleted: queue nothing.
            ensureSession();
            if (!scene.remoteId || *scene.remoteId != *serverId)
                co_await m_local->addPendingDelete(*serverId, syncedAt, m_userId);
            co_return;
        }
        co_await m_local->markSynced(localId, *serverId, syncedAt, syncedUpdatedAt, m_userId);
        if (auto it = m_snapshot.find(localId); it != m_snapshot.end())
            it->remoteId = serverId;
        co_await uploadThumbnail(localId, *serverId);
    }

    QCoro::Task<void> uploadThumbnail(const QString& localId, const QString& serverId)
    {
        const QString path = m_local->thumbnailFile(localId);
        if (!QFileInfo::exists(path))
            co_return;
        try {
            const QString address = co_await m_api->thumbnailUploadUrl(serverId, m_epoch, m_deadline);
            QByteArray png = readWholeFile(path);
            co_await m_api->uploadThumbnail(address, std::move(png), m_deadline);
        } catch (const std::exception& e) {
            devLog(QStringLiteral("[Vellomar] thumbnail upload failed for %1: %2").arg(serverId, failureText(e)));
        }
    }

    // Drops records of server ids that no stage file or queued deletion
    // names any more, and of stages that are gone.
    QCoro::Task<void> pruneOwnership()
    {
        QSet<QString> named;
        // Files that could not be read may still carry a server id: while
        // there are any, every server record stays.
        bool keepAllServers = false;
        for (const StageSyncState& state : std::as_const(m_snapshot)) {
            if (state.remoteId)
                named.insert(*state.remoteId);
            keepAllServers |= !state.error.isEmpty();
        }
        const QStringList ids = m_local->stageIds();
        const QSet<QString> present(ids.begin(), ids.end());
        const QStringList pendingList = co_await m_local->pendingDeletes();
        const QSet<QString> pending(pendingList.begin(), pendingList.end());
        m_ownership->prune(
            [&](const QString& serverId) {
                return keepAllServers || named.contains(serverId) || pending.contains(serverId);
            },
            [&](const QString& localId) { return present.contains(localId); });
    }

    std::shared_ptr<StageSyncService::Shared> m_shared;
    std::shared_ptr<StageLocalRepository> m_local;
    std::shared_ptr<StageApiRepository> m_api;
    std::shared_ptr<AuthTokenStorage> m_tokens;
    ServerClock& m_clock;
    quint64 m_epoch = 0;
    QDeadlineTimer m_deadline;
    QString m_userId;
    std::optional<StageOwnership> m_ownership;
    bool m_recordIntact = true;
    QHash<QString, StageSyncState> m_snapshot;
    QHash<QString, QString> m_index;
    int m_fileReads = 0;
};

} // namespace

StageSyncService::StageSyncService(std::shared_ptr<StageLocalRepository> local, std::shared_ptr<StageApiRepository> api,
                                   std::shared_ptr<AuthTokenStorage> tokens,
                                   std::function<void(const QString&)> pictureReplaced, StageSyncLimits limits)
    : m_shared(std::make_shared<Shared>())
{
    m_shared->limits = limits;
    m_shared->local = std::move(local);
    m_shared->api = std::move(api);
    m_shared->tokens = std::move(tokens);
    m_shared->pictureReplaced = std::move(pictureReplaced);
}

StageSyncService::~StageSyncService() = default;

bool StageSyncService::isRunning() const
{
    return m_shared->running;
}

int StageSyncService::lastRunFileReads() const
{
    return m_shared->lastRunFileReads;
}

QCoro::Task<void> StageSyncService::syncAll()
{
    auto shared = m_shared;
    if (shared->running)
        co_return;
    shared->running = true;
    // However the run ends, also should its frame be destroyed unfinished.
    struct Release {
        StageSyncService::Shared& shared;
        ~Release() { shared.running = false; }
    } release{*shared};
    SyncRun run(shared);
    co_await run.execute();
    shared->lastRunFileReads = run.fileReads();
}

const Provider<StageSyncService> stageSyncServiceProvider{
    "stageSyncServiceProvider", [](ProviderContainer& c) {
        auto events = c.read(pictureFileEventsProvider);
        return std::make_shared<StageSyncService>(
            c.read(stageLocalRepositoryProvider), c.read(stageApiRepositoryProvider), c.read(authTokenStorageProvider),
            [events](const QString& path) { events->announceReplaced(path); });
    }};

} // namespace vellomar
