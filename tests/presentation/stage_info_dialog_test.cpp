/*
 * Drives the stage info dialog through a fixture that loads a scene into the editor, opens the
 * dialog over a host widget, and reads back the document and the undo count. Each test edits
 * fields, drop-downs or the tag editor, either by calling commit or by simulated keys and focus
 * moves. It then checks the stored document, the number of undo steps and what the widgets show.
 * Text fields are expected to commit only on Enter, on leaving or on closing, and only when the
 * value differs from the latest document. Tag rules, suggestions, Tab order, scrolling into view
 * and saved pictures are also covered.
 */
#include <gtest/gtest.h>

#include "application/editor_test_support.h"
#include "editor_screen_support.h"
#include "viewport_test_support.h"

#include "features/editor/application/stage_commands.h"
#include "features/library/data/prop_library_repository.h"
#include "features/stages/domain/stage_info_metrics.h"
#include "features/editor/presentation/stage_info/stage_info_dialog.h"
#include "features/editor/presentation/stage_info/tag_editor.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

namespace vellomar {
namespace {

using test::makeFace;
using test::makeProp;
using test::qs;
using test::waitUntil;

// Builds a tag vector from C strings through test::ids. It is used both for scene tags and for
// expected results, so comparisons depend on order: {"Steel", "night stage"} differs from {"night
// stage", "Steel"}.
std::vector<QString> tagList(std::initializer_list<const char*> texts)
{
    return test::ids(texts);
}

// Every test uses this fixture. The dialog is parented to host, and userTags is shared with the
// dialog, so a test can change that source's state later and the open tag editor sees it.
class StageInfoDialogTest : public ::testing::Test {
protected:
    // The default host is 900 by 900; the scrolling test shrinks it before opening.
    StageInfoDialogTest() { host.resize(900, 900); }

    // The dialog over the stage `scene`, loaded fresh into the editor.
    StageInfoDialog* open(StageScene scene)
    {
        // The scene is loaded before the dialog is built, so the dialog shows this document. The
        // tests expect no undo steps right after opening.
        controller().loadScene(std::move(scene));
        // The controller, the prop library repository and the shared tag source come from the
        // harness container. A second open replaces the unique_ptr, which destroys the earlier
        // dialog.
        dialog = std::make_unique<StageInfoDialog>(h.container.read(editorControllerProvider),
                                                   h.container.read(propLibraryRepositoryProvider), userTags, &host);
        // Both windows are shown so that focus and key events reach real widgets.
        host.show();
        dialog->show();
        // Focus moves, and so commits on leaving a field, need an active
        // window.
        dialog->activateWindow();
        QApplication::setActiveWindow(dialog.get());
        return dialog.get();
    }

    // Default scene named "Info Stage"; typing " 2" into its name later gives "Info Stage 2".
    StageInfoDialog* open() { return open(defaultScene(qs("Info Stage"))); }

    // Types `text` into the field labelled `label` and leaves it.
    void enter(const char* label, const QString& text)
    {
        // field() finds a field by its visible label and yields null for an unknown one, hence the
        // assertion that reports the label.
        CommitTextField* field = dialog->field(qs(label));
        ASSERT_NE(field, nullptr) << label;
        // A field wraps either a single-line or a multi-line editor, and whichever exists receives
        // the text; commit() then stores it as if the field had been left.
        if (field->lineEdit())
            field->lineEdit()->setText(text);
        else
            field->textEdit()->setPlainText(text);
        field->commit();
    }

    EditorController& controller() { return h.controller(); }
    const StageScene& doc() { return h.state().document(); }
    // The undo count as an int, read as the number of commands the dialog has run; each accepted
    // change should add exactly one.
    int steps() { return int(controller().commandStack().undoCount()); }

