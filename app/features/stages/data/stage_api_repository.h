#pragma once

// The client side of the server's stage endpoints, and the user's tags.
//
// Failures: nothing here is caught or logged. Every operation throws
// ApiException for a request that failed (no connection, a time-out, an
// error status, an address or path refused), ResponseFormatException for an
// answer without a required key or with a key of the wrong type,
// DocumentFormatError for a "sceneGraph" that cannot be migrated or read,
// std::invalid_argument for a server id that is not usable (see
// isUsableServerId), and StageTooLargeError for a stage larger than the
// server takes.

#include <QByteArray>
#include <QDeadlineTimer>
#include <QString>

#include <qcoro/qcorotask.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "core/api/plain_http_client.h"
#include "core/state/async_value.h"
#include "core/state/notifier.h"
#include "core/state/provider_container.h"
#include "features/stages/data/server_clock.h"
#include "features/stages/domain/stage_scene.h"
#include "features/stages/domain/stage_summary.h"

namespace vellomar {

class ApiClient;

// The longest server id taken: ids are the server's to make, and each is
// kept in the stage file, the account record and the deletion queue.
constexpr qsizetype kMaxServerIdLength = 128;

// Whether `id` can be a server id: 1 to kMaxServerIdLength letters, digits,
// '-', '_', '.' or '~' (what stays as it is in an address), and neither "."
// nor "..".
bool isUsableServerId(const QString& id);

// The most a create or update request may carry: a stage file as large as
// it may be, with the request's own keys around it. The development server
// takes as much.
constexpr qint64 kMaxStageRequestBytes = json::kStageRequestMaxBytes;

// A stage whose request would be larger than kMaxStageRequestBytes: it is
// not sent.
class StageTooLargeError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The server's name of a sport: "USPSA", "IDPA", "IPSC", "STEEL_CHALLENGE".
QString stageSportToWire(StageSport sport);

// The sport whose wire text equals `text` in capitals; uspsa for any other
// text, the empty one included.
StageSport stageSportFromWire(const QString& text);

// The body of a create or update request: "name", "sport", "stageType",
// "authorName" (only when not empty), "matchName" (only when set), the whole
// document as "sceneGraph", "tags" and "schemaVersion", in this order.
// Throws DocumentFormatError for a real that is not finite.
QByteArray encodeStageRequest(const StageScene& scene);

// A stage answer as a document whose `remoteId` is the answer's "stageId",
// or `requestedId` when the answer has none. A non-empty "sceneGraph" object
// is migrated and read; otherwise a new default document is made from
// "name" (then required) and "sport". An answer for `requestedId` whose
// "stageId" names another stage is refused (ResponseFormatException): stored,
// it would become a second copy of the stage.
// `updatedAt`, when given, receives the answer's own "updatedAt" (the
// server's time of the stage).
StageScene decodeStageResponse(const QByteArray& body, const std::optional<QString>& requestedId,
                               std::optional<QString>* updatedAt = nullptr);

// One answer of the stage list.
struct StageListPage {
    std::vector<StageSummary> items;
    // None (or empty on the wire) when there is no further page.
    std::optional<QString> nextCursor;
};

// Reads one list answer; summaries carry the server id as `stageId`. Throws
// ResponseFormatException when "items" holds more than `maxItems` elements,
// before reading them.
StageListPage decodeStageListPage(const QByteArray& body, std::size_t maxItems = SIZE_MAX);

// The most pixels a stage thumbnail may have: a larger picture is refused
// before it is decoded, by the synchronisation and by the stage list alike.
constexpr qint64 kMaxThumbnailPixels = 16ll * 1024 * 1024;

// How far a listing of the stages may go before it is given up: a server
// that hands out a new cursor with every page would otherwise be listed
// forever, and one that pages out endless stages would fill the memory.
struct StageListLimits {
    int maxPages = 10'000;
    std::size_t maxStages = 100'000;
    // Pages in a row that name no stage not listed before, yet hand out a
    // next page: after so many the listing is refused.
    int maxPagesWithoutNews = 3;
};

// The stage endpoints. Every operation may be pinned to a session with
// `sessionEpoch` (AuthTokenStorage::sessionEpoch): its requests are then
// refused once another session has begun, so work begun for one account
// never reaches another.
class StageApiRepository {
public:
    // Every answer of the stage endpoints is read against `clock`, which so
    // learns how this computer's clock stands to the server's.
    explicit StageApiRepository(std::shared_ptr<ApiClient> client,
                                PlainHttpOptions plainOptions = PlainHttpClient::defaultOptions(),
                                StageListLimits listLimits = {},
                                std::shared_ptr<ServerClock> clock = std::make_shared<ServerClock>());

