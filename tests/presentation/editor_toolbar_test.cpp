/*
 * Drives the editor screen's toolbar through EditorScreenHarness. Each test stores a stage holding
 * the given props, opens its editor through the router, and then clicks buttons, runs stage menu
 * actions, sends keys or answers dialogs. It then checks the controller's document, undo stack and
 * selection, the provider cells it reads (snap, selection mode, grid, grid unit, camera), and the
 * buttons' tooltips, icons and visibility. Dialogs are found by polling the router's view for
 * visible children, because they show up after the call that asks for them. The last test writes
 * PNG pictures of the app bar and its menus.
 */
#include <gtest/gtest.h>

#include "application/editor_test_support.h"
#include "editor_screen_support.h"
#include "features/editor/presentation/panels/viewpoints_panel.h"
#include "features/editor/presentation/panels/properties_panel.h"
#include "features/library/presentation/library_drawer.h"
#include "viewport_test_support.h"

#include "features/editor/application/stage_commands.h"
#include "features/editor/domain/toolbar_actions.h"
#include "features/editor/presentation/screen/editor_toolbar.h"
#include "features/editor/presentation/panels/grid_spacing_dialog.h"
#include "features/stages/presentation/bay_chooser.h"
#include "features/editor/presentation/screen/bay_wizard_dialog.h"
#include "features/editor/presentation/stage_info/stage_info_dialog.h"

#include "core/ui/icon_button.h"

#include <QApplication>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QShortcut>
#include <QSignalSpy>
#include <QTest>
#include <QWidgetAction>

namespace vellomar {
namespace {

using test::makeProp;
using test::qs;
using test::runTask;
using test::waitUntil;

// Each test gets a new harness h, so stored stages, provider cells and the undo stack never carry
// over from one test to the next.
class EditorToolbarTest : public ::testing::Test {
protected:
    // Opens a stored stage holding `props` and waits until it is shown.
    StageEditorScreen* open(std::vector<PropInstance> props = {}, QSize size = QSize(1200, 640))
    {
        // A default scene whose objects are replaced wholesale by `props`; an empty vector gives a
        // stage with no props.
        StageScene scene = defaultScene(QStringLiteral("Toolbar Stage"));
        scene.objects = std::move(props);
        // storeStage runs the repository save to completion and returns the new id, which h.open
        // turns into the /stages/<id>/edit route.
        const QString id = h.storeStage(scene);
        StageEditorScreen* screen = h.open(id, size);
        // EXPECT rather than ASSERT, since a gtest fatal assertion cannot be used in a function
        // that returns a value; callers ASSERT on the returned pointer themselves.
        EXPECT_NE(screen, nullptr);
        if (screen) {
            // The window is made active because shortcuts only fire in the active window, and the
            // keyboard tests below depend on that.
            screen->window()->activateWindow();
            QApplication::setActiveWindow(screen->window());
        }
        return screen;
    }

    // The screen must not be null; callers ASSERT on it before calling this.
    EditorToolbar& toolbar(StageEditorScreen* screen) { return *screen->toolbar(); }
    EditorController& controller() { return h.controller(); }
    const EditorState& state() { return h.state(); }

    // A dialog of type T shown over the window, once it is there.
    template <class T>
    T* dialogOf(const char* name = nullptr)
    {
        // If the wait ends with no match, found is still nullptr, and the callers' ASSERT_NE stops
        // the test there.
        T* found = nullptr;
        waitUntil([&] {
            // Only children of the router's view are searched, so a dialog parented elsewhere
            // would never be found. When several match, the last one in the list wins.
            for (T* d : h.router->view()->findChildren<T*>()) {
                if (d->isVisible() && (!name || d->objectName() == QLatin1String(name)))
                    found = d;
            }
            return found != nullptr;
        });
        return found;
    }

    // A widget inside the screen that holds the keyboard focus.
    QWidget* focusInside(StageEditorScreen* screen)
    {
        // The settings button is used as the target because it sits inside the screen, so keys
        // sent to it pass through the screen's shortcut and key handling.
        QWidget* target = screen->toolbar()->settingsButton();
        target->setFocus(Qt::OtherFocusReason);
        return target;
    }

