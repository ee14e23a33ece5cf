/*
 * Checks the editor camera: the CameraState record for a walk or orbit view, the grid and bay-fit
 * helpers, and buildCamera, which turns a state into a SceneCamera. The state keeps ground
 * positions and orbit distance in yards and the walk height in feet. The scene is in metres with y
 * up, and state y maps onto scene z with the same sign. SceneCamera tests then go from basis and
 * view matrix through projection to pixelRay and projectToScreen. They check that these agree with
 * each other in both directions.
 */
#include <gtest/gtest.h>

#include "domain_test_support.h"

#include "features/editor/domain/camera_state.h"

#include <glm/geometric.hpp>

#include <cmath>

namespace vellomar {
namespace {

constexpr double kEps = 1e-9;

// Compares component by component, so a failure names the axis that is off.
void expectVecNear(const glm::dvec3& actual, const glm::dvec3& expected, double eps)
{
    EXPECT_NEAR(actual.x, expected.x, eps);
    EXPECT_NEAR(actual.y, expected.y, eps);
    EXPECT_NEAR(actual.z, expected.z, eps);
}

// Only the mode and view angles are set; position, height and the orbit fields keep their
// defaults.
CameraState walk(double yaw, double pitch)
{
    CameraState state;
    state.mode = CameraMode::walk;
    state.yawDegrees = yaw;
    state.pitchDegrees = pitch;
    return state;
}

// enumDebugText writes a value as "Type.value", for example "CameraMode.orbit".
TEST(CameraState, InitialValueIsTheWalkCameraAtTheFrontLine)
{
    const CameraState s;
    EXPECT_EQ(s.mode, CameraMode::walk);
    EXPECT_EQ(s.x, 0.0);
    EXPECT_EQ(s.y, 0.0);
    EXPECT_EQ(s.heightFeet, 6.0);
    EXPECT_EQ(s.yawDegrees, 180.0);
    EXPECT_EQ(s.pitchDegrees, -10.0);
    EXPECT_EQ(s.orbitTargetX, 0.0);
    EXPECT_EQ(s.orbitTargetY, 20.0);
    EXPECT_EQ(s.orbitDistance, 30.0);
    EXPECT_EQ(s.orbitAzimuth, 0.0);
    EXPECT_EQ(s.orbitPolar, 50.0);
    EXPECT_EQ(enumDebugText(CameraMode::orbit), QStringLiteral("CameraMode.orbit"));
    EXPECT_EQ(enumDebugText(GridUnit::feet), QStringLiteral("GridUnit.feet"));
}

// The step is one grid unit in metres. Feet put a major line every 3 steps, which is one yard;
// yards and metres put one every 5 steps.
TEST(CameraState, GridUnitsHaveTheirStepsAndMajorLines)
{
    struct Row {
        GridUnit unit;
        double step;
        int major;
    };
    for (const Row& row : {Row{GridUnit::feet, 0.3048, 3}, Row{GridUnit::yards, 0.9144, 5}, Row{GridUnit::meters, 1.0, 5}}) {
        EXPECT_EQ(gridStepMeters(row.unit), row.step) << enumText(row.unit).toStdString();
        EXPECT_EQ(gridMajorLineEvery(row.unit), row.major) << enumText(row.unit).toStdString();
    }
}

// The fit distance is clamped to the range 12 to 120, and the overhead distance to 10 to 120.
// Neither depends on depth alone: the 20 x 300 row reaches the cap through its width.
TEST(CameraState, BayFitAndOverheadDistancesAreClamped)
{
    struct Row {
        double depth;
        double width;
        double fit;
        double overhead;
    };
    const Row rows[] = {
        {40, 25, 45.03, 39.83},
        {10, 5, 12.0, 10.0},     // 11.26 raised to 12, 9.96 raised to 10
        {100, 60, 112.57, 99.58},
        {110, 20, 120.0, 109.54}, // above about 106.6 yd the fit hits the limit
        {20, 300, 120.0, 120.0},
    };
    // The 110 row's fit limit follows from the formula below: 120 / 1.3 × 0.5774 × 2 ≈ 106.6.
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.depth << " x " << row.width);
        EXPECT_NEAR(orbitDistanceToFitBay(row.depth, row.width), row.fit, 0.005);
        EXPECT_NEAR(CameraState::overheadForBay(row.depth, row.width).orbitDistance, row.overhead, 0.005);
    }
    // The formula is checked with EXPECT_DOUBLE_EQ, so the operations must run in this order.
    // Traced for depth 40: 40 / 2 = 20, then / 0.5774 ≈ 34.64, then × 1.3 ≈ 45.03, which matches
    // the first row.
    EXPECT_DOUBLE_EQ(orbitDistanceToFitBay(40, 25), 40.0 / 2.0 / 0.5774 * 1.3);
}

