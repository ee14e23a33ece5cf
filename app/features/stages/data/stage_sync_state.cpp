#include "features/stages/data/stage_sync_state.h"

#include "core/files/storage_error.h"
#include "features/stages/domain/stage_file_reader.h"
#include "core/values/timestamps.h"

#include <utility>

namespace vellomar {

bool StageSyncState::hasLocalChanges() const
{
    if (!syncedAt)
        return true;
    if (syncedUpdatedAt)
        return updatedAt != syncedUpdatedAt;
    // Written before the copy exchanged was recorded: a push recorded the
    // copy's own update time as the sync time, a pull both as the server's,
    // so any other update time is a change made here (whichever clock is
    // ahead).
    const std::optional<Iso8601Instant> updated = instantOf(updatedAt);
    const std::optional<Iso8601Instant> synced = instantOf(syncedAt);
    return updated && (!synced || *updated != *synced);
}

bool StageSyncState::exchangedWithServerClock() const
{
    return syncedAt && syncedUpdatedAt;
}

bool StageSyncState::refusedAsTooLarge() const
{
    return tooLargeUpdatedAt && tooLargeUpdatedAt == updatedAt;
}

std::optional<StageSyncState> readStageSyncState(const QString& path, const QString& id, bool keepBytes)
{
    StageSyncState state;
    state.id = id;
    QByteArray bytes;
    try {
        bytes = readRegularFile(path, fileCaps::stageFile, &state.identity);
    } catch (const FileAccessError& error) {
        if (error.notFound())
            return std::nullopt;
        throw StorageError(error.message());
    }
    const StageFileFacts facts = readStageFileFacts(bytes, StageFileScope::texts);
    state.error = facts.bookkeepingError();
    if (state.error.isEmpty()) {
        state.remoteId = facts.remoteId.value();
        state.updatedAt = facts.updatedAt.value();
        state.syncedAt = facts.syncedAt.value();
        state.syncedUpdatedAt = facts.syncedUpdatedAt.value();
        state.ownerUserId = facts.ownerUserId.value();
        state.tooLargeUpdatedAt = facts.tooLargeUpdatedAt.value();
        if (keepBytes || state.hasLocalChanges())
            state.bytes = std::move(bytes);
    }
    return state;
}

} // namespace vellomar
