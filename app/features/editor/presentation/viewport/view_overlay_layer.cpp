/*
 * Reuses one premultiplied image from frame to frame. A new size gets a fresh transparent image;
 * otherwise only the rectangle the last paint returned is zeroed, row by row at four bytes a
 * pixel. Then the callback paints, and its logical rectangle is turned into the device pixels
 * returned.
 */
#include "features/editor/presentation/viewport/view_overlay_layer.h"

#include <QPainter>

#include <cstring>

namespace vellomar {

QRect ViewOverlayLayer::paint(QSize pixels, qreal pixelRatio, const std::function<QRectF(QPainter&)>& paint)
{
    if (m_image.size() != pixels) {
        m_image = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
        m_image.fill(Qt::transparent);
        m_painted = QRect();
    } else if (!m_painted.isEmpty()) {
        for (int y = m_painted.top(); y <= m_painted.bottom(); ++y)
            std::memset(m_image.scanLine(y) + std::size_t(m_painted.left()) * 4, 0, std::size_t(m_painted.width()) * 4);
    }
    m_painted = QRect();
    // An empty size gives a null image, so nothing is painted and the result is empty.
    if (m_image.isNull())
        return m_painted;
    m_image.setDevicePixelRatio(pixelRatio);
    QRectF painted;
    {
        QPainter painter(&m_image);
        painted = paint(painter);
    }
    if (painted.isEmpty())
        return m_painted;
    // A device pixel more on each side: what antialiasing touches beyond
    // the rounded rectangle.
    const QRectF device(painted.topLeft() * pixelRatio, painted.size() * pixelRatio);
    // For a painted rectangle at (10,10), 5×5, at ratio 2: device (20,20) 10×10, grown to (19,19)
    // 12×12, then clipped to the image.
    m_painted = device.toAlignedRect().adjusted(-1, -1, 1, 1) & m_image.rect();
    return m_painted;
}

} // namespace vellomar
