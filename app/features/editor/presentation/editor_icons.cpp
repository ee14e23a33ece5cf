#include "features/editor/presentation/editor_icons.h"

#include "core/theme/app_theme.h"

#include <QEvent>
#include <QPainter>
#include <QPainterPath>

namespace vellomar {

namespace {

QPen strokePen(const QColor& color, double width = 2.0)
{
    QPen pen(color, width);
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    return pen;
}

void paintBack(QPainter& p, const QColor& c)
{
    p.setPen(strokePen(c));
    p.drawLine(QPointF(19, 12), QPointF(5.5, 12));
    p.drawPolyline(QPolygonF({QPointF(11.5, 6), QPointF(5.5, 12), QPointF(11.5, 18)}));
}

void paintSidebar(QPainter& p, const QColor& c, bool filled)
{
    const QRectF frame(3.5, 4.5, 17, 15);
    if (filled) {
        QPainterPath left;
        left.addRoundedRect(QRectF(3.5, 4.5, 6.5, 15), 2, 2);
        left.addRect(QRectF(7.5, 4.5, 2.5, 15));
        p.fillPath(left.simplified(), c);
    }
    p.setPen(strokePen(c, 1.8));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(frame, 2.2, 2.2);
    p.drawLine(QPointF(10, 4.5), QPointF(10, 19.5));
}

void paintWalk(QPainter& p, const QColor& c)
{
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawEllipse(QPointF(13.2, 4.2), 2.1, 2.1);
    p.setBrush(Qt::NoBrush);
    p.setPen(strokePen(c, 2.2));
    // Body leaning into the stride, arms and legs apart.
    p.drawLine(QPointF(12.4, 8.2), QPointF(10.8, 14.0));
    p.drawPolyline(QPolygonF({QPointF(10.8, 14.0), QPointF(13.6, 16.6), QPointF(14.2, 21.0)}));
    p.drawPolyline(QPolygonF({QPointF(10.8, 14.0), QPointF(9.2, 17.6), QPointF(6.4, 20.6)}));
    p.drawPolyline(QPolygonF({QPointF(12.4, 8.2), QPointF(8.6, 10.0), QPointF(7.4, 13.2)}));
    p.drawPolyline(QPolygonF({QPointF(12.2, 9.0), QPointF(14.2, 11.8), QPointF(17.2, 12.6)}));
}

// An open chevron at the end of `path`, pointing the way the path runs.
void paintArrowHead(QPainter& p, const QPainterPath& path, double length)
{
    const QPointF tip = path.pointAtPercent(1.0);
    const QPointF before = path.pointAtPercent(0.96);
    QLineF along(tip, before);
    along.setLength(length);
    QLineF left = along;
    left.setAngle(along.angle() + 40);
    QLineF right = along;
    right.setAngle(along.angle() - 40);
    p.drawPolyline(QPolygonF({left.p2(), tip, right.p2()}));
}

void paintRotate3d(QPainter& p, const QColor& c)
{
    // A cube with an arrow sweeping round its foot.
    p.setPen(strokePen(c, 1.8));
    p.setBrush(Qt::NoBrush);
    const QPointF back(12, 2.6), left(7.2, 5.0), right(16.8, 5.0), front(12, 7.4);
    const QPointF leftFoot(7.2, 10.4), rightFoot(16.8, 10.4), frontFoot(12, 12.8);
    p.drawPolygon(QPolygonF({back, right, rightFoot, frontFoot, leftFoot, left}));
    p.drawPolyline(QPolygonF({left, front, right}));
    p.drawLine(front, frontFoot);
    const QRectF ellipse(2.5, 10.5, 19, 9.5);
    QPainterPath sweep;
    sweep.arcMoveTo(ellipse, 150);
    sweep.arcTo(ellipse, 150, 215);
    p.drawPath(sweep);
    paintArrowHead(p, sweep, 3.6);
}

void paintInfo(QPainter& p, const QColor& c)
{
    p.setPen(strokePen(c, 1.8));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QPointF(12, 12), 8.6, 8.6);
    p.drawLine(QPointF(12, 11), QPointF(12, 16.4));
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawEllipse(QPointF(12, 7.9), 1.25, 1.25);
}

void paintCheck(QPainter& p, const QColor& c)
{
    p.setPen(strokePen(c, 2.4));
    p.setBrush(Qt::NoBrush);
    p.drawPolyline(QPolygonF({QPointF(5, 12.5), QPointF(9.8, 17.2), QPointF(19, 7.6)}));
}

void paintCloudOff(QPainter& p, const QColor& c)
{
    p.setPen(strokePen(c, 1.8));
    p.setBrush(Qt::NoBrush);
    QPainterPath cloud;
    cloud.moveTo(7, 18.5);
    cloud.cubicTo(4, 18.5, 2.5, 16.2, 2.5, 14.2);
    cloud.cubicTo(2.5, 11.8, 4.6, 10, 6.8, 10);
    cloud.cubicTo(7.6, 6.8, 10, 5, 12.6, 5);
    cloud.cubicTo(16, 5, 18.4, 7.6, 18.6, 10.6);
    cloud.cubicTo(20.6, 11, 21.5, 12.8, 21.5, 14.4);
    cloud.cubicTo(21.5, 16.8, 19.8, 18.5, 17.4, 18.5);
    cloud.closeSubpath();
    p.drawPath(cloud);
    p.drawLine(QPointF(4, 3.5), QPointF(20.5, 21));
}

} // namespace

