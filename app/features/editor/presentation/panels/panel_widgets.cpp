/*
 * Paints the side panels' small controls by hand, reading colours from currentColorScheme() on
 * each paint and calling any SchemeColor only then; SchemeLabel instead resets its palette on
 * palette and enabled changes. prepareTextButton gives the text buttons a shared font, pointer,
 * tab focus and hover tracking. paintStateLayer draws the same translucent hover (6 %) and press
 * (12 %) layer over each enabled control. SegmentedChoice only reports clicks and changes its
 * checked segment through setCurrent. ElidedText splits its text into lines once per call, and
 * that split serves both height and painting.
 */
#include "features/editor/presentation/panels/panel_widgets.h"

#include "core/theme/app_theme.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>

#include <algorithm>
#include <cstdlib>

namespace vellomar {

QColor disabledColor(const ColorScheme& scheme)
{
    QColor c = scheme.onSurface;
    // On-surface at 0.38 alpha, used for both the text and the icons of disabled controls here.
    c.setAlphaF(0.38f);
    return c;
}

namespace {

// The hover and press layer over a control.
void paintStateLayer(QPainter& p, const QRectF& r, double radius, bool hovered, bool down)
{
    // Nothing is drawn when the control is neither hovered nor pressed; pressed wins over hovered,
    // 0.12 against 0.06 alpha.
    if (!hovered && !down)
        return;
    QColor layer = currentColorScheme().onSurface;
    layer.setAlphaF(down ? 0.12f : 0.06f);
    p.setPen(Qt::NoPen);
    p.setBrush(layer);
    p.drawRoundedRect(r, radius, radius);
}

// What every labelled panel button shares: its text, font, pointer, tab
// focus and hover repaints.
void prepareTextButton(QAbstractButton* button, const QString& text, int pixelSize, QFont::Weight weight,
                       QSizePolicy::Policy horizontal)
{
    button->setText(text);
    QFont f = button->font();
    f.setPixelSize(pixelSize);
    f.setWeight(weight);
    button->setFont(f);
    button->setCursor(Qt::PointingHandCursor);
    button->setFocusPolicy(Qt::TabFocus);
    // Repaints as the pointer comes and goes.
    button->setAttribute(Qt::WA_Hover);
    button->setSizePolicy(horizontal, QSizePolicy::Fixed);
}

} // namespace

// --- SmallButton ----------------------------------------------------------------

SmallButton::SmallButton(const QString& text, int width, QWidget* parent) : QAbstractButton(parent), m_width(width)
{
    prepareTextButton(this, text, 12, QFont::Medium, QSizePolicy::Fixed);
}

QSize SmallButton::sizeHint() const
{
    // A width of 0 means fit the text: its advance plus 8 pixels each side, plus 18 for a 14-pixel
    // icon and its 4-pixel gap; e.g. a 40-pixel text with an icon asks for 74 by 26.
    const int w = m_width > 0 ? m_width : fontMetrics().horizontalAdvance(text()) + 16 + (m_icon ? 18 : 0);
    return {w, 26};
}

void SmallButton::setLeadingIcon(LineIcon icon)
{
    m_icon = icon;
    // updateGeometry is needed because an icon changes the width sizeHint asks for when m_width is
    // 0.
    updateGeometry();
    update();
}

void SmallButton::setInk(SchemeColor ink)
{
    m_ink = std::move(ink);
    update();
}

void SmallButton::setFramed(bool framed)
{
    m_framed = framed;
    update();
}

void SmallButton::paintEvent(QPaintEvent*)
{
    const ColorScheme& c = currentColorScheme();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The half-pixel inset puts the 1-pixel border exactly on the pixels just inside the widget's
    // edge.
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    if (isEnabled())
        paintStateLayer(p, r, 6, underMouse(), isDown());
    p.setBrush(Qt::NoBrush);
    if (m_framed) {
        p.setPen(QPen(c.outlineVariant, 1.0));
        p.drawRoundedRect(r, 6, 6);
    }
    // Disabled wins over a set ink; an unset m_ink (an empty function) falls back to on-surface.
    const QColor ink = !isEnabled() ? disabledColor(c) : m_ink ? m_ink(c) : c.onSurface;
    p.setPen(ink);
    p.setFont(font());
    if (!m_icon) {
        p.drawText(rect(), Qt::AlignCenter, text());
        return;
    }
    const double iconSide = 14;
    const double gap = 4;
    const double textWidth = fontMetrics().horizontalAdvance(text());
    // Icon, gap and text are centred as one block: in an 80-pixel button with a 30-pixel text,
    // left is (80 − 48) / 2 = 16.
    const double left = (width() - (iconSide + gap + textWidth)) / 2.0;
    paintLineIcon(p, *m_icon, QRectF(left, height() / 2.0 - iconSide / 2.0, iconSide, iconSide), ink);
    p.setPen(ink);
    p.drawText(QRectF(left + iconSide + gap, 0, textWidth + 1, height()), Qt::AlignVCenter | Qt::AlignLeft, text());
}

// --- PanelIconButton ------------------------------------------------------------

PanelIconButton::PanelIconButton(LineIcon icon, const QString& toolTip, SchemeColor color, QWidget* parent)
    : LineIconButtonBase(icon, parent), m_color(std::move(color))
{
    setToolTip(toolTip);
    setAccessibleName(toolTip);
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void PanelIconButton::paintEvent(QPaintEvent*)
{
    const ColorScheme& c = currentColorScheme();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = QRectF(rect()).adjusted(1, 1, -1, -1);
    // A radius of half the shorter side makes the layer a circle on a square button.
    const double radius = std::min(r.width(), r.height()) / 2;
    if (isEnabled())
        paintStateLayer(p, r, radius, isHovered(), isDown());
    // The icon box is 60 % of the shorter side, centred; a 30-pixel button gets an 18-pixel icon.
    const double side = std::min(width(), height()) * 0.6;
    const QRectF box(width() / 2.0 - side / 2, height() / 2.0 - side / 2, side, side);
    paintLineIcon(p, lineIcon(), box, isEnabled() ? m_color(c) : disabledColor(c));
}

// --- IconTextRow ----------------------------------------------------------------

IconTextRow::IconTextRow(LineIcon icon, const QString& text, SchemeColor color, QWidget* parent)
    : LineIconButtonBase(icon, parent), m_color(std::move(color))
{
    prepareTextButton(this, text, 13, QFont::Medium, QSizePolicy::Expanding);
}

void IconTextRow::setColor(SchemeColor color)
{
    m_color = std::move(color);
    update();
}

QSize IconTextRow::sizeHint() const
{
    // The text starts at x 42, after a 20-pixel icon at x 12, and stops 6 pixels short of the
    // right edge (see paintEvent); the hint adds 56 to the text's width.
    return {fontMetrics().horizontalAdvance(text()) + 56, 36};
}

void IconTextRow::paintEvent(QPaintEvent*)
{
    const ColorScheme& c = currentColorScheme();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    if (isEnabled())
        paintStateLayer(p, r, 6, underMouse(), isDown());
    const QColor color = isEnabled() ? m_color(c) : disabledColor(c);
    paintLineIcon(p, lineIcon(), QRectF(12, height() / 2.0 - 10, 20, 20), color);
    p.setPen(color);
    p.setFont(font());
    p.drawText(QRect(42, 0, width() - 48, height()), Qt::AlignVCenter | Qt::AlignLeft, text());
}

// --- IconSpot ---------------------------------------------------------------------

IconSpot::IconSpot(LineIcon icon, int size, SchemeColor color, QWidget* parent)
    : QWidget(parent), m_icon(icon), m_color(std::move(color))
{
    setFixedSize(size, size);
}

void IconSpot::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    paintLineIcon(p, m_icon, QRectF(rect()), m_color(currentColorScheme()));
}

// --- SegmentedChoice --------------------------------------------------------------

namespace {

class Segment : public QAbstractButton {
public:
    Segment(const QString& text, bool first, bool last, QWidget* parent)
        : QAbstractButton(parent), m_first(first), m_last(last)
    {
        setText(text);
        setCheckable(true);
        QFont f = font();
        f.setPixelSize(12);
        f.setWeight(QFont::Medium);
        setFont(f);
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::TabFocus);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }

