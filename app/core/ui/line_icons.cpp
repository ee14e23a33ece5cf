/*
 * Draws the application's line icons with QPainter, each designed on a 24-unit square grid.
 * paintLineIcon saves the painter and maps the largest centred square of the target box onto that
 * grid. It sets a round-capped 2-unit pen with no brush and switches on the icon, drawing simple
 * ones inline and handing the rest to a helper. It restores the painter at the end, so a helper
 * may change pen, brush or transform freely. lineIconPixmap renders one icon into a transparent
 * pixmap at a given device pixel ratio, and lineIcon builds a QIcon from such pixmaps at two
 * ratios, in a normal and optionally a disabled colour.
 */
#include "core/ui/line_icons.h"

#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace vellomar {

namespace {


// Round caps and joins soften line ends and corners. The width is in grid units, so it scales with
// the icon: 2 units are 2 pixels at size 24 and 4 pixels at size 48.
QPen strokePen(const QColor& color, double width = 2.0)
{
    QPen pen(color, width);
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    return pen;
}

// The shaft and the chevron's point both end at x 5.5, so they meet.
void paintBack(QPainter& p, const QColor& c)
{
    p.setPen(strokePen(c));
    p.drawLine(QPointF(19, 12), QPointF(5.5, 12));
    p.drawPolyline(QPolygonF({QPointF(11.5, 6), QPointF(5.5, 12), QPointF(11.5, 18)}));
}

// When filled, a rounded left pane is joined to a square-edged strip reaching the divider at x 10.
// simplified() merges them so that only the outer corners are round. The fill goes first so the
// frame's stroke covers its edge.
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
    // The head follows the direction of the path's last 4 percent. along points back from the tip,
    // and each arm is along turned by 40 degrees (QLineF angles count counter-clockwise), so the
    // chevron opens 80 degrees.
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
    // The outline is the cube's six-sided silhouette. The lines from left and right to front, and
    // from front down to its foot, are the front edges.
    const QPointF back(12, 2.6), left(7.2, 5.0), right(16.8, 5.0), front(12, 7.4);
    const QPointF leftFoot(7.2, 10.4), rightFoot(16.8, 10.4), frontFoot(12, 12.8);
    p.drawPolygon(QPolygonF({back, right, rightFoot, frontFoot, leftFoot, left}));
    p.drawPolyline(QPolygonF({left, front, right}));
    p.drawLine(front, frontFoot);
    // Narrow enough that the arrow head stays inside the grid.
    const QRectF ellipse(3, 10.5, 18, 9.5);
    QPainterPath sweep;
    sweep.arcMoveTo(ellipse, 150);
    // The arc starts at 150 degrees and sweeps 215 counter-clockwise, through the bottom, to end 5
    // degrees above the right end. The arrow therefore runs under the cube from left to right and
    // its head points upwards.
    sweep.arcTo(ellipse, 150, 215);
    p.drawPath(sweep);
    paintArrowHead(p, sweep, 3.2);
}

