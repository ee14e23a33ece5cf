// The 3D view's pointer and key handling, fed synthetic events (no GL): the
// view is built and laid out but never shown.
#include <gtest/gtest.h>

#include "viewport_test_support.h"
#include "application/editor_test_support.h"
#include "viewport_widget_support.h"
#include "support/task_helpers.h"

#include "features/editor/application/library_drop.h"
#include "features/editor/application/stage_commands.h"
#include "features/editor/domain/picking.h"
#include "features/editor/domain/view_geometry.h"
#include "features/editor/presentation/viewport/stage_3d_viewport.h"
#include "features/editor/presentation/viewport/viewport_input.h"
#include "features/editor/presentation/viewport/walk_pad.h"
#include "features/editor/presentation/panels/multi_selection_panel.h"
#include "features/editor/presentation/panels/panel_widgets.h"
#include "features/editor/presentation/panels/properties_panel.h"
#include "features/library/data/prop_library_repository.h"
#include "features/runs/application/run_draw_controller.h"
#include "features/runs/application/run_edit_controller.h"
#include "features/runs/domain/local_run_kits.h"
#include "features/runs/presentation/run_edit_layer.h"
#include "features/runs/presentation/run_edit_panel.h"
#include "features/runs/presentation/run_panel_widgets.h"
#include "features/runs/presentation/run_preview.h"

#include <QAbstractButton>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QTouchEvent>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <functional>

namespace vellomar {
namespace {

using test::FakeViewportAssets;
using test::placed;
using test::ViewportHarness;


// Drives a Stage3DViewport laid out at 640 x 400 with synthetic mouse, key, wheel, focus and touch
// events, and checks what they do to the editor's document, selection, undo stack and camera. The
// fixture loads a fixed scene and an orbit camera into a ViewportHarness. It then reads positions
// back through the same projection and picking functions the view uses, so tests press at props'
// screen anchors instead of fixed pixels. Events go straight to the view, or to a RunEditLayer
// stacked over it, through QCoreApplication::sendEvent, so handling is synchronous except where a
// test polls with waitUntil. Many tests are tables of rows run on one fixture, so each row resets
// the scene, selection or camera it depends on before acting.
QString id(const char* text)
{
    return QString::fromLatin1(text);
}

// An orbit camera straight uprange of the floor point (0, -0.5) m, looking
// at it: the ray through the view's centre meets the floor exactly there.
CameraState orbitOverTheFrontLine()
{
    // Orbit mode, so target, distance, azimuth and polar angle decide the view; the wheel, drag
    // and pinch tests read orbitAzimuth, orbitDistance and the orbit target back from this state.
    CameraState camera;
    camera.mode = CameraMode::orbit;
    camera.orbitTargetX = 0.0;
    // The target is held in yards, so the floor point -0.5 m is divided by kMetersPerYard here,
    // while floorAt answers in metres; the fixture check expects y near -0.5.
    camera.orbitTargetY = -0.5 / kMetersPerYard;
    camera.orbitDistance = 10.0;
    // Drags add to this azimuth, 30 degrees for 100 px of floor drag in the click and locked-prop
    // tests, so several tests put this camera back before their next gesture.
    camera.orbitAzimuth = 0.0;
    camera.orbitPolar = 50.0;
    return camera;
}

// A 25 x 40 yd bay (left edge at -11.43 m) with two targets (t2 locked), a
// barrel turned 30 degrees, and a prop of a library entry nobody knows (m1:
// never hit, but it has an anchor for the selection box). Snapping on, foot
// grid.
class ViewportInputTest : public ::testing::Test {
protected:
    ViewportInputTest()
    {
        // Object order matters: t1 is objects[0] and t2 objects[1], which the numbering test uses,
        // and placed copies are read from the back of the list.
        StageScene scene = defaultScene();
        PropInstance locked = placed("t2", "uspsa-target-brown", -2.0, -4.0);
        // A locked prop can still be picked and selected, but the drag, handle, bracket and delete
        // tests show it is never moved, turned or removed.
        locked.locked = true;
        scene.objects = {placed("t1", "uspsa-target-brown", 2.0, -4.0), locked,
            placed("b1", "barrel-55gal", 0.0, -7.0, 30.0), placed("m1", "no-such-prop", -1.0, -2.0)};
        // The undo tests rely on a loaded scene starting with no recorded steps, as their
        // undoSteps assertions show.
        harness.controller().loadScene(scene);
        harness.camera().setState(orbitOverTheFrontLine());
        Stage3DViewportFields fields;
        fields.bay = scene.bay;
        // The view takes the bay through its fields; the run-tool test later changes the same
        // fields through setFields.
        view = std::make_unique<Stage3DViewport>(harness.container, fields);
        // The size fixes the projection every pixel in the tests depends on: centre (320, 200) is
        // the middle of this view.
        view->resize(640, 400);
    }

    EditorController& controller() { return harness.controller(); }
    // Looks the prop up by id in the current document on every call, so moves, undo and redo show
    // at once; a missing id throws, which turns a deleted or misnamed prop into a test error.
    const PropInstance& prop(const char* which)
    {
        for (const PropInstance& p : controller().state().document().objects) {
            if (p.id == QLatin1String(which))
                return p;
        }
        throw std::runtime_error("no such prop");
    }
    ScenePoint position(const char* which) { return {prop(which).x, prop(which).y}; }
    // Ids in selection order; tests compare whole vectors, so the order in which props were
    // selected is part of what they check.
    std::vector<QString> selection() { return controller().state().selectedObjectIds.ids(); }
    // Counts recorded commands only: live moves during a gesture add nothing until a release
    // records one.
    std::size_t undoSteps() { return controller().commandStack().undoCount(); }

    QPointF anchorOf(const char* which)
    {
        // Projects with the view's own camera and size, so a press at this point lands where the
        // view draws the prop; no anchor makes the test throw rather than press somewhere
        // arbitrary.
        const auto anchor = propAnchorScreenPos(prop(which), ScreenProjection(view->currentCamera(), view->viewSize()));
        if (!anchor)
            throw std::runtime_error("prop not shown");
        return *anchor;
    }
    std::optional<QString> hitAt(QPointF pixel)
    {
        // Picks with the harness camera and the library's entries by id; a prop whose entry is
        // absent, like m1, gives no hit.
        return hitTestProps(pixel, view->viewSize(), harness.camera().state(), controller().state().document().objects,
            harness.container.get(propLibraryRepositoryProvider).byId());
    }
    // The ray's result is dereferenced unchecked, so this is only called with pixels that look
    // down onto the floor.
    ScenePoint floorAt(QPointF pixel) { return *raycastToGroundPlane(pixel, view->viewSize(), harness.camera().state()); }

    void mouse(QEvent::Type type, QPointF at, Qt::MouseButton button, Qt::MouseButtons buttons,
        Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        // Local and window positions are both `at` and the global one comes from mapToGlobal; for
        // moves the caller passes NoButton as the button and the held ones in `buttons`, as Qt
        // does.
        QMouseEvent event(type, at, at, view->mapToGlobal(at), button, buttons, modifiers);
        QCoreApplication::sendEvent(view.get(), &event);
    }
    void press(QPointF at, Qt::MouseButton button = Qt::LeftButton, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        // At a press the pressed button is the only one held, so button and buttons are the same.
        mouse(QEvent::MouseButtonPress, at, button, button, modifiers);
    }
    // Holds the left button by default, so a bare moveTo continues a left-button drag.
    void moveTo(QPointF at, Qt::MouseButtons held = Qt::LeftButton) { mouse(QEvent::MouseMove, at, Qt::NoButton, held); }
    void release(QPointF at, Qt::MouseButton button = Qt::LeftButton)
    {
        // Nothing is held after a release, hence NoButton in `buttons`.
        mouse(QEvent::MouseButtonRelease, at, button, Qt::NoButton);
    }
    // Press, a few moves on the way, release at `to`.
    void drag(QPointF from, QPointF to, Qt::MouseButton button = Qt::LeftButton,
        Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        press(from, button, modifiers);
        // Quarter steps ending exactly at `to`, so the release lands where the last move did and
        // the whole distance counts; the dragging button is passed as the held one.
        for (int i = 1; i <= 4; ++i)
            moveTo(from + (to - from) * (i / 4.0), button);
        release(to, button);
    }
    // Sends a key event; answers whether the view took it.
    bool key(QEvent::Type type, int code, Qt::KeyboardModifiers modifiers = Qt::NoModifier, bool autoRepeat = false)
    {
        QKeyEvent event(type, code, modifiers, QString(), autoRepeat);
        QCoreApplication::sendEvent(view.get(), &event);
        // sendEvent is synchronous, so the accepted flag read here is what the view's handler left
        // on the event.
        return event.isAccepted();
    }
    bool tap(int code, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        // Only the press's answer is returned; the release is still sent so no walking key stays
        // held after a tap.
        const bool taken = key(QEvent::KeyPress, code, modifiers);
        key(QEvent::KeyRelease, code, modifiers);
        return taken;
    }

