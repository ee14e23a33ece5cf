/*
 * Draws the editor's icons as vector shapes and wraps them in a round app-bar button. Each private
 * paint helper draws one shape on a 24-unit square, setting its own pen and brush. paintEditorIcon
 * saves the painter, maps that square onto the caller's box and dispatches on the enum, so a
 * helper's own transforms never reach the caller. editorIconSet paints the same shapes into
 * pixmaps at ratios 1 and 2. EditorIconButton paints them over its selection circle and hover veil
 * in the current colour scheme, and repaints when its icon, selection, badge, hover or palette
 * changes.
 */
#include "features/editor/presentation/editor_icons.h"

#include "core/theme/app_theme.h"

#include <QEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

#include <cmath>
#include <numbers>

namespace vellomar {

namespace {

// Round caps and joins soften stroke ends and sharp turns. The width is in grid units and is
// scaled with the shape: the default 2.0 becomes 2.5 pixels in a 30-pixel box.
QPen strokePen(const QColor& color, double width = 2.0)
{
    QPen pen(color, width);
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    return pen;
}

// A left arrow: a shaft from x 19 to 5.5 on the middle line, and a chevron whose tip meets the
// shaft's end at (5.5, 12).
void paintBack(QPainter& p, const QColor& c)
{
    p.setPen(strokePen(c));
    p.drawLine(QPointF(19, 12), QPointF(5.5, 12));
    p.drawPolyline(QPolygonF({QPointF(11.5, 6), QPointF(5.5, 12), QPointF(11.5, 18)}));
}

// A framed panel with a divider at x 10. When filled, the left strip is a rounded rectangle joined
// with a square-cornered rectangle over its right edge, so only its outer corners are rounded;
// simplified() merges the two into one outline before the fill.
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

// A walking figure. The head is filled with the pen off, so it keeps its 2.1 radius. The brush is
// then cleared and the 2.2-unit stroke pen set for the trunk and limbs.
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
    // The direction comes from the chord between the point 96% along the path and its end, which
    // is close to the tangent at the tip. That line runs from the tip backwards, is cut to
    // `length`, and is turned 40 degrees each way to give the chevron's two arms.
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
    // The cube is an isometric hexagon outline, plus the three inner edges that meet at the front
    // corner (12, 7.4).
    const QPointF back(12, 2.6), left(7.2, 5.0), right(16.8, 5.0), front(12, 7.4);
    const QPointF leftFoot(7.2, 10.4), rightFoot(16.8, 10.4), frontFoot(12, 12.8);
    p.drawPolygon(QPolygonF({back, right, rightFoot, frontFoot, leftFoot, left}));
    p.drawPolyline(QPolygonF({left, front, right}));
    p.drawLine(front, frontFoot);
    const QRectF ellipse(2.5, 10.5, 19, 9.5);
    QPainterPath sweep;
    // arcMoveTo starts at 150 degrees, counted counter-clockwise from 3 o'clock. arcTo then sweeps
    // 215 degrees, so the arc passes under the cube and ends at 365, that is 5 degrees, just right
    // of the cube. The arrowhead is drawn there.
    sweep.arcMoveTo(ellipse, 150);
    sweep.arcTo(ellipse, 150, 215);
    p.drawPath(sweep);
    paintArrowHead(p, sweep, 3.6);
}

// An outlined circle with a stem. The dot is filled with the pen off, so it stays 1.25 units in
// radius and does not grow by half a stroke.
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

// A closed cloud outline of six cubic segments, starting at its lower left and closed back along
// the flat bottom. A slash from the upper left to the lower right crosses it and runs past its
// edge.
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

// A curved arrow turning back (undo) or forward (redo).
void paintUndoRedo(QPainter& p, const QColor& c, bool redo)
{
    // Redo is undo mirrored. Translating by 24 and then scaling x by -1 maps x to 24 - x, which
    // keeps the shape inside the square. The restore in paintEditorIcon removes the mirror again.
    if (redo) {
        p.translate(24, 0);
        p.scale(-1, 1);
    }
    p.setPen(strokePen(c, 1.9));
    p.setBrush(Qt::NoBrush);
    QPainterPath path;
    path.moveTo(18.5, 18);
    path.cubicTo(18.5, 12, 14.5, 9.5, 10, 9.5);
    path.lineTo(5, 9.5);
    p.drawPath(path);
    p.drawPolyline(QPolygonF({QPointF(9, 5.5), QPointF(5, 9.5), QPointF(9, 13.5)}));
}

// The front sheet is a rounded rectangle. The sheet behind it is an open polyline giving only its
// left and top edges, with a small bevel in place of a rounded corner.
void paintCopy(QPainter& p, const QColor& c)
{
    p.setPen(strokePen(c, 1.8));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(QRectF(8.5, 7.5, 11, 13), 1.8, 1.8);
    p.drawPolyline(QPolygonF({QPointF(5, 16.5), QPointF(5, 5), QPointF(5.8, 4), QPointF(15, 4)}));
}

// An upward arrowhead with a notched tail. The off variant adds a diagonal slash over it.
void paintNavigation(QPainter& p, const QColor& c, bool crossed)
{
    p.setPen(strokePen(c, 1.8));
    p.setBrush(Qt::NoBrush);
    p.drawPolygon(QPolygonF({QPointF(12, 3.5), QPointF(19, 20), QPointF(12, 16.5), QPointF(5, 20)}));
    if (crossed)
        p.drawLine(QPointF(3.5, 3.5), QPointF(20.5, 20.5));
}

void paintSelectAll(QPainter& p, const QColor& c)
{
    // This pen has no dash pattern. The frame's gaps come from drawing its four corners and four
    // mid-edge strokes as separate short lines.
    QPen dashed = strokePen(c, 1.6);
    p.setPen(dashed);
    p.setBrush(Qt::NoBrush);
    // Corners and dashes of a selection frame round a filled box.
    p.drawPolyline(QPolygonF({QPointF(3.5, 7), QPointF(3.5, 3.5), QPointF(7, 3.5)}));
    p.drawPolyline(QPolygonF({QPointF(17, 3.5), QPointF(20.5, 3.5), QPointF(20.5, 7)}));
    p.drawPolyline(QPolygonF({QPointF(20.5, 17), QPointF(20.5, 20.5), QPointF(17, 20.5)}));
    p.drawPolyline(QPolygonF({QPointF(7, 20.5), QPointF(3.5, 20.5), QPointF(3.5, 17)}));
    p.drawLine(QPointF(10.5, 3.5), QPointF(13.5, 3.5));
    p.drawLine(QPointF(10.5, 20.5), QPointF(13.5, 20.5));
    p.drawLine(QPointF(3.5, 10.5), QPointF(3.5, 13.5));
    p.drawLine(QPointF(20.5, 10.5), QPointF(20.5, 13.5));
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawRoundedRect(QRectF(8, 8, 8, 8), 1.2, 1.2);
}

void paintBoxSelect(QPainter& p, const QColor& c)
{
    QPen dashed = strokePen(c, 1.6);
    // Qt measures dash patterns in pen widths, so this is a 3.2-unit dash and a 2.56-unit gap. The
    // flat caps stop round caps from closing those gaps.
    dashed.setDashPattern({2.0, 1.6});
    dashed.setCapStyle(Qt::FlatCap);
    p.setPen(dashed);
    p.setBrush(Qt::NoBrush);
    p.drawRect(QRectF(3.5, 3.5, 14, 14));
    // A pointer at the corner that drags the box.
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawPolygon(QPolygonF({QPointF(12, 12), QPointF(21, 15.5), QPointF(17, 17), QPointF(15.5, 21)}));
}

void paintDoubleCheck(QPainter& p, const QColor& c)
{
    // Two parallel ticks. The second tick's short arm is only about one unit long, so it reads as
    // a mark behind the first.
    p.setPen(strokePen(c, 2.0));
    p.setBrush(Qt::NoBrush);
    p.drawPolyline(QPolygonF({QPointF(2, 12.5), QPointF(6.6, 17), QPointF(15.5, 7.5)}));
    p.drawPolyline(QPolygonF({QPointF(11.2, 16), QPointF(12.2, 17), QPointF(21.5, 7.5)}));
}

void paintCategory(QPainter& p, const QColor& c)
{
    p.setPen(strokePen(c, 1.8));
    p.setBrush(Qt::NoBrush);
    p.drawPolygon(QPolygonF({QPointF(12, 3), QPointF(17, 10.5), QPointF(7, 10.5)}));
    p.drawEllipse(QPointF(17, 17), 3.6, 3.6);
    p.drawRect(QRectF(3.5, 13.5, 7, 7));
}

// A three-segment line with a dot at each of its four vertices. The dots keep the 1.8 stroke pen,
// so each one is outlined as well as filled.
void paintPolyline(QPainter& p, const QColor& c)
{
    p.setPen(strokePen(c, 1.8));
    p.setBrush(Qt::NoBrush);
    const QPointF a(4, 18), b(9, 7), d(15, 16), e(20, 5);
    p.drawPolyline(QPolygonF({a, b, d, e}));
    p.setBrush(c);
    for (const QPointF& pt : {a, b, d, e})
        p.drawEllipse(pt, 1.6, 1.6);
}

// A brick course: an 18 by 14 frame cut into three rows at y 9.7 and 14.3. The joints are offset
// row by row: one centre joint in the top and bottom rows, two joints in the middle row.
void paintWall(QPainter& p, const QColor& c)
{
    p.setPen(strokePen(c, 1.6));
    p.setBrush(Qt::NoBrush);
    p.drawRect(QRectF(3, 5, 18, 14));
    p.drawLine(QPointF(3, 9.7), QPointF(21, 9.7));
    p.drawLine(QPointF(3, 14.3), QPointF(21, 14.3));
    p.drawLine(QPointF(12, 5), QPointF(12, 9.7));
    p.drawLine(QPointF(7.5, 9.7), QPointF(7.5, 14.3));
    p.drawLine(QPointF(16.5, 9.7), QPointF(16.5, 14.3));
    p.drawLine(QPointF(12, 14.3), QPointF(12, 19));
}

// The body is a rounded rectangle joined with the viewfinder bump and simplified into one outline.
// When filled, the lens is cut out of the body and painted with no pen, so it shows as a hole.
// When outlined, the body and lens are stroked separately.
void paintCamera(QPainter& p, const QColor& c, bool filled)
{
    QPainterPath body;
    body.addRoundedRect(QRectF(2.5, 7, 19, 13), 2.2, 2.2);
    body.addRect(QRectF(8, 4.5, 8, 3.5));
    body = body.simplified();
    p.setPen(strokePen(c, 1.8));
    if (filled) {
        QPainterPath lens;
        lens.addEllipse(QPointF(12, 13.5), 3.6, 3.6);
        p.setPen(Qt::NoPen);
        p.setBrush(c);
        p.drawPath(body.subtracted(lens));
    } else {
        p.setBrush(Qt::NoBrush);
        p.drawPath(body);
        p.drawEllipse(QPointF(12, 13.5), 3.6, 3.6);
    }
}

void paintSettings(QPainter& p, const QColor& c)
{
    // A cog: eight teeth round a ring.
    QPainterPath cog;
    const int teeth = 8;
    // Sixteen steps around the centre, each pi/8 radians wide. Even steps sit at radius 9.4 (a
    // tooth top) and odd steps at 7.2 (a gap), so joining each step's two ends gives radial
    // flanks. Step 0 spans -pi/16 to pi/16, which centres the first tooth at 3 o'clock.
    for (int i = 0; i < teeth * 2; ++i) {
        const double radius = (i % 2 == 0) ? 9.4 : 7.2;
        const double a0 = (i - 0.5) * std::numbers::pi / teeth;
        const double a1 = (i + 0.5) * std::numbers::pi / teeth;
        const QPointF p0(12 + radius * std::cos(a0), 12 + radius * std::sin(a0));
        const QPointF p1(12 + radius * std::cos(a1), 12 + radius * std::sin(a1));
        if (i == 0)
            cog.moveTo(p0);
        else
            cog.lineTo(p0);
        cog.lineTo(p1);
    }
    cog.closeSubpath();
    p.setPen(strokePen(c, 1.6));
    p.setBrush(Qt::NoBrush);
    p.drawPath(cog);
    p.drawEllipse(QPointF(12, 12), 3.2, 3.2);
}

void paintSwap(QPainter& p, const QColor& c)
{
    // Two opposite arrows, pointing right along y 8 and left along y 16. Each is a shaft plus a
    // chevron whose tip is the shaft's end.
    p.setPen(strokePen(c, 1.9));
    p.setBrush(Qt::NoBrush);
    p.drawLine(QPointF(4, 8), QPointF(19, 8));
    p.drawPolyline(QPolygonF({QPointF(15, 4), QPointF(19, 8), QPointF(15, 12)}));
    p.drawLine(QPointF(20, 16), QPointF(5, 16));
    p.drawPolyline(QPolygonF({QPointF(9, 12), QPointF(5, 16), QPointF(9, 20)}));
}

void paintLabel(QPainter& p, const QColor& c, bool crossed)
{
    // A tag that points right. The off variant adds a corner-to-corner slash.
    p.setPen(strokePen(c, 1.8));
    p.setBrush(Qt::NoBrush);
    p.drawPolygon(QPolygonF({QPointF(3.5, 6.5), QPointF(15.5, 6.5), QPointF(20.5, 12), QPointF(15.5, 17.5),
        QPointF(3.5, 17.5)}));
    if (crossed)
        p.drawLine(QPointF(3, 3), QPointF(21, 21));
}

void paintGrid(QPainter& p, const QColor& c, bool crossed)
{
    p.setPen(strokePen(c, 1.6));
    p.setBrush(Qt::NoBrush);
    p.drawRect(QRectF(4, 4, 16, 16));
    // The 16-unit square is split into thirds: 4 + 16/3 is about 9.33, and 4 + 32/3 is about
    // 14.67. The off slash uses a heavier 2.0 pen than the grid lines.
    p.drawLine(QPointF(9.33, 4), QPointF(9.33, 20));
    p.drawLine(QPointF(14.67, 4), QPointF(14.67, 20));
    p.drawLine(QPointF(4, 9.33), QPointF(20, 9.33));
    p.drawLine(QPointF(4, 14.67), QPointF(20, 14.67));
    if (crossed) {
        p.setPen(strokePen(c, 2.0));
        p.drawLine(QPointF(2.5, 2.5), QPointF(21.5, 21.5));
    }
}

void paintRuler(QPainter& p, const QColor& c)
{
    p.setPen(strokePen(c, 1.6));
    p.setBrush(Qt::NoBrush);
    p.drawRect(QRectF(2.5, 8, 19, 8));
    // Five ticks at sixths of the 19-unit width, starting from x 2.5. Even i gets the long tick
    // down to y 13, odd i the short one to y 11. So i = 1 lands near x 5.67 and is short.
    for (int i = 1; i < 6; ++i) {
        const double x = 2.5 + i * 19.0 / 6.0;
        p.drawLine(QPointF(x, 8), QPointF(x, i % 2 == 0 ? 13 : 11));
    }
}

void paintShare(QPainter& p, const QColor& c)
{
    p.setPen(strokePen(c, 1.8));
    p.setBrush(Qt::NoBrush);
    const QPointF a(17.5, 5.5), b(6.5, 12), d(17.5, 18.5);
    // The lines are drawn before the brush is set, and the filled nodes drawn afterwards cover the
    // line ends.
    p.drawLine(a, b);
    p.drawLine(b, d);
    p.setBrush(c);
    p.drawEllipse(a, 2.6, 2.6);
    p.drawEllipse(b, 2.6, 2.6);
    p.drawEllipse(d, 2.6, 2.6);
}

void paintClose(QPainter& p, const QColor& c)
{
    // Two diagonals that cross at the centre (12, 12).
    p.setPen(strokePen(c, 2.0));
    p.drawLine(QPointF(6, 6), QPointF(18, 18));
    p.drawLine(QPointF(18, 6), QPointF(6, 18));
}

} // namespace

