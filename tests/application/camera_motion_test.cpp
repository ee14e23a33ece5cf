/*
 * Table-driven tests for the editor camera's pure motion functions: degree wrapping, mouse drags,
 * zoom amounts from wheel, trackpad and pinch, zooming, and walking with keys or a pad. Each row
 * pairs a start CameraState and an input with the expected state, and expectCameraNear compares
 * every field within a tolerance. walkCamera and orbitCamera build a state in one mode from a few
 * angles, and with copies a state and changes some fields, so expected states read as small edits
 * of the start. The expected numbers fix the rates and limits these functions must keep.
 */
#include <gtest/gtest.h>

#include "features/editor/application/camera_motion.h"

#include <cmath>
#include <limits>

namespace vellomar {
namespace {

constexpr double kEps = 1e-9;
// Used to check that a non-finite input leaves the camera as it was, or gives a zero amount.
const double kNaN = std::numeric_limits<double>::quiet_NaN();

// Fields not set here keep CameraState's defaults, so two calls with the same arguments compare
// equal.
CameraState walkCamera(double yaw = 180.0, double pitch = -10.0, double heightFeet = 6.0)
{
    CameraState camera;
    camera.mode = CameraMode::walk;
    camera.yawDegrees = yaw;
    camera.pitchDegrees = pitch;
    camera.heightFeet = heightFeet;
    return camera;
}

// The orbit target is fixed at (0, -20); rows that pan move it from there.
CameraState orbitCamera(double azimuth = 0.0, double polar = 50.0, double distance = 30.0)
{
    CameraState camera;
    camera.mode = CameraMode::orbit;
    camera.orbitTargetX = 0.0;
    camera.orbitTargetY = -20.0;
    camera.orbitAzimuth = azimuth;
    camera.orbitPolar = polar;
    camera.orbitDistance = distance;
    return camera;
}

template <class F>
CameraState with(CameraState camera, F change)
{
    change(camera);
    return camera;
}

void expectCameraNear(const CameraState& actual, const CameraState& expected, double eps = kEps)
{
    // Prints both states whenever any field check fails, so a row's failure shows the whole
    // camera.
    SCOPED_TRACE(testing::Message() << "actual " << toDebugString(actual).toStdString() << "\nexpected "
                                    << toDebugString(expected).toStdString());
    EXPECT_EQ(actual.mode, expected.mode);
    EXPECT_NEAR(actual.x, expected.x, eps);
    EXPECT_NEAR(actual.y, expected.y, eps);
    EXPECT_NEAR(actual.heightFeet, expected.heightFeet, eps);
    EXPECT_NEAR(actual.yawDegrees, expected.yawDegrees, eps);
    EXPECT_NEAR(actual.pitchDegrees, expected.pitchDegrees, eps);
    EXPECT_NEAR(actual.orbitTargetX, expected.orbitTargetX, eps);
    EXPECT_NEAR(actual.orbitTargetY, expected.orbitTargetY, eps);
    EXPECT_NEAR(actual.orbitDistance, expected.orbitDistance, eps);
    EXPECT_NEAR(actual.orbitAzimuth, expected.orbitAzimuth, eps);
    EXPECT_NEAR(actual.orbitPolar, expected.orbitPolar, eps);
}

TEST(CameraMotion, DegreesWrapIntoZeroTo360)
{
    // Every output must also lie in [0, 360); for example -30 wraps to 330 and -720 to exactly 0.
    const std::pair<double, double> rows[] = {
        {0.0, 0.0}, {359.5, 359.5}, {360.0, 0.0}, {370.0, 10.0}, {-30.0, 330.0}, {-720.0, 0.0},
        {-1e-14, 0.0}, // would round to 360 without care
    };
    for (const auto& [in, out] : rows) {
        const double wrapped = wrapDegrees(in);
        EXPECT_NEAR(wrapped, out, kEps) << in;
        EXPECT_GE(wrapped, 0.0) << in;
        EXPECT_LT(wrapped, 360.0) << in;
    }
}

TEST(CameraMotion, DragsTurnOrbitOrPanByModeAndButtons)
{
    struct Row {
        const char* what;
        CameraState start;
        QPointF offset;
        Qt::MouseButtons buttons;
        CameraState expected;
    };
    const CameraState walk = walkCamera();
    const CameraState orbit = orbitCamera();
    // From these rows a walk drag turns yaw 0.2 degrees a pixel (100 px gives 180 to 200) and
    // lowers pitch 0.15 degrees a pixel downward (40 px gives -10 to -16), whatever the buttons.
    // Pitch clamps to [-60, 60]: 400 px down would reach -70. An orbit drag with the primary
    // button turns azimuth 0.3 degrees a pixel (350 + 30 wraps to 20) and lowers polar 0.2 degrees
    // a pixel, clamped to [5, 85]. The secondary button pans the target 0.05 a pixel, x against
    // the drag, whatever the azimuth.
    const Row rows[] = {
        {"walk, primary, right", walk, {100, 0}, Qt::LeftButton, with(walk, [](auto& c) { c.yawDegrees = 200; })},
        {"walk, secondary, down", walk, {0, 40}, Qt::RightButton, with(walk, [](auto& c) { c.pitchDegrees = -16; })},
        {"walk ignores the buttons", walk, {-100, -40}, Qt::MiddleButton, with(walk, [](auto& c) {
             c.yawDegrees = 160;
             c.pitchDegrees = -4;
         })},
        {"walk, two buttons", walk, {100, 0}, Qt::LeftButton | Qt::RightButton,
         with(walk, [](auto& c) { c.yawDegrees = 200; })},
        {"walk yaw wraps up", walkCamera(350), {100, 0}, Qt::LeftButton, walkCamera(10)},
        {"walk yaw wraps down", walkCamera(10), {-100, 0}, Qt::LeftButton, walkCamera(350)},
        {"walk pitch stops at -60", walk, {0, 400}, Qt::LeftButton, walkCamera(180, -60)},
        {"walk pitch stops at 60", walk, {0, -600}, Qt::LeftButton, walkCamera(180, 60)},
        {"orbit 100 px right turns 30 degrees", orbit, {100, 0}, Qt::LeftButton, orbitCamera(30)},
        {"orbit azimuth wraps", orbitCamera(350), {100, 0}, Qt::LeftButton, orbitCamera(20)},
        {"orbit 200 px down from 50", orbit, {0, 200}, Qt::LeftButton, orbitCamera(0, 10)},
        {"orbit polar stops at 5", orbit, {0, 300}, Qt::LeftButton, orbitCamera(0, 5)},
        {"orbit polar stops at 85", orbit, {0, -300}, Qt::LeftButton, orbitCamera(0, 85)},
        {"orbit pan, secondary", orbit, {20, 20}, Qt::RightButton, with(orbit, [](auto& c) {
             c.orbitTargetX = -1;
             c.orbitTargetY = -19;
         })},
        {"orbit pan ignores the azimuth", orbitCamera(90), {20, 0}, Qt::RightButton,
         with(orbitCamera(90), [](auto& c) { c.orbitTargetX = -1; })},
        {"orbit ignores the middle button", orbit, {100, 100}, Qt::MiddleButton, orbit},
        {"orbit ignores two buttons", orbit, {100, 100}, Qt::LeftButton | Qt::RightButton, orbit},
        // The overhead view sits above the drag limit: turning it keeps it
        // straight down, tilting up keeps it, tilting down lowers it.
        {"overhead turned", orbitCamera(0, 89.5), {100, 0}, Qt::LeftButton, orbitCamera(30, 89.5)},
        {"overhead tilted up", orbitCamera(0, 89.5), {0, -10}, Qt::LeftButton, orbitCamera(0, 89.5)},
        {"overhead tilted down", orbitCamera(0, 89.5), {0, 10}, Qt::LeftButton, orbitCamera(0, 87.5)},
        {"non-finite offset", orbit, {kNaN, 10}, Qt::LeftButton, orbit},
    };
    // Each row runs on its own start state, so no row depends on another.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        expectCameraNear(applyCameraDrag(row.start, row.offset, row.buttons), row.expected);
    }
}

TEST(CameraMotion, ZoomMovesTheEyeWithinItsLimitsNeverAgainstTheGesture)
{
    struct Row {
        const char* what;
        CameraState start;
        double z;
        CameraState expected;
    };
    // The bay's fitted distance starts beyond the 80 cap that zooming away keeps to.
    const CameraState fitted = CameraState::defaultForBay(100, 60); // 112.57 yd out
    // These rows move the orbit eye half a yard per unit (-20 gives 30 to 20, +100 gives 30 to 80)
    // within [5, 80]. Positive amounts lower the walk eye 0.015 ft per unit within [2, 10]: +100
    // gives 6 to 4.5, and -400 would reach 12. Above 80, zooming away keeps the distance, and
    // zooming in subtracts the same half yard a unit, so 100 with -60 lands at 70.
    const Row rows[] = {
        {"orbit 30 + 50 capped at 80", orbitCamera(0, 50, 30), 100, orbitCamera(0, 50, 80)},
        {"orbit closer", orbitCamera(0, 50, 30), -20, orbitCamera(0, 50, 20)},
        {"orbit stops at 5", orbitCamera(0, 50, 10), -20, orbitCamera(0, 50, 5)},
        {"walk 6 ft lowered to 4.5", walkCamera(), 100, walkCamera(180, -10, 4.5)},
        {"walk stops at 10", walkCamera(), -400, walkCamera(180, -10, 10)},
        {"walk stops at 2", walkCamera(), 400, walkCamera(180, -10, 2)},
        // A fitted distance above 80 stays when the user zooms away, and
        // comes closer when the user zooms in.
        {"far bay, zoom away", fitted, 20, fitted},
        {"far bay, zoom in", fitted, -20, with(fitted, [&](auto& c) { c.orbitDistance = fitted.orbitDistance - 10; })},
        {"far bay, zoom in past 80", orbitCamera(0, 50, 100), -60, orbitCamera(0, 50, 70)},
        {"non-finite amount", orbitCamera(), kNaN, orbitCamera()},
    };
    // Guards the premise of the far-bay rows: at or under 80 they would test an ordinary distance.
    ASSERT_GT(fitted.orbitDistance, 112.0);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        expectCameraNear(applyZoom(row.start, row.z), row.expected);
    }
}

