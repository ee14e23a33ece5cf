/*
 * Drives a WalkPad with sent mouse, touch and cancel events and checks the knob vector it reports,
 * both through knob() and through the changed signal that RecordedPad collects. The pad is 132
 * pixels square, so its centre (66, 66) is the zero vector and 66 pixels is one unit, with y
 * growing downward as on screen: (66, 0) gives (0, -1). The later tests install the pad over a
 * view through a ProviderContainer and a ViewportCameraInput. They check where it sits, when it
 * shows, which palette it takes across themes, and that its vector moves the camera once frames
 * tick.
 */
#include <gtest/gtest.h>

#include "features/editor/application/view_settings.h"
#include "features/editor/presentation/viewport/frame_ticker.h"
#include "features/editor/presentation/viewport/viewport_camera_input.h"
#include "features/editor/presentation/viewport/walk_pad.h"
#include "core/theme/app_theme.h"
#include "support/task_helpers.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPointingDevice>
#include <QTest>
#include <QTouchEvent>

#include <cmath>
#include <vector>

namespace vellomar {
namespace {

// QApplication::sendEvent delivers the event at once, so the pad has handled it by the time this
// returns and the test can read knob() straight after.
void sendMouse(QWidget* widget, QEvent::Type type, QPointF position, Qt::MouseButton button, Qt::MouseButtons buttons)
{
    QMouseEvent event(type, position, widget->mapToGlobal(position), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(widget, &event);
}

// Allows 1e-9 of error on each axis; each failure message prints the other coordinate to show
// which point was off.
void expectPointNear(QPointF actual, QPointF expected)
{
    EXPECT_NEAR(actual.x(), expected.x(), 1e-9) << "y " << actual.y();
    EXPECT_NEAR(actual.y(), expected.y(), 1e-9) << "x " << actual.x();
}

// A pad with its vectors recorded.
struct RecordedPad {
    RecordedPad()
    {
        // Records every emission, including a repeat of the vector already held, which the count
        // check further down depends on.
        QObject::connect(&pad, &WalkPad::changed, [this](QPointF v) { vectors.push_back(v); });
    }
    WalkPad pad;
    std::vector<QPointF> vectors;
};

TEST(WalkPad, PressAndMoveSetTheKnobWithinTheUnitCircle)
{
    RecordedPad recorded;
    WalkPad& pad = recorded.pad;
    ASSERT_EQ(pad.size(), QSize(132, 132));
    struct Row {
        QPointF at;
        QPointF vector;
    };
    // For the corner (132, 132) the offset is (66, 66), which is (1, 1) in units, of length
    // sqrt(2); held to the unit circle it becomes (d, d).
    const double d = std::sqrt(0.5);
    const Row rows[] = {
        {{66, 66}, {0, 0}},       {{66, 0}, {0, -1}},  {{132, 66}, {1, 0}},     {{99, 66}, {0.5, 0}},
        {{66, 33}, {0, -0.5}},    {{132, 132}, {d, d}}, {{-200, 66}, {-1, 0}}, // outside: still pushed, clamped
        {{66, 500}, {0, 1}},
    };
    // The press at the centre holds the button down for the moves that follow and emits one vector
    // of its own.
    sendMouse(&pad, QEvent::MouseButtonPress, rows[0].at, Qt::LeftButton, Qt::LeftButton);
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.at.x() << ", " << row.at.y());
        sendMouse(&pad, QEvent::MouseMove, row.at, Qt::NoButton, Qt::LeftButton);
        expectPointNear(pad.knob(), row.vector);
        ASSERT_FALSE(recorded.vectors.empty());
        expectPointNear(recorded.vectors.back(), row.vector);
    }
    // One vector for the press plus one for each of the eight moves gives nine, because even the
    // move to (66, 66), which repeats (0, 0), emits.
    EXPECT_EQ(recorded.vectors.size(), std::size(rows) + 1);

    // A hover (no button) changes nothing; the release lets go.
    sendMouse(&pad, QEvent::MouseMove, {66, 0}, Qt::NoButton, Qt::NoButton);
    // The knob keeps the last pushed value, (0, 1) from the (66, 500) row.
    expectPointNear(pad.knob(), {0, 1});
    sendMouse(&pad, QEvent::MouseButtonRelease, {66, 500}, Qt::LeftButton, Qt::NoButton);
    EXPECT_TRUE(pad.knob().isNull());
    EXPECT_TRUE(recorded.vectors.back().isNull());

