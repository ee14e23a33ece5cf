/*
 * Keeps each user's stages, the pending thumbnail uploads and the thumbnail PNGs in memory behind
 * one mutex, and mirrors changes into the data file once one is attached. Request methods validate
 * their input before locking, then lock, look up the stage, and hand their change to
 * flushingLocked while marking what changed in the dirty, new and gone sets. flushLocked writes
 * exactly those marks in one transaction and clears them. Changes made before attach are never
 * written, and attach replaces them with the file's contents. Methods named ...Locked are called
 * with m_mutex already held.
 */
#include "stage_store.h"

#include <openssl/rand.h>

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QVariant>

#include <algorithm>
#include <cctype>
#include <ctime>
#include <set>

#include "account_store.h"
#include "features/stages/domain/stage_summary.h"
#include "server_database.h"
#include "write_through.h"

namespace vellomar::devserver {

namespace {

// This limit is checked before the lock is taken, so an oversized body is refused with 413 without
// touching the maps.
constexpr size_t kMaxThumbnailBytes = 5 * 1024 * 1024;
// A token from newUploadToken is usable for this long; acceptUpload refuses it afterwards, and
// loadLocked does not load expired ones.
constexpr auto kUploadLifetime = std::chrono::minutes(15);
// These are the only values validated accepts for "sport", and the match is exact and
// case-sensitive.
const char* const kWireSports[] = {"USPSA", "IDPA", "IPSC", "STEEL_CHALLENGE"};

// Each random byte becomes two lowercase hex digits, high half first, so randomHex(12) gives 24
// characters. The output uses only 0-9a-f, which is what the upload and file routes match. A
// failure of RAND_bytes is reported as a 500.
std::string randomHex(size_t bytes)
{
    std::string raw(bytes, '\0');
    if (RAND_bytes(reinterpret_cast<unsigned char*>(raw.data()), int(bytes)) != 1)
        throw AccountError(500, "no random bytes");
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : raw) {
        out.push_back(digits[c >> 4]);
        out.push_back(digits[c & 15]);
    }
    return out;
}

// UTC as ISO-8601 with microseconds and "Z".
std::string isoText(std::chrono::microseconds sinceEpoch)
{
    // The count is split into whole seconds and a remainder. For example, 1500000 microseconds
    // gives seconds 1 and micros 500000, printed as the fraction .500000. gmtime_r gives UTC,
    // which is why the text ends in Z.
    const std::time_t seconds = std::time_t(sinceEpoch.count() / 1000000);
    const long micros = long(sinceEpoch.count() % 1000000);
    std::tm tm{};
    gmtime_r(&seconds, &tm);
    char buffer[96];
    std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02dT%02d:%02d:%02d.%06ldZ", tm.tm_year + 1900, tm.tm_mon + 1,
                  tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, micros);
    return buffer;
}

[[noreturn]] void badRequest(const std::string& why)
{
    throw AccountError(400, why);
}

// A missing key yields a reference to a static null, so callers can test is_string() or is_null()
// without checking presence first. An absent optional key therefore reads as null.
const StageStore::Json& member(const StageStore::Json& body, const char* key)
{
    static const StageStore::Json null;
    auto it = body.find(key);
    return it == body.end() ? null : *it;
}

std::string lower(std::string s)
{
    // The cast to unsigned char keeps std::tolower defined for bytes above 127, and only ASCII
    // letters change.
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return s;
}

long long roundCountOf(const StageStore::Json& sceneGraph)
{
    // The scene graph is dumped to text and read again by StageSummary. When that yields nothing,
    // the count is 0 rather than an error.
    const std::string text = sceneGraph.dump();
    const auto summary =
        StageSummary::fromJsonBytes(QStringLiteral("stage"), QByteArray(text.data(), qsizetype(text.size())));
    return summary ? summary->roundCount : 0;
}

} // namespace

