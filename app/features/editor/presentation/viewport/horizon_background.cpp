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

void HorizonBackground::paint(QPainter& painter, const SceneCamera& camera, const QSizeF& size)
{
    const double horizon = horizonScreenY(camera, size);
    const double w = size.width(), h = size.height();
    if (horizon > 0.0)
        fillGradient(painter, QRectF(0.0, 0.0, w, std::min(horizon, h)), kSkyTop, kSkyBottom);
    if (horizon < h) {
        const double top = std::max(horizon, 0.0);
        fillGradient(painter, QRectF(0.0, top, w, h - top), kGroundTop, kGroundBottom);
    }
}

} // namespace vellomar
