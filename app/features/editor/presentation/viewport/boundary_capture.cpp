#include "features/editor/presentation/viewport/boundary_capture.h"

#include "features/editor/presentation/viewport/stage_3d_viewport.h"

#include "core/platform/background_threads.h"
#include "core/platform/freed_memory.h"

#include <QBuffer>
#include <QPromise>
#include <QThreadPool>

#include <exception>
#include <memory>

namespace vellomar {

namespace {

QByteArray encodePng(const QImage& image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "PNG"))
        bytes.clear();
    return bytes;
}

} // namespace

BoundaryCapture::BoundaryCapture(QWidget* boundary) : m_boundary(boundary) {}

void BoundaryCapture::setViewport(Stage3DViewport* viewport)
{
    m_viewport = viewport;
}

QThreadPool& BoundaryCapture::pictureThread()
{
    // One thread: two pictures at once (a thumbnail and an export) would
    // each hold their framebuffers and pixels at the same time.
    static QThreadPool* pool = [] {
        auto* p = new QThreadPool();
        p->setMaxThreadCount(1);
        // A picture still being drawn as the application ends would draw
        // with OpenGL and Qt's images as they are torn down.
        endBeforeTheApplication(p);
        return p;
    }();
    return *pool;
}

template <class Result>
std::optional<QFuture<Result>> BoundaryCapture::capture(double pixelRatio, Result (*finish)(QImage), FreedMemory freed)
{
    if (!m_boundary || !m_viewport || !m_boundary->isVisible() || m_viewport->size().isEmpty())
        return std::nullopt;
    auto picture = std::make_shared<StagePicture>(m_viewport->stagePicture(pixelRatio));
    auto promise = std::make_shared<QPromise<Result>>();
    QFuture<Result> future = promise->future();
    promise->start();
    pictureThread().start([picture = std::move(picture), promise, finish, freed]() mutable {
        // The window draws its frames with the same cores (and the same
        // software rasteriser): it goes first.
        lowerThisThreadsPriority();
        try {
            Result result = finish(picture->draw());
            // The picture's copies go before the result is handed on.
            picture.reset();
            promise->addResult(std::move(result));
        } catch (...) {
            promise->setException(std::current_exception());
        }
        picture.reset();
        if (freed == FreedMemory::handBack)
            handBackFreedMemory();
        promise->finish();
    });
    return future;
}

std::optional<QFuture<QByteArray>> BoundaryCapture::capturePng(double pixelRatio)
{
    // A thumbnail follows every autosave, and each needs about what the last
    // one freed: that stays with the allocator for the next. Handing it back
    // trims every arena of the program under its lock, which held up the
    // window's own allocations (and so its frames) for tens of milliseconds.
    return capture<QByteArray>(pixelRatio, [](QImage image) { return encodePng(image); }, FreedMemory::keep);
}

std::optional<QFuture<QImage>> BoundaryCapture::capturePicture(double pixelRatio)
{
    return capture<QImage>(pixelRatio, [](QImage image) { return image; }, FreedMemory::handBack);
}

} // namespace vellomar
