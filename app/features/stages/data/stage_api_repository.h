#pragma once

// The client side of the server's stage endpoints, and the user's tags.
//
// Failures: nothing here is caught or logged. Every operation throws
// ApiException for a request that failed (no connection, a time-out, an
// error status, an address or path refused), ResponseFormatException for an
// answer without a required key or with a key of the wrong type,
// DocumentFormatError for a "sceneGraph" that cannot be migrated or read,
// and std::invalid_argument for a server id that cannot be a path segment
// ("", "." or "..").

#include <QByteArray>
#include <QString>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>
#include <vector>

#include "core/api/plain_http_client.h"
#include "core/state/async_value.h"
#include "core/state/notifier.h"
#include "core/state/provider_container.h"
#include "features/stages/domain/stage_scene.h"
#include "features/stages/domain/stage_summary.h"

namespace vellomar {

class ApiClient;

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
// "name" (then required) and "sport".
StageScene decodeStageResponse(const QByteArray& body, const std::optional<QString>& requestedId);

// One answer of the stage list.
struct StageListPage {
    std::vector<StageSummary> items;
    // None (or empty on the wire) when there is no further page.
    std::optional<QString> nextCursor;
};

// Reads one list answer; summaries carry the server id as `stageId`.
StageListPage decodeStageListPage(const QByteArray& body);

// The stage endpoints. Every operation may be pinned to a session with
// `sessionEpoch` (AuthTokenStorage::sessionEpoch): its requests are then
// refused once another session has begun, so work begun for one account
// never reaches another.
class StageApiRepository {
public:
    explicit StageApiRepository(std::shared_ptr<ApiClient> client,
                                PlainHttpOptions plainOptions = PlainHttpClient::defaultOptions());

    // Every page of GET "/api/stages" ("limit" 100, then "cursor"), in order.
    // Throws ResponseFormatException when a page repeats an earlier cursor.
    QCoro::Task<std::vector<StageSummary>> listAllStages(std::optional<quint64> sessionEpoch = std::nullopt);

    QCoro::Task<StageScene> getStage(QString serverId, std::optional<quint64> sessionEpoch = std::nullopt);
    QCoro::Task<StageScene> createStage(StageScene scene, std::optional<quint64> sessionEpoch = std::nullopt);
    QCoro::Task<StageScene> updateStage(QString serverId, StageScene scene,
                                        std::optional<quint64> sessionEpoch = std::nullopt);

    // DELETE "/api/stages/<id>"; the caller reads the status of a failure.
    QCoro::Task<void> deleteStage(QString serverId, std::optional<quint64> sessionEpoch = std::nullopt);

    // The "uploadUrl" of POST "/api/stages/<id>/thumbnail-upload-url".
    QCoro::Task<QString> thumbnailUploadUrl(QString serverId, std::optional<quint64> sessionEpoch = std::nullopt);

    // PUT of `png` to the upload address, without the token. The address
    // must be https (http only to loopback in development builds).
    QCoro::Task<void> uploadThumbnail(QString uploadUrl, QByteArray png);

    // GET of a picture address as raw bytes, without the token, under the
    // same rule for addresses.
    QCoro::Task<QByteArray> downloadThumbnail(QString url);

private:
    std::shared_ptr<ApiClient> m_client;
    std::shared_ptr<PlainHttpClient> m_plain;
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
