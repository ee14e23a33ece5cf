/*
 * Implements the line-icon buttons. The base keeps the hover state and repaints when the icon, the
 * hover or the palette changes. IconButton paints from the current colour scheme in layers: a
 * tonal circle while selected, then a veil for hover, press or focus, then the icon, then an
 * optional badge dot.
 */
#include "core/ui/icon_button.h"

#include "core/theme/app_theme.h"

#include <QEvent>
#include <QPainter>

#include <algorithm>

namespace vellomar {

LineIconButtonBase::LineIconButtonBase(LineIcon icon, QWidget* parent) : QAbstractButton(parent), m_icon(icon)
{
    setCursor(Qt::PointingHandCursor);
}

void LineIconButtonBase::setLineIcon(LineIcon icon)
{
    // Setting the same icon again schedules no repaint.
    if (icon == m_icon)
        return;
    m_icon = icon;
    update();
}

void LineIconButtonBase::enterEvent(QEnterEvent* event)
{
    m_hovered = true;
    update();
    QAbstractButton::enterEvent(event);
}

void LineIconButtonBase::leaveEvent(QEvent* event)
{
    m_hovered = false;
    update();
    QAbstractButton::leaveEvent(event);
}

void LineIconButtonBase::changeEvent(QEvent* event)
{
    // Colours are read from the scheme at paint time, so a palette change only needs a repaint.
    if (event->type() == QEvent::PaletteChange)
        update();
    QAbstractButton::changeEvent(event);
}

IconButton::IconButton(LineIcon icon, const QString& toolTip, QWidget* parent) : LineIconButtonBase(icon, parent)
{
    setToolTip(toolTip);
    setAccessibleName(toolTip);
    setFocusPolicy(Qt::TabFocus);
}

void IconButton::setSelected(bool selected)
{
    if (selected == m_selected)
        return;
    m_selected = selected;
    update();
}

void IconButton::setBadge(bool badge)
{
    if (badge == m_badge)
        return;
    m_badge = badge;
    update();
}

void IconButton::paintEvent(QPaintEvent*)
{
    const ColorScheme& scheme = currentColorScheme();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The rect is inset by one pixel so the antialiased edge of the circle is not clipped. d is
    // the shorter side, for example 34 for the 36×36 size hint.
    const QRectF target = QRectF(rect()).adjusted(1, 1, -1, -1);
    const double d = std::min(target.width(), target.height());
    const QRectF circle(target.center().x() - d / 2.0, target.center().y() - d / 2.0, d, d);
    QColor iconColor = m_selected ? scheme.onSecondaryContainer : scheme.onSurfaceVariant;
    p.setPen(Qt::NoPen);
    if (m_selected) {
        p.setBrush(scheme.secondaryContainer);
        p.drawEllipse(circle);
    }
    if (isEnabled() && (isHovered() || isDown() || hasFocus())) {
        QColor veil = scheme.onSurface;
        // A pressed button gets the stronger 12% veil, and hover or focus gets 8%. A disabled
        // button gets no veil at all.
        veil.setAlphaF(isDown() ? 0.12f : 0.08f);
        p.setBrush(veil);
        p.drawEllipse(circle);
    }
    if (!isEnabled())
        iconColor.setAlphaF(0.38f);
    const double size = 20.0;
    const QRectF iconBox(circle.center().x() - size / 2.0, circle.center().y() - size / 2.0, size, size);
    paintLineIcon(p, lineIcon(), iconBox, iconColor);
    if (m_badge) {
        p.setBrush(scheme.error);
        // The dot sits just inside the top right corner of the icon box, over the icon. The pen is
        // still NoPen here, so the dot has no outline.
        p.drawEllipse(QPointF(iconBox.right() - 1.5, iconBox.top() + 1.5), 3.5, 3.5);
    }
}

} // namespace vellomar
