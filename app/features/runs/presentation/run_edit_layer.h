#pragma once

// The layer over the 3D view while a run is edited: the preview of the
// pieces, a handle on every vertex, a "+" in the middle of every segment and
// a ring around the selected piece. It takes every pointer event over the
// view. A press on a vertex starts dragging it (the one with the lower
// index when two are near), on a "+" inserts a vertex, on a piece selects
// it and elsewhere clears the selection; a dragged vertex snaps so that its
// segments stay buildable (with Alt held, only onto the grid). A drag whose
// release will not come (a popup or a dialog takes the pointer, the focus
// moves, the window is left, the layer is hidden) is recorded at once where
// the vertex was shown. The layer takes the keyboard focus on a press, so
// that the 3D view under it gets no keys.

#include "features/runs/presentation/run_tool_layer.h"

#include "core/ui/gesture_guard.h"

#include <memory>
#include <optional>
#include <vector>

namespace vellomar {

class RunEditController;
class RunPreviewOverlay;
struct RunEditState;

// The middle of one segment of the edited run.
struct RunMidpoint {
    std::size_t segmentIndex = 0;
    ScenePoint point{};

    bool operator==(const RunMidpoint&) const = default;
};

// One midpoint per segment, the closing one of a closed run of three
// vertices or more last.
std::vector<RunMidpoint> runMidpoints(const std::vector<ScenePoint>& vertices, bool closed);

class RunEditLayer : public RunToolLayer {
    Q_OBJECT
public:
    static constexpr double kVertexGrabPixels = 22.0;
    static constexpr double kMidpointGrabPixels = 18.0;

    RunEditLayer(ProviderContainer& container, QWidget* parent);

    bool isActive() const { return m_active; }
    RunPreviewOverlay* preview() const { return m_preview; }

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    class Handles;

    void onState(const RunEditState& state);
    void refresh();
    void press(const QPointF& position);
    std::optional<ScenePoint> selectedPieceCenter() const;

    std::shared_ptr<RunEditController> m_controllerRef;
    RunEditController& m_controller;
    RunPreviewOverlay* m_preview;
    Handles* m_handles;
    bool m_active = false;
    GestureGuard m_dragGuard;
};

} // namespace vellomar
