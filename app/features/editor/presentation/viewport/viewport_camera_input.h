#pragma once

// The camera half of the 3D view's input: the view owns one
// ViewportCameraInput and feeds it the input that no prop gesture claimed.
// Every operation reads the camera from cameraStateProvider when it runs and
// replaces it with the moved copy (only when something changed); nothing
// here touches the document.
//
// What the view hands over:
// - dragCamera: each pointer move of a press that started no prop, handle,
//   box or duplicate gesture, with the offset from the previous pointer
//   position and the buttons held.
// - wheel: every QWheelEvent; nativeGesture: every QNativeGestureEvent
//   (trackpad pinch).
// - keyPress / keyRelease: key events the view's own key table does not
//   claim (D with a prop selected is the view's); releaseHeldKeys when the
//   view loses the focus, since the key-up then goes elsewhere.
// - trackTouchDown / trackTouchMove / trackTouchUp: every touch point
//   (see there), before the point is treated as a pointer.
// - setWalkPadVector: the walk pad's changes.
// - tick: every frame of the view's FrameTicker.
//
// Everything runs on the UI thread.

#include "features/editor/application/camera_motion.h"
#include "features/editor/domain/camera_state.h"

#include "core/state/notifier.h"
#include "core/state/provider_container.h"

#include <QObject>
#include <QPointF>

#include <memory>
#include <optional>
#include <set>
#include <utility>
#include <vector>

class QKeyEvent;
class QNativeGestureEvent;
class QWheelEvent;

namespace vellomar {

class ViewportCameraInput : public QObject {
    Q_OBJECT
public:
    // What a touch press means for the view's own pointer handling.
    struct TouchDown {
        // Two or more touches steer the camera: the press must not select,
        // drag or draw a box.
        bool cameraGesture = false;
        // This press started the two-finger gesture: the view ends its
        // one-pointer gesture now (clears its box, rotating and dragged
        // prop with its group, its press and last pointer positions)
        // without recording a command; props already moved live stay.
        bool endSinglePointerGesture = false;
    };

    explicit ViewportCameraInput(ProviderContainer& container, QObject* parent = nullptr);

    // --- Pointer ------------------------------------------------------------

    // Moves the camera for a drag of `offset` logical pixels with `buttons`
    // held: walk mode turns the view whatever the buttons, orbit mode
    // orbits with the primary button alone and pans with the secondary
    // button alone; other buttons do nothing.
    void dragCamera(QPointF offset, Qt::MouseButtons buttons);

    // Zooms by the event's vertical scroll (wheel notches or trackpad pixel
    // deltas, see camera_motion.h); horizontal scrolling is ignored. The
    // caller accepts the event.
    void wheel(const QWheelEvent& event);

    // Zooms by a trackpad pinch (Qt::ZoomNativeGesture). Answers whether the
    // event was a pinch; other native gestures are left to the caller.
    bool nativeGesture(const QNativeGestureEvent& event);

    // --- Keys ---------------------------------------------------------------

    // W, A, S, D, Q, E and the four arrows.
    static bool isWalkingKey(int key);

    // A key press: a walking key is held from its first press; its repeats
    // change nothing. Answers whether the event was a walking key (handled);
    // any other key is left to the caller.
    bool keyPress(const QKeyEvent& event);
    // A key release: the key stops being held. Auto-repeat releases (X11
    // sends a release before every repeat) keep it held. Answers whether the
    // key was held.
    bool keyRelease(const QKeyEvent& event);
    // The same for a plain key code.
    bool pressKey(int key, bool autoRepeat = false);
    bool releaseKey(int key, bool autoRepeat = false);
    // A repeat of a held walking key. When the window system did not mark
    // the release before it as a repeat's, that release let the key go:
    // the key let go last is held again.
    void repeatKey(int key);
    // Forgets every held key (the view lost the focus).
    void releaseHeldKeys();
    bool isHeld(int key) const { return m_heldKeys.count(key) != 0; }
    WalkKeys walkKeys() const;

    // --- Walk pad -----------------------------------------------------------

    // The walk pad's vector (x right, y down, length at most 1).
    void setWalkPadVector(QPointF vector);
    QPointF walkPadVector() const { return m_walkPad; }

    // --- Touch --------------------------------------------------------------

    // A touch point pressed at `position` (view pixels). Enters it in the
    // touches; the second touch switches the two-finger camera gesture on.
    // When the answer says cameraGesture, the view stops handling the press.
    TouchDown trackTouchDown(int id, QPointF position);
    // A touch point moved. Call it for every touch move: the position is
    // kept up to date either way, so a pinch never starts from where a
    // finger first touched. While the two-finger gesture is on, the first
    // two touches pinch (a change of their distance of more than 0.5 px
    // zooms by minus that change) and, in orbit mode, pan by their
    // midpoint's movement. Answers whether the move steered the camera (the
    // gesture is on): then the view stops handling it. Unknown ids are
    // ignored.
    bool trackTouchMove(int id, QPointF position);
    // A touch point released or cancelled. Answers whether the release
    // belongs to the camera (the gesture was on or touches remain): then the
    // view stops handling it. The gesture ends with the last touch.
    bool trackTouchUp(int id);
    // The system cancelled every touch (QEvent::TouchCancel, whose points
    // may be missing): forgets them all and ends the gesture. Answers
    // whether the gesture was on.
    bool cancelTouches();
    bool isTrackedTouch(int id) const;
    bool twoFingerGestureOn() const { return m_twoFingerGesture; }

    // --- Frames -------------------------------------------------------------

    // One frame at `elapsedSeconds` since the ticker started: walks the
    // walk camera by the time since the previous frame while walking keys
    // are held or the walk pad is pushed. Frames of 0 s or less or of more
    // than 0.5 s move nothing.
    void tick(double elapsedSeconds);

private:
    template <class F>
    void update(F&& change);
    void zoom(double z);

    std::shared_ptr<StateCell<CameraState>> m_camera;
    std::set<int> m_heldKeys;
    // The walking key the last release let go, until another key event.
    int m_lastLetGo = 0;
    QPointF m_walkPad;
    // In the order they touched.
    std::vector<std::pair<int, QPointF>> m_touches;
    bool m_twoFingerGesture = false;
    std::optional<double> m_lastPinchDistance;
    std::optional<QPointF> m_lastPinchMidpoint;
    double m_previousElapsed = 0.0;
};

} // namespace vellomar
