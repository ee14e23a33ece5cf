#pragma once

// What the user does with the mouse, trackpad, touch screen and keys inside
// the 3D view. Pointer presses select props (click, Shift-click, multi-select
// mode, selection box), drag one prop or a selected group across the floor,
// turn the selected prop by its rotate handle, and place a pending
// duplicate; keys start or cancel duplicate placement, turn and delete the
// selected prop and hold the walking keys. Everything no prop gesture
// claims goes to the camera (ViewportCameraInput), walked once per frame by
// the FrameTicker owned here.
//
// Every document change goes through EditorController: a drag moves and
// turns props live without a command, and its release records exactly one
// command (or one composite command), or puts the props back when the
// pointer travelled less than kClickTravelPixels.
//
// A press starts at most one gesture: duplicate placement (finished at
// once), a handle turn, a prop drag (single or group), a selection box or a
// camera drag; the release of the last button ends it. Only duplicate
// placement asks for the primary button. A second finger on a touch screen,
// or the system cancelling the touches, cancels the gesture: nothing is
// recorded and props moved or turned live go back. Undo and redo during a
// prop drag or a handle turn cancel it the same way before they act; a
// command during one (a key, a panel button, a menu), and D, settle it
// first: what it changed live stays and is recorded as its own step
// (EditorController::beginGesture). Either way the rest of that press does
// nothing. A press that loses the pointer or the keyboard before its release
// (a popup or a dialog opens, the focus moves, the window is left, the view
// is hidden) ends at once as its release would have ended it there
// (GestureGuard): the drag, turn or box is recorded or applied, a click is
// dropped.
//
// While a run tool lies over the view (Stage3DViewportFields::
// coveredByRunTool) the view's keys do nothing: the props they act on are
// out of sight behind the tool's panel. Releases still let go of held keys.
//
// Keys pressed with Control or Meta (Command on macOS) held are left to the
// editor screen's shortcuts (undo, select all, ...), and so are Alt chords
// except the bracket keys, which several layouts type with AltGr or Option.
//
// Everything runs on the UI thread.

#include "features/editor/application/editor_command.h"
#include "features/editor/application/editor_controller.h"
#include "features/editor/presentation/viewport/frame_ticker.h"
#include "features/editor/presentation/viewport/stage_3d_viewport.h"
#include "features/editor/presentation/viewport/viewport_camera_input.h"
#include "features/stages/domain/stage_scene.h"

#include "core/state/notifier.h"
#include "core/state/provider_container.h"
#include "core/ui/gesture_guard.h"

#include <QEventPoint>
#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QRectF>
#include <QString>

#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class QKeyEvent;
class QMouseEvent;
class QTouchEvent;

namespace vellomar {

class EditorController;
class PropLibraryRepository;

class ViewportInput : public QObject, public ViewportInputHandler {
    Q_OBJECT
public:
    // A release after this much travel from the press ends a drag; less is
    // a click (logical pixels).
    static constexpr double kClickTravelPixels = 8.0;
    // A selection box whose longer side is shorter than this is not applied.
    static constexpr double kMinimumBoxPixels = 4.0;
    // The bracket keys turn the selected prop by this much.
    static constexpr double kKeyRotationDegrees = 5.0;

    // Reads the editor, the library and the view settings from `container`.
    // The ticker reads `now` (a steady clock of its own when empty) and is
    // started at once; it stops when this object goes.
    explicit ViewportInput(ProviderContainer& container, QObject* parent = nullptr, FrameTicker::TimeSource now = {});
    ~ViewportInput() override;

    bool handleViewportEvent(Stage3DViewport& view, QEvent& event) override;

    // One point of a touch event, in view pixels: the first touch acts as a
    // press of the primary button, a second one hands every touch to the
    // camera and cancels the first one's gesture (see TouchCancel).
    // handleViewportEvent calls it for each point of a touch event.
    void touchPoint(Stage3DViewport& view, int id, QEventPoint::State state, QPointF position,
        Qt::KeyboardModifiers modifiers = Qt::NoModifier);

    ViewportCameraInput& cameraInput() { return m_camera; }
    FrameTicker& ticker() { return m_ticker; }

private:
    struct GroupStart {
        QString id;
        ScenePoint start;
    };

