#pragma once

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QRectF>

class QPainter;

namespace vellomar {

// The application's outline icons, drawn with a pen on a 24-unit grid so
// they take any colour and size, stay sharp at every pixel ratio and follow
// the theme. The one set for every screen.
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
    doubleCheck,  // two check marks
    close,        // a cross
    back,         // an arrow to the left
    sidebarFilled,
    sidebarOutlined,
    walk,         // a walking figure
    rotate3d,     // a cube with an arrow round it
    cloudOff,     // a struck-out cloud
    undo,         // a curved arrow back
    redo,         // a curved arrow forward
    copy,         // two sheets
    navigation,   // an arrow head: snapping
    navigationOff,
    selectAll,    // a selection frame round a box
    boxSelect,    // a dashed box with a pointer
    category,     // a triangle, a circle and a square
    polyline,     // a line through four points
    wall,         // bricks
    cameraFilled,
    cameraOutlined,
    settings,     // a cog
    swap,         // two arrows in opposite directions
    label,        // a tag
    labelOff,
    grid,
    gridOff,
    ruler,
    share,        // three joined dots
    square,       // an outlined square: close a loop
    openFrame,    // a square with a gap: open a loop
    minusCircle,  // a circled minus: delete a point
    scissors,     // cut a segment
    splitArrows,  // arrows pointing apart: explode
    touch,        // a pointing finger tip: tap
    // The editor's side panels and the settings rows.
    closeSmall,   // a cross a little shorter than `close`
    lockClosed,
    lockOpen,
    deleteBin,    // a waste bin
    copySquared,  // two sheets, the back one square-cornered: duplicate
    chevronDown,
    chevronRight,
    splitScreen,  // a frame halved across
    blocked,      // a struck-out circle: none
    arrowUp,      // arrows with a shaft (`back` is the one to the left)
    arrowDown,
    arrowRight,
    pencil,       // rename
    checkBold,    // a heavier check mark: confirm
    viewCameraFilled, // a camera with sloping shoulders, for views
    viewCameraOutlined,
    viewCameraPlus, // the outlined one with a plus: save a view
    fitScreen,    // four corners round a box: the view from above
    disclosure,   // a tall, light chevron at the end of a row that opens more
    feedback,     // a speech bubble with lines of text
    // The library drawer's controls and the type icons of props without a
    // picture.
    search,       // a magnifying glass
    tag,          // a slanted tag with its hole
    refresh,      // a circular arrow
    verticalBars, // three upright bars: a wall
    vessel,       // a drinking vessel: a barrel
    horizontalRule, // a fault line
    stackedPanels, // two panels one above the other: a vision barrier
    chair,        // a chair seen from the side
    bayGrid,      // a full, heavier grid than `grid`: a bay
};

// Draws `icon` into `box` (a square works best) in `color`.
void paintLineIcon(QPainter& painter, LineIcon icon, const QRectF& box, const QColor& color);

// The icon as a pixmap of `size` logical pixels at `pixelRatio`, for a label.
QPixmap lineIconPixmap(LineIcon icon, const QColor& color, int size, double pixelRatio);

// The icon as a QIcon of `size` logical pixels, drawn in `color` (and in
// `disabledColor` for the disabled mode when that is valid).
QIcon lineIcon(LineIcon icon, const QColor& color, int size = 20, const QColor& disabledColor = {});

} // namespace vellomar