void paintCloudOff(QPainter& p, const QColor& c)
{
    p.setPen(strokePen(c, 1.8));
    p.setBrush(Qt::NoBrush);
    QPainterPath cloud;
    // The cloud is six cubic curves starting at the bottom left and closed along the flat base.
    // The slash from the upper left to the lower right is drawn over it.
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
    // Redo is undo mirrored: translating by the grid width and scaling x by -1 maps x to 24 - x.
    // paintLineIcon's restore keeps the mirror from reaching later drawing.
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

void paintCopy(QPainter& p, const QColor& c)
{
    p.setPen(strokePen(c, 1.8));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(QRectF(8.5, 7.5, 11, 13), 1.8, 1.8);
    // The back sheet is an open L that stops where the front sheet covers it, with a short
    // diagonal at its corner.
    p.drawPolyline(QPolygonF({QPointF(5, 16.5), QPointF(5, 5), QPointF(5.8, 4), QPointF(15, 4)}));
}

void paintNavigation(QPainter& p, const QColor& c, bool crossed)
{
    p.setPen(strokePen(c, 1.8));
    p.setBrush(Qt::NoBrush);
    p.drawPolygon(QPolygonF({QPointF(12, 3.5), QPointF(19, 20), QPointF(12, 16.5), QPointF(5, 20)}));
    // The crossed form adds a slash from corner to corner over the arrow.
    if (crossed)
        p.drawLine(QPointF(3.5, 3.5), QPointF(20.5, 20.5));
}

void paintSelectAll(QPainter& p, const QColor& c)
{
    // The frame's corners and its side ticks are separate solid strokes with gaps between them.
    // The centre box is then filled with no pen.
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
    // Qt counts dash lengths in pen widths, so with width 1.6 this is 3.2 units of line and 2.56
    // of gap. Flat caps keep round ends from closing the gaps.
    dashed.setDashPattern({2.0, 1.6});
    dashed.setCapStyle(Qt::FlatCap);
    p.setPen(dashed);
    p.setBrush(Qt::NoBrush);
    p.drawRect(QRectF(3.5, 3.5, 14, 14));
    // A pointer at the corner that drags the box.
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    // The filled pointer starts at (12,12), inside the 3.5 to 17.5 box, and overlaps its lower
    // right corner.
    p.drawPolygon(QPolygonF({QPointF(12, 12), QPointF(21, 15.5), QPointF(17, 17), QPointF(15.5, 21)}));
}

void paintDoubleCheck(QPainter& p, const QColor& c)
{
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

void paintPolyline(QPainter& p, const QColor& c)
{
    p.setPen(strokePen(c, 1.8));
    p.setBrush(Qt::NoBrush);
    const QPointF a(4, 18), b(9, 7), d(15, 16), e(20, 5);
    p.drawPolyline(QPolygonF({a, b, d, e}));
    p.setBrush(c);
    // Each vertex gets a filled dot. The pen is still set, so each dot is outlined in the line's
    // colour.
    for (const QPointF& pt : {a, b, d, e})
        p.drawEllipse(pt, 1.6, 1.6);
}

void paintWall(QPainter& p, const QColor& c)
{
    p.setPen(strokePen(c, 1.6));
    p.setBrush(Qt::NoBrush);
    // A brick wall of three courses: the top and bottom courses have a joint at the middle, the
    // middle course two at 7.5 and 16.5, so the joints are staggered.
    p.drawRect(QRectF(3, 5, 18, 14));
    p.drawLine(QPointF(3, 9.7), QPointF(21, 9.7));
    p.drawLine(QPointF(3, 14.3), QPointF(21, 14.3));
    p.drawLine(QPointF(12, 5), QPointF(12, 9.7));
    p.drawLine(QPointF(7.5, 9.7), QPointF(7.5, 14.3));
    p.drawLine(QPointF(16.5, 9.7), QPointF(16.5, 14.3));
    p.drawLine(QPointF(12, 14.3), QPointF(12, 19));
}

void paintCamera(QPainter& p, const QColor& c, bool filled)
{
    QPainterPath body;
    body.addRoundedRect(QRectF(2.5, 7, 19, 13), 2.2, 2.2);
    body.addRect(QRectF(8, 4.5, 8, 3.5));
    // The body and the raised top are merged into one outline. When filled, the lens is subtracted
    // from the body, so the lens shows as a hole.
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
    // Sixteen segments alternate between the outer radius 9.4 and the inner 7.2. Each spans pi/8
    // (22.5 degrees) centred on its angle: i=0 covers -11.25 to 11.25 degrees at the outer radius,
    // and i=1 covers 11.25 to 33.75 at the inner. lineTo(p0) joins the previous segment's end at
    // the same angle, which draws the radial side of a tooth.
    const int teeth = 8;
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
    // closeSubpath joins the last inner segment back to the first outer point.
    cog.closeSubpath();
    p.setPen(strokePen(c, 1.6));
    p.setBrush(Qt::NoBrush);
    p.drawPath(cog);
    p.drawEllipse(QPointF(12, 12), 3.2, 3.2);
}

void paintSwap(QPainter& p, const QColor& c)
{
    p.setPen(strokePen(c, 1.9));
    p.setBrush(Qt::NoBrush);
    p.drawLine(QPointF(4, 8), QPointF(19, 8));
    p.drawPolyline(QPolygonF({QPointF(15, 4), QPointF(19, 8), QPointF(15, 12)}));
    p.drawLine(QPointF(20, 16), QPointF(5, 16));
    p.drawPolyline(QPolygonF({QPointF(9, 12), QPointF(5, 16), QPointF(9, 20)}));
}

void paintLabel(QPainter& p, const QColor& c, bool crossed)
{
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
    // The lines divide the 16-unit square into thirds: 4 + 16/3 ≈ 9.33 and 4 + 32/3 ≈ 14.67.
    p.drawLine(QPointF(9.33, 4), QPointF(9.33, 20));
    p.drawLine(QPointF(14.67, 4), QPointF(14.67, 20));
    p.drawLine(QPointF(4, 9.33), QPointF(20, 9.33));
    p.drawLine(QPointF(4, 14.67), QPointF(20, 14.67));
    if (crossed) {
        // The slash is heavier than the grid and reaches past its frame.
        p.setPen(strokePen(c, 2.0));
        p.drawLine(QPointF(2.5, 2.5), QPointF(21.5, 21.5));
    }
}

void paintRuler(QPainter& p, const QColor& c)
{
    p.setPen(strokePen(c, 1.6));
    p.setBrush(Qt::NoBrush);
    p.drawRect(QRectF(2.5, 8, 19, 8));
    // Five ticks at sixths of the 19-unit width, about 3.17 apart. Odd i (1, 3, 5) gives a tick 3
    // long and even i (2, 4) one 5 long.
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
    p.drawLine(a, b);
    p.drawLine(b, d);
    // The nodes are filled after the lines are drawn, so they cover the line ends.
    p.setBrush(c);
    p.drawEllipse(a, 2.6, 2.6);
    p.drawEllipse(b, 2.6, 2.6);
    p.drawEllipse(d, 2.6, 2.6);
}

void paintClose(QPainter& p, const QColor& c)
{
    p.setPen(strokePen(c, 2.0));
    p.drawLine(QPointF(6, 6), QPointF(18, 18));
    p.drawLine(QPointF(18, 6), QPointF(6, 18));
}

// The run tools' icons, drawn a little lighter.
void paintSquare(QPainter& p, const QColor& c, bool open)
{
    p.setPen(strokePen(c, 1.8));
    p.setBrush(Qt::NoBrush);
    // The open form leaves out the top right corner: the top stops at x 15 and the right side at y
    // 9.
    if (open)
        p.drawPolyline(QPolygonF({QPointF(15, 5), QPointF(5, 5), QPointF(5, 19), QPointF(19, 19), QPointF(19, 9)}));
    else
        p.drawRect(QRectF(5, 5, 14, 14));
}

void paintMinusCircle(QPainter& p, const QColor& c)
{
    p.setPen(strokePen(c, 1.8));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QPointF(12, 12), 8.5, 8.5);
    p.drawLine(QPointF(8, 12), QPointF(16, 12));
}

void paintScissors(QPainter& p, const QColor& c)
{
    p.setPen(strokePen(c, 1.8));
    p.setBrush(Qt::NoBrush);
    // Two handle rings at the bottom. The blades cross above them and end at the top.
    p.drawEllipse(QPointF(7, 17), 2.8, 2.8);
    p.drawEllipse(QPointF(17, 17), 2.8, 2.8);
    p.drawLine(QPointF(9, 15), QPointF(17.5, 4.5));
    p.drawLine(QPointF(15, 15), QPointF(6.5, 4.5));
}

void paintSplitArrows(QPainter& p, const QColor& c)
{
    p.setPen(strokePen(c, 1.8));
    p.setBrush(Qt::NoBrush);
    // One stem splits at (12,13) into two branches that run to the upper corners, each with a
    // corner bracket as its head.
    p.drawLine(QPointF(12, 20), QPointF(12, 13));
    p.drawLine(QPointF(12, 13), QPointF(6, 6));
    p.drawLine(QPointF(12, 13), QPointF(18, 6));
    p.drawPolyline(QPolygonF({QPointF(5.5, 10), QPointF(5.5, 5.5), QPointF(10, 5.5)}));
    p.drawPolyline(QPolygonF({QPointF(14, 5.5), QPointF(18.5, 5.5), QPointF(18.5, 10)}));
}

void paintTouch(QPainter& p, const QColor& c)
{
    p.setPen(strokePen(c, 1.8));
    p.setBrush(Qt::NoBrush);
    QPainterPath path;
    // A single open path for a hand with one raised finger, starting and ending at the wrist line,
    // y 20.
    path.moveTo(10, 20);
    path.lineTo(7, 14.5);
    path.cubicTo(6.3, 13.2, 7.8, 12.3, 8.8, 13.3);
    path.lineTo(10, 14.5);
    path.lineTo(10, 6.5);
    path.cubicTo(10, 5, 12.5, 5, 12.5, 6.5);
    path.lineTo(12.5, 11);
    path.lineTo(17, 11.8);
    path.cubicTo(18.3, 12, 19, 13, 18.8, 14.2);
    path.lineTo(18, 20);
    p.drawPath(path);
}

void paintLock(QPainter& p, const QColor& c, bool closed)
{
    p.setPen(strokePen(c, 1.8));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(QRectF(5.5, 10.5, 13, 10), 1.8, 1.8);
    QPainterPath shackle;
    shackle.moveTo(8.5, 10.5);
    shackle.lineTo(8.5, 7.5);
    // The left leg rises to 7.5, then a half circle of diameter 7 centred at (12,7.5) sweeps -180
    // degrees, clockwise over the top, to (15.5,7.5).
    shackle.arcTo(QRectF(8.5, 4, 7, 7), 180, -180);
    if (closed) {
        shackle.lineTo(15.5, 10.5);
    } else {
        // Shorter on the right and lifted out of the body.
        shackle.lineTo(15.5, 8.0);
        // Shifting by (5.5,-1.5) moves the left leg to x 14 and lifts its end to y 9, above the
        // body's top at 10.5. The right leg stops at y 6.5.
        shackle.translate(5.5, -1.5);
    }
    p.drawPath(shackle);
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    // The keyhole is a filled dot with no outline.
    p.drawEllipse(QPointF(12, 15.5), 1.4, 1.4);
}

void paintBin(QPainter& p, const QColor& c)
{
    p.setPen(strokePen(c, 1.8));
    p.setBrush(Qt::NoBrush);
    p.drawLine(QPointF(4.5, 6.5), QPointF(19.5, 6.5));
    p.drawPolyline(QPolygonF({QPointF(9.5, 6.5), QPointF(9.5, 4), QPointF(14.5, 4), QPointF(14.5, 6.5)}));
    // The sides taper from 11 apart at the rim to 9 at the base.
    p.drawPolyline(QPolygonF({QPointF(6.5, 6.5), QPointF(7.5, 20), QPointF(16.5, 20), QPointF(17.5, 6.5)}));
    p.drawLine(QPointF(10.2, 10), QPointF(10.2, 16.5));
    p.drawLine(QPointF(13.8, 10), QPointF(13.8, 16.5));
}

void paintCopySquared(QPainter& p, const QColor& c)
{
    p.setPen(strokePen(c, 1.8));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(QRectF(8.5, 8.5, 11, 12), 1.8, 1.8);
    // The back sheet is an open outline ending at both places where the front sheet would cover
    // it.
    p.drawPolyline(QPolygonF({QPointF(15.5, 5.5), QPointF(15.5, 4.5), QPointF(4.5, 4.5), QPointF(4.5, 16.5),
        QPointF(5.5, 16.5)}));
}

// An arrow with a shaft, drawn pointing right and turned by `degrees`.
void paintShaftArrow(QPainter& p, const QColor& c, double degrees)
{
    // The rotation turns about the grid centre (12,12). Since y grows downwards, -90 points up and
    // 90 points down. save/restore keeps the turn to this arrow.
    p.save();
    p.translate(12, 12);
    p.rotate(degrees);
    p.translate(-12, -12);
    p.setPen(strokePen(c, 2.0));
    p.setBrush(Qt::NoBrush);
    p.drawLine(QPointF(5, 12), QPointF(18.5, 12));
    p.drawPolyline(QPolygonF({QPointF(12.5, 6), QPointF(18.5, 12), QPointF(12.5, 18)}));
    p.restore();
}

void paintPencil(QPainter& p, const QColor& c)
{
    p.setPen(strokePen(c, 1.8));
    p.setBrush(Qt::NoBrush);
    p.drawPolygon(QPolygonF({QPointF(4.5, 19.5), QPointF(5.5, 15), QPointF(15.5, 5), QPointF(19, 8.5),
        QPointF(9, 18.5)}));
    // The short inner line crosses the body near its upper end.
    p.drawLine(QPointF(13, 7.5), QPointF(16.5, 11));
}

// A camera whose top slopes up to the viewfinder.
void paintViewCamera(QPainter& p, const QColor& c, bool filled)
{
    QPainterPath body;
    body.moveTo(3, 8.5);
    body.lineTo(7.2, 8.5);
    body.lineTo(8.8, 6);
    body.lineTo(15.2, 6);
    body.lineTo(16.8, 8.5);
    body.lineTo(21, 8.5);
    body.lineTo(21, 19);
    body.lineTo(3, 19);
    body.closeSubpath();
    // The filled form draws no outline. It fills the body with the lens cut out as a hole, of
    // radius 3.3 against 3.1 for the outline, and returns early.
    if (filled) {
        QPainterPath lens;
        lens.addEllipse(QPointF(12, 13.5), 3.3, 3.3);
        p.fillPath(body.subtracted(lens), c);
        return;
    }
    p.setPen(strokePen(c, 1.7));
    p.setBrush(Qt::NoBrush);
    p.drawPath(body);
    p.drawEllipse(QPointF(12, 13.5), 3.1, 3.1);
}

void paintViewCameraPlus(QPainter& p, const QColor& c)
{
    p.save();
    // Room for the plus at the top right.
    p.translate(-1.5, 2);
    p.scale(0.9, 0.9);
    paintViewCamera(p, c, false);
    p.restore();
    p.setPen(strokePen(c, 1.9));
    p.drawLine(QPointF(16, 4.5), QPointF(22, 4.5));
    p.drawLine(QPointF(19, 1.5), QPointF(19, 7.5));
}

void paintFitScreen(QPainter& p, const QColor& c)
{
    p.setPen(strokePen(c, 1.9));
    p.setBrush(Qt::NoBrush);
    p.drawPolyline(QPolygonF({QPointF(4, 9), QPointF(4, 4), QPointF(9, 4)}));
    p.drawPolyline(QPolygonF({QPointF(15, 4), QPointF(20, 4), QPointF(20, 9)}));
    p.drawPolyline(QPolygonF({QPointF(20, 15), QPointF(20, 20), QPointF(15, 20)}));
    p.drawPolyline(QPolygonF({QPointF(9, 20), QPointF(4, 20), QPointF(4, 15)}));
    // The corner brackets use a heavier pen than the small central frame.
    p.setPen(strokePen(c, 1.6));
    p.drawRect(QRectF(8, 8.5, 8, 7));
}

void paintFeedback(QPainter& p, const QColor& c)
{
    // A speech bubble with a line of text in it.
    p.setPen(strokePen(c, 1.8));
    p.setBrush(Qt::NoBrush);
    QPainterPath bubble;
    bubble.addRoundedRect(QRectF(3.5, 4, 17, 12.5), 2.5, 2.5);
    p.drawPath(bubble);
    QPainterPath tail;
    // The tail is an open path, so it has no top edge and joins the bubble's bottom edge.
    tail.moveTo(7, 16.5);
    tail.lineTo(5.5, 20.5);
    tail.lineTo(11, 16.5);
    p.drawPath(tail);
    p.drawLine(QPointF(7.5, 8.5), QPointF(16.5, 8.5));
    p.drawLine(QPointF(7.5, 12), QPointF(13.5, 12));
}

// The drawer's controls are drawn a little heavier than the rest.
constexpr double kDrawerStroke = 24.0 / 11.0;

void paintSearch(QPainter& p, const QColor& c)
{
    // kDrawerStroke is 24/11 ≈ 2.18 units. These helpers set no brush, so they keep
    // paintLineIcon's NoBrush and draw outlines only.
    p.setPen(strokePen(c, kDrawerStroke));
    p.drawEllipse(QRectF(QPointF(3.6, 3.6), QPointF(14.88, 14.88)));
    // The handle continues the lens's diagonal down to the lower right.
    p.drawLine(QPointF(13.92, 13.92), QPointF(20.4, 20.4));
}

void paintTag(QPainter& p, const QColor& c)
{
    p.setPen(strokePen(c, kDrawerStroke));
    p.drawPolygon(QPolygonF({QPointF(3.6, 3.6), QPointF(12, 3.6), QPointF(21.12, 12.72), QPointF(12.72, 21.12),
        QPointF(3.6, 12)}));
    // A small hole near the tag's square corner.
    p.drawEllipse(QPointF(7.92, 7.92), 1.2, 1.2);
}

void paintRefresh(QPainter& p, const QColor& c)
{
    p.setPen(strokePen(c, kDrawerStroke));
    // drawArc takes angles in sixteenths of a degree. This is a 290-degree arc from 60 degrees to
    // 350, which leaves a 70-degree gap at the top right for the arrow head.
    p.drawArc(QRectF(QPointF(4.32, 4.32), QPointF(19.68, 19.68)), 60 * 16, 290 * 16);
    p.drawPolyline(QPolygonF({QPointF(15.84, 2.4), QPointF(16.32, 5.76), QPointF(12.96, 6.72)}));
}

void paintVessel(QPainter& p, const QColor& c)
{
    p.setPen(strokePen(c));
    p.drawPolyline(QPolygonF({QPointF(6, 4.8), QPointF(7.68, 20.4), QPointF(16.32, 20.4), QPointF(18, 4.8)}));
    // The rim line reaches past the tapered sides: 5.28 to 18.72 against a mouth of 6 to 18.
    p.drawLine(QPointF(5.28, 4.8), QPointF(18.72, 4.8));
}

void paintStackedPanels(QPainter& p, const QColor& c)
{
    p.setPen(strokePen(c));
    p.drawRoundedRect(QRectF(QPointF(3.6, 4.32), QPointF(20.4, 10.08)), 0.96, 0.96);
    p.drawRoundedRect(QRectF(QPointF(3.6, 13.92), QPointF(20.4, 19.68)), 0.96, 0.96);
}

void paintChair(QPainter& p, const QColor& c)
{
    p.setPen(strokePen(c));
    p.drawLine(QPointF(7.68, 2.88), QPointF(7.68, 21.12));
    p.drawPolyline(QPolygonF({QPointF(7.68, 13.2), QPointF(16.8, 13.2), QPointF(16.8, 21.12)}));
}

void paintBayGrid(QPainter& p, const QColor& c)
{
    p.setPen(strokePen(c));
    // The frame spans 18.24, so a third is 6.08 and the inner lines fall at 8.96 and 15.04.
    const double from = 2.88, to = 21.12, third = (to - from) / 3;
    p.drawRect(QRectF(QPointF(from, from), QPointF(to, to)));
    for (const double at : {from + third, from + 2 * third}) {
        p.drawLine(QPointF(at, from), QPointF(at, to));
        p.drawLine(QPointF(from, at), QPointF(to, at));
    }
}

} // namespace

