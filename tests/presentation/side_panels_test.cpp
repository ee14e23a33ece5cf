/*
 * Tests the multi-selection panel and the viewpoints panel against a live editor controller, and
 * where the editor screen places them. PanelTest builds a ProviderContainer whose stage repository
 * writes into a temporary folder. Each panel is made lazily over that same container, so the
 * controller the test drives is the one the panel reads. A test loads a scene, selects props
 * through the controller, then clicks buttons found by object name. It checks the document, the
 * undo count and the panel's own text. PanelsInTheEditor opens a whole editor screen through a
 * harness with fake viewport assets, and the last test saves pictures of both panels for a person
 * to inspect.
 */
#include <gtest/gtest.h>

#include "application/editor_test_support.h"
#include "editor_screen_support.h"
#include "viewport_test_support.h"

#include "features/editor/application/editor_controller.h"
#include "features/editor/application/stage_commands.h"
#include "features/editor/application/view_settings.h"
#include "features/editor/domain/camera_viewpoints.h"
#include "features/editor/presentation/panels/multi_selection_panel.h"
#include "features/editor/presentation/panels/panel_widgets.h"
#include "features/editor/presentation/panels/properties_panel.h"
#include "features/editor/presentation/panels/save_view_dialog.h"
#include "features/editor/presentation/panels/viewpoints_panel.h"
#include "features/stages/data/stage_local_repository.h"

#include "core/theme/app_theme.h"
#include "core/ui/app_dialog.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <functional>
#include <map>
#include <memory>

namespace vellomar {
namespace {

using test::makeProp;
using test::qs;
using test::waitUntil;

// A controller over stage files in a temporary folder and the built-in
// catalogue, with the panels made on demand.
class PanelTest : public ::testing::Test {
protected:
    // The repository override is installed before anything looks up the controller, so stages the
    // controller stores land in the temporary folder.
    PanelTest()
    {
        container.overrideWith(stageLocalRepositoryProvider, std::make_shared<StageLocalRepository>(dir.path()));
    }
    // The panels were built over the container, so they are destroyed before its providers are
    // cleared.
    ~PanelTest() override
    {
        multi.reset();
        viewpoints.reset();
        container.clear();
    }

    // Every accessor below reads through the container, so the fixture, the panels and the
    // commands all share one controller and one camera cell.
    EditorController& controller() { return container.get(editorControllerProvider); }
    const StageScene& document() { return controller().state().document(); }
    StateCell<CameraState>& camera() { return container.get(cameraStateProvider); }
    // Tests count the commands a click recorded by reading this before and after; a click that
    // changes nothing must leave it unchanged.
    std::size_t undoSteps() { return controller().commandStack().undoCount(); }

    // Targets a and b, a no-shoot n, a popper s, a prop of an unknown library
    // entry u, and a locked target l.
    void loadProps()
    {
        // The locked prop has the smallest x (-3) and the smallest y (-8) of all six props, which
        // the align and distribute cases rely on; its number T3 is the highest target number.
        PropInstance locked = makeProp("l", -3.0, -8.0);
        locked.locked = true;
        locked.propNumber = qs("T3");
        // Prop order here is document order, which the summary rows follow when kinds tie; later
        // checks of undoSteps() against 1 rely on a load leaving no undo steps behind.
        controller().loadScene(test::sceneWith({
            makeProp("a", 0.0, -5.0, "uspsa-target-brown", "T1"),
            makeProp("b", 2.0, -6.0, "uspsa-target-brown", "T2"),
            makeProp("n", 4.0, -4.0, "uspsa-target-white", "NS1"),
            makeProp("s", 6.0, -7.5, "steel-popper-standard", "S1"),
            makeProp("u", 1.0, -3.0, "no-such-prop"),
            locked,
        }));
    }

    // Replaces the whole selection with these ids; ids need not exist in the document.
    void select(std::initializer_list<const char*> ids) { controller().selectObjects(SelectionSet(test::ids(ids))); }

    // Made, sized and shown once, then reused across cases, so it must follow later selection and
    // document changes on its own; a test resets `multi` to get a fresh panel.
    MultiSelectionPanel& multiPanel()
    {
        if (!multi) {
            multi = std::make_unique<MultiSelectionPanel>(container);
            multi->resize(280, 900);
            multi->show();
        }
        return *multi;
    }

    // Looks the button up by object name among all descendants; a missing one records a failure
    // naming it and yields null.
    QAbstractButton* button(QWidget& panel, const QString& name)
    {
        auto* found = panel.findChild<QAbstractButton*>(name);
        EXPECT_TRUE(found) << name.toStdString();
        return found;
    }

    // Does nothing beyond the failure already recorded when the button is missing.
    void click(QWidget& panel, const QString& name)
    {
        if (QAbstractButton* b = button(panel, name))
            b->click();
    }

    // The panel's dialog once it shows.
    AppDialog* shownDialog(QWidget& parent, const char* name)
    {
        // The dialog opens asynchronously, so this polls until one with the object name is a child
        // of parent and visible; if waitUntil stops early, found holds the last look's result,
        // possibly null or hidden.
        AppDialog* found = nullptr;
        waitUntil([&] {
            found = parent.findChild<AppDialog*>(QLatin1String(name));
            return found && found->isVisible();
        });
        return found;
    }

