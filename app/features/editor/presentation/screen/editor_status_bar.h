#pragma once

// The strip along the bottom of the editor: the bay, the grid unit and the
// snapping the view draws and snaps with, the prop and round counts, and the
// camera's mode with where it looks and which view it shows.

#include "features/editor/domain/camera_state.h"
#include "features/editor/domain/editor_state.h"

#include "core/state/notifier.h"
#include "core/state/provider_container.h"

#include <QWidget>

#include <cstdint>
#include <memory>

class QLabel;

namespace vellomar {

// `value` rounded to `decimals` places, halves away from zero, as text.
QString fixedText(double value, int decimals);

// "Bay 25×40 yds".
QString bayStatusText(const Bay& bay);
// "Grid 1 ft", "Grid 1 yd" or "Grid 1 m": the editor's grid unit.
QString gridStatusText(GridUnit unit);
// "Snap on" or "Snap off": the editor's snapping switch.
QString snapStatusText(bool snapEnabled);
// "1 prop", "12 props".
QString propCountText(std::size_t count);
// "1 round", "0 rounds".
QString roundCountText(std::int64_t count);
// Walk: "N  ·  6.0 ft  ·  Bay Opening"; orbit: "45 yd  ·  Custom".
QString modeStatusText(const CameraState& camera, const StageScene& scene);
// The three lines of help for the camera mode; touch platforms get the
// gestures, the others the mouse and keys.
QString modeStatusHelp(CameraMode mode, bool touchPlatform);
// Whether this build runs on a touch platform (iOS, Android).
bool isTouchPlatform();

class ModeStatus;

class EditorStatusBar : public QWidget {
    Q_OBJECT
public:
    static constexpr int kHeight = 28;

    explicit EditorStatusBar(ProviderContainer& container, QWidget* parent = nullptr);

    void setScene(SharedScene scene);

    // The texts shown, left to right (the mode status last).
    QStringList texts() const;
    QWidget* modeStatus() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void refresh();
    void restyle();

    std::shared_ptr<StateCell<CameraState>> m_camera;
    std::shared_ptr<StateCell<GridUnit>> m_gridUnit;
    std::shared_ptr<StateCell<bool>> m_snapEnabled;
    SharedScene m_scene;
    QLabel* m_bay;
    QLabel* m_grid;
    QLabel* m_snap;
    QLabel* m_props;
    QLabel* m_rounds;
    QWidget* m_separator;
    ModeStatus* m_mode;
};

} // namespace vellomar
