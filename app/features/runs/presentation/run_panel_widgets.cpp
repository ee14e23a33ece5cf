#include "features/runs/presentation/run_panel_widgets.h"

#include "core/theme/app_theme.h"
#include "core/ui/button_styles.h"
#include "core/ui/form_column.h"

#include <QEnterEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

namespace vellomar {

namespace {

QColor greyed(const QColor& color)
{
    QColor c = color;
    c.setAlphaF(0.38f);
    return c;
}

} // namespace

void paintRunIcon(QPainter& painter, RunIcon icon, const QRectF& box, const QColor& color)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const double s = std::min(box.width(), box.height()) / 24.0;
    painter.translate(box.center() - QPointF(12 * s, 12 * s));
    painter.scale(s, s);
    QPen pen(color, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    switch (icon) {
    case RunIcon::undo: {
        QPainterPath p;
        p.moveTo(8, 9);
        p.lineTo(14, 9);
        p.cubicTo(18, 9, 20, 12, 20, 14.5);
        p.cubicTo(20, 17, 18, 19.5, 14, 19.5);
        p.lineTo(9, 19.5);
        painter.drawPath(p);
        painter.drawPolyline(QPolygonF({QPointF(11.5, 5.5), QPointF(8, 9), QPointF(11.5, 12.5)}));
        break;
    }
    case RunIcon::square:
        painter.drawRect(QRectF(5, 5, 14, 14));
        break;
    case RunIcon::openFrame:
        painter.drawPolyline(QPolygonF({QPointF(15, 5), QPointF(5, 5), QPointF(5, 19), QPointF(19, 19), QPointF(19, 9)}));
        break;
    case RunIcon::close:
        painter.drawLine(QPointF(6, 6), QPointF(18, 18));
        painter.drawLine(QPointF(18, 6), QPointF(6, 18));
        break;
    case RunIcon::check:
        painter.drawPolyline(QPolygonF({QPointF(5, 12.5), QPointF(10, 17.5), QPointF(19, 7)}));
        break;
    case RunIcon::minusCircle:
        painter.drawEllipse(QPointF(12, 12), 8.5, 8.5);
        painter.drawLine(QPointF(8, 12), QPointF(16, 12));
        break;
    case RunIcon::scissors:
        painter.drawEllipse(QPointF(7, 17), 2.8, 2.8);
        painter.drawEllipse(QPointF(17, 17), 2.8, 2.8);
        painter.drawLine(QPointF(9, 15), QPointF(17.5, 4.5));
        painter.drawLine(QPointF(15, 15), QPointF(6.5, 4.5));
        break;
    case RunIcon::splitArrows:
        painter.drawLine(QPointF(12, 20), QPointF(12, 13));
        painter.drawLine(QPointF(12, 13), QPointF(6, 6));
        painter.drawLine(QPointF(12, 13), QPointF(18, 6));
        painter.drawPolyline(QPolygonF({QPointF(5.5, 10), QPointF(5.5, 5.5), QPointF(10, 5.5)}));
        painter.drawPolyline(QPolygonF({QPointF(14, 5.5), QPointF(18.5, 5.5), QPointF(18.5, 10)}));
        break;
    case RunIcon::touch: {
        QPainterPath p;
        p.moveTo(10, 20);
        p.lineTo(7, 14.5);
        p.cubicTo(6.3, 13.2, 7.8, 12.3, 8.8, 13.3);
        p.lineTo(10, 14.5);
        p.lineTo(10, 6.5);
        p.cubicTo(10, 5, 12.5, 5, 12.5, 6.5);
        p.lineTo(12.5, 11);
        p.lineTo(17, 11.8);
        p.cubicTo(18.3, 12, 19, 13, 18.8, 14.2);
        p.lineTo(18, 20);
        painter.drawPath(p);
        break;
    }
    }
    painter.restore();
}

RunIconButtonBase::RunIconButtonBase(RunIcon icon, QWidget* parent) : QAbstractButton(parent), m_icon(icon)
{
    setCursor(Qt::PointingHandCursor);
}

void RunIconButtonBase::setRunIcon(RunIcon icon)
{
    if (icon == m_icon)
        return;
    m_icon = icon;
    update();
}

void RunIconButtonBase::enterEvent(QEnterEvent* event)
{
    m_hovered = true;
    update();
    QAbstractButton::enterEvent(event);
}

void RunIconButtonBase::leaveEvent(QEvent* event)
{
    m_hovered = false;
    update();
    QAbstractButton::leaveEvent(event);
}

RunActionRow::RunActionRow(RunIcon icon, const QString& label, QWidget* parent) : RunIconButtonBase(icon, parent)
{
    setText(label);
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    QFont f = font();
    f.setPointSizeF(10.5);
    setFont(f);
}

QSize RunActionRow::sizeHint() const
{
    return {QFontMetrics(font()).horizontalAdvance(text()) + 60, 40};
}

void RunActionRow::paintEvent(QPaintEvent*)
{
    const ColorScheme& scheme = currentColorScheme();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (isEnabled() && (isHovered() || isDown())) {
        QColor wash = scheme.onSurface;
        wash.setAlphaF(isDown() ? 0.12f : 0.06f);
        p.setPen(Qt::NoPen);
        p.setBrush(wash);
        p.drawRoundedRect(QRectF(rect()).adjusted(4, 2, -4, -2), 8, 8);
    }
    const QColor iconColor = isEnabled() ? scheme.onSurfaceVariant : greyed(scheme.onSurface);
    const QColor textColor = isEnabled() ? scheme.onSurface : greyed(scheme.onSurface);
    paintRunIcon(p, icon(), QRectF(14, (height() - 20) / 2.0, 20, 20), iconColor);
    p.setPen(textColor);
    p.drawText(QRect(48, 0, width() - 52, height()), Qt::AlignVCenter | Qt::AlignLeft, text());
}

RunIconButton::RunIconButton(RunIcon icon, const QString& toolTip, QWidget* parent) : RunIconButtonBase(icon, parent)
{
    setToolTip(toolTip);
    setAccessibleName(toolTip);
    setFixedSize(36, 36);
}

void RunIconButton::paintEvent(QPaintEvent*)
{
    const ColorScheme& scheme = currentColorScheme();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (isHovered() || isDown()) {
        QColor wash = scheme.onSurface;
        wash.setAlphaF(isDown() ? 0.12f : 0.08f);
        p.setPen(Qt::NoPen);
        p.setBrush(wash);
        p.drawEllipse(QRectF(rect()).adjusted(1, 1, -1, -1));
    }
    paintRunIcon(p, icon(), QRectF(8, 8, 20, 20), scheme.onSurfaceVariant);
}

RunPanelHeader::RunPanelHeader(RunIcon icon, const QString& toolTip, QWidget* parent) : QWidget(parent)
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(16, 8, 8, 4);
    m_title = new QLabel(this);
    m_title->setObjectName(QStringLiteral("runPanelTitle"));
    applyTextRole(m_title, TextRole::titleMedium);
    row->addWidget(m_title, 1);
    m_button = new RunIconButton(icon, toolTip, this);
    row->addWidget(m_button);
}

