/*
 * Draws the sky and ground behind the scene, either with a QPainter or, through backdrop(), as two
 * gradient bands the renderer fills. Both split the view at the camera's horizon row and clamp
 * each band to the view, so a gradient spans only visible rows.
 */
#include "features/editor/presentation/viewport/horizon_background.h"

#include "features/editor/domain/view_geometry.h"

#include <QLinearGradient>
#include <QPainter>

#include <algorithm>

namespace vellomar {

namespace {

void fillGradient(QPainter& painter, const QRectF& rect, const QColor& top, const QColor& bottom)
{
    QLinearGradient gradient(rect.topLeft(), rect.bottomLeft());
    gradient.setColorAt(0.0, top);
    gradient.setColorAt(1.0, bottom);
    painter.fillRect(rect, gradient);
}

} // namespace

render::Backdrop HorizonBackground::backdrop(const SceneCamera& camera, const QSizeF& size, qreal pixelRatio)
{
    const double horizon = horizonScreenY(camera, size);
    const double h = size.height();
    const auto colour = [](const QColor& c) { return glm::vec4(c.redF(), c.greenF(), c.blueF(), 1.0f); };
    const auto row = [pixelRatio](double y) { return float(y * pixelRatio); };
    // Rows are scaled to device pixels. With h = 400 and a horizon at 600, the split lands at
    // logical row 401, so every row takes the sky.
    render::Backdrop backdrop;
    // Above the horizon (clamped to the view, so that a horizon far below
    // it leaves no row unfilled) the sky, below it the ground.
    backdrop.split = row(std::clamp(horizon, -1.0, h + 1.0));
    backdrop.upper = {row(0.0), row(std::min(horizon, h)), colour(kSkyTop), colour(kSkyBottom)};
    // With a horizon above the view, say at -50, the ground gradient starts at row 0, so its top
    // colour is still seen.
    const double groundTop = std::max(horizon, 0.0);
    backdrop.lower = {row(groundTop), row(h), colour(kGroundTop), colour(kGroundBottom)};
    return backdrop;
}

void HorizonBackground::paint(QPainter& painter, const SceneCamera& camera, const QSizeF& size)
{
    const double horizon = horizonScreenY(camera, size);
    const double w = size.width(), h = size.height();
    // A horizon at or above the top leaves no sky, and one at or below the bottom leaves no
    // ground.
    if (horizon > 0.0)
        fillGradient(painter, QRectF(0.0, 0.0, w, std::min(horizon, h)), kSkyTop, kSkyBottom);
    if (horizon < h) {
        const double top = std::max(horizon, 0.0);
        fillGradient(painter, QRectF(0.0, top, w, h - top), kGroundTop, kGroundBottom);
    }
}

} // namespace vellomar
