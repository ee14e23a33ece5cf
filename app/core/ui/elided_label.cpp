/*
 * Paints a label's text itself, elided on the right to its contents width, and lets layouts shrink
 * it to no width.
 */
#include "core/ui/elided_label.h"

#include <QPainter>

namespace vellomar {

QSize ElidedLabel::minimumSizeHint() const
{
    return {0, QLabel::minimumSizeHint().height()};
}

void ElidedLabel::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setPen(palette().color(QPalette::WindowText));
    p.drawText(contentsRect(), int(alignment()), fontMetrics().elidedText(text(), Qt::ElideRight, contentsRect().width()));
}

} // namespace vellomar
