#pragma once

#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>

#include "core/state/provider_container.h"

namespace vellomar {

class AuthTokenStorage;
class StageApiRepository;
class StageLocalRepository;

struct StageSyncLimits {
    // A run that is still going after this long stops: its request in flight
    // fails and it sends nothing more, so a slow or endless server never
    // keeps the next run from starting.
    int runDeadlineMs = 10 * 60 * 1000;
};

// Keeps the stage files of this machine and the signed-in user's stages on
// the server in step. One run sends the queued deletions, pulls what changed
// on the server (new stages, newer copies, stages that vanished there) and
// pushes every local stage changed since it was last exchanged, with its
// thumbnail. Background work: it only writes developer log lines.
//
// Accounts: a run works only on the stages of the account signed in when it
// began (see StageOwnership); a stage made or synchronised under another
// account is neither pushed, pulled over nor removed, and its queued
// deletion waits for that account. A run whose account signs out or changes
// stops before its next request.
class StageSyncService {
public:
    // `pictureReplaced` is told the path of each thumbnail the run rewrote.
    StageSyncService(std::shared_ptr<StageLocalRepository> local, std::shared_ptr<StageApiRepository> api,
                     std::shared_ptr<AuthTokenStorage> tokens,
                     std::function<void(const QString& path)> pictureReplaced = {}, StageSyncLimits limits = {});
    virtual ~StageSyncService();

    // Starts a run and completes when it ends; while one is under way, returns
    // at once (neither waiting for it nor queueing another). Signed out, it
    // sends nothing. Never throws: failures are logged. However a run ends
    // (done, failed, past its deadline, its account signed out), the next
    // call starts a new one.
    virtual QCoro::Task<void> syncAll();

    bool isRunning() const;

    // How many stage files the last finished run read, for the benchmark and
    // tests: an up-to-date stage is read once per run.
    int lastRunFileReads() const;

    // Shared with a running run, which may outlive the service.
    struct Shared;

private:
    std::shared_ptr<Shared> m_shared;
};

extern const Provider<StageSyncService> stageSyncServiceProvider;

} // namespace vellomar