// Returns a new object holding only the eight stored keys, so anything else in the body is
// dropped. name, sport, stageType and schemaVersion must be texts. authorName and matchName may be
// text, null or absent, and absent is stored as null. sceneGraph must be an object, and tags an
// array of texts that may be empty. It takes no lock, so callers run it before locking.
StageStore::Json StageStore::validated(const Json& body)
{
    if (!body.is_object())
        badRequest("the body must be a JSON object");
    Json fields = Json::object();
    for (const char* key : {"name", "sport", "stageType", "schemaVersion"}) {
        if (!member(body, key).is_string())
            badRequest(std::string("\"") + key + "\" must be a text");
    }
    const std::string sport = member(body, "sport").get<std::string>();
    if (std::find(std::begin(kWireSports), std::end(kWireSports), sport) == std::end(kWireSports))
        badRequest("\"sport\" is not a sport");
    for (const char* key : {"authorName", "matchName"}) {
        const Json& value = member(body, key);
        if (!value.is_null() && !value.is_string())
            badRequest(std::string("\"") + key + "\" must be a text or null");
    }
    if (!member(body, "sceneGraph").is_object())
        badRequest("\"sceneGraph\" must be an object");
    const Json& tags = member(body, "tags");
    if (!tags.is_array() || !std::all_of(tags.begin(), tags.end(), [](const Json& t) { return t.is_string(); }))
        badRequest("\"tags\" must be an array of texts");
    for (const char* key : {"name", "sport", "stageType", "authorName", "matchName", "sceneGraph", "tags",
                            "schemaVersion"})
        fields[key] = member(body, key);
    return fields;
}

std::string StageStore::nowLocked()
{
    using namespace std::chrono;
    auto now = duration_cast<microseconds>(m_clock().time_since_epoch());
    // Every change is later than the one before, however quick.
    if (now <= m_lastTime)
        now = m_lastTime + microseconds(1);
    // For example, a clock reading of 1000 microseconds right after a change at 1000 yields 1001.
    // The value is marked for saving as the stage_time counter, so the ordering also holds across
    // a restart.
    m_lastTime = now;
    m_countersChanged = true;
    return isoText(now);
}

// This short form is used by list: a few fields, no createdAt or sceneGraph, and a thumbnail
// address built from m_baseUrl at call time, or null. fields.at throws for a missing key;
// validated always sets these keys.
StageStore::Json StageStore::summaryLocked(const Stage& stage) const
{
    Json out;
    out["stageId"] = stage.id;
    out["name"] = stage.fields.at("name");
    out["sport"] = stage.fields.at("sport");
    out["authorName"] = stage.fields.at("authorName");
    out["matchName"] = stage.fields.at("matchName");
    out["tags"] = stage.fields.at("tags");
    out["updatedAt"] = stage.updatedAt;
    out["roundCount"] = stage.roundCount;
    out["thumbnailUrl"] = stage.fileToken ? Json(m_baseUrl + "/files/thumbnails/" + *stage.fileToken + ".png")
                                          : Json(nullptr);
    return out;
}

// This full form carries every stored field plus the server-kept values. createdAt, updatedAt,
// roundCount and thumbnailUrl are set after the fields, so they win over stored keys of the same
// name.
StageStore::Json StageStore::answerLocked(const Stage& stage) const
{
    Json out;
    out["stageId"] = stage.id;
    for (auto it = stage.fields.begin(); it != stage.fields.end(); ++it)
        out[it.key()] = it.value();
    out["createdAt"] = stage.createdAt;
    out["updatedAt"] = stage.updatedAt;
    out["roundCount"] = stage.roundCount;
    out["thumbnailUrl"] = stage.fileToken ? Json(m_baseUrl + "/files/thumbnails/" + *stage.fileToken + ".png")
                                          : Json(nullptr);
    return out;
}

// Returns null when either the user or the stage is unknown. Lookups go through the owner's map,
// so another user's stage id is never found.
const StageStore::Stage* StageStore::findLocked(const std::string& userId, const std::string& stageId) const
{
    auto user = m_stages.find(userId);
    if (user == m_stages.end())
        return nullptr;
    auto it = user->second.find(stageId);
    return it == user->second.end() ? nullptr : &it->second;
}

// This is the same lookup as findLocked, but a miss becomes a 404 thrown before the caller changes
// anything.
StageStore::Stage& StageStore::stageLocked(const std::string& userId, const std::string& stageId)
{
    auto user = m_stages.find(userId);
    if (user != m_stages.end()) {
        auto it = user->second.find(stageId);
        if (it != user->second.end())
            return it->second;
    }
    throw AccountError(404, "no such stage");
}

