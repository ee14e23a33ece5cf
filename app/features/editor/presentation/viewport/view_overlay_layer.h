#pragma once

// The editor's aids over the 3D view (labels, rings, markers, the selection
// box), painted as pictures and exports paint them, into an image that the
// renderer lays over the frame. Each frame clears what the last one painted
// and gives the part painted now, so that only that part is sent and laid.

#include <QImage>
#include <QRect>
#include <QRectF>
#include <QSize>

#include <functional>

class QPainter;

namespace vellomar {

class ViewOverlayLayer {
public:
    // Paints with `paint`, which gives the logical rectangle it painted
    // within, into a layer of `pixels` device pixels at `pixelRatio`, and
    // gives the device pixels painted (empty when none).
    QRect paint(QSize pixels, qreal pixelRatio, const std::function<QRectF(QPainter&)>& paint);

    // Premultiplied ARGB32, transparent outside what the last paint gave.
    const QImage& image() const { return m_image; }

private:
    QImage m_image;
    QRect m_painted;
};

} // namespace vellomar
