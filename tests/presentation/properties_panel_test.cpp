// The properties panel of the editor's left column: which panel shows for
// the selection, each field and button of the single-prop panel, the target
// faces section and the array tool, each edit being one undo step. With
// VELLOMAR_PICTURE_DIR set the pictures go there (else the working folder).
#include <gtest/gtest.h>

#include "application/editor_test_support.h"
#include "editor_screen_support.h"
#include "picture_support.h"
#include "viewport_test_support.h"
#include "viewport_widget_support.h"

#include "features/editor/application/stage_commands.h"
#include "features/editor/domain/camera_state.h"
#include "features/editor/domain/face_mount_registry.h"
#include "features/editor/presentation/panels/array_section.h"
#include "features/editor/presentation/panels/panel_widgets.h"
#include "features/editor/presentation/panels/properties_panel.h"
#include "features/editor/presentation/panels/target_faces_section.h"

#include "core/theme/app_theme.h"
#include "core/ui/chip.h"

#include <QApplication>
#include <QComboBox>
#include <QFocusEvent>
#include <QLabel>
#include <QLineEdit>
#include <QSlider>
#include <QStackedWidget>
#include <QTest>
#include <QUuid>

#include <cmath>
#include <set>

namespace vellomar {
namespace {

using test::makeFace;
using test::makeProp;
using test::qs;
using test::waitUntil;

constexpr double kYard = 0.9144;

// Wraps makeProp but takes the library id and number before the position, while makeProp takes the
// position first. The default y of -9.144 m puts a prop given no position 10 yd downrange of the
// front line, at x 0.
PropInstance numbered(const char* id, const char* library, const char* number, double x = 0.0, double y = -9.144)
{
    return makeProp(id, x, y, library, number);
}

// A stage of: t1, a USPSA target at (1 yd, -10 yd) turned 350; ns, a USPSA
// no-shoot; b1, a barrel; lk, a locked target; f4, a target with four faces
// (listed back to front: 0.381, 0.762 no-shoot, 0.0, 1.143); r1, a piece of
// run "run-1"; odd, a prop no library knows.
StageScene sampleStage()
{
    // t1 stands at (1, -10) yd, stored in metres; the field tests trace their expected texts, such
    // as "1.00" and "-10.00", from these values.
    PropInstance t1 = numbered("t1", "uspsa-target-brown", "T1", kYard, -10 * kYard);
    // 350 is what lets +15 wrap to 5, -10 name the same heading and 370 land on 10 in the tests
    // below.
    t1.rotationDegrees = 350.0;
    PropInstance lk = numbered("lk", "uspsa-target-brown", "T2", 2.0, -5.0);
    // Locked, so its position, rotation, delete and array controls are off while its number, hits
    // and hard cover still edit, as the lock tests check.
    lk.locked = true;
    lk.rotationDegrees = 30.0;
    PropInstance f4 = numbered("f4", "uspsa-target-brown", "T3", -2.0, -6.0);
    // The vector order is the depth order, index 0 at the back: back 0.381, ns 0.762, low 0.0,
    // front 1.143. The faces section lists them by height instead: front, ns, back, low.
    f4.faces = {makeFace("back", 0.381), makeFace("ns", 0.762, TargetFaceType::noShoot), makeFace("low", 0.0),
        makeFace("front", 1.143)};
    PropInstance r1 = numbered("r1", "barrel-55gal", "", 3.0, -3.0);
    // Ties r1 to the run added to scene.runs below; the edit-run test clears the runs to leave
    // this id with no run.
    r1.runId = qs("run-1");
    // The order fixes the indices the tests use: objects[0] is t1, [2] is b1, [4] is f4. Array
    // copies and a deleted prop brought back by undo go to the end of this list.
    StageScene scene = test::sceneWith({t1, numbered("ns", "uspsa-target-white", ""), numbered("b1", "barrel-55gal", ""),
        lk, f4, r1, numbered("odd", "no-such-prop", "X1")});
    PropRun run;
    run.id = qs("run-1");
    // The run handed to the edit-run handler is this whole PropRun, found by the id r1 carries.
    run.kitId = qs("kit");
    scene.runs = {run};
    return scene;
}

// Each test gets a fresh harness, a controller holding sampleStage() with nothing selected, and a
// properties panel built from the harness's container; the panel follows the controller's
// selection.
class PropertiesPanelTest : public ::testing::Test {
protected:
    PropertiesPanelTest()
    {
        // Set before the panel is built so its widgets start in the light scheme; tests that
        // switch to dark set light back at their end.
        setCurrentColorScheme(AppTheme::light());
        // Loaded before the panel exists; with no selection the panel starts by showing nothing.
        controller().loadScene(sampleStage());
        panel = std::make_unique<PropertiesPanel>(h.container);
        // A fixed size for the panel; most tests never show it and check visibility with
        // isVisibleTo instead.
        panel->resize(280, 1400);
    }

    EditorController& controller() { return h.controller(); }
    const StageScene& doc() { return controller().state().document(); }
    // Undoable steps recorded so far. Each case loads the stage afresh and then expects counts
    // from zero, so the counts start over at each loadScene.
    std::size_t steps() { return controller().commandStack().undoCount(); }

    // Finds a prop of the current document by id. On a missing id it records a non-fatal failure
    // and returns a default prop so the test goes on; the reference points into the document, so
    // tests that compare across an edit copy it first, as the before values do.
    const PropInstance& prop(const char* id)
    {
        for (const PropInstance& p : doc().objects)
            if (p.id == qs(id))
                return p;
        // Static because it is returned by reference and must outlive the call.
        static const PropInstance none;
        ADD_FAILURE() << "no prop " << id;
        return none;
    }

    // Makes the given id the whole selection. The panel updates at once, so the returned
    // single-prop panel already shows that prop, or is null when the panel shows something else.
    PropPanel* select(const char* id)
    {
        controller().selectObjects(SelectionSet{qs(id)});
        return panel->propPanel();
    }

    // A widget of the single-prop panel shown now (a panel that went away
    // may linger until deferred deletes run).
    template <class W = QAbstractButton>
    W* child(const char* name)
    {
        // Searching the current single-prop panel, not the whole panel, keeps a same-named widget
        // in a panel awaiting deletion from being found; with no single-prop panel the whole panel
        // is searched.
        QWidget* root = panel->propPanel() ? static_cast<QWidget*>(panel->propPanel()) : panel.get();
        W* found = root->findChild<W*>(QLatin1String(name));
        // An ASSERT cannot stand in a function that returns a value, so a missing widget is
        // recorded here and null is returned.
        EXPECT_TRUE(found) << name;
        return found;
    }

    // Types into a field and presses Enter.
    static void enter(QLineEdit* field, const QString& text)
    {
        // setText does not count as editing; the Return key press is what the panel takes as a
        // commit.
        field->setText(text);
        QTest::keyClick(field, Qt::Key_Return);
    }

    static void loseFocus(QLineEdit* field)
    {
        // Sent straight to the field instead of moving the focus, so it works on a panel that is
        // neither shown nor active; the field takes it as the person leaving it.
        QFocusEvent out(QEvent::FocusOut, Qt::OtherFocusReason);
        QCoreApplication::sendEvent(field, &out);
    }

    // What the panel says under a number field, or "" while it says nothing.
    static std::string refusalOf(const QLineEdit* field)
    {
        // The message is the label named after the field with "Message" appended, found among the
        // children of the field's parent.
        const auto* message =
            field->parentWidget()->findChild<QLabel*>(field->objectName() + QStringLiteral("Message"));
        // isVisibleTo the window holds even while the window is not shown, so a hidden label
        // counts as saying nothing whatever text it still holds.
        return message && message->isVisibleTo(field->window()) ? message->text().toStdString() : std::string();
    }