    test::EditorScreenHarness h{std::make_shared<test::FakeViewportAssets>()};
    // Ten user tags that mix letter case and shared prefixes, so suggestions can be checked for
    // case, for excluding a stage's own tag and for the limit of six. The same list appears in the
    // suggestions test.
    std::shared_ptr<TagSuggestionSource> userTags = std::make_shared<TagSuggestionSource>(
        AsyncValue<std::vector<QString>>::data(tagList({"Steel", "stealth", "classic", "Night", "st1", "st2", "st3",
                                                         "st4", "st5", "Steel Challenge"})));
    QWidget host;
    // dialog is declared after host, so it is destroyed first; otherwise host would delete its
    // child and the unique_ptr would delete it again.
    std::unique_ptr<StageInfoDialog> dialog;
};

TEST_F(StageInfoDialogTest, OpeningAndClosingWithoutTypingRunsNoCommand)
{
    // A match name and a procedure string are set, so writing back every shown value on accept
    // would record steps here.
    StageScene scene = defaultScene(qs("Quiet"));
    scene.matchName = qs("Club Match");
    scene.brief.strings = {ProcedureString{qs("A"), qs("Draw and engage")}};
    open(scene);
    // Accepting closes the dialog; nothing was typed, so nothing differs from the document and it
    // stays clean.
    dialog->done(QDialog::Accepted);
    EXPECT_EQ(steps(), 0);
    EXPECT_FALSE(h.state().isDirty);
}

TEST_F(StageInfoDialogTest, FieldsShowTheDocumentAndEachChangeIsOneUndoStep)
{
    StageScene scene = defaultScene(qs("Info Stage"));
    scene.authorName = qs("Ann");
    // Zero maximum points shows as an empty field, as checked below.
    scene.brief.maximumPoints = 0;
    scene.brief.setupNotes = qs("Tape the no-shoots");
    open(scene);
    EXPECT_EQ(dialog->field(qs("Stage Name"))->text(), qs("Info Stage"));
    EXPECT_EQ(dialog->field(qs("Designer"))->text(), qs("Ann"));
    EXPECT_EQ(dialog->field(qs("Match"))->text(), QString());
    EXPECT_EQ(dialog->field(qs("Maximum Points"))->text(), QString()); // 0 shows empty
    EXPECT_EQ(dialog->field(qs("Setup Notes"))->text(), qs("Tape the no-shoots"));
    // Handgun is multi-line and Rules single-line, so enter() takes both of its paths.
    ASSERT_NE(dialog->field(qs("Handgun"))->textEdit(), nullptr);
    ASSERT_NE(dialog->field(qs("Rules"))->lineEdit(), nullptr);

    // Each case types one value into a labelled field and gives a predicate that must hold on the
    // stored document afterwards.
    const struct {
        const char* label;
        const char* text;
        std::function<bool(const StageScene&)> holds;
    } cases[] = {
        {"Stage Name", "El Presidente", [](const StageScene& s) { return s.name == qs("El Presidente"); }},
        // An empty name is not refused.
        {"Stage Name", "", [](const StageScene& s) { return s.name.isEmpty(); }},
        {"Designer", "Bo", [](const StageScene& s) { return s.authorName == qs("Bo"); }},
        {"Match", "Spring Classic", [](const StageScene& s) { return s.matchName == qs("Spring Classic"); }},
        {"Match", "", [](const StageScene& s) { return !s.matchName.has_value(); }},
        {"Rules", "USPSA 2024", [](const StageScene& s) { return s.brief.rulesName == qs("USPSA 2024"); }},
        {"Scoring", "Virginia Count", [](const StageScene& s) { return s.brief.scoring == qs("Virginia Count"); }},
        {"Maximum Points", " 150 ", [](const StageScene& s) { return s.brief.maximumPoints == 150; }},
        {"Maximum Points", "lots", [](const StageScene& s) { return s.brief.maximumPoints == 0; }},
        {"Scored Hits", "Best 2", [](const StageScene& s) { return s.brief.scoredHits == qs("Best 2"); }},
        {"Start - Stop", "Audible - last shot", [](const StageScene& s) { return s.brief.startStop == qs("Audible - last shot"); }},
        {"Penalties", "Per rule book", [](const StageScene& s) { return s.brief.penalties == qs("Per rule book"); }},
        {"Handgun", "Heels on marks\nwrists above shoulders",
         [](const StageScene& s) { return s.brief.startPosition == qs("Heels on marks\nwrists above shoulders"); }},
        {"PCC", "Stock on belt", [](const StageScene& s) { return s.brief.pccStartPosition == qs("Stock on belt"); }},
        {"Firearm Condition", "Loaded, holstered", [](const StageScene& s) { return s.brief.gunReadyCondition == qs("Loaded, holstered"); }},
        {"Setup Notes", "", [](const StageScene& s) { return s.brief.setupNotes.isEmpty(); }},
        {"RO Notes", "Watch the 180", [](const StageScene& s) { return s.brief.roNotes == qs("Watch the 180"); }},
    };
    // Every case differs from the value before it, so each adds one step. The case is undone and
    // redone, which leaves its command on the stack: after the first case the count is 1, after
    // the second 2, and so on.
    int expected = 0;
    for (const auto& c : cases) {
        // A copy taken before typing, so undo can be shown to restore the document exactly.
        const StageScene before = doc();
        enter(c.label, qs(c.text));
        ++expected;
        EXPECT_EQ(steps(), expected) << c.label << " " << c.text;
        EXPECT_TRUE(c.holds(doc())) << c.label << " " << c.text;
        // Undo proves the command reverses fully; redo puts it back so later cases build on it.
        controller().undo();
        EXPECT_EQ(doc(), before) << c.label;
        controller().redo();
    }
    // The field shows what was stored: "lots" read as no number is 0.
    EXPECT_EQ(dialog->field(qs("Maximum Points"))->text(), QString());
    // The commits leave the document marked dirty.
    EXPECT_TRUE(h.state().isDirty);
}

TEST_F(StageInfoDialogTest, MaximumPointsShowsWhatWasStoredOnceTheFieldIsLeft)
{
    StageScene scene = defaultScene(qs("Info Stage"));
    // Starting at 40 makes the first case, "abc" stored as 0, a real change.
    scene.brief.maximumPoints = 40;
    open(scene);
    QLineEdit* field = dialog->field(qs("Maximum Points"))->lineEdit();
    ASSERT_NE(field, nullptr);
    // Each case gives the typed text, the number held after leaving, and the text then shown. "
    // 150 " is stored as 150 and redrawn without spaces, "12.5" and "1e3" are stored as 0 and
    // shown empty, and "2,0" is stored as 2.
    const struct {
        const char* typed;
        std::int64_t stored;
        const char* shown;
    } cases[] = {
        {"abc", 0, ""},
        {" 150 ", 150, "150"},
        {"\u0661\u0665\u0660", 150, "150"}, // Arabic-Indic digits
        {"12.5", 0, ""},
        {"2,0", 2, "2"},
        {"1e3", 0, ""},
        {"", 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        // Focus is set and awaited so that the Tab later is a genuine focus-out, which is what
        // commits.
        field->setFocus(Qt::TabFocusReason);
        ASSERT_TRUE(waitUntil([&] { return field->hasFocus(); }));
        // Select all and Delete clear the old value through key input before the new text is
        // inserted.
        field->selectAll();
        QTest::keyClick(field, Qt::Key_Delete);
        field->insert(qs(c.typed)); // typed, in any script
        QTest::keyClick(field, Qt::Key_Tab);
        // Focus must have left, or the checks below would run before any commit.
        ASSERT_FALSE(field->hasFocus());
        EXPECT_EQ(doc().brief.maximumPoints, c.stored);
        EXPECT_EQ(field->text(), qs(c.shown));
    }
    // What it shows is what it commits next: leaving it again records nothing.
    const int before = steps();
    // Focus in and Tab out with no typing between.
    field->setFocus(Qt::TabFocusReason);
    QTest::keyClick(field, Qt::Key_Tab);
    EXPECT_EQ(steps(), before);
}

TEST_F(StageInfoDialogTest, TypingAloneCommitsNothingAndEnterOrLeavingCommitsOnce)
{
    open();
    CommitTextField* name = dialog->field(qs("Stage Name"));
    QLineEdit* edit = name->lineEdit();
    edit->setFocus(Qt::OtherFocusReason);
    // Keystrokes append to the present name, but alone they must not run a command.
    QTest::keyClicks(edit, qs(" 2"));
    EXPECT_EQ(steps(), 0);
    // Return in a single-line field commits once, storing "Info Stage 2".
    QTest::keyClick(edit, Qt::Key_Return);
    EXPECT_EQ(steps(), 1);
    EXPECT_EQ(doc().name, qs("Info Stage 2"));
    // Leaving after Enter has nothing new to commit.
    name->commit();
    EXPECT_EQ(steps(), 1);

    // Several lines: Enter makes a new line, leaving commits.
    CommitTextField* notes = dialog->field(qs("RO Notes"));
    notes->textEdit()->setFocus(Qt::OtherFocusReason);
    QTest::keyClicks(notes->textEdit(), qs("one"));
    QTest::keyClick(notes->textEdit(), Qt::Key_Return);
    QTest::keyClicks(notes->textEdit(), qs("two"));
    // Still one step: nothing in the notes is stored while focus stays there.
    EXPECT_EQ(steps(), 1);
    // Moving focus to Designer is the leave that commits; processEvents delivers the focus-out
    // before the checks.
    dialog->field(qs("Designer"))->lineEdit()->setFocus(Qt::OtherFocusReason);
    QCoreApplication::processEvents();
    EXPECT_EQ(doc().brief.roNotes, qs("one\ntwo"));
    EXPECT_EQ(steps(), 2);

    // An undo in the editor does not change what the field shows.
    controller().undo();
    EXPECT_EQ(notes->text(), qs("one\ntwo"));
}

TEST_F(StageInfoDialogTest, ClosingCommitsTheFieldBeingEdited)
{
    open();
    // setText changes the editor with no commit and no focus move, so nothing is stored yet.
    dialog->field(qs("Penalties"))->lineEdit()->setText(qs("Procedural per shot"));
    EXPECT_EQ(steps(), 0);
    // Close commits the pending text as one step and hides the dialog.
    static_cast<QAbstractButton*>(dialog->closeButton())->click();
    EXPECT_EQ(doc().brief.penalties, qs("Procedural per shot"));
    EXPECT_EQ(steps(), 1);
    EXPECT_FALSE(dialog->isVisible());
}

TEST_F(StageInfoDialogTest, ProcedureShowsTheFirstStringAndStoresPlainProcedure)
{
    StageScene scene = defaultScene(qs("Strings"));
    scene.brief.procedure = qs("old text");
    // Old procedure text plus two strings: the field is expected to show the first string's text,
    // not the procedure.
    scene.brief.strings = {ProcedureString{qs("A"), qs("String one")}, ProcedureString{qs("B"), qs("String two")}};
    open(scene);
    EXPECT_EQ(dialog->field(qs("Procedure"))->text(), qs("String one"));
    // Committing stores the plain procedure and empties the strings list.
    enter("Procedure", qs("Engage T1-T6 freestyle"));
    EXPECT_EQ(doc().brief.procedure, qs("Engage T1-T6 freestyle"));
    EXPECT_TRUE(doc().brief.strings.empty());
    EXPECT_EQ(doc().brief.scoring, scene.brief.scoring); // the rest of the brief stays
}

TEST_F(StageInfoDialogTest, CommitsCompareWithTheLatestDocument)
{
    open();
    // The document changed under the dialog: a commit of that same value is
    // nothing, and a brief commit keeps the newer brief fields.
    controller().executeCommand(
        std::make_shared<UpdateStageInfoCommand>(qs("authorName"), QString(), qs("Cy")));
    // The new brief is built from the current one, so only roNotes differs; with the author change
    // that makes two steps.
    StageBrief brief = doc().brief;
    brief.roNotes = qs("set elsewhere");
    controller().executeCommand(std::make_shared<UpdateStageBriefCommand>(doc().brief, brief));
    // The dialog still shows an empty designer, but "Cy" equals the latest document, so no step is
    // added.
    enter("Designer", qs("Cy"));
    EXPECT_EQ(steps(), 2);
    // The Rules commit is expected to build on the newest brief, so roNotes set elsewhere
    // survives.
    enter("Rules", qs("IDPA"));
    EXPECT_EQ(doc().brief.roNotes, qs("set elsewhere"));
    EXPECT_EQ(doc().brief.rulesName, qs("IDPA"));
}

TEST_F(StageInfoDialogTest, DropDownsCommitAtOnceAndFollowTheDocument)
{
    open();
    QComboBox* sport = dialog->sportField();
    QComboBox* type = dialog->stageTypeField();
    QStringList sports, types;
    // The items are collected to check their order; the indexes below depend on it, with 2 as IPSC
    // and 4 as Classifier.
    for (int i = 0; i < sport->count(); ++i)
        sports << sport->itemText(i);
    for (int i = 0; i < type->count(); ++i)
        types << type->itemText(i);
    EXPECT_EQ(sports, QStringList({qs("USPSA"), qs("IDPA"), qs("IPSC"), qs("Steel Challenge")}));
    EXPECT_EQ(types, QStringList({qs("Field Course"), qs("Standards"), qs("Short Course"), qs("Medium Course"),
                                  qs("Classifier")}));
    // activated is emitted by hand because setCurrentIndex does not emit it; the dialog commits on
    // activated.
    sport->setCurrentIndex(2);
    Q_EMIT sport->activated(2);
    EXPECT_EQ(doc().sport, StageSport::ipsc);
    // No setCurrentIndex here: the stored type follows the activated index alone.
    Q_EMIT type->activated(4);
    EXPECT_EQ(doc().stageType, StageType::classifier);
    EXPECT_EQ(steps(), 2);
    // Choosing the present value again is no step.
    Q_EMIT type->activated(4);
    EXPECT_EQ(steps(), 2);
    // Undoing the type returns the combo to Field Course, so the drop-down follows the document
    // and not only user picks.
    controller().undo();
    EXPECT_EQ(type->currentText(), qs("Field Course"));
}

TEST_F(StageInfoDialogTest, CountsFollowTheDocument)
{
    StageScene scene = defaultScene(qs("Counts"));
    // A target with two faces, one a no-shoot, plus a popper, so both the round count and the
    // targets summary are non-empty.
    PropInstance faced = makeProp("t1", 0, -5, "uspsa-target-brown");
    faced.faces = {makeFace("f1"), makeFace("f2", 0.4, TargetFaceType::noShoot)};
    scene.objects = {faced, makeProp("p1", 1, -5, "steel-popper-standard")};
    open(scene);
    // The expected texts come from the same document helpers, so this checks wiring rather than
    // counting.
    EXPECT_EQ(dialog->roundCountText(), QString::number(doc().scoredHitCount()));
    EXPECT_EQ(dialog->targetsText(), stageTargetsSummary(doc(), h.container.get(propLibraryRepositoryProvider).byId()));
    EXPECT_NE(dialog->targetsText(), qs("-"));
    // Deleting index 0 twice removes both objects; the labels update from the document change
    // alone, falling to "0" and "-".
    controller().executeCommand(std::make_shared<DeleteObjectCommand>(doc().objects[0]));
    controller().executeCommand(std::make_shared<DeleteObjectCommand>(doc().objects[0]));
    EXPECT_EQ(dialog->roundCountText(), qs("0"));
    EXPECT_EQ(dialog->targetsText(), qs("-"));
}

// --- Tags --------------------------------------------------------------------------------

TEST_F(StageInfoDialogTest, TagsAreAddedByEnterOrCommaUnderTheRules)
{
    StageScene scene = defaultScene(qs("Tags"));
    scene.tags = tagList({"Steel"});
    open(scene);
    TagEditor* tags = dialog->tagEditor();
    QLineEdit* entry = tags->entry();
    // The counter shows the tags held against the limit of 20.
    EXPECT_EQ(tags->counterText(), qs("1 / 20"));

    entry->setFocus(Qt::OtherFocusReason);
    // Outer spaces are trimmed and inner runs collapse, so "  night   stage " is stored as "night
    // stage".
    QTest::keyClicks(entry, qs("  night   stage "));
    QTest::keyClick(entry, Qt::Key_Return);
    EXPECT_EQ(doc().tags, tagList({"Steel", "night stage"}));
    EXPECT_EQ(entry->text(), QString());
    EXPECT_EQ(tags->counterText(), qs("2 / 20"));
    EXPECT_EQ(steps(), 1);

    // A comma adds and is not typed.
    QTest::keyClicks(entry, qs("indoor,"));
    EXPECT_EQ(doc().tags, tagList({"Steel", "night stage", "indoor"}));
    EXPECT_EQ(entry->text(), QString());

    // A present tag in another letter case goes without a word.
    QTest::keyClicks(entry, qs("STEEL"));
    QTest::keyClick(entry, Qt::Key_Return);
    EXPECT_EQ(doc().tags.size(), 3u);
    EXPECT_EQ(entry->text(), QString());
    EXPECT_EQ(tags->errorText(), QString());

    // Too long: refused with a message, the entry cleared.
    const QString longTag(41, QLatin1Char('x'));
    tags->add(longTag);
    EXPECT_EQ(tags->errorText(), qs("Tag too long (max 40)"));
    EXPECT_EQ(entry->text(), QString());
    // Exactly 40 characters is accepted and clears the previous error.
    tags->add(QString(40, QLatin1Char('y')));
    EXPECT_EQ(doc().tags.size(), 4u);
    EXPECT_EQ(tags->errorText(), QString());

    // Blank text does nothing.
    tags->add(qs("   "));
    // Three steps: night stage, indoor and the 40 y's; STEEL, the long tag and the blank text ran
    // nothing.
    EXPECT_EQ(steps(), 3);

    // The chip's cross removes the tag.
    QWidget* cross = tags->chipDeleteButton(qs("indoor"));
    ASSERT_NE(cross, nullptr);
    static_cast<QAbstractButton*>(cross)->click();
    EXPECT_EQ(doc().tags, (std::vector<QString>{qs("Steel"), qs("night stage"), QString(40, QLatin1Char('y'))}));
}

TEST_F(StageInfoDialogTest, TwentyTagsRefuseMoreAndKeepTheEntry)
{
    StageScene scene = defaultScene(qs("Full"));
    for (int i = 0; i < 20; ++i)
        scene.tags.push_back(qs("t") + QString::number(i));
    open(scene);
    TagEditor* tags = dialog->tagEditor();
    // The text is set directly and Return sent, so the entry holds text when the refusal comes.
    tags->entry()->setText(qs("one more"));
    QTest::keyClick(tags->entry(), Qt::Key_Return);
    EXPECT_EQ(tags->errorText(), qs("Max 20 tags"));
    // At the limit the entry keeps its text, unlike the too-long case, which clears it.
    EXPECT_EQ(tags->entry()->text(), qs("one more"));
    EXPECT_EQ(doc().tags.size(), 20u);
    EXPECT_EQ(tags->counterText(), qs("20 / 20"));
}

TEST_F(StageInfoDialogTest, AStoredTagThatBreaksTheRulesShowsTheReasonInsteadOfFailing)
{
    StageScene scene = defaultScene(qs("Odd file"));
    // A stored tag of 45 characters, past the 40 limit.
    scene.tags = {QString(45, QLatin1Char('z'))};
    open(scene);
    // The add is refused with a message naming the stored tag; no step runs and the list is
    // unchanged.
    dialog->tagEditor()->add(qs("new"));
    EXPECT_EQ(dialog->tagEditor()->errorText(),
              qs("Tag \"") + QString(45, QLatin1Char('z')) + qs("\" exceeds 40 characters"));
    EXPECT_EQ(doc().tags.size(), 1u);
    EXPECT_EQ(steps(), 0);
}

TEST_F(StageInfoDialogTest, SuggestionsOfferAtMostSixOfTheUsersTagsTheStageLacks)
{
    const struct {
        const char* entry;
        QStringList expected;
    } cases[] = {
        {"", {}},
        {"  ", {}},
        // "Steel" is on the stage already (in another case).
        {"st", {qs("stealth"), qs("st1"), qs("st2"), qs("st3"), qs("st4"), qs("st5")}},
        {"NIG", {qs("Night")}},
        {"zz", {}},
    };
    // The same list as the fixture's userTags; the stage holds "steel" in lower case.
    const std::vector<QString> user =
        tagList({"Steel", "stealth", "classic", "Night", "st1", "st2", "st3", "st4", "st5", "Steel Challenge"});
    // Blank entries give nothing, and matching ignores case. "st" fits eight user tags; Steel is
    // dropped as already on the stage, and the cap of six in list order drops Steel Challenge.
    for (const auto& c : cases)
        EXPECT_EQ(tagSuggestions(user, tagList({"steel"}), qs(c.entry)), c.expected) << c.entry;

    StageScene scene = defaultScene(qs("Suggest"));
    scene.tags = tagList({"steel"});
    open(scene);
    TagEditor* tags = dialog->tagEditor();
    tags->entry()->setFocus(Qt::OtherFocusReason);
    QTest::keyClicks(tags->entry(), qs("cl"));
    // Typing updates the shown list from the fixture's source.
    EXPECT_EQ(tags->shownSuggestions(), QStringList({qs("classic")}));
    QListWidget* list = tags->suggestionList();
    // Clicking a suggestion adds it as a tag and clears the list.
    Q_EMIT list->itemClicked(list->item(0));
    EXPECT_EQ(doc().tags, tagList({"steel", "classic"}));
    EXPECT_TRUE(tags->shownSuggestions().isEmpty());

    // While the user's tags load there are none.
    userTags->setState(AsyncValue<std::vector<QString>>::loading());
    // "st" would match here, but with the source loading nothing is offered.
    QTest::keyClicks(tags->entry(), qs("st"));
    EXPECT_TRUE(tags->shownSuggestions().isEmpty());
}

// The name of a Tab stop: what a screen reader says, else the object name.
std::string stopName(const QWidget* w)
{
    // Null focus gets a fixed label so a failed comparison still prints something readable.
    if (!w)
        return "(none)";
    return (w->accessibleName().isEmpty() ? w->objectName() : w->accessibleName()).toStdString();
}

TEST_F(StageInfoDialogTest, TabReachesTheCloseButtonAfterTheLastFieldAndANewTagsCrossBeforeTheEntry)
{
    StageScene scene = defaultScene(qs("Tabs"));
    scene.tags = tagList({"Steel"});
    open(scene);
    // Activation is awaited because the first focus and Tab moves need an active window.
    ASSERT_TRUE(QTest::qWaitForWindowActive(dialog.get()));
    // Reads focus on each call, since it moves.
    const auto focus = [] { return QApplication::focusWidget(); };
    // Each key on a turn of its own, as typed.
    const auto tab = [&] {
        QTest::keyClick(focus(), Qt::Key_Tab);
        QCoreApplication::processEvents();
    };
    // The dialog opens in its first field, not on the cross.
    EXPECT_EQ(stopName(focus()), stopName(dialog->field(qs("Stage Name"))->lineEdit()));

    // From the last field, Tab goes to Close, then round to the first field.
    dialog->field(qs("RO Notes"))->textEdit()->setFocus(Qt::TabFocusReason);
    tab();
    EXPECT_EQ(focus(), dialog->closeButton());
    tab();
    EXPECT_EQ(focus(), dialog->field(qs("Stage Name"))->lineEdit());

    // A tag added: its cross comes after the others, before the entry.
    TagEditor* tags = dialog->tagEditor();
    tags->entry()->setFocus(Qt::TabFocusReason);
    QTest::keyClicks(tags->entry(), qs("night"));
    QTest::keyClick(tags->entry(), Qt::Key_Return);
    QCoreApplication::processEvents();
    ASSERT_EQ(doc().tags, tagList({"Steel", "night"}));
    EXPECT_EQ(focus(), tags->entry());
    // From Rules, four Tabs cross the tag area, which sits between Rules and Scoring in the order.
    dialog->field(qs("Rules"))->lineEdit()->setFocus(Qt::TabFocusReason);
    std::vector<std::string> stops;
    for (int i = 0; i < 4; ++i) {
        tab();
        // Scoring is matched by pointer; other stops are recorded by name, the crosses by
        // accessible names such as "Remove Steel" and the entry by its object name.
        stops.push_back(focus() == dialog->field(qs("Scoring"))->lineEdit() ? "Scoring" : stopName(focus()));
    }
    EXPECT_EQ(stops, (std::vector<std::string>{"Remove Steel", "Remove night", "tagEntry", "Scoring"}));

    // A cross pressed from the keyboard hands the focus on to the next
    // cross, the last one to the entry.
    tags->chipDeleteButton(qs("Steel"))->setFocus(Qt::TabFocusReason);
    // Space presses the focused cross; once Steel is gone, focus is expected on the remaining
    // cross rather than lost.
    QTest::keyClick(focus(), Qt::Key_Space);
    QCoreApplication::processEvents();
    ASSERT_EQ(doc().tags, tagList({"night"}));
    EXPECT_EQ(stopName(focus()), "Remove night");
    QTest::keyClick(focus(), Qt::Key_Space);
    QCoreApplication::processEvents();
    ASSERT_TRUE(doc().tags.empty());
    EXPECT_EQ(focus(), tags->entry());
}

TEST_F(StageInfoDialogTest, AFieldTabbedToIsScrolledWhollyIntoView)
{
    // The host is shrunk to 480 high before opening, so the form is expected to scroll.
    host.resize(900, 480);
    open();
    ASSERT_TRUE(QTest::qWaitForWindowActive(dialog.get()));
    auto* scroll = dialog->findChild<QScrollArea*>(qs("stageInfoScroll"));
    ASSERT_NE(scroll, nullptr);
    const auto wholeInView = [&](const char* label) {
        CommitTextField* field = dialog->field(qs(label));
        // The field's rectangle in viewport coordinates; it counts as in view only when wholly
        // inside the viewport.
        const QRect shown(field->mapTo(scroll->viewport(), QPoint(0, 0)), field->size());
        return scroll->viewport()->rect().contains(shown);
    };
    // Coming from above and from below, to fields of five and three lines.
    const struct {
        const char* from;
        Qt::Key key;
        const char* to;
    } moves[] = {
        {"Firearm Condition", Qt::Key_Tab, "Procedure"},
        {"RO Notes", Qt::Key_Backtab, "Setup Notes"},
        {"Setup Notes", Qt::Key_Backtab, "Procedure"},
        {"Procedure", Qt::Key_Tab, "Setup Notes"},
    };
    for (const auto& m : moves) {
        SCOPED_TRACE(m.to);
        CommitTextField* from = dialog->field(qs(m.from));
        // Focus starts in whichever editor the source field has.
        QWidget* start = from->lineEdit() ? static_cast<QWidget*>(from->lineEdit()) : from->textEdit();
        start->setFocus(Qt::TabFocusReason);
        QCoreApplication::processEvents();
        // Backtab is sent with Shift, as a keyboard sends it.
        QTest::keyClick(QApplication::focusWidget(), m.key, m.key == Qt::Key_Backtab ? Qt::ShiftModifier : Qt::NoModifier);
        QCoreApplication::processEvents();
        // Each target is multi-line, so focus must land in its text edit.
        ASSERT_EQ(QApplication::focusWidget(), dialog->field(qs(m.to))->textEdit());
        EXPECT_TRUE(wholeInView(m.to));
    }
}

TEST_F(StageInfoDialogTest, SavesAPictureOfTheDialog)
{
    StageScene scene = defaultScene(qs("El Presidente"));
    scene.authorName = qs("Ann Example");
    scene.matchName = qs("Spring Classic");
    scene.tags = tagList({"classifier", "night", "steel"});
    scene.brief.procedure = qs("At the start signal, engage T1-T3 with two rounds each.");
    PropInstance faced = makeProp("t1", 0, -5, "uspsa-target-brown");
    faced.faces = {makeFace("f1"), makeFace("f2", 0.4, TargetFaceType::noShoot)};
    scene.objects = {faced, makeProp("p1", 1, -5, "steel-popper-standard")};
    open(scene);
    // A 41-character tag is refused, so the picture includes the error message.
    dialog->tagEditor()->add(qs(QString(41, QLatin1Char('x')).toUtf8().constData()));
    // Pictures go to VELLOMAR_PICTURE_DIR when it is set, otherwise to the working directory.
    const QString dir = qEnvironmentVariableIsSet("VELLOMAR_PICTURE_DIR") ? qEnvironmentVariable("VELLOMAR_PICTURE_DIR")
                                                                           : QDir::currentPath();
    // A fixed size keeps the pictures the same size from run to run.
    dialog->resize(580, 860);
    QCoreApplication::processEvents();
    dialog->grab().save(dir + qs("/stage_info_dialog.png"));

    // The user's tags offered while typing.
    dialog->tagEditor()->entry()->setFocus(Qt::OtherFocusReason);
    QTest::keyClicks(dialog->tagEditor()->entry(), qs("cl"));
    QCoreApplication::processEvents();
    dialog->grab().save(dir + qs("/stage_info_dialog_suggestions.png"));

    // The end of the form.
    auto* scroll = dialog->findChild<QScrollArea*>(qs("stageInfoScroll"));
    ASSERT_NE(scroll, nullptr);
    // Scrolling to the maximum shows the end of the form for the last picture.
    scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
    QCoreApplication::processEvents();
    dialog->grab().save(dir + qs("/stage_info_dialog_end.png"));
}

} // namespace
} // namespace vellomar
