#include "features/editor/presentation/viewport/boundary_capture.h"

#include "features/editor/presentation/viewport/stage_3d_viewport.h"

#include <QBuffer>
#include <QPromise>
#include <QThreadPool>

#include <exception>
#if defined(__GLIBC__)
#include <malloc.h>
#endif
#include <memory>

namespace vellomar {

namespace {

// A picture's framebuffers and pixels take hundreds of megabytes for a
// moment; what the allocator keeps of them once freed goes back to the
// system, so that the program's memory is what it was before.
void handBackFreedMemory()
{
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}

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
        return p;
    }();
    return *pool;
}

std::optional<QFuture<QByteArray>> BoundaryCapture::capturePng(double pixelRatio)
{
    if (!m_boundary || !m_viewport || !m_boundary->isVisible() || m_viewport->size().isEmpty())
        return std::nullopt;
    auto picture = std::make_shared<StagePicture>(m_viewport->stagePicture(pixelRatio));
    auto promise = std::make_shared<QPromise<QByteArray>>();
    QFuture<QByteArray> future = promise->future();
    promise->start();
    pictureThread().start([picture = std::move(picture), promise]() mutable {
        try {
            QByteArray png = encodePng(picture->draw());
            // The picture's copies go before the bytes are handed on.
            picture.reset();
            promise->addResult(std::move(png));
        } catch (...) {
            promise->setException(std::current_exception());
        }
        picture.reset();
        handBackFreedMemory();
        promise->finish();
    });
    return future;
}

} // namespace vellomar
