/*
 * Shows the editor's save status as a rounded pill with an icon and short text: a turning arc
 * while saving, a check once saved, a cloud-off icon while idle with unsaved changes. When the
 * state is idle and clean the text is empty and the chip hides. setState drives the text,
 * visibility and spinner. The spin timer runs only while saving and visible, and show and hide
 * events check it again.
 */
#include "features/editor/presentation/screen/save_status_chip.h"


#include "core/theme/app_theme.h"
#include "core/ui/line_icons.h"

#include <QEvent>
#include <QFontMetrics>
#include <QPainter>

namespace vellomar {

namespace {

// Pixel sizes of the pill, the padding at each end, the icon and the gap between icon and text.
constexpr int kHeight = 28;
constexpr int kPadding = 10;
constexpr int kIcon = 14;
constexpr int kGap = 6;

QFont chipFont(QFont font)
{
    font.setPixelSize(12);
    font.setWeight(QFont::Medium);
    return font;
}

} // namespace

// The empty text for an idle, clean editor is what hides the chip in setState.
QString saveChipText(SaveStatus status, bool isDirty)
{
    switch (status) {
    case SaveStatus::saving:
        return QStringLiteral("Saving\u2026");
    case SaveStatus::saved:
        return QStringLiteral("Saved");
    case SaveStatus::idle:
        return isDirty ? QStringLiteral("Unsaved") : QString();
    }
    return {};
}

SaveStatusChip::SaveStatusChip(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("saveStatusChip"));
    // Mouse events pass through the chip to whatever lies beneath it.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // Each 16 ms tick turns the arc by 10 degrees, so a full turn takes 36 ticks, about 0.58 s.
    m_spin.setInterval(16);
    connect(&m_spin, &QTimer::timeout, this, [this] {
        m_angle = (m_angle + 10) % 360;
        update();
    });
    hide();
}

void SaveStatusChip::setState(SaveStatus status, bool isDirty)
{
    const QString text = saveChipText(status, isDirty);
    // Geometry and repaint follow only a change of text or status, but visibility and the spinner
    // are set on every call.
    const bool changed = text != m_text || status != m_status;
    m_status = status;
    m_text = text;
    setAccessibleName(text);
    if (changed) {
        updateGeometry();
        update();
    }
    // Visibility is set before updateSpinner, because updateSpinner reads isVisible().
    setVisible(!text.isEmpty());
    updateSpinner();
}

void SaveStatusChip::updateSpinner()
{
    if (m_status == SaveStatus::saving && isVisible())
        m_spin.start();
    else
        m_spin.stop();
}

QSize SaveStatusChip::sizeHint() const
{
    const QFontMetrics metrics(chipFont(font()));
    // The widest text, so that the chip keeps its width as the status moves on.
    const int textWidth = std::max(metrics.horizontalAdvance(m_text), metrics.horizontalAdvance(QStringLiteral("Unsaved")));
    return {kPadding + kIcon + kGap + textWidth + kPadding + 2, kHeight};
}

void SaveStatusChip::paintEvent(QPaintEvent*)
{
    const ColorScheme& scheme = currentColorScheme();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The pill is kHeight tall, centred vertically in the widget and inset by half a pixel so the
    // 1-pixel border falls on whole pixels.
    const QRectF pill = QRectF(rect()).adjusted(0.5, (height() - kHeight) / 2.0 + 0.5, -0.5,
                                                -(height() - kHeight) / 2.0 - 0.5);
    QColor fill = scheme.surfaceContainerHigh;
    QColor border = scheme.outlineVariant;
    QColor ink = scheme.onSurfaceVariant;
    // Saving keeps the neutral colours. Idle is shown only when the editor is dirty, so it takes
    // the error colours.
    if (m_status == SaveStatus::saved) {
        fill = scheme.secondaryContainer;
        border = scheme.secondaryContainer;
        ink = scheme.onSecondaryContainer;
    } else if (m_status == SaveStatus::idle) {
        fill = scheme.errorContainer;
        border = scheme.errorContainer;
        ink = scheme.onErrorContainer;
    }
    p.setPen(QPen(border, 1.0));
    p.setBrush(fill);
    p.drawRoundedRect(pill, kHeight / 2.0, kHeight / 2.0);

    const QRectF icon(pill.left() + kPadding, pill.center().y() - kIcon / 2.0, kIcon, kIcon);
    if (m_status == SaveStatus::saving) {
        QPen pen(scheme.primary, 2.0);
        pen.setCapStyle(Qt::RoundCap);
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        // Qt measures arcs in sixteenths of a degree. A start angle of -m_angle moves clockwise as
        // m_angle grows, and the 270-degree span leaves a 90-degree gap that shows the turning.
        p.drawArc(icon.adjusted(1.5, 1.5, -1.5, -1.5), -m_angle * 16, 270 * 16);
    } else {
        paintLineIcon(p, m_status == SaveStatus::saved ? LineIcon::check : LineIcon::cloudOff, icon, ink);
    }

    p.setFont(chipFont(font()));
    p.setPen(ink);
    // The text runs from the icon's right edge plus the gap to the pill's right edge minus the
    // padding.
    const QRectF textBox(icon.right() + kGap, pill.top(), pill.right() - icon.right() - kGap - kPadding, pill.height());
    p.drawText(textBox, Qt::AlignVCenter | Qt::AlignLeft, m_text);
}

void SaveStatusChip::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    updateSpinner();
}

void SaveStatusChip::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    updateSpinner();
}

void SaveStatusChip::changeEvent(QEvent* event)
{
    // Colours are looked up on each paint, so a palette change only needs a repaint.
    if (event->type() == QEvent::PaletteChange)
        update();
    QWidget::changeEvent(event);
}

} // namespace vellomar
