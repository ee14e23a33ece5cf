#include "core/ui/line_icons.h"

#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

#include <algorithm>

namespace vellomar {

void paintLineIcon(QPainter& p, LineIcon icon, const QRectF& box, const QColor& color)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    // Icons are designed on a 24-unit grid.
    const double side = std::min(box.width(), box.height());
    p.translate(box.center().x() - side / 2, box.center().y() - side / 2);
    p.scale(side / 24.0, side / 24.0);
    QPen pen(color, 2.0);
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    switch (icon) {
    case LineIcon::plus:
        p.drawLine(QPointF(12, 5), QPointF(12, 19));
        p.drawLine(QPointF(5, 12), QPointF(19, 12));
        break;
    case LineIcon::info:
        p.drawEllipse(QPointF(12, 12), 9, 9);
        p.drawLine(QPointF(12, 11), QPointF(12, 16.5));
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        p.drawEllipse(QPointF(12, 7.8), 1.3, 1.3);
        break;
    case LineIcon::moreVertical:
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        for (double y : {5.5, 12.0, 18.5})
            p.drawEllipse(QPointF(12, y), 1.9, 1.9);
        break;
    case LineIcon::box: {
        pen.setWidthF(1.6);
        p.setPen(pen);
        // Lid and body of a storage box with a handle slot.
        p.drawRoundedRect(QRectF(3, 4, 18, 5), 1, 1);
        QPainterPath body;
        body.moveTo(4.5, 9);
        body.lineTo(4.5, 19);
        body.quadTo(4.5, 20, 5.5, 20);
        body.lineTo(18.5, 20);
        body.quadTo(19.5, 20, 19.5, 19);
        body.lineTo(19.5, 9);
        p.drawPath(body);
        p.drawLine(QPointF(9.5, 12.5), QPointF(14.5, 12.5));
        break;
    }
    case LineIcon::landscape: {
        pen.setWidthF(1.6);
        p.setPen(pen);
        p.drawRoundedRect(QRectF(2.5, 5, 19, 14), 1.5, 1.5);
        QPainterPath hills;
        hills.moveTo(5, 16.5);
        hills.lineTo(9.5, 11);
        hills.lineTo(12.5, 14.5);
        hills.lineTo(14.5, 12.5);
        hills.lineTo(19, 16.5);
        hills.closeSubpath();
        p.drawPath(hills);
        break;
    }
    case LineIcon::crosshair:
        p.drawEllipse(QPointF(12, 12), 7, 7);
        p.drawLine(QPointF(12, 2), QPointF(12, 7.5));
        p.drawLine(QPointF(12, 16.5), QPointF(12, 22));
        p.drawLine(QPointF(2, 12), QPointF(7.5, 12));
        p.drawLine(QPointF(16.5, 12), QPointF(22, 12));
        break;
    case LineIcon::person: {
        p.drawEllipse(QPointF(12, 8), 3.8, 3.8);
        QPainterPath shoulders;
        shoulders.moveTo(4.5, 20);
        shoulders.cubicTo(4.5, 15, 8, 14, 12, 14);
        shoulders.cubicTo(16, 14, 19.5, 15, 19.5, 20);
        shoulders.closeSubpath();
        p.drawPath(shoulders);
        break;
    }
    case LineIcon::ring:
        p.drawEllipse(QPointF(12, 12), 8, 8);
        break;
    case LineIcon::check: {
        QPainterPath mark;
        mark.moveTo(5, 12.5);
        mark.lineTo(9.5, 17);
        mark.lineTo(19, 7.5);
        p.drawPath(mark);
        break;
    }
    }
    p.restore();
}

namespace {

QPixmap iconPixmap(LineIcon icon, const QColor& color, int size, double ratio)
{
    QPixmap pixmap(int(size * ratio), int(size * ratio));
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    paintLineIcon(p, icon, QRectF(0, 0, size, size), color);
    return pixmap;
}

} // namespace

QIcon lineIcon(LineIcon icon, const QColor& color, int size, const QColor& disabledColor)
{
    QIcon result;
    const double ratio = std::max(1.0, qApp ? qApp->devicePixelRatio() : 1.0);
    for (double r : {1.0, ratio == 1.0 ? 2.0 : ratio}) {
        result.addPixmap(iconPixmap(icon, color, size, r), QIcon::Normal);
        if (disabledColor.isValid())
            result.addPixmap(iconPixmap(icon, disabledColor, size, r), QIcon::Disabled);
    }
    return result;
}

} // namespace vellomar
