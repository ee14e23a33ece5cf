/*
 * Turns a capture of an editor area into a stage's thumbnail file. The one coroutine locks the
 * capture key, awaits the PNG future, checks that the stage file still exists, writes the bytes
 * through the repository and announces the path to the optional picture-file notifier. Any
 * exception from these steps is caught, logged with the stage id and turned into no result. The
 * provider builds the service from the container's repository and picture-file providers.
 */
#include "features/editor/application/thumbnail_service.h"

#include "features/stages/data/stage_local_repository.h"

#include "core/cache/picture_file_events.h"
#include "core/log/dev_log.h"
#include "core/log/error_text.h"

#include <QFileInfo>

#include <qcoro/qcorofuture.h>

#include <exception>

namespace vellomar {

ThumbnailService::ThumbnailService(std::shared_ptr<StageLocalRepository> stages,
                                   std::shared_ptr<PictureFileEvents> pictureFiles)
    : m_stages(std::move(stages)), m_pictureFiles(std::move(pictureFiles))
{
}

QCoro::Task<std::optional<QString>> ThumbnailService::captureStageThumbnail(CaptureKey key, QString stageId)
{
    // Locking once keeps the source alive across every co_await below, even if its screen closes
    // meanwhile; an expired key gives no result and logs nothing.
    const std::shared_ptr<CaptureSource> source = key.lock();
    if (!source)
        co_return std::nullopt;
    // Kept apart from the service, which a container may drop while the file
    // is written.
    const std::shared_ptr<StageLocalRepository> stages = m_stages;
    const std::shared_ptr<PictureFileEvents> pictureFiles = m_pictureFiles;
    // The exception is kept here so that logging and the empty result happen after the try block,
    // for every step that can throw.
    std::exception_ptr failure;
    QString path;
    try {
        std::optional<QFuture<QByteArray>> picture = source->capturePng(kPixelRatio);
        if (!picture)
            co_return std::nullopt;
        QByteArray png = co_await *picture;
        if (png.isEmpty())
            co_return std::nullopt;
        // The picture is drawn after the call returned: a stage deleted
        // meanwhile gets no thumbnail file.
        if (!QFileInfo::exists(stages->stageFile(stageId)))
            co_return std::nullopt;
        path = stages->thumbnailFile(stageId);
        co_await stages->writeThumbnail(stageId, std::move(png));
        if (pictureFiles)
            pictureFiles->announceReplaced(path);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        devLog(QStringLiteral("[Vellomar] thumbnail capture failed for ") + stageId + QStringLiteral(": ")
               + errorText(failure));
        co_return std::nullopt;
    }
    co_return path;
}

const Provider<ThumbnailService> thumbnailServiceProvider{
    "thumbnailServiceProvider", [](ProviderContainer& c) {
        return std::make_shared<ThumbnailService>(c.read(stageLocalRepositoryProvider),
                                                  c.read(pictureFileEventsProvider));
    }};

} // namespace vellomar