    // Text advance plus 12 pixels each side, 30 high; minimumSizeHint returns the same, so a
    // segment never shrinks below its text.
    QSize sizeHint() const override { return {fontMetrics().horizontalAdvance(text()) + 24, 30}; }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    // The choice mirrors its state: a click only asks for it.
    void nextCheckState() override {}

    void paintEvent(QPaintEvent*) override
    {
        const ColorScheme& c = currentColorScheme();
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF r = QRectF(rect()).adjusted(m_first ? 0.5 : 0.0, 0.5, -0.5, -0.5);
        const double radius = 15;
        QPainterPath shape;
        // Inner ends are pushed out by the radius and then clipped to the widget. Only the first
        // segment's left corners and the last segment's right corners stay rounded, and a middle
        // segment becomes a plain rectangle; a single label is both first and last, so it is fully
        // rounded.
        shape.addRoundedRect(r.adjusted(m_first ? 0 : -radius, 0, m_last ? 0 : radius, 0), radius, radius);
        QPainterPath clip;
        clip.addRect(QRectF(rect()));
        shape = shape.intersected(clip);
        if (isChecked()) {
            p.fillPath(shape, c.secondaryContainer);
        } else if (underMouse() || isDown()) {
            QColor layer = c.onSurface;
            layer.setAlphaF(isDown() ? 0.12f : 0.06f);
            p.fillPath(shape, layer);
        }
        p.setPen(QPen(c.outline, 1.0));
        p.setBrush(Qt::NoBrush);
        p.drawPath(shape);
        // For the text, disabled comes before checked; the fill above ignores the enabled state.
        p.setPen(!isEnabled() ? disabledColor(c) : isChecked() ? c.onSecondaryContainer : c.onSurface);
        p.setFont(font());
        p.drawText(rect(), Qt::AlignCenter, text());
    }

private:
    bool m_first;
    bool m_last;
};

} // namespace