    ServerClock& serverClock() const { return *m_clock; }

    // Every request below fails with a time-out (ApiException) once
    // `deadline` has passed.

    // Every page of GET "/api/stages" ("limit" 100, then "cursor"), in order.
    // Throws ResponseFormatException when a page repeats an earlier cursor,
    // when a few pages in a row bring nothing new and still a next page, or
    // when the listing goes past its limits.
    QCoro::Task<std::vector<StageSummary>> listAllStages(std::optional<quint64> sessionEpoch = std::nullopt,
                                                         QDeadlineTimer deadline = QDeadlineTimer(QDeadlineTimer::Forever));

    QCoro::Task<StageScene> getStage(QString serverId, std::optional<quint64> sessionEpoch = std::nullopt,
                                     QDeadlineTimer deadline = QDeadlineTimer(QDeadlineTimer::Forever));
    // `serverUpdatedAt`, when given, receives the server's time of the
    // stored copy (the answer's "updatedAt"); it must outlive the task.
    QCoro::Task<StageScene> createStage(StageScene scene, std::optional<quint64> sessionEpoch = std::nullopt,
                                        QDeadlineTimer deadline = QDeadlineTimer(QDeadlineTimer::Forever),
                                        std::optional<QString>* serverUpdatedAt = nullptr);
    QCoro::Task<StageScene> updateStage(QString serverId, StageScene scene,
                                        std::optional<quint64> sessionEpoch = std::nullopt,
                                        QDeadlineTimer deadline = QDeadlineTimer(QDeadlineTimer::Forever),
                                        std::optional<QString>* serverUpdatedAt = nullptr);

    // DELETE "/api/stages/<id>"; the caller reads the status of a failure.
    QCoro::Task<void> deleteStage(QString serverId, std::optional<quint64> sessionEpoch = std::nullopt,
                                  QDeadlineTimer deadline = QDeadlineTimer(QDeadlineTimer::Forever));

    // The "uploadUrl" of POST "/api/stages/<id>/thumbnail-upload-url".
    QCoro::Task<QString> thumbnailUploadUrl(QString serverId, std::optional<quint64> sessionEpoch = std::nullopt,
                                            QDeadlineTimer deadline = QDeadlineTimer(QDeadlineTimer::Forever));

    // PUT of `png` to the upload address, without the token. The address
    // must be https (http only to loopback in development builds).
    QCoro::Task<void> uploadThumbnail(QString uploadUrl, QByteArray png,
                                      QDeadlineTimer deadline = QDeadlineTimer(QDeadlineTimer::Forever));

    // GET of a picture address as raw bytes, without the token, under the
    // same rule for addresses.
    QCoro::Task<QByteArray> downloadThumbnail(QString url,
                                              QDeadlineTimer deadline = QDeadlineTimer(QDeadlineTimer::Forever));

private:
    std::shared_ptr<ApiClient> m_client;
    std::shared_ptr<PlainHttpClient> m_plain;
    StageListLimits m_listLimits;
    std::shared_ptr<ServerClock> m_clock;
};

extern const Provider<StageApiRepository> stageApiRepositoryProvider;

// The tags the user has used on the server, fetched once when first read
// and kept: loading, then the list. Never fails: any error gives the empty
// list, without a log line.
class MyTags : public Notifier<AsyncValue<std::vector<QString>>> {
public:
    explicit MyTags(std::shared_ptr<ApiClient> client);

private:
    QCoro::Task<void> fetch();

    std::shared_ptr<ApiClient> m_client;
};

extern const Provider<MyTags> myTagsProvider;

} // namespace vellomar