    // Declared before panel: members are built in declaration order, so the container exists when
    // the panel is built from it, and destroyed in reverse, so the panel goes first.
    test::ViewportHarness h{std::make_shared<test::FakeViewportAssets>()};
    std::unique_ptr<PropertiesPanel> panel;
};

// --- What shows ------------------------------------------------------------------

TEST_F(PropertiesPanelTest, ShowsNothingOnePropOrTheMultiSelectionPlaceBySelection)
{
    // Before any selection.
    EXPECT_EQ(panel->showing(), PropertiesPanel::Showing::nothing);
    EXPECT_EQ(panel->propPanel(), nullptr);

    PropPanel* single = select("t1");
    ASSERT_TRUE(single);
    EXPECT_EQ(panel->showing(), PropertiesPanel::Showing::singleProp);
    // The title follows the prop's library: uspsa-target-brown shows "USPSA Target" and the
    // unknown library of odd shows "Prop".
    EXPECT_EQ(single->titleLabel()->text(), QStringLiteral("USPSA Target"));
    EXPECT_EQ(single->nameField()->text(), QStringLiteral("T1"));
    // Position in yards with two decimals: x 0.9144 m shows "1.00" and y -9.144 m shows "-10.00";
    // rotation shows whole degrees.
    EXPECT_EQ(single->xField()->text(), QStringLiteral("1.00"));
    EXPECT_EQ(single->yField()->text(), QStringLiteral("-10.00"));
    EXPECT_EQ(single->rotationField()->text(), QStringLiteral("350"));

    // The same panel follows the selection to another prop.
    EXPECT_EQ(select("odd"), single);
    EXPECT_EQ(single->titleLabel()->text(), QStringLiteral("Prop"));
    EXPECT_EQ(single->nameField()->text(), QStringLiteral("X1"));

    // Two props selected: the multi-selection place shows and the single-prop panel is gone.
    controller().selectObjects(SelectionSet{qs("t1"), qs("b1")});
    EXPECT_EQ(panel->showing(), PropertiesPanel::Showing::multiSelection);
    EXPECT_EQ(panel->propPanel(), nullptr);
    // Any widget can be handed over; the panel shows it in its multi-selection place while several
    // props are selected.
    auto* multi = new QLabel(QStringLiteral("several"));
    panel->setMultiSelectionPanel(multi);
    EXPECT_EQ(panel->multiSelectionPlace(), multi);
    EXPECT_TRUE(multi->isVisibleTo(panel.get()));

    // A selected id that no prop has (say after an undo removed it).
    controller().selectObjects(SelectionSet{qs("gone")});
    // An id no prop has counts as nothing selected, and the multi-selection widget hides with it.
    EXPECT_EQ(panel->showing(), PropertiesPanel::Showing::nothing);
    EXPECT_FALSE(multi->isVisibleTo(panel.get()));
}

// --- Fields ------------------------------------------------------------------------

struct FieldCase {
    // The label SCOPED_TRACE prints for the case.
    const char* what;
    const char* propId;
    int field; // 0 number, 1 x, 2 y, 3 rotation
    const char* text;
    // Whether the commit must record exactly one step; when false, check is null and the prop must
    // stay as it was.
    bool records;
    // Run on the prop after the commit and before the undo.
    std::function<void(const PropInstance&)> check;
};

TEST_F(PropertiesPanelTest, EachCommittedFieldIsOneUndoStepAndBadOrUnchangedTextRecordsNothing)
{
    // Worked cases: "3" in x stores 3 × 0.9144 = 2.7432 m with y untouched; "1.0005" differs from
    // t1's 1 yd by 0.0005 yd, about 0.46 mm, so nothing records; 370 stores 10 and -90 stores 270;
    // 350.05 lies within a tenth of 350, and -10 names the same heading as 350.
    const FieldCase cases[] = {
        {"renumber", "t1", 0, "T9", true, [](const PropInstance& p) { EXPECT_EQ(p.propNumber, QStringLiteral("T9")); }},
        {"renumber trimmed", "t1", 0, "  T7 ", true,
            [](const PropInstance& p) { EXPECT_EQ(p.propNumber, QStringLiteral("T7")); }},
        {"renumber blank", "t1", 0, "   ", false, nullptr},
        {"renumber same", "t1", 0, " T1", false, nullptr},
        {"renumber locked", "lk", 0, "T8", true, [](const PropInstance& p) { EXPECT_EQ(p.propNumber, QStringLiteral("T8")); }},
        {"x in yards", "t1", 1, "3", true, [](const PropInstance& p) {
             EXPECT_NEAR(p.x, 3 * kYard, 1e-9);
             EXPECT_NEAR(p.y, -10 * kYard, 1e-9);
         }},
        {"y in yards", "t1", 2, "-12.5", true, [](const PropInstance& p) {
             EXPECT_NEAR(p.y, -12.5 * kYard, 1e-9);
             EXPECT_NEAR(p.x, kYard, 1e-9);
         }},
        {"lone minus", "t1", 1, "-", false, nullptr},
        {"two points", "t1", 1, "1.2.3", false, nullptr},
        {"empty", "t1", 2, "", false, nullptr},
        {"within a millimetre", "t1", 1, "1.0005", false, nullptr},
        {"x of a locked prop", "lk", 1, "7", false, nullptr},
        {"rotation wraps", "t1", 3, "370", true, [](const PropInstance& p) { EXPECT_EQ(p.rotationDegrees, 10.0); }},
        {"rotation negative", "t1", 3, "-90", true, [](const PropInstance& p) { EXPECT_EQ(p.rotationDegrees, 270.0); }},
        {"rotation within a tenth", "t1", 3, "350.05", false, nullptr},
        {"rotation the same heading", "t1", 3, "-10", false, nullptr},
        {"rotation of a locked prop", "lk", 3, "90", false, nullptr},
    };
    // Each case loads a fresh stage, so earlier edits and undo history do not carry over.
    for (const FieldCase& c : cases) {
        SCOPED_TRACE(c.what);
        controller().loadScene(sampleStage());
        PropPanel* single = select(c.propId);
        ASSERT_TRUE(single);
        const PropInstance before = prop(c.propId);
        // Indexed by FieldCase::field.
        QLineEdit* fields[] = {single->nameField(), single->xField(), single->yField(), single->rotationField()};
        // A locked prop's x, y and rotation fields are disabled and would ignore key presses, so
        // those cases call the commit method directly instead.
        if (fields[c.field]->isEnabled()) {
            enter(fields[c.field], qs(c.text));
        } else {
            // A disabled field takes no typing; its commit still refuses.
            void (PropPanel::*commits[])(const QString&) = {
                &PropPanel::commitName, &PropPanel::commitX, &PropPanel::commitY, &PropPanel::commitRotation};
            (single->*commits[c.field])(qs(c.text));
        }
        // A recording case adds exactly one step, a refused one none.
        EXPECT_EQ(steps(), c.records ? 1u : 0u);
        if (c.records) {
            c.check(prop(c.propId));
            // Undoing the one step must bring back the whole prop as it was, compared member by
            // member, not just the edited value.
            controller().undo();
            EXPECT_EQ(prop(c.propId), before);
        } else {
            EXPECT_EQ(prop(c.propId), before);
        }
    }
}

TEST_F(PropertiesPanelTest, NumberFieldsTakeUsableNumbersWithAPointOrACommaAndSayWhatTheyRefuse)
{
    // The stage's bay is 25 yd wide and 40 yd deep; t1 stands at (1, -10) yd
    // turned 350.
    const std::string tooManyDigits(400, '9');
    // Worked ranges: the 25 yd wide bay gives x from -12.5 to 12.5 and the 40 yd deep bay y from
    // -40 to 0, edges included, so -12.5 is taken and 12.51 refused. A decimal comma reads as a
    // point and Arabic-Indic digits read as 12, while an exponent, two separators or a trailing
    // minus are not numbers.
    const struct {
        const char* what;
        int field; // 1 x, 2 y, 3 rotation
        const char* text;
        // Metres for x and y, degrees for rotation.
        std::optional<double> stored; // metres or degrees; none: refused
        const char* refusal;
    } cases[] = {
        {"a huge number", 1, "99999999999999999999999", std::nullopt, "X must be from -12.50 to 12.50 yd"},
        {"more digits than a double holds", 1, tooManyDigits.c_str(), std::nullopt,
         "X must be from -12.50 to 12.50 yd"},
        {"just past the bay's edge", 1, "12.51", std::nullopt, "X must be from -12.50 to 12.50 yd"},
        {"the bay's edge", 1, "-12.5", -12.5 * kYard, ""},
        {"a decimal comma", 1, "1,5", 1.5 * kYard, ""},
        {"Arabic-Indic digits", 1, "\u0661\u0662", 12 * kYard, ""},
        {"Arabic-Indic digits past the edge", 1, "\u0661\u0663", std::nullopt, "X must be from -12.50 to 12.50 yd"},
        {"an exponent", 1, "1e9", std::nullopt, "X must be a number"},
        {"two points", 1, "1.2.3", std::nullopt, "X must be a number"},
        {"a trailing minus", 1, "5-", std::nullopt, "X must be a number"},
        {"a point and a comma", 1, "1.000,5", std::nullopt, "X must be a number"},
        {"a lone minus", 1, "-", std::nullopt, "X must be a number"},
        {"nothing", 1, "", std::nullopt, "X must be a number"},
        {"minus zero", 1, "-0", 0.0, ""},
        {"uprange of the front line", 2, "0.5", std::nullopt, "Y must be from -40.00 to 0.00 yd"},
        {"the back of the bay", 2, "-40", -40 * kYard, ""},
        {"a comma with spaces around", 2, " -2,25 ", -2.25 * kYard, ""},
        {"a huge turn", 3, "99999999999999999999999", std::nullopt, "Rotation must be from -720 to 720\u00b0"},
        {"a turn with a comma", 3, "45,5", 45.5, ""},
        {"a turn of letters", 3, "ninety", std::nullopt, "Rotation must be a number"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        controller().loadScene(sampleStage());
        PropPanel* single = select("t1");
        ASSERT_TRUE(single);
        // Index 0 is left empty so the case's field number indexes the array directly.
        QLineEdit* fields[] = {nullptr, single->xField(), single->yField(), single->rotationField()};
        QLineEdit* field = fields[c.field];
        const PropInstance before = prop("t1");
        // The text before typing; a refused entry must bring it back.
        const QString shown = field->text();
        enter(field, qs(c.text));
        if (c.stored) {
            ASSERT_EQ(steps(), 1u);
            // Picks the member the case's field edits.
            const double value = c.field == 1 ? prop("t1").x : c.field == 2 ? prop("t1").y : prop("t1").rotationDegrees;
            EXPECT_NEAR(value, *c.stored, 1e-9);
            // -0.0 == 0.0 is true, so only signbit tells a stored minus zero apart.
            EXPECT_FALSE(std::signbit(value) && value == 0.0) << "minus zero is stored as zero";
            EXPECT_EQ(refusalOf(field), "");
            continue;
        }
        // Refused: nothing recorded, the field shows the prop as it is, and
        // says why under it until the next typing in it.
        EXPECT_EQ(steps(), 0u);
        EXPECT_EQ(prop("t1"), before);
        EXPECT_EQ(field->text(), shown);
        EXPECT_EQ(refusalOf(field), c.refusal);
        // Any typing in the field clears its message; "2" is just a key to type.
        QTest::keyClick(field, Qt::Key_2);
        EXPECT_EQ(refusalOf(field), "");
    }

    // What one prop's field refused is not said for the next prop shown.
    PropPanel* single = select("t1");
    enter(single->xField(), QStringLiteral("1.2.3"));
    ASSERT_EQ(refusalOf(single->xField()), "X must be a number");
    // The same panel is reused for the next prop, so it must drop the message when it moves on.
    EXPECT_EQ(select("odd"), single);
    EXPECT_EQ(refusalOf(single->xField()), "");
}

TEST_F(PropertiesPanelTest, ArrayLengthsTakeUsableNumbersWithAPointOrACommaAndSayWhatTheyRefuse)
{
    StageScene scene = sampleStage();
    // t1 turned to 0 so the copies' expected positions lie along the axes.
    scene.objects[0].rotationDegrees = 0.0;
    controller().loadScene(scene);
    // The default camera, walking and looking downrange, fixes which way the array runs.
    h.camera().setState(CameraState{});
    ArraySection* array = select("t1")->arraySection();
    array->setExpanded(true);
    // The copy count includes t1 itself, so 2 places one new prop and doc().objects.back() is that
    // copy.
    array->setCopies(2);
    // Worked ranges: a gap from 0 to 40 yd, a centre-to-centre spacing and a fan radius from 0.1
    // to 40 yd; 0 is a usable gap but not a usable spacing or radius, and 45 is past 40.
    const struct {
        const char* what;
        ArraySection::Kind kind;
        ArraySpacing spacing;
        const char* text;
        const char* refusal; // "" when it places
    } cases[] = {
        {"a huge gap", ArraySection::Kind::row, ArraySpacing::gap, "99999999999999999999999",
         "Gap between props must be from 0.0 to 40.0 yd"},
        {"an exponent", ArraySection::Kind::row, ArraySpacing::gap, "1e9", "Gap between props must be a number"},
        {"a negative gap", ArraySection::Kind::row, ArraySpacing::gap, "-1", "Gap between props must be from 0.0 to 40.0 yd"},
        {"a lone point", ArraySection::Kind::row, ArraySpacing::gap, ".", "Gap between props must be a number"},
        {"no gap", ArraySection::Kind::row, ArraySpacing::gap, "0", ""},
        {"centres on one spot", ArraySection::Kind::row, ArraySpacing::centers, "0",
         "Centre to centre must be from 0.1 to 40.0 yd"},
        {"centres with a comma", ArraySection::Kind::row, ArraySpacing::centers, "1,5", ""},
        {"a radius of nothing", ArraySection::Kind::fan, ArraySpacing::gap, "0", "Radius to pivot must be from 0.1 to 40.0 yd"},
        {"a radius beyond the bay", ArraySection::Kind::fan, ArraySpacing::gap, "45", "Radius to pivot must be from 0.1 to 40.0 yd"},
        {"a radius with a comma", ArraySection::Kind::fan, ArraySpacing::gap, "2,5", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        array->setKind(c.kind);
        array->setSpacing(c.spacing);
        // A row reads its length from the distance field and a fan from the radius field.
        QLineEdit* field = c.kind == ArraySection::Kind::row ? array->distanceField() : array->radiusField();
        field->setText(qs(c.text));
        array->placeButton()->click();
        EXPECT_EQ(refusalOf(field), c.refusal);
        // A non-empty refusal means the case must place nothing.
        if (*c.refusal) {
            EXPECT_EQ(steps(), 0u);
            // What was typed stays, to be put right.
            EXPECT_EQ(field->text(), qs(c.text));
            continue;
        }
        ASSERT_EQ(steps(), 1u);
        const PropInstance& copy = doc().objects.back();
        if (c.kind == ArraySection::Kind::fan) {
            // The fan's pivot lies 2.5 yd uprange of t1, at (1, -7.5) yd, and the copy stands 2.5
            // yd from it.
            EXPECT_NEAR(std::hypot(copy.x - kYard, copy.y - (-10 * kYard + 2.5 * kYard)), 2.5 * kYard, 1e-9);
        } else if (c.spacing == ArraySpacing::centers) {
            // Centre to centre 1.5 yd: the copy stands 1.5 yd from t1's centre.
            EXPECT_NEAR(std::hypot(copy.x - kYard, copy.y + 10 * kYard), 1.5 * kYard, 1e-9);
        }
        controller().undo();
        // Placing selects t1 with its copies, so the single-prop panel goes; selecting t1 again
        // gives a new section with default values, which must be expanded and set to two copies
        // once more.
        array = select("t1")->arraySection();
        array->setExpanded(true);
        array->setCopies(2);
    }
}

TEST_F(PropertiesPanelTest, LeavingAFieldCommitsItButNeverMovesAPropByTheShownRounding)
{
    StageScene scene = sampleStage();
    scene.objects[0].x = 1.0; // shows as 1.09 yd, which is 0.9967 m
    scene.objects[0].rotationDegrees = 12.4; // shows as 12
    controller().loadScene(scene);
    PropPanel* single = select("t1");
    EXPECT_EQ(single->xField()->text(), QStringLiteral("1.09"));
    // Leaving each field with its shown text must commit nothing: the shown "1.09" would move x
    // from 1.0 m to 0.9967 m, and "12" would turn 12.4 to 12.
    for (QLineEdit* field : {single->nameField(), single->xField(), single->yField(), single->rotationField()})
        loseFocus(field);
    // Return on unchanged text records nothing either.
    QTest::keyClick(single->xField(), Qt::Key_Return);
    EXPECT_EQ(steps(), 0u);
    EXPECT_EQ(prop("t1").x, 1.0);
    EXPECT_EQ(prop("t1").rotationDegrees, 12.4);

    single->xField()->setText(QStringLiteral("2"));
    // Changed text commits on leaving just as on Return, and the field then shows the stored value
    // in its own format.
    loseFocus(single->xField());
    EXPECT_EQ(steps(), 1u);
    EXPECT_NEAR(prop("t1").x, 2 * kYard, 1e-9);
    EXPECT_EQ(single->xField()->text(), QStringLiteral("2.00"));

    // Text that does not read goes back to the prop's value once left.
    single->yField()->setText(QStringLiteral("-"));
    loseFocus(single->yField());
    EXPECT_EQ(steps(), 1u);
    EXPECT_EQ(single->yField()->text(), QStringLiteral("-10.00"));

    // Array copies may store turns outside [0, 360): the same heading typed
    // the usual way is no change.
    scene.objects[0].rotationDegrees = -20.0;
    controller().loadScene(scene);
    single = select("t1");
    EXPECT_EQ(single->rotationField()->text(), QStringLiteral("-20"));
    // 340 is -20 plus a full turn, so it records nothing; 345 is a real change and is stored as
    // typed, 345 rather than -15.
    enter(single->rotationField(), QStringLiteral("340"));
    EXPECT_EQ(steps(), 0u);
    enter(single->rotationField(), QStringLiteral("345"));
    EXPECT_EQ(prop("t1").rotationDegrees, 345.0);
}

TEST_F(PropertiesPanelTest, AFieldBeingTypedInKeepsItsTextWhileTheOthersFollowTheProp)
{
    // The field needs real keyboard focus, which only an active window gives, so the panel is
    // shown and waited on.
    panel->show();
    panel->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(panel.get()));
    PropPanel* single = select("t1");
    single->xField()->setFocus();
    // Focus arrives through the event loop, so it is polled for.
    ASSERT_TRUE(waitUntil([&] { return single->xField()->hasFocus(); }));
    // Typed but not committed.
    single->xField()->setText(QStringLiteral("4"));

    // Moving to another prop refreshes every field but the one with focus, which keeps its pending
    // "4".
    select("odd");
    EXPECT_EQ(single->nameField()->text(), QStringLiteral("X1"));
    EXPECT_EQ(single->rotationField()->text(), QStringLiteral("0"));
    EXPECT_EQ(single->xField()->text(), QStringLiteral("4"));

    // The typed text goes to the prop the panel now shows; the field keeps
    // the focus and shows what it took.
    QTest::keyClick(single->xField(), Qt::Key_Return);
    // 4 yd is 3.6576 m on odd; t1 stays at its 1 yd.
    EXPECT_NEAR(prop("odd").x, 4 * kYard, 1e-9);
    EXPECT_EQ(prop("t1").x, kYard);
    EXPECT_TRUE(single->xField()->hasFocus());
    EXPECT_EQ(single->xField()->text(), QStringLiteral("4.00"));
}

// --- Buttons -------------------------------------------------------------------------

TEST_F(PropertiesPanelTest, RotateHitsHardCoverAndLockEachRecordOneStep)
{
    struct Case {
        const char* what;
        const char* propId;
        std::function<void(PropPanel&)> act;
        std::function<void(const PropInstance&)> check; // null: nothing recorded
    };
    // Clicks the first button with that text that would be visible in the panel, so buttons of
    // hidden sections are skipped; with none it records a failure.
    auto clickText = [this](const char* text) {
        for (SmallButton* b : panel->propPanel()->findChildren<SmallButton*>())
            if (b->text() == qs(text) && b->isVisibleTo(panel.get()))
                return b->click();
        ADD_FAILURE() << "no button " << text;
    };
    // Worked values: t1 at 350 plus 15 is 365, stored as 5; 350 minus 5 is 345. Clicking the hard
    // cover already chosen, none on t1, records nothing. On the locked prop hits and hard cover
    // still edit while rotation does not.
    const Case cases[] = {
        {"+15 wraps", "t1", [&](PropPanel&) { clickText("+15\u00b0"); },
            [](const PropInstance& p) { EXPECT_EQ(p.rotationDegrees, 5.0); }},
        {"-5", "t1", [&](PropPanel&) { clickText("\u22125\u00b0"); },
            [](const PropInstance& p) { EXPECT_EQ(p.rotationDegrees, 345.0); }},
        {"rotate locked", "lk", [&](PropPanel&) { clickText("+5\u00b0"); }, nullptr},
        {"hits up", "t1", [&](PropPanel&) { child("hitsPlus")->click(); },
            [](const PropInstance& p) { EXPECT_EQ(p.requiredHits, 3); }},
        {"hits of a locked prop", "lk", [&](PropPanel&) { child("hitsMinus")->click(); },
            [](const PropInstance& p) { EXPECT_EQ(p.requiredHits, 1); }},
        {"hard cover", "t1", [&](PropPanel&) { child("hardCover_tuxedo")->click(); },
            [](const PropInstance& p) { EXPECT_EQ(p.hardCoverPattern, qs("tuxedo")); }},
        {"hard cover on a locked prop", "lk", [&](PropPanel&) { child("hardCover_head_only")->click(); },
            [](const PropInstance& p) { EXPECT_EQ(p.hardCoverPattern, qs("head_only")); }},
        {"the chosen hard cover", "t1", [&](PropPanel&) { child("hardCover_none")->click(); }, nullptr},
        {"lock", "t1", [&](PropPanel&) { child("lockRow")->click(); }, [](const PropInstance& p) { EXPECT_TRUE(p.locked); }},
        {"unlock", "lk", [&](PropPanel&) { child("lockRow")->click(); },
            [](const PropInstance& p) { EXPECT_FALSE(p.locked); }},
        {"delete locked", "lk", [&](PropPanel& s) {
             // The row is disabled for a locked prop, so this first click does nothing.
             child("deleteRow")->click();
             // Enabled by hand so the second click reaches the delete, which must still be refused
             // for the locked prop.
             s.findChild<IconTextRow*>(QStringLiteral("deleteRow"))->setEnabled(true);
             child("deleteRow")->click();
         },
            nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        controller().loadScene(sampleStage());
        PropPanel* single = select(c.propId);
        ASSERT_TRUE(single);
        const PropInstance before = prop(c.propId);
        c.act(*single);
        // A case with a check records exactly one step; one without records none.
        EXPECT_EQ(steps(), c.check ? 1u : 0u);
        if (c.check) {
            c.check(prop(c.propId));
            controller().undo();
        }
        // After the undo, or with nothing recorded, the prop matches the copy taken before.
        EXPECT_EQ(prop(c.propId), before);
    }
}

TEST_F(PropertiesPanelTest, RequiredHitsStopAtZeroAndNinetyNine)
{
    StageScene scene = sampleStage();
    // t1 is objects[0] and b1 objects[2]; they start at the two ends of the hits range.
    scene.objects[0].requiredHits = 0;
    scene.objects[2].requiredHits = 99;
    controller().loadScene(scene);
    select("t1");
    EXPECT_EQ(child<QLabel>("hitsValue")->text(), QStringLiteral("0"));
    // At 0, minus records nothing.
    child("hitsMinus")->click();
    select("b1");
    EXPECT_EQ(child<QLabel>("hitsValue")->text(), QStringLiteral("99"));
    child("hitsPlus")->click();
    // Neither the minus at 0 nor the plus at 99 recorded a step.
    EXPECT_EQ(steps(), 0u);
    child("hitsMinus")->click();
    // Below the top the minus works: 99 becomes 98 and the shown value follows.
    EXPECT_EQ(prop("b1").requiredHits, 98);
    EXPECT_EQ(child<QLabel>("hitsValue")->text(), QStringLiteral("98"));
}

TEST_F(PropertiesPanelTest, HardCoverChoicesShowThePatternAndNoneRemovesIt)
{
    PropPanel* single = select("t1");
    const QStringList expected{QStringLiteral("None"), QStringLiteral("L Shldr"), QStringLiteral("R Shldr"),
        QStringLiteral("Tuxedo"), QStringLiteral("Bot \u00bd"), QStringLiteral("Bot \u2153"),
        QStringLiteral("Diag \u2190"), QStringLiteral("Diag \u2192"), QStringLiteral("Head")};
    QStringList labels;
    // findChildren gives the buttons in Qt's child order, which must match the list above.
    for (QAbstractButton* b : child<QWidget>("hardCoverChoices")->findChildren<QAbstractButton*>())
        labels << b->text();
    EXPECT_EQ(labels, expected);

    // Worked count: choosing left shoulder records one step, clicking it again while chosen
    // records none, and None records the second, clearing the pattern to nullopt.
    child("hardCover_left_shoulder")->click();
    EXPECT_EQ(prop("t1").hardCoverPattern, qs("left_shoulder"));
    child("hardCover_left_shoulder")->click();
    child("hardCover_none")->click();
    EXPECT_EQ(prop("t1").hardCoverPattern, std::nullopt);
    EXPECT_EQ(steps(), 2u);

    // Only targets without faces offer hard cover; every prop but a target
    // with faces has required hits.
    const struct {
        const char* id;
        bool hardCover, hits, addFaces, faces;
    } shown[] = {{"t1", true, true, true, false}, {"b1", false, true, false, false}, {"f4", false, false, false, true},
        {"odd", false, true, false, false}};
    for (const auto& s : shown) {
        SCOPED_TRACE(s.id);
        select(s.id);
        // isVisibleTo against the single-prop panel, so the checks hold with nothing on screen.
        EXPECT_EQ(child<QWidget>("hardCoverChoices")->isVisibleTo(single), s.hardCover);
        EXPECT_EQ(child<QWidget>("requiredHitsRow")->isVisibleTo(single), s.hits);
        EXPECT_EQ(child("addFacesButton")->isVisibleTo(single), s.addFaces);
        EXPECT_EQ(single->facesSection()->isVisibleTo(single), s.faces);
    }
}

TEST_F(PropertiesPanelTest, HardCoverPicturesStandOutFromThePanelInBothThemes)
{
    // Shown so grab() paints the panel as it stands.
    panel->show();
    select("t1");
    // Tuxedo chosen so one tile is checked against the chosen fill and the others against the
    // plain one.
    child("hardCover_tuxedo")->click();
    for (const ColorScheme* scheme : {&AppTheme::light(), &AppTheme::dark()}) {
        SCOPED_TRACE(scheme->brightness == Brightness::dark ? "dark" : "light");
        // Both the scheme the widgets read and the application palette change; spinning the event
        // loop lets them repaint.
        setCurrentColorScheme(*scheme);
        QApplication::setPalette(scheme->palette());
        test::spin(10);
        const QImage picture = panel->grab().toImage();
        // The chosen tile's fill: primary at 12 % alpha drawn over surfaceContainerLow.
        const QColor chosenFill = test::over(withAlpha(scheme->primary, 0.12), scheme->surfaceContainerLow);
        for (const char* name : {"hardCover_tuxedo", "hardCover_head_only", "hardCover_left_shoulder", "hardCover_none"}) {
            QWidget* tile = child(name);
            ASSERT_TRUE(tile);
            const bool chosen = std::string(name) == "hardCover_tuxedo";
            // The picture inside the tile's border.
            const QRect area(tile->mapTo(panel.get(), QPoint(5, 3)), QSize(32, 46));
            // The strongest contrast inside the picture area against the tile's fill must reach 3.
            EXPECT_GE(test::strongestContrast(picture, area, chosen ? chosenFill : scheme->surfaceContainerLow), 3.0)
                << name;
        }
    }
    // Restored because the application palette outlives the test, while the fixture sets only the
    // scheme.
    setCurrentColorScheme(AppTheme::light());
    QApplication::setPalette(AppTheme::light().palette());
}

TEST_F(PropertiesPanelTest, ALockedPropOnlyKeepsNumberHitsAndHardCoverEditable)
{
    PropPanel* single = select("lk");
    EXPECT_TRUE(single->nameField()->isEnabled());
    EXPECT_FALSE(single->xField()->isEnabled());
    EXPECT_FALSE(single->yField()->isEnabled());
    EXPECT_FALSE(single->rotationField()->isEnabled());
    // The rotation step buttons are the small buttons whose labels end in the degree sign; each
    // must be off for a locked prop.
    for (SmallButton* b : single->findChildren<SmallButton*>()) {
        if (b->text().endsWith(QChar(0x00b0))) {
            EXPECT_FALSE(b->isEnabled()) << b->text().toStdString();
        }
    }
    EXPECT_FALSE(child("deleteRow")->isEnabled());
    EXPECT_EQ(child("lockRow")->text(), QStringLiteral("Locked"));
    EXPECT_EQ(static_cast<IconTextRow*>(child("lockRow"))->lineIcon(), LineIcon::lockClosed);
    // The array tool refuses too: its place button is off, a note says why, and calling place()
    // directly places nothing.
    EXPECT_FALSE(single->arraySection()->placeButton()->isEnabled());
    EXPECT_TRUE(single->arraySection()->lockedNote()->isVisibleTo(single->arraySection()->body()));
    EXPECT_EQ(single->arraySection()->lockedNote()->text(), QStringLiteral("Unlock this prop to array it."));
    // place returns 0 when nothing is placed.
    EXPECT_EQ(single->arraySection()->place(CameraState{}), 0);
    EXPECT_EQ(steps(), 0u);

    // Unlocking turns the same controls back on at once.
    child("lockRow")->click();
    EXPECT_EQ(child("lockRow")->text(), QStringLiteral("Unlocked"));
    EXPECT_TRUE(single->xField()->isEnabled());
    EXPECT_TRUE(child("deleteRow")->isEnabled());
    EXPECT_FALSE(single->arraySection()->lockedNote()->isVisibleTo(single->arraySection()->body()));
}

TEST_F(PropertiesPanelTest, DeleteAndDeselectEmptyTheSelection)
{
    select("t1");
    // Deselect empties the selection and the panel shows nothing.
    child("deselectButton")->click();
    EXPECT_TRUE(controller().state().selectedObjectIds.empty());
    EXPECT_EQ(panel->showing(), PropertiesPanel::Showing::nothing);

    select("t1");
    // Delete removes the prop in one step and clears the selection.
    child("deleteRow")->click();
    EXPECT_TRUE(controller().state().selectedObjectIds.empty());
    EXPECT_EQ(doc().objects.size(), sampleStage().objects.size() - 1);
    EXPECT_EQ(steps(), 1u);
    EXPECT_EQ(panel->showing(), PropertiesPanel::Showing::nothing);
    test::spin(1); // the old panel goes without crashing
    controller().undo();
    // Undo brings t1 back at the end of the objects, not at its first place.
    EXPECT_EQ(doc().objects.back().id, qs("t1"));
}

TEST_F(PropertiesPanelTest, EditRunHandsOverTheRunOfThePieceWhenItStillExists)
{
    std::vector<QString> edited;
    // Records the id of each run handed over.
    panel->setEditRunHandler([&](const PropRun& run) { edited.push_back(run.id); });
    select("t1");
    // t1 belongs to no run, so the button is hidden.
    EXPECT_FALSE(child("editRunButton")->isVisibleTo(panel->propPanel()));
    select("r1");
    ASSERT_TRUE(child("editRunButton")->isVisibleTo(panel->propPanel()));
    child("editRunButton")->click();
    EXPECT_EQ(edited, test::ids({"run-1"}));

    // r1 keeps its run id but the stage no longer has that run; the click hands over nothing and
    // records nothing.
    StageScene orphaned = sampleStage();
    orphaned.runs.clear();
    controller().loadScene(orphaned);
    select("r1");
    child("editRunButton")->click();
    EXPECT_EQ(edited.size(), 1u);
    EXPECT_EQ(steps(), 0u);
}

// --- Target faces ------------------------------------------------------------------------

TEST_F(PropertiesPanelTest, AddFacesPutsAStackOfTwoOnTheTargetInOneStep)
{
    // In both cases the top face takes the target's kind, paper for t1 and no-shoot for the white
    // ns target, and the lower face is paper with 2 hits.
    struct Case {
        const char* propId;
        TargetFaceType top;
        std::int64_t lowerHits;
    } cases[] = {{"t1", TargetFaceType::paper, 2}, {"ns", TargetFaceType::noShoot, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.propId);
        controller().loadScene(sampleStage());
        PropPanel* single = select(c.propId);
        child("addFacesButton")->click();
        EXPECT_EQ(steps(), 1u);
        const std::vector<TargetFace>& faces = prop(c.propId).faces;
        ASSERT_EQ(faces.size(), 2u);
        EXPECT_EQ(faces[0].type, c.top);
        // Worked heights: the top face at 0.762 m and the lower 0.381 m under it, at 0.381 m.
        EXPECT_NEAR(faces[0].heightMeters, 0.762, 1e-9);
        // The top face takes the prop's own required hits.
        EXPECT_EQ(faces[0].requiredHits, prop(c.propId).requiredHits);
        EXPECT_EQ(faces[1].type, TargetFaceType::paper);
        EXPECT_NEAR(faces[1].heightMeters, 0.381, 1e-9);
        EXPECT_EQ(faces[1].requiredHits, c.lowerHits);
        EXPECT_NE(faces[0].id, faces[1].id);
        // Face ids are random, version 4, UUIDs as QUuid reads them.
        EXPECT_EQ(QUuid(faces[0].id).version(), QUuid::Random);
        EXPECT_TRUE(single->facesSection()->isVisibleTo(single));
        EXPECT_EQ(single->facesSection()->cards().size(), 2u);
        // Once the prop has faces its prop-level hard cover choices hide.
        EXPECT_FALSE(child<QWidget>("hardCoverChoices")->isVisibleTo(single));
    }

    // A mount known from the target's model decides where the first face goes;
    // the top face takes the prop's own hard cover.
    controller().loadScene(sampleStage());
    // A mount whose transform holds 0.8 at [3][1]; registered under the brown target's library id,
    // it puts the first face at 0.8 m instead of 0.762.
    FaceMount mount;
    mount.transform[3][1] = 0.8;
    h.container.get(faceMountRegistryProvider).mounts.insert(qs("uspsa-target-brown"), mount);
    select("t1");
    // Chosen before the faces are added so the top face can take it over.
    child("hardCover_tuxedo")->click();
    child("addFacesButton")->click();
    EXPECT_NEAR(prop("t1").faces[0].heightMeters, 0.8, 1e-9);
    EXPECT_EQ(prop("t1").faces[0].hardCoverPattern, qs("tuxedo"));
    // The lower face still goes 0.381 under the top: 0.8 - 0.381 = 0.419 m.
    EXPECT_NEAR(prop("t1").faces[1].heightMeters, 0.8 - 0.381, 1e-9);
}

TEST_F(PropertiesPanelTest, TheFacesSectionListsTheFacesHighestFirstWithTheirPlaceInDepth)
{
    PropPanel* single = select("f4");
    TargetFacesSection* section = single->facesSection();
    EXPECT_EQ(section->hint()->text(), QStringLiteral("Listed high \u2192 low. Front/back sets overlap. Roll: + = right."));
    std::vector<QString> shown;
    QStringList order;
    // Worked order: by height front 1.143, ns 0.762, back 0.381, low 0.0. The order text gives the
    // place in depth counted from the back, so ns at index 1 is "2 of 4" and low at index 2 is "3
    // of 4", while the backmost and frontmost are named.
    for (FaceCard* card : section->cards()) {
        shown.push_back(card->face().id);
        order << card->orderText()->text();
    }
    EXPECT_EQ(shown, test::ids({"front", "ns", "back", "low"}));
    EXPECT_EQ(order, QStringList({QStringLiteral("front"), QStringLiteral("2 of 4"), QStringLiteral("back"),
                         QStringLiteral("3 of 4")}));
    FaceCard* front = section->cards()[0];
    FaceCard* back = section->cards()[2];
    // The frontmost cannot come forward and the backmost cannot go behind.
    EXPECT_FALSE(front->bringForwardButton()->isEnabled());
    EXPECT_TRUE(front->sendBehindButton()->isEnabled());
    EXPECT_FALSE(back->sendBehindButton()->isEnabled());
    // Face tops in feet: bottom + 0.762 m.
    EXPECT_EQ(section->cards()[1]->elevationText()->text(), QStringLiteral("5.0 ft"));
    // Worked: ns tops at 0.762 + 0.762 = 1.524 m, 5.0 ft; low tops at 0 + 0.762 m, 2.5 ft.
    EXPECT_EQ(section->cards()[3]->elevationText()->text(), QStringLiteral("2.5 ft"));
    EXPECT_EQ(front->rollText()->text(), QStringLiteral("0\u00b0"));
    // A no-shoot face has no hits row.
    EXPECT_FALSE(section->cards()[1]->hitsRow()->isVisibleTo(section->cards()[1]));
    EXPECT_TRUE(front->hitsRow()->isVisibleTo(front));

    StageScene ipsc = sampleStage();
    ipsc.sport = StageSport::ipsc;
    // IPSC, with f4 cut down to its first face, back.
    ipsc.objects[4].faces.resize(1);
    controller().loadScene(ipsc);
    section = select("f4")->facesSection();
    // Under IPSC the hint adds the roll limit.
    EXPECT_TRUE(section->hint()->text().endsWith(QStringLiteral(" (IPSC max \u00b145\u00b0)")));
    // The cards are polled for rather than read at once.
    ASSERT_TRUE(waitUntil([&] { return section->cards().size() == 1u; }));
    // A lone face has no place in depth to show.
    EXPECT_FALSE(section->cards()[0]->orderRow()->isVisibleTo(section->cards()[0]));
}

TEST_F(PropertiesPanelTest, AddingFacesStacksThemUnderTheLowestNeverBelowTheFloor)
{
    StageScene scene = sampleStage();
    // f4 holds one face at 1.0 m; each added face goes 0.381 m under the lowest so far and is
    // appended to the vector.
    scene.objects[4].faces = {makeFace("a", 1.0)};
    controller().loadScene(scene);
    PropPanel* single = select("f4");
    single->facesSection()->addNoShootButton()->click();
    single->facesSection()->addPaperButton()->click();
    single->facesSection()->addNoShootButton()->click();
    const std::vector<TargetFace>& faces = prop("f4").faces;
    ASSERT_EQ(faces.size(), 4u);
    EXPECT_EQ(faces[1].type, TargetFaceType::noShoot);
    EXPECT_EQ(faces[1].requiredHits, 0);
    EXPECT_NEAR(faces[1].heightMeters, 1.0 - 0.381, 1e-9);
    EXPECT_EQ(faces[2].type, TargetFaceType::paper);
    EXPECT_EQ(faces[2].requiredHits, 2);
    EXPECT_NEAR(faces[2].heightMeters, 1.0 - 2 * 0.381, 1e-9);
    // Worked: 1.0 - 0.381 = 0.619, 0.619 - 0.381 = 0.238, then 0.238 - 0.381 = -0.143, which stops
    // at the floor, 0.
    EXPECT_EQ(faces[3].heightMeters, 0.0);
    // Three adds, three steps.
    EXPECT_EQ(steps(), 3u);
    EXPECT_EQ(single->facesSection()->cards().size(), 4u);
}

// The card of face `faceId` of f4.
FaceCard* cardOf(PropPanel* single, const char* faceId)
{
    // Searches the cards shown by face id; null, with a failure, when none matches.
    for (FaceCard* card : single->facesSection()->cards())
        if (card->face().id == qs(faceId))
            return card;
    ADD_FAILURE() << "no card " << faceId;
    return nullptr;
}

TEST_F(PropertiesPanelTest, EachFaceCardActionIsOneStepAndNoChangeRecordsNothing)
{
    struct Case {
        const char* what;
        StageSport sport;
        const char* faceId;
        std::function<void(FaceCard&)> act;
        std::function<void(const std::vector<TargetFace>&)> check; // null: nothing recorded
    };
    // Copies out the face with the given id, or a default face with a failure when none has it.
    auto face = [](const std::vector<TargetFace>& faces, const char* id) {
        for (const TargetFace& f : faces)
            if (f.id == qs(id))
                return f;
        ADD_FAILURE() << "no face " << id;
        return TargetFace{};
    };
    // Worked: duplicating ns (index 1) puts the copy right after it, at index 2, 0.381 under the
    // lowest face, low at 0, so it stops at 0. Deleting ns leaves back, low, front. One elevation
    // step is 0.1 ft, 0.03048 m; low already stands at 0, so lowering it records nothing. Roll
    // button 3 adds 45 and button 2 adds 5: 45+45+45+5 = 140, while under IPSC two +45 steps stop
    // at 45.
    const Case cases[] = {
        {"to no-shoot", StageSport::uspsa, "front", [](FaceCard& c) { c.typeChoice()->segment(1)->click(); },
            [&](const auto& f) { EXPECT_EQ(face(f, "front").type, TargetFaceType::noShoot); }},
        {"same type", StageSport::uspsa, "front", [](FaceCard& c) { c.typeChoice()->segment(0)->click(); }, nullptr},
        {"duplicate goes under the lowest, right after its source", StageSport::uspsa, "ns",
            [](FaceCard& c) { c.duplicateButton()->click(); },
            [](const auto& f) {
                ASSERT_EQ(f.size(), 5u);
                EXPECT_EQ(f[2].type, TargetFaceType::noShoot);
                EXPECT_NE(f[2].id, qs("ns"));
                EXPECT_EQ(f[2].heightMeters, 0.0);
            }},
        {"delete", StageSport::uspsa, "ns", [](FaceCard& c) { c.deleteButton()->click(); },
            [](const auto& f) { EXPECT_EQ(test::ids({"back", "low", "front"}), (std::vector<QString>{f[0].id, f[1].id, f[2].id})); }},
        {"raise a tenth of a foot", StageSport::uspsa, "back", [](FaceCard& c) { c.elevationUp()->click(); },
            [&](const auto& f) { EXPECT_NEAR(face(f, "back").heightMeters, 0.381 + 0.03048, 1e-12); }},
        {"lower at the floor", StageSport::uspsa, "low", [](FaceCard& c) { c.elevationDown()->click(); }, nullptr},
        {"roll steps add up", StageSport::uspsa, "front", [](FaceCard& c) {
             c.rollButton(3)->click(); // 0 -> 45
             c.rollButton(3)->click(); // 90
             c.rollButton(3)->click(); // 135
             c.rollButton(2)->click(); // 140
         },
            [&](const auto& f) { EXPECT_EQ(face(f, "front").faceRotationDegrees, 140.0); }},
        {"roll under ipsc", StageSport::ipsc, "front", [](FaceCard& c) { c.rollButton(3)->click(); c.rollButton(3)->click(); },
            [&](const auto& f) { EXPECT_EQ(face(f, "front").faceRotationDegrees, 45.0); }},
        {"hits down", StageSport::uspsa, "front", [](FaceCard& c) { c.hitsDown()->click(); },
            [&](const auto& f) { EXPECT_EQ(face(f, "front").requiredHits, 1); }},
        {"send behind", StageSport::uspsa, "ns", [](FaceCard& c) { c.sendBehindButton()->click(); },
            [](const auto& f) { EXPECT_EQ((std::vector<QString>{f[0].id, f[1].id}), test::ids({"ns", "back"})); }},
        {"bring forward", StageSport::uspsa, "low", [](FaceCard& c) { c.bringForwardButton()->click(); },
            [](const auto& f) { EXPECT_EQ((std::vector<QString>{f[2].id, f[3].id}), test::ids({"front", "low"})); }},
        {"hard cover", StageSport::uspsa, "low", [](FaceCard& c) {
             // Index 3 holds tuxedo, as the check expects; setCurrentIndex emits no activated
             // signal, so it is sent by hand as a person's choice would send it.
             c.hardCoverBox()->setCurrentIndex(3);
             Q_EMIT c.hardCoverBox()->activated(3);
         },
            [&](const auto& f) { EXPECT_EQ(face(f, "low").hardCoverPattern, qs("tuxedo")); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        StageScene scene = sampleStage();
        scene.sport = c.sport;
        controller().loadScene(scene);
        PropPanel* single = select("f4");
        const PropInstance before = prop("f4");
        FaceCard* card = cardOf(single, c.faceId);
        ASSERT_TRUE(card);
        c.act(*card);
        if (c.check) {
            // Some actions, such as the four roll clicks, record more than one step, so at least
            // one is expected and all are undone.
            EXPECT_GE(steps(), 1u);
            c.check(prop("f4").faces);
            while (controller().canUndo())
                controller().undo();
        } else {
            EXPECT_EQ(steps(), 0u);
        }
        // With every step undone, or none recorded, f4 is as it was.
        EXPECT_EQ(prop("f4"), before);
    }
}

TEST_F(PropertiesPanelTest, FaceEdgeValuesRollWrapsElevationStopsHitsClampAndCoverCanBeCleared)
{
    StageScene scene = sampleStage();
    // faces[3] is front and faces[2] low in f4's depth order.
    std::vector<TargetFace>& faces = scene.objects[4].faces;
    faces[3].faceRotationDegrees = 170.0;
    faces[3].heightMeters = 2.99;
    faces[3].requiredHits = 99;
    faces[2].requiredHits = 0;
    faces[2].hardCoverPattern = qs("head_only");
    controller().loadScene(scene);
    PropPanel* single = select("f4");

    cardOf(single, "front")->rollButton(3)->click();
    // Worked: 170 + 45 = 215, which wraps by a full turn to -145.
    EXPECT_EQ(prop("f4").faces[3].faceRotationDegrees, -145.0);
    EXPECT_EQ(cardOf(single, "front")->rollText()->text(), QStringLiteral("-145\u00b0"));
    cardOf(single, "front")->elevationUp()->click();
    // 2.99 + 0.03048 = 3.02048, which stops at 3.0.
    EXPECT_EQ(prop("f4").faces[3].heightMeters, 3.0);
    cardOf(single, "front")->elevationUp()->click();
    cardOf(single, "front")->hitsUp()->click();
    cardOf(single, "low")->hitsDown()->click();
    // At the stops nothing records: raising at 3.0, hits up at 99 and hits down at 0; only the
    // roll and the first raise count, 2 steps.
    EXPECT_EQ(steps(), 2u);

    FaceCard* low = cardOf(single, "low");
    // The box shows the face's current pattern.
    EXPECT_EQ(low->hardCoverBox()->currentText(), QStringLiteral("Head"));
    low->hardCoverBox()->setCurrentIndex(0);
    Q_EMIT low->hardCoverBox()->activated(0);
    // Choosing None clears the pattern to nullopt.
    EXPECT_EQ(prop("f4").faces[2].hardCoverPattern, std::nullopt);
    // Choosing the entry shown records a step too.
    Q_EMIT cardOf(single, "low")->hardCoverBox()->activated(0);
    EXPECT_EQ(steps(), 4u);
}

TEST_F(PropertiesPanelTest, DeletingTheLastFaceBringsBackHardCoverHitsAndAddFaces)
{
    StageScene scene = sampleStage();
    // f4 with a single face, which is then deleted.
    scene.objects[4].faces = {makeFace("only", 0.762)};
    controller().loadScene(scene);
    PropPanel* single = select("f4");
    cardOf(single, "only")->deleteButton()->click();
    EXPECT_TRUE(prop("f4").faces.empty());
    // With no faces left the faces section hides and the prop-level controls return.
    EXPECT_FALSE(single->facesSection()->isVisibleTo(single));
    EXPECT_TRUE(child<QWidget>("hardCoverChoices")->isVisibleTo(single));
    EXPECT_TRUE(child<QWidget>("requiredHitsRow")->isVisibleTo(single));
    EXPECT_TRUE(child("addFacesButton")->isVisibleTo(single));
    // Undo brings the face and the section back on the same panel.
    controller().undo();
    EXPECT_EQ(prop("f4").faces.size(), 1u);
    EXPECT_TRUE(single->facesSection()->isVisibleTo(single));
}

// --- Array tool --------------------------------------------------------------------------

TEST_F(PropertiesPanelTest, TheArraySectionStartsCollapsedAsARowOfFourAndItsCountsStop)
{
    ArraySection* array = select("t1")->arraySection();
    EXPECT_FALSE(array->isExpanded());
    EXPECT_FALSE(array->body()->isVisibleTo(array));
    // The header toggles the body.
    array->header()->click();
    EXPECT_TRUE(array->body()->isVisibleTo(array));
    EXPECT_EQ(array->placeButton()->text(), QStringLiteral("Place row of 4"));
    // The default gap is 1.0 yd.
    EXPECT_EQ(array->distanceField()->text(), QStringLiteral("1.0"));
    EXPECT_EQ(array->distanceLabel()->text(), QStringLiteral("Gap between props (yd)"));
    // Direction chips are exclusive; chip 0 starts checked.
    EXPECT_TRUE(array->directionChip(0)->isChecked());
    EXPECT_EQ(array->directionChip(3)->text(), QStringLiteral("Toward you"));

    // Spacing segment 1 switches to centre to centre and relabels the field.
    array->spacingChoice()->segment(1)->click();
    EXPECT_EQ(array->distanceLabel()->text(), QStringLiteral("Centre to centre (yd)"));
    array->directionChip(2)->click();
    EXPECT_EQ(array->direction(), ArraySection::Direction::away);
    EXPECT_FALSE(array->directionChip(0)->isChecked());

    // 4 less three clicks stops at 2: the third click is refused and the fewer button goes off.
    for (int i = 0; i < 3; ++i)
        array->fewerButton()->click();
    EXPECT_EQ(array->copies(), 2);
    EXPECT_FALSE(array->fewerButton()->isEnabled());
    // Clicks more only while it is enabled; 30 tries reach the top of 24.
    for (int i = 0; i < 30; ++i)
        if (array->moreButton()->isEnabled())
            array->moreButton()->click();
    EXPECT_EQ(array->copies(), 24);
    EXPECT_EQ(array->copiesText()->text(), QStringLiteral("24"));

    // Kind segment 1 switches to a fan, whose length is the radius.
    array->kindChoice()->segment(1)->click();
    EXPECT_EQ(array->placeButton()->text(), QStringLiteral("Place fan of 24"));
    EXPECT_FALSE(array->distanceField()->isVisibleTo(array));
    EXPECT_TRUE(array->radiusField()->isVisibleTo(array));
    EXPECT_EQ(array->sweepText()->text(), QStringLiteral("Sweep 90\u00b0"));
    QSlider* slider = array->sweepSlider();
    std::set<int> offered;
    // Every slider position is tried; the sweeps they give run from 15 to 360 in steps of 15, 24
    // distinct values.
    for (int v = slider->minimum(); v <= slider->maximum(); ++v) {
        slider->setValue(v);
        offered.insert(array->sweep());
    }
    EXPECT_EQ(offered.size(), 24u);
    EXPECT_EQ(*offered.begin(), 15);
    EXPECT_EQ(*offered.rbegin(), 360);
    for (int s : offered)
        EXPECT_EQ(s % 15, 0);
    // Changing the tool's settings records nothing.
    EXPECT_EQ(steps(), 0u);
}

TEST_F(PropertiesPanelTest, ARowRunsAlongTheDirectionSeenFromTheCameraAtTheMomentOfPlacing)
{
    CameraState walkDownrange; // walk, yaw 180
    CameraState orbitFromLeft;
    orbitFromLeft.mode = CameraMode::orbit;
    orbitFromLeft.orbitAzimuth = 270.0; // heading 90: forward is +x
    // Worked steps, with the default length of 1 yd: walking downrange, away is -y and toward is
    // +y, and right as seen looking downrange is -x; the gap case adds the prop's width, 0.457 m,
    // to the 0.9144 m gap; orbiting from the left, away is +x.
    struct Case {
        const char* what;
        CameraState camera;
        ArraySection::Direction direction;
        ArraySpacing spacing;
        double dx, dy; // the first copy's step, metres
    } cases[] = {
        {"away downrange", walkDownrange, ArraySection::Direction::away, ArraySpacing::centers, 0, -kYard},
        {"toward you", walkDownrange, ArraySection::Direction::toward, ArraySpacing::centers, 0, kYard},
        {"right looking downrange is -x", walkDownrange, ArraySection::Direction::right, ArraySpacing::centers, -kYard, 0},
        {"gap adds the width", walkDownrange, ArraySection::Direction::left, ArraySpacing::gap, kYard + 0.457, 0},
        {"orbit away", orbitFromLeft, ArraySection::Direction::away, ArraySpacing::centers, kYard, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        StageScene scene = sampleStage();
        scene.objects[0].rotationDegrees = 0.0;
        controller().loadScene(scene);
        h.camera().setState(c.camera);
        ArraySection* array = select("t1")->arraySection();
        array->setExpanded(true);
        // Three counting t1: two new props, one and two steps out.
        array->setCopies(3);
        array->setDirection(c.direction);
        array->setSpacing(c.spacing);
        array->placeButton()->click();
        EXPECT_EQ(steps(), 1u);
        // After placing, the selection is t1 first, then its copies.
        const std::vector<QString>& selected = controller().state().selectedObjectIds.ids();
        ASSERT_EQ(selected.size(), 3u);
        EXPECT_EQ(selected[0], qs("t1"));
        const std::vector<PropInstance>& objects = doc().objects;
        // The copies are the last two objects.
        const PropInstance& second = objects[objects.size() - 2];
        const PropInstance& third = objects.back();
        EXPECT_NEAR(second.x - kYard, c.dx, 1e-9);
        EXPECT_NEAR(second.y + 10 * kYard, c.dy, 1e-9);
        EXPECT_NEAR(third.x - kYard, 2 * c.dx, 1e-9);
        EXPECT_NEAR(third.y + 10 * kYard, 2 * c.dy, 1e-9);
        EXPECT_EQ(panel->showing(), PropertiesPanel::Showing::multiSelection);
    }
}

TEST_F(PropertiesPanelTest, AFanOpensAboutAPivotInFrontOfThePropAndUnreadableLengthsPlaceNothing)
{
    StageScene scene = sampleStage();
    scene.objects[0].rotationDegrees = 0.0;
    controller().loadScene(scene);
    h.camera().setState(CameraState{}); // walk, looking downrange
    ArraySection* array = select("t1")->arraySection();
    array->setExpanded(true);
    // Empty text, a lone point and blanks cannot be read, in a row or a fan, so nothing is placed.
    for (const char* text : {"", ".", "  "}) {
        array->distanceField()->setText(qs(text));
        array->placeButton()->click();
        array->setKind(ArraySection::Kind::fan);
        array->radiusField()->setText(qs(text));
        array->placeButton()->click();
        array->setKind(ArraySection::Kind::row);
    }
    EXPECT_EQ(steps(), 0u);

    array->setKind(ArraySection::Kind::fan);
    array->setCopies(3);
    // Worked: three copies over 90°; t1 starts 5 yd downrange of the pivot at (1, -5) yd, the
    // middle copy turns 45° and the last 90°, ending 5 yd to the -x side at (-4, -5) yd.
    array->radiusField()->setText(QStringLiteral("5"));
    array->setSweep(90);
    array->placeButton()->click();
    ASSERT_EQ(steps(), 1u);
    // The pivot is 5 yd uprange of the prop; every copy stays 5 yd from it.
    const ScenePoint pivot{kYard, -10 * kYard + 5 * kYard};
    const std::vector<PropInstance>& objects = doc().objects;
    const PropInstance& middle = objects[objects.size() - 2];
    const PropInstance& last = objects.back();
    for (const PropInstance* p : {&middle, &last})
        EXPECT_NEAR(std::hypot(p->x - pivot.x, p->y - pivot.y), 5 * kYard, 1e-9);
    // Opening right as seen looking downrange: toward -x.
    EXPECT_LT(middle.x, kYard);
    EXPECT_NEAR(last.x, kYard - 5 * kYard, 1e-9);
    EXPECT_NEAR(last.y, pivot.y, 1e-9);

    // The new single-prop panel starts again from the first values.
    controller().undo();
    ArraySection* fresh = select("t1")->arraySection();
    EXPECT_FALSE(fresh->isExpanded());
    EXPECT_EQ(fresh->kind(), ArraySection::Kind::row);
    EXPECT_EQ(fresh->copies(), 4);
}

// --- In the editor screen ------------------------------------------------------------------

TEST(PropertiesPanelInScreen, TheLeftColumnShowsTheDrawersPlaceUntilAPropIsSelectedAgainAfterDelete)
{
    test::EditorScreenHarness h{std::make_shared<test::FakeViewportAssets>()};
    const QString id = h.storeStage(sampleStage());
    StageEditorScreen* screen = h.open(id);
    ASSERT_TRUE(screen && screen->isLoaded());
    // With nothing selected the left column shows the library drawer's place.
    EXPECT_EQ(screen->leftPages()->currentWidget(), screen->libraryDrawerPlace());
    h.controller().selectObjects(SelectionSet{qs("t1")});
    // A selection switches the left column to the properties panel.
    EXPECT_EQ(screen->leftPages()->currentWidget(), screen->propertiesPanel());
    ASSERT_TRUE(screen->propertiesPanel()->propPanel());
    EXPECT_TRUE(screen->propertiesPanel()->propPanel()->isVisible());
    const QString dir = qEnvironmentVariableIsSet("VELLOMAR_PICTURE_DIR") ? qEnvironmentVariable("VELLOMAR_PICTURE_DIR")
                                                                           : QStringLiteral(".");
    // Lets the screen lay out and paint before the picture is taken.
    test::spin(30);
    EXPECT_TRUE(h.router->view()->grab().save(dir + QStringLiteral("/screen_editor_properties_panel.png")));
    // Deleting empties the selection, so the drawer's place returns.
    screen->propertiesPanel()->findChild<QAbstractButton*>(QStringLiteral("deleteRow"))->click();
    EXPECT_EQ(screen->leftPages()->currentWidget(), screen->libraryDrawerPlace());
    // A selected id without a prop: the properties panel, showing nothing.
    h.controller().selectObjects(SelectionSet{qs("gone")});
    // Unlike an empty selection, an unknown id keeps the properties panel in the column.
    EXPECT_EQ(screen->leftPages()->currentWidget(), screen->propertiesPanel());
    EXPECT_EQ(screen->propertiesPanel()->showing(), PropertiesPanel::Showing::nothing);
}

TEST(PropertiesPanelInScreen, EnterKeepsTheFocusInTheFieldSoTabGoesOnAndCtrlZUndoesTheStage)
{
    test::EditorScreenHarness h{std::make_shared<test::FakeViewportAssets>()};
    StageEditorScreen* screen = h.open(h.storeStage(sampleStage()), QSize(1200, 800));
    ASSERT_TRUE(screen && screen->isLoaded());
    // Keys need an active window, so the window is activated both ways and waited on.
    screen->window()->activateWindow();
    QApplication::setActiveWindow(screen->window());
    ASSERT_TRUE(QTest::qWaitForWindowActive(screen->window()));
    h.controller().selectObjects(SelectionSet{qs("t1")});
    PropPanel* single = screen->propertiesPanel()->propPanel();
    ASSERT_TRUE(single);
    // t1 is the first object of the stored stage.
    const auto t1 = [&] { return h.state().document().objects.front(); };
    // Keys go to whichever widget has the focus, so a key that moved the focus elsewhere would
    // show in the checks.
    const auto focus = [] { return QApplication::focusWidget(); };

    single->xField()->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(waitUntil([&] { return single->xField()->hasFocus(); }));
    // Selecting all lets the typed 3 replace "1.00".
    single->xField()->selectAll();
    QTest::keyClicks(focus(), QStringLiteral("3"));
    QTest::keyClick(focus(), Qt::Key_Return);
    EXPECT_NEAR(t1().x, 3 * kYard, 1e-9);
    // Enter commits but leaves the focus in the field.
    EXPECT_EQ(focus(), single->xField());
    EXPECT_EQ(single->xField()->text(), QStringLiteral("3.00"));
    // One Tab to the next field, one back.
    QTest::keyClick(focus(), Qt::Key_Tab);
    EXPECT_EQ(focus(), single->yField());
    QTest::keyClick(focus(), Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(focus(), single->xField());

    // Ctrl+Z in a committed field undoes the stage, and the field follows.
    QTest::keyClick(focus(), Qt::Key_Z, Qt::ControlModifier);
    EXPECT_NEAR(t1().x, kYard, 1e-9);
    EXPECT_EQ(single->xField()->text(), QStringLiteral("1.00"));
    // Ctrl+Shift+Z redoes the stage step.
    QTest::keyClick(focus(), Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_NEAR(t1().x, 3 * kYard, 1e-9);

    // A refused entry keeps the focus and the value; the next Ctrl+Z is the
    // stage's too.
    single->xField()->selectAll();
    QTest::keyClicks(focus(), QStringLiteral("1.2.3"));
    QTest::keyClick(focus(), Qt::Key_Return);
    EXPECT_EQ(focus(), single->xField());
    // The refused text goes back to the stored 3 yd.
    EXPECT_EQ(single->xField()->text(), QStringLiteral("3.00"));
    QTest::keyClick(focus(), Qt::Key_Z, Qt::ControlModifier);
    EXPECT_NEAR(t1().x, kYard, 1e-9);

    // Typing can still be undone in the field while there is typing.
    QTest::keyClicks(focus(), QStringLiteral("7"));
    QTest::keyClick(focus(), Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(single->xField()->text(), QStringLiteral("1.00"));
    EXPECT_NEAR(t1().x, kYard, 1e-9);
    // The stage step undone just before can still be redone; the field's own undo left the stage
    // alone.
    EXPECT_TRUE(h.controller().canRedo());

    // The prop number too.
    single->nameField()->setFocus(Qt::TabFocusReason);
    single->nameField()->selectAll();
    // After selecting all, the typed T9 replaces T1.
    QTest::keyClicks(focus(), QStringLiteral("T9"));
    QTest::keyClick(focus(), Qt::Key_Return);
    EXPECT_EQ(t1().propNumber, QStringLiteral("T9"));
    EXPECT_EQ(focus(), single->nameField());
    QTest::keyClick(focus(), Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(t1().propNumber, QStringLiteral("T1"));
    EXPECT_EQ(single->nameField()->text(), QStringLiteral("T1"));
}

// --- Pictures ---------------------------------------------------------------------------------

TEST_F(PropertiesPanelTest, PicturesOfThePanel)
{
    // Fusion style and the light palette for the pictures.
    QApplication::setStyle(QStringLiteral("Fusion"));
    QApplication::setPalette(AppTheme::light().palette());
    const QString dir = qEnvironmentVariableIsSet("VELLOMAR_PICTURE_DIR") ? qEnvironmentVariable("VELLOMAR_PICTURE_DIR")
                                                                           : QStringLiteral(".");
    // Shows, paints and saves the panel, then checks it is not blank against the sampled
    // background.
    auto save = [&](const char* name) {
        panel->show();
        test::spin(30);
        const QImage image = panel->grab().toImage();
        EXPECT_TRUE(image.save(dir + QLatin1Char('/') + QString::fromLatin1(name) + QStringLiteral(".png")));
        // The pixel two in from the bottom-left corner is taken as the background; sampling every
        // fourth pixel each way, more than 200 must differ from it.
        const QRgb background = image.pixel(2, image.height() - 2);
        int other = 0;
        for (int y = 0; y < image.height(); y += 4)
            for (int x = 0; x < image.width(); x += 4)
                other += image.pixel(x, y) != background;
        EXPECT_GT(other, 200) << name;
    };

    StageScene scene = sampleStage();
    // The front face, faces[3], rolled 15° and the back face, faces[0], given tuxedo so the
    // picture shows a roll and a face's hard cover.
    scene.objects[4].faces[3].faceRotationDegrees = 15.0;
    scene.objects[4].faces[0].hardCoverPattern = qs("tuxedo");
    controller().loadScene(scene);
    select("f4");
    save("panel_properties_target_faces");

    select("t1");
    child("hardCover_left_shoulder")->click();
    save("panel_properties_target");

    // Number fields refusing what was typed.
    enter(panel->propPanel()->xField(), QStringLiteral("99999999999999999999999"));
    enter(panel->propPanel()->rotationField(), QStringLiteral("1.2.3"));
    ArraySection* array = panel->propPanel()->arraySection();
    array->setExpanded(true);
    array->distanceField()->setText(QStringLiteral("1e9"));
    array->placeButton()->click();
    save("panel_properties_refused");
    // A usable gap typed again, then odd and t1 selected in turn before the row picture.
    array->distanceField()->selectAll();
    QTest::keyClicks(array->distanceField(), QStringLiteral("1.0"));
    select("odd");
    select("t1");
    save("panel_properties_array_row");
    // The same section as a fan.
    array->setKind(ArraySection::Kind::fan);
    save("panel_properties_array_fan");

    // The dark theme, taken up by a panel already shown.
    select("f4");
    setCurrentColorScheme(AppTheme::dark());
    QApplication::setPalette(AppTheme::dark().palette());
    save("panel_properties_target_faces_dark");
    select("t1");
    save("panel_properties_target_dark");
    // Back to light for the tests that follow.
    setCurrentColorScheme(AppTheme::light());
    QApplication::setPalette(AppTheme::light().palette());
}

} // namespace
} // namespace vellomar