RunPanelFrame buildRunPanelFrame(QWidget* panel, RunIcon icon, const QString& toolTip)
{
    auto* outer = new QVBoxLayout(panel);
    outer->setContentsMargins(0, 0, 0, 0);
    RunPanelFrame frame{};
    frame.content = new QWidget(panel);
    outer->addWidget(frame.content);
    outer->addStretch(1);
    frame.column = new QVBoxLayout(frame.content);
    frame.column->setContentsMargins(0, 0, 0, 12);
    frame.column->setSpacing(4);
    frame.header = new RunPanelHeader(icon, toolTip, frame.content);
    frame.column->addWidget(frame.header);
    frame.texts = new QVBoxLayout;
    frame.texts->setContentsMargins(16, 0, 16, 8);
    frame.texts->setSpacing(4);
    frame.column->addLayout(frame.texts);
    return frame;
}

QLabel* addRunPanelLine(QVBoxLayout* texts, QWidget* parent, const QString& objectName, bool small)
{
    auto* line = new QLabel(parent);
    line->setObjectName(objectName);
    if (small) {
        line->setWordWrap(true);
        applyTextRole(line, TextRole::bodySmall);
        applyTextColor(line, ColorRole::onSurfaceVariant);
    } else {
        applyTextRole(line, TextRole::body);
    }
    texts->addWidget(line);
    return line;
}

QAbstractButton* addRunDoneButton(QVBoxLayout* column, QWidget* parent)
{
    auto* button = new QPushButton(QStringLiteral("Done"), parent);
    button->setObjectName(QStringLiteral("runDoneButton"));
    styleButton(button, ButtonTone::filled);
    QPixmap pixmap(40, 40);
    pixmap.setDevicePixelRatio(2.0);
    pixmap.fill(Qt::transparent);
    {
        QPainter p(&pixmap);
        paintRunIcon(p, RunIcon::check, QRectF(0, 0, 20, 20), currentColorScheme().onPrimary);
    }
    button->setIcon(QIcon(pixmap));
    button->setCursor(Qt::PointingHandCursor);
    auto* row = new QVBoxLayout;
    row->setContentsMargins(16, 8, 16, 0);
    row->addWidget(button);
    column->addLayout(row);
    return button;
}

} // namespace vellomar