    // Fake viewport assets keep model files out of these widget tests; thumbnail requests are
    // recorded, not written.
    test::EditorScreenHarness h{std::make_shared<test::FakeViewportAssets>()};
};

// --- Buttons -------------------------------------------------------------------------

TEST_F(EditorToolbarTest, ButtonsFollowTheStackTheSelectionAndTheModes)
{
    // Two props, "a" at (0,-5) and "b" at (1,-5); most checks below move or select "a".
    StageEditorScreen* screen = open({makeProp("a", 0, -5), makeProp("b", 1, -5)});
    ASSERT_NE(screen, nullptr);
    EditorToolbar& bar = toolbar(screen);

    // An empty stack: undo and redo are there but disabled.
    EXPECT_FALSE(bar.undoButton()->isEnabled());
    // With nothing executed yet, both buttons exist but neither can act.
    EXPECT_FALSE(bar.redoButton()->isEnabled());
    // The x checks below read this as moving "a" from (0,-5) to (2,-6).
    controller().executeCommand(std::make_shared<MoveObjectCommand>(qs("a"), 0, -5, 2, -6));
    EXPECT_TRUE(bar.undoButton()->isEnabled());
    // Undoing the only step puts x back to 0 and empties the undo side, so undo turns disabled and
    // redo turns enabled.
    bar.undoButton()->click();
    EXPECT_DOUBLE_EQ(state().document().objects[0].x, 0.0);
    EXPECT_FALSE(bar.undoButton()->isEnabled());
    EXPECT_TRUE(bar.redoButton()->isEnabled());
    bar.redoButton()->click();
    EXPECT_DOUBLE_EQ(state().document().objects[0].x, 2.0);

    // Duplicate: absent with nothing selected, present with one or several.
    EXPECT_TRUE(bar.duplicateButton()->isHidden());
    // One selected prop is enough for the duplicate button to appear; two keeps it.
    controller().selectObjects(SelectionSet({qs("a")}));
    EXPECT_FALSE(bar.duplicateButton()->isHidden());
    controller().selectObjects(SelectionSet({qs("a"), qs("b")}));
    EXPECT_FALSE(bar.duplicateButton()->isHidden());
    EXPECT_EQ(bar.duplicateButton()->toolTip(), qs("Duplicate prop (D)"));
    // The first click starts a pending duplicate and marks the button selected; the second click
    // on the same button cancels it. The tooltip flips to name whichever of the two a click would
    // do.
    bar.duplicateButton()->click();
    ASSERT_TRUE(state().pendingDuplicate.has_value());
    EXPECT_TRUE(bar.duplicateButton()->isSelected());
    EXPECT_EQ(bar.duplicateButton()->toolTip(), qs("Cancel duplicate (D)"));
    bar.duplicateButton()->click();
    EXPECT_FALSE(state().pendingDuplicate.has_value());
    EXPECT_FALSE(bar.duplicateButton()->isSelected());

    // Snapping and multi-select flip their cells; the selection extras show
    // with multi-select only.
    auto& snap = h.container.get(snapEnabledProvider);
    // Both cells are read straight from the container, so each button click can be checked against
    // the state the rest of the editor sees.
    auto& multi = h.container.get(selectionModeProvider);
    // Snapping starts on, so the first click turns it off and the icon changes to navigationOff.
    ASSERT_TRUE(snap.state());
    EXPECT_TRUE(bar.snapButton()->isSelected());
    EXPECT_EQ(bar.snapButton()->toolTip(), qs("Snap on"));
    bar.snapButton()->click();
    EXPECT_FALSE(snap.state());
    EXPECT_EQ(bar.snapButton()->lineIcon(), LineIcon::navigationOff);
    EXPECT_EQ(bar.snapButton()->toolTip(), qs("Snap off"));
    // Select all and select by type are hidden while multi-select is off.
    EXPECT_TRUE(bar.selectAllButton()->isHidden());
    EXPECT_TRUE(bar.selectByTypeButton()->isHidden());
    EXPECT_EQ(bar.multiSelectButton()->toolTip(), qs("Multi-select (or hold Shift)"));
    bar.multiSelectButton()->click();
    EXPECT_TRUE(multi.state());
    EXPECT_EQ(bar.multiSelectButton()->lineIcon(), LineIcon::selectAll);
    EXPECT_EQ(bar.multiSelectButton()->toolTip(), QString::fromUtf8("Multi-select on \u2014 tap props to add, drag to box"));
    EXPECT_FALSE(bar.selectAllButton()->isHidden());
    EXPECT_FALSE(bar.selectByTypeButton()->isHidden());
    // The selection is cleared first, so a count of 2 afterwards can only come from the select-all
    // button.
    controller().clearSelection();
    bar.selectAllButton()->click();
    EXPECT_EQ(state().selectedObjectIds.size(), 2u);
    // Turning multi-select off hides its extras again.
    bar.multiSelectButton()->click();
    EXPECT_FALSE(multi.state());
    EXPECT_TRUE(bar.selectAllButton()->isHidden());

    // The viewpoints button toggles the right column.
    EXPECT_EQ(bar.viewpointsButton()->toolTip(), qs("Show viewpoints"));
    // Each click flips the right column, and the button's selected mark, icon and tooltip follow
    // it.
    bar.viewpointsButton()->click();
    EXPECT_TRUE(screen->areViewpointsShown());
    EXPECT_TRUE(bar.viewpointsButton()->isSelected());
    EXPECT_EQ(bar.viewpointsButton()->lineIcon(), LineIcon::cameraFilled);
    EXPECT_EQ(bar.viewpointsButton()->toolTip(), qs("Hide viewpoints"));
    bar.viewpointsButton()->click();
    EXPECT_FALSE(screen->areViewpointsShown());
}

TEST_F(EditorToolbarTest, CameraModeButtonSwitchesAndNamesTheOtherMode)
{
    StageEditorScreen* screen = open();
    ASSERT_NE(screen, nullptr);
    EditorToolbar& bar = toolbar(screen);
    // Starts from the camera the screen set up and changes only the mode and the yaw.
    CameraState walk = h.camera().state();
    walk.mode = CameraMode::walk;
    walk.yawDegrees = 90.0;
    // Setting the cell is enough for the button to switch to the walk icon and a tooltip naming
    // the other mode.
    h.camera().setState(walk);
    EXPECT_EQ(bar.cameraModeButton()->lineIcon(), LineIcon::walk);
    EXPECT_EQ(bar.cameraModeButton()->toolTip(), QString::fromUtf8("Walk mode \u2014 switch to Orbit"));
    bar.cameraModeButton()->click();
    // The click must give exactly what cameraWithSwitchedMode gives for the same walk state and
    // the document's bay. With a yaw of 90 the orbit azimuth comes out as 270, 180 degrees from
    // the yaw.
    EXPECT_EQ(h.camera().state(), cameraWithSwitchedMode(walk, state().document().bay));
    EXPECT_DOUBLE_EQ(h.camera().state().orbitAzimuth, 270.0);
    EXPECT_EQ(bar.cameraModeButton()->lineIcon(), LineIcon::rotate3d);
    EXPECT_EQ(bar.cameraModeButton()->toolTip(), QString::fromUtf8("Orbit mode \u2014 switch to Walk"));
    // A second click brings the camera back to walk mode.
    bar.cameraModeButton()->click();
    EXPECT_EQ(h.camera().state().mode, CameraMode::walk);
}

TEST_F(EditorToolbarTest, RunToolButtonsStartTheirKitOrCancelTheirOwnDraft)
{
    StageEditorScreen* screen = open();
    ASSERT_NE(screen, nullptr);
    EditorToolbar& bar = toolbar(screen);
    // The toolbar only emits requests; the spies capture them, and the test plays the screen's
    // part through setRunDraftKitId.
    QSignalSpy starts(&bar, &EditorToolbar::runDrawStartRequested);
    QSignalSpy cancels(&bar, &EditorToolbar::runDrawCancelRequested);

    EXPECT_EQ(bar.faultLineButton()->toolTip(), qs("Draw fault line"));
    EXPECT_EQ(bar.wallButton()->toolTip(), qs("Draw wall"));
    // With no draft in progress, a click asks to start that button's kit and passes its kit id.
    bar.faultLineButton()->click();
    ASSERT_EQ(starts.count(), 1);
    EXPECT_EQ(starts.takeFirst().at(0).toString(), EditorToolbar::faultLineKitId());

    // The toolbar learns which draft runs only from setRunDraftKitId, not from its own signal, so
    // the test sets it here as the screen would.
    bar.setRunDraftKitId(EditorToolbar::faultLineKitId());
    EXPECT_TRUE(bar.faultLineButton()->isSelected());
    EXPECT_FALSE(bar.wallButton()->isSelected());
    EXPECT_EQ(bar.faultLineButton()->toolTip(), qs("Exit fault-line tool"));
    // The wall button while a fault line is drawn starts a wall.
    bar.wallButton()->click();
    // The count is 1 again because takeFirst removed the earlier start request. Clicking another
    // kit's button starts that kit rather than cancelling the current draft.
    ASSERT_EQ(starts.count(), 1);
    EXPECT_EQ(starts.takeFirst().at(0).toString(), EditorToolbar::wallKitId());
    EXPECT_EQ(cancels.count(), 0);
    // The screen now starts the wall it asked for; put the fault line back.
    bar.setRunDraftKitId(EditorToolbar::faultLineKitId());
    // Clicking the button of the kit being drawn emits a cancel request, not a start.
    bar.faultLineButton()->click();
    EXPECT_EQ(cancels.count(), 1);

    bar.setRunDraftKitId(EditorToolbar::wallKitId());
    EXPECT_EQ(bar.wallButton()->toolTip(), qs("Exit wall tool"));
    // With no draft, no button is selected and the tooltips go back to their "Draw" wording.
    bar.setRunDraftKitId(std::nullopt);
    EXPECT_FALSE(bar.wallButton()->isSelected());
    EXPECT_EQ(bar.wallButton()->toolTip(), qs("Draw wall"));
}

TEST_F(EditorToolbarTest, CompactLayoutMovesStageInfoAndViewpointsIntoTheMenu)
{
    // A view 599 wide makes the screen compact; the resize to 600 below leaves compact mode, so
    // the switch happens between those two widths.
    StageEditorScreen* screen = open({}, QSize(599, 600));
    ASSERT_NE(screen, nullptr);
    EditorToolbar& bar = toolbar(screen);
    ASSERT_TRUE(screen->isCompact());
    EXPECT_TRUE(bar.stageInfoButton()->isHidden());
    EXPECT_TRUE(bar.viewpointsButton()->isHidden());
    // Entries with no action are separators, shown as "---" so the list of titles can be compared
    // in one go.
    auto titles = [&bar] {
        QStringList out;
        for (const StageMenuEntry& e : bar.stageMenuEntries())
            out << (e.action ? e.title : qs("---"));
        return out;
    };
    EXPECT_EQ(titles(), QStringList({qs("Change Bay"), qs("Hide labels"), qs("Hide grid"), qs("Grid spacing (1 ft)"),
                                     qs("---"), qs("Export stage"), qs("---"), qs("Stage info"),
                                     qs("Show viewpoints")}));
    // The compact menu's last entry toggles the right column, and its title then reads "Hide
    // viewpoints".
    bar.runStageAction(StageAction::toggleViewpoints);
    EXPECT_TRUE(screen->areViewpointsShown());
    EXPECT_EQ(titles().last(), qs("Hide viewpoints"));

    // Widening the view by one pixel brings the two buttons back and drops them from the menu,
    // together with the separator before them.
    h.router->view()->resize(600, 600);
    waitUntil([&] { return !screen->isCompact(); });
    EXPECT_FALSE(bar.stageInfoButton()->isHidden());
    EXPECT_FALSE(bar.viewpointsButton()->isHidden());
    EXPECT_EQ(titles(), QStringList({qs("Change Bay"), qs("Hide labels"), qs("Hide grid"), qs("Grid spacing (1 ft)"),
                                     qs("---"), qs("Export stage")}));
}

TEST_F(EditorToolbarTest, SettingsMenuEntriesActOnTheScreenAndTheViewSettings)
{
    StageEditorScreen* screen = open();
    ASSERT_NE(screen, nullptr);
    EditorToolbar& bar = toolbar(screen);
    auto& grid = h.container.get(showGridProvider);

    // The menu as built holds the same entries, each triggering its action.
    QMenu* menu = bar.buildStageMenu(screen);
    QStringList shown;
    for (QAction* a : menu->actions())
        shown << (a->isSeparator() ? qs("---") : a->text());
    EXPECT_EQ(shown, QStringList({qs("Change Bay"), qs("Hide labels"), qs("Hide grid"), qs("Grid spacing (1 ft)"),
                                  qs("---"), qs("Export stage")}));
    // Action 1 is "Hide labels". The wait allows for the change reaching the screen after trigger
    // returns.
    menu->actions().at(1)->trigger();
    waitUntil([&] { return !screen->areLabelsShown(); });
    EXPECT_FALSE(screen->areLabelsShown());
    delete menu;

    // Once labels are hidden, the same entry offers to show them.
    EXPECT_EQ(bar.stageMenuEntries()[1].title, qs("Show labels"));
    bar.runStageAction(StageAction::toggleLabels);
    EXPECT_TRUE(screen->areLabelsShown());

    // The grid entry flips the showGrid cell, and its title changes between Hide and Show.
    bar.runStageAction(StageAction::toggleGrid);
    EXPECT_FALSE(grid.state());
    EXPECT_EQ(bar.stageMenuEntries()[2].title, qs("Show grid"));
    bar.runStageAction(StageAction::toggleGrid);
    EXPECT_TRUE(grid.state());

    QSignalSpy exports(&bar, &EditorToolbar::exportRequested);
    // The toolbar does no exporting itself; it only emits exportRequested once.
    bar.runStageAction(StageAction::exportStage);
    EXPECT_EQ(exports.count(), 1);
}

TEST_F(EditorToolbarTest, GridSpacingDialogMarksThePresentUnitAndOnlyARowChangesIt)
{
    StageEditorScreen* screen = open();
    ASSERT_NE(screen, nullptr);
    EditorToolbar& bar = toolbar(screen);
    auto& unit = h.container.get(gridUnitProvider);

    // Opens the dialog with one row for each unit; the present unit (feet at first) is checked.
    bar.runStageAction(StageAction::gridSpacing);
    auto* dialog = dialogOf<GridSpacingDialog>();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->heading(), qs("Grid spacing"));
    EXPECT_EQ(dialog->row(GridUnit::feet)->text(), qs("1 ft"));
    EXPECT_EQ(dialog->row(GridUnit::yards)->text(), qs("1 yd"));
    EXPECT_EQ(dialog->row(GridUnit::meters)->text(), qs("1 m"));
    EXPECT_TRUE(dialog->row(GridUnit::feet)->isChecked());
    EXPECT_FALSE(dialog->row(GridUnit::meters)->isChecked());
    // Clicking a row sets the unit cell and closes the dialog. The menu entry's title then names
    // the new unit.
    dialog->row(GridUnit::meters)->click();
    waitUntil([&] { return unit.state() == GridUnit::meters; });
    EXPECT_EQ(unit.state(), GridUnit::meters);
    EXPECT_EQ(bar.stageMenuEntries()[3].title, qs("Grid spacing (1 m)"));
    // The wait lets the closed dialog be deleted, so the next dialogOf cannot find it again.
    waitUntil([&] { return h.router->view()->findChildren<GridSpacingDialog*>().isEmpty(); });

