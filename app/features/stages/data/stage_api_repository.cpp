/*
 * Translates between stage documents and the server's stage endpoints. Request bodies are built
 * from a StageScene with its local-only keys removed, and answers are parsed back into scenes or
 * summaries. Server ids are checked before they go into a path and when they come out of an
 * answer. StageApiRepository's coroutines copy the shared client and clock before suspending and
 * send through sendTimed, so each answer's Date header feeds the ServerClock; create and update
 * also feed it the answer's "updatedAt". MyTags fetches the user's tags once, at construction, and
 * settles on an empty list on any failure.
 */
#include "features/stages/data/stage_api_repository.h"

#include <QCryptographicHash>
#include <QPointer>
#include <QSet>

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/api/api_client.h"
#include "core/api/api_json.h"
#include "core/json/document_limits.h"
#include "features/stages/domain/stage_scene_json.h"

namespace vellomar {

namespace {

using Json = nlohmann::ordered_json;

// One row of the two-way mapping between a sport and its wire text; both lookups take the first
// matching row.
struct WireSport {
    StageSport sport;
    const char* text;
};
constexpr WireSport kWireSports[] = {
    {StageSport::uspsa, "USPSA"},
    {StageSport::idpa, "IDPA"},
    {StageSport::ipsc, "IPSC"},
    {StageSport::steelChallenge, "STEEL_CHALLENGE"},
};

// QString::toStdString yields UTF-8, which is the encoding the JSON values are built from.
std::string utf8(const QString& s)
{
    return s.toStdString();
}

// Every malformed answer becomes a ResponseFormatException whose text starts with "invalid answer:
// ".
[[noreturn]] void badAnswer(const std::string& what)
{
    throw ResponseFormatException("invalid answer: " + what);
}

// A server id as the server gave it; one that is not usable would fail
// every later request for the stage, or fill the files that keep it, so it
// fails here. The id itself is not named: it may be of any size.
QString checkedServerId(const QString& id)
{
    if (!isUsableServerId(id))
        badAnswer("\"stageId\" is not a usable id (1 to " + std::to_string(kMaxServerIdLength)
                  + " letters, digits, '-', '_', '.' or '~', " + std::to_string(id.size()) + " characters given)");
    return id;
}

std::int64_t roundCountOf(const Json& object)
{
    auto it = object.find("roundCount");
    if (it == object.end() || it->is_null())
        return 0;
    if (it->is_number_integer())
        return requireInteger(object, "roundCount");
    if (!it->is_number_float())
        badAnswer("\"roundCount\" must be a number or null");
    const double value = std::trunc(it->get<double>());
    // 2^63 is the first real beyond the 64-bit range.
    if (!(value >= -9223372036854775808.0 && value < 9223372036854775808.0))
        badAnswer("\"roundCount\" is outside the 64-bit range");
    return static_cast<std::int64_t>(value);
}

// Only "stageId" and "name" are required. A missing "sport" is read from the empty string and so
// becomes uspsa, and a missing "authorName" becomes empty.
StageSummary summaryFromJson(const Json& object)
{
    if (!object.is_object())
        badAnswer("an element of \"items\" is not an object");
    StageSummary summary;
    summary.stageId = checkedServerId(requireString(object, "stageId"));
    summary.name = requireString(object, "name");
    summary.sport = stageSportFromWire(optionalString(object, "sport").value_or(QString()));
    summary.authorName = optionalString(object, "authorName").value_or(QString());
    summary.matchName = optionalString(object, "matchName");
    summary.tags = optionalStringList(object, "tags");
    summary.updatedAt = optionalString(object, "updatedAt");
    summary.roundCount = roundCountOf(object);
    summary.thumbnailUrl = optionalString(object, "thumbnailUrl");
    return summary;
}

// An unusable id throws before any request is built, so no other path can be reached through it;
// "abc" gives "/api/stages/abc".
QString stagePath(const QString& serverId)
{
    if (!isUsableServerId(serverId))
        throw std::invalid_argument("not a usable server id");
    return QStringLiteral("/api/stages/") + encodePathSegment(serverId);
}

// Sends `r` and tells `clock` what the answer says of the server's clock.
QCoro::Task<ApiResponse> sendTimed(std::shared_ptr<ApiClient> client, std::shared_ptr<ServerClock> clock,
                                   ApiRequest r)
{
    // The local time is read before the send and again after the answer arrives. observeDate
    // ignores an answer without a readable Date, so a missing header costs nothing.
    const ServerClock::TimePoint sent = clock->localNow();
    ApiResponse answer = co_await client->send(std::move(r));
    clock->observeDate(sent, clock->localNow(), answer.date);
    co_return answer;
}

// A stage answer, whose "updatedAt" the server stamped while it handled the
// request: a reading of its clock to the microsecond.
StageScene decodeTimedAnswer(const QByteArray& body, const std::optional<QString>& requestedId,
                             ServerClock& clock, ServerClock::TimePoint sent, ServerClock::TimePoint received,
                             std::optional<QString>* serverUpdatedAt)
{
    std::optional<QString> updatedAt;
    StageScene scene = decodeStageResponse(body, requestedId, &updatedAt);
    // The stamp is only observed when "updatedAt" yields an instant. The caller's copy of
    // "updatedAt" is handed over as the answer gave it, even when it does not parse.
    if (const std::optional<Iso8601Instant> stamped = instantOf(updatedAt))
        clock.observeStamp(sent, received, *stamped);
    if (serverUpdatedAt)
        *serverUpdatedAt = std::move(updatedAt);
    return scene;
}

QByteArray checkedRequest(const StageScene& scene)
{
    QByteArray body = encodeStageRequest(scene);
    // The size is checked before anything is sent. For example, a body of 5,767,168 bytes is
    // reported as 5.5 MiB.
    if (body.size() > kMaxStageRequestBytes)
        throw StageTooLargeError(QStringLiteral("the stage takes %1 MiB to send, more than the %2 MiB the server takes")
                                     .arg(double(body.size()) / (1024 * 1024), 0, 'f', 1)
                                     .arg(kMaxStageRequestBytes / (1024 * 1024))
                                     .toStdString());
    return body;
}

ApiRequest request(QByteArray method, QString path, std::optional<quint64> sessionEpoch, QDeadlineTimer deadline)
{
    ApiRequest r;
    r.method = std::move(method);
    r.path = std::move(path);
    r.sessionEpoch = sessionEpoch;
    r.deadline = deadline;
    return r;
}

} // namespace

bool isUsableServerId(const QString& id)
{
    // Length is counted in UTF-16 units. "." and ".." are refused because, as a path segment, they
    // would name another path. Every character must be ASCII, so "a.b~1" passes and "é" does not.
    if (id.isEmpty() || id.size() > kMaxServerIdLength || id == QLatin1String(".") || id == QLatin1String(".."))
        return false;
    return std::all_of(id.cbegin(), id.cend(), [](QChar c) {
        const char16_t u = c.unicode();
        return (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9') || u == u'-'
               || u == u'_' || u == u'.' || u == u'~';
    });
}

QString stageSportToWire(StageSport sport)
{
    for (const WireSport& w : kWireSports)
        if (w.sport == sport)
            return QString::fromLatin1(w.text);
    // A sport with no row in the table is sent as "USPSA".
    return QStringLiteral("USPSA");
}

StageSport stageSportFromWire(const QString& text)
{
    // Matching ignores case, so "idpa" gives idpa, while "steel challenge", with a space, falls
    // back to uspsa.
    const QString upper = text.toUpper();
    for (const WireSport& w : kWireSports)
        if (upper == QLatin1String(w.text))
            return w.sport;
    return StageSport::uspsa;
}

QByteArray encodeStageRequest(const StageScene& scene)
{
    // Json is an ordered_json, so the keys are written in the order they are set here.
    Json body = Json::object();
    body["name"] = utf8(scene.name);
    body["sport"] = utf8(stageSportToWire(scene.sport));
    body["stageType"] = std::string(enumName(scene.stageType));
    if (!scene.authorName.isEmpty())
        body["authorName"] = utf8(scene.authorName);
    if (scene.matchName)
        body["matchName"] = utf8(*scene.matchName);
    Json graph = toJson(scene);
    // What only this computer's files need stays here: the account is the
    // server's to know.
    for (const char* local : {"syncedUpdatedAt", "ownerUserId", "tooLargeUpdatedAt"})
        graph.erase(local);
    body["sceneGraph"] = std::move(graph);
    Json tags = Json::array();
    for (const QString& tag : scene.tags)
        tags.push_back(utf8(tag));
    body["tags"] = std::move(tags);
    body["schemaVersion"] = utf8(scene.schemaVersion);
    return toJsonBody(body);
}

StageScene decodeStageResponse(const QByteArray& body, const std::optional<QString>& requestedId,
                               std::optional<QString>* updatedAt)
{
    // A stage as large as a stage file may be, with the answer's own keys.
    constexpr std::size_t maxValues = json::DocumentLimits{}.maxValues + json::kAnswerEnvelopeValues;
    Json json = parseJsonObject(body, maxValues);
    std::optional<QString> serverId = optionalString(json, "stageId");
    if (serverId) {
        // The result is discarded: the call only serves to throw for an unusable id.
        checkedServerId(*serverId);
        if (requestedId && *serverId != *requestedId)
            badAnswer("the answer for stage \"" + utf8(*requestedId) + "\" names stage \"" + utf8(*serverId) + "\"");
    } else {
        // A create answer without "stageId" leaves remoteId unset, because no id was requested.
        serverId = requestedId;
    }
    if (updatedAt)
        *updatedAt = optionalString(json, "updatedAt");
    auto graph = json.find("sceneGraph");
    // An empty "sceneGraph" object is treated like a missing one, and so is a "sceneGraph" that is
    // not an object.
    if (graph != json.end() && graph->is_object() && !graph->empty()) {
        // Migrated where it lies: the answer is not needed afterwards.
        StageScene scene = stageSceneFromJson(std::move(*graph));
        scene.remoteId = serverId;
        return scene;
    }
    // Only this fallback requires "name"; an answer that carries a graph may omit it.
    StageScene scene = defaultScene(requireString(json, "name"));
    scene.sport = stageSportFromWire(optionalString(json, "sport").value_or(QString()));
    scene.remoteId = serverId;
    return scene;
}

StageListPage decodeStageListPage(const QByteArray& body, std::size_t maxItems)
{
    const Json json = parseJsonObject(body);
    StageListPage page;
    auto items = json.find("items");
    // A missing or null "items" gives an empty page rather than an error.
    if (items != json.end() && !items->is_null()) {
        if (!items->is_array())
            badAnswer("\"items\" must be an array or null");
        // The count is checked before any element is read, so an oversized page costs no decoding.
        if (items->size() > maxItems)
            badAnswer("the stage list holds more stages than are kept");
        page.items.reserve(items->size());
        for (const Json& element : *items)
            page.items.push_back(summaryFromJson(element));
    }
    page.nextCursor = optionalString(json, "nextCursor");
    // An empty cursor means the same as none: the listing ends.
    if (page.nextCursor && page.nextCursor->isEmpty())
        page.nextCursor.reset();
    return page;
}

StageApiRepository::StageApiRepository(std::shared_ptr<ApiClient> client, PlainHttpOptions plainOptions,
                                       StageListLimits listLimits, std::shared_ptr<ServerClock> clock)
    : m_client(std::move(client)),
      m_plain(std::make_shared<PlainHttpClient>(std::move(plainOptions))),
      m_listLimits(listLimits),
      m_clock(std::move(clock))
{
}

QCoro::Task<std::vector<StageSummary>> StageApiRepository::listAllStages(std::optional<quint64> sessionEpoch,
                                                                         QDeadlineTimer deadline)
{
    // The coroutine works on copies, so the client, the clock and the limits stay valid across
    // each suspension without reading the repository's members.
    auto client = m_client;
    auto clock = m_clock;
    const StageListLimits limits = m_listLimits;
    std::vector<StageSummary> all;
    std::optional<QString> cursor;
    // Cursors are the server's to size: only their hashes are kept.
    QSet<QByteArray> seenCursors;
    QSet<QString> seenStages;
    int pagesWithoutNews = 0;
    for (int pages = 1;; ++pages) {
        ApiRequest r = request("GET", QStringLiteral("/api/stages"), sessionEpoch, deadline);
        r.query.append({QStringLiteral("limit"), QStringLiteral("100")});
        if (cursor)
            r.query.append({QStringLiteral("cursor"), *cursor});
        const ApiResponse answer = co_await sendTimed(client, clock, std::move(r));
        // Each page may only fill the room that is left. With maxStages at 100,000 and 99,950
        // stages held, a page of more than 50 items is refused. Because of this check, all.size()
        // never exceeds maxStages, and the subtraction cannot wrap.
        StageListPage page = decodeStageListPage(answer.body, limits.maxStages - all.size());
        bool news = false;
        // A stage seen before is still appended; the set only tells whether the page brought
        // anything new.
        for (StageSummary& summary : page.items) {
            if (!seenStages.contains(summary.stageId)) {
                seenStages.insert(summary.stageId);
                news = true;
            }
            all.push_back(std::move(summary));
        }
        // The end is tested before the other checks, so a last page that holds nothing new is
        // accepted.
        if (!page.nextCursor)
            break;
        // A server handing out new cursors to pages of nothing would be
        // followed for as long as the page limit allows.
        pagesWithoutNews = news ? 0 : pagesWithoutNews + 1;
        // With the default of 3, the third page in a row that brings no new stage and still hands
        // out a cursor fails.
        if (pagesWithoutNews >= limits.maxPagesWithoutNews)
            badAnswer("the stage list goes on with " + std::to_string(pagesWithoutNews)
                + " pages in a row that name no new stage");
        // pages counts requests, so with 10,000 the 10,000th page that still names a next cursor
        // fails.
        if (pages >= limits.maxPages)
            badAnswer("the stage list goes on past " + std::to_string(limits.maxPages) + " pages");
        // A server that hands out a cursor twice would be listed forever.
        const QByteArray hash = QCryptographicHash::hash(page.nextCursor->toUtf8(), QCryptographicHash::Sha256);
        if (seenCursors.contains(hash))
            badAnswer("the stage list repeats a page cursor");
        seenCursors.insert(hash);
        cursor = std::move(page.nextCursor);
    }
    co_return all;
}

QCoro::Task<StageScene> StageApiRepository::getStage(QString serverId, std::optional<quint64> sessionEpoch,
                                                     QDeadlineTimer deadline)
{
    auto client = m_client;
    auto clock = m_clock;
    ApiRequest r = request("GET", stagePath(serverId), sessionEpoch, deadline);
    const ApiResponse answer = co_await sendTimed(client, clock, std::move(r));
    // Passing serverId makes an answer that names another stage fail. No "updatedAt" is read, so
    // only the Date header is observed.
    co_return decodeStageResponse(answer.body, serverId);
}

QCoro::Task<StageScene> StageApiRepository::createStage(StageScene scene, std::optional<quint64> sessionEpoch,
                                                        QDeadlineTimer deadline,
                                                        std::optional<QString>* serverUpdatedAt)
{
    auto client = m_client;
    auto clock = m_clock;
    ApiRequest r = request("POST", QStringLiteral("/api/stages"), sessionEpoch, deadline);
    // An oversized stage throws here, before any request leaves.
    r.jsonBody = checkedRequest(scene);
    // This local time and the one read after sendTimed bracket the request for the stamp, just as
    // sendTimed's own readings bracket it for the Date header.
    const ServerClock::TimePoint sent = clock->localNow();
    const ApiResponse answer = co_await sendTimed(client, clock, std::move(r));
    // There is no requested id to compare against, because the server makes the id.
    co_return decodeTimedAnswer(answer.body, std::nullopt, *clock, sent, clock->localNow(), serverUpdatedAt);
}

QCoro::Task<StageScene> StageApiRepository::updateStage(QString serverId, StageScene scene,
                                                        std::optional<quint64> sessionEpoch, QDeadlineTimer deadline,
                                                        std::optional<QString>* serverUpdatedAt)
{
    auto client = m_client;
    auto clock = m_clock;
    ApiRequest r = request("PUT", stagePath(serverId), sessionEpoch, deadline);
    r.jsonBody = checkedRequest(scene);
    const ServerClock::TimePoint sent = clock->localNow();
    const ApiResponse answer = co_await sendTimed(client, clock, std::move(r));
    co_return decodeTimedAnswer(answer.body, serverId, *clock, sent, clock->localNow(), serverUpdatedAt);
}

QCoro::Task<void> StageApiRepository::deleteStage(QString serverId, std::optional<quint64> sessionEpoch,
                                                  QDeadlineTimer deadline)
{
    auto client = m_client;
    auto clock = m_clock;
    // The answer is not read beyond its Date header; a failure status reaches the caller as the
    // client's exception.
    co_await sendTimed(client, clock, request("DELETE", stagePath(serverId), sessionEpoch, deadline));
}

QCoro::Task<QString> StageApiRepository::thumbnailUploadUrl(QString serverId, std::optional<quint64> sessionEpoch,
                                                            QDeadlineTimer deadline)
{
    auto client = m_client;
    // This request bypasses sendTimed, so its Date header is not observed.
    const ApiResponse answer =
        co_await client->send(request("POST", stagePath(serverId) + QStringLiteral("/thumbnail-upload-url"),
                                      sessionEpoch, deadline));
    co_return requireString(parseJsonObject(answer.body), "uploadUrl");
}

QCoro::Task<void> StageApiRepository::uploadThumbnail(QString uploadUrl, QByteArray png, QDeadlineTimer deadline)
{
    auto plain = m_plain;
    // The upload goes through the plain client, so the API client's session and token are not
    // involved.
    co_await plain->put(std::move(uploadUrl), std::move(png), QByteArrayLiteral("image/png"),
                        QStringLiteral("thumbnail upload address"), deadline);
}

QCoro::Task<QByteArray> StageApiRepository::downloadThumbnail(QString url, QDeadlineTimer deadline)
{
    auto plain = m_plain;
    co_return co_await plain->get(std::move(url), QStringLiteral("thumbnail address"), deadline);
}

const Provider<StageApiRepository> stageApiRepositoryProvider{
    "stageApiRepositoryProvider",
    [](ProviderContainer& c) { return std::make_shared<StageApiRepository>(c.read(apiClientProvider)); }};

MyTags::MyTags(std::shared_ptr<ApiClient> client)
    : Notifier(AsyncValue<std::vector<QString>>::loading()), m_client(std::move(client))
{
    // The fetch starts at construction and is not awaited; until it ends, the state stays loading.
    fetch();
}

QCoro::Task<void> MyTags::fetch()
{
    // Once the await resumes, the notifier may have been destroyed; the guard keeps setState from
    // reaching a dead object.
    QPointer<NotifierBase> self(this);
    auto client = m_client;
    std::vector<QString> tags;
    try {
        const ApiResponse answer = co_await client->get(QStringLiteral("/api/users/me/tags"));
        // An empty or blank body gives no tags rather than a parse error.
        if (!answer.body.trimmed().isEmpty())
            tags = optionalStringList(parseJsonObject(answer.body), "tags");
    } catch (...) {
        // Suggestions are a convenience: without them there are none.
        tags.clear();
    }
    // Failure and success both end in data, so the state never stays loading once the fetch has
    // finished.
    if (self)
        setState(AsyncValue<std::vector<QString>>::data(std::move(tags)));
}

const Provider<MyTags> myTagsProvider{
    "myTagsProvider", [](ProviderContainer& c) { return std::make_shared<MyTags>(c.read(apiClientProvider)); }};

} // namespace vellomar