TEST(CameraState, DefaultAndOverheadCamerasCentreOnTheBay)
{
    // The default view orbits the bay's middle, with orbitTargetY = -depth / 2. Its walk position
    // is placed at y = depth / 20, which gives 2 here and 0.5 for depth 10.
    const CameraState d = CameraState::defaultForBay(40, 25);
    EXPECT_EQ(d.mode, CameraMode::orbit);
    EXPECT_DOUBLE_EQ(d.y, 2.0);
    EXPECT_EQ(d.x, 0.0);
    EXPECT_EQ(d.heightFeet, 6.0);
    EXPECT_EQ(d.yawDegrees, 180.0);
    EXPECT_EQ(d.pitchDegrees, -10.0);
    EXPECT_EQ(d.orbitTargetX, 0.0);
    EXPECT_EQ(d.orbitTargetY, -20.0);
    EXPECT_EQ(d.orbitPolar, 50.0);
    EXPECT_EQ(d.orbitAzimuth, 0.0);

    const CameraState small = CameraState::defaultForBay(10, 30);
    EXPECT_DOUBLE_EQ(small.y, 0.5);
    EXPECT_EQ(small.orbitTargetY, -5.0);
    // Depth 10 alone would give 11.26, so the width of 30 is what raises this distance to 33.77.
    EXPECT_NEAR(small.orbitDistance, 33.77, 0.005);

    // The overhead view looks almost straight down, at polar 89.5, and leaves the walk y at 0.
    const CameraState o = CameraState::overheadForBay(40, 25);
    EXPECT_EQ(o.mode, CameraMode::orbit);
    EXPECT_EQ(o.orbitPolar, 89.5);
    EXPECT_EQ(o.orbitTargetY, -20.0);
    EXPECT_EQ(o.orbitAzimuth, 0.0);
    EXPECT_EQ(o.y, 0.0);
    EXPECT_EQ(o.yawDegrees, 180.0);
}

// Both halves live in one record, so changing the orbit fields and the mode back does not touch
// the walk values. The rebuilt walk camera therefore matches the first one exactly.
TEST(CameraState, SwitchingModeKeepsTheOtherHalf)
{
    CameraState s = walk(123.0, 7.0);
    s.x = 3.25;
    s.heightFeet = 4.5;
    CameraState orbit = s;
    orbit.mode = CameraMode::orbit;
    orbit.orbitAzimuth = 45.0;
    CameraState back = orbit;
    back.mode = CameraMode::walk;
    EXPECT_EQ(back.x, 3.25);
    EXPECT_EQ(back.heightFeet, 4.5);
    EXPECT_EQ(back.yawDegrees, 123.0);
    EXPECT_EQ(buildCamera(back).eye, buildCamera(s).eye);
    EXPECT_EQ(buildCamera(back).target, buildCamera(s).target);
}

// The checked rows fit forward = (sin yaw · cos pitch, sin pitch, cos yaw · cos pitch). For yaw
// 180 and pitch -10 that is (0, -sin 10°, -cos 10°). The target sits one metre along forward from
// the eye.
TEST(BuildCamera, WalkLooksAlongYawAndPitch)
{
    struct Row {
        double yaw;
        double pitch;
        glm::dvec3 forward;
    };
    const double c10 = std::cos(10.0 * std::numbers::pi / 180.0);
    const double s10 = std::sin(10.0 * std::numbers::pi / 180.0);
    const Row rows[] = {
        {180, 0, {0, 0, -1}},       // straight downrange
        {90, 0, {1, 0, 0}},         // toward +x
        {0, 0, {0, 0, 1}},          // uprange
        {180, -10, {0, -s10, -c10}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << "yaw " << row.yaw << " pitch " << row.pitch);
        CameraState s = walk(row.yaw, row.pitch);
        s.x = 2.0;
        s.y = -3.0;
        s.heightFeet = 5.0;
        const SceneCamera cam = buildCamera(s);
        // Yards and feet are turned into metres: x 2 yd → 1.8288, height 5 ft → 1.524, y -3 yd → z
        // -2.7432.
        expectVecNear(cam.eye, {2.0 * 0.9144, 5.0 * 0.3048, -3.0 * 0.9144}, kEps);
        expectVecNear(cam.target - cam.eye, row.forward, kEps);
        expectVecNear(cam.basis().forward, row.forward, kEps);
        EXPECT_EQ(cam.up, glm::dvec3(0, 1, 0));
    }
}