    // Dismissed: nothing changes.
    bar.runStageAction(StageAction::gridSpacing);
    dialog = dialogOf<GridSpacingDialog>();
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->row(GridUnit::meters)->isChecked());
    // Rejecting the dialog leaves the unit as meters; only clicking a row changes it.
    dialog->reject();
    waitUntil([&] { return h.router->view()->findChildren<GridSpacingDialog*>().isEmpty(); });
    EXPECT_EQ(unit.state(), GridUnit::meters);
}

// --- Change bay ------------------------------------------------------------------------

// The Short Course template is 15 x 30 yd: |x| <= 6.858 m, y >= -27.432 m.
class ChangeBayTest : public EditorToolbarTest {
protected:
    // Starts the flow and picks the Short Course card.
    void chooseShortCourse(EditorToolbar& bar)
    {
        // Opens the bay wizard, picks the 15 x 30 yd template by id, and confirms.
        bar.runStageAction(StageAction::changeBay);
        auto* wizard = dialogOf<BayWizardDialog>();
        // A fatal assertion here only returns from this helper; the calling test goes on and fails
        // later when no change arrives.
        ASSERT_NE(wizard, nullptr);
        wizard->bayChooser()->selectTemplate(qs("bay-std-15x30"));
        wizard->confirmButton()->click();
    }

