/*
 * Pure functions that turn input into a new CameraState: mouse drags, wheel and pinch zoom, and
 * per-frame walking by keys and a pad. Each returns a changed copy and gives back the input
 * unchanged when the input is not finite. Walk mode changes yaw, pitch, position and eye height;
 * orbit mode changes azimuth, polar angle, target and distance. Every bounded value goes through
 * limitedChange, which never pushes a value that is already outside its range back inside in one
 * step.
 */
#include "features/editor/application/camera_motion.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace vellomar {

namespace {

// Degrees turned per pixel of drag.
constexpr double kWalkYawPerPixel = 0.2;
constexpr double kWalkPitchPerPixel = 0.15;
constexpr double kWalkPitchMin = -60.0;
constexpr double kWalkPitchMax = 60.0;

constexpr double kOrbitAzimuthPerPixel = 0.3;
constexpr double kOrbitPolarPerPixel = 0.2;
constexpr double kOrbitPolarMin = 5.0;
constexpr double kOrbitPolarMax = 85.0;
constexpr double kOrbitPanYardsPerPixel = 0.05;

// Zoom units are turned into height or distance by these factors in applyZoom; the wheel and pinch
// converters produce units on this scale.
constexpr double kWalkZoomFeetPerUnit = 0.015;
constexpr double kOrbitZoomYardsPerUnit = 0.5;
constexpr double kOrbitDistanceMin = 5.0;
constexpr double kOrbitDistanceMax = 80.0;

constexpr double kEyeHeightMinFeet = 2.0;
constexpr double kEyeHeightMaxFeet = 10.0;
// Speeds at full input; a frame moves speed times its seconds.
constexpr double kWalkYardsPerSecond = 5.0;
constexpr double kClimbFeetPerSecond = 2.5;
// Longer frames are dropped so that a stall does not make the eye jump.
constexpr double kLongestWalkFrameSeconds = 0.5;

bool finite(QPointF p) { return std::isfinite(p.x()) && std::isfinite(p.y()); }

double radians(double degrees) { return degrees * std::numbers::pi / 180.0; }

} // namespace

// For example -30 gives 330 and 725 gives 5.
double wrapDegrees(double degrees)
{
    double wrapped = std::fmod(degrees, 360.0);
    if (wrapped < 0.0)
        wrapped += 360.0;
    // A tiny negative remainder rounds up to exactly 360.
    return wrapped >= 360.0 ? 0.0 : wrapped;
}

// A bound is widened to `current` when `current` lies outside it, so a value may move back toward
// the range but never further out. With pitch at 90 and limits -60 to 60, proposing 95 gives 90
// and proposing 70 gives 70.
double limitedChange(double current, double proposed, double lo, double hi)
{
    return std::clamp(proposed, std::min(lo, current), std::max(hi, current));
}

// Walk mode ignores the buttons. Orbit mode turns only for the left button alone and pans only for
// the right button alone, so any other combination leaves the camera as it is. For example, a walk
// drag of (10, 20) adds 2 degrees of yaw and lowers pitch by 3.
CameraState applyCameraDrag(const CameraState& camera, QPointF offset, Qt::MouseButtons buttons)
{
    if (!finite(offset))
        return camera;
    CameraState next = camera;
    if (camera.mode == CameraMode::walk) {
        next.yawDegrees = wrapDegrees(camera.yawDegrees + kWalkYawPerPixel * offset.x());
        next.pitchDegrees = limitedChange(camera.pitchDegrees, camera.pitchDegrees - kWalkPitchPerPixel * offset.y(),
                                          kWalkPitchMin, kWalkPitchMax);
    } else if (buttons == Qt::LeftButton) {
        next.orbitAzimuth = wrapDegrees(camera.orbitAzimuth + kOrbitAzimuthPerPixel * offset.x());
        next.orbitPolar = limitedChange(camera.orbitPolar, camera.orbitPolar - kOrbitPolarPerPixel * offset.y(),
                                        kOrbitPolarMin, kOrbitPolarMax);
    } else if (buttons == Qt::RightButton) {
        next = applyOrbitPan(camera, offset);
    }
    return next;
}