// The target lies on the floor, at scene y 0. With azimuth 90 and polar 0 the eye sits 30 yd =
// 27.432 m along +x from it. The offsets checked here fit distance × (cos polar · sin azimuth, sin
// polar, cos polar · cos azimuth).
TEST(BuildCamera, OrbitSitsOnItsSphereAroundTheFloorTarget)
{
    CameraState s;
    s.mode = CameraMode::orbit;
    s.orbitTargetX = 1.0;
    s.orbitTargetY = -20.0;
    s.orbitDistance = 30.0;
    s.orbitAzimuth = 90.0;
    s.orbitPolar = 0.0;
    SceneCamera cam = buildCamera(s);
    expectVecNear(cam.target, {0.9144, 0.0, -18.288}, kEps);
    expectVecNear(cam.eye, {0.9144 + 27.432, 0.0, -18.288}, kEps);

    // Almost straight above the target, slightly uprange of it.
    s.orbitAzimuth = 0.0;
    s.orbitPolar = 89.5;
    cam = buildCamera(s);
    EXPECT_NEAR(cam.eye.x, cam.target.x, kEps);
    EXPECT_NEAR(cam.eye.y, 27.432 * std::sin(89.5 * std::numbers::pi / 180.0), kEps);
    EXPECT_GT(cam.eye.z, cam.target.z);
    // At polar 89.5 the eye is only 27.432 × cos 89.5° ≈ 0.24 m uprange of the target, hence the
    // 0.25 bound.
    EXPECT_LT(cam.eye.z - cam.target.z, 0.25);
    EXPECT_NEAR(glm::length(cam.eye - cam.target), 27.432, kEps);
}

// For forward (0,0,-1), up × forward gives (-1,0,0). Screen x grows to the right and screen y
// grows downward.
TEST(SceneCamera, RightIsUpCrossForward)
{
    // Looking downrange, the right of the picture is scene -x.
    const SceneCamera cam = buildCamera(walk(180, 0));
    const ViewBasis b = cam.basis();
    expectVecNear(b.right, {-1, 0, 0}, kEps);
    expectVecNear(b.up, {0, 1, 0}, kEps);

    const QSizeF size(800, 600);
    // Pixel 700 of 800 lies right of the centre, so the ray leans toward -x; directions come out
    // normalised.
    const auto ray = cam.pixelRay(QPointF(700, 300), size);
    ASSERT_TRUE(ray);
    EXPECT_LT(ray->direction.x, 0.0);
    EXPECT_NEAR(glm::length(ray->direction), 1.0, kEps);

    // A point at scene -x shows right of the centre, a point above it
    // shows above the centre.
    const auto right = cam.projectToScreen(cam.eye + glm::dvec3(-1, 0, -5), size);
    const auto above = cam.projectToScreen(cam.eye + glm::dvec3(0, 1, -5), size);
    ASSERT_TRUE(right && above);
    EXPECT_GT(right->x(), 400.0);
    // That point has no vertical offset from the eye, so it stays on the middle row, y 300.
    EXPECT_NEAR(right->y(), 300.0, 1e-9);
    EXPECT_LT(above->y(), 300.0);
}

