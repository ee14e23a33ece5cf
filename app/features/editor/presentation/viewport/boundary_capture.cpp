#include "features/editor/presentation/viewport/boundary_capture.h"

#include "features/editor/presentation/viewport/stage_3d_viewport.h"

#include <QBuffer>

namespace vellomar {

BoundaryCapture::BoundaryCapture(QWidget* boundary) : m_boundary(boundary) {}

void BoundaryCapture::setViewport(Stage3DViewport* viewport)
{
    m_viewport = viewport;
}

std::optional<QByteArray> BoundaryCapture::capturePng(double pixelRatio)
{
    if (!m_boundary || !m_viewport || !m_boundary->isVisible() || m_viewport->size().isEmpty())
        return std::nullopt;
    QImage image = m_viewport->renderToImage(pixelRatio, EditorAids::leftOut);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "PNG"))
        bytes.clear();
    return bytes;
}

} // namespace vellomar