StageStore::Json StageStore::list(const std::string& userId, int limit, const std::optional<std::string>& cursor) const
{
    std::uint64_t after = 0;
    if (cursor) {
        // A cursor is "c" followed by one to twenty digits, the sequence number of the last item
        // already returned. Anything else is a 400.
        if (cursor->size() < 2 || (*cursor)[0] != 'c' || cursor->size() > 21
            || !std::all_of(cursor->begin() + 1, cursor->end(), [](unsigned char c) { return std::isdigit(c); }))
            badRequest("not a cursor");
        after = std::stoull(cursor->substr(1));
    }
    // Limits out of range are pulled in rather than refused: 0 becomes 1, and 500 becomes 100.
    limit = std::clamp(limit, 1, 100);
    std::lock_guard lock(m_mutex);
    std::vector<const Stage*> stages;
    if (auto user = m_stages.find(userId); user != m_stages.end())
        for (const auto& [id, stage] : user->second)
            if (stage.sequence > after)
                stages.push_back(&stage);
    // Pages follow the sequence numbers, which grow with each create, so a stage created between
    // two pages lands after the cursor and is not skipped.
    std::sort(stages.begin(), stages.end(), [](const Stage* a, const Stage* b) { return a->sequence < b->sequence; });
    Json page;
    page["items"] = Json::array();
    const size_t count = std::min(stages.size(), size_t(limit));
    for (size_t i = 0; i < count; ++i)
        page["items"].push_back(summaryLocked(*stages[i]));
    // For example, sequences 3, 5 and 9 with limit 2 give items 3 and 5 and nextCursor "c5". The
    // next call keeps only 9, and with nothing left over its nextCursor is null.
    page["nextCursor"] = count < stages.size() ? Json("c" + std::to_string(stages[count - 1]->sequence)) : Json(nullptr);
    return page;
}

StageStore::Json StageStore::get(const std::string& userId, const std::string& stageId) const
{
    std::lock_guard lock(m_mutex);
    const Stage* stage = findLocked(userId, stageId);
    if (!stage)
        throw AccountError(404, "no such stage");
    return answerLocked(*stage);
}

StageStore::Json StageStore::create(const std::string& userId, const Json& body)
{
    // Validation and the round count run before the lock, so parsing a large scene graph does not
    // hold up other requests.
    Json fields = validated(body);
    const long long rounds = roundCountOf(fields["sceneGraph"]);
    std::lock_guard lock(m_mutex);
    return flushingLocked([&] {
        Stage stage;
        // The id is "s_" plus 24 hex digits. The sequence, not the id, orders the stage in lists.
        stage.id = "s_" + randomHex(12);
        stage.sequence = ++m_sequence;
        stage.fields = std::move(fields);
        stage.createdAt = stage.updatedAt = nowLocked();
        stage.roundCount = rounds;
        auto& slot = m_stages[userId][stage.id];
        slot = std::move(stage);
        touchLocked(slot, userId);
        return answerLocked(slot);
    });
}

StageStore::Json StageStore::update(const std::string& userId, const std::string& stageId, const Json& body)
{
    Json fields = validated(body);
    const long long rounds = roundCountOf(fields["sceneGraph"]);
    std::lock_guard lock(m_mutex);
    // An update keeps the stage's id, sequence, createdAt and thumbnail. stageLocked throws 404
    // before anything changes when the stage is not this user's.
    Stage& stage = stageLocked(userId, stageId);
    return flushingLocked([&] {
        stage.fields = std::move(fields);
        stage.updatedAt = nowLocked();
        stage.roundCount = rounds;
        touchLocked(stage, userId);
        return answerLocked(stage);
    });
}

// Erasing the picture from m_newFiles keeps one that was never saved from being written, and the
// m_goneFiles mark deletes a saved one. With no picture present, only the reset happens.
void StageStore::dropThumbnailLocked(Stage& stage)
{
    if (stage.fileToken) {
        m_files.erase(*stage.fileToken);
        m_newFiles.erase(*stage.fileToken);
        m_goneFiles.insert(*stage.fileToken);
    }
    stage.fileToken.reset();
}

