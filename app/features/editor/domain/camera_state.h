#pragma once

// The editor's one camera: its state in the user's units, the camera a
// stage opens with, and the perspective camera built from it, with the
// view and projection conventions that the renderer, picking, overlays and
// run tools all share.
//
// Scene space: metres; scene x = document x (across the bay), scene y =
// height above the floor, scene z = document y (0 at the front line,
// negative downrange).
//
// Conventions of SceneCamera (build every matrix from these; don't use a
// library look-at or perspective, whose handedness differs):
// - forward f = normalise(target - eye); right r = normalise(up x f);
//   true up u = f x r, with up = (0, 1, 0).
// - View coordinates of a scene point P: (r.(P - eye), u.(P - eye),
//   f.(P - eye)); the third axis points forward, away from the eye.
// - Projection: vertical field of view 60 degrees, aspect = width / height,
//   near 0.1 m, far 500 m; clip x = view x / (aspect tan 30),
//   clip y = view y / tan 30, clip w = view z, clip z / clip w runs from 0 at
//   the near plane to 1 at the far plane.
// - Screen position of P: shown only when clip w >= 0.15; then
//   x = (clip x / w * 0.5 + 0.5) * width, y = (0.5 - clip y / w * 0.5) *
//   height, logical pixels from the view's top-left corner.
// - Because right is up x forward, a camera looking downrange (toward -z)
//   has scene -x on the right of the picture. With these matrices a
//   triangle that is counter-clockwise seen from the front in scene space
//   lands clockwise on the screen: a renderer that culls faces must take
//   the flip into account.

#include "core/values/enum_traits.h"

#include <QPointF>
#include <QSizeF>

#include <glm/mat4x4.hpp>
#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

#include <array>
#include <numbers>
#include <optional>
#include <string_view>

namespace vellomar {

inline constexpr double kMetersPerYard = 0.9144;
inline constexpr double kMetersPerFoot = 0.3048;

enum class CameraMode { walk, orbit };

template <>
struct EnumTraits<CameraMode> {
    static constexpr std::string_view typeName = "CameraMode";
    static constexpr std::array<std::string_view, 2> names{"walk", "orbit"};
};

enum class GridUnit { feet, yards, meters };

template <>
struct EnumTraits<GridUnit> {
    static constexpr std::string_view typeName = "GridUnit";
    static constexpr std::array<std::string_view, 3> names{"feet", "yards", "meters"};
};

// Grid step in metres: 0.3048, 0.9144 or 1.0.
double gridStepMeters(GridUnit unit);
// Every how many lines the drawn grid has a major line: 3 for feet, else 5.
int gridMajorLineEvery(GridUnit unit);

// The camera in the user's units. Both halves are always kept: walk mode
// ignores the orbit fields and orbit mode the walk fields, so switching
// `mode` finds the other half as it was. "Copy-with" is a copy and an
// assignment. The defaults are the camera before any stage opens.
struct CameraState {
    CameraMode mode = CameraMode::walk;
    // Walk eye across the bay, yards.
    double x = 0.0;
    // Walk eye along the bay, yards (negative downrange).
    double y = 0.0;
    double heightFeet = 6.0;
    // 0 looks uprange (+y), 90 toward +x, 180 downrange.
    double yawDegrees = 180.0;
    // Above (positive) or below the horizontal.
    double pitchDegrees = -10.0;
    // Orbit centre on the floor, yards.
    double orbitTargetX = 0.0;
    double orbitTargetY = 20.0;
    // Eye distance from the centre, yards.
    double orbitDistance = 30.0;
    // 0 puts the eye uprange (+y) of the centre.
    double orbitAzimuth = 0.0;
    // Elevation of the eye above the floor plane, seen from the centre.
    double orbitPolar = 50.0;

    bool operator==(const CameraState&) const = default;

    // The orbit camera a stage opens with: centred on the middle of the
    // bay at the distance that fits it, walk eye at the front line.
    static CameraState defaultForBay(double depthYards, double widthYards);
    // The straight-down orbit view of the whole bay (polar 89.5, so that
    // the look direction never becomes parallel to the up vector).
    static CameraState overheadForBay(double depthYards, double widthYards);
};

// `camera` with the orbit half of `from` (target, distance, azimuth and
// polar angle); its mode and walk half stay.
CameraState withOrbitHalfOf(CameraState camera, const CameraState& from);

// The orbit distance in yards at which the whole bay fits the view: the
// larger side halved, / tan 30, x 1.3, limited to 12 .. 120.
double orbitDistanceToFitBay(double depthYards, double widthYards);

// A ray in scene metres; `direction` has length 1.
struct SceneRay {
    glm::dvec3 origin{0.0};
    glm::dvec3 direction{0.0, 0.0, 1.0};
};

// The three axes of the view, see the conventions above.
struct ViewBasis {
    glm::dvec3 forward;
    glm::dvec3 right;
    glm::dvec3 up;
};

// A perspective camera in scene metres.
struct SceneCamera {
    static constexpr double kFieldOfViewRadians = std::numbers::pi / 3.0;
    static constexpr double kNearPlane = 0.1;
    static constexpr double kFarPlane = 500.0;
    // Points closer than this in front of the eye are not projected.
    static constexpr double kMinProjectionDepth = 0.15;

    glm::dvec3 eye{0.0};
    glm::dvec3 target{0.0, 0.0, -1.0};
    glm::dvec3 up{0.0, 1.0, 0.0};

    ViewBasis basis() const;
    // Scene to view coordinates.
    glm::dmat4 viewMatrix() const;
    // View to clip coordinates for a view of `aspect` = width / height.
    static glm::dmat4 projectionMatrix(double aspect);
    // projection x view for a view of `viewSize` logical pixels.
    glm::dmat4 viewProjectionMatrix(const QSizeF& viewSize) const;

    // Where `point` shows in a view of `viewSize`, in logical pixels from
    // the top-left corner; none when it lies less than 0.15 m in front of
    // the eye or the view is empty.
    std::optional<QPointF> projectToScreen(const glm::dvec3& point, const QSizeF& viewSize) const;
    // The ray from the eye through `pixel`; none for an empty view.
    std::optional<SceneRay> pixelRay(const QPointF& pixel, const QSizeF& viewSize) const;
};

// The camera that draws `state`: walk from the eye one metre along the
// look direction, orbit from the eye on its sphere toward the centre on the
// floor.
SceneCamera buildCamera(const CameraState& state);

QString toDebugString(const CameraState& value);

} // namespace vellomar
