/*
 * Fills the widget with a ColorScheme colour chosen through a member pointer, read from the
 * current scheme on each paint, then draws hairlines on the edges selected by the bit flags.
 */
#include "core/ui/surface.h"

#include "core/theme/app_theme.h"

#include <QEvent>
#include <QPainter>

namespace vellomar {

Surface::Surface(QColor ColorScheme::*fill, int edges, QWidget* parent) : QWidget(parent), m_fill(fill), m_edges(edges)
{
}

void Surface::paintEvent(QPaintEvent*)
{
    const ColorScheme& scheme = currentColorScheme();
    QPainter p(this);
    p.fillRect(rect(), scheme.*m_fill);
    p.setPen(scheme.outlineVariant);
    if (m_edges & topEdge)
        p.drawLine(0, 0, width(), 0);
    // The bottom and right lines use height() - 1 and width() - 1, which are the last pixel row
    // and column.
    if (m_edges & bottomEdge)
        p.drawLine(0, height() - 1, width(), height() - 1);
    if (m_edges & leftEdge)
        p.drawLine(0, 0, 0, height());
    if (m_edges & rightEdge)
        p.drawLine(width() - 1, 0, width() - 1, height());
}

void Surface::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::PaletteChange)
        update();
    QWidget::changeEvent(event);
}

} // namespace vellomar