SegmentedChoice::SegmentedChoice(const QStringList& labels, QWidget* parent) : QWidget(parent)
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    for (int i = 0; i < labels.size(); ++i) {
        auto* segment = new Segment(labels.at(i), i == 0, i == labels.size() - 1, this);
        segment->setAttribute(Qt::WA_Hover);
        // A click on the current segment emits nothing; a segment's own checked state never
        // changes on click (nextCheckState is empty), only through setCurrent.
        connect(segment, &QAbstractButton::clicked, this, [this, i] {
            if (i != m_current)
                Q_EMIT chosen(i);
        });
        row->addWidget(segment, 1);
        m_segments.push_back(segment);
    }
    // An empty label list leaves no segments, and setCurrent(0) then only sets m_current.
    setCurrent(0);
}

void SegmentedChoice::setCurrent(int index)
{
    // An index outside 0 to count() − 1 is still stored as current, and every segment is left
    // unchecked.
    m_current = index;
    for (int i = 0; i < count(); ++i)
        m_segments[std::size_t(i)]->setChecked(i == index);
}

// --- PanelButton ------------------------------------------------------------------

PanelButton::PanelButton(const QString& text, Look look, std::optional<LineIcon> icon, QWidget* parent)
    : QAbstractButton(parent), m_look(look), m_icon(icon)
{
    prepareTextButton(this, text, 13, QFont::DemiBold, QSizePolicy::Expanding);
}

QSize PanelButton::sizeHint() const
{
    // Text plus 36 pixels, or plus 60 with an icon; minimumSizeHint lets a layout squeeze the
    // width to 0, and paintEvent then elides the text.
    return {fontMetrics().horizontalAdvance(text()) + (m_icon ? 60 : 36), 36};
}