    // Any button pushes the knob.
    sendMouse(&pad, QEvent::MouseButtonPress, {0, 66}, Qt::RightButton, Qt::RightButton);
    // A press alone also sets the knob: (0, 66) is 66 pixels left of centre, giving (-1, 0).
    expectPointNear(pad.knob(), {-1, 0});
}

TEST(WalkPad, TouchesPushTheKnobAndEndingOrCancellingLetsGo)
{
    // Once a touch device is registered, touchScreenPresent() reports true.
    QPointingDevice* touchScreen = QTest::createTouchDevice();
    EXPECT_TRUE(WalkPad::touchScreenPresent());

    RecordedPad recorded;
    WalkPad& pad = recorded.pad;
    pad.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&pad));

    QTest::touchEvent(&pad, touchScreen).press(0, QPoint(66, 0), &pad);
    expectPointNear(pad.knob(), {0, -1});
    QTest::touchEvent(&pad, touchScreen).move(0, QPoint(132, 66), &pad);
    expectPointNear(pad.knob(), {1, 0});
    QTest::touchEvent(&pad, touchScreen).release(0, QPoint(132, 66), &pad);
    EXPECT_TRUE(pad.knob().isNull());
    ASSERT_FALSE(recorded.vectors.empty());
    EXPECT_TRUE(recorded.vectors.back().isNull());

    QTest::touchEvent(&pad, touchScreen).press(1, QPoint(66, 132), &pad);
    expectPointNear(pad.knob(), {0, 1});
    // A TouchCancel with no touch points has to release the knob just as a release does.
    QTouchEvent cancel(QEvent::TouchCancel, touchScreen);
    QApplication::sendEvent(&pad, &cancel);
    EXPECT_TRUE(pad.knob().isNull());
    EXPECT_TRUE(recorded.vectors.back().isNull());
}

TEST(WalkPad, HidingAPushedPadLetsGo)
{
    RecordedPad recorded;
    recorded.pad.show();
    sendMouse(&recorded.pad, QEvent::MouseButtonPress, {66, 0}, Qt::LeftButton, Qt::LeftButton);
    // The button is still down, so only hiding can let go of the knob here.
    recorded.pad.hide();
    EXPECT_TRUE(recorded.pad.knob().isNull());
    ASSERT_FALSE(recorded.vectors.empty());
    EXPECT_TRUE(recorded.vectors.back().isNull());
}

TEST(WalkPad, DrawsTheKnobWhereItIsPushedInThePrimaryColour)
{
    WalkPad pad;
    QPalette palette;
    palette.setColor(QPalette::Window, Qt::white);
    palette.setColor(QPalette::WindowText, Qt::black);
    palette.setColor(QPalette::Highlight, QColor(255, 0, 0));
    pad.setPalette(palette);
    pad.setAutoFillBackground(true);

    // The Highlight colour set above is pure red, so only red-dominant pixels count as knob.
    auto isKnob = [](QColor c) { return c.red() > 200 && c.green() < 80 && c.blue() < 80; };
    QImage idle = pad.grab().toImage();
    EXPECT_TRUE(isKnob(idle.pixelColor(66, 66)));
    // The pad's disc is a faint grey, its outline darker.
    const QColor disc = idle.pixelColor(66, 12);
    EXPECT_FALSE(isKnob(disc));
    EXPECT_LT(disc.lightness(), 255);
    EXPECT_GT(disc.lightness(), 180);

    sendMouse(&pad, QEvent::MouseButtonPress, {132, 66}, Qt::LeftButton, Qt::LeftButton);
    QImage pushed = pad.grab().toImage();
    EXPECT_FALSE(isKnob(pushed.pixelColor(66, 66)));
    EXPECT_TRUE(isKnob(pushed.pixelColor(107, 66))); // 66 + 0.62 x 66
}