    // Declared before the container, so the folder exists when the constructor body hands its path
    // to the repository and outlives the container on destruction.
    QTemporaryDir dir;
    ProviderContainer container;
    std::unique_ptr<MultiSelectionPanel> multi;
    std::unique_ptr<ViewpointsPanel> viewpoints;
};

// --- Multi-selection panel ---------------------------------------------------------

using MultiSelectionPanelTest = PanelTest;

// Checks the header count and the per-kind rows for several selections, then that the panel
// follows a delete and that deselect empties the selection.
TEST_F(MultiSelectionPanelTest, CountsTheSelectedPropsByKindLargestFirst)
{
    loadProps();
    using Rows = std::vector<std::pair<QString, QString>>;
    // Each case gives the selection, the expected header text and the expected (kind label, count)
    // rows.
    const struct {
        std::vector<QString> ids;
        const char* header;
        Rows rows;
    } cases[] = {
        // Largest first, equal counts in the order first met.
        {test::ids({"n", "a", "b", "u"}), "4 props selected",
         {{qs("Targets"), qs("2")}, {qs("No-shoots"), qs("1")}, {qs("Unknown"), qs("1")}}},
        // Kinds first met in document order, whatever the selection order.
        {test::ids({"u", "s", "a"}), "3 props selected",
         {{qs("Targets"), qs("1")}, {qs("Steel"), qs("1")}, {qs("Unknown"), qs("1")}}},
        // Ids whose props are gone are neither counted nor shown.
        {test::ids({"a", "gone", "b"}), "2 props selected", {{qs("Targets"), qs("2")}}},
        {test::ids({"a", "l"}), "2 props selected", {{qs("Targets"), qs("2")}}},
    };
    // The same panel serves every case, so each check also proves the panel rebuilt its rows from
    // the new selection.
    for (const auto& c : cases) {
        controller().selectObjects(SelectionSet(c.ids));
        EXPECT_EQ(multiPanel().headerText(), qs(c.header));
        EXPECT_EQ(multiPanel().summaryRows(), c.rows) << c.header;
    }
    // The panel follows the document too: deleting a selected prop drops it.
    controller().selectObjects(SelectionSet(test::ids({"a", "b", "n"})));
    // The command gets a fresh prop carrying only the id n; the expectations below hold only if
    // that removes the document's n, leaving a and b selected.
    controller().executeCommand(std::make_shared<DeleteObjectCommand>(makeProp("n")));
    EXPECT_EQ(multiPanel().headerText(), qs("2 props selected"));
    EXPECT_EQ(multiPanel().summaryRows(), (Rows{{qs("Targets"), qs("2")}}));

    // Deselect works through the controller: the selection set it holds becomes empty.
    click(multiPanel(), qs("deselect"));
    EXPECT_TRUE(controller().state().selectedObjectIds.empty());
}

// For each mix of locked and unlocked props in the selection, checks the locked notice, the
// distribute note and which buttons are enabled, then that "Unlock all" is one step.
TEST_F(MultiSelectionPanelTest, LockedPropsShowANoticeAndDisableWhatCannotAct)
{
    loadProps();
    // Buttons that stay enabled whatever is locked, since they act on the lock state or the
    // selection itself.
    const QStringList always{qs("deselect"), qs("unlockAll"), qs("lock"), qs("unlock")};
    // Buttons that change props; in these cases they are disabled only when every selected prop is
    // locked.
    const QStringList editing{qs("nudgeAway"),       qs("nudgeLeft"),      qs("nudgeRight"),    qs("nudgeToward"),
                              qs("rotateEach/-15"),   qs("rotateEach/15"),  qs("rotateGroup/-5"), qs("rotateGroup/5"),
                              qs("alignLeft"),        qs("alignCenterX"),   qs("alignRight"),    qs("alignDownrange"),
                              qs("alignCenterY"),     qs("alignUprange"),   qs("hits/0"),        qs("hits/5"),
                              qs("duplicate"),        qs("delete")};
    // Distribution buttons; in these cases they are enabled only where three selected props are
    // unlocked, and the note shows where some but fewer than three are.
    const QStringList distributing{qs("distributeGapsAcross"), qs("distributeGapsDown"), qs("distributeCentresAcross"),
                                   qs("distributeCentresDown")};
    // Per case: which ids to lock, the selection, the expected notice, and the expected enabled
    // state of the editing and distributing groups plus the note.
    const struct {
        std::vector<const char*> locked;
        std::vector<QString> ids;
        const char* notice;
        bool editingEnabled;
        bool distributingEnabled;
        bool note;
    } cases[] = {
        {{"l"}, test::ids({"a", "l"}), "1 of 2 locked — edits will skip them", true, false, true},
        {{"a", "b", "l"}, test::ids({"a", "b", "l"}), "All 3 are locked — edits will do nothing", false, false, false},
        {{}, test::ids({"a", "b", "n"}), "", true, true, false},
        {{}, test::ids({"a", "b"}), "", true, false, true},
    };
    // Each case reloads so locks from the previous case do not carry over.
    for (const auto& c : cases) {
        loadProps();
        StageScene scene = document();
        // Sets every prop's lock from the case list, so l is unlocked in the cases that do not
        // name it.
        for (PropInstance& p : scene.objects)
            p.locked = std::find_if(c.locked.begin(), c.locked.end(), [&](const char* id) { return p.id == qs(id); })
                       != c.locked.end();
        // The edited copy is loaded back as a whole scene rather than changed by commands, so no
        // undo step is recorded.
        controller().loadScene(scene);
        controller().selectObjects(SelectionSet(c.ids));
        MultiSelectionPanel& panel = multiPanel();
        EXPECT_EQ(panel.lockedNoticeText(), qs(c.notice));
        EXPECT_EQ(panel.distributeNoteShown(), c.note) << c.notice;
        for (const QString& name : always)
            EXPECT_TRUE(button(panel, name)->isEnabled()) << name.toStdString();
        for (const QString& name : editing)
            EXPECT_EQ(button(panel, name)->isEnabled(), c.editingEnabled) << name.toStdString() << " " << c.notice;
        for (const QString& name : distributing)
            EXPECT_EQ(button(panel, name)->isEnabled(), c.distributingEnabled) << name.toStdString() << " " << c.notice;
    }
    // "Unlock all" unlocks every selected prop, as one step.
    const std::size_t before = undoSteps();
    click(multiPanel(), qs("unlockAll"));
    // The loop's last case selects a, b and n with nothing locked, so the click has nothing to
    // unlock.
    EXPECT_EQ(undoSteps(), before);  // nothing locked in the last case: no step
    loadProps();
    select({"a", "l"});
    // With l locked the button must be visible within the panel before it is clicked.
    ASSERT_TRUE(button(multiPanel(), qs("unlockAll"))->isVisibleTo(&multiPanel()));
    click(multiPanel(), qs("unlockAll"));
    // A fresh load resets the count, so exactly one step here means one command for the unlock.
    EXPECT_EQ(undoSteps(), 1u);
    EXPECT_EQ(multiPanel().lockedNoticeText(), QString());
}

// Every bulk button makes exactly one undo step that undo takes back whole;
// the locked prop never moves.
TEST_F(MultiSelectionPanelTest, EachOperationIsOneUndoStep)
{
    using Check = std::function<void(const StageScene& before, const StageScene& after)>;
    // Finds a prop by id; a missing id records a failure and yields a default prop so the check
    // can go on.
    auto prop = [](const StageScene& s, const char* id) {
        for (const PropInstance& p : s.objects)
            if (p.id == qs(id))
                return p;
        ADD_FAILURE() << "no prop " << id;
        return PropInstance{};
    };
    // Checks that only the unlocked selected props a, b and s moved by exactly (dx, dy); l is
    // checked by the loop.
    auto movedBy = [prop](double dx, double dy) -> Check {
        return [=](const StageScene& before, const StageScene& after) {
            for (const char* id : {"a", "b", "s"}) {
                EXPECT_NEAR(prop(after, id).x - prop(before, id).x, dx, 1e-9) << id;
                EXPECT_NEAR(prop(after, id).y - prop(before, id).y, dy, 1e-9) << id;
            }
        };
    };
    // Angles are compared modulo 360 so a wrap counts: 350 turned +15 reads 5, and (5 - 350 + 360)
    // mod 360 = 15, matching (15 + 360) mod 360.
    auto turnedBy = [prop](double degrees) -> Check {
        return [=](const StageScene& before, const StageScene& after) {
            for (const char* id : {"a", "b", "s"})
                EXPECT_NEAR(std::fmod(prop(after, id).rotationDegrees - prop(before, id).rotationDegrees + 360.0, 360.0),
                            std::fmod(degrees + 360.0, 360.0), 1e-9)
                    << id;
        };
    };
    // Each case pairs a button's object name with a check run on the document before and after one
    // click.
    const struct {
        const char* button;
        Check check;
    } cases[] = {
        // Walk camera facing downrange (yaw 180): away is -y, right is -x.
        {"nudgeAway", movedBy(0.0, -0.25)},
        {"nudgeToward", movedBy(0.0, 0.25)},
        {"nudgeLeft", movedBy(0.25, 0.0)},
        {"nudgeRight", movedBy(-0.25, 0.0)},
        {"rotateEach/-15", turnedBy(-15)},
        {"rotateEach/5", turnedBy(5)},
        {"rotateGroup/15",
         [&](const StageScene& before, const StageScene& after) {
             // A group turn also turns each prop by the same amount, besides moving it around the
             // group's centre.
             turnedBy(15)(before, after);
             // The mean position of the unlocked props stays.
             double cx0 = 0, cy0 = 0, cx1 = 0, cy1 = 0;
             // Sums are compared rather than means; with the same three props equal sums mean
             // equal means.
             for (const char* id : {"a", "b", "s"}) {
                 cx0 += prop(before, id).x, cy0 += prop(before, id).y;
                 cx1 += prop(after, id).x, cy1 += prop(after, id).y;
             }
             EXPECT_NEAR(cx0, cx1, 1e-9);
             EXPECT_NEAR(cy0, cy1, 1e-9);
             // Prop a must really move, so a group turn is not a spin of each prop in place.
             EXPECT_GT(std::abs(prop(after, "a").x - prop(before, "a").x), 0.1);
         }},
        {"alignCenterY",
         [&](const StageScene&, const StageScene& after) {
             // Centring down the bay gives a and b the same y.
             EXPECT_NEAR(prop(after, "a").y, prop(after, "b").y, 1e-9);
         }},
        {"alignRight",
         [&](const StageScene& before, const StageScene& after) {
             // The locked prop is the rightmost as the shooter sees the bay
             // (the smallest x): the others line up with it.
             EXPECT_NEAR(prop(after, "a").x, prop(before, "l").x, 1e-6);
             // Align right lines up with the locked prop's x, -3, because l still counts as the
             // reference even though it does not move.
             EXPECT_NEAR(prop(after, "b").x, prop(before, "l").x, 1e-6);
         }},
        {"distributeCentresAcross",
         [&](const StageScene&, const StageScene& after) {
             // Centres by x: l -3, a 0, b 2, s 6 become -3, 0, 3, 6.
             EXPECT_NEAR(prop(after, "a").x, 0.0, 1e-9);
             // Spacing is (6 - (-3)) / 3 = 3, so only b moves, from 2 to 3, while a already sits
             // at 0.
             EXPECT_NEAR(prop(after, "b").x, 3.0, 1e-9);
         }},
        {"distributeGapsDown",
         [&](const StageScene& before, const StageScene& after) {
             // By y: l -8, s -7.5, b -6, a -5; the popper is respaced.
             EXPECT_NE(prop(after, "s").y, prop(before, "s").y);
         }},
        {"hits/3",
         [&](const StageScene&, const StageScene& after) {
             // Only the unlocked props take the new count; l keeps its own.
             for (const char* id : {"a", "b", "s"})
                 EXPECT_EQ(prop(after, id).requiredHits, 3) << id;
             EXPECT_NE(prop(after, "l").requiredHits, 3);
         }},
        {"lock",
         [&](const StageScene&, const StageScene& after) {
             // Lock and unlock also reach l, since they act on the lock state rather than on a
             // locked prop's content.
             for (const char* id : {"a", "b", "s", "l"})
                 EXPECT_TRUE(prop(after, id).locked) << id;
         }},
        {"unlock",
         [&](const StageScene&, const StageScene& after) {
             for (const char* id : {"a", "b", "s", "l"})
                 EXPECT_FALSE(prop(after, id).locked) << id;
         }},
        {"duplicate",
         [&](const StageScene& before, const StageScene& after) {
             // Three copies for four selected props: the locked l is not copied.
             EXPECT_EQ(after.objects.size(), before.objects.size() + 3);
             // Only the copies are selected, numbered after the highest.
             const SelectionSet& selected = controller().state().selectedObjectIds;
             // The copies replace the selection; the first copy is a target, numbered T4 after the
             // document's highest, l's T3.
             ASSERT_EQ(selected.size(), 3u);
             EXPECT_EQ(prop(after, selected.ids()[0].toUtf8().constData()).propNumber, qs("T4"));
         }},
    };
    // Each case reloads and reselects, so it starts with no undo steps and l locked.
    for (const auto& c : cases) {
        loadProps();
        select({"a", "b", "s", "l"});
        const StageScene before = document();
        click(multiPanel(), qs(c.button));
        // ASSERT stops the case when the click did not make exactly one step, since the undo check
        // below would then be meaningless.
        ASSERT_EQ(undoSteps(), 1u) << c.button;
        const StageScene after = document();
        // Every listed button must change the document, or the one undo step would record nothing.
        EXPECT_NE(after, before) << c.button;
        if (QLatin1String(c.button) != QLatin1String("unlock")) {
            EXPECT_EQ(prop(after, "l").x, prop(before, "l").x) << c.button;
            EXPECT_EQ(prop(after, "l").y, prop(before, "l").y) << c.button;
            EXPECT_EQ(prop(after, "l").rotationDegrees, prop(before, "l").rotationDegrees) << c.button;
        }
        // The case's own check runs after the shared checks on l and before undo.
        c.check(before, after);
        // One undo must restore the whole document, proving the bulk operation was a single
        // command.
        controller().undo();
        EXPECT_EQ(document(), before) << c.button;
    }

    // What changes nothing records nothing: hits every unlocked prop has.
    loadProps();
    // a and b are selected so that both props' hits are set by one click.
    select({"a", "b"});
    // The first click sets zero hits and records one step; the second finds every unlocked prop
    // already at zero and records none.
    click(multiPanel(), qs("hits/0"));
    click(multiPanel(), qs("hits/0"));
    EXPECT_EQ(undoSteps(), 1u);
}

// Delete asks first, names the unlocked count, and on confirmation removes the selection in one
// undo step.
TEST_F(MultiSelectionPanelTest, DeleteAsksFirstWithTheUnlockedCountAndIsOneStep)
{
    loadProps();
    select({"a", "b", "s", "l"});
    const StageScene before = document();

    // The click only opens the confirmation; the document is unchanged until a choice is made.
    click(multiPanel(), qs("delete"));
    AppDialog* dialog = shownDialog(multiPanel(), "deletePropsDialog");
    ASSERT_TRUE(dialog);
    // Four props are selected but l is locked, so the question counts three.
    EXPECT_EQ(dialog->heading(), qs("Delete 3 props?"));
    dialog->findChild<QPushButton*>(qs("cancel"))->click();
    // Waits for the dialog to leave the panel's children, so the next check does not run while it
    // is still closing.
    waitUntil([&] { return !multiPanel().findChild<AppDialog*>(); });
    EXPECT_EQ(document(), before);
    EXPECT_EQ(undoSteps(), 0u);

    click(multiPanel(), qs("delete"));
    dialog = shownDialog(multiPanel(), "deletePropsDialog");
    ASSERT_TRUE(dialog);
    // Confirming deletes asynchronously, hence the wait on the undo count.
    dialog->findChild<QPushButton*>(qs("delete"))->click();
    waitUntil([&] { return undoSteps() == 1u; });
    EXPECT_EQ(undoSteps(), 1u);
    // a, b and s are gone; the survivors keep their document order n, u, l, with l kept because it
    // is locked.
    EXPECT_EQ(test::idsOf(document().objects), test::ids({"n", "u", "l"}));
    // The whole selection goes, the locked prop too.
    EXPECT_TRUE(controller().state().selectedObjectIds.empty());
    // Undo restores all three deleted props, so the count returns to six.
    controller().undo();
    EXPECT_EQ(document().objects.size(), before.objects.size());
}

// Sections toggled on one panel keep their state for a later panel over the same container, so the
// state is not held in the panel object itself.
TEST_F(MultiSelectionPanelTest, CollapsedSectionsStayCollapsedForEveryLaterPanel)
{
    loadProps();
    select({"a", "b"});
    // "Required hits" starts collapsed, the rest open.
    for (const char* key : {"move", "rotate", "align", "actions"})
        EXPECT_TRUE(multiPanel().isSectionExpanded(qs(key))) << key;
    EXPECT_FALSE(multiPanel().isSectionExpanded(qs("scoring")));

    // Section headers are buttons named "section-" plus the section key.
    click(multiPanel(), qs("section-move"));
    click(multiPanel(), qs("section-scoring"));
    EXPECT_FALSE(multiPanel().isSectionExpanded(qs("move")));
    EXPECT_TRUE(multiPanel().isSectionExpanded(qs("scoring")));

    // Deselect, and a new panel for a new selection remembers.
    click(multiPanel(), qs("deselect"));
    // Destroys the panel so the next call builds a fresh one.
    multi.reset();
    select({"a", "n"});
    EXPECT_FALSE(multiPanel().isSectionExpanded(qs("move")));
    EXPECT_TRUE(multiPanel().isSectionExpanded(qs("scoring")));
    // toggleSection flips a section directly, without a click.
    multiPanel().toggleSection(qs("move"));
    EXPECT_TRUE(multiPanel().isSectionExpanded(qs("move")));
}

// The turn buttons read alike in the single-prop and the multi-selection
// panel, negative turns with a true minus sign.
TEST_F(MultiSelectionPanelTest, TurnButtonsReadAsInTheSinglePropPanel)
{
    // Collects the distinct texts of small buttons ending in a degree sign, in child order, which
    // is the order the panel made them.
    const auto turnLabels = [](QWidget& panel) {
        QStringList labels;
        for (SmallButton* b : panel.findChildren<SmallButton*>())
            if (b->text().endsWith(QChar(0x00B0)) && !labels.contains(b->text()))
                labels << b->text();
        return labels;
    };
    // Negative turns use the minus sign U+2212 rather than a hyphen; positive turns carry a plus.
    const QStringList expected{QString::fromUtf8("\u221215\u00b0"), QString::fromUtf8("\u22125\u00b0"),
        QString::fromUtf8("+5\u00b0"), QString::fromUtf8("+15\u00b0")};
    loadProps();
    select({"a", "b"});
    EXPECT_EQ(turnLabels(multiPanel()), expected);
    select({"a"});
    // With one prop selected the properties panel shows its single-prop panel, which must exist
    // for the comparison.
    PropertiesPanel single(container);
    ASSERT_TRUE(single.propPanel());
    EXPECT_EQ(turnLabels(*single.propPanel()), expected);
}

// Converts a nudge given as right and away into bay dx, dy from the camera's heading, using yaw in
// walk mode and azimuth in orbit mode.
TEST(ViewRelativeNudge, FollowsTheWalkHeadingOrTheOrbitAzimuth)
{
    // Per case: camera mode, walk yaw, orbit azimuth, the nudge right and away, and the expected
    // bay offset.
    const struct {
        CameraMode mode;
        double yaw;
        double azimuth;
        double right, away;
        double dx, dy;
    } cases[] = {
        // Facing downrange: away is -y, right is -x.
        {CameraMode::walk, 180, 0, 0, 0.25, 0, -0.25},
        {CameraMode::walk, 180, 0, 0.25, 0, -0.25, 0},
        // Orbit azimuth 0 looks downrange like the walk camera at 180.
        {CameraMode::orbit, 0, 0, 0, 0.25, 0, -0.25},
        {CameraMode::orbit, 0, 90, 0, 0.25, -0.25, 0},
        // Walking toward +x: away is +x, right is -y.
        {CameraMode::walk, 90, 0, 0, 0.25, 0.25, 0},
        {CameraMode::walk, 90, 0, 0.25, 0, 0, -0.25},
    };
    for (const auto& c : cases) {
        CameraState camera;
        camera.mode = c.mode;
        camera.yawDegrees = c.yaw;
        camera.orbitAzimuth = c.azimuth;
        // Example: walk yaw 90 with away 0.25 gives dx 0.25, dy 0; the same away at orbit azimuth
        // 90 gives dx -0.25.
        const NudgeOffset offset = viewRelativeNudge(camera, c.right, c.away);
        EXPECT_NEAR(offset.dx, c.dx, 1e-12) << c.yaw << " " << c.azimuth;
        EXPECT_NEAR(offset.dy, c.dy, 1e-12) << c.yaw << " " << c.azimuth;
    }
}

// Through the panel, the nudge pad uses the camera cell the container holds.
TEST_F(MultiSelectionPanelTest, TheNudgePadMovesRelativeToTheOrbitCamera)
{
    loadProps();
    select({"a", "b"});
    CameraState orbit;
    orbit.mode = CameraMode::orbit;
    orbit.orbitAzimuth = 0;
    // Orbit azimuth 0 faces like walk yaw 180, so away is -y.
    camera().setState(orbit);
    click(multiPanel(), qs("nudgeAway"));
    // objects[0] is a and objects[1] is b, in load order: a goes from y -5 to -5.25, b from -6 to
    // -6.25, x unchanged.
    EXPECT_NEAR(document().objects[0].x, 0.0, 1e-9);
    EXPECT_NEAR(document().objects[0].y, -5.25, 1e-9);
    EXPECT_NEAR(document().objects[1].y, -6.25, 1e-9);
}

// --- Viewpoints panel ------------------------------------------------------------------

class ViewpointsPanelTest : public PanelTest {
protected:
    // A default viewpoint with only its id, name and camera mode changed.
    static SavedViewpoint viewpoint(const char* id, const char* name, const char* mode = "walk")
    {
        SavedViewpoint v = defaultViewpoint();
        v.id = qs(id);
        v.name = qs(name);
        v.cameraMode = qs(mode);
        return v;
    }