QSize PanelButton::minimumSizeHint() const
{
    return {0, 36};
}

void PanelButton::paintEvent(QPaintEvent*)
{
    const ColorScheme& c = currentColorScheme();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    // A radius of half the height makes both ends fully round.
    const double radius = r.height() / 2;
    QColor ink;
    if (m_look == Look::tonal) {
        // The disabled tonal fill is on-surface at 12 % alpha instead of the container colour; the
        // outlined look treats its border the same way.
        QColor fill = isEnabled() ? c.secondaryContainer : c.onSurface;
        if (!isEnabled())
            fill.setAlphaF(0.12f);
        p.setPen(Qt::NoPen);
        p.setBrush(fill);
        p.drawRoundedRect(r, radius, radius);
        ink = c.onSecondaryContainer;
    } else {
        QColor border = isEnabled() ? c.outline : c.onSurface;
        if (!isEnabled())
            border.setAlphaF(0.12f);
        p.setPen(QPen(border, 1.0));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(r, radius, radius);
        ink = c.primary;
    }
    // The state layer is drawn only on enabled buttons, over the fill and under the text and icon.
    if (!isEnabled())
        ink = disabledColor(c);
    else
        paintStateLayer(p, r, radius, underMouse(), isDown());

    const QFontMetrics fm = fontMetrics();
    const int iconSide = m_icon ? 18 : 0;
    const int gap = m_icon ? 8 : 0;
    // The text is limited to the width minus 24 pixels of padding and the icon block; e.g. a
    // 100-pixel button with an icon leaves 100 − 24 − 18 − 8 = 50 pixels, and longer text is
    // elided with an ellipsis.
    const int textWidth = std::min(fm.horizontalAdvance(this->text()), width() - 24 - iconSide - gap);
    const double left = (width() - (iconSide + gap + textWidth)) / 2.0;
    if (m_icon)
        paintLineIcon(p, *m_icon, QRectF(left, height() / 2.0 - iconSide / 2.0, iconSide, iconSide), ink);
    p.setPen(ink);
    p.setFont(font());
    p.drawText(QRectF(left + iconSide + gap, 0, textWidth + 1, height()), Qt::AlignVCenter | Qt::AlignLeft,
               fm.elidedText(this->text(), Qt::ElideRight, textWidth + 1));
}

// --- PanelLineEdit ----------------------------------------------------------------

void PanelLineEdit::settle(const QString& text)
{
    // Setting the text drops the typing history, even for the same text.
    setText(text);
}

// --- Dividers and labels -----------------------------------------------------------

PanelDivider::PanelDivider(QWidget* parent) : QWidget(parent)
{
    setFixedHeight(1);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void PanelDivider::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), currentColorScheme().outlineVariant);
}

namespace {

// A label whose text colour follows the theme.
class SchemeLabel : public QLabel {
public:
    SchemeLabel(const QString& text, SchemeColor color, QWidget* parent)
        : QLabel(text, parent), m_color(std::move(color))
    {
        recolor();
    }

protected:
    void changeEvent(QEvent* event) override
    {
        const QEvent::Type type = event->type();
        // m_recoloring keeps the PaletteChange sent by recolor's own setPalette from entering
        // recolor again; EnabledChange switches the text between the scheme colour and the
        // disabled colour.
        if (!m_recoloring
            && (type == QEvent::PaletteChange || type == QEvent::ApplicationPaletteChange || type == QEvent::EnabledChange))
            recolor();
        QLabel::changeEvent(event);
    }

private:
    void recolor()
    {
        m_recoloring = true;
        const ColorScheme& c = currentColorScheme();
        QPalette pal = palette();
        pal.setColor(QPalette::WindowText, isEnabled() ? m_color(c) : disabledColor(c));
        // The setColor above sets every colour group; this call overrides only the Disabled group,
        // so that group always holds the disabled colour.
        pal.setColor(QPalette::Disabled, QPalette::WindowText, disabledColor(c));
        setPalette(pal);
        m_recoloring = false;
    }

