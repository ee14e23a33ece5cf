/*
 * Tests of the viewport's camera input: wheel and trackpad zoom, native pinch, mouse drags, held
 * walking keys, the walk pad, multi-touch pinch and pan, and the frame ticker that drives walking.
 * The fixture owns a provider container whose camera state cell the input reads and writes. Its
 * FrameTicker runs on a fake clock, and its tick signal is connected to the input's tick, so
 * frames() advances time and makes walking happen deterministically. Each check reads the cell's
 * state after a call; listeners on the cell count notifications where a call must change nothing.
 */
#include <gtest/gtest.h>

#include "features/editor/application/view_settings.h"
#include "features/editor/presentation/viewport/frame_ticker.h"
#include "features/editor/presentation/viewport/viewport_camera_input.h"
#include "support/task_helpers.h"

#include <QKeyEvent>
#include <QNativeGestureEvent>
#include <QPointingDevice>
#include <QWheelEvent>

namespace vellomar {
namespace {

CameraState orbitAt(double distance)
{
    // An orbit camera looking at (0, -20) from the given distance; every other field keeps its
    // default.
    CameraState camera;
    camera.mode = CameraMode::orbit;
    camera.orbitTargetX = 0;
    camera.orbitTargetY = -20;
    camera.orbitDistance = distance;
    return camera;
}

CameraState walkAt(double yaw, double heightFeet = 6.0)
{
    // A walk camera with yaw and eye height; the position keeps its default, from which the
    // walking tests measure.
    CameraState camera;
    camera.mode = CameraMode::walk;
    camera.yawDegrees = yaw;
    camera.heightFeet = heightFeet;
    return camera;
}

QWheelEvent wheelEvent(QPoint angleDelta, QPoint pixelDelta = {})
{
    // A pixel delta makes the event a trackpad scroll update; without one it has no scroll phase,
    // like a plain wheel notch.
    return QWheelEvent(QPointF(100, 100), QPointF(100, 100), pixelDelta, angleDelta, Qt::NoButton, Qt::NoModifier,
                       pixelDelta.isNull() ? Qt::NoScrollPhase : Qt::ScrollUpdate, false);
}

QKeyEvent keyEvent(QEvent::Type type, int key, bool autoRepeat = false)
{
    // No modifiers and no text; autoRepeat marks the event as a key repeat.
    return QKeyEvent(type, key, Qt::NoModifier, QString(), autoRepeat);
}

// The view's camera input with a fake clock driving its ticker.
class CameraInputTest : public testing::Test {
protected:
    // The ticker's clock reads now, so only frames() moves time; connecting and starting it here
    // leaves each test only to set the camera and advance frames.
    CameraInputTest() : input(container), ticker(nullptr, [this] { return now; })
    {
        QObject::connect(&ticker, &FrameTicker::tick, &input, &ViewportCameraInput::tick);
        ticker.start();
    }

    // The camera cell the input reads and writes; tests set it directly and read the result back.
    StateCell<CameraState>& cell() { return container.get(cameraStateProvider); }
    const CameraState& camera() { return cell().state(); }
    void setCamera(const CameraState& state) { cell().setState(state); }

    void frames(int count, double seconds)
    {
        // Each frame advances the fake clock, then steps the ticker once; frames(60, 1.0 / 60) is
        // one second.
        for (int i = 0; i < count; ++i) {
            now += seconds;
            ticker.step();
        }
    }

