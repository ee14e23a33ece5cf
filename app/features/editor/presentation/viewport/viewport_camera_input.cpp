/*
 * Turns pointer drags, wheel and pinch events, walking keys, the walk pad and frame ticks into new
 * camera states. Each operation goes through update, which reads the current CameraState from the
 * shared cell, applies one of the camera_motion transforms to a copy and writes the result back
 * only when it differs. Held keys are a set plus the one key the last release let go, which lets
 * an unmarked auto-repeat release be undone by the repeat that follows. Touches are kept in the
 * order they landed; from the second touch on, the first two pinch and pan until the last finger
 * lifts.
 */
#include "features/editor/presentation/viewport/viewport_camera_input.h"

#include "features/editor/application/view_settings.h"

#include <QKeyEvent>
#include <QNativeGestureEvent>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace vellomar {

namespace {

// Finger distance changes up to this are jitter, not a pinch.
constexpr double kPinchJitterPixels = 0.5;

} // namespace

ViewportCameraInput::ViewportCameraInput(ProviderContainer& container, QObject* parent)
    : QObject(parent), m_camera(container.read(cameraStateProvider))
{
}

template <class F>
void ViewportCameraInput::update(F&& change)
{
    // Only operator== is used, so the copy is written, and the cell's listeners hear of it, only
    // when the transform moved something.
    const CameraState current = m_camera->state();
    CameraState next = change(current);
    if (!(next == current))
        m_camera->setState(std::move(next));
}

void ViewportCameraInput::zoom(double z)
{
    if (z == 0.0)
        return;
    update([z](const CameraState& camera) { return applyZoom(camera, z); });
}

void ViewportCameraInput::dragCamera(QPointF offset, Qt::MouseButtons buttons)
{
    update([&](const CameraState& camera) { return applyCameraDrag(camera, offset, buttons); });
}

void ViewportCameraInput::wheel(const QWheelEvent& event)
{
    // The camera mode goes into the conversion, so the same scroll can zoom by a different amount
    // in walk and orbit mode.
    zoom(zoomFromWheel(m_camera->state().mode, event.angleDelta(), event.pixelDelta()));
}

bool ViewportCameraInput::nativeGesture(const QNativeGestureEvent& event)
{
    // Other native gestures return false so that the caller can still use them.
    if (event.gestureType() != Qt::ZoomNativeGesture)
        return false;
    zoom(zoomFromPinch(event.value()));
    return true;
}

bool ViewportCameraInput::isWalkingKey(int key)
{
    switch (key) {
    case Qt::Key_W:
    case Qt::Key_A:
    case Qt::Key_S:
    case Qt::Key_D:
    case Qt::Key_Q:
    case Qt::Key_E:
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_Left:
    case Qt::Key_Right:
        return true;
    default:
        return false;
    }
}

bool ViewportCameraInput::keyPress(const QKeyEvent& event)
{
    return pressKey(event.key(), event.isAutoRepeat());
}

bool ViewportCameraInput::keyRelease(const QKeyEvent& event)
{
    return releaseKey(event.key(), event.isAutoRepeat());
}

bool ViewportCameraInput::pressKey(int key, bool autoRepeat)
{
    if (!isWalkingKey(key))
        return false;
    // A repeat never makes a key held by itself: a repeat of a key pressed before the view had the
    // focus starts no walking.
    if (autoRepeat) {
        repeatKey(key);
        return true;
    }
    // A real press ends the chance of reviving an earlier release, so a later repeat of some other
    // key cannot make that key held again.
    m_lastLetGo = 0;
    m_heldKeys.insert(key);
    return true;
}

void ViewportCameraInput::repeatKey(int key)
{
    // Example: with W held, X11 sends an unmarked release of W, which erases it and records it as
    // let go; the repeat press of W that follows finds it equal and holds it again.
    if (key == m_lastLetGo)
        m_heldKeys.insert(key);
    m_lastLetGo = 0;
}

bool ViewportCameraInput::releaseKey(int key, bool autoRepeat)
{
    // An auto-repeat release leaves the set alone and is claimed only for a key that is still
    // held.
    if (autoRepeat)
        return isHeld(key);
    if (m_heldKeys.erase(key) == 0)
        return false;
    m_lastLetGo = key;
    return true;
}

void ViewportCameraInput::releaseHeldKeys()
{
    m_heldKeys.clear();
    m_lastLetGo = 0;
}

WalkKeys ViewportCameraInput::walkKeys() const
{
    WalkKeys keys;
    keys.forward = isHeld(Qt::Key_W) || isHeld(Qt::Key_Up);
    keys.back = isHeld(Qt::Key_S) || isHeld(Qt::Key_Down);
    keys.left = isHeld(Qt::Key_A) || isHeld(Qt::Key_Left);
    keys.right = isHeld(Qt::Key_D) || isHeld(Qt::Key_Right);
    keys.rise = isHeld(Qt::Key_Q);
    keys.sink = isHeld(Qt::Key_E);
    return keys;
}

