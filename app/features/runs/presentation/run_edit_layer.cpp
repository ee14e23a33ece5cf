/*
 * Draws the edit handles over the run preview and turns each press, drag and release into calls on
 * the run-edit controller. Three sources lead to refresh: the controller's RunEditState, camera
 * changes and editor document changes. refresh pushes fresh fields into the preview overlay and
 * the Handles child. A press reads the current state and tests, in order, vertices, then
 * midpoints, then the run's own pieces. A vertex drag is committed on release, or by the gesture
 * guard when no release arrives. runMidpoints supplies the same points both to draw the "+"
 * handles and to hit-test them.
 */
#include "features/runs/presentation/run_edit_layer.h"

#include "features/editor/application/editor_controller.h"
#include "features/editor/application/view_settings.h"
#include "features/editor/domain/picking.h"
#include "features/editor/domain/view_geometry.h"
#include "features/library/data/prop_library_repository.h"
#include "features/runs/application/run_edit_controller.h"
#include "features/runs/application/run_kit_repository.h"
#include "features/runs/presentation/run_preview.h"

#include <QEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>

#include <cmath>

namespace vellomar {

// segmentIndex is the index of the segment's first vertex. Example: open A, B, C gives (0, mid AB)
// and (1, mid BC); closed adds (2, mid CA). A closed run of two vertices gets no closing midpoint,
// and fewer than two vertices give none; writing the test as i + 1 < n avoids an unsigned
// underflow when n is 0.
std::vector<RunMidpoint> runMidpoints(const std::vector<ScenePoint>& vertices, bool closed)
{
    std::vector<RunMidpoint> midpoints;
    const std::size_t n = vertices.size();
    const auto mid = [](const ScenePoint& a, const ScenePoint& b) { return ScenePoint{(a.x + b.x) / 2, (a.y + b.y) / 2}; };
    for (std::size_t i = 0; i + 1 < n; ++i)
        midpoints.push_back({i, mid(vertices[i], vertices[i + 1])});
    if (closed && n >= 3)
        midpoints.push_back({n - 1, mid(vertices[n - 1], vertices[0])});
    return midpoints;
}

namespace {

// setAlphaF replaces the alpha rather than scaling it, so a colour that is already translucent
// still ends at exactly `opacity`.
QColor withOpacity(QColor color, double opacity)
{
    color.setAlphaF(static_cast<float>(opacity));
    return color;
}

} // namespace

// The handles, over the preview; they ignore the pointer.
class RunEditLayer::Handles : public QWidget {
public:
    // Everything paintEvent reads; midpoints are derived from vertices and closed, and the
    // comparison in setFields skips them for that reason.
    struct Fields {
        std::vector<ScenePoint> vertices;
        std::vector<RunMidpoint> midpoints;
        std::optional<std::size_t> selectedVertex;
        std::optional<ScenePoint> selectedPieceCenter;
        CameraState camera;

        bool operator==(const Fields&) const = default;
    };

    explicit Handles(QWidget* parent) : QWidget(parent)
    {
        // Pointer events pass through to the parent layer, which does all the hit-testing.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
    }