    // The resize question is told apart from other AppDialogs by its object name.
    AppDialog* question() { return dialogOf<AppDialog>("resizeBayDialog"); }

    void answer(AppDialog* dialog, const char* name)
    {
        // The answer buttons are found by object name ("dismiss" or "confirm").
        auto* button = dialog->findChild<QPushButton*>(QLatin1String(name));
        ASSERT_NE(button, nullptr);
        button->click();
    }

    // The bay the document is expected to hold once the Short Course template is applied.
    Bay shortCourse()
    {
        Bay bay;
        bay.widthYards = 15.0;
        bay.depthYards = 30.0;
        bay.bermHeightFeet = 8.0;
        return bay;
    }
};

TEST_F(ChangeBayTest, ABayThatHoldsEveryPropAsksNothingAndFitsTheCamera)
{
    // (1, -3) lies within |x| <= 6.858 and y >= -27.432, so no prop falls outside the new bay.
    StageEditorScreen* screen = open({makeProp("a", 1.0, -3.0)});
    ASSERT_NE(screen, nullptr);
    CameraState walk = h.camera().state();
    walk.mode = CameraMode::walk;
    h.camera().setState(walk);
    chooseShortCourse(toolbar(screen));
    // Confirming applies the bay after the wizard closes, so the test waits for the depth to
    // change.
    waitUntil([&] { return state().document().bay.depthYards == 30.0; });
    EXPECT_EQ(state().document().bay, shortCourse());
    // Since every prop fits, no resize question was shown.
    EXPECT_TRUE(h.router->view()->findChildren<AppDialog*>(qs("resizeBayDialog")).isEmpty());
    // The camera is refitted with cameraAfterBayChange and keeps walk mode.
    EXPECT_EQ(h.camera().state(), cameraAfterBayChange(walk, shortCourse()));
    EXPECT_EQ(h.camera().state().mode, CameraMode::walk);
    // One undo restores the default scene's 40 yd depth.
    controller().undo();
    EXPECT_DOUBLE_EQ(state().document().bay.depthYards, 40.0);
}