    // Replaces the whole document with the default scene holding these viewpoints, so no props
    // remain.
    void loadViewpoints(std::vector<SavedViewpoint> saved)
    {
        StageScene scene = defaultScene();
        scene.savedViewpoints = std::move(saved);
        controller().loadScene(scene);
    }

    // Made once and reused; the save callback only counts requests, standing in for the screen's
    // save action.
    ViewpointsPanel& panel()
    {
        if (!viewpoints) {
            viewpoints = std::make_unique<ViewpointsPanel>(container, [this] { ++saveRequests; });
            viewpoints->resize(220, 500);
            viewpoints->show();
        }
        return *viewpoints;
    }

    // The button `name` in the row labelled `label`.
    QAbstractButton* rowButton(const char* label, const char* name)
    {
        // Searches the saved, built-in and rename rows for a visible one whose label property
        // matches, so a row that is renaming is found by its view's label too.
        for (QWidget* row : panel().findChildren<QWidget*>())
            if ((row->objectName() == qs("viewpointRow") || row->objectName() == qs("builtInViewpointRow")
                 || row->objectName() == qs("renameRow"))
                && row->isVisible() && row->property("label").toString() == qs(label))
                if (auto* b = row->findChild<QAbstractButton*>(qs(name)))
                    return b;
        ADD_FAILURE() << "no button " << name << " in row " << label;
        return nullptr;
    }