void ViewportCameraInput::setWalkPadVector(QPointF vector)
{
    // A NaN or infinite component becomes the null vector, which also stops tick from walking on
    // the pad.
    if (!std::isfinite(vector.x()) || !std::isfinite(vector.y()))
        vector = QPointF();
    m_walkPad = vector;
}

ViewportCameraInput::TouchDown ViewportCameraInput::trackTouchDown(int id, QPointF position)
{
    // A second Pressed for an id already tracked only moves it, so one finger never counts twice.
    auto it = std::find_if(m_touches.begin(), m_touches.end(), [id](const auto& touch) { return touch.first == id; });
    if (it != m_touches.end())
        it->second = position;
    else
        m_touches.emplace_back(id, position);

    TouchDown answer;
    // Only the step from one touch to two resets the baselines; a third finger changes nothing
    // here.
    if (m_touches.size() > 1 && !m_twoFingerGesture) {
        m_twoFingerGesture = true;
        m_lastPinchDistance.reset();
        m_lastPinchMidpoint.reset();
        answer.endSinglePointerGesture = true;
    }
    answer.cameraGesture = m_twoFingerGesture;
    return answer;
}

bool ViewportCameraInput::trackTouchMove(int id, QPointF position)
{
    auto it = std::find_if(m_touches.begin(), m_touches.end(), [id](const auto& touch) { return touch.first == id; });
    if (it == m_touches.end())
        return false;
    it->second = position;
    if (!m_twoFingerGesture)
        return false;
    // After one of two fingers lifts, the gesture stays on: the remaining finger's moves are
    // claimed but steer nothing.
    if (m_touches.size() < 2)
        return true;

    const QPointF a = m_touches[0].second;
    const QPointF b = m_touches[1].second;
    const double distance = std::hypot(a.x() - b.x(), a.y() - b.y());
    const QPointF midpoint = (a + b) / 2.0;
    // The first move after the baselines were reset only records them and moves nothing.
    const std::optional<double> previousDistance = std::exchange(m_lastPinchDistance, distance);
    const std::optional<QPointF> previousMidpoint = std::exchange(m_lastPinchMidpoint, midpoint);
    if (!previousDistance || !previousMidpoint)
        return true;

    const double change = distance - *previousDistance;
    const QPointF pan = midpoint - *previousMidpoint;
    update([&](const CameraState& camera) {
        CameraState next = camera;
        // Example: the fingers go from 100 px to 110 px apart, so change is 10 and applyZoom gets
        // -10. The baseline moves on at every call, so changes of 0.5 px or less per move never
        // add up to a zoom.
        if (std::abs(change) > kPinchJitterPixels)
            next = applyZoom(next, -change);
        // The midpoint pan follows the zoom and only in orbit mode; in walk mode two fingers only
        // zoom.
        if (next.mode == CameraMode::orbit)
            next = applyOrbitPan(next, pan);
        return next;
    });
    return true;
}

bool ViewportCameraInput::trackTouchUp(int id)
{
    auto it = std::find_if(m_touches.begin(), m_touches.end(), [id](const auto& touch) { return touch.first == id; });
    if (it == m_touches.end())
        return false;
    const bool wasGesture = m_twoFingerGesture;
    m_touches.erase(it);
    // The gesture outlives any single finger and ends only when none is left, so a lifted finger
    // never hands its partner to the view as a pointer.
    if (m_touches.empty()) {
        m_twoFingerGesture = false;
        m_lastPinchDistance.reset();
        m_lastPinchMidpoint.reset();
    }
    return wasGesture || !m_touches.empty();
}

bool ViewportCameraInput::cancelTouches()
{
    const bool wasGesture = m_twoFingerGesture;
    m_touches.clear();
    m_twoFingerGesture = false;
    m_lastPinchDistance.reset();
    m_lastPinchMidpoint.reset();
    return wasGesture;
}

bool ViewportCameraInput::isTrackedTouch(int id) const
{
    return std::any_of(m_touches.begin(), m_touches.end(), [id](const auto& touch) { return touch.first == id; });
}

void ViewportCameraInput::tick(double elapsedSeconds)
{
    // The time is taken before the early return, so idle frames keep m_previousElapsed current and
    // the first walking frame after a pause does not carry the whole pause. The first tick
    // measures from 0.
    const double dt = elapsedSeconds - m_previousElapsed;
    m_previousElapsed = elapsedSeconds;
    const WalkKeys keys = walkKeys();
    if (!keys.any() && m_walkPad.isNull())
        return;
    update([&](const CameraState& camera) {
        // In orbit mode the camera comes back unchanged and update writes nothing.
        if (camera.mode != CameraMode::walk)
            return camera;
        return applyWalk(camera, keys, m_walkPad, dt);
    });
}

} // namespace vellomar