    SchemeColor m_color;
    bool m_recoloring = false;
};

} // namespace

QLabel* panelLabel(const QString& text, int pixelSize, bool bold, SchemeColor color, QWidget* parent)
{
    auto* label = new SchemeLabel(text, std::move(color), parent);
    // With plain text format the text is shown as given and is never read as rich text.
    label->setTextFormat(Qt::PlainText);
    QFont f = label->font();
    f.setPixelSize(pixelSize);
    f.setWeight(bold ? QFont::Bold : QFont::Normal);
    label->setFont(f);
    return label;
}

// A maxLines below 1 is raised to 1.
ElidedText::ElidedText(const QString& text, int pixelSize, QWidget* parent, int maxLines)
    : QWidget(parent), m_text(text), m_maxLines(std::max(1, maxLines))
{
    QFont f = font();
    f.setPixelSize(pixelSize);
    setFont(f);
    // One line gets a fixed height of one line plus 2, with its width ignored by layouts; with
    // more lines, the height follows the width through heightForWidth.
    if (m_maxLines == 1) {
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
        setFixedHeight(fontMetrics().height() + 2);
    } else {
        QSizePolicy policy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
    }
}

QStringList ElidedText::linesFor(int width) const
{
    const QFontMetrics fm = fontMetrics();
    // One line, or a width of 0 or less (as before the first layout), gives a single elided line;
    // elidedText is never given a negative width.
    if (m_maxLines == 1 || width <= 0)
        return {fm.elidedText(m_text, Qt::ElideRight, std::max(width, 0))};
    QStringList lines;
    QTextLayout layout(m_text, font());
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        // On reaching the last allowed line, everything from that line's start goes into it,
        // elided; e.g. with maxLines 2, the second line holds the rest of the text, cut with an
        // ellipsis when it overflows.
        if (int(lines.size()) == m_maxLines - 1) {
            lines << fm.elidedText(m_text.mid(line.textStart()).trimmed(), Qt::ElideRight, width);
            break;
        }
        lines << m_text.mid(line.textStart(), line.textLength()).trimmed();
    }
    layout.endLayout();
    // At least one line is always returned, so heightForWidth never falls below one line spacing
    // plus 2.
    if (lines.isEmpty())
        lines << QString();
    return lines;
}

QStringList ElidedText::shownLines() const
{
    return linesFor(width());
}

int ElidedText::heightForWidth(int width) const
{
    // For example, three lines at a 16-pixel line spacing ask for 3 × 16 + 2 = 50 pixels.
    return int(linesFor(width).size()) * fontMetrics().lineSpacing() + 2;
}

QSize ElidedText::sizeHint() const
{
    const int lineHeight = m_maxLines == 1 ? fontMetrics().height() : fontMetrics().lineSpacing();
    // The hint is the unbroken text's width on one line; heights for wrapped text come from
    // heightForWidth.
    return {fontMetrics().horizontalAdvance(m_text), lineHeight + 2};
}

void ElidedText::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setPen(currentColorScheme().onSurface);
    const QStringList lines = shownLines();
    // A single line is centred in the full height; several lines are stacked from a top offset
    // that centres the whole block.
    if (lines.size() == 1) {
        p.drawText(rect(), Qt::AlignVCenter | Qt::AlignLeft, lines.front());
        return;
    }
    const int spacing = fontMetrics().lineSpacing();
    int top = (height() - int(lines.size()) * spacing) / 2;
    for (const QString& line : lines) {
        p.drawText(QRect(0, top, width(), spacing), Qt::AlignVCenter | Qt::AlignLeft, line);
        top += spacing;
    }
}

QString turnLabel(int degrees)
{
    // Zero gets no sign: 0 gives "0°", −15 gives "−15°" with U+2212, and 5 gives "+5°".
    const QString sign = degrees > 0 ? QStringLiteral("+") : degrees < 0 ? QStringLiteral("\u2212") : QString();
    return sign + QString::number(std::abs(degrees)) + QChar(0x00B0);
}

} // namespace vellomar
