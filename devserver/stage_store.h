#pragma once

#include <nlohmann/json.hpp>

#include <chrono>
#include <functional>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "write_through.h"

namespace vellomar::devserver {

class ServerDatabase;

// The stages of the development server, per account, with thumbnails. Holds
// what the app sends as it is (the document under "sceneGraph" included) and
// answers in the server's forms. Kept in memory and, once attached to a data
// file, written through to it with every change. Thread-safe; knows nothing
// of HTTP. Every operation throws AccountError with the status to answer
// when it refuses: 400 for a malformed body or cursor, 404 for a stage the
// account does not have, 413 and 415 for an unusable upload, 500 when the
// data file cannot be written (what is in memory is then read back from it).
class StageStore {
public:
    using Json = nlohmann::ordered_json;
    // Wall-clock time, so that expiry times mean the same after a restart.
    using Clock = std::chrono::system_clock;

    // Replaces what is in memory with the stages, thumbnails and upload
    // tokens of `database` and writes every later change to it. `database`
    // must outlive the store. Throws std::runtime_error when it cannot be
    // read.
    void attach(ServerDatabase& database);

    // One page of the account's stages in creation order: {"items": [...],
    // "nextCursor": text or null}. `limit` is clamped to 1..100.
    Json list(const std::string& userId, int limit, const std::optional<std::string>& cursor) const;

    // The whole stage answer.
    Json get(const std::string& userId, const std::string& stageId) const;
    Json create(const std::string& userId, const Json& body);
    Json update(const std::string& userId, const std::string& stageId, const Json& body);
    void remove(const std::string& userId, const std::string& stageId);

    // A single-use upload token for the stage's thumbnail, valid 15 minutes.
    std::string newUploadToken(const std::string& userId, const std::string& stageId);
    // Stores a PNG sent to an upload token (at most 5 MiB) and gives the
    // stage a new picture address. 404 for an unknown, used or expired token.
    void acceptUpload(const std::string& token, const std::string& contentType, const std::string& bytes);
    // The PNG published under `fileToken`, or none.
    std::optional<std::string> thumbnail(const std::string& fileToken) const;

    // Every tag on the account's stages, once (letter case ignored), sorted.
    std::vector<std::string> tags(const std::string& userId) const;

    void dropAccount(const std::string& userId);

    // Makes picture addresses: the server's base address, set once it listens.
    void setBaseUrl(const std::string& baseUrl);

    // The clock that stamps "updatedAt" (the system's unless set; tests give
    // the server a clock of its own). Set before the server starts.
    void setClock(std::function<Clock::time_point()> clock) { m_clock = std::move(clock); }

    // For tests: sets a stage's "updatedAt" as given.
    void setUpdatedAt(const std::string& userId, const std::string& stageId, const std::string& updatedAt);
    size_t stageCount(const std::string& userId) const;
    // For tests: the stored stage answer, or none.
    std::optional<Json> find(const std::string& userId, const std::string& stageId) const;

private:
    struct Stage {
        std::string id;
        std::uint64_t sequence = 0;
        Json fields;  // name, sport, stageType, authorName, matchName, sceneGraph, tags, schemaVersion
        std::string createdAt;
        std::string updatedAt;
        long long roundCount = 0;
        std::optional<std::string> fileToken;
    };
    struct Upload {
        std::string userId;
        std::string stageId;
        Clock::time_point expires;
    };

    static Json validated(const Json& body);
    Json summaryLocked(const Stage& stage) const;
    Json answerLocked(const Stage& stage) const;
    std::string nowLocked();
    Stage& stageLocked(const std::string& userId, const std::string& stageId);
    const Stage* findLocked(const std::string& userId, const std::string& stageId) const;
    void dropThumbnailLocked(Stage& stage);
    void touchLocked(const Stage& stage, const std::string& userId) { m_dirtyStages.emplace(userId, stage.id); }
    // Writes what changed since the last write, in one transaction; on
    // failure reads the file back and throws 500.
    void flushLocked();
    // Runs `f` and then flushLocked(), also when `f` throws.
    template <class F>
    decltype(auto) flushingLocked(F&& f)
    {
        return changeThenFlush(std::forward<F>(f), [this] { flushLocked(); });
    }
    void loadLocked();

    mutable std::mutex m_mutex;
    std::map<std::string, std::map<std::string, Stage>> m_stages;  // user -> id -> stage
    std::map<std::string, Upload> m_uploads;                        // token -> upload
    std::map<std::string, std::string> m_files;                     // file token -> PNG
    std::uint64_t m_sequence = 0;
    std::chrono::microseconds m_lastTime{0};
    std::function<Clock::time_point()> m_clock = [] { return Clock::now(); };
    std::string m_baseUrl;

    ServerDatabase* m_database = nullptr;
    std::set<std::pair<std::string, std::string>> m_dirtyStages;  // (user, stage id)
    std::set<std::string> m_goneStages;
    std::set<std::string> m_newFiles;
    std::set<std::string> m_goneFiles;
    std::set<std::string> m_newUploads;
    std::set<std::string> m_goneUploads;
    bool m_countersChanged = false;
};

} // namespace vellomar::devserver