// The view matrix's rows are right, up and forward. Points in front of the camera get positive z,
// and the basis stays orthogonal for any azimuth.
TEST(SceneCamera, ViewMatrixGivesRightUpAndForwardCoordinates)
{
    CameraState s = CameraState::defaultForBay(40, 25);
    s.orbitAzimuth = 33.0;
    const SceneCamera cam = buildCamera(s);
    const ViewBasis b = cam.basis();
    const glm::dvec3 p(1.5, 0.7, -9.0);
    const glm::dvec4 v = cam.viewMatrix() * glm::dvec4(p, 1.0);
    EXPECT_NEAR(v.x, glm::dot(b.right, p - cam.eye), kEps);
    EXPECT_NEAR(v.y, glm::dot(b.up, p - cam.eye), kEps);
    EXPECT_NEAR(v.z, glm::dot(b.forward, p - cam.eye), kEps);
    EXPECT_NEAR(v.w, 1.0, kEps);
    EXPECT_NEAR(glm::dot(b.right, b.up), 0.0, kEps);
    EXPECT_NEAR(glm::dot(b.right, b.forward), 0.0, kEps);
}

// With aspect 2 and t = tan 30°, the vertical field of view is 60°, and x is divided by aspect ×
// t. clip.w carries the view depth. Depth 0.1 maps to 0 and 500 maps to 1, while -1 in the third
// row means its depth is not checked.
TEST(SceneCamera, ProjectionMapsNearToZeroFarToOneAndScalesByTheFieldOfView)
{
    const glm::dmat4 p = SceneCamera::projectionMatrix(2.0);
    const double t = std::tan(std::numbers::pi / 6.0);
    struct Row {
        glm::dvec3 view;
        double depth;
    };
    for (const Row& row : {Row{{0, 0, 0.1}, 0.0}, Row{{0, 0, 500}, 1.0}, Row{{2, 1, 10}, -1}}) {
        const glm::dvec4 clip = p * glm::dvec4(row.view, 1.0);
        EXPECT_NEAR(clip.w, row.view.z, kEps);
        EXPECT_NEAR(clip.x, row.view.x / (2.0 * t), kEps);
        EXPECT_NEAR(clip.y, row.view.y / t, kEps);
        if (row.depth >= 0) {
            EXPECT_NEAR(clip.z / clip.w, row.depth, 1e-12);
        }
    }
}

// Both an orbit camera and a tilted walk camera are used. Corner, centre and fractional pixels are
// cast out to 0.5, 7 and 120 m and projected back to within 1e-7 px.
TEST(SceneCamera, PixelRayAndProjectionRoundTrip)
{
    const QSizeF size(1024, 640);
    CameraState orbit = CameraState::defaultForBay(40, 25);
    orbit.orbitAzimuth = 27.0;
    CameraState tilted = walk(215.0, -22.0);
    tilted.x = -4.0;
    for (const CameraState& state : {orbit, tilted}) {
        const SceneCamera cam = buildCamera(state);
        for (const QPointF pixel : {QPointF(0, 0), QPointF(512, 320), QPointF(1000.5, 17.25), QPointF(3, 639)}) {
            const auto ray = cam.pixelRay(pixel, size);
            ASSERT_TRUE(ray);
            for (const double distance : {0.5, 7.0, 120.0}) {
                const auto back = cam.projectToScreen(ray->origin + ray->direction * distance, size);
                ASSERT_TRUE(back);
                EXPECT_NEAR(back->x(), pixel.x(), 1e-7);
                EXPECT_NEAR(back->y(), pixel.y(), 1e-7);
            }
        }
    }
}

// A point exactly 0.15 m in front still projects, but one at 0.149 m does not. Points behind the
// eye, and viewports with a zero width or height, give no result from either direction.
TEST(SceneCamera, PointsCloserThanFifteenCentimetresAreNotProjected)
{
    const SceneCamera cam = buildCamera(walk(180, 0));
    const QSizeF size(800, 600);
    EXPECT_TRUE(cam.projectToScreen(cam.eye + glm::dvec3(0, 0, -0.15), size));
    EXPECT_FALSE(cam.projectToScreen(cam.eye + glm::dvec3(0, 0, -0.149), size));
    EXPECT_FALSE(cam.projectToScreen(cam.eye + glm::dvec3(0, 0, 3.0), size));
    EXPECT_FALSE(cam.projectToScreen(cam.eye + glm::dvec3(0, 0, -3.0), QSizeF(0, 600)));
    EXPECT_FALSE(cam.pixelRay(QPointF(1, 1), QSizeF(800, 0)));
}

} // namespace
} // namespace vellomar