    void pointerDown(Stage3DViewport& view, QPointF position, Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers);
    void pointerMove(Stage3DViewport& view, QPointF position, Qt::MouseButtons buttons);
    void pointerUp(Stage3DViewport& view, QPointF position);
    void pointerHover(Stage3DViewport& view, QPointF position);
    bool handleMouse(Stage3DViewport& view, const QMouseEvent& event);
    void handleTouch(Stage3DViewport& view, const QTouchEvent& event);
    // Ends the press's gesture without recording anything; props it moved
    // or turned live go back to where they were at the press.
    void cancelSinglePointerGesture(Stage3DViewport& view);
    // Ends the press's prop drag or handle turn where it stands, recording
    // what it changed live as one step.
    void settlePropGesture(Stage3DViewport& view);
    void forgetPress(Stage3DViewport& view);
    // The press lost its pointer or the keyboard (GestureGuard): its drag,
    // turn or box ends as its release would end it where the pointer was
    // last; a press that was only a click or a camera drag just ends.
    void pressLost();
    // A prop drag or handle turn starts: the editor may cancel or settle it.
    void beginPropGesture(Stage3DViewport& view);
    void endedByEditor(bool settled);
    void endPropGesture();
    // Whether the drag moved a prop it holds that still exists.
    bool dragMoved() const;
    // The document's props by id, the first of an id kept.
    QHash<QString, const PropInstance*> propsById() const;
    // The one step of the present drag or turn, from where its props began
    // to where they are now; null when nothing moved or turned.
    EditorCommandPtr liveStep() const;
    // Puts what the drag or turn moved live back where it began.
    void putBackLive();

    void propDragMove(Stage3DViewport& view, QPointF position);
    // The dragged prop at `to` and each member of `group` displaced as much
    // from its start; at the drag start every prop is back at its own.
    std::vector<EditorController::LivePlacement> dragPlacements(
        const QString& dragged, const std::vector<GroupStart>& group, ScenePoint to) const;
    void rotationDragMove(Stage3DViewport& view, QPointF position);
    void applyMarquee(Stage3DViewport& view, const QRectF& box);
    void updateGhost(Stage3DViewport& view, const char* context);

    // Whether the view takes this key press (also asked for the shortcut
    // override, so that a screen shortcut on the same key does not win).
    bool claimsKeyPress(const QKeyEvent& event) const;
    bool keyPress(const QKeyEvent& event);
    // Turns the first selected prop by `deltaDegrees` as one command;
    // nothing when it is missing or locked.
    void rotateSelectedProp(double deltaDegrees);
    // Deletes the first selected prop (only that one) and clears the
    // selection; nothing when it is missing or locked.
    void deleteSelectedProp();

    // The floor point under `position`, snapped when snapping is on.
    std::optional<ScenePoint> snappedFloorPoint(const Stage3DViewport& view, QPointF position) const;
    const PropInstance* findProp(const QString& id) const;
    std::optional<QRectF> boxRect() const;

    std::shared_ptr<EditorController> m_controller;
    std::shared_ptr<PropLibraryRepository> m_library;
    std::shared_ptr<StateCell<CameraState>> m_cameraState;
    std::shared_ptr<StateCell<bool>> m_snapEnabled;
    std::shared_ptr<StateCell<GridUnit>> m_gridUnit;
    std::shared_ptr<StateCell<bool>> m_selectionMode;

    ViewportCameraInput m_camera;
    FrameTicker m_ticker;

    // Where the present press began; none for a press that placed a
    // duplicate.
    std::optional<QPointF> m_pressPosition;
    bool m_pressedOnProp = false;
    std::optional<QString> m_draggedPropId;
    ScenePoint m_dragStart;
    std::vector<GroupStart> m_groupStarts;
    std::optional<QString> m_rotatingPropId;
    double m_rotateStartAngle = 0.0;
    double m_rotateStartDegrees = 0.0;
    // The selection box's first and present corner.
    std::optional<std::pair<QPointF, QPointF>> m_box;
    // Whether the box was started with Shift held (it then never clears the
    // selection); a box of multi-select mode that is only a click does.
    bool m_boxWithShift = false;
    // The editor's token of the live prop drag or handle turn, and the view
    // it runs in.
    std::optional<std::uint64_t> m_gesture;
    QPointer<Stage3DViewport> m_gestureView;
    // The editor cancelled the press's gesture: its moves and its release
    // do nothing (no camera drag, no click).
    bool m_pressSpent = false;
    // Watches the present press for a release that will not come; the view
    // it runs in.
    GestureGuard m_pressGuard;
    QPointer<Stage3DViewport> m_pressView;
};

} // namespace vellomar
