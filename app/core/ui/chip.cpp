/*
 * Implements a compact checkable button that paints itself from the current colour scheme. The
 * kind chosen at construction fixes its behaviour: display chips take no input, choice chips stay
 * checked when clicked again, and filter chips toggle and widen to make room for a check mark.
 * sizeHint and paintEvent share the padding and checkWidth, so the painted content fits the size
 * requested. nextCheckState calls updateGeometry because a filter chip's width changes with its
 * state.
 */
#include "core/ui/chip.h"

#include <QPainter>
#include <QPainterPath>

#include "core/theme/app_theme.h"
#include "core/ui/line_icons.h"

namespace vellomar {

namespace {
// Horizontal padding of choice and filter chips; display chips use the tighter kDisplayPadding.
constexpr int kPadding = 10;
constexpr int kDisplayPadding = 7;
} // namespace

Chip::Chip(const QString& text, Kind kind, int pixelSize, QWidget* parent) : QAbstractButton(parent), m_kind(kind)
{
    setText(text);
    QFont f = font();
    f.setPixelSize(pixelSize);
    f.setWeight(kind == Kind::display ? QFont::Normal : QFont::Medium);
    setFont(f);
    setAttribute(Qt::WA_Hover, kind != Kind::display);
    if (kind == Kind::display) {
        setFocusPolicy(Qt::NoFocus);
        setAttribute(Qt::WA_TransparentForMouseEvents);
    } else {
        setCheckable(true);
        setFocusPolicy(Qt::TabFocus);
        setProperty("focusRingRadius", 8);
        setCursor(Qt::PointingHandCursor);
    }
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

int Chip::checkWidth() const
{
    // Space for the check icon is one line height plus 2 px, so a 15 px line gives 17 px. It is
    // reserved only while a filter chip is checked.
    return (m_kind == Kind::filter && isChecked()) ? fontMetrics().height() + 2 : 0;
}

QSize Chip::sizeHint() const
{
    const QFontMetrics fm = fontMetrics();
    const int padding = m_kind == Kind::display ? kDisplayPadding : kPadding;
    const int height = fm.height() + (m_kind == Kind::display ? 6 : 12);
    return QSize(fm.horizontalAdvance(text()) + 2 * padding + checkWidth(), height);
}

QSize Chip::minimumSizeHint() const
{
    // Equal to sizeHint, so a layout never squeezes the chip below its text.
    return sizeHint();
}

void Chip::nextCheckState()
{
    if (m_kind == Kind::choice)
        setChecked(true);
    else
        QAbstractButton::nextCheckState();
    // A change of check state can change the width, so the layout must ask for the size again.
    updateGeometry();
}

void Chip::paintEvent(QPaintEvent*)
{
    const ColorScheme& c = currentColorScheme();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The rectangle is inset half a pixel so the 1 px outline falls on whole pixels.
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const double radius = m_kind == Kind::display ? 6 : 8;
    const bool selected = isChecked() && m_kind != Kind::display;

    QColor fill = Qt::transparent;
    QColor text = c.onSurfaceVariant;
    if (m_kind == Kind::display) {
        fill = c.surfaceContainerHigh;
    } else if (selected) {
        fill = c.secondaryContainer;
        text = c.onSecondaryContainer;
    }
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawRoundedRect(r, radius, radius);
    // A state layer of onSurface is painted over the fill: 8% on hover, 12% while pressed.
    if (underMouse() || isDown()) {
        QColor layer = c.onSurface;
        layer.setAlphaF(isDown() ? 0.12f : 0.08f);
        p.setBrush(layer);
        p.drawRoundedRect(r, radius, radius);
    }
    if (m_kind != Kind::display && !selected) {
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(c.outlineVariant, 1.0));
        p.drawRoundedRect(r, radius, radius);
    }

    const int padding = m_kind == Kind::display ? kDisplayPadding : kPadding;
    QRectF content = r.adjusted(padding, 0, -padding, 0);
    if (const int check = checkWidth()) {
        const double side = fontMetrics().height() - 1;
        paintLineIcon(p, LineIcon::check, QRectF(content.left() - 3, r.center().y() - side / 2, side, side), text);
        // The text is centred in the space left after the check icon's width.
        content.setLeft(content.left() + check);
    }
    p.setPen(isEnabled() ? text : c.outline);
    p.setFont(font());
    p.drawText(content, Qt::AlignCenter, this->text());
}

} // namespace vellomar