    // The new fields are always stored, but a repaint is requested only when something that is
    // drawn has changed.
    void setFields(Fields fields)
    {
        // The midpoints follow from the vertices: they need no comparing.
        const bool same = fields.vertices == m_fields.vertices && fields.selectedVertex == m_fields.selectedVertex
            && fields.selectedPieceCenter == m_fields.selectedPieceCenter && fields.camera == m_fields.camera;
        m_fields = std::move(fields);
        if (!same)
            update();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The projection is rebuilt on every paint from the camera and the current size; a point
        // that does not project onto the view is skipped.
        const ScreenProjection projection(buildCamera(m_fields.camera), QSizeF(size()));
        // Painting order is ring, then midpoints, then vertices, so vertex handles end up on top.
        if (m_fields.selectedPieceCenter) {
            if (const auto at = projectRunFloorPoint(projection, *m_fields.selectedPieceCenter)) {
                p.setPen(Qt::NoPen);
                p.setBrush(withOpacity(kRunAmber, 0.25));
                p.drawEllipse(*at, 13.0, 13.0);
                p.setBrush(Qt::NoBrush);
                p.setPen(QPen(kRunAmber, 2.0));
                p.drawEllipse(*at, 13.0, 13.0);
            }
        }
        for (const RunMidpoint& midpoint : m_fields.midpoints) {
            const auto at = projectRunFloorPoint(projection, midpoint.point);
            if (!at)
                continue;
            p.setPen(Qt::NoPen);
            p.setBrush(withOpacity(kRunCyan, 0.2));
            p.drawEllipse(*at, 7.0, 7.0);
            p.setPen(QPen(withOpacity(kRunCyan, 0.9), 2.0));
            p.drawLine(*at - QPointF(4, 0), *at + QPointF(4, 0));
            p.drawLine(*at - QPointF(0, 4), *at + QPointF(0, 4));
        }
        for (std::size_t i = 0; i < m_fields.vertices.size(); ++i) {
            const auto at = projectRunFloorPoint(projection, m_fields.vertices[i]);
            if (!at)
                continue;
            // Comparing the optional with i is false while no vertex is selected, so every handle
            // is then drawn small and cyan.
            const bool selected = m_fields.selectedVertex == i;
            const double radius = selected ? 9.0 : 7.0;
            p.setPen(Qt::NoPen);
            p.setBrush(withOpacity(selected ? kRunAmber : kRunCyan, 0.95));
            p.drawEllipse(*at, radius, radius);
            p.setBrush(Qt::NoBrush);
            p.setPen(QPen(Qt::white, 1.5));
            p.drawEllipse(*at, radius, radius);
        }
    }

private:
    Fields m_fields;
};

RunEditLayer::RunEditLayer(ProviderContainer& container, QWidget* parent)
    : RunToolLayer(container, parent), m_controllerRef(container.read(runEditControllerProvider)),
      m_controller(*m_controllerRef),
      m_preview(new RunPreviewOverlay(this)), m_handles(new Handles(this)),
      m_dragGuard([this] {
          // Fires when a drag's release will not come; the check makes it do nothing if the drag
          // has already been committed.
          if (m_controller.state().draggingVertex)
              m_controller.commitDrag();
      })
{
    setObjectName(QStringLiteral("runEditLayer"));
    setFocusPolicy(Qt::StrongFocus);
    // It covers the 3D view: its focus ring goes just inside, as the view's.
    setProperty("focusRingInside", true);
    // Handles always spans the whole layer; resizeEvent and refresh keep it that way.
    m_handles->setGeometry(rect());
    // Stays hidden until onState sees an edit state with a known kit.
    hide();
    m_controller.watch(this, [this](const RunEditState& state) { onState(state); });
    // Camera and document changes both refresh, so handles follow the view and the selection ring
    // follows the piece's position in the document.
    cameraCell().listen(this, [this](const CameraState&) { refresh(); });
    editor().listen(this, [this](const EditorState&) { refresh(); });
}

void RunEditLayer::onState(const RunEditState& state)
{
    // Editing a run whose kit id is unknown keeps the layer hidden.
    const bool active = state.isEditing() && m_controller.kits().kitById(state.kitId);
    if (active != m_active) {
        m_active = active;
        if (active) {
            // On showing, the layer fills its parent and is raised above the 3D view.
            setGeometry(parentWidget() ? parentWidget()->rect() : rect());
            show();
            raise();
        } else {
            // Focus is given up before hiding so it does not stay on a hidden layer.
            if (hasFocus())
                clearFocus();
            hide();
        }
    }
    // Runs even when activity did not change; refresh returns at once while inactive.
    refresh();
}

// Scans the document for the object with the edited run's id and the selected runIndex; gives none
// without a selection or a run id, or when no object matches.
std::optional<ScenePoint> RunEditLayer::selectedPieceCenter() const
{
    const RunEditState& state = m_controller.state();
    if (!state.selectedPiece || !state.runId)
        return std::nullopt;
    for (const PropInstance& prop : editor().state().document().objects) {
        if (prop.runId == state.runId && prop.runIndex == *state.selectedPiece)
            return ScenePoint{prop.x, prop.y};
    }
    return std::nullopt;
}

void RunEditLayer::refresh()
{
    // An inactive layer pushes nothing, so its overlay keeps the last fields until the next
    // activation.
    if (!m_active)
        return;
    const RunEditState& state = m_controller.state();
    const RunKit* kit = m_controller.kits().kitById(state.kitId);
    if (!kit)
        return;
    m_handles->setGeometry(rect());
    RunPreviewFields fields;
    fields.vertices = state.vertices;
    fields.kit = *kit;
    fields.camera = cameraState();
    fields.libraryById = library().byId();
    fields.closed = state.closed;
    m_preview->setFields(std::move(fields));
    // Midpoints are recomputed on each refresh; Handles::setFields does not compare them.
    m_handles->setFields({state.vertices, runMidpoints(state.vertices, state.closed), state.selectedVertex,
        selectedPieceCenter(), cameraState()});
}

void RunEditLayer::press(const QPointF& position)
{
    // A by-value snapshot of the state, taken once for the whole press.
    const RunEditState state = m_controller.state();
    const ScreenProjection projection(buildCamera(cameraState()), QSizeF(size()));
    // Distance is measured in screen pixels; a point that does not project is never near.
    const auto near = [&](const ScenePoint& point, double pixels) {
        const std::optional<QPointF> at = projectRunFloorPoint(projection, point);
        return at && std::hypot(at->x() - position.x(), at->y() - position.y()) <= pixels;
    };
    // Vertices are tested before midpoints and in index order, so the lower index wins between
    // close vertices, and a vertex within 22 px beats a "+" within 18 px.
    for (std::size_t i = 0; i < state.vertices.size(); ++i) {
        if (near(state.vertices[i], kVertexGrabPixels)) {
            m_controller.beginDrag(i);
            // Armed after beginDrag, so the guard only ever commits a drag that has started.
            m_dragGuard.arm(this);
            return;
        }
    }
    for (const RunMidpoint& midpoint : runMidpoints(state.vertices, state.closed)) {
        if (near(midpoint.point, kMidpointGrabPixels)) {
            // The new vertex goes where the pointer meets the ground, grid-snapped; if the pointer
            // misses the ground it goes at the midpoint itself.
            const std::optional<ScenePoint> ground = groundAt(position);
            m_controller.insertAt(midpoint.segmentIndex, ground ? runGridSnap(*ground, pointerContext()) : midpoint.point);
            return;
        }
    }
    // Only this run's pieces are hit-tested, so a press can never select another prop.
    std::vector<PropInstance> pieces;
    for (const PropInstance& prop : editor().state().document().objects) {
        if (prop.runId == state.runId)
            pieces.push_back(prop);
    }
    const std::optional<QString> hit = hitTestProps(position, QSizeF(size()), cameraState(), pieces,
        library().byId());
    if (hit) {
        // The hit comes back as a prop id; it is mapped back to the piece's runIndex.
        for (const PropInstance& prop : pieces) {
            if (prop.id == *hit) {
                m_controller.selectPiece(prop.runIndex);
                return;
            }
        }
    }
    // Called with no argument when the press hits nothing; the layer's header describes this as
    // clearing the selection.
    m_controller.selectVertex();
}

void RunEditLayer::mousePressEvent(QMouseEvent* event)
{
    event->accept();
    press(event->position());
}

// A double click counts as one more press, so the second press of a quick pair is not lost.
void RunEditLayer::mouseDoubleClickEvent(QMouseEvent* event)
{
    event->accept();
    press(event->position());
}

void RunEditLayer::mouseMoveEvent(QMouseEvent* event)
{
    event->accept();
    const RunEditState& state = m_controller.state();
    // Hover moves, and moves with no button held, change nothing.
    if (!state.draggingVertex || event->buttons() == Qt::NoButton)
        return;
    const std::optional<ScenePoint> raw = groundAt(event->position());
    if (!raw)
        return;
    // The snap receives the whole vertex list, the closed flag and the kit, which is null for an
    // unknown kit id.
    m_controller.dragTo(snapDraggedRunVertex(state.vertices, state.closed, *state.draggingVertex,
        m_controller.kits().kitById(state.kitId), *raw, pointerContext()));
}

void RunEditLayer::mouseReleaseEvent(QMouseEvent* event)
{
    event->accept();
    // The guard is disarmed first; this release commits the drag itself.
    m_dragGuard.disarm();
    if (m_controller.state().draggingVertex)
        m_controller.commitDrag();
}

void RunEditLayer::resizeEvent(QResizeEvent* event)
{
    // The base class handles the resize first; then the handles take the new size.
    RunToolLayer::resizeEvent(event);
    m_handles->setGeometry(rect());
}

void RunEditLayer::wheelEvent(QWheelEvent* event)
{
    // The wheel is accepted and dropped so the 3D view beneath does not zoom.
    event->accept();
}

} // namespace vellomar