TEST_F(ChangeBayTest, PropsOutsideAreCountedInTheQuestionAndMovedOnlyOnContinue)
{
    // Case one: x = 8 is past 6.858, so one prop is outside. Case two: x = -8 is past -6.858 and y
    // = -30 is below -27.432, so two props are outside.
    const struct {
        std::vector<PropInstance> props;
        const char* text;
    } cases[] = {
        {{makeProp("in", 0, -3), makeProp("out", 8.0, -3)},
         "1 prop outside the new bay bounds will be moved to the nearest valid position."},
        {{makeProp("out1", -8.0, -3), makeProp("out2", 0, -30.0)},
         "2 props outside the new bay bounds will be moved to the nearest valid position."},
    };
    // Each case opens a new stage in the same harness; goBack at the end leaves the editor before
    // the next case opens.
    for (const auto& c : cases) {
        StageEditorScreen* screen = open(c.props);
        ASSERT_NE(screen, nullptr);
        // A copy of the document taken before any change, to compare against after dismissing and
        // after undoing.
        const StageScene before = state().document();

        chooseShortCourse(toolbar(screen));
        AppDialog* ask = question();
        ASSERT_NE(ask, nullptr);
        EXPECT_EQ(ask->heading(), qs("Resize Bay?"));
        EXPECT_EQ(ask->findChild<QLabel*>(qs("resizeBayText"))->text(), qs(c.text));
        // Dismissing leaves the document as it was and puts nothing on the undo stack.
        answer(ask, "dismiss");
        waitUntil([&] { return h.router->view()->findChildren<AppDialog*>(qs("resizeBayDialog")).isEmpty(); });
        EXPECT_EQ(state().document(), before) << c.text;
        EXPECT_FALSE(controller().canUndo());

        chooseShortCourse(toolbar(screen));
        // Continuing moves every outside prop to within the new bounds. A single undo then puts
        // all props back where they were.
        answer(question(), "confirm");
        waitUntil([&] { return state().document().bay.depthYards == 30.0; });
        for (const PropInstance& p : state().document().objects)
            EXPECT_FALSE(isOutsideBay(shortCourse(), p.x, p.y)) << p.id.toStdString();
        controller().undo();
        EXPECT_EQ(state().document().objects, before.objects);
        runTask(screen->goBack());
    }
}

TEST_F(ChangeBayTest, ChoosingThePresentBayStillRecordsAStepAndResetsTheOrbit)
{
    StageEditorScreen* screen = open();
    ASSERT_NE(screen, nullptr);
    // The orbit is moved away from where a bay change would put it, so the reset can be seen.
    CameraState moved = h.camera().state();
    moved.orbitTargetX = 5.0;
    moved.orbitDistance = 80.0;
    h.camera().setState(moved);
    toolbar(screen).runStageAction(StageAction::changeBay);
    auto* wizard = dialogOf<BayWizardDialog>();
    ASSERT_NE(wizard, nullptr);
    wizard->confirmButton()->click(); // the standard 25 x 40 yd, as the stage has
    // Confirming the bay the stage already has still records an undoable step.
    waitUntil([&] { return controller().canUndo(); });
    EXPECT_TRUE(controller().canUndo());
    // The orbit target and distance are reset; the distance is what orbitDistanceToFitBay gives
    // for a 40 x 25 yd bay.
    EXPECT_DOUBLE_EQ(h.camera().state().orbitTargetX, 0.0);
    EXPECT_DOUBLE_EQ(h.camera().state().orbitTargetY, -20.0);
    EXPECT_DOUBLE_EQ(h.camera().state().orbitDistance, orbitDistanceToFitBay(40, 25));
}

TEST_F(ChangeBayTest, DismissingTheBayChoiceChangesNothing)
{
    // A prop far outside the bay, so a resize question would appear if rejecting the wizard went
    // on to change the bay.
    StageEditorScreen* screen = open({makeProp("out", 20.0, -3)});
    ASSERT_NE(screen, nullptr);
    const CameraState camera = h.camera().state();
    toolbar(screen).runStageAction(StageAction::changeBay);
    auto* wizard = dialogOf<BayWizardDialog>();
    ASSERT_NE(wizard, nullptr);
    wizard->reject();
    waitUntil([&] { return h.router->view()->findChildren<BayWizardDialog*>().isEmpty(); });
    // A short extra wait gives any late reaction to the rejection time to show before checking
    // that nothing changed.
    QTest::qWait(20);
    EXPECT_FALSE(controller().canUndo());
    EXPECT_EQ(h.camera().state(), camera);
    EXPECT_TRUE(h.router->view()->findChildren<AppDialog*>(qs("resizeBayDialog")).isEmpty());
}

// --- Select by type ----------------------------------------------------------------------