void StageStore::remove(const std::string& userId, const std::string& stageId)
{
    std::lock_guard lock(m_mutex);
    Stage& stage = stageLocked(userId, stageId);
    flushingLocked([&] {
        dropThumbnailLocked(stage);
        m_stages[userId].erase(stageId);
        // Clearing the dirty mark keeps the flush from writing the stage back after deleting its
        // row.
        m_dirtyStages.erase({userId, stageId});
        m_goneStages.insert(stageId);
    });
}

std::string StageStore::newUploadToken(const std::string& userId, const std::string& stageId)
{
    std::lock_guard lock(m_mutex);
    // This only checks that the stage belongs to the user; a missing stage is a 404, and no token
    // is made.
    stageLocked(userId, stageId);
    const std::string token = randomHex(24);
    flushingLocked([&] {
        m_uploads[token] = Upload{userId, stageId, Clock::now() + kUploadLifetime};
        m_newUploads.insert(token);
    });
    return token;
}

void StageStore::acceptUpload(const std::string& token, const std::string& contentType, const std::string& bytes)
{
    // The body must start with the eight-byte PNG signature and also be labelled image/png, with
    // the label compared without regard to case.
    static const std::string pngMagic("\x89PNG\r\n\x1a\n", 8);
    if (bytes.size() > kMaxThumbnailBytes)
        throw AccountError(413, "the picture is too large");
    std::lock_guard lock(m_mutex);
    auto it = m_uploads.find(token);
    // An expired token gets the same 404 as an unknown one, and it stays in the map until it is
    // used or its account is dropped.
    if (it == m_uploads.end() || it->second.expires < Clock::now())
        throw AccountError(404, "no such upload");
    if (lower(contentType) != "image/png" || bytes.compare(0, pngMagic.size(), pngMagic) != 0)
        throw AccountError(415, "only PNG pictures are accepted");
    // The upload is copied because erasing the iterator below destroys the entry.
    const Upload upload = it->second;
    flushingLocked([&] {
        m_uploads.erase(it);
        m_newUploads.erase(token);
        m_goneUploads.insert(token);
        // If the stage was deleted after the token was handed out, this throws 404.
        Stage& stage = stageLocked(upload.userId, upload.stageId);
        dropThumbnailLocked(stage);
        // Each accepted picture gets a fresh file token, so the thumbnail address in answers
        // changes with every upload.
        stage.fileToken = randomHex(24);
        m_files[*stage.fileToken] = bytes;
        m_newFiles.insert(*stage.fileToken);
        touchLocked(stage, upload.userId);
    });
}

std::optional<std::string> StageStore::thumbnail(const std::string& fileToken) const
{
    std::lock_guard lock(m_mutex);
    auto it = m_files.find(fileToken);
    if (it == m_files.end())
        return std::nullopt;
    return it->second;
}

std::vector<std::string> StageStore::tags(const std::string& userId) const
{
    std::lock_guard lock(m_mutex);
    // The map is keyed by lowercase text, and emplace keeps the first spelling met. With "Steel"
    // in one stage and "steel" in a later one, only "Steel" is returned, and the output is sorted
    // by the lowercase form.
    std::map<std::string, std::string> byLower;
    if (auto user = m_stages.find(userId); user != m_stages.end())
        for (const auto& [id, stage] : user->second)
            for (const Json& tag : stage.fields.at("tags"))
                byLower.emplace(lower(tag.get<std::string>()), tag.get<std::string>());
    std::vector<std::string> out;
    for (const auto& [key, tag] : byLower)
        out.push_back(tag);
    return out;
}

// Removes the account's stages, their pictures and its pending uploads, and marks each for
// deletion from the file. A user with nothing stored leaves every mark empty.
void StageStore::dropAccount(const std::string& userId)
{
    std::lock_guard lock(m_mutex);
    flushingLocked([&] {
        auto user = m_stages.find(userId);
        if (user != m_stages.end()) {
            for (auto& [id, stage] : user->second) {
                dropThumbnailLocked(stage);
                m_dirtyStages.erase({userId, id});
                m_goneStages.insert(id);
            }
            m_stages.erase(user);
        }
        for (auto it = m_uploads.begin(); it != m_uploads.end();) {
            if (it->second.userId != userId) {
                ++it;
                continue;
            }
            m_newUploads.erase(it->first);
            m_goneUploads.insert(it->first);
            it = m_uploads.erase(it);
        }
    });
}