void paintLineIcon(QPainter& p, LineIcon icon, const QRectF& box, const QColor& color)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    // Icons are designed on a 24-unit grid.
    const double side = std::min(box.width(), box.height());
    p.translate(box.center().x() - side / 2, box.center().y() - side / 2);
    p.scale(side / 24.0, side / 24.0);
    // This is the default stroke. Helpers and cases that need another width set their own pen.
    QPen pen = strokePen(color);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    switch (icon) {
    case LineIcon::plus:
        p.drawLine(QPointF(12, 5), QPointF(12, 19));
        p.drawLine(QPointF(5, 12), QPointF(19, 12));
        break;
    case LineIcon::info:
        p.drawEllipse(QPointF(12, 12), 9, 9);
        p.drawLine(QPointF(12, 11), QPointF(12, 16.5));
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        // The dot is filled with no pen, so 1.3 is its full radius.
        p.drawEllipse(QPointF(12, 7.8), 1.3, 1.3);
        break;
    case LineIcon::moreVertical:
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        for (double y : {5.5, 12.0, 18.5})
            p.drawEllipse(QPointF(12, y), 1.9, 1.9);
        break;
    case LineIcon::box: {
        // The painter keeps its own copy of the pen, so the widened pen must be set again.
        pen.setWidthF(1.6);
        p.setPen(pen);
        // Lid and body of a storage box with a handle slot.
        p.drawRoundedRect(QRectF(3, 4, 18, 5), 1, 1);
        QPainterPath body;
        // The body hangs from the lid's bottom at y 9, has corners rounded by quadratic curves of
        // 1 unit, and is open at the top.
        body.moveTo(4.5, 9);
        body.lineTo(4.5, 19);
        body.quadTo(4.5, 20, 5.5, 20);
        body.lineTo(18.5, 20);
        body.quadTo(19.5, 20, 19.5, 19);
        body.lineTo(19.5, 9);
        p.drawPath(body);
        p.drawLine(QPointF(9.5, 12.5), QPointF(14.5, 12.5));
        break;
    }
    case LineIcon::landscape: {
        pen.setWidthF(1.6);
        p.setPen(pen);
        p.drawRoundedRect(QRectF(2.5, 5, 19, 14), 1.5, 1.5);
        QPainterPath hills;
        hills.moveTo(5, 16.5);
        hills.lineTo(9.5, 11);
        hills.lineTo(12.5, 14.5);
        hills.lineTo(14.5, 12.5);
        hills.lineTo(19, 16.5);
        // Closing the path draws the ground line from 19 back to 5.
        hills.closeSubpath();
        p.drawPath(hills);
        break;
    }
    case LineIcon::crosshair:
        p.drawEllipse(QPointF(12, 12), 7, 7);
        // Each tick crosses the circle of radius 7 and stops 4.5 from the centre, which leaves the
        // middle open.
        p.drawLine(QPointF(12, 2), QPointF(12, 7.5));
        p.drawLine(QPointF(12, 16.5), QPointF(12, 22));
        p.drawLine(QPointF(2, 12), QPointF(7.5, 12));
        p.drawLine(QPointF(16.5, 12), QPointF(22, 12));
        break;
    case LineIcon::person: {
        p.drawEllipse(QPointF(12, 8), 3.8, 3.8);
        QPainterPath shoulders;
        shoulders.moveTo(4.5, 20);
        shoulders.cubicTo(4.5, 15, 8, 14, 12, 14);
        shoulders.cubicTo(16, 14, 19.5, 15, 19.5, 20);
        // Closing the path draws the shoulders' base line.
        shoulders.closeSubpath();
        p.drawPath(shoulders);
        break;
    }
    case LineIcon::ring:
        p.drawEllipse(QPointF(12, 12), 8, 8);
        break;
    case LineIcon::check: {
        QPainterPath mark;
        mark.moveTo(5, 12.5);
        mark.lineTo(9.5, 17);
        mark.lineTo(19, 7.5);
        p.drawPath(mark);
        break;
    }
    case LineIcon::back:
        paintBack(p, color);
        break;
    case LineIcon::sidebarFilled:
        paintSidebar(p, color, true);
        break;
    case LineIcon::sidebarOutlined:
        paintSidebar(p, color, false);
        break;
    case LineIcon::walk:
        paintWalk(p, color);
        break;
    case LineIcon::rotate3d:
        paintRotate3d(p, color);
        break;
    case LineIcon::cloudOff:
        paintCloudOff(p, color);
        break;
    case LineIcon::undo:
        paintUndoRedo(p, color, false);
        break;
    case LineIcon::redo:
        paintUndoRedo(p, color, true);
        break;
    case LineIcon::copy:
        paintCopy(p, color);
        break;
    case LineIcon::navigation:
        paintNavigation(p, color, false);
        break;
    case LineIcon::navigationOff:
        paintNavigation(p, color, true);
        break;
    case LineIcon::selectAll:
        paintSelectAll(p, color);
        break;
    case LineIcon::boxSelect:
        paintBoxSelect(p, color);
        break;
    case LineIcon::doubleCheck:
        paintDoubleCheck(p, color);
        break;
    case LineIcon::category:
        paintCategory(p, color);
        break;
    case LineIcon::polyline:
        paintPolyline(p, color);
        break;
    case LineIcon::wall:
        paintWall(p, color);
        break;
    case LineIcon::cameraFilled:
        paintCamera(p, color, true);
        break;
    case LineIcon::cameraOutlined:
        paintCamera(p, color, false);
        break;
    case LineIcon::settings:
        paintSettings(p, color);
        break;
    case LineIcon::swap:
        paintSwap(p, color);
        break;
    case LineIcon::label:
        paintLabel(p, color, false);
        break;
    case LineIcon::labelOff:
        paintLabel(p, color, true);
        break;
    case LineIcon::grid:
        paintGrid(p, color, false);
        break;
    case LineIcon::gridOff:
        paintGrid(p, color, true);
        break;
    case LineIcon::ruler:
        paintRuler(p, color);
        break;
    case LineIcon::share:
        paintShare(p, color);
        break;
    case LineIcon::close:
        paintClose(p, color);
        break;
    case LineIcon::square:
        paintSquare(p, color, false);
        break;
    case LineIcon::openFrame:
        paintSquare(p, color, true);
        break;
    case LineIcon::minusCircle:
        paintMinusCircle(p, color);
        break;
    case LineIcon::scissors:
        paintScissors(p, color);
        break;
    case LineIcon::splitArrows:
        paintSplitArrows(p, color);
        break;
    case LineIcon::touch:
        paintTouch(p, color);
        break;
    case LineIcon::closeSmall:
        // The same cross as close, 11 units across instead of 12.
        p.setPen(strokePen(color, 2.0));
        p.drawLine(QPointF(6.5, 6.5), QPointF(17.5, 17.5));
        p.drawLine(QPointF(17.5, 6.5), QPointF(6.5, 17.5));
        break;
    case LineIcon::lockClosed:
        paintLock(p, color, true);
        break;
    case LineIcon::lockOpen:
        paintLock(p, color, false);
        break;
    case LineIcon::deleteBin:
        paintBin(p, color);
        break;
    case LineIcon::copySquared:
        paintCopySquared(p, color);
        break;
    case LineIcon::chevronDown:
        p.setPen(strokePen(color, 2.0));
        p.drawPolyline(QPolygonF({QPointF(7, 9.5), QPointF(12, 14.5), QPointF(17, 9.5)}));
        break;
    case LineIcon::chevronRight:
        p.setPen(strokePen(color, 2.0));
        p.drawPolyline(QPolygonF({QPointF(9.5, 7), QPointF(14.5, 12), QPointF(9.5, 17)}));
        break;
    case LineIcon::splitScreen:
        p.setPen(strokePen(color, 1.8));
        p.drawRoundedRect(QRectF(5.5, 3.5, 13, 17), 2, 2);
        p.drawLine(QPointF(5.5, 12), QPointF(18.5, 12));
        break;
    case LineIcon::blocked:
        p.setPen(strokePen(color, 2.0));
        p.drawEllipse(QPointF(12, 12), 8, 8);
        // Both ends of the slash lie about on the circle: 5.6 × √2 ≈ 7.9 from the centre, against
        // a radius of 8.
        p.drawLine(QPointF(6.4, 17.6), QPointF(17.6, 6.4));
        break;
    case LineIcon::arrowUp:
        paintShaftArrow(p, color, -90);
        break;
    case LineIcon::arrowDown:
        paintShaftArrow(p, color, 90);
        break;
    case LineIcon::arrowRight:
        paintShaftArrow(p, color, 0);
        break;
    case LineIcon::pencil:
        paintPencil(p, color);
        break;
    case LineIcon::checkBold:
        p.setPen(strokePen(color, 2.2));
        p.drawPolyline(QPolygonF({QPointF(5, 12.5), QPointF(9.8, 17.2), QPointF(19, 7.6)}));
        break;
    case LineIcon::viewCameraFilled:
        paintViewCamera(p, color, true);
        break;
    case LineIcon::viewCameraOutlined:
        paintViewCamera(p, color, false);
        break;
    case LineIcon::viewCameraPlus:
        paintViewCameraPlus(p, color);
        break;
    case LineIcon::fitScreen:
        paintFitScreen(p, color);
        break;
    case LineIcon::disclosure: {
        p.setPen(strokePen(color, 1.8));
        QPainterPath mark;
        mark.moveTo(9, 5.5);
        mark.lineTo(15.5, 12);
        mark.lineTo(9, 18.5);
        p.drawPath(mark);
        break;
    }
    case LineIcon::feedback:
        paintFeedback(p, color);
        break;
    case LineIcon::search:
        paintSearch(p, color);
        break;
    case LineIcon::tag:
        paintTag(p, color);
        break;
    case LineIcon::refresh:
        paintRefresh(p, color);
        break;
    case LineIcon::verticalBars:
        // Three bars 5.28 either side of the centre, in the default 2-unit pen.
        for (const double x : {6.72, 12.0, 17.28})
            p.drawLine(QPointF(x, 3.6), QPointF(x, 20.4));
        break;
    case LineIcon::vessel:
        paintVessel(p, color);
        break;
    case LineIcon::horizontalRule:
        p.drawLine(QPointF(2.88, 12), QPointF(21.12, 12));
        break;
    case LineIcon::stackedPanels:
        paintStackedPanels(p, color);
        break;
    case LineIcon::chair:
        paintChair(p, color);
        break;
    case LineIcon::bayGrid:
        paintBayGrid(p, color);
        break;
    }
    p.restore();
}

