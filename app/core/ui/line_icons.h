#pragma once

#include <QColor>
#include <QIcon>
#include <QRectF>

class QPainter;

namespace vellomar {

// The application's outline icons, drawn with a pen so they take any colour
// and size and stay sharp at every pixel ratio.
enum class LineIcon {
    plus,         // add
    info,         // a circled "i"
    moreVertical, // three dots, for menus
    box,          // an outlined storage box, for empty lists
    landscape,    // a framed landscape, for bays
    crosshair,    // a circle with a cross, for target sports
    person,       // a person outline
    ring,         // an empty ring
    check,        // a check mark
};

// Draws `icon` into `box` (a square works best) in `color`.
void paintLineIcon(QPainter& painter, LineIcon icon, const QRectF& box, const QColor& color);

// The icon as a QIcon of `size` logical pixels, drawn in `color` (and in
// `disabledColor` for the disabled mode when that is valid).
QIcon lineIcon(LineIcon icon, const QColor& color, int size = 20, const QColor& disabledColor = {});

} // namespace vellomar