void StageStore::setBaseUrl(const std::string& baseUrl)
{
    std::lock_guard lock(m_mutex);
    m_baseUrl = baseUrl;
}

// The given text is stored as it stands, without nowLocked, so m_lastTime does not move.
void StageStore::setUpdatedAt(const std::string& userId, const std::string& stageId, const std::string& updatedAt)
{
    std::lock_guard lock(m_mutex);
    Stage& stage = stageLocked(userId, stageId);
    flushingLocked([&] {
        stage.updatedAt = updatedAt;
        touchLocked(stage, userId);
    });
}

size_t StageStore::stageCount(const std::string& userId) const
{
    std::lock_guard lock(m_mutex);
    auto user = m_stages.find(userId);
    return user == m_stages.end() ? 0 : user->second.size();
}

std::optional<StageStore::Json> StageStore::find(const std::string& userId, const std::string& stageId) const
{
    std::lock_guard lock(m_mutex);
    const Stage* stage = findLocked(userId, stageId);
    if (!stage)
        return std::nullopt;
    return answerLocked(*stage);
}

// --- the data file ---

using Db = ServerDatabase;

// The whole file is loaded under the lock, replacing whatever was in memory before.
void StageStore::attach(ServerDatabase& database)
{
    std::lock_guard lock(m_mutex);
    m_database = &database;
    loadLocked();
}

void StageStore::flushLocked()
{
    const auto clear = [this] {
        m_dirtyStages.clear();
        m_goneStages.clear();
        m_newFiles.clear();
        m_goneFiles.clear();
        m_newUploads.clear();
        m_goneUploads.clear();
        m_countersChanged = false;
    };
    // Without a data file the store is memory-only: the marks are dropped and nothing is written.
    if (!m_database) {
        clear();
        return;
    }
    // When nothing is marked, no transaction is opened at all.
    if (m_dirtyStages.empty() && m_goneStages.empty() && m_newFiles.empty() && m_goneFiles.empty()
        && m_newUploads.empty() && m_goneUploads.empty() && !m_countersChanged)
        return;
    // The database's thread reads the maps while this thread holds the lock
    // and waits.
    try {
        m_database->write([this](QSqlDatabase& db) {
            // Deletions run before inserts. remove and dropAccount clear the dirty mark of a stage
            // they delete, so no stage is both deleted and rewritten.
            for (const std::string& id : m_goneStages)
                Db::run(db, QStringLiteral("DELETE FROM stages WHERE id = ?"), {Db::text(id)});
            for (const std::string& token : m_goneFiles)
                Db::run(db, QStringLiteral("DELETE FROM thumbnails WHERE file_token = ?"), {Db::text(token)});
            for (const std::string& token : m_goneUploads)
                Db::run(db, QStringLiteral("DELETE FROM uploads WHERE token = ?"), {Db::text(token)});
            for (const auto& [userId, id] : m_dirtyStages) {
                const Stage* stage = findLocked(userId, id);
                // A stage marked dirty but deleted later in the same change is skipped.
                if (!stage)
                    continue;
                Db::run(db,
                        QStringLiteral("INSERT OR REPLACE INTO stages (id, user_id, sequence, fields, created_at, "
                                       "updated_at, round_count, file_token) VALUES (?, ?, ?, ?, ?, ?, ?, ?)"),
                        {Db::text(stage->id), Db::text(userId), qint64(stage->sequence), Db::text(stage->fields.dump()),
                         Db::text(stage->createdAt), Db::text(stage->updatedAt), qint64(stage->roundCount),
                         stage->fileToken ? Db::text(*stage->fileToken) : QVariant(QMetaType::fromType<QString>())});
            }
            for (const std::string& token : m_newFiles) {
                auto it = m_files.find(token);
                if (it == m_files.end())
                    continue;
                Db::run(db, QStringLiteral("INSERT OR REPLACE INTO thumbnails (file_token, png) VALUES (?, ?)"),
                        {Db::text(token), QByteArray(it->second.data(), qsizetype(it->second.size()))});
            }
            for (const std::string& token : m_newUploads) {
                auto it = m_uploads.find(token);
                if (it == m_uploads.end())
                    continue;
                Db::run(db,
                        QStringLiteral("INSERT OR REPLACE INTO uploads (token, user_id, stage_id, expires) "
                                       "VALUES (?, ?, ?, ?)"),
                        {Db::text(token), Db::text(it->second.userId), Db::text(it->second.stageId),
                         Db::millis(it->second.expires)});
            }
            if (m_countersChanged) {
                const QString counter =
                    QStringLiteral("INSERT OR REPLACE INTO counters (name, value) VALUES (?, ?)");
                Db::run(db, counter, {QStringLiteral("stage_sequence"), qint64(m_sequence)});
                Db::run(db, counter, {QStringLiteral("stage_time"), qint64(m_lastTime.count())});
            }
        });
    } catch (const std::exception&) {
        // The transaction was rolled back, so the marks are dropped and memory is reloaded from
        // the file, which undoes this change in memory too.
        clear();
        try {
            loadLocked();
        } catch (const std::exception&) {
            // What is in memory stays; the answer says the write failed.
        }
        // Callers get a 500 whether or not the reload succeeded.
        throw AccountError(500, "the server's data file cannot be written");
    }
    clear();
}