    // Declared before input, which is built from it; members are initialised in declaration order.
    ProviderContainer container;
    ViewportCameraInput input;
    // Any start works, since ticks carry the time since start.
    double now = 1000.0;
    FrameTicker ticker;
};

TEST_F(CameraInputTest, WheelAndTrackpadScrollZoomWithinTheLimits)
{
    struct Row {
        const char* what;
        CameraState start;
        QPoint angle;
        QPoint pixels;
        double distance;
        double heightFeet;
    };
    const CameraState fitted = CameraState::defaultForBay(100, 60);
    // One notch is 120 angle units: 2 yd on the orbit distance, 0.3 ft on the walk height. Where a
    // pixel delta is present it is used instead of the notch: 100 pixels lower the walk eye 1.5 ft
    // and push the orbit eye out to its cap of 80.
    const Row rows[] = {
        {"notch toward the user moves the orbit eye 2 yd away", orbitAt(30), {0, -120}, {}, 32, 6},
        {"notch away brings it 2 yd closer", orbitAt(30), {0, 120}, {}, 28, 6},
        {"trackpad delta of 100 from 30 is capped at 80", orbitAt(30), {0, -120}, {0, -100}, 80, 6},
        {"trackpad delta of 100 lowers the walk eye to 4.5 ft", walkAt(180), {}, {0, -100}, 30, 4.5},
        {"walk notch toward the user", walkAt(180), {0, -120}, {}, 30, 5.7},
        {"far bay, notch away from it keeps the distance", fitted, {0, -120}, {}, fitted.orbitDistance, 6},
        {"far bay, notch toward it comes 2 yd closer", fitted, {0, 120}, {}, fitted.orbitDistance - 2, 6},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        setCamera(row.start);
        input.wheel(wheelEvent(row.angle, row.pixels));
        EXPECT_NEAR(camera().orbitDistance, row.distance, 1e-9);
        EXPECT_NEAR(camera().heightFeet, row.heightFeet, 1e-9);
    }

    // Horizontal scrolling leaves the camera alone and notifies nobody.
    setCamera(orbitAt(30));
    QObject context;
    int changes = 0;
    // Counts notifications while the context object lives; horizontal scrolling must send none.
    cell().listen(&context, [&](const CameraState&) { ++changes; });
    input.wheel(wheelEvent({120, 0}));
    input.wheel(wheelEvent({}, {40, 0}));
    EXPECT_EQ(changes, 0);
    EXPECT_EQ(camera(), orbitAt(30));
}

TEST_F(CameraInputTest, TrackpadPinchZoomsAndOtherNativeGesturesAreLeft)
{
    setCamera(orbitAt(30));
    const QPointingDevice* device = QPointingDevice::primaryPointingDevice();
    QNativeGestureEvent spread(Qt::ZoomNativeGesture, device, 2, {100, 100}, {100, 100}, {100, 100}, 0.1, {});
    EXPECT_TRUE(input.nativeGesture(spread));
    // A spread of 0.1 takes the eye from 30 to 25, and a pinch of -0.3 takes it from 25 to 40: 5
    // yd for each 0.1, either way.
    EXPECT_NEAR(camera().orbitDistance, 25.0, 1e-9);

    QNativeGestureEvent pinch(Qt::ZoomNativeGesture, device, 2, {100, 100}, {100, 100}, {100, 100}, -0.3, {});
    EXPECT_TRUE(input.nativeGesture(pinch));
    EXPECT_NEAR(camera().orbitDistance, 40.0, 1e-9);

    QNativeGestureEvent rotate(Qt::RotateNativeGesture, device, 2, {100, 100}, {100, 100}, {100, 100}, 15, {});
    // Returning false leaves the rotation gesture to other handlers, and the distance is
    // untouched.
    EXPECT_FALSE(input.nativeGesture(rotate));
    EXPECT_NEAR(camera().orbitDistance, 40.0, 1e-9);
}

TEST_F(CameraInputTest, DragsFollowTheModeAndButtons)
{
    setCamera(orbitAt(30));
    // In orbit mode a left drag turns the view, 100 px to 30 degrees of azimuth; a middle drag
    // does not turn it.
    input.dragCamera({100, 0}, Qt::LeftButton);
    EXPECT_NEAR(camera().orbitAzimuth, 30.0, 1e-9);
    input.dragCamera({100, 100}, Qt::MiddleButton);
    EXPECT_NEAR(camera().orbitAzimuth, 30.0, 1e-9);
    // A right drag pans: 20 px each way moves the target 1 yd, toward -x for a rightward drag and
    // toward +y for a downward one.
    input.dragCamera({20, 20}, Qt::RightButton);
    EXPECT_NEAR(camera().orbitTargetX, -1.0, 1e-9);
    EXPECT_NEAR(camera().orbitTargetY, -19.0, 1e-9);

    setCamera(walkAt(180));
    // In walk mode the middle button turns instead, 100 px to 20 degrees of yaw.
    input.dragCamera({100, 0}, Qt::MiddleButton);
    EXPECT_NEAR(camera().yawDegrees, 200.0, 1e-9);
}

TEST_F(CameraInputTest, HeldWKeyWalksFiveYardsInOneSecondOfFrames)
{
    setCamera(walkAt(180));
    EXPECT_TRUE(input.keyPress(keyEvent(QEvent::KeyPress, Qt::Key_W)));
    // At yaw 180 forward is -y, so one second of frames walks 5 yd.
    frames(60, 1.0 / 60);
    EXPECT_NEAR(camera().y, -5.0, 1e-6);
    EXPECT_NEAR(camera().x, 0.0, 1e-6);

    // W and D together: 5 yd diagonally, not 7.07.
    setCamera(walkAt(180));
    // W is still held, since setting the camera releases no keys, so D adds to it.
    input.pressKey(Qt::Key_D);
    frames(60, 1.0 / 60);
    // Five yards along the diagonal shows the combined direction is normalised.
    EXPECT_NEAR(std::hypot(camera().x, camera().y), 5.0, 1e-6);
    EXPECT_LT(camera().x, 0.0); // screen right, looking downrange
}

TEST_F(CameraInputTest, KeyRepeatsKeepTheKeyHeldAndAreHandled)
{
    setCamera(walkAt(180));
    EXPECT_TRUE(input.keyPress(keyEvent(QEvent::KeyPress, Qt::Key_W)));
    // X11 auto-repeat: a release and a press, both marked as repeats.
    for (int i = 0; i < 5; ++i) {
        EXPECT_TRUE(input.keyRelease(keyEvent(QEvent::KeyRelease, Qt::Key_W, true)));
        EXPECT_TRUE(input.keyPress(keyEvent(QEvent::KeyPress, Qt::Key_W, true)));
        EXPECT_TRUE(input.isHeld(Qt::Key_W));
        frames(6, 1.0 / 60);
    }
    // Five rounds of six frames make half a second at 5 yd per second; the repeat releases never
    // stopped the walk.
    EXPECT_NEAR(camera().y, -2.5, 1e-6);

    EXPECT_TRUE(input.keyRelease(keyEvent(QEvent::KeyRelease, Qt::Key_W)));
    EXPECT_FALSE(input.isHeld(Qt::Key_W));
    // After the real release, half a second more moves nothing.
    frames(30, 1.0 / 60);
    EXPECT_NEAR(camera().y, -2.5, 1e-6);

    // Other keys are left to the view and its screen; a key never held is
    // not answered on release.
    EXPECT_FALSE(input.keyPress(keyEvent(QEvent::KeyPress, Qt::Key_X)));
    EXPECT_FALSE(input.keyPress(keyEvent(QEvent::KeyPress, Qt::Key_BracketLeft)));
    EXPECT_FALSE(input.keyRelease(keyEvent(QEvent::KeyRelease, Qt::Key_X)));
    EXPECT_FALSE(input.keyRelease(keyEvent(QEvent::KeyRelease, Qt::Key_S)));
    // A repeat of a walking key that was never pressed holds nothing.
    EXPECT_TRUE(input.keyPress(keyEvent(QEvent::KeyPress, Qt::Key_S, true)));
    EXPECT_FALSE(input.isHeld(Qt::Key_S));
}

TEST_F(CameraInputTest, WalkingKeysMapToDirections)
{
    struct Row {
        int key;
        double x, y, heightFeet;
    };
    // Half a second at yaw 90 (looking toward +x).
    const Row rows[] = {
        {Qt::Key_W, 2.5, 0, 6}, {Qt::Key_Up, 2.5, 0, 6},      {Qt::Key_S, -2.5, 0, 6},   {Qt::Key_Down, -2.5, 0, 6},
        {Qt::Key_D, 0, -2.5, 6}, {Qt::Key_Right, 0, -2.5, 6}, {Qt::Key_A, 0, 2.5, 6},    {Qt::Key_Left, 0, 2.5, 6},
        {Qt::Key_Q, 0, 0, 7.25}, {Qt::Key_E, 0, 0, 4.75},
    };
    // At yaw 90 forward is +x and right is -y; half a second covers 2.5 yd, and Q and E move the
    // eye 1.25 ft up or down.
    for (const Row& row : rows) {
        SCOPED_TRACE(QKeySequence(row.key).toString().toStdString());
        setCamera(walkAt(90));
        ASSERT_TRUE(input.pressKey(row.key));
        frames(30, 1.0 / 60);
        EXPECT_NEAR(camera().x, row.x, 1e-6);
        EXPECT_NEAR(camera().y, row.y, 1e-6);
        EXPECT_NEAR(camera().heightFeet, row.heightFeet, 1e-6);
        // Released at the end of each row, so the next row starts with no key held.
        EXPECT_TRUE(input.releaseKey(row.key));
    }
}

TEST_F(CameraInputTest, TickerDropsStalledFramesAndWalksOnlyInWalkMode)
{
    setCamera(walkAt(180));
    input.pressKey(Qt::Key_Q);
    frames(200, 0.05); // ten seconds
    // Rising at 2.5 ft per second would reach 31 ft; the eye ends at 10 instead, where its height
    // stops.
    EXPECT_NEAR(camera().heightFeet, 10.0, 1e-9);

    input.releaseKey(Qt::Key_Q);
    input.pressKey(Qt::Key_W);
    // A 0.6 s gap is treated as a stall and moves nothing; the next 0.1 s frame walks the usual
    // 0.5 yd.
    frames(1, 0.6);
    EXPECT_NEAR(camera().y, 0.0, 1e-9);
    frames(1, 0.1);
    EXPECT_NEAR(camera().y, -0.5, 1e-9);

    // The ticker keeps time while nothing walks, so the first walking frame
    // after a pause is a normal one.
    input.releaseHeldKeys();
    frames(100, 1.0 / 60);
    input.pressKey(Qt::Key_W);
    frames(1, 0.1);
    // After 100 idle frames a 0.1 s frame again walks 0.5 yd, from -0.5 to -1.0.
    EXPECT_NEAR(camera().y, -1.0, 1e-9);

    // Orbit mode: held keys move nothing and notify nobody.
    setCamera(orbitAt(30));
    QObject context;
    int changes = 0;
    cell().listen(&context, [&](const CameraState&) { ++changes; });
    // W is still held here, so these frames tick with a walking key down while in orbit mode.
    frames(30, 1.0 / 60);
    EXPECT_EQ(changes, 0);
    EXPECT_EQ(camera(), orbitAt(30));
}

TEST_F(CameraInputTest, WalkPadVectorWalksUntilLetGo)
{
    setCamera(walkAt(180));
    // (0, -1) walks forward at the same 5 yd per second as W; an empty vector stops the walk.
    input.setWalkPadVector({0, -1});
    frames(60, 1.0 / 60);
    EXPECT_NEAR(camera().y, -5.0, 1e-6);
    input.setWalkPadVector({});
    frames(60, 1.0 / 60);
    EXPECT_NEAR(camera().y, -5.0, 1e-6);
}

TEST_F(CameraInputTest, TwoTouchesPinchAndPanTheOrbitCamera)
{
    setCamera(orbitAt(30));
    auto first = input.trackTouchDown(1, {100, 100});
    // A single touch is not a camera gesture and ends nothing.
    EXPECT_FALSE(first.cameraGesture);
    EXPECT_FALSE(first.endSinglePointerGesture);

    auto second = input.trackTouchDown(2, {200, 100});
    // The second touch starts the camera gesture and ends whatever single-pointer gesture the view
    // had begun.
    EXPECT_TRUE(second.cameraGesture);
    EXPECT_TRUE(second.endSinglePointerGesture);
    EXPECT_TRUE(input.twoFingerGestureOn());

    // A third touch joins the gesture without starting it again.
    auto third = input.trackTouchDown(3, {300, 300});
    EXPECT_TRUE(third.cameraGesture);
    EXPECT_FALSE(third.endSinglePointerGesture);

    // The first move only takes the measure.
    EXPECT_TRUE(input.trackTouchMove(2, {210, 100}));
    EXPECT_EQ(camera(), orbitAt(30));
    // Spreading by 20 px brings the eye 10 yd closer; the midpoint moved
    // 10 px right, panning the target 0.5 yd toward -x.
    EXPECT_TRUE(input.trackTouchMove(2, {230, 100}));
    // The finger distance went from 110 to 130 px, 0.5 yd closer per pixel; the midpoint moved
    // from (155, 100) to (165, 100), panning 0.05 yd per pixel.
    EXPECT_NEAR(camera().orbitDistance, 20.0, 1e-9);
    EXPECT_NEAR(camera().orbitTargetX, -0.5, 1e-9);
    EXPECT_NEAR(camera().orbitTargetY, -20.0, 1e-9);
    // Jitter of 0.4 px zooms nothing (the midpoint still pans).
    EXPECT_TRUE(input.trackTouchMove(2, {230.4, 100}));
    EXPECT_NEAR(camera().orbitDistance, 20.0, 1e-9);
    // The third touch is not part of the pinch.
    EXPECT_TRUE(input.trackTouchMove(3, {500, 500}));
    EXPECT_NEAR(camera().orbitDistance, 20.0, 1e-9);

    // The releases belong to the camera until the last touch is up.
    EXPECT_TRUE(input.trackTouchUp(3));
    EXPECT_TRUE(input.trackTouchUp(1));
    EXPECT_TRUE(input.twoFingerGestureOn());
    EXPECT_TRUE(input.trackTouchUp(2));
    EXPECT_FALSE(input.twoFingerGestureOn());
    EXPECT_FALSE(input.isTrackedTouch(2));
    // Once the last touch is up, pointer 2 is forgotten, so a second release of it is not
    // answered.
    EXPECT_FALSE(input.trackTouchUp(2));
}

TEST_F(CameraInputTest, OneTouchIsLeftToTheViewAndPinchStartsFromPresentPositions)
{
    setCamera(orbitAt(30));
    EXPECT_FALSE(input.trackTouchDown(1, {100, 100}).cameraGesture);
    EXPECT_TRUE(input.isTrackedTouch(1));
    // A one-finger drag is the view's: not steered, but followed.
    EXPECT_FALSE(input.trackTouchMove(1, {300, 100}));
    EXPECT_EQ(camera(), orbitAt(30));

    // The second finger lands 100 px from where the first is now.
    EXPECT_TRUE(input.trackTouchDown(2, {400, 100}).cameraGesture);
    EXPECT_TRUE(input.trackTouchMove(2, {401, 100}));
    EXPECT_TRUE(input.trackTouchMove(1, {302, 100}));
    // 101 px -> 99 px: closer fingers move the eye 1 yd away, not a jump
    // from the first finger's old press position.
    EXPECT_NEAR(camera().orbitDistance, 31.0, 1e-9);

    EXPECT_TRUE(input.trackTouchUp(1));
    EXPECT_TRUE(input.trackTouchUp(2));

    // A cancel forgets every touch; the next touch starts afresh.
    input.trackTouchDown(3, {0, 0});
    input.trackTouchDown(4, {50, 0});
    // Returns true because touches were tracked; the second call finds nothing to cancel.
    EXPECT_TRUE(input.cancelTouches());
    EXPECT_FALSE(input.twoFingerGestureOn());
    EXPECT_FALSE(input.isTrackedTouch(3));
    EXPECT_FALSE(input.trackTouchDown(3, {0, 0}).cameraGesture);
    EXPECT_FALSE(input.cancelTouches());

    // A lone touch's release goes on to the view.
    input.trackTouchDown(5, {10, 10});
    EXPECT_FALSE(input.trackTouchUp(5));
    // Unknown pointers are not the touch tracking's.
    EXPECT_FALSE(input.trackTouchMove(9, {1, 1}));
    EXPECT_FALSE(input.trackTouchUp(9));
}

TEST_F(CameraInputTest, SpreadingFingersRaisesTheWalkEyeWithoutPanning)
{
    setCamera(walkAt(180));
    input.trackTouchDown(1, {100, 100});
    input.trackTouchDown(2, {200, 100});
    // The first move only takes the measure and leaves the camera alone.
    input.trackTouchMove(2, {200, 100});
    input.trackTouchMove(2, {300, 200});
    const double spread = std::hypot(200.0, 100.0) - 100.0;
    // The finger distance grows from 100 to about 223.6 px; at 0.015 ft per pixel the eye rises
    // about 1.85 ft, and the orbit target stays as it was.
    EXPECT_NEAR(camera().heightFeet, 6.0 + 0.015 * spread, 1e-9);
    EXPECT_EQ(camera().orbitTargetX, walkAt(180).orbitTargetX);
    EXPECT_EQ(camera().orbitTargetY, walkAt(180).orbitTargetY);
}

TEST(FrameTicker, TicksWithTheTimeSinceStart)
{
    double now = 50.0;
    FrameTicker ticker(nullptr, [&] { return now; });
    std::vector<double> ticks;
    QObject::connect(&ticker, &FrameTicker::tick, [&](double elapsed) { ticks.push_back(elapsed); });
    // Stepping before start emits nothing.
    ticker.step(); // not started
    EXPECT_TRUE(ticks.empty());
    ticker.start();
    EXPECT_TRUE(ticker.isActive());
    now = 50.25;
    ticker.step();
    now = 51.0;
    ticker.step();
    ASSERT_EQ(ticks.size(), 2u);
    // Ticks carry time since start, not since the previous tick: 0.25, then 1.0.
    EXPECT_DOUBLE_EQ(ticks[0], 0.25);
    EXPECT_DOUBLE_EQ(ticks[1], 1.0);
    ticker.stop();
    // After stop, steps emit nothing again.
    ticker.step();
    EXPECT_EQ(ticks.size(), 2u);
}

TEST(FrameTicker, FramesArriveFromItsTimer)
{
    // The default clock and its own timer, so frames arrive from the event loop.
    FrameTicker ticker;
    std::vector<double> ticks;
    QObject::connect(&ticker, &FrameTicker::tick, [&](double elapsed) { ticks.push_back(elapsed); });
    ticker.start();
    ASSERT_TRUE(test::waitUntil([&] { return ticks.size() >= 3; }, 5000));
    // Elapsed times never go backwards from one tick to the next.
    EXPECT_GE(ticks[0], 0.0);
    EXPECT_LE(ticks[0], ticks[1]);
    EXPECT_LE(ticks[1], ticks[2]);
}

} // namespace
} // namespace vellomar