    // Declaration order builds assets before the harness that takes them, and both before the view
    // made in the constructor body.
    std::shared_ptr<FakeViewportAssets> assets = std::make_shared<FakeViewportAssets>();
    ViewportHarness harness{assets};
    std::unique_ptr<Stage3DViewport> view;
    // The camera is aimed so this pixel sees floor point (0, -0.5) m and no prop.
    const QPointF centre{320, 200};
    // A floor pixel near the lower right, away from every prop: clicks here clear the selection or
    // place a duplicate, drags from here turn or pan the camera.
    const QPointF emptyFloor{560, 360};
};

// Guards the geometry the later tests rely on: if props overlapped on screen or the centre saw a
// prop, the tests below would fail for the wrong reason.
TEST_F(ViewportInputTest, TheSceneIsLaidOutAsTheTestsAssume)
{
    // Locked t2 is still hit, so picking and locking are separate.
    for (const char* which : {"t1", "t2", "b1"})
        EXPECT_EQ(hitAt(anchorOf(which)), id(which)) << which;
    // m1 has an anchor but no hit, which lets the selection box tests enclose it without a press
    // ever landing on it.
    EXPECT_FALSE(hitAt(anchorOf("m1")));
    EXPECT_FALSE(hitAt(emptyFloor));
    EXPECT_FALSE(hitAt(centre));
    const ScenePoint underCentre = floorAt(centre);
    // Exactly zero: at azimuth 0 over x = 0 the centre ray has no sideways part.
    EXPECT_EQ(underCentre.x, 0.0);
    EXPECT_NEAR(underCentre.y, -0.5, 1e-6);
}

TEST_F(ViewportInputTest, DraggedTargetLandsOnTheSnappedPointUnderThePointerAndOneUndoPutsItBack)
{
    // Snapping is on by default, so the drop point under the centre is snapped before it is
    // stored.
    drag(anchorOf("t1"), centre);
    // (0, -0.5) on the foot grid of a 25 yd bay; the grab offset is not kept.
    EXPECT_NEAR(position("t1").x, 0.1524, 1e-9);
    EXPECT_NEAR(position("t1").y, -0.6096, 1e-9);
    EXPECT_EQ(selection(), std::vector<QString>{id("t1")});
    ASSERT_EQ(undoSteps(), 1u);
    // The single step must be a MoveObjectCommand; index 0 is the only entry.
    EXPECT_TRUE(dynamic_cast<const MoveObjectCommand*>(controller().commandStack().undoList()[0].get()));
    EXPECT_TRUE(controller().state().isDirty);
    // After the release the view holds no pointer position.
    EXPECT_FALSE(view->lastPointerPosition());

    controller().undo();
    EXPECT_EQ(position("t1").x, 2.0);
    EXPECT_EQ(position("t1").y, -4.0);
    // Nothing else was recorded, so the live moves during the drag left no steps of their own.
    EXPECT_FALSE(controller().canUndo());
}

TEST_F(ViewportInputTest, ShortTravelPutsThePropBackExactlyAndLongerTravelRecordsOneMove)
{
    // Snapping off, so live and recorded positions equal floorAt exactly and a few pixels of
    // travel are not rounded away by the grid.
    harness.container.get(snapEnabledProvider).setState(false);
    struct Row {
        double travel;
        bool recorded;
    };
    // 7.9 px stays a click and 8.0 px records, so the threshold is 8 px of travel, inclusive. The
    // unrecorded rows leave t1 at (2, -4), so every row starts from the same anchor; the recorded
    // row comes last because it moves t1.
    for (const Row& row : {Row{6.0, false}, Row{7.9, false}, Row{8.0, true}}) {
        SCOPED_TRACE(row.travel);
        const QPointF from = anchorOf("t1");
        const QPointF to = from + QPointF(row.travel, 0.0);
        press(from);
        moveTo(to);
        // Live, without a command: the prop is under the pointer.
        EXPECT_NEAR(position("t1").x, floorAt(to).x, 1e-9);
        EXPECT_EQ(undoSteps(), 0u);
        release(to);
        if (row.recorded) {
            EXPECT_EQ(undoSteps(), 1u);
            EXPECT_NEAR(position("t1").x, floorAt(to).x, 1e-9);
        } else {
            EXPECT_EQ(undoSteps(), 0u);
            // Exact equality: a short drag restores the stored coordinates rather than moving back
            // by the displacement.
            EXPECT_EQ(position("t1").x, 2.0);
            EXPECT_EQ(position("t1").y, -4.0);
            // Not dirty either, so the live moves leave no trace once the release puts them back.
            EXPECT_FALSE(controller().state().isDirty);
        }
    }
}

TEST_F(ViewportInputTest, GroupDragMovesTheUnlockedSelectedPropsTogetherAsOneUndoStep)
{
    // Selection order b1, t1, t2; the click below must keep it exactly.
    controller().selectObjects(SelectionSet{id("b1"), id("t1"), id("t2")});
    // A click on a member keeps the three selected.
    const QPointF at = anchorOf("t1");
    press(at);
    release(at);
    EXPECT_EQ(selection(), (std::vector<QString>{id("b1"), id("t1"), id("t2")}));

    // Snapping is turned off only after the click, so the group follows floorAt exactly.
    harness.container.get(snapEnabledProvider).setState(false);
    // (-60, 40) px is far beyond the 8 px click threshold, so this is a real drag.
    const QPointF to = at + QPointF(-60, 40);
    drag(at, to);
    const ScenePoint point = floorAt(to);
    EXPECT_NEAR(position("t1").x, point.x, 1e-9);
    EXPECT_NEAR(position("t1").y, point.y, 1e-9);
    // The barrel keeps its offset to the pressed prop; the locked target
    // stays.
    EXPECT_NEAR(position("b1").x, point.x - 2.0 + 0.0, 1e-9);
    EXPECT_NEAR(position("b1").y, point.y + 4.0 - 7.0, 1e-9);
    // Selected but locked, t2 keeps its coordinates exactly and does not stop the others moving.
    EXPECT_EQ(position("t2").x, -2.0);
    EXPECT_EQ(position("t2").y, -4.0);
    EXPECT_EQ(selection().size(), 3u);
    // One step for the whole group, and one undo restores both moved props.
    ASSERT_EQ(undoSteps(), 1u);

    controller().undo();
    EXPECT_EQ(position("t1").x, 2.0);
    EXPECT_EQ(position("t1").y, -4.0);
    EXPECT_EQ(position("b1").x, 0.0);
    EXPECT_EQ(position("b1").y, -7.0);
    EXPECT_FALSE(controller().canUndo());
}

// A large group moves as one: each pointer move publishes one state however
// many props follow, and the document is the one that moving each prop by
// itself by the same displacement gives; a wobble puts every prop back
// exactly, and the release after a real drag is one undo step.
TEST_F(ViewportInputTest, EachMoveOfAGroupDragIsOneStateAndMovesEveryMemberByTheSameDisplacement)
{
    StageScene scene = controller().state().document();
    // Forty barrels g0 to g39, eight per row, 1.5 m apart from (-6, -9) and rows 1.5 m further in
    // -y, each turned i * 9 degrees so any change to a turn during the move would show.
    for (int i = 0; i < 40; ++i)
        scene.objects.push_back(placed(QStringLiteral("g%1").arg(i).toLatin1().constData(), "barrel-55gal",
            -6.0 + (i % 8) * 1.5, -9.0 - (i / 8) * 1.5, i * 9.0));
    controller().loadScene(scene);
    harness.container.get(snapEnabledProvider).setState(false);
    // selectAll takes all 44 props, locked t2 and unknown m1 included; the expected document below
    // holds back only locked ones.
    controller().selectAll();
    const StageScene start = controller().state().document();
    int states = 0;
    QObject listener;
    // The counter is captured by reference; `listener` is the context object given with the
    // subscription and lives for the whole test.
    controller().listen(&listener, [&](const EditorState&) { ++states; });

    const QPointF at = anchorOf("t1");
    press(at);
    // The press keeps the selection (all of it, the locked t2 and the
    // unknown m1 too) and starts the drag.
    states = 0;
    const QPointF to = at + QPointF(50, -30);
    moveTo(at + QPointF(20, -10));
    // 44 props follow, yet one state is published for the move.
    EXPECT_EQ(states, 1) << "one state per pointer move";
    moveTo(to);
    EXPECT_EQ(states, 2);

    // t1 (at 2, -4) goes to the floor point; the others by as much.
    const ScenePoint point = floorAt(to);
    // t1's displacement from (2, -4); every unlocked prop is expected to move by exactly this, t2
    // by nothing.
    const double dx = point.x - 2.0, dy = point.y + 4.0;
    StageScene expected = start;
    for (PropInstance& p : expected.objects) {
        if (!p.locked) {
            p.x += dx;
            p.y += dy;
        }
    }
    // Nothing else of any prop changes.
    const auto expectMovedAsOne = [&] {
        StageScene got = controller().state().document();
        ASSERT_EQ(got.objects.size(), expected.objects.size());
        for (std::size_t i = 0; i < got.objects.size(); ++i) {
            SCOPED_TRACE(got.objects[i].id.toStdString());
            EXPECT_NEAR(got.objects[i].x, expected.objects[i].x, 1e-9);
            EXPECT_NEAR(got.objects[i].y, expected.objects[i].y, 1e-9);
            got.objects[i].x = expected.objects[i].x;
            got.objects[i].y = expected.objects[i].y;
        }
        EXPECT_EQ(got, expected);
    };
    expectMovedAsOne();

    // Back near the press and released: a click; everything goes back
    // exactly, in one state, and nothing is recorded.
    moveTo(at + QPointF(3, 0));
    states = 0;
    release(at + QPointF(3, 0));
    // One state for putting all 44 props back.
    EXPECT_EQ(states, 1);
    // Exact equality with the start: stored values come back, not positions moved back by the
    // inverse displacement.
    EXPECT_EQ(controller().state().document(), start);
    EXPECT_EQ(undoSteps(), 0u);

    // A full drag from the same anchor records one step, and its undo returns the document
    // exactly.
    drag(at, to);
    ASSERT_EQ(undoSteps(), 1u);
    expectMovedAsOne();
    controller().undo();
    EXPECT_EQ(controller().state().document(), start);
}

// Step A is recorded; a second gesture is halfway when undo or redo comes.
// They end the gesture first, putting back its live changes, then act; the
// release records nothing, so A stays undoable (or redoable) exactly once.
TEST_F(ViewportInputTest, UndoAndRedoDuringAGestureEndItFirstAndItsReleaseRecordsNothing)
{
    harness.container.get(snapEnabledProvider).setState(false);
    // The handle sits kRotateHandleOffsetPixels straight above the anchor, so this offset from the
    // anchor presses on it.
    const QPointF handleOffset(0, -kRotateHandleOffsetPixels);
    struct Row {
        const char* what;
        bool redo; // A is undone before the gesture, which redo then meets
        // Records step A before the second gesture, so undo and redo have something to act on.
        std::function<void()> stepA;
        // Where the second gesture presses and where it is halfway.
        std::function<QPointF()> pressAt;
        QPointF halfway;
    };
    // Five rows: prop drag, group drag and handle turn meeting undo, prop drag and handle turn
    // meeting redo; the halfway vectors are long enough that each gesture has changed the document
    // live.
    const Row rows[] = {
        {"prop drag, undo", false, [&] { drag(anchorOf("t1"), centre); }, [&] { return anchorOf("t1"); },
            QPointF(-40, 30)},
        {"prop drag, redo", true, [&] { drag(anchorOf("t1"), centre); }, [&] { return anchorOf("t1"); },
            QPointF(-40, 30)},
        {"group drag, undo", false,
            [&] {
                controller().selectObjects(SelectionSet{id("t1"), id("b1")});
                drag(anchorOf("t1"), centre);
            },
            [&] { return anchorOf("t1"); }, QPointF(30, 30)},
        {"rotate handle, undo", false,
            [&] {
                controller().selectObjects(SelectionSet{id("t1")});
                tap(Qt::Key_BracketRight);
            },
            [&] { return anchorOf("t1") + handleOffset; }, QPointF(55, 55)},
        {"rotate handle, redo", true,
            [&] {
                controller().selectObjects(SelectionSet{id("t1")});
                tap(Qt::Key_BracketRight);
            },
            [&] { return anchorOf("t1") + handleOffset; }, QPointF(55, 55)},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // Reloading the current document clears the history, so each row starts with no steps,
        // which the undoSteps assertion below checks.
        controller().loadScene(controller().state().document());
        const StageScene original = controller().state().document();
        row.stepA();
        const StageScene afterA = controller().state().document();
        if (row.redo)
            controller().undo();
        // In redo rows A was undone, so the gesture starts from the first document.
        const StageScene beforeGesture = row.redo ? original : afterA;
        ASSERT_EQ(undoSteps(), row.redo ? 0u : 1u);

        // A press on floor would turn the camera, so the camera is kept to show the rest of the
        // ended press does not.
        const CameraState camera = harness.camera().state();
        const QPointF from = row.pressAt();
        press(from);
        moveTo(from + row.halfway / 2);
        moveTo(from + row.halfway);
        // The gesture must have changed the document before the step, or undo and redo would have
        // nothing to end.
        ASSERT_NE(controller().state().document(), beforeGesture) << "changed live";

        if (row.redo)
            controller().redo();
        else
            controller().undo();
        // Undo goes from afterA to the first document, redo the other way; in both cases the
        // gesture's live changes are gone.
        const StageScene afterStep = row.redo ? afterA : original;
        EXPECT_EQ(controller().state().document(), afterStep);
        // canUndo only after the redo and canRedo only after the undo, so the ended gesture put
        // nothing on the stack.
        EXPECT_EQ(controller().canUndo(), row.redo);
        EXPECT_EQ(controller().canRedo(), !row.redo);

        // The rest of the press does nothing: no prop, no camera, no click.
        const std::vector<QString> selected = selection();
        moveTo(from + row.halfway * 1.5);
        release(from + row.halfway * 1.5);
        EXPECT_EQ(controller().state().document(), afterStep);
        EXPECT_EQ(harness.camera().state(), camera);
        EXPECT_EQ(selection(), selected);
        // Redo rows hold A once; undo rows hold nothing.
        EXPECT_EQ(undoSteps(), row.redo ? 1u : 0u);

        // A is still there to go back and forth over, once.
        if (row.redo)
            controller().undo();
        else
            controller().redo();
        EXPECT_EQ(controller().state().document(), row.redo ? original : afterA);
        EXPECT_FALSE(row.redo ? controller().canUndo() : controller().canRedo());

        // The next press starts afresh.
        controller().loadScene(original);
        drag(anchorOf("t1"), centre);
        EXPECT_EQ(undoSteps(), 1u);
        controller().loadScene(original);
    }
}

// The same document whatever the order of its props and runs: undoing a
// delete puts the prop back at the end of the list.
StageScene inAnyOrder(StageScene scene)
{
    // Ids are assumed distinct; equal ids could be left in either order and compare unequal.
    const auto byId = [](const auto& a, const auto& b) { return a.id < b.id; };
    std::sort(scene.objects.begin(), scene.objects.end(), byId);
    std::sort(scene.runs.begin(), scene.runs.end(), byId);
    return scene;
}

// A key or a panel button halfway through a gesture: a prop drag, a group
// drag, a turn by the handle, a run vertex drag (whose moves are only in the
// edit layer). The gesture ends before the command acts, and the rest of the
// press does nothing. Undoing everything gives back the first document, and
// redoing everything the last one.
TEST_F(ViewportInputTest, ACommandDuringAGestureEndsItFirstAndUndoingEverythingGivesBackTheFirstDocument)
{
    // Two 8 ft wall pieces left of the targets (further +x is further left
    // in this view), edited through the layer over the view; only the grid
    // snaps its vertices.
    RunDrawController& draw = harness.container.get(runDrawControllerProvider);
    // Draws and commits a three-vertex run with the wall kit outside the view's input, so it is
    // already part of `first` before any row starts.
    draw.startDraw(QString::fromLatin1(kWallKitId));
    for (const ScenePoint& p : {ScenePoint{3.5, -1.0}, ScenePoint{5.938, -1.0}, ScenePoint{5.938, -3.438}})
        draw.addVertex(p);
    draw.commit(false);
    const StageScene first = controller().state().document();
    ASSERT_EQ(first.runs.size(), 1u);
    const PropRun run = first.runs[0];
    // Checks the run leaves t1 and b1 picked where the prop gestures press.
    for (const char* which : {"t1", "b1"})
        ASSERT_EQ(hitAt(anchorOf(which)), id(which)) << which;
    RunEditController& runEdit = harness.container.get(runEditControllerProvider);
    // Parented to the view, so Qt deletes it with the view; the test keeps only the raw pointer.
    auto* layer = new RunEditLayer(harness.container, view.get());
    layer->setAltKeyProbe([] { return true; });
    // Panels built on the same container, so their buttons act on the same controller as the
    // view's keys.
    PropertiesPanel props(harness.container);
    MultiSelectionPanel multi(harness.container);
    RunEditPanel runPanel(harness.container);

    const auto vertexOnScreen = [&](std::size_t index) {
        // Projects with the layer's own size, since vertex drags are sent to the layer, so the
        // press lands on the vertex.
        const ScreenProjection projection(buildCamera(harness.camera().state()), QSizeF(layer->size()));
        return *projectRunFloorPoint(projection, runEdit.state().vertices.at(index));
    };
    struct Gesture {
        const char* what;
        SelectionSet selection;
        bool onRunLayer;
        std::function<QPointF()> pressAt;
        QPointF halfway;
    };
    const QPointF handle(0, -kRotateHandleOffsetPixels);
    const Gesture propDrag{"prop drag", SelectionSet{id("t1")}, false, [&] { return anchorOf("t1"); }, QPointF(-60, 40)};
    const Gesture groupDrag{"group drag", SelectionSet{id("t1"), id("b1")}, false, [&] { return anchorOf("t1"); },
        QPointF(-60, 40)};
    const Gesture handleTurn{"rotate handle", SelectionSet{id("t1")}, false, [&] { return anchorOf("t1") + handle; },
        QPointF(55, 55)};
    const Gesture vertexDrag{"run vertex drag", SelectionSet{id("t1")}, true, [&] { return vertexOnScreen(2); },
        QPointF(30, 40)};

    const auto click = [](QAbstractButton* button) {
        // An ASSERT in a void lambda leaves only the lambda, so a missing or disabled button
        // reports a failure and skips the click.
        ASSERT_NE(button, nullptr);
        ASSERT_TRUE(button->isEnabled()) << button->objectName().toStdString();
        button->click();
    };
    // Matches by object name or by visible text; the +5 button is found by the text turnLabel(5)
    // gives, the others by name; null when no prop panel is shown.
    const auto propPanelButton = [&](const QString& nameOrText) -> QAbstractButton* {
        if (!props.propPanel())
            return nullptr;
        for (QAbstractButton* b : props.propPanel()->findChildren<QAbstractButton*>())
            if (b->objectName() == nameOrText || b->text() == nameOrText)
                return b;
        return nullptr;
    };
    const auto multiButton = [&](const char* name) {
        return multi.findChild<QAbstractButton*>(QLatin1String(name));
    };
    struct Command {
        const char* what;
        std::function<void()> act;
    };
    const std::vector<Command> keys = {
        {"Delete", [&] { tap(Qt::Key_Delete); }},
        {"[", [&] { tap(Qt::Key_BracketLeft); }},
        {"]", [&] { tap(Qt::Key_BracketRight); }},
        {"D", [&] { tap(Qt::Key_D); }},
    };
    const std::vector<Command> propPanelButtons = {
        {"Delete in the panel", [&] { click(propPanelButton(QStringLiteral("deleteRow"))); }},
        {"+5 in the panel", [&] { click(propPanelButton(turnLabel(5))); }},
        {"Lock in the panel", [&] { click(propPanelButton(QStringLiteral("lockRow"))); }},
    };
    const std::vector<Command> multiButtons = {
        {"nudge", [&] { click(multiButton("nudgeRight")); }},
        {"rotate each", [&] { click(multiButton("rotateEach/5")); }},
        {"align", [&] { click(multiButton("alignLeft")); }},
        {"duplicate", [&] { click(multiButton("duplicate")); }},
        {"lock", [&] { click(multiButton("lock")); }},
    };
    const std::vector<Command> runPanelButtons = {
        {"Close loop", [&] { click(runPanel.loopRow()); }},
        {"Delete point", [&] { click(runPanel.deletePointRow()); }},
        {"Explode", [&] { click(runPanel.explodeRow()); }},
    };
    // Every gesture meets the four keys plus the buttons of the panel it would use:
    // multi-selection for the group drag, the run panel for the vertex drag, the prop panel
    // otherwise, making 7 + 9 + 7 + 7 = 30 rows.
    std::vector<std::pair<const Gesture*, Command>> rows;
    for (const Gesture* gesture : {&propDrag, &groupDrag, &handleTurn, &vertexDrag}) {
        for (const Command& command : keys)
            rows.emplace_back(gesture, command);
        const std::vector<Command>& buttons = gesture == &groupDrag ? multiButtons
            : gesture == &vertexDrag                                ? runPanelButtons
                                                                    : propPanelButtons;
        for (const Command& command : buttons)
            rows.emplace_back(gesture, command);
    }

    for (const auto& [gesture, command] : rows) {
        SCOPED_TRACE(std::string(gesture->what) + ", " + command.what);
        // Each row starts from the same document and history with the gesture's selection; run
        // rows also start editing the committed run.
        controller().loadScene(first);
        controller().selectObjects(gesture->selection);
        if (gesture->onRunLayer)
            runEdit.edit(run);
        // Vertex drags go to the layer over the view; every other gesture goes to the view.
        QWidget* target = gesture->onRunLayer ? static_cast<QWidget*>(layer) : view.get();
        const auto send = [&](QEvent::Type type, QPointF at, Qt::MouseButtons buttons) {
            QMouseEvent event(type, at, at, target->mapToGlobal(at),
                type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, buttons, Qt::NoModifier);
            QCoreApplication::sendEvent(target, &event);
        };

        const QPointF from = gesture->pressAt();
        send(QEvent::MouseButtonPress, from, Qt::LeftButton);
        send(QEvent::MouseMove, from + gesture->halfway / 2, Qt::LeftButton);
        send(QEvent::MouseMove, from + gesture->halfway, Qt::LeftButton);
        // The gesture must be live before the command, or the row would not test ending one.
        ASSERT_TRUE(controller().isGestureLive());
        // A vertex drag changes only the edit state, not the document, so the live check reads the
        // vertices there.
        if (gesture->onRunLayer)
            ASSERT_NE(runEdit.state().vertices, (std::vector<ScenePoint>{run.vertices[0].toScenePoint(),
                run.vertices[1].toScenePoint(), run.vertices[2].toScenePoint()}))
                << "moved live";
        else
            ASSERT_NE(controller().state().document(), first) << "changed live";

        // The command acts while the button is still down; it has to end the gesture before making
        // its own change.
        command.act();
        EXPECT_FALSE(controller().isGestureLive()) << "ended first";
        const StageScene afterCommand = controller().state().document();
        // Taken after the command so the check below isolates what the remaining move and release
        // do.
        const CameraState camera = harness.camera().state();
        send(QEvent::MouseMove, from + gesture->halfway * 1.5, Qt::LeftButton);
        send(QEvent::MouseButtonRelease, from + gesture->halfway * 1.5, Qt::NoButton);
        EXPECT_EQ(controller().state().document(), afterCommand) << "the rest of the press does nothing";
        EXPECT_EQ(harness.camera().state(), camera);
        // D leaves a pending copy rather than a change; it is placed here so undo and redo below
        // pass through its step too.
        if (controller().state().pendingDuplicate) {
            // D: the copy is placed with the next click, one more step.
            runEdit.exit();
            // A click on empty floor places the copy, one prop more.
            press(emptyFloor);
            release(emptyFloor);
            EXPECT_EQ(controller().state().document().objects.size(), afterCommand.objects.size() + 1);
        }

        const StageScene last = controller().state().document();
        // Undo and redo run until the stack has no more, then compare ignoring order, since an
        // undone delete reinserts its prop at the end.
        while (controller().canUndo())
            controller().undo();
        EXPECT_EQ(inAnyOrder(controller().state().document()), inAnyOrder(first)) << "undo everything";
        while (controller().canRedo())
            controller().redo();
        EXPECT_EQ(inAnyOrder(controller().state().document()), inAnyOrder(last)) << "redo everything";
        // Leaving run editing keeps the next row from starting inside this row's edit.
        runEdit.exit();
    }
}

TEST_F(ViewportInputTest, APressWhoseReleaseGoesElsewhereEndsAtOnceAsItsReleaseWouldAndUndoGivesBackTheFirstDocument)
{
    RunDrawController& draw = harness.container.get(runDrawControllerProvider);
    draw.startDraw(QString::fromLatin1(kWallKitId));
    for (const ScenePoint& p : {ScenePoint{3.5, -1.0}, ScenePoint{5.938, -1.0}, ScenePoint{5.938, -3.438}})
        draw.addVertex(p);
    draw.commit(false);
    const StageScene first = controller().state().document();
    ASSERT_EQ(first.runs.size(), 1u);
    const PropRun run = first.runs[0];
    RunEditController& runEdit = harness.container.get(runEditControllerProvider);
    auto* layer = new RunEditLayer(harness.container, view.get());
    layer->setAltKeyProbe([] { return true; });
    const auto vertexOnScreen = [&](std::size_t index) {
        const ScreenProjection projection(buildCamera(harness.camera().state()), QSizeF(layer->size()));
        return *projectRunFloorPoint(projection, runEdit.state().vertices.at(index));
    };
    const auto runVertices = [&] {
        // Reads the run's vertices from the document, not the edit state, and gives an empty list
        // if the run is gone.
        for (const PropRun& r : controller().state().document().runs)
            if (r.id == run.id) {
                std::vector<ScenePoint> points;
                for (const RunVertex& v : r.vertices)
                    points.push_back(v.toScenePoint());
                return points;
            }
        return std::vector<ScenePoint>{};
    };

    struct Gesture {
        const char* what;
        SelectionSet selection;
        bool onRunLayer;
        std::function<QPointF()> pressAt;
        QPointF halfway;
        // Only the box row sets a modifier: Shift with a press on no prop starts a selection box
        // instead of a camera turn.
        Qt::KeyboardModifiers modifiers = Qt::NoModifier;
    };
    const QPointF handle(0, -kRotateHandleOffsetPixels);
    const Gesture gestures[] = {
        {"prop drag", SelectionSet{id("t1")}, false, [&] { return anchorOf("t1"); }, QPointF(-60, 40)},
        {"group drag", SelectionSet{id("t1"), id("b1")}, false, [&] { return anchorOf("t1"); }, QPointF(-60, 40)},
        {"rotate handle", SelectionSet{id("t1")}, false, [&] { return anchorOf("t1") + handle; }, QPointF(55, 55)},
        {"run vertex drag", SelectionSet{}, true, [&] { return vertexOnScreen(2); }, QPointF(30, 40)},
        {"selection box", SelectionSet{}, false, [&] { return anchorOf("b1") + QPointF(-25, -25); }, QPointF(50, 50),
         Qt::ShiftModifier},
    };

    // Takes the focus in the Shift+Tab case.
    QWidget elsewhere;
    // A popup menu takes the pointer from the view; it is closed at the end of every row.
    QMenu menu;
    menu.addAction(QStringLiteral("Change Bay"));
    struct Loss {
        const char* what;
        std::function<void(QWidget* target)> happen;
    };
    // Four ways the release can end up elsewhere; each must end the gesture the way the release
    // would.
    const Loss losses[] = {
        {"a menu opens and takes the pointer", [&](QWidget*) { menu.popup(QPoint(10, 10)); }},
        {"the focus moves on (Shift+Tab)", [&](QWidget* target) {
             // Both halves are sent, FocusOut with the backtab reason to the target and FocusIn to
             // the other widget, as when focus moves.
             QFocusEvent out(QEvent::FocusOut, Qt::BacktabFocusReason);
             QCoreApplication::sendEvent(target, &out);
             QFocusEvent in(QEvent::FocusIn, Qt::BacktabFocusReason);
             QCoreApplication::sendEvent(&elsewhere, &in);
         }},
        {"the window is left", [&](QWidget* target) {
             QEvent deactivate(QEvent::WindowDeactivate);
             QCoreApplication::sendEvent(target, &deactivate);
         }},
        {"the view is hidden (the editor is left)", [&](QWidget* target) {
             QHideEvent hidden;
             QCoreApplication::sendEvent(target, &hidden);
         }},
    };

    // Five gestures by four losses give twenty rows, each starting from the same document.
    for (const Gesture& gesture : gestures) {
        for (const Loss& loss : losses) {
            SCOPED_TRACE(std::string(gesture.what) + ", " + loss.what);
            controller().loadScene(first);
            controller().selectObjects(gesture.selection);
            if (gesture.onRunLayer)
                runEdit.edit(run);
            QWidget* target = gesture.onRunLayer ? static_cast<QWidget*>(layer) : view.get();
            const auto send = [&](QEvent::Type type, QPointF at, Qt::MouseButtons buttons) {
                QMouseEvent event(type, at, at, target->mapToGlobal(at),
                    type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, buttons, gesture.modifiers);
                QCoreApplication::sendEvent(target, &event);
            };
            const QPointF from = gesture.pressAt();
            send(QEvent::MouseButtonPress, from, Qt::LeftButton);
            send(QEvent::MouseMove, from + gesture.halfway / 2, Qt::LeftButton);
            send(QEvent::MouseMove, from + gesture.halfway, Qt::LeftButton);
            // The Shift row is the box: the view shows the box, and the controller has no live
            // gesture for it.
            const bool box = gesture.modifiers != Qt::NoModifier;
            if (box)
                ASSERT_TRUE(view->selectionBox());
            else
                ASSERT_TRUE(controller().isGestureLive());
            // Snapshots of what was shown live, compared with what is recorded after the loss.
            const StageScene shownDocument = controller().state().document();
            const std::vector<ScenePoint> shownVertices = runEdit.state().vertices;

            loss.happen(target);
            // Ended as the release would have ended it.
            ASSERT_TRUE(test::waitUntil([&] { return box ? !view->selectionBox() : !controller().isGestureLive(); }));
            if (box) {
                // The box was applied as on a release: nothing was selected and b1's anchor lies
                // inside, so b1 alone is selected and nothing is recorded.
                EXPECT_EQ(selection(), (std::vector<QString>{id("b1")})) << "the box is applied";
                EXPECT_EQ(undoSteps(), 0u);
            } else {
                // Not discarded: what was shown live becomes one recorded step.
                EXPECT_EQ(undoSteps(), 1u) << "what was shown is recorded";
                EXPECT_TRUE(controller().state().isDirty);
                if (gesture.onRunLayer) {
                    EXPECT_EQ(runVertices(), shownVertices);
                    EXPECT_NE(runVertices().at(2), run.vertices[2].toScenePoint()) << "the vertex moved";
                } else {
                    EXPECT_EQ(controller().state().document().objects, shownDocument.objects);
                }
            }
            // Closing is harmless in rows that never opened the menu.
            menu.close();

            // The button comes up later, wherever: the press does nothing more.
            const StageScene ended = controller().state().document();
            const CameraState camera = harness.camera().state();
            send(QEvent::MouseMove, from + gesture.halfway * 1.5, Qt::LeftButton);
            send(QEvent::MouseButtonRelease, from + gesture.halfway * 1.5, Qt::NoButton);
            EXPECT_EQ(controller().state().document(), ended);
            EXPECT_EQ(harness.camera().state(), camera);
            // Still one step or none: the late release records no second command.
            EXPECT_EQ(undoSteps(), box ? 0u : 1u);

            const StageScene last = controller().state().document();
            while (controller().canUndo())
                controller().undo();
            EXPECT_EQ(inAnyOrder(controller().state().document()), inAnyOrder(first)) << "undo everything";
            while (controller().canRedo())
                controller().redo();
            EXPECT_EQ(inAnyOrder(controller().state().document()), inAnyOrder(last)) << "redo everything";
            runEdit.exit();
        }
    }
}

TEST_F(ViewportInputTest, AClickSelectsOnlyThePressedPropAndTheFloorClearsTheSelection)
{
    // Two other props are selected first, so the click is seen to replace the selection, not add
    // to it.
    controller().selectObjects(SelectionSet{id("b1"), id("t2")});
    press(anchorOf("t1"));
    release(anchorOf("t1"));
    EXPECT_EQ(selection(), std::vector<QString>{id("t1")});
    EXPECT_EQ(undoSteps(), 0u);

    // A drag over the floor turns the camera and keeps the selection.
    drag(emptyFloor, emptyFloor + QPointF(100, 0));
    // 100 px of horizontal floor drag from azimuth 0 gives 30 degrees, 0.3 degrees per pixel.
    EXPECT_NEAR(harness.camera().state().orbitAzimuth, 30.0, 1e-9);
    EXPECT_EQ(selection(), std::vector<QString>{id("t1")});
    // A click on the floor clears it.
    harness.camera().setState(orbitOverTheFrontLine());
    press(emptyFloor);
    // Released 3 px away, within the click threshold, so it is still a click.
    release(emptyFloor + QPointF(3, 0));
    EXPECT_TRUE(selection().empty());
}

TEST_F(ViewportInputTest, APressOnALockedPropSelectsItAndTheDragMovesTheCamera)
{
    const CameraState before = harness.camera().state();
    // The press on locked t2 selects it and the drag then acts as over floor: t2 stays and the
    // azimuth grows by 30 degrees for the 100 px.
    drag(anchorOf("t2"), anchorOf("t2") + QPointF(100, 0));
    EXPECT_EQ(selection(), std::vector<QString>{id("t2")});
    EXPECT_EQ(position("t2").x, -2.0);
    EXPECT_EQ(undoSteps(), 0u);
    EXPECT_NEAR(harness.camera().state().orbitAzimuth, before.orbitAzimuth + 30.0, 1e-9);

    // The secondary button pans the orbit target.
    harness.camera().setState(before);
    // Worked pan: 20 px right and 20 px down move the orbit target 1 yd each way, 0.05 yd per
    // pixel at distance 10, x down and y up.
    drag(emptyFloor, emptyFloor + QPointF(20, 20), Qt::RightButton);
    EXPECT_NEAR(harness.camera().state().orbitTargetX, before.orbitTargetX - 1.0, 1e-9);
    EXPECT_NEAR(harness.camera().state().orbitTargetY, before.orbitTargetY + 1.0, 1e-9);
}

TEST_F(ViewportInputTest, TheSelectionBoxAddsThePropsWhoseAnchorsItHoldsOnceItIsFourPixelsLong)
{
    // m1 is never hit, so a press beside its anchor starts a box; b1 is selected each row to show
    // the box only adds.
    const QPointF m1 = anchorOf("m1");
    struct Row {
        const char* what;
        QPointF from;
        QPointF to;
        bool applied;
    };
    // The 10 x 2 boxes reach 4 px along x in either direction; the 3 x 3 box is under 4 px on both
    // sides and is dropped.
    const Row rows[] = {
        {"10 x 2 down-right", m1 - QPointF(5, 1), m1 + QPointF(5, 1), true},
        {"10 x 2 up-left", m1 + QPointF(5, 1), m1 - QPointF(5, 1), true},
        {"3 x 3", m1 - QPointF(1, 1), m1 + QPointF(2, 2), false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // Reset each row, which also clears the m1 an earlier row added.
        controller().selectObjects(SelectionSet{id("b1")});
        ASSERT_FALSE(hitAt(row.from));
        press(row.from, Qt::LeftButton, Qt::ShiftModifier);
        moveTo(row.to);
        // The shown rectangle is normalized, so an up-left drag gives the same box as a down-right
        // one.
        EXPECT_EQ(view->selectionBox(), QRectF(row.from, row.to).normalized());
        // A Shift press on empty floor without a box would turn the camera; an unchanged azimuth
        // shows it did not.
        EXPECT_NEAR(harness.camera().state().orbitAzimuth, 0.0, 1e-12) << "a box moves no camera";
        release(row.to);
        EXPECT_FALSE(view->selectionBox());
        // The box adds and never removes; a Shift click keeps the selection.
        const std::vector<QString> expected
            = row.applied ? std::vector<QString>{id("b1"), id("m1")} : std::vector<QString>{id("b1")};
        EXPECT_EQ(selection(), expected);
    }
}

TEST_F(ViewportInputTest, MultiSelectModeTogglesOnClickDrawsBoxesOnTheFloorAndAFloorClickClears)
{
    // Multi-select mode on: a click toggles a prop in or out of the selection instead of replacing
    // it.
    harness.container.get(selectionModeProvider).setState(true);
    controller().selectObjects(SelectionSet{id("b1")});
    press(anchorOf("t1"));
    // Even with a 30 px move the press on t1 toggles it on release instead of dragging it.
    moveTo(anchorOf("t1") + QPointF(30, 0));
    release(anchorOf("t1") + QPointF(30, 0));
    EXPECT_EQ(selection(), (std::vector<QString>{id("b1"), id("t1")}));
    EXPECT_EQ(position("t1").x, 2.0) << "toggling drags nothing";
    harness.camera().setState(orbitOverTheFrontLine());
    // A second click on b1 takes it out, leaving t1.
    press(anchorOf("b1"));
    release(anchorOf("b1"));
    EXPECT_EQ(selection(), std::vector<QString>{id("t1")});

    const QPointF m1 = anchorOf("m1");
    ASSERT_FALSE(hitAt(m1 - QPointF(20, 20)));
    // In this mode a drag from empty floor draws a box without Shift; the 40 px box around m1's
    // anchor adds m1 after t1.
    drag(m1 - QPointF(20, 20), m1 + QPointF(20, 20));
    EXPECT_EQ(selection(), (std::vector<QString>{id("t1"), id("m1")}));
    press(emptyFloor);
    release(emptyFloor);
    EXPECT_TRUE(selection().empty());
}

TEST_F(ViewportInputTest, TheRotateHandleTurnsTheFirstSelectedPropAndWrapsAcrossZero)
{
    struct Row {
        const char* what;
        SelectionSet selected;
        double start;
        QPointF turnTo; // from the anchor; the handle is straight above it
        double expected;
    };
    // Worked turns, clockwise positive: pointing right of the anchor is a quarter turn, so 300 +
    // 90 = 390 wraps to 30; left is -90, so 0 gives 270; straight below is half a turn, so 90 +
    // 180 gives 270.
    const Row rows[] = {
        {"alone, a quarter clockwise", SelectionSet{id("t1")}, 300.0, QPointF(55, 0), 30.0},
        {"first of two, a quarter back", SelectionSet{id("t1"), id("b1")}, 0.0, QPointF(-55, 0), 270.0},
        {"half a turn", SelectionSet{id("t1")}, 90.0, QPointF(0, 55), 270.0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // Live calls put t1 home with the row's starting turn without adding steps.
        controller().movePropLive(id("t1"), 2.0, -4.0);
        controller().rotatePropLive(id("t1"), row.start);
        controller().selectObjects(row.selected);
        // Steps pile up over the rows, so counts are taken relative to this.
        const std::size_t steps = undoSteps();
        const QPointF anchor = anchorOf("t1");
        const QPointF handle = anchor - QPointF(0, kRotateHandleOffsetPixels);
        press(handle + QPointF(0, 12)); // within the 16 px of the handle, straight above the anchor
        // A point on the way; only the final pointer direction decides the turn.
        moveTo(anchor + QPointF(40, -40));
        moveTo(anchor + row.turnTo);
        EXPECT_NEAR(prop("t1").rotationDegrees, row.expected, 1e-6);
        EXPECT_EQ(undoSteps(), steps) << "live, no command yet";
        release(anchor + row.turnTo);
        EXPECT_EQ(position("t1").x, 2.0) << "turning moves nothing";
        // The selection is left as it was; in the two-prop row t1 stays first.
        EXPECT_EQ(selection(), row.selected.ids());
        ASSERT_EQ(undoSteps(), steps + 1);
        controller().undo();
        EXPECT_EQ(prop("t1").rotationDegrees, row.start);
        controller().redo();
        EXPECT_NEAR(prop("t1").rotationDegrees, row.expected, 1e-6);
    }

    // Released where it started: nothing recorded.
    const std::size_t steps = undoSteps();
    const QPointF handle = anchorOf("t1") - QPointF(0, kRotateHandleOffsetPixels);
    press(handle);
    moveTo(handle + QPointF(30, 0));
    moveTo(handle);
    release(handle);
    EXPECT_EQ(undoSteps(), steps);
}

TEST_F(ViewportInputTest, ALockedPropHasNoHandleToGrab)
{
    controller().selectObjects(SelectionSet{id("t2")});
    // Where the handle would be for an unlocked prop; the drag from here neither turns t2 nor
    // records.
    const QPointF handle = anchorOf("t2") - QPointF(0, kRotateHandleOffsetPixels);
    drag(handle, handle + QPointF(55, 55));
    EXPECT_EQ(prop("t2").rotationDegrees, 0.0);
    EXPECT_EQ(undoSteps(), 0u);
}

TEST_F(ViewportInputTest, DPlacesACopyAtTheSnappedPointWithTheSourcesTurn)
{
    controller().selectObjects(SelectionSet{id("b1")});
    // D with b1 selected is taken and starts a placement; nothing is recorded yet.
    EXPECT_TRUE(tap(Qt::Key_D));
    ASSERT_TRUE(controller().state().pendingDuplicate);
    const PropInstance pending = *controller().state().pendingDuplicate;
    // The pending copy carries b1's 30 degree turn from the start.
    EXPECT_EQ(pending.rotationDegrees, 30.0);

    // A secondary click during placement selects as usual and keeps it.
    press(anchorOf("t1"), Qt::RightButton);
    release(anchorOf("t1"), Qt::RightButton);
    EXPECT_EQ(selection(), std::vector<QString>{id("t1")});
    ASSERT_TRUE(controller().state().pendingDuplicate);

    const std::size_t objects = controller().state().document().objects.size();
    // The primary click places the copy, snapped like a drag: the same 0.1524, -0.6096 as the
    // snapped target drag.
    press(centre);
    release(centre);
    ASSERT_EQ(controller().state().document().objects.size(), objects + 1);
    const PropInstance& copy = controller().state().document().objects.back();
    // The copy keeps the id given while it was pending, which differs from its source's.
    EXPECT_EQ(copy.id, pending.id);
    EXPECT_NE(copy.id, id("b1"));
    EXPECT_NEAR(copy.x, 0.1524, 1e-9);
    EXPECT_NEAR(copy.y, -0.6096, 1e-9);
    EXPECT_EQ(copy.rotationDegrees, 30.0);
    EXPECT_EQ(selection(), std::vector<QString>{copy.id});
    EXPECT_FALSE(controller().state().pendingDuplicate);
    ASSERT_EQ(undoSteps(), 1u);
    // Placing records one DuplicatePropCommand.
    EXPECT_TRUE(dynamic_cast<const DuplicatePropCommand*>(controller().commandStack().undoList()[0].get()));
    EXPECT_EQ(position("b1").x, 0.0) << "the source stays";
}

// A pending duplicate takes its number when it is placed: a target dropped
// from the library while the copy waited does not share it.
TEST_F(ViewportInputTest, APendingDuplicateIsNumberedWhenPlacedNotWhenDIsPressed)
{
    // Numbers t1 and t2 as T1 and T2 through a loaded scene, objects[0] and objects[1] in the
    // fixture's order.
    controller().loadScene([&] {
        StageScene scene = controller().state().document();
        scene.objects[0].propNumber = QStringLiteral("T1");
        scene.objects[1].propNumber = QStringLiteral("T2");
        return scene;
    }());
    controller().selectObjects(SelectionSet{id("t1")});
    ASSERT_TRUE(tap(Qt::Key_D));
    ASSERT_TRUE(controller().state().pendingDuplicate);

    const LibraryProp target = *harness.container.get(propLibraryRepositoryProvider).getPropById(id("uspsa-target-brown"));
    DropContext context;
    // Only the camera is set in the drop context; the drop goes to emptyFloor, away from where the
    // copy will be placed.
    context.camera = harness.camera().state();
    const std::optional<PropInstance> dropped
        = dropLibraryProp(controller(), target, emptyFloor, view->viewSize(), context);
    ASSERT_TRUE(dropped);
    // The drop takes T3 while the copy still waits, so the copy, placed after it, must get T4.
    EXPECT_EQ(dropped->propNumber, QStringLiteral("T3"));

    press(centre);
    release(centre);
    const PropInstance& copy = controller().state().document().objects.back();
    ASSERT_NE(copy.id, dropped->id);
    EXPECT_EQ(copy.propNumber, QStringLiteral("T4"));
    // Undone and redone, the copy keeps the number it was placed with.
    controller().undo();
    // Undo and redo replay the number the copy was placed with instead of assigning a new one.
    controller().redo();
    EXPECT_EQ(controller().state().document().objects.back().propNumber, QStringLiteral("T4"));
}

TEST_F(ViewportInputTest, DAndEscapeEndAPlacementAndEscapeIsLeftAloneWithoutOne)
{
    // Without a placement Escape is not taken, so other handlers can have it.
    EXPECT_FALSE(tap(Qt::Key_Escape));
    controller().selectObjects(SelectionSet{id("b1")});
    EXPECT_TRUE(tap(Qt::Key_D));
    EXPECT_TRUE(controller().state().pendingDuplicate);
    // A second D ends the placement without placing anything; a third starts another.
    EXPECT_TRUE(tap(Qt::Key_D));
    EXPECT_FALSE(controller().state().pendingDuplicate);
    EXPECT_TRUE(tap(Qt::Key_D));
    EXPECT_TRUE(tap(Qt::Key_Escape));
    EXPECT_FALSE(controller().state().pendingDuplicate);
    EXPECT_EQ(undoSteps(), 0u);
    // With a prop selected, D acts on the selection and registers no held walking key.
    EXPECT_FALSE(view->input().cameraInput().isHeld(Qt::Key_D)) << "D with a prop selected is no walking key";
}

TEST_F(ViewportInputTest, BracketKeysTurnTheFirstSelectedPropByFiveDegrees)
{
    struct Row {
        const char* prop;
        int key;
        double expected;
        bool recorded;
    };
    // Rows run in order on one fixture: b1 goes from 30 to 35 and back to 30; t1 goes from 0 by
    // -5, wrapping to 355; t2 is locked and neither turns nor records.
    const Row rows[] = {
        {"b1", Qt::Key_BracketRight, 35.0, true},
        {"b1", Qt::Key_BracketLeft, 30.0, true},
        {"t1", Qt::Key_BracketLeft, 355.0, true},
        {"t2", Qt::Key_BracketRight, 0.0, false}, // locked
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.prop);
        // m1 is selected second in every row, so only the row's prop is first and m1 stays at 0.
        controller().selectObjects(SelectionSet{id(row.prop), id("m1")});
        const std::size_t steps = undoSteps();
        EXPECT_TRUE(tap(row.key));
        EXPECT_NEAR(prop(row.prop).rotationDegrees, row.expected, 1e-9);
        EXPECT_EQ(undoSteps(), steps + (row.recorded ? 1 : 0));
        EXPECT_EQ(prop("m1").rotationDegrees, 0.0) << "only the first selected prop turns";
    }
    controller().clearSelection();
    // Taken even with nothing to turn, so the bracket never falls through to another handler.
    EXPECT_TRUE(tap(Qt::Key_BracketRight)) << "handled even without a selection";
}

TEST_F(ViewportInputTest, DeleteRemovesOnlyTheFirstSelectedPropAndClearsTheSelection)
{
    // b1 is first: Delete removes it alone, leaving t1, t2 and m1.
    controller().selectObjects(SelectionSet{id("b1"), id("t1")});
    EXPECT_TRUE(tap(Qt::Key_Delete));
    const std::vector<PropInstance> objects = controller().state().document().objects;
    EXPECT_EQ(objects.size(), 3u);
    EXPECT_TRUE(std::none_of(objects.begin(), objects.end(), [](const PropInstance& p) { return p.id == "b1"; }));
    EXPECT_TRUE(selection().empty());
    ASSERT_EQ(undoSteps(), 1u);

    // Backspace (the Mac's delete key) too; a locked prop stays, selected.
    controller().selectObjects(SelectionSet{id("t2")});
    // t2 is locked: Backspace is taken, nothing is deleted, t2 stays selected and no step is
    // added.
    EXPECT_TRUE(tap(Qt::Key_Backspace));
    EXPECT_EQ(controller().state().document().objects.size(), 3u);
    EXPECT_EQ(selection(), std::vector<QString>{id("t2")});
    EXPECT_EQ(undoSteps(), 1u);
}

TEST_F(ViewportInputTest, WalkingKeysAreHeldFromKeyDownToKeyUpAndShortcutChordsGoOn)
{
    ViewportCameraInput& camera = view->input().cameraInput();
    // A plain W press with nothing selected is taken and held.
    EXPECT_TRUE(key(QEvent::KeyPress, Qt::Key_W));
    for (int i = 0; i < 5; ++i) {
        // X11 sends a release before every repeat.
        EXPECT_TRUE(key(QEvent::KeyRelease, Qt::Key_W, Qt::NoModifier, true));
        EXPECT_TRUE(key(QEvent::KeyPress, Qt::Key_W, Qt::NoModifier, true));
        EXPECT_TRUE(camera.isHeld(Qt::Key_W));
    }
    EXPECT_TRUE(key(QEvent::KeyRelease, Qt::Key_W));
    EXPECT_FALSE(camera.isHeld(Qt::Key_W));
    // A key-up for a key not held is not taken.
    EXPECT_FALSE(key(QEvent::KeyRelease, Qt::Key_W)) << "not held";
    // L is not one of the view's keys.
    EXPECT_FALSE(key(QEvent::KeyPress, Qt::Key_L));
    EXPECT_FALSE(key(QEvent::KeyPress, Qt::Key_BracketLeft, Qt::NoModifier, true)) << "only walking keys repeat";

    // Undo, select all and the like belong to the screen, also on walking
    // keys; a key held before the chord still comes up.
    controller().selectObjects(SelectionSet{id("b1")});
    // With Control or Meta these are screen chords and are not taken, so Control+D starts no
    // placement and Delete removes nothing from the selected b1.
    for (const int code : {Qt::Key_A, Qt::Key_Z, Qt::Key_D, Qt::Key_Delete}) {
        EXPECT_FALSE(key(QEvent::KeyPress, code, Qt::ControlModifier)) << code;
        EXPECT_FALSE(key(QEvent::KeyPress, code, Qt::MetaModifier)) << code;
    }
    EXPECT_FALSE(controller().state().pendingDuplicate);
    EXPECT_EQ(controller().state().document().objects.size(), 4u);
    // The release carries Control, as when Control went down while S was held, and still lets S
    // go.
    EXPECT_TRUE(key(QEvent::KeyPress, Qt::Key_S));
    EXPECT_TRUE(key(QEvent::KeyRelease, Qt::Key_S, Qt::ControlModifier));
    EXPECT_FALSE(camera.isHeld(Qt::Key_S));

    // The shortcut override: the view claims its keys, so a screen shortcut
    // on the same key does not take them first.
    struct Row {
        int code;
        Qt::KeyboardModifiers modifiers;
        bool claimed;
    };
    // Walking keys, Shift+Q, Delete and Alt+] are claimed; Control+A, Alt+E, L and Escape are left
    // to the screen's shortcuts.
    for (const Row& row : {Row{Qt::Key_W, Qt::NoModifier, true}, Row{Qt::Key_Q, Qt::ShiftModifier, true},
             Row{Qt::Key_Delete, Qt::NoModifier, true}, Row{Qt::Key_BracketRight, Qt::AltModifier, true},
             Row{Qt::Key_A, Qt::ControlModifier, false}, Row{Qt::Key_E, Qt::AltModifier, false},
             Row{Qt::Key_L, Qt::NoModifier, false}, Row{Qt::Key_Escape, Qt::NoModifier, false}}) {
        QKeyEvent override(QEvent::ShortcutOverride, row.code, row.modifiers);
        // Events start accepted, so the flag is cleared first and isAccepted then reports only the
        // view's claim.
        override.ignore();
        QCoreApplication::sendEvent(view.get(), &override);
        EXPECT_EQ(override.isAccepted(), row.claimed) << row.code;
    }
}

TEST_F(ViewportInputTest, AWalkingKeyRepeatedAfterAReleaseTakenForItsOwnIsHeldAgain)
{
    // The window system now and then sends a repeat as a release and a
    // press; the press arrives marked as a repeat (KeyRepeatMarking), the
    // release did let the key go.
    ViewportCameraInput& camera = view->input().cameraInput();
    EXPECT_TRUE(key(QEvent::KeyPress, Qt::Key_W));
    EXPECT_TRUE(key(QEvent::KeyRelease, Qt::Key_W));
    EXPECT_FALSE(camera.isHeld(Qt::Key_W));
    // Right after W's own release, a press marked as repeat holds W again.
    EXPECT_TRUE(key(QEvent::KeyPress, Qt::Key_W, Qt::NoModifier, true));
    EXPECT_TRUE(camera.isHeld(Qt::Key_W)) << "still held down";
    EXPECT_TRUE(key(QEvent::KeyRelease, Qt::Key_W));
    EXPECT_FALSE(camera.isHeld(Qt::Key_W));
    // A repeat of a key let go long before, or of another key, holds nothing.
    EXPECT_TRUE(key(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, true));
    EXPECT_FALSE(camera.isHeld(Qt::Key_A));
    EXPECT_TRUE(key(QEvent::KeyPress, Qt::Key_W, Qt::NoModifier, true));
    EXPECT_FALSE(camera.isHeld(Qt::Key_W));
    // D with a prop selected is no walking key, held or repeated.
    controller().selectObjects(SelectionSet{id("b1")});
    EXPECT_TRUE(key(QEvent::KeyPress, Qt::Key_D));
    EXPECT_TRUE(controller().state().pendingDuplicate);
    key(QEvent::KeyRelease, Qt::Key_D);
    // The release and repeat press mimic the window system's repeat pair; the placement the first
    // D started stays, and no walking key appears.
    key(QEvent::KeyPress, Qt::Key_D, Qt::NoModifier, true);
    EXPECT_FALSE(camera.isHeld(Qt::Key_D));
    EXPECT_TRUE(controller().state().pendingDuplicate);
}

TEST_F(ViewportInputTest, UnderARunToolTheViewsKeysDoNothingAndHeldKeysLetGo)
{
    ViewportCameraInput& camera = view->input().cameraInput();
    controller().selectObjects(SelectionSet{id("b1")});
    // With a prop selected, Up is still a walking key and is held.
    EXPECT_TRUE(key(QEvent::KeyPress, Qt::Key_Up));
    ASSERT_TRUE(camera.isHeld(Qt::Key_Up));
    Stage3DViewportFields fields = view->fields();
    fields.coveredByRunTool = true;
    // Covering the view with a run tool lets go of held keys at once.
    view->setFields(fields);
    EXPECT_FALSE(camera.isHeld(Qt::Key_Up)) << "its key-up may go to the tool";
    const StageScene before = controller().state().document();
    // While covered, none of these keys is claimed, taken or held, and the document, placement and
    // history stay unchanged.
    for (const int code : {Qt::Key_Delete, Qt::Key_Backspace, Qt::Key_BracketLeft, Qt::Key_BracketRight, Qt::Key_D,
             Qt::Key_W, Qt::Key_Left, Qt::Key_Escape}) {
        QKeyEvent override(QEvent::ShortcutOverride, code, Qt::NoModifier);
        override.ignore();
        QCoreApplication::sendEvent(view.get(), &override);
        EXPECT_FALSE(override.isAccepted()) << code;
        EXPECT_FALSE(tap(code)) << code;
        EXPECT_FALSE(camera.isHeld(code)) << code;
    }
    EXPECT_EQ(controller().state().document(), before);
    EXPECT_FALSE(controller().state().pendingDuplicate);
    EXPECT_EQ(undoSteps(), 0u);
    fields.coveredByRunTool = false;
    view->setFields(fields);
    // Uncovered again, ] turns b1 and records a step, so setFields gives the keys back.
    EXPECT_TRUE(tap(Qt::Key_BracketRight));
    EXPECT_EQ(undoSteps(), 1u);
}

TEST_F(ViewportInputTest, HeldWKeyWalksFiveYardsInOneSecondOfFrames)
{
    double now = 0.0;
    // An input handler with its own clock, so frames can be stepped with chosen durations; the
    // view uses it until it is set back to null below.
    ViewportInput input(harness.container, nullptr, [&now] { return now; });
    view->setInputHandler(&input);
    CameraState walk;
    // Walk camera with yaw 180: W moves it in -y and x stays 0.
    walk.yawDegrees = 180.0;
    harness.camera().setState(walk);
    const auto frames = [&](int count, double seconds) {
        for (int i = 0; i < count; ++i) {
            now += seconds;
            input.ticker().step();
        }
    };

    ASSERT_TRUE(key(QEvent::KeyPress, Qt::Key_W));
    // Sixty frames of 1/60 s make one second of frames: 5 yd.
    frames(60, 1.0 / 60.0);
    EXPECT_NEAR(harness.camera().state().y, -5.0, 1e-9);
    EXPECT_NEAR(harness.camera().state().x, 0.0, 1e-9);
    frames(1, 0.6); // a stall moves nothing
    EXPECT_NEAR(harness.camera().state().y, -5.0, 1e-9);
    // A 0.1 s frame moves 0.5 yd, 5 yd per second times the elapsed time.
    frames(1, 0.1);
    EXPECT_NEAR(harness.camera().state().y, -5.5, 1e-9);

    // Losing the focus lets go of the keys (their key-ups go elsewhere).
    QFocusEvent focusOut(QEvent::FocusOut, Qt::ActiveWindowFocusReason);
    QCoreApplication::sendEvent(view.get(), &focusOut);
    frames(30, 1.0 / 60.0);
    EXPECT_NEAR(harness.camera().state().y, -5.5, 1e-9);
    // `input` lives on the stack and ends with the test body, before the fixture's view, so the
    // view must not keep pointing at it.
    view->setInputHandler(nullptr);

    // The view carries its walk pad, shown only where there is a touch
    // screen (other tests of this process may have registered one).
    const WalkPad* pad = view->findChild<WalkPad*>();
    ASSERT_TRUE(pad);
    EXPECT_EQ(pad->isVisibleTo(view.get()), WalkPad::touchScreenPresent());
}

// A wheel notch is a fine step: 2 yd of orbit distance, 0.3 ft of eye
// height; a trackpad's pixels keep half a yard and 0.015 ft each.
TEST_F(ViewportInputTest, TheWheelZoomsInFineStepsWithinTheLimitsAndNeverPullsAFarCameraIn)
{
    struct Row {
        const char* what;
        CameraMode mode;
        double start;
        QPoint angleDelta;
        QPoint pixelDelta;
        double expected;
    };
    // Worked: 120 angle units are one notch, 2 yd of orbit distance or 0.3 ft of eye height,
    // negative meaning away or down. Orbit stays within 5 to 80 and eye height goes up to 10; a
    // start of 112, past the limit, is not pulled in by wheeling away, and a notch in gives 110. A
    // pixel delta, when present, is used instead: -20 px is 10 yd or 0.3 ft.
    const Row rows[] = {
        {"orbit, one notch away", CameraMode::orbit, 30.0, {0, -120}, {}, 32.0},
        {"orbit, one notch in", CameraMode::orbit, 30.0, {0, 120}, {}, 28.0},
        {"orbit, five notches away", CameraMode::orbit, 30.0, {0, -600}, {}, 40.0},
        {"orbit, far away", CameraMode::orbit, 30.0, {0, -6000}, {}, 80.0},
        {"orbit, far in", CameraMode::orbit, 30.0, {0, 6000}, {}, 5.0},
        {"orbit fitted far, away", CameraMode::orbit, 112.0, {0, -120}, {}, 112.0},
        {"orbit fitted far, in", CameraMode::orbit, 112.0, {0, 120}, {}, 110.0},
        {"orbit, trackpad 20 px", CameraMode::orbit, 30.0, {0, -120}, {0, -20}, 40.0},
        {"walk, one notch down", CameraMode::walk, 6.0, {0, -120}, {}, 5.7},
        {"walk, five notches down", CameraMode::walk, 6.0, {0, -600}, {}, 4.5},
        {"walk, far up", CameraMode::walk, 6.0, {0, 6000}, {}, 10.0},
        {"walk, trackpad 20 px", CameraMode::walk, 6.0, {0, -120}, {0, -20}, 5.7},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        CameraState camera = orbitOverTheFrontLine();
        camera.mode = row.mode;
        (row.mode == CameraMode::orbit ? camera.orbitDistance : camera.heightFeet) = row.start;
        harness.camera().setState(camera);
        QWheelEvent wheel(centre, view->mapToGlobal(centre), row.pixelDelta, row.angleDelta, Qt::NoButton,
            Qt::NoModifier, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(view.get(), &wheel);
        // Taken in every row, so the wheel never scrolls a parent.
        EXPECT_TRUE(wheel.isAccepted());
        const CameraState& now = harness.camera().state();
        EXPECT_NEAR(row.mode == CameraMode::orbit ? now.orbitDistance : now.heightFeet, row.expected, 1e-9);
    }
}

TEST_F(ViewportInputTest, ASecondFingerCancelsTheOneFingerDragAndPinchesTheCamera)
{
    ViewportInput& input = view->input();
    const QPointF from = anchorOf("t1");
    const QPointF first = from + QPointF(-40, 20);
    // Touch points go straight to the input handler with an id, a state and a position in view
    // coordinates; finger 1 drags t1 live.
    input.touchPoint(*view, 1, QEventPoint::Pressed, from);
    input.touchPoint(*view, 1, QEventPoint::Updated, first);
    ASSERT_NE(position("t1").x, 2.0) << "moved live";

    // The second finger: the drag is cancelled, the prop goes back.
    input.touchPoint(*view, 2, QEventPoint::Pressed, first + QPointF(100, 0));
    EXPECT_EQ(position("t1").x, 2.0);
    EXPECT_EQ(position("t1").y, -4.0);
    const CameraState before = harness.camera().state();
    input.touchPoint(*view, 2, QEventPoint::Updated, first + QPointF(110, 0));
    input.touchPoint(*view, 2, QEventPoint::Updated, first + QPointF(90, 0));
    // Fingers 20 px closer zoom out by 10 yd; the midpoint's 10 px to the
    // left pans the target.
    EXPECT_NEAR(harness.camera().state().orbitDistance, before.orbitDistance + 10.0, 1e-9);
    EXPECT_NEAR(harness.camera().state().orbitTargetX, before.orbitTargetX + 0.5, 1e-9);
    // Releasing both fingers records nothing and leaves t1 home: the cancelled drag does not
    // resume.
    input.touchPoint(*view, 1, QEventPoint::Released, first);
    input.touchPoint(*view, 2, QEventPoint::Released, first + QPointF(90, 0));
    EXPECT_EQ(position("t1").x, 2.0);
    EXPECT_EQ(undoSteps(), 0u);
    EXPECT_FALSE(controller().state().isDirty);

    // The system cancelling the touches does the same.
    harness.camera().setState(orbitOverTheFrontLine());
    input.touchPoint(*view, 3, QEventPoint::Pressed, from);
    input.touchPoint(*view, 3, QEventPoint::Updated, first);
    // A TouchCancel sent to the view as an event, not through touchPoint, must put the prop back
    // the same way.
    QTouchEvent cancel(QEvent::TouchCancel);
    QCoreApplication::sendEvent(view.get(), &cancel);
    EXPECT_EQ(position("t1").x, 2.0);
    EXPECT_EQ(undoSteps(), 0u);

    // One finger alone drags and records, like the mouse.
    input.touchPoint(*view, 4, QEventPoint::Pressed, from);
    input.touchPoint(*view, 4, QEventPoint::Updated, first);
    input.touchPoint(*view, 4, QEventPoint::Released, first);
    EXPECT_EQ(undoSteps(), 1u);
    EXPECT_NE(position("t1").x, 2.0);
    EXPECT_EQ(selection(), std::vector<QString>{id("t1")});
}

} // namespace
} // namespace vellomar