void StageStore::loadLocked()
{
    // Every table is read into local maps first, and the members are replaced only afterwards, so
    // a throw such as an unreadable stage leaves memory as it was.
    std::map<std::string, std::map<std::string, Stage>> stages;
    std::map<std::string, Upload> uploads;
    std::map<std::string, std::string> files;
    std::uint64_t sequence = 0;
    std::chrono::microseconds lastTime{0};
    const auto now = Clock::now();
    m_database->read([&](QSqlDatabase& db) {
        QSqlQuery s = Db::run(db, QStringLiteral("SELECT id, user_id, sequence, fields, created_at, updated_at, "
                                                 "round_count, file_token FROM stages"));
        while (s.next()) {
            Stage stage;
            stage.id = Db::utf8(s.value(0));
            stage.sequence = std::uint64_t(s.value(2).toLongLong());
            stage.fields = Json::parse(Db::utf8(s.value(3)), nullptr, false);
            if (stage.fields.is_discarded() || !stage.fields.is_object())
                throw std::runtime_error("the stage " + stage.id + " in the data file is not readable");
            stage.createdAt = Db::utf8(s.value(4));
            stage.updatedAt = Db::utf8(s.value(5));
            stage.roundCount = s.value(6).toLongLong();
            if (!s.value(7).isNull())
                stage.fileToken = Db::utf8(s.value(7));
            const std::string id = stage.id;
            stages[Db::utf8(s.value(1))][id] = std::move(stage);
        }
        QSqlQuery t = Db::run(db, QStringLiteral("SELECT file_token, png FROM thumbnails"));
        while (t.next()) {
            const QByteArray png = t.value(1).toByteArray();
            files[Db::utf8(t.value(0))] = std::string(png.constData(), size_t(png.size()));
        }
        QSqlQuery u = Db::run(db, QStringLiteral("SELECT token, user_id, stage_id, expires FROM uploads"));
        while (u.next()) {
            const Clock::time_point expires = Db::timeAt(u.value(3));
            // Expired uploads are not loaded, and their rows stay in the file.
            if (expires > now)
                uploads[Db::utf8(u.value(0))] = Upload{Db::utf8(u.value(1)), Db::utf8(u.value(2)), expires};
        }
        QSqlQuery c = Db::run(db, QStringLiteral("SELECT name, value FROM counters"));
        while (c.next()) {
            // Other counter names, such as the "opened" row written when the file is opened, are
            // ignored, and a missing counter stays at 0.
            if (c.value(0).toString() == QLatin1String("stage_sequence"))
                sequence = std::uint64_t(c.value(1).toLongLong());
            else if (c.value(0).toString() == QLatin1String("stage_time"))
                lastTime = std::chrono::microseconds(c.value(1).toLongLong());
        }
    });
    m_stages = std::move(stages);
    m_uploads = std::move(uploads);
    m_files = std::move(files);
    // Never behind a stage already handed out, whatever the counters say.
    m_sequence = sequence;
    for (const auto& [user, byId] : m_stages)
        for (const auto& [id, stage] : byId)
            m_sequence = std::max(m_sequence, stage.sequence);
    m_lastTime = lastTime;
}

} // namespace vellomar::devserver
