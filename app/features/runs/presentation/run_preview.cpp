/*
 * Draws the run tools' flat preview. paint lays out the vertices, plus the live end while drawing,
 * as one run with layoutRun, then projects each piece's floor rectangle through a ScreenProjection
 * built from the camera state. It then adds the rubber band, the vertex dots and a shadowed
 * readout. RunPreviewOverlay holds one RunPreviewPainter, swaps in a new one on each setFields,
 * and repaints only when shouldRepaint reports a change; it follows its parent's size through an
 * event filter.
 */
#include "features/runs/presentation/run_preview.h"

#include "features/editor/domain/view_geometry.h"
#include "features/runs/domain/run_layout.h"

#include <QEvent>
#include <QFont>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include <array>
#include <cmath>
#include <numbers>

namespace vellomar {

namespace {

// Depth in metres used for pieces whose library prop is not in libraryById.
constexpr double kGhostDefaultDepth = 0.05;

QColor withOpacity(QColor color, double opacity)
{
    color.setAlphaF(static_cast<float>(opacity));
    return color;
}

// Builds the piece's footprint as a length × depth rectangle centred on placement.center and
// rotated by rotationDegrees. If any corner fails to project, the whole piece is skipped rather
// than drawn in part.
void drawGhostPiece(QPainter& painter, const RunPiecePlacement& placement, const RunPreviewFields& fields,
    const ScreenProjection& projection)
{
    const auto library = fields.libraryById.constFind(placement.libraryPropId);
    const double depth = library != fields.libraryById.constEnd() ? library->depthMeters : kGhostDefaultDepth;
    const double length = placement.lengthMeters;
    const double theta = placement.rotationDegrees * std::numbers::pi / 180.0;
    const double c = std::cos(theta);
    const double s = std::sin(theta);
    const std::array<std::pair<double, double>, 4> corners{
        {{-length / 2, -depth / 2}, {length / 2, -depth / 2}, {length / 2, depth / 2}, {-length / 2, depth / 2}}};
    QPainterPath path;
    for (std::size_t i = 0; i < corners.size(); ++i) {
        const auto [u, v] = corners[i];
        // Rotates the local corner (u, v) into scene x/y. At 90° (c 0, s 1) the corner (L/2, -d/2)
        // lands at center + (-d/2, -L/2).
        const ScenePoint floor{placement.center.x + u * c + v * s, placement.center.y - u * s + v * c};
        const std::optional<QPointF> screen = projectRunFloorPoint(projection, floor);
        if (!screen)
            return;
        if (i == 0)
            path.moveTo(*screen);
        else
            path.lineTo(*screen);
    }
    path.closeSubpath();
    painter.fillPath(path, withOpacity(kRunCyan, 0.25));
    painter.strokePath(path, QPen(withOpacity(kRunCyan, 0.9), 1.5));
}

QFont readoutFont()
{
    QFont font;
    font.setPixelSize(12);
    font.setWeight(QFont::Bold);
    return font;
}

} // namespace

std::optional<QPointF> projectRunFloorPoint(const ScreenProjection& projection, const ScenePoint& point)
{
    // Lifts the floor point to height 0.02 and maps scene (x, y) to 3D (x, z).
    return projection.project(glm::dvec3(point.x, 0.02, point.y));
}

QString RunPreviewPainter::readoutText() const
{
    // The readout lays out only the last segment, from the last vertex to the live end.
    if (!m_fields.liveEndpoint || m_fields.vertices.empty())
        return {};
    return runPieceCompositionLabel(layoutSegment(m_fields.kit, m_fields.vertices.back(), *m_fields.liveEndpoint));
}

void RunPreviewPainter::paint(QPainter& painter, const QSizeF& size) const
{
    const RunPreviewFields& f = m_fields;
    if (f.vertices.empty())
        return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setClipRect(QRectF(QPointF(0, 0), size));
    // A fresh projection is built on each paint, from the current camera and the widget size.
    const ScreenProjection projection(buildCamera(f.camera), size);

    // Laid out as one run (the live end its last point), so the kit's table
    // is built once for all segments.
    PropRun shape;
    for (const ScenePoint& p : f.vertices)
        shape.vertices.push_back(RunVertex::fromScenePoint(p));
    if (f.liveEndpoint)
        shape.vertices.push_back(RunVertex::fromScenePoint(*f.liveEndpoint));
    // The run closes only when there is no live end and at least three vertices.
    shape.closed = f.closed && !f.liveEndpoint && f.vertices.size() >= 3;
    for (const RunPiecePlacement& placement : layoutRun(shape, f.kit))
        drawGhostPiece(painter, placement, f, projection);

    // The rubber band is drawn only when both of its ends project onto the screen.
    const std::optional<QPointF> live = f.liveEndpoint ? projectRunFloorPoint(projection, *f.liveEndpoint) : std::nullopt;
    if (live) {
        if (const std::optional<QPointF> last = projectRunFloorPoint(projection, f.vertices.back())) {
            painter.setPen(QPen(withOpacity(kRunCyan, 0.6), 1.5));
            painter.drawLine(*last, *live);
        }
    }

    // Each dot is a cyan fill of radius 4 with an 80% white rim. A dot that fails to project is
    // skipped on its own.
    for (const ScenePoint& vertex : f.vertices) {
        const std::optional<QPointF> at = projectRunFloorPoint(projection, vertex);
        if (!at)
            continue;
        painter.setPen(Qt::NoPen);
        painter.setBrush(kRunCyan);
        painter.drawEllipse(*at, 4.0, 4.0);
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(withOpacity(Qt::white, 0.8), 1.0));
        painter.drawEllipse(*at, 4.0, 4.0);
    }