TEST(WalkPad, InstalledPadSitsInTheCornerInWalkModeOnTouchScreensOnly)
{
    ProviderContainer container;
    ViewportCameraInput input(container);
    StateCell<CameraState>& camera = container.get(cameraStateProvider);
    camera.setState(CameraState{}); // walk

    QWidget view;
    view.resize(800, 600);
    WalkPad* pad = WalkPad::install(&view, container, input, true);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    EXPECT_TRUE(pad->isVisible());
    // Both 800 - 644 - 132 and 600 - 444 - 132 equal 24, so the pad keeps a 24-pixel margin from
    // the bottom-right corner; after the resize, 400 - 244 - 132 and 300 - 144 - 132 keep it too.
    EXPECT_EQ(pad->geometry(), QRect(644, 444, 132, 132));
    view.resize(400, 300);
    // Polls for up to 2000 ms rather than checking once, so the new position may arrive after
    // resize() returns.
    EXPECT_TRUE(test::waitUntil([&] { return pad->geometry() == QRect(244, 144, 132, 132); }, 2000))
        << pad->geometry().x() << ", " << pad->geometry().y();

    // The pad feeds the camera input.
    sendMouse(pad, QEvent::MouseButtonPress, {66, 0}, Qt::LeftButton, Qt::LeftButton);
    // The installed pad passes its vector on to the input, so the top edge reads as (0, -1) there
    // as well.
    expectPointNear(input.walkPadVector(), {0, -1});

    // Orbit mode hides it, and a hidden pad walks nothing.
    CameraState orbit = camera.state();
    orbit.mode = CameraMode::orbit;
    camera.setState(orbit);
    EXPECT_FALSE(pad->isVisible());
    // Hiding the pad releases it, which clears the vector held by the input.
    EXPECT_TRUE(input.walkPadVector().isNull());
    CameraState walk = orbit;
    walk.mode = CameraMode::walk;
    camera.setState(walk);
    EXPECT_TRUE(pad->isVisible());

    // Without a touch screen there is no pad to see.
    QWidget desktopView;
    desktopView.resize(800, 600);
    // The pad is created even without a touch screen; it just stays hidden once the view is shown.
    WalkPad* hiddenPad = WalkPad::install(&desktopView, container, input, false);
    desktopView.show();
    EXPECT_FALSE(hiddenPad->isVisible());
}

TEST(WalkPad, TakesEachNewThemeOverAViewThatKeepsItsOwnPalette)
{
    ProviderContainer container;
    ViewportCameraInput input(container);
    // The 3D view keeps the palette it started with through a change of
    // theme, as the application applies one.
    QWidget view;
    QPalette own = view.palette();
    // With every resolve bit set, the view counts all its colour roles as its own and does not
    // inherit QApplication::setPalette; the pad still has to follow each scheme.
    own.setResolveMask(~QPalette::ResolveMask(0));
    view.setPalette(own);
    WalkPad* pad = WalkPad::install(&view, container, input, true);
    for (const ColorScheme* scheme : {&AppTheme::dark(), &AppTheme::light()}) {
        setCurrentColorScheme(*scheme);
        QApplication::setPalette(scheme->palette());
        EXPECT_EQ(pad->palette().color(QPalette::Highlight), scheme->primary);
        EXPECT_EQ(pad->palette().color(QPalette::WindowText), scheme->onSurface);
    }
}

TEST(WalkPad, KnobAtTheTopEdgeWalksAheadAtFullSpeedAndLettingGoStops)
{
    ProviderContainer container;
    ViewportCameraInput input(container);
    StateCell<CameraState>& camera = container.get(cameraStateProvider);
    CameraState start;
    start.mode = CameraMode::walk;
    start.yawDegrees = 90; // looking toward +x
    camera.setState(start);
    double now = 0.0;
    // The ticker reads its time from now, so each step() advances exactly the 1/60 s that frames()
    // adds.
    FrameTicker ticker(nullptr, [&] { return now; });
    QObject::connect(&ticker, &FrameTicker::tick, &input, &ViewportCameraInput::tick);
    ticker.start();
    auto frames = [&](int count) {
        for (int i = 0; i < count; ++i) {
            now += 1.0 / 60;
            ticker.step();
        }
    };

    WalkPad pad;
    QObject::connect(&pad, &WalkPad::changed, &input, &ViewportCameraInput::setWalkPadVector);
    sendMouse(&pad, QEvent::MouseButtonPress, {66, 0}, Qt::LeftButton, Qt::LeftButton);
    frames(60);
    // Sixty frames of 1/60 s make one second, and the top edge with yaw 90 walks along +x, so one
    // second at full speed covers 5 units.
    EXPECT_NEAR(camera.state().x, 5.0, 1e-6);
    EXPECT_NEAR(camera.state().y, 0.0, 1e-6);
    sendMouse(&pad, QEvent::MouseButtonRelease, {66, 0}, Qt::LeftButton, Qt::NoButton);
    frames(1);
    // One frame after the release adds nothing, so a released pad stops the walk within a frame.
    EXPECT_NEAR(camera.state().x, 5.0, 1e-6);
}

} // namespace
} // namespace vellomar
