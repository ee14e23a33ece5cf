#pragma once

// How the 3D view's input moves the camera: pointer drags, zoom, the orbit
// pan and walking, each a pure function from one CameraState to the next.
// Nothing here touches the document.
//
// Rates and limits:
//   drag, walk mode, any buttons   yaw + 0.2 deg per pixel right (wrapped
//                                  into [0, 360)), pitch - 0.15 deg per
//                                  pixel down, -60 .. 60
//   drag, orbit, primary only      azimuth + 0.3 deg per pixel right
//                                  (wrapped), polar - 0.2 deg per pixel
//                                  down, 5 .. 85
//   drag, orbit, secondary only    the orbit pan: target x - 0.05 yd per
//                                  pixel right, target y + 0.05 yd per
//                                  pixel down, along the scene axes
//                                  whatever the azimuth
//   drag, orbit, other buttons     nothing
//   zoom amount z                  walk: height - 0.015 z ft, 2 .. 10 ft;
//                                  orbit: distance + 0.5 z yd, 5 .. 80 yd;
//                                  positive z lowers the walk eye and
//                                  moves the orbit eye away
//   walking                        5 yd per second along the ground, Q
//                                  raises and E lowers the eye 2.5 ft per
//                                  second, 2 .. 10 ft
//
// Limits never push a value against the gesture: a value that already lies
// outside its range (an orbit distance up to 120 yd fitted to a large bay,
// the overhead view's polar 89.5, a saved viewpoint) is left where it is
// unless the gesture moves it back toward the range. So zooming away from a
// camera 112 yd out keeps it there instead of pulling it in to 80, and
// turning the overhead view about the vertical keeps it straight down.
//
// Zoom amounts from the devices (z is in logical pixels of scroll, positive
// when the content scrolls down, i.e. the wheel turns toward the user):
// - Mouse wheel: a notch is 120 units of angle delta and moves the orbit
//   eye 2 yd (z = 4) or the walk eye 0.3 ft (z = 20), a step fine enough to
//   place the eye where it is wanted; high-resolution wheels send parts of
//   a notch and zoom by that share. Qt's angle delta is positive away from
//   the user, hence the sign.
// - Trackpad scroll (pixel deltas, as macOS and some Wayland compositors
//   send them): z is minus the vertical pixel delta, one logical pixel of
//   scroll per unit, so a trackpad zooms in the direction it scrolls a
//   document under the user's scroll-direction setting. Pixel deltas, when
//   the event carries any, win over the angle delta.
// - Trackpad pinch (a native zoom gesture): the gesture's change of scale
//   is taken as the change of the distance between two fingers 100 logical
//   pixels apart, zooming like a two-finger touch pinch: z = -100 x the
//   scale change, so spreading the fingers brings the orbit eye closer.
// Horizontal scrolling zooms nothing.

#include "features/editor/domain/camera_state.h"

#include <QPoint>
#include <QPointF>

namespace vellomar {

// A wheel notch in Qt's angle-delta units.
inline constexpr int kWheelNotchUnits = 120;
// What one wheel notch moves the eye by.
inline constexpr double kOrbitYardsPerWheelNotch = 2.0;
inline constexpr double kWalkFeetPerWheelNotch = 0.3;
// The finger distance a trackpad pinch's scale change is taken against.
inline constexpr double kPinchReferenceSpan = 100.0;

// `degrees` wrapped into [0, 360).
double wrapDegrees(double degrees);

// `proposed` limited to lo .. hi, the range widened to take in `current`:
// a value outside the range can only move back toward it.
double limitedChange(double current, double proposed, double lo, double hi);

// The camera after a pointer drag of `offset` logical pixels (x right, y
// down) with `buttons` held; see the table above. Non-finite offsets change
// nothing.
CameraState applyCameraDrag(const CameraState& camera, QPointF offset, Qt::MouseButtons buttons);

// The orbit target moved by a pan of `offset` logical pixels: x - 0.05 yd
// per pixel right, y + 0.05 yd per pixel down. Used in orbit mode only;
// leaves every other field as it was.
CameraState applyOrbitPan(const CameraState& camera, QPointF offset);

// The camera after zooming by `z` (see the table); only the half of the
// current mode changes. Non-finite amounts change nothing.
CameraState applyZoom(const CameraState& camera, double z);

// The zoom amount of a wheel or trackpad scroll in `mode`, from Qt's angle
// delta (120 a notch) and pixel delta (preferred when not null); see the
// mapping above.
double zoomFromWheel(CameraMode mode, QPoint angleDelta, QPoint pixelDelta);

// The zoom amount of a trackpad pinch whose scale grew by `scaleChange`
// (Qt's native zoom gesture value; positive when the fingers spread).
double zoomFromPinch(double scaleChange);

// The walking keys held: W or arrow up (forward), S or arrow down (back),
// A or arrow left, D or arrow right, Q (rise), E (sink).
struct WalkKeys {
    bool forward = false;
    bool back = false;
    bool left = false;
    bool right = false;
    bool rise = false;
    bool sink = false;

    bool any() const { return forward || back || left || right || rise || sink; }
    bool operator==(const WalkKeys&) const = default;
};

// The walk eye after `seconds` of walking with `keys` held and the walk pad
// at `pad` (x right, y down, length at most 1; pushing up walks forward).
// Forward follows the walk heading, strafing right moves toward the right of
// the screen; the speed along the ground is 5 yd/s at most, diagonals
// included, and the eye height changes 2.5 ft/s (Q up, E down) within
// 2 .. 10 ft. A frame of 0 s or less, more than 0.5 s (a stall) or a
// non-finite length moves nothing. Only x, y and heightFeet change, in
// whatever mode the camera is.
CameraState applyWalk(const CameraState& camera, const WalkKeys& keys, QPointF pad, double seconds);

} // namespace vellomar