TEST(CameraMotion, WheelNotchesAndTrackpadPixelsGiveZoomAmounts)
{
    struct Row {
        const char* what;
        CameraMode mode;
        QPoint angle;
        QPoint pixels;
        double z;
    };
    // A notch is 120 in angle units; orbit takes the negated angle over 30 (-120 gives 4), walk
    // over 6 (-120 gives 20). A nonzero pixel delta wins over the angle in both modes and gives
    // the negated pixel count. Horizontal input gives 0.
    const Row rows[] = {
        {"notch away from the user", CameraMode::orbit, {0, 120}, {}, -4},
        {"notch toward the user", CameraMode::orbit, {0, -120}, {}, 4},
        {"half a notch (high-resolution wheel)", CameraMode::orbit, {0, -60}, {}, 2},
        {"three notches", CameraMode::orbit, {0, -360}, {}, 12},
        {"walking, a notch toward the user", CameraMode::walk, {0, -120}, {}, 20},
        {"trackpad scrolls down", CameraMode::orbit, {0, -120}, {0, -7}, 7},
        {"trackpad scrolls up", CameraMode::orbit, {0, 120}, {0, 15}, -15},
        {"walking, trackpad scrolls down", CameraMode::walk, {0, -120}, {0, -7}, 7},
        {"horizontal wheel", CameraMode::orbit, {120, 0}, {}, 0},
        {"horizontal trackpad", CameraMode::orbit, {}, {5, 0}, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        EXPECT_DOUBLE_EQ(zoomFromWheel(row.mode, row.angle, row.pixels), row.z);
    }
    // A notch toward the user moves the orbit eye 2 yd away and lowers the
    // walk eye 0.3 ft; a trackpad keeps half a yard a pixel.
    expectCameraNear(applyZoom(orbitCamera(), zoomFromWheel(CameraMode::orbit, {0, -120}, {})), orbitCamera(0, 50, 32));
    EXPECT_NEAR(applyZoom(CameraState{}, zoomFromWheel(CameraMode::walk, {0, -120}, {})).heightFeet,
                CameraState{}.heightFeet - 0.3, 1e-12);
    expectCameraNear(applyZoom(orbitCamera(), zoomFromWheel(CameraMode::orbit, {}, {0, -4})), orbitCamera(0, 50, 32));

    // Spreading the fingers brings the eye closer.
    EXPECT_DOUBLE_EQ(zoomFromPinch(0.1), -10.0);
    EXPECT_DOUBLE_EQ(zoomFromPinch(-0.2), 20.0);
    EXPECT_EQ(zoomFromPinch(kNaN), 0.0);
}

TEST(CameraMotion, WalkingMovesFiveYardsASecondAlongTheHeading)
{
    struct Row {
        const char* what;
        CameraState start;
        WalkKeys keys;
        QPointF pad;
        int frames;
        double frameSeconds;
        double x, y, heightFeet;
    };
    WalkKeys w;
    w.forward = true;
    WalkKeys wd = w;
    wd.right = true;
    WalkKeys ws = w;
    ws.back = true;
    WalkKeys a;
    a.left = true;
    WalkKeys d;
    d.right = true;
    WalkKeys q;
    q.rise = true;
    WalkKeys e;
    e.sink = true;
    WalkKeys qe = q;
    qe.sink = true;
    // About 3.5355 on each axis, so the diagonal covers 5 yd in a second, no more than one key
    // alone.
    const double diagonal = 5.0 / std::sqrt(2.0);
    const CameraState tall = walkCamera(180, -10, 12); // from a saved viewpoint
    // Yaw 180 faces -y, yaw 90 faces +x, and yaw 0 faces +y with its right toward +x. Frames
    // longer than 0.5 s, zero, negative or non-finite move nothing. Q and E change height within
    // [2, 10]; the tall row shows sinking at 2.5 ft a second (12 to 10.75 in 0.5 s). The pad's
    // offset is a direction of at most unit length, and with W it still caps at 5 yd a second.
    const Row rows[] = {
        {"W for one second downrange", walkCamera(180), w, {}, 60, 1.0 / 60, 0, -5, 6},
        {"W and D diagonally, not faster", walkCamera(180), wd, {}, 60, 1.0 / 60, -diagonal, -diagonal, 6},
        {"W and S cancel", walkCamera(180), ws, {}, 60, 1.0 / 60, 0, 0, 6},
        {"W looking toward +x", walkCamera(90), w, {}, 1, 0.5, 2.5, 0, 6},
        {"D looking uprange goes toward +x", walkCamera(0), d, {}, 1, 0.5, 2.5, 0, 6},
        {"A looking downrange goes toward +x", walkCamera(180), a, {}, 1, 0.5, 2.5, 0, 6},
        {"Q for ten seconds stops at 10 ft", walkCamera(), q, {}, 20, 0.5, 0, 0, 10},
        {"E for ten seconds stops at 2 ft", walkCamera(), e, {}, 20, 0.5, 0, 0, 2},
        {"Q and E cancel", walkCamera(), qe, {}, 4, 0.5, 0, 0, 6},
        {"a frame of exactly 0.5 s moves", walkCamera(180), w, {}, 1, 0.5, 0, -2.5, 6},
        {"a 0.6 s stall moves nothing", walkCamera(180), w, {}, 1, 0.6, 0, 0, 6},
        {"a frame of 0 s moves nothing", walkCamera(180), w, {}, 1, 0.0, 0, 0, 6},
        {"a backward frame moves nothing", walkCamera(180), w, {}, 1, -0.1, 0, 0, 6},
        {"a non-finite frame moves nothing", walkCamera(180), w, {}, 1, kNaN, 0, 0, 6},
        {"pad at its top edge walks ahead at full speed", walkCamera(180), {}, {0, -1}, 60, 1.0 / 60, 0, -5, 6},
        {"pad and W together are not faster", walkCamera(180), w, {0, -1}, 60, 1.0 / 60, 0, -5, 6},
        {"pad half right strafes at half speed", walkCamera(180), {}, {0.5, 0}, 60, 1.0 / 60, -2.5, 0, 6},
        // An eye above the limit stays up while walking and only moves
        // back toward the range.
        {"tall eye walks at its height", tall, w, {}, 1, 0.5, 0, -2.5, 12},
        {"tall eye rising stays", tall, q, {}, 1, 0.5, 0, 0, 12},
        {"tall eye sinking comes down", tall, e, {}, 1, 0.5, 0, 0, 10.75},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        CameraState camera = row.start;
        for (int i = 0; i < row.frames; ++i)
            camera = applyWalk(camera, row.keys, row.pad, row.frameSeconds);
        // Built from the start state, so the check also proves yaw, pitch and every orbit field
        // stayed untouched.
        CameraState expected = row.start;
        expected.x = row.x;
        expected.y = row.y;
        expected.heightFeet = row.heightFeet;
        // A looser tolerance, since sixty summed frames gather rounding error.
        expectCameraNear(camera, expected, 1e-6);
    }
}

} // namespace
} // namespace vellomar
