#pragma once

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace vellomar::devserver {

// The stages of the development server, per account, with thumbnails. Holds
// what the app sends as it is (the document under "sceneGraph" included) and
// answers in the server's forms. Thread-safe; knows nothing of HTTP. Every
// operation throws AccountError with the status to answer when it refuses:
// 400 for a malformed body or cursor, 404 for a stage the account does not
// have, 413 and 415 for an unusable upload.
class StageStore {
public:
    using Json = nlohmann::ordered_json;
    using Clock = std::chrono::steady_clock;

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

    mutable std::mutex m_mutex;
    std::map<std::string, std::map<std::string, Stage>> m_stages;  // user -> id -> stage
    std::map<std::string, Upload> m_uploads;                        // token -> upload
    std::map<std::string, std::string> m_files;                     // file token -> PNG
    std::uint64_t m_sequence = 0;
    std::chrono::microseconds m_lastTime{0};
    std::string m_baseUrl;
};

} // namespace vellomar::devserver