    const QString text = readoutText();
    if (!text.isEmpty() && live) {
        const QFont font = readoutFont();
        const QFontMetricsF metrics(font);
        // Left edge 12 px right of the live end, bottom 4 px above it.
        const QPointF baseline(live->x() + 12.0, live->y() - 4.0 - metrics.descent());
        QPainterPath glyphs;
        glyphs.addText(baseline, font, text);
        // Two soft black shadows under the white text.
        for (const double opacity : {0.8, 0.6}) {
            // Each shadow pass strokes at widths 3, 2 and 1, each at a third of the pass opacity,
            // so the overlapping strokes darken toward the glyph edge.
            for (int r = 3; r >= 1; --r) {
                painter.strokePath(glyphs, QPen(withOpacity(Qt::black, opacity / 3.0), r * 1.0, Qt::SolidLine,
                    Qt::RoundCap, Qt::RoundJoin));
            }
        }
        // Filled last so the white glyphs sit over their shadows.
        painter.fillPath(glyphs, Qt::white);
    }
    // restore undoes the clip, hints, pens and brushes set above.
    painter.restore();
}

bool RunPreviewPainter::shouldRepaint(const RunPreviewPainter& old) const
{
    const RunPreviewFields& a = m_fields;
    const RunPreviewFields& b = old.m_fields;
    // libraryById is left out, so a change to the library alone does not repaint.
    return !(a.vertices == b.vertices && a.liveEndpoint == b.liveEndpoint && a.kit == b.kit && a.camera == b.camera
        && a.closed == b.closed);
}

RunPreviewOverlay::RunPreviewOverlay(QWidget* parent) : QWidget(parent)
{
    // Mouse events pass through to the view below.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
    if (parent) {
        setGeometry(parent->rect());
        // Watches the parent's resizes to keep covering it.
        parent->installEventFilter(this);
    }
}

void RunPreviewOverlay::setFields(RunPreviewFields fields)
{
    RunPreviewPainter next(std::move(fields));
    // Compared before the move, which replaces the painter being compared against.
    const bool repaint = next.shouldRepaint(m_painter);
    m_painter = std::move(next);
    if (repaint)
        update();
}

void RunPreviewOverlay::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    m_painter.paint(painter, QSizeF(size()));
}

bool RunPreviewOverlay::eventFilter(QObject* watched, QEvent* event)
{
    // Returns the base result, so the parent still handles its own resize.
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        setGeometry(parentWidget()->rect());
    return QWidget::eventFilter(watched, event);
}

} // namespace vellomar
