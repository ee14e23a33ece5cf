/*
 * Free painters for the view's overlay. Each saves the painter, draws antialiased and restores it,
 * then returns its geometry grown by paintedAround, so the layer sends only that rectangle. The
 * orbit marker and the footprint draw nothing and return an empty rectangle when their projection
 * helper gives no result.
 */
#include "features/editor/presentation/viewport/view_overlay_painters.h"

#include "features/editor/domain/view_geometry.h"
#include "features/editor/presentation/viewport/prop_label_overlay.h"

#include <QPainter>
#include <QPainterPath>

namespace vellomar {

QRectF paintedAround(const QRectF& rect, double penWidth)
{
    // Half the pen lies outside the geometry, plus a pixel for antialiasing: a 1.5 pen grows each
    // side by 1.75.
    const double margin = penWidth / 2.0 + 1.0;
    // Normalized first, so that a box dragged up or to the left still grows outward.
    return rect.normalized().adjusted(-margin, -margin, margin, margin);
}

QRectF paintOrbitTarget(QPainter& painter, const SceneCamera& camera, const CameraState& state, const QSizeF& size)
{
    const auto p = orbitTargetScreenPos(state, ScreenProjection(camera, size));
    if (!p)
        return {};
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(255, 255, 255, 204), 1.5));
    painter.setBrush(Qt::NoBrush);
    painter.drawLine(*p - QPointF(10.0, 0.0), *p + QPointF(10.0, 0.0));
    painter.drawLine(*p - QPointF(0.0, 10.0), *p + QPointF(0.0, 10.0));
    painter.drawEllipse(*p, 4.0, 4.0);
    painter.restore();
    // The bounds of the 20-pixel cross; the circle of radius 4 lies inside them.
    return paintedAround(QRectF(*p - QPointF(10.0, 10.0), QSizeF(20.0, 20.0)), 1.5);
}

QRectF paintPlacementFootprint(QPainter& painter, const LibraryProp& library, const QPointF& pointer,
    const CameraState& state, const SceneCamera& camera, const QSizeF& size)
{
    const auto corners = placementFootprintScreenPoints(library, pointer, state, ScreenProjection(camera, size));
    if (!corners)
        return {};
    QPainterPath outline;
    outline.moveTo((*corners)[0]);
    // Joins the corners in the order given; closeSubpath below leads back to the first one.
    for (std::size_t i = 1; i < corners->size(); ++i)
        outline.lineTo((*corners)[i]);
    outline.closeSubpath();
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(outline, QColor(255, 255, 255, 68));
    painter.strokePath(outline, QPen(QColor(255, 255, 255, 204), 1.5));
    painter.restore();
    return paintedAround(outline.boundingRect(), 1.5);
}

QRectF paintSelectionBox(QPainter& painter, const QRectF& rect)
{
    QColor fill = kSelectionColor;
    // 31 of 255 is about 12 %.
    fill.setAlpha(31); // 12 %
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillRect(rect, fill);
    painter.setPen(QPen(kSelectionColor, 1.2));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(rect);
    painter.restore();
    return paintedAround(rect, 1.2);
}

} // namespace vellomar