void paintEditorIcon(QPainter& painter, EditorIcon icon, const QRectF& box, const QColor& color)
{
    // The save/restore pair brackets every change a helper makes (pen, brush, the redo mirror), so
    // the caller's painter comes back as it was.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(box.topLeft());
    // Scaling by box size over 24 maps the grid onto the box. A box that is not square stretches
    // the shape: a 48 by 24 box doubles only x.
    painter.scale(box.width() / 24.0, box.height() / 24.0);
    // There is no default branch. An enum value without a case draws nothing, but the painter is
    // still restored.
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
    case EditorIcon::undo:
        paintUndoRedo(painter, color, false);
        break;
    case EditorIcon::redo:
        paintUndoRedo(painter, color, true);
        break;
    case EditorIcon::copy:
        paintCopy(painter, color);
        break;
    case EditorIcon::navigation:
        paintNavigation(painter, color, false);
        break;
    case EditorIcon::navigationOff:
        paintNavigation(painter, color, true);
        break;
    case EditorIcon::selectAll:
        paintSelectAll(painter, color);
        break;
    case EditorIcon::boxSelect:
        paintBoxSelect(painter, color);
        break;
    case EditorIcon::doubleCheck:
        paintDoubleCheck(painter, color);
        break;
    case EditorIcon::category:
        paintCategory(painter, color);
        break;
    case EditorIcon::polyline:
        paintPolyline(painter, color);
        break;
    case EditorIcon::wall:
        paintWall(painter, color);
        break;
    case EditorIcon::cameraFilled:
        paintCamera(painter, color, true);
        break;
    case EditorIcon::cameraOutlined:
        paintCamera(painter, color, false);
        break;
    case EditorIcon::settings:
        paintSettings(painter, color);
        break;
    case EditorIcon::swap:
        paintSwap(painter, color);
        break;
    case EditorIcon::label:
        paintLabel(painter, color, false);
        break;
    case EditorIcon::labelOff:
        paintLabel(painter, color, true);
        break;
    case EditorIcon::grid:
        paintGrid(painter, color, false);
        break;
    case EditorIcon::gridOff:
        paintGrid(painter, color, true);
        break;
    case EditorIcon::ruler:
        paintRuler(painter, color);
        break;
    case EditorIcon::share:
        paintShare(painter, color);
        break;
    case EditorIcon::close:
        paintClose(painter, color);
        break;
    }
    painter.restore();
}