TEST_F(EditorToolbarTest, SelectByTypeOffersEachGroupWithItsCountAndSelectsIt)
{
    // t1 and t2 use makeProp's default type, b1 is a barrel and s1 a steel popper, which makes
    // three groups.
    StageEditorScreen* screen = open({makeProp("t1", 0, -3), makeProp("t2", 1, -3),
                                      makeProp("b1", 2, -3, "barrel-55gal"),
                                      makeProp("s1", 3, -3, "steel-popper-standard")});
    ASSERT_NE(screen, nullptr);
    EditorToolbar& bar = toolbar(screen);
    // Multi-select is turned on because the select-by-type button only shows with it.
    h.container.get(selectionModeProvider).setState(true);
    EXPECT_TRUE(bar.selectByTypeButton()->isEnabled());
    EXPECT_EQ(bar.selectByTypeButton()->toolTip(), qs("Select by type"));

    QMenu* menu = bar.buildSelectByTypeMenu(screen);
    QStringList rows;
    for (QAction* a : menu->actions()) {
        // Each entry is a QWidgetAction whose row widget holds a group label and a count label,
        // read here as "label:count".
        QWidget* row = static_cast<QWidgetAction*>(a)->defaultWidget();
        rows << row->findChild<QLabel*>(qs("groupLabel"))->text() + qs(":")
                    + row->findChild<QLabel*>(qs("groupCount"))->text();
    }
    ASSERT_EQ(rows.size(), 3);
    // The first row is the targets group, counting t1 and t2.
    EXPECT_EQ(rows[0], PropGroup::targets().label + qs(":2"));
    // Triggering a row selects every prop of its group, here the two targets.
    menu->actions().at(0)->trigger();
    EXPECT_EQ(state().selectedObjectIds.size(), 2u);
    EXPECT_TRUE(state().selectedObjectIds.contains(qs("t1")));
    EXPECT_TRUE(state().selectedObjectIds.contains(qs("t2")));
    delete menu;

    // By keyboard: down to the second row and Enter.
    controller().clearSelection();
    menu = bar.buildSelectByTypeMenu(screen);
    // The menu is popped up so it takes the keys. The first Down highlights the first row and the
    // second Down the next one; Return selects that one-prop group.
    menu->popup(QPoint(10, 10));
    waitUntil([&] { return menu->isVisible(); });
    QTest::keyClick(menu, Qt::Key_Down);
    QTest::keyClick(menu, Qt::Key_Down);
    QTest::keyClick(menu, Qt::Key_Return);
    waitUntil([&] { return !state().selectedObjectIds.empty(); });
    EXPECT_EQ(state().selectedObjectIds.size(), 1u);
    delete menu;

    // A stage without props has no groups: the button is disabled.
    controller().executeCommand(std::make_shared<CompositeCommand>(std::vector<EditorCommandPtr>{
        std::make_shared<DeleteObjectCommand>(state().document().objects[0]),
        std::make_shared<DeleteObjectCommand>(state().document().objects[1]),
        std::make_shared<DeleteObjectCommand>(state().document().objects[2]),
        std::make_shared<DeleteObjectCommand>(state().document().objects[3])}));
    EXPECT_TRUE(bar.propGroups().empty());
    EXPECT_FALSE(bar.selectByTypeButton()->isEnabled());
}

// --- Shortcuts ---------------------------------------------------------------------------

TEST_F(EditorToolbarTest, ShortcutTable)
{
    StageEditorScreen* screen = open({makeProp("a", 0, -5), makeProp("b", 1, -5)});
    ASSERT_NE(screen, nullptr);
    // The one effect each key is expected to have; none means the key must change nothing that is
    // checked.
    enum Effect { none, panel, undo, redo, selectAll };
    const struct {
        const char* name;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        Effect effect;
    } cases[] = {
        {"L", Qt::Key_L, Qt::NoModifier, panel},
        {"Shift+L", Qt::Key_L, Qt::ShiftModifier, none},
        {"Control+L", Qt::Key_L, Qt::ControlModifier, none},
        {"Meta+L", Qt::Key_L, Qt::MetaModifier, none},
        {"Control+Z", Qt::Key_Z, Qt::ControlModifier, undo},
        {"Meta+Z", Qt::Key_Z, Qt::MetaModifier, undo},
        {"Control+Shift+Z", Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier, redo},
        {"Meta+Shift+Z", Qt::Key_Z, Qt::MetaModifier | Qt::ShiftModifier, redo},
        {"Control+Alt+Z", Qt::Key_Z, Qt::ControlModifier | Qt::AltModifier, none},
        {"Z alone", Qt::Key_Z, Qt::NoModifier, none},
        {"Control+A", Qt::Key_A, Qt::ControlModifier, selectAll},
        {"Meta+A", Qt::Key_A, Qt::MetaModifier, selectAll},
        {"Control+Shift+A", Qt::Key_A, Qt::ControlModifier | Qt::ShiftModifier, none},
    };
    // Each case starts from the same state: two moves and one undo leave x at 1 with both undo and
    // redo possible. Afterwards x at 0 means undo ran, and x at 2 means redo ran.
    for (const auto& c : cases) {
        // One undoable step and one redoable step, nothing selected, panel
        // shown.
        controller().executeCommand(std::make_shared<MoveObjectCommand>(qs("a"), 0, -5, 1, -5));
        controller().executeCommand(std::make_shared<MoveObjectCommand>(qs("a"), 1, -5, 2, -5));
        controller().undo();
        controller().clearSelection();
        // The panel is shown first so that L hiding it can be seen.
        screen->setPanelShown(true);
        const double x = state().document().objects[0].x;
        ASSERT_DOUBLE_EQ(x, 1.0);

        QTest::keyClick(focusInside(screen), c.key, c.modifiers);
        // Pending events are processed so that handling queued by the key has run before the
        // checks.
        QCoreApplication::processEvents();
        const double after = state().document().objects[0].x;
        // Each line checks that its effect happened exactly when the case expects it, so a key
        // that does the wrong thing fails two lines.
        EXPECT_EQ(!screen->isPanelShown(), c.effect == panel) << c.name;
        EXPECT_EQ(after == 0.0, c.effect == undo) << c.name;
        EXPECT_EQ(after == 2.0, c.effect == redo) << c.name;
        EXPECT_EQ(state().selectedObjectIds.size() == 2, c.effect == selectAll) << c.name;
    }
}

