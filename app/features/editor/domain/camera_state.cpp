/*
 * Implements the camera maths: grid unit helpers, the bay-fitted orbit cameras, and SceneCamera's
 * basis, matrices, projection and picking ray. buildCamera turns a CameraState in yards, feet and
 * degrees into an eye and target in metres. Every other SceneCamera method derives from basis(),
 * so drawing, projecting points and casting rays agree. Bay fitting uses a rounded tan 30, while
 * projection uses the exact value from the field of view.
 */
#include "features/editor/domain/camera_state.h"

#include "core/values/value_support.h"

#include <glm/geometric.hpp>

#include <algorithm>
#include <cmath>

namespace vellomar {

namespace {

// tan 30 degrees as the fitting rules round it.
constexpr double kTanHalfFovRounded = 0.5774;

double radians(double degrees) { return degrees * std::numbers::pi / 180.0; }

// The exact tan of half the 60-degree field, about 0.57735, worked out at static initialisation.
const double kTanHalfFov = std::tan(SceneCamera::kFieldOfViewRadians / 2.0);

// Zero, negative, NaN and infinite sizes fail these tests, so the later divisions by width and
// height always get a positive finite value.
bool usableViewSize(const QSizeF& size)
{
    return size.width() > 0.0 && size.height() > 0.0 && std::isfinite(size.width()) && std::isfinite(size.height());
}

} // namespace

double gridStepMeters(GridUnit unit)
{
    switch (unit) {
    case GridUnit::feet:
        return kMetersPerFoot;
    case GridUnit::yards:
        return kMetersPerYard;
    case GridUnit::meters:
        return 1.0;
    }
    return 1.0;
}

int gridMajorLineEvery(GridUnit unit) { return unit == GridUnit::feet ? 3 : 5; }

double orbitDistanceToFitBay(double depthYards, double widthYards)
{
    const double larger = std::max(depthYards, widthYards);
    // Example: a 50 x 20 yard bay gives 50 / 2 / 0.5774 x 1.3 ≈ 56.3 yards. A 10-yard bay gives
    // about 11.3, which is raised to 12.
    return std::clamp(larger / 2.0 / kTanHalfFovRounded * 1.3, 12.0, 120.0);
}

CameraState CameraState::defaultForBay(double depthYards, double widthYards)
{
    CameraState state;
    state.mode = CameraMode::orbit;
    state.x = 0.0;
    // The walk eye starts 5% of the depth uprange of the front line, for example 2.5 yards for a
    // 50-yard bay. The orbit centre is the bay's middle, at -depth / 2.
    state.y = 0.05 * depthYards;
    state.heightFeet = 6.0;
    state.yawDegrees = 180.0;
    state.pitchDegrees = -10.0;
    state.orbitTargetX = 0.0;
    state.orbitTargetY = -depthYards / 2.0;
    state.orbitDistance = orbitDistanceToFitBay(depthYards, widthYards);
    state.orbitAzimuth = 0.0;
    state.orbitPolar = 50.0;
    return state;
}

CameraState CameraState::overheadForBay(double depthYards, double widthYards)
{
    CameraState state;
    state.mode = CameraMode::orbit;
    state.x = 0.0;
    state.y = 0.0;
    state.heightFeet = 6.0;
    state.yawDegrees = 180.0;
    state.pitchDegrees = -10.0;
    state.orbitTargetX = 0.0;
    state.orbitTargetY = -depthYards / 2.0;
    const double halfLarger = std::max(depthYards / 2.0, widthYards / 2.0);
    // Example: a 50 x 20 bay gives 25 / 0.5774 x 1.15 ≈ 49.8 yards; the margin and the minimum are
    // smaller than the angled default's.
    state.orbitDistance = std::clamp(halfLarger / kTanHalfFovRounded * 1.15, 10.0, 120.0);
    state.orbitAzimuth = 0.0;
    state.orbitPolar = 89.5;
    return state;
}

CameraState withOrbitHalfOf(CameraState camera, const CameraState& from)
{
    camera.orbitTargetX = from.orbitTargetX;
    camera.orbitTargetY = from.orbitTargetY;
    camera.orbitDistance = from.orbitDistance;
    camera.orbitAzimuth = from.orbitAzimuth;
    camera.orbitPolar = from.orbitPolar;
    return camera;
}

ViewBasis SceneCamera::basis() const
{
    // Needs an eye that differs from the target and a look direction that is not parallel to up;
    // otherwise the normalisations give non-finite axes.
    const glm::dvec3 forward = glm::normalize(target - eye);
    const glm::dvec3 right = glm::normalize(glm::cross(up, forward));
    return {forward, right, glm::cross(forward, right)};
}

glm::dmat4 SceneCamera::viewMatrix() const
{
    const ViewBasis b = basis();
    // glm is column-major: m[column][row].
    glm::dmat4 m(1.0);
    // Each row is one axis, and the last column's -axis·eye subtracts the eye, so the matrix
    // inverts the camera's rigid placement.
    const glm::dvec3 rows[3] = {b.right, b.up, b.forward};
    for (int row = 0; row < 3; ++row) {
        m[0][row] = rows[row].x;
        m[1][row] = rows[row].y;
        m[2][row] = rows[row].z;
        m[3][row] = -glm::dot(rows[row], eye);
    }
    return m;
}

glm::dmat4 SceneCamera::projectionMatrix(double aspect)
{
    glm::dmat4 m(0.0);
    // 1 / tan 30 ≈ 1.732, so a 16:9 view gets an x scale of 1.732 / 1.778 ≈ 0.974.
    m[0][0] = 1.0 / (aspect * kTanHalfFov);
    m[1][1] = 1.0 / kTanHalfFov;
    // Depth 0 at the near plane and 1 at the far plane after the divide.
    m[2][2] = kFarPlane / (kFarPlane - kNearPlane);
    m[3][2] = -kFarPlane * kNearPlane / (kFarPlane - kNearPlane);
    m[2][3] = 1.0;
    return m;
}

glm::dmat4 SceneCamera::viewProjectionMatrix(const QSizeF& viewSize) const
{
    return projectionMatrix(viewSize.width() / viewSize.height()) * viewMatrix();
}

std::optional<QPointF> SceneCamera::projectToScreen(const glm::dvec3& point, const QSizeF& viewSize) const
{
    if (!usableViewSize(viewSize))
        return std::nullopt;
    const glm::dvec4 clip = viewProjectionMatrix(viewSize) * glm::dvec4(point, 1.0);
    // The negated >= also refuses a NaN w. Points behind the eye have negative w and are refused
    // as well.
    if (!(clip.w >= kMinProjectionDepth))
        return std::nullopt;
    // A point on the view axis has clip x = y = 0 and lands at (width / 2, height / 2). Screen y
    // is flipped because clip y grows upward.
    return QPointF((clip.x / clip.w * 0.5 + 0.5) * viewSize.width(), (0.5 - clip.y / clip.w * 0.5) * viewSize.height());
}

std::optional<SceneRay> SceneCamera::pixelRay(const QPointF& pixel, const QSizeF& viewSize) const
{
    if (!usableViewSize(viewSize))
        return std::nullopt;
    const double w = viewSize.width();
    const double h = viewSize.height();
    // Pixel (0, 0) maps to NDC (-1, 1), the top-left corner. The offsets use the projection's
    // scales, so a point on this ray projects back to this pixel.
    const double ndcX = 2.0 * pixel.x() / w - 1.0;
    const double ndcY = 1.0 - 2.0 * pixel.y() / h;
    const ViewBasis b = basis();
    const glm::dvec3 direction =
        glm::normalize(b.forward + b.right * (ndcX * kTanHalfFov * w / h) + b.up * (ndcY * kTanHalfFov));
    return SceneRay{eye, direction};
}

SceneCamera buildCamera(const CameraState& state)
{
    SceneCamera camera;
    if (state.mode == CameraMode::walk) {
        camera.eye = {state.x * kMetersPerYard, state.heightFeet * kMetersPerFoot, state.y * kMetersPerYard};
        const double yaw = radians(state.yawDegrees);
        const double pitch = radians(state.pitchDegrees);
        // With pitch 0, yaw 0 looks along +z (document +y, uprange) and yaw 90 along +x. The pitch
        // lifts the look by its sine.
        const glm::dvec3 look(std::sin(yaw) * std::cos(pitch), std::sin(pitch), std::cos(yaw) * std::cos(pitch));
        camera.target = camera.eye + look;
    } else {
        camera.target = {state.orbitTargetX * kMetersPerYard, 0.0, state.orbitTargetY * kMetersPerYard};
        const double d = state.orbitDistance * kMetersPerYard;
        const double a = radians(state.orbitAzimuth);
        const double p = radians(state.orbitPolar);
        // Azimuth 0 puts the eye at +z, uprange of the centre. Polar 90 would make the look
        // parallel to up, which is why overheadForBay stops at 89.5.
        camera.eye = camera.target + glm::dvec3(std::sin(a) * std::cos(p) * d, std::sin(p) * d, std::cos(p) * std::cos(a) * d);
    }
    return camera;
}

QString toDebugString(const CameraState& v)
{
    return DebugText("CameraState")
        .field("mode", v.mode)
        .field("x", v.x)
        .field("y", v.y)
        .field("heightFeet", v.heightFeet)
        .field("yawDegrees", v.yawDegrees)
        .field("pitchDegrees", v.pitchDegrees)
        .field("orbitTargetX", v.orbitTargetX)
        .field("orbitTargetY", v.orbitTargetY)
        .field("orbitDistance", v.orbitDistance)
        .field("orbitAzimuth", v.orbitAzimuth)
        .field("orbitPolar", v.orbitPolar)
        .finish();
}

} // namespace vellomar