QIcon editorIconSet(EditorIcon icon, const QColor& color, int size)
{
    QIcon set;
    // One pixmap per ratio. At ratio 2 a 20-pixel icon is 40 device pixels, but
    // setDevicePixelRatio makes the painter still see 20 logical pixels. So both passes paint the
    // same box, and QIcon picks the pixmap that suits the screen.
    for (const int ratio : {1, 2}) {
        QPixmap pixmap(size * ratio, size * ratio);
        pixmap.setDevicePixelRatio(ratio);
        // A new QPixmap's contents are undefined, so it is cleared to transparent before painting.
        pixmap.fill(Qt::transparent);
        QPainter p(&pixmap);
        paintEditorIcon(p, icon, QRectF(0, 0, size, size), color);
        // The painter is ended before addPixmap, so painting on the pixmap has finished when QIcon
        // takes it.
        p.end();
        set.addPixmap(pixmap);
    }
    return set;
}

EditorIconButton::EditorIconButton(EditorIcon icon, const QString& toolTip, QWidget* parent)
    : QAbstractButton(parent), m_icon(icon)
{
    // The tooltip is also the accessible name, because the button draws no text of its own.
    // TabFocus lets it take focus from the keyboard but not from a click.
    setToolTip(toolTip);
    setAccessibleName(toolTip);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
}