void paintEditorIcon(QPainter& painter, EditorIcon icon, const QRectF& box, const QColor& color)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(box.topLeft());
    painter.scale(box.width() / 24.0, box.height() / 24.0);
    switch (icon) {
    case EditorIcon::back:
        paintBack(painter, color);
        break;
    case EditorIcon::sidebarFilled:
        paintSidebar(painter, color, true);
        break;
    case EditorIcon::sidebarOutlined:
        paintSidebar(painter, color, false);
        break;
    case EditorIcon::walk:
        paintWalk(painter, color);
        break;
    case EditorIcon::rotate3d:
        paintRotate3d(painter, color);
        break;
    case EditorIcon::info:
        paintInfo(painter, color);
        break;
    case EditorIcon::check:
        paintCheck(painter, color);
        break;
    case EditorIcon::cloudOff:
        paintCloudOff(painter, color);
        break;
    }
    painter.restore();
}

EditorIconButton::EditorIconButton(EditorIcon icon, const QString& toolTip, QWidget* parent)
    : QAbstractButton(parent), m_icon(icon)
{
    setToolTip(toolTip);
    setAccessibleName(toolTip);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
}

void EditorIconButton::setEditorIcon(EditorIcon icon)
{
    if (icon == m_icon)
        return;
    m_icon = icon;
    update();
}

void EditorIconButton::setSelected(bool selected)
{
    if (selected == m_selected)
        return;
    m_selected = selected;
    update();
}

QSize EditorIconButton::sizeHint() const
{
    return {36, 36};
}

void EditorIconButton::paintEvent(QPaintEvent*)
{
    const ColorScheme& scheme = currentColorScheme();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF target = QRectF(rect()).adjusted(1, 1, -1, -1);
    const double d = std::min(target.width(), target.height());
    const QRectF circle(target.center().x() - d / 2.0, target.center().y() - d / 2.0, d, d);
    QColor iconColor = m_selected ? scheme.onSecondaryContainer : scheme.onSurfaceVariant;
    if (m_selected)
        p.setBrush(scheme.secondaryContainer);
    else
        p.setBrush(Qt::NoBrush);
    p.setPen(Qt::NoPen);
    if (m_selected)
        p.drawEllipse(circle);
    if (isEnabled() && (m_hovered || isDown() || hasFocus())) {
        QColor veil = scheme.onSurface;
        veil.setAlphaF(isDown() ? 0.12f : 0.08f);
        p.setBrush(veil);
        p.drawEllipse(circle);
    }
    if (!isEnabled())
        iconColor.setAlphaF(0.38f);
    const double size = 20.0;
    paintEditorIcon(p, m_icon, QRectF(circle.center().x() - size / 2.0, circle.center().y() - size / 2.0, size, size),
                    iconColor);
}

void EditorIconButton::enterEvent(QEnterEvent* event)
{
    m_hovered = true;
    update();
    QAbstractButton::enterEvent(event);
}

void EditorIconButton::leaveEvent(QEvent* event)
{
    m_hovered = false;
    update();
    QAbstractButton::leaveEvent(event);
}

void EditorIconButton::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::PaletteChange)
        update();
    QAbstractButton::changeEvent(event);
}

} // namespace vellomar
