#pragma once

// The pointer and keyboard layer over the 3D view while a run is drawn. It
// shows only while the drawing tool is on with a draft of a known kit; then
// it fills the view, takes every pointer event over it (the view gets none:
// no picking, dragging or camera gestures), shows a crosshair and the
// preview of the draft. Presses add snapped points; a press near the first
// of three points or more closes the loop; two presses less than 300 ms
// apart finish the run; Escape cancels, Enter finishes, Backspace drops the
// last point. Other keys pass on to the editor's shortcuts.

#include "features/runs/presentation/run_tool_layer.h"

#include <memory>
#include <optional>

namespace vellomar {

class RunDrawController;
class RunPreviewOverlay;
struct RunDrawState;

class RunDrawLayer : public RunToolLayer {
    Q_OBJECT
public:
    static constexpr qint64 kDoubleClickMs = 300;

    RunDrawLayer(ProviderContainer& container, QWidget* parent);

    // Shown and taking the pointer.
    bool isActive() const { return m_active; }
    RunPreviewOverlay* preview() const { return m_preview; }

protected:
    bool event(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void onState(const RunDrawState& state);
    void refreshPreview();
    // The run point for the pointer at `position`, or none.
    std::optional<ScenePoint> resolve(const QPointF& position) const;
    bool isClosingPress(const QPointF& position) const;
    void press(const QPointF& position, qint64 timestamp);

    std::shared_ptr<RunDrawController> m_controllerRef;
    RunDrawController& m_controller;
    RunPreviewOverlay* m_preview;
    bool m_active = false;
    std::optional<qint64> m_lastPress;
};

} // namespace vellomar
