#pragma once

// What the two run layers over the 3D view share: they fill their parent
// (the view's area), read the camera and the snapping settings, and ask the
// hardware keyboard whether Alt (Option) is held at the moment of an event.

#include "features/runs/application/run_pointer_snapping.h"

#include "features/editor/domain/camera_state.h"

#include "core/state/notifier.h"
#include "core/state/provider_container.h"

#include <QPointF>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

namespace vellomar {

class EditorController;
class PropLibraryRepository;

// The tools keep what they read alive themselves: a layer may still hear
// from the editor while the providers are being taken down.
class RunToolLayer : public QWidget {
    Q_OBJECT
public:
    RunToolLayer(ProviderContainer& container, QWidget* parent);

    // Replaces the question "is Alt held now?" (tests use it).
    void setAltKeyProbe(std::function<bool()> probe) { m_altProbe = std::move(probe); }
    bool altHeld() const { return m_altProbe(); }

protected:
    const CameraState& cameraState() const { return m_camera->state(); }
    StateCell<CameraState>& cameraCell() const { return *m_camera; }
    EditorController& editor() const { return *m_editor; }
    const PropLibraryRepository& library() const { return *m_library; }
    // Grid snapping, grid step, grid origin and Alt, as they are now.
    RunPointerContext pointerContext() const;
    // Where the ray through `position` meets the floor.
    std::optional<ScenePoint> groundAt(const QPointF& position) const;

    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::shared_ptr<StateCell<CameraState>> m_camera;
    std::shared_ptr<StateCell<GridUnit>> m_gridUnit;
    std::shared_ptr<StateCell<bool>> m_snapEnabled;
    std::shared_ptr<EditorController> m_editor;
    std::shared_ptr<PropLibraryRepository> m_library;
    std::function<bool()> m_altProbe;
};

} // namespace vellomar
