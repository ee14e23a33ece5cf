#pragma once

// The small picture of each stored stage, shown on the stage list's cards
// and uploaded by the synchronisation: after each completed autosave the
// editor screen has the area of its 3D view captured and written as the
// stage's thumbnail PNG.

#include "core/state/provider_container.h"

#include <QByteArray>
#include <QFuture>
#include <QString>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

namespace vellomar {

class PictureFileEvents;
class StageLocalRepository;

// A part of a screen that can be drawn to a picture on its own (the editor's
// capture boundary around the 3D view).
class CaptureSource {
public:
    virtual ~CaptureSource() = default;
    // The area as it is now, drawn at `pixelRatio` device pixels per logical
    // pixel and encoded as PNG; none when the area is not on screen (nothing
    // to capture). The picture is taken at the call, then drawn and encoded
    // without holding up the window: the future gives the bytes (empty when
    // encoding gave nothing) or what drawing threw. Throws when the picture
    // cannot be taken.
    virtual std::optional<QFuture<QByteArray>> capturePng(double pixelRatio) = 0;
};

// Identifies a capture area while it exists; expires with its screen.
using CaptureKey = std::weak_ptr<CaptureSource>;

class ThumbnailService {
public:
    static constexpr double kPixelRatio = 1.5;

    // `pictureFiles` (may be null) hears of every rewritten thumbnail, so
    // that cached pictures of it are dropped.
    ThumbnailService(std::shared_ptr<StageLocalRepository> stages, std::shared_ptr<PictureFileEvents> pictureFiles);
    virtual ~ThumbnailService() = default;

    // Captures `key`'s area at 1.5 device pixels per logical pixel and
    // replaces the stage's thumbnail file with it (written whole, atomically),
    // then announces the file as replaced. Gives the file's path, or none when
    // nothing was written: the area is gone or not on screen, or the stage's
    // file went before the picture was ready (nothing logged), or capturing,
    // encoding or writing failed (logged as
    // "[Vellomar] thumbnail capture failed for <id>: <error>"; the earlier
    // thumbnail stays). Never throws.
    virtual QCoro::Task<std::optional<QString>> captureStageThumbnail(CaptureKey key, QString stageId);

private:
    std::shared_ptr<StageLocalRepository> m_stages;
    std::shared_ptr<PictureFileEvents> m_pictureFiles;
};

extern const Provider<ThumbnailService> thumbnailServiceProvider;

} // namespace vellomar