TEST_F(EditorToolbarTest, UndoByKeyRepeatsAndDoesNothingOnAnEmptyStack)
{
    StageEditorScreen* screen = open({makeProp("a", 0, -5)});
    ASSERT_NE(screen, nullptr);
    // On an empty stack Ctrl+Z changes nothing and does not mark the document dirty.
    EXPECT_FALSE(toolbar(screen).undoButton()->isEnabled());
    QTest::keyClick(focusInside(screen), Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(state().document().objects[0].x, 0.0);
    EXPECT_FALSE(state().isDirty);

    controller().executeCommand(std::make_shared<MoveObjectCommand>(qs("a"), 0, -5, 1, -5));
    controller().executeCommand(std::make_shared<MoveObjectCommand>(qs("a"), 1, -5, 2, -5));
    // One press, one auto-repeat press and a release are two undos, taking x from 2 back to 0.
    QWidget* target = focusInside(screen);
    QTest::keyPress(target, Qt::Key_Z, Qt::ControlModifier);
    QTest::simulateEvent(target, true, Qt::Key_Z, Qt::ControlModifier, QString(), true);
    QTest::keyRelease(target, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(state().document().objects[0].x, 0.0);
}

TEST_F(EditorToolbarTest, AHeldLTogglesThePanelOnceWhileHeldChordsRepeat)
{
    StageEditorScreen* screen = open({makeProp("a", 0, -5)});
    ASSERT_NE(screen, nullptr);
    // Sends one real press, three auto-repeat presses and a release, four presses in all.
    const auto hold = [&](Qt::Key key, Qt::KeyboardModifiers modifiers) {
        QWidget* target = focusInside(screen);
        QTest::keyPress(target, key, modifiers);
        for (int i = 0; i < 3; ++i)
            QTest::simulateEvent(target, true, key, modifiers, QString(), true);
        QTest::keyRelease(target, key, modifiers);
    };
    ASSERT_TRUE(screen->isPanelShown());
    // L acts only on its first press; the repeats are ignored, so each hold flips the panel once.
    hold(Qt::Key_L, Qt::NoModifier);
    EXPECT_FALSE(screen->isPanelShown()) << "toggled once, not four times";
    hold(Qt::Key_L, Qt::NoModifier);
    EXPECT_TRUE(screen->isPanelShown());

    // Five moves take "a" from x = 0 to x = 5, one step each.
    for (int i = 1; i <= 5; ++i)
        controller().executeCommand(std::make_shared<MoveObjectCommand>(qs("a"), i - 1, -5, i, -5));
    // Unlike L, the chords act on every repeat: four undos take x from 5 to 1, and four redos take
    // it back to 5.
    hold(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(state().document().objects[0].x, 1.0) << "undone four times";
    hold(Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(state().document().objects[0].x, 5.0) << "redone four times";
}

TEST_F(EditorToolbarTest, UndoInAnyTextFieldOfTheScreenTakesItsTypingBackFirstThenTheStages)
{
    StageScene scene = defaultScene(QStringLiteral("Fields"));
    scene.objects = {makeProp("a", 0, -5)};
    // A saved viewpoint gives the viewpoints panel a row to rename.
    scene.savedViewpoints = {SavedViewpoint{.id = qs("v1"), .name = qs("Start")}};
    // Opened through the harness directly because this scene needs a saved viewpoint, which the
    // fixture's open cannot add.
    StageEditorScreen* screen = h.open(h.storeStage(scene), QSize(1200, 640));
    ASSERT_NE(screen, nullptr);
    screen->window()->activateWindow();
    QApplication::setActiveWindow(screen->window());
    // The right column is shown so the viewpoint rename field can be visible.
    screen->setViewpointsShown(true);
    struct Field {
        const char* what;
        std::function<QLineEdit*()> open;
    };
    // Each field's open step sets the selection it needs: nothing selected for the drawer and the
    // rename, and "a" selected for the prop panel.
    const Field fields[] = {
        {"the library's search field",
         [&]() -> QLineEdit* {
             controller().clearSelection();
             return screen->libraryDrawer() ? screen->libraryDrawer()->searchField() : nullptr;
         }},
        {"the prop number field",
         [&]() -> QLineEdit* {
             controller().selectObjects(SelectionSet{qs("a")});
             PropPanel* panel = screen->propertiesPanel()->propPanel();
             return panel ? panel->nameField() : nullptr;
         }},
        {"a viewpoint's name field",
         [&]() -> QLineEdit* {
             controller().clearSelection();
             screen->viewpointsPanel()->startRename(state().document().savedViewpoints.front());
             return screen->viewpointsPanel()->renameField();
         }},
    };
    for (const Field& field : fields) {
        SCOPED_TRACE(field.what);
        // One stage step per field; its undo count is recorded so the checks can tell the field's
        // undo from the stage's.
        controller().executeCommand(std::make_shared<MoveObjectCommand>(qs("a"), 0, -5, 1, -5));
        const std::size_t steps = controller().commandStack().undoCount();
        QLineEdit* edit = field.open();
        ASSERT_NE(edit, nullptr);
        ASSERT_TRUE(edit->isVisible());
        edit->setFocus(Qt::TabFocusReason);
        ASSERT_TRUE(waitUntil([&] { return edit->hasFocus(); }));
        // The cursor goes to the end so "xy" is appended to whatever the field holds.
        edit->end(false);
        const QString before = edit->text();
        QTest::keyClicks(edit, qs("xy"));
        // The first Ctrl+Z takes back the typed "xy" and leaves the stage's undo stack alone.
        QTest::keyClick(edit, Qt::Key_Z, Qt::ControlModifier);
        EXPECT_EQ(edit->text(), before) << "the field's own typing first";
        EXPECT_EQ(controller().commandStack().undoCount(), steps);
        // With the field's typing already undone, the same key now undoes the stage's move.
        QTest::keyClick(edit, Qt::Key_Z, Qt::ControlModifier);
        EXPECT_EQ(controller().commandStack().undoCount(), steps - 1) << "then the stage's";
        EXPECT_EQ(state().document().objects[0].x, 0.0);
        // Redo the same way: the field's undone typing, then the stage.
        QTest::keyClick(edit, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
        EXPECT_EQ(edit->text(), before + qs("xy"));
        EXPECT_EQ(state().document().objects[0].x, 0.0);
        QTest::keyClick(edit, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
        EXPECT_EQ(state().document().objects[0].x, 1.0) << "then the stage's";
        // The field is emptied so the next iteration's typing starts from a known text.
        edit->clear();
    }
}

TEST_F(EditorToolbarTest, TypingInATextFieldKeepsItsKeys)
{
    StageEditorScreen* screen = open();
    ASSERT_NE(screen, nullptr);
    // A plain line edit is added to the left column. Typing "wall" there includes an L, which must
    // go to the field and not hide the panel.
    auto* field = new QLineEdit(screen->leftColumn());
    screen->leftColumn()->layout()->addWidget(field);
    field->show();
    field->setFocus(Qt::OtherFocusReason);
    QTest::keyClicks(field, qs("wall"));
    EXPECT_EQ(field->text(), qs("wall"));
    EXPECT_TRUE(screen->isPanelShown());
}

// --- Stage info ----------------------------------------------------------------------------

TEST_F(EditorToolbarTest, StageInfoBadgeFollowsTheBriefAndTheDialogCommitsThroughTheEditor)
{
    StageEditorScreen* screen = open();
    ASSERT_NE(screen, nullptr);
    EditorToolbar& bar = toolbar(screen);
    EXPECT_EQ(bar.stageInfoButton()->toolTip(), qs("Stage info"));
    // Filling in a procedure while the author name stays empty makes the stage info button show a
    // badge.
    StageBrief brief = state().document().brief;
    brief.procedure = qs("Engage all targets");
    controller().executeCommand(std::make_shared<UpdateStageBriefCommand>(state().document().brief, brief));
    ASSERT_TRUE(state().document().authorName.isEmpty());
    EXPECT_TRUE(bar.stageInfoButton()->hasBadge());

    bar.stageInfoButton()->click();
    auto* dialog = dialogOf<StageInfoDialog>();
    ASSERT_NE(dialog, nullptr);
    // The dialog's Designer field; text set in it is committed when the dialog closes.
    CommitTextField* designer = dialog->field(qs("Designer"));
    ASSERT_NE(designer, nullptr);
    designer->lineEdit()->setText(qs("Ann Example"));
    // Closing the dialog commits the field through the editor, which sets the author name and
    // clears the badge.
    static_cast<QAbstractButton*>(dialog->closeButton())->click();
    waitUntil([&] { return h.router->view()->findChildren<StageInfoDialog*>().isEmpty(); });
    EXPECT_EQ(state().document().authorName, qs("Ann Example"));
    EXPECT_FALSE(bar.stageInfoButton()->hasBadge());
}

// --- Pictures ------------------------------------------------------------------------------

QString pictureDir()
{
    // Pictures go to the folder in VELLOMAR_PICTURE_DIR when it is set, or to the working
    // directory otherwise.
    return qEnvironmentVariableIsSet("VELLOMAR_PICTURE_DIR") ? qEnvironmentVariable("VELLOMAR_PICTURE_DIR")
                                                             : QDir::currentPath();
}

// The window with an open menu drawn where it pops up.
void saveWithMenu(QWidget* window, QMenu* menu, QWidget* anchor, bool alignRight, const QString& name)
{
    // The menu is polished and sized first so its width is final before the position is worked
    // out.
    menu->ensurePolished();
    menu->adjustSize();
    // Below the anchor, with left edges lined up, or with right edges lined up when alignRight is
    // set. For example, a 40 wide anchor and a 200 wide menu give x = -160 relative to the anchor.
    QPoint at = anchor->mapTo(window, QPoint(alignRight ? anchor->width() - menu->width() : 0, anchor->height()));
    // A popup menu is not part of the window's grab, so its own grab is painted over the window
    // image at that point.
    QImage image = window->grab().toImage();
    QPainter p(&image);
    p.drawPixmap(at, menu->grab());
    p.end();
    image.save(pictureDir() + QLatin1Char('/') + name);
}

TEST_F(EditorToolbarTest, SavesPicturesOfTheAppBarAndItsMenus)
{
    StageEditorScreen* screen = open({makeProp("t1", 0, -3), makeProp("t2", 1, -3),
                                      makeProp("b1", 2, -3, "barrel-55gal")});
    ASSERT_NE(screen, nullptr);
    EditorToolbar& bar = toolbar(screen);
    QWidget* window = h.router->view();
    // One selected prop and multi-select on make the duplicate and select-by-type buttons show in
    // the pictures.
    controller().selectObjects(SelectionSet({qs("t1")}));
    h.container.get(selectionModeProvider).setState(true);
    QCoreApplication::processEvents();

    QMenu* settings = bar.buildStageMenu(window);
    saveWithMenu(window, settings, bar.settingsButton(), true, qs("editor_toolbar_settings_menu.png"));
    delete settings;
    QMenu* types = bar.buildSelectByTypeMenu(window);
    saveWithMenu(window, types, bar.selectByTypeButton(), false, qs("editor_toolbar_select_by_type.png"));
    delete types;

    // At 560 wide the screen is compact, so the settings menu also holds stage info and
    // viewpoints.
    h.router->view()->resize(560, 600);
    waitUntil([&] { return screen->isCompact(); });
    QMenu* compact = bar.buildStageMenu(window);
    saveWithMenu(window, compact, bar.settingsButton(), true, qs("editor_toolbar_compact_menu.png"));
    delete compact;

    // The normal width is restored before the grid spacing dialog is opened and grabbed.
    h.router->view()->resize(1200, 640);
    waitUntil([&] { return !screen->isCompact(); });
    bar.runStageAction(StageAction::gridSpacing);
    auto* grid = dialogOf<GridSpacingDialog>();
    ASSERT_NE(grid, nullptr);
    // Only the dialog itself is grabbed; it is then rejected, and the wait lets it be removed
    // before the harness is torn down.
    grid->grab().save(pictureDir() + qs("/editor_grid_spacing_dialog.png"));
    grid->reject();
    waitUntil([&] { return h.router->view()->findChildren<GridSpacingDialog*>().isEmpty(); });
}

} // namespace
} // namespace vellomar