// The x offset is reversed and y is added: a 20-pixel drag to the right moves the target by 1
// toward negative x.
CameraState applyOrbitPan(const CameraState& camera, QPointF offset)
{
    if (!finite(offset))
        return camera;
    CameraState next = camera;
    next.orbitTargetX = camera.orbitTargetX - kOrbitPanYardsPerPixel * offset.x();
    next.orbitTargetY = camera.orbitTargetY + kOrbitPanYardsPerPixel * offset.y();
    return next;
}

// A positive z lowers the walk eye and moves the orbit camera away. With z = 100 the height drops
// by 1.5, or the distance grows by 50 and is then held at 80.
CameraState applyZoom(const CameraState& camera, double z)
{
    if (!std::isfinite(z))
        return camera;
    CameraState next = camera;
    if (camera.mode == CameraMode::walk) {
        next.heightFeet = limitedChange(camera.heightFeet, camera.heightFeet - z * kWalkZoomFeetPerUnit,
                                        kEyeHeightMinFeet, kEyeHeightMaxFeet);
    } else {
        next.orbitDistance = limitedChange(camera.orbitDistance, camera.orbitDistance + z * kOrbitZoomYardsPerUnit,
                                           kOrbitDistanceMin, kOrbitDistanceMax);
    }
    return next;
}

// A pixel delta, when there is one, is used as is in any mode. Otherwise the notch count is scaled
// so that applyZoom changes the height or distance by the per-notch amount. Scrolling up gives a
// negative z, which raises the walk eye or brings the orbit camera closer.
double zoomFromWheel(CameraMode mode, QPoint angleDelta, QPoint pixelDelta)
{
    if (!pixelDelta.isNull())
        return -double(pixelDelta.y());
    const double perNotch = mode == CameraMode::walk ? kWalkFeetPerWheelNotch / kWalkZoomFeetPerUnit
                                                     : kOrbitYardsPerWheelNotch / kOrbitZoomYardsPerUnit;
    return -double(angleDelta.y()) / kWheelNotchUnits * perNotch;
}

// A non-finite change gives 0, which leaves the camera unchanged in applyZoom.
double zoomFromPinch(double scaleChange)
{
    if (!std::isfinite(scaleChange))
        return 0.0;
    return -scaleChange * kPinchReferenceSpan;
}

CameraState applyWalk(const CameraState& camera, const WalkKeys& keys, QPointF pad, double seconds)
{
    // Written so that NaN fails too.
    if (!(seconds > 0.0 && seconds <= kLongestWalkFrameSeconds) || !finite(pad))
        return camera;

    // Opposite keys cancel; the pad is added on top, with pad y negated so that a negative y moves
    // forward.
    double forward = (keys.forward ? 1.0 : 0.0) - (keys.back ? 1.0 : 0.0);
    double strafe = (keys.right ? 1.0 : 0.0) - (keys.left ? 1.0 : 0.0);
    forward -= pad.y();
    strafe += pad.x();
    const double length = std::hypot(forward, strafe);
    // Only input longer than 1 is scaled down: two keys (1, 1) become about 0.707 each, while a
    // half-tilted pad keeps its partial speed.
    if (length > 1.0) {
        forward /= length;
        strafe /= length;
    }

    const double yaw = radians(camera.yawDegrees);
    const double step = kWalkYardsPerSecond * seconds;
    CameraState next = camera;
    // At yaw 0 forward moves along +y and strafe along +x; at yaw 90 forward moves along +x.
    // Forward for 0.1 s at yaw 0 adds 0.5 to y.
    next.x = camera.x + (std::sin(yaw) * forward + std::cos(yaw) * strafe) * step;
    next.y = camera.y + (std::cos(yaw) * forward - std::sin(yaw) * strafe) * step;

    const double climb = (keys.rise ? 1.0 : 0.0) - (keys.sink ? 1.0 : 0.0);
    // Rise and sink together cancel, and the height is only touched when one of them is held
    // alone.
    if (climb != 0.0) {
        next.heightFeet = limitedChange(camera.heightFeet, camera.heightFeet + climb * kClimbFeetPerSecond * seconds,
                                        kEyeHeightMinFeet, kEyeHeightMaxFeet);
    }
    return next;
}

} // namespace vellomar