QPixmap lineIconPixmap(LineIcon icon, const QColor& color, int size, double ratio)
{
    // The physical size is size × ratio, truncated: size 20 at ratio 1.5 gives 30×30 pixels. The
    // pixel ratio lets the painter still work in 20 logical units.
    QPixmap pixmap(int(size * ratio), int(size * ratio));
    pixmap.setDevicePixelRatio(ratio);
    // The transparent fill means only the strokes show.
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    paintLineIcon(p, icon, QRectF(0, 0, size, size), color);
    return pixmap;
}

QIcon lineIcon(LineIcon icon, const QColor& color, int size, const QColor& disabledColor)
{
    QIcon result;
    // The ratio is never below 1, and is 1 when no application exists yet.
    const double ratio = std::max(1.0, qApp ? qApp->devicePixelRatio() : 1.0);
    // Two pixmaps per mode: one at ratio 1 and one at the screen's ratio, or at 2 when the
    // screen's is 1. At ratio 1.5 the icon holds pixmaps at 1.0 and 1.5.
    for (double r : {1.0, ratio == 1.0 ? 2.0 : ratio}) {
        result.addPixmap(lineIconPixmap(icon, color, size, r), QIcon::Normal);
        // A disabled pixmap is added only for a valid disabled colour. Otherwise QIcon derives the
        // disabled look from the normal pixmaps.
        if (disabledColor.isValid())
            result.addPixmap(lineIconPixmap(icon, disabledColor, size, r), QIcon::Disabled);
    }
    return result;
}

} // namespace vellomar