    // Clicks the button and then flushes deferred deletes, so rows the click replaced are gone
    // before the next lookup searches the children.
    void clickRow(const char* label, const char* name)
    {
        if (QAbstractButton* b = rowButton(label, name))
            b->click();
        // Rows replaced by the click go on the next turn.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    int saveRequests = 0;
};

// The two built-in views come first, then the saved views in document order; only saved rows offer
// rename and delete.
TEST_F(ViewpointsPanelTest, ListsTheBuiltInViewsThenTheSavedOnesInOrder)
{
    loadViewpoints({});
    EXPECT_EQ(panel().rowLabels(), QStringList({qs("Bay Opening"), qs("Overhead")}));
    // Built-in rows only go.
    EXPECT_EQ(rowButton("Overhead", "go")->toolTip(), qs("Go"));
    EXPECT_FALSE(panel().findChild<QWidget*>(qs("builtInViewpointRow"))->findChild<QAbstractButton*>(qs("rename")));

    // Adding through commands is enough for the panel to relist its rows.
    controller().executeCommand(std::make_shared<AddViewpointCommand>(viewpoint("v1", "Left port")));
    controller().executeCommand(std::make_shared<AddViewpointCommand>(viewpoint("v2", "Start box")));
    EXPECT_EQ(panel().rowLabels(), QStringList({qs("Bay Opening"), qs("Overhead"), qs("Left port"), qs("Start box")}));
    EXPECT_EQ(rowButton("Start box", "rename")->toolTip(), qs("Rename"));
    EXPECT_EQ(rowButton("Start box", "delete")->toolTip(), qs("Delete"));

    // Both save controls run the screen's save action.
    click(panel(), qs("saveViewIcon"));
    click(panel(), qs("saveCurrentView"));
    EXPECT_EQ(saveRequests, 2);
    EXPECT_EQ(button(panel(), qs("saveViewIcon"))->toolTip(), qs("Save current view"));
}

// A name is shown whole where the row has room for it, on more lines when
// needed; one too long for that is cut with an ellipsis, and its tooltip
// holds it whole.
TEST_F(ViewpointsPanelTest, NamesShowWholeWhereThereIsRoomAndAlwaysInTheirTooltip)
{
    // Three names: one that fits on a line, one needing more lines, and one too long even for
    // three lines.
    const QString fits = qs("Uprange left corner");
    const QString longer = qs("Shooter's view from box 2");
    const QString tooLong = qs("Left port, looking past the barricade at the far steel array and the plate rack");
    loadViewpoints({viewpoint("a", "Uprange left corner"), viewpoint("b", "Shooter's view from box 2"),
        viewpoint("c", "Left port, looking past the barricade at the far steel array and the plate rack")});
    // Makes and shows the panel, then processes events so the rows are laid out and have their
    // real widths before lines are measured.
    panel();
    QCoreApplication::processEvents();
    // Visible names keyed by text; hidden ones are left out.
    std::map<QString, ElidedText*> names;
    for (ElidedText* name : panel().findChildren<ElidedText*>(qs("viewpointName")))
        if (name->isVisible())
            names[name->text()] = name;
    // Two built-in names plus three saved.
    ASSERT_EQ(names.size(), 5u);
    for (const QString& name : {fits, longer, tooLong})
        EXPECT_EQ(names[name]->toolTip(), name);
    for (const QString& name : {fits, longer})
        EXPECT_EQ(names[name]->shownLines().join(QLatin1Char(' ')).toStdString(), name.toStdString());
    const QStringList cut = names[tooLong]->shownLines();
    // The long name is cut to three lines, the last ending in a horizontal ellipsis, and its first
    // line is the name's start.
    EXPECT_EQ(cut.size(), 3);
    EXPECT_TRUE(cut.back().endsWith(QChar(0x2026))) << cut.join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(tooLong.startsWith(cut.front())) << cut.front().toStdString();
    // Every line fits its row: nothing is drawn under the buttons.
    for (const auto& [text, name] : names)
        for (const QString& line : name->shownLines())
            EXPECT_LE(name->fontMetrics().horizontalAdvance(line), name->width()) << line.toStdString();
    // A built-in name that fits stays on one line.
    EXPECT_EQ(names[qs("Bay Opening")]->shownLines(), QStringList{qs("Bay Opening")});
}

TEST_F(ViewpointsPanelTest, GoingToAViewChangesOnlyTheCamera)
{
    // Going to a saved orbit view, Overhead and Bay Opening each change only the camera: the
    // document, the undo stack and the dirty flag stay as loaded.
    const SavedViewpoint orbit = viewpointWithEveryValue("Orbit view", "orbit");
    loadViewpoints({orbit});
    // A bay 25 yards wide and 40 deep, so Overhead's values below depend on the bay; the loaded
    // document is kept for the final comparison.
    StageScene scene = document();
    scene.bay.widthYards = 25;
    scene.bay.depthYards = 40;
    controller().loadScene(scene);
    const StageScene loaded = document();

    // A walk camera whose every walk value differs from the built-in views, so leftovers can be
    // spotted.
    CameraState start;
    start.mode = CameraMode::walk;
    start.x = 9;
    start.y = -9;
    start.heightFeet = 7;
    start.yawDegrees = 33;
    start.pitchDegrees = 4;
    camera().setState(start);

    // A saved orbit view sets the orbit values and its walk values at once.
    clickRow("Orbit view", "go");
    EXPECT_EQ(camera().state().mode, CameraMode::orbit);
    // Reading a viewpoint back from the camera gives the saved one, so going to it set every value
    // it stores.
    EXPECT_EQ(viewpointFromCamera(orbit.id, orbit.name, camera().state()), orbit);

    // Overhead: orbit straight down on the bay's centre; the walk half stays.
    camera().setState(start);
    clickRow("Overhead", "go");
    // Orbit target y -20 is minus half the 40-yard depth; polar 89.5 looks straight down.
    const CameraState overhead = CameraState::overheadForBay(40, 25);
    const CameraState& now = camera().state();
    EXPECT_EQ(now.mode, CameraMode::orbit);
    EXPECT_EQ(now.orbitTargetX, overhead.orbitTargetX);
    EXPECT_EQ(now.orbitTargetY, -20.0);
    EXPECT_NEAR(now.orbitDistance, 39.83, 0.01);
    EXPECT_EQ(now.orbitPolar, 89.5);
    EXPECT_EQ(now.orbitAzimuth, 0.0);
    // Overhead leaves the walk half as it was before.
    EXPECT_EQ(now.x, start.x);
    EXPECT_EQ(now.y, start.y);
    EXPECT_EQ(now.heightFeet, start.heightFeet);
    EXPECT_EQ(now.yawDegrees, start.yawDegrees);
    EXPECT_EQ(now.pitchDegrees, start.pitchDegrees);

    // Bay Opening: the walk view from the opening.
    clickRow("Bay Opening", "go");
    EXPECT_EQ(camera().state().mode, CameraMode::walk);
    EXPECT_EQ(currentViewpointName(camera().state(), document()), qs("Bay Opening"));

    // Going to views touched only the camera: no document change, no undo step, not dirty.
    EXPECT_EQ(document(), loaded);
    EXPECT_EQ(undoSteps(), 0u);
    EXPECT_FALSE(controller().state().isDirty);
}

// Per case: the text typed, whether Enter or the confirm button ends the rename, the name expected
// after, and the undo steps expected.
TEST_F(ViewpointsPanelTest, RenameRunsOneCommandOnlyForANewNonEmptyName)
{
    const struct {
        const char* typed;
        bool byEnter;
        const char* name;
        std::size_t steps;
    } cases[] = {
        {"  Left port  ", false, "Left port", 1},
        {"Right port", true, "Right port", 1},
        {"View A", false, "View A", 0},
        {"   ", true, "View A", 0},
        {"", false, "View A", 0},
    };
    // Leading and trailing spaces are trimmed; an unchanged or blank name records nothing and
    // keeps View A.
    for (const auto& c : cases) {
        // Each case reloads, so the undo count starts at zero.
        loadViewpoints({viewpoint("a", "View A"), viewpoint("b", "View B")});
        clickRow("View A", "rename");
        ASSERT_EQ(panel().renamingId(), std::optional<QString>(qs("a")));
        EXPECT_EQ(panel().renameField()->text(), qs("View A"));
        EXPECT_TRUE(panel().renameField()->isVisible());
        // The rename row keeps View A's label, so the list reads the same while renaming.
        EXPECT_EQ(panel().rowLabels(), QStringList({qs("Bay Opening"), qs("Overhead"), qs("View A"), qs("View B")}));
        panel().renameField()->setText(qs(c.typed));
        if (c.byEnter)
            QTest::keyClick(panel().renameField(), Qt::Key_Return);
        else
            clickRow("View A", "confirmRename");
        EXPECT_EQ(document().savedViewpoints[0].name, qs(c.name)) << c.typed;
        EXPECT_EQ(undoSteps(), c.steps) << c.typed;
        // Rename mode ends whichever way it was finished, even when nothing was recorded.
        EXPECT_FALSE(panel().renamingId()) << c.typed;
        EXPECT_FALSE(panel().renameField()->isVisible()) << c.typed;
    }

    // Cancel changes nothing; starting another rename moves the rename row.
    loadViewpoints({viewpoint("a", "View A"), viewpoint("b", "View B")});
    // Starting a rename on View B drops the unconfirmed text typed for View A, and View A's row
    // returns with its go button.
    clickRow("View A", "rename");
    panel().renameField()->setText(qs("Changed"));
    clickRow("View B", "rename");
    EXPECT_EQ(panel().renamingId(), std::optional<QString>(qs("b")));
    EXPECT_EQ(panel().renameField()->text(), qs("View B"));
    EXPECT_TRUE(rowButton("View A", "go"));
    // Cancel ends rename mode without a command.
    clickRow("View B", "cancelRename");
    EXPECT_FALSE(panel().renamingId());
    EXPECT_EQ(document().savedViewpoints[0].name, qs("View A"));
    EXPECT_EQ(document().savedViewpoints[1].name, qs("View B"));
    EXPECT_EQ(undoSteps(), 0u);
}

// Deletion needs no confirmation and is one undo step; undo appends the view at the end, not at
// its old place.
TEST_F(ViewpointsPanelTest, DeleteIsImmediateAndUndoBringsTheViewBackLast)
{
    loadViewpoints({viewpoint("a", "View A"), viewpoint("b", "View B"), viewpoint("c", "View C")});
    clickRow("View A", "delete");
    EXPECT_EQ(panel().rowLabels(), QStringList({qs("Bay Opening"), qs("Overhead"), qs("View B"), qs("View C")}));
    EXPECT_EQ(undoSteps(), 1u);
    controller().undo();
    EXPECT_EQ(panel().rowLabels(),
              QStringList({qs("Bay Opening"), qs("Overhead"), qs("View B"), qs("View C"), qs("View A")}));

    // Deleting the one being renamed ends rename mode.
    clickRow("View C", "rename");
    controller().executeCommand(std::make_shared<DeleteViewpointCommand>(document().savedViewpoints[1]));
    // Deleted by a command from outside the panel, the view still ends the panel's rename mode.
    EXPECT_FALSE(panel().renamingId());
    EXPECT_FALSE(panel().renameField()->isVisible());
}

// --- In the editor screen ------------------------------------------------------------------

class PanelsInTheEditor : public ::testing::Test {
protected:
    // A whole editor screen with fake viewport assets, so no real scene drawing is needed.
    test::EditorScreenHarness h{std::make_shared<test::FakeViewportAssets>()};
};

// The multi-selection panel lives in the left column, shows only for two or more selected props,
// and hides once a delete through it empties the selection.
TEST_F(PanelsInTheEditor, TheLeftColumnShowsTheMultiSelectionPanelForTwoOrMoreProps)
{
    StageScene scene = test::sceneWith({makeProp("a", 0, -5), makeProp("b", 2, -5), makeProp("c", 4, -5)});
    // Stores the stage and opens the editor on it; the checks need it loaded.
    StageEditorScreen* screen = h.open(h.storeStage(scene));
    ASSERT_TRUE(screen && screen->isLoaded());
    auto* panel = screen->findChild<MultiSelectionPanel*>();
    ASSERT_TRUE(panel);
    // Hidden with nothing selected and with a single prop selected.
    EXPECT_FALSE(panel->isVisible());

    h.controller().selectObjects(SelectionSet(test::ids({"a"})));
    EXPECT_FALSE(panel->isVisible());
    h.controller().selectObjects(SelectionSet(test::ids({"a", "c"})));
    EXPECT_TRUE(panel->isVisible());
    EXPECT_TRUE(screen->leftColumn()->isAncestorOf(panel));
    // It caught up with the selection made while it was hidden.
    EXPECT_EQ(panel->headerText(), qs("2 props selected"));

    // Deleting through the panel clears the selection and the panel goes.
    panel->findChild<QAbstractButton*>(qs("delete"))->click();
    AppDialog* dialog = nullptr;
    waitUntil([&] {
        dialog = screen->findChild<AppDialog*>(qs("deletePropsDialog"));
        return dialog && dialog->isVisible();
    });
    ASSERT_TRUE(dialog);
    dialog->findChild<QPushButton*>(qs("delete"))->click();
    // Deleting clears the selection, which hides the panel.
    waitUntil([&] { return h.state().selectedObjectIds.empty(); });
    EXPECT_EQ(test::idsOf(h.state().document().objects), test::ids({"b"}));
    EXPECT_FALSE(panel->isVisible());
}

// The viewpoints panel sits in the right column, hidden until shown; its save control asks for a
// name in a dialog.
TEST_F(PanelsInTheEditor, TheRightColumnHoldsTheViewpointsPanelWhoseSaveAsksForAName)
{
    StageScene scene = defaultScene();
    // Two saved views sharing the name View 3, told apart only by id.
    SavedViewpoint a = defaultViewpoint();
    a.id = qs("a");
    a.name = qs("View 3");
    SavedViewpoint b = a;
    b.id = qs("b");
    scene.savedViewpoints = {a, b};
    StageEditorScreen* screen = h.open(h.storeStage(scene));
    ASSERT_TRUE(screen && screen->isLoaded());
    ViewpointsPanel* panel = screen->viewpointsPanel();
    ASSERT_TRUE(panel);
    // The panel exists from the start but shows only when the screen is told to show viewpoints.
    EXPECT_FALSE(panel->isVisible());
    screen->setViewpointsShown(true);
    EXPECT_TRUE(panel->isVisible());
    EXPECT_EQ(panel->parentWidget(), screen->rightColumn());

    // The proposed name counts the saved views; duplicates are allowed.
    panel->findChild<QAbstractButton*>(qs("saveCurrentView"))->click();
    SaveViewDialog* dialog = nullptr;
    waitUntil([&] {
        dialog = screen->findChild<SaveViewDialog*>();
        return dialog && dialog->isVisible();
    });
    ASSERT_TRUE(dialog);
    // Two views are saved, so the proposed name is View 3, matching both existing names.
    EXPECT_EQ(dialog->nameField()->text(), qs("View 3"));
    // Enter accepts the proposed name; the save then shows as a third saved view.
    QTest::keyClick(dialog->nameField(), Qt::Key_Return);
    waitUntil([&] { return h.state().document().savedViewpoints.size() == 3u; });
    EXPECT_EQ(panel->rowLabels(), QStringList({qs("Bay Opening"), qs("Overhead"), qs("View 3"), qs("View 3"), qs("View 3")}));
}

// A stage whose first viewpoint is a walk one opens on it with the bay's own
// orbit half (switching to orbit shows the whole bay); going to that
// viewpoint from the panel then sets every value it stores, its orbit half
// too. Both name the view in the status bar.
TEST_F(PanelsInTheEditor, AWalkViewpointOpensWithTheBaysOrbitAndGoingToItTakesAllItsValues)
{
    // A bay 25 yards wide and 40 deep with one saved walk viewpoint, which the stage opens on.
    StageScene scene = defaultScene();
    scene.bay.widthYards = 25;
    scene.bay.depthYards = 40;
    const SavedViewpoint walk = viewpointWithEveryValue("Start box", "walk");
    scene.savedViewpoints = {walk};
    StageEditorScreen* screen = h.open(h.storeStage(scene));
    ASSERT_TRUE(screen && screen->isLoaded());

    // The camera a bay of this size gets by default, used to check the orbit half the opened
    // camera has.
    const CameraState bayDefault = CameraState::defaultForBay(40, 25);
    const CameraState opened = h.camera().state();
    EXPECT_EQ(opened.mode, CameraMode::walk);
    EXPECT_EQ(opened.x, walk.x);
    EXPECT_EQ(opened.y, walk.y);
    EXPECT_EQ(opened.heightFeet, walk.heightFeet);
    EXPECT_EQ(opened.yawDegrees, walk.yawDegrees);
    EXPECT_EQ(opened.pitchDegrees, walk.pitchDegrees);
    EXPECT_EQ(withOrbitHalfOf(bayDefault, opened), bayDefault);
    // The status-bar name matches the saved view both on opening and after going to it.
    EXPECT_EQ(currentViewpointName(opened, h.state().document()), qs("Start box"));

    screen->setViewpointsShown(true);
    ViewpointsPanel* panel = screen->viewpointsPanel();
    ASSERT_TRUE(panel && panel->isVisible());
    QAbstractButton* go = nullptr;
    // Only saved rows carry this object name, so built-in rows are skipped.
    for (QWidget* row : panel->findChildren<QWidget*>(qs("viewpointRow")))
        if (row->property("label").toString() == qs("Start box"))
            go = row->findChild<QAbstractButton*>(qs("go"));
    ASSERT_TRUE(go);
    go->click();
    const CameraState gone = h.camera().state();
    EXPECT_EQ(gone.mode, CameraMode::walk);
    // After the click every stored value is taken, the orbit half included.
    EXPECT_EQ(viewpointFromCamera(walk.id, walk.name, gone), walk);
    EXPECT_EQ(withOrbitHalfOf(opened, gone), gone);
    EXPECT_EQ(currentViewpointName(gone, h.state().document()), qs("Start box"));
    // Going to a view does not mark the stage as changed.
    EXPECT_FALSE(h.state().isDirty);
}

// Saves a picture of each panel (in VELLOMAR_PICTURE_DIR, or the working
// folder) for a person to look at; fails when one is blank.
TEST_F(PanelTest, PicturesOfBothPanels)
{
    // Fusion style and the light palette fix the pictures' look; both are set application-wide.
    QApplication::setStyle(QStringLiteral("Fusion"));
    setCurrentColorScheme(AppTheme::light());
    QApplication::setPalette(AppTheme::light().palette());
    const QString dir = qEnvironmentVariableIsSet("VELLOMAR_PICTURE_DIR") ? qEnvironmentVariable("VELLOMAR_PICTURE_DIR")
                                                                           : QStringLiteral(".");
    // Lets the widget paint, grabs and saves it, then samples every fourth pixel each way against
    // the colour at (2, mid height); a 280 by 1240 panel gives 70 by 310 = 21700 samples, and more
    // than 100 must differ.
    auto save = [&](QWidget& w, const char* name) {
        test::spin(50);
        const QImage image = w.grab().toImage();
        EXPECT_TRUE(image.save(dir + QLatin1Char('/') + QString::fromLatin1(name) + QStringLiteral(".png")));
        const QRgb background = image.pixel(2, image.height() / 2);
        int other = 0;
        for (int y = 0; y < image.height(); y += 4)
            for (int x = 0; x < image.width(); x += 4)
                other += image.pixel(x, y) != background;
        EXPECT_GT(other, 100) << name;
    };

    loadProps();
    controller().selectObjects(SelectionSet(test::ids({"a", "b", "n", "s", "l"})));
    multiPanel().resize(280, 1240);
    // Opens the collapsed scoring section for the picture, then closes it again so the stored
    // section state is as it was.
    multiPanel().toggleSection(qs("scoring"));
    save(multiPanel(), "panel_multi_selection");
    multiPanel().toggleSection(qs("scoring"));
    // Pictures the delete question, then rejects it so nothing is deleted.
    click(multiPanel(), qs("delete"));
    if (AppDialog* question = shownDialog(multiPanel(), "deletePropsDialog")) {
        save(*question, "dialog_delete_props");
        question->reject();
    }

    // Three saved views, one with a long name, replace those of the loaded scene, whose props
    // stay.
    StageScene scene = document();
    SavedViewpoint left = defaultViewpoint();
    left.id = qs("v1");
    left.name = qs("Left port, looking at the far steel array");
    SavedViewpoint start = left;
    start.id = qs("v2");
    start.name = qs("Start box");
    SavedViewpoint top = left;
    top.id = qs("v3");
    top.name = qs("Plate rack");
    scene.savedViewpoints = {left, start, top};
    controller().loadScene(scene);
    // A fresh viewpoints panel with a callback that does nothing; the fixture destroys it before
    // clearing the container.
    viewpoints = std::make_unique<ViewpointsPanel>(container, [] {});
    viewpoints->resize(220, 420);
    viewpoints->show();
    save(*viewpoints, "panel_viewpoints");
    // Puts the second view into rename mode for the rename picture.
    viewpoints->startRename(scene.savedViewpoints[1]);
    save(*viewpoints, "panel_viewpoints_rename");

    // The theme changes while both panels show: they follow it.
    controller().selectObjects(SelectionSet(test::ids({"a", "b", "n", "s", "l"})));
    // Both panels are still shown while the dark scheme and palette are set, so the pictures prove
    // they follow the change.
    setCurrentColorScheme(AppTheme::dark());
    QApplication::setPalette(AppTheme::dark().palette());
    save(multiPanel(), "panel_multi_selection_dark");
    save(*viewpoints, "panel_viewpoints_dark");
    // Restores the light scheme and palette, which stay set application-wide after this test.
    setCurrentColorScheme(AppTheme::light());
    QApplication::setPalette(AppTheme::light().palette());
}

} // namespace
} // namespace vellomar