void EditorIconButton::setEditorIcon(EditorIcon icon)
{
    // Each setter repaints only when the value really changes; a repeated call with the same value
    // does nothing.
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

void EditorIconButton::setBadge(bool badge)
{
    if (badge == m_badge)
        return;
    m_badge = badge;
    update();
}

QSize EditorIconButton::sizeHint() const
{
    // A fixed 36 by 36, the target that paintEvent centres its 20-pixel icon in.
    return {36, 36};
}

void EditorIconButton::paintEvent(QPaintEvent*)
{
    const ColorScheme& scheme = currentColorScheme();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The rect is inset by one pixel, then the largest centred square is taken. In a 36 by 36
    // button the circle is 34 across at (1, 1); in a 50 by 36 button it is 34 across at (8, 1).
    const QRectF target = QRectF(rect()).adjusted(1, 1, -1, -1);
    const double d = std::min(target.width(), target.height());
    const QRectF circle(target.center().x() - d / 2.0, target.center().y() - d / 2.0, d, d);
    // When selected, the container circle is drawn first, and the icon takes the matching
    // on-container colour.
    QColor iconColor = m_selected ? scheme.onSecondaryContainer : scheme.onSurfaceVariant;
    if (m_selected)
        p.setBrush(scheme.secondaryContainer);
    else
        p.setBrush(Qt::NoBrush);
    p.setPen(Qt::NoPen);
    if (m_selected)
        p.drawEllipse(circle);
    // The hover, press or focus veil is drawn over any selection circle. It is the on-surface
    // colour at 8% alpha, or 12% while pressed. Disabled buttons get no veil.
    if (isEnabled() && (m_hovered || isDown() || hasFocus())) {
        QColor veil = scheme.onSurface;
        veil.setAlphaF(isDown() ? 0.12f : 0.08f);
        p.setBrush(veil);
        p.drawEllipse(circle);
    }
    // Disabled dims only the icon, to 38% alpha. A selected circle still draws at full strength.
    if (!isEnabled())
        iconColor.setAlphaF(0.38f);
    // The icon is always 20 pixels, centred in the circle, whatever the button's size.
    const double size = 20.0;
    const QRectF iconBox(circle.center().x() - size / 2.0, circle.center().y() - size / 2.0, size, size);
    paintEditorIcon(p, m_icon, iconBox, iconColor);
    // The badge dot has radius 3.5 and is centred 1.5 pixels in from the icon box's top-right
    // corner. It is drawn last, so it sits over the icon.
    if (m_badge) {
        p.setPen(Qt::NoPen);
        p.setBrush(scheme.error);
        p.drawEllipse(QPointF(iconBox.right() - 1.5, iconBox.top() + 1.5), 3.5, 3.5);
    }
}

void EditorIconButton::enterEvent(QEnterEvent* event)
{
    // paintEvent reads m_hovered, and update() makes the veil appear at once.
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
    // paintEvent reads the current scheme's colours on every paint, so a palette change only needs
    // a repaint.
    if (event->type() == QEvent::PaletteChange)
        update();
    QAbstractButton::changeEvent(event);
}

} // namespace vellomar
