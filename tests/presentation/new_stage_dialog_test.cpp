/*
 * Tests the bay chooser, the new stage dialog and the bay wizard dialog. validateRange is checked
 * against a table of inputs. The chooser's Standard/Custom switch is drawn in both colour schemes
 * and its underline contrast is measured. The template cards and their selection are checked, and
 * so is the rule that the shown tab decides what confirm() returns. The dialog tests cover
 * trimming and the required name, moving back and forth between the name step and the bay step,
 * and the coroutine ask() functions, which end with nothing when the dialog is cancelled, escaped
 * or loses its parent. createOptions and cardOf are shared helpers.
 */
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QApplication>
#include <QTabBar>
#include <QTest>

#include "features/stages/domain/bay_template.h"
#include "features/stages/presentation/bay_chooser.h"
#include "features/editor/presentation/screen/bay_wizard_dialog.h"
#include "features/stages/presentation/new_stage_dialog.h"
#include "support/task_helpers.h"
#include "picture_support.h"
#include "core/theme/app_theme.h"

namespace vellomar {
namespace {

using test::waitUntil;

// The options ask for a bay, so the dialog has two steps and its first confirm button reads Next.
// Tests change single fields when they need something else.
NewStageDialogOptions createOptions()
{
    NewStageDialogOptions o;
    o.title = QStringLiteral("New Stage");
    o.confirmLabel = QStringLiteral("Create");
    // This value is shown in the author field when the dialog opens.
    o.initialAuthor = QStringLiteral("Ann");
    o.askForBay = true;
    return o;
}

// A linear search by template id that returns null when no card matches; callers use the result at
// once, so the id must be one of the templates.
BayCard* cardOf(BayChooser& chooser, const char* id)
{
    for (BayCard* card : chooser.cards())
        if (card->bayTemplate().id == QLatin1String(id))
            return card;
    return nullptr;
}

TEST(BayChooserTest, ValidateRangeTable)
{
    const struct {
        const char* text;
        const char* name;
        double lowest;
        double highest;
        // An empty message means validateRange must return nullopt.
        const char* message; // empty: accepted
    } cases[] = {
        {"4", "Width", 5, 60, "Width must be 5.0 \u2013 60.0"},
        {"5", "Width", 5, 60, ""},
        {"60", "Width", 5, 60, ""},
        {"60.5", "Width", 5, 60, "Width must be 5.0 \u2013 60.0"},
        {" 25 ", "Width", 5, 60, ""},
        {"abc", "Width", 5, 60, "Width must be a number"},
        {"25 yd", "Width", 5, 60, "Width must be a number"},
        // Read as every number field reads: a decimal comma, digits of any
        // script, no exponents.
        {"2,5", "Width", 5, 60, "Width must be 5.0 \u2013 60.0"},
        {"25,5", "Width", 5, 60, ""},
        {"\u0662\u0665", "Width", 5, 60, ""},
        {"\u0667\u0660", "Width", 5, 60, "Width must be 5.0 \u2013 60.0"},
        {"1e1", "Depth", 10, 100, "Depth must be a number"},
        {"", "Width", 5, 60, "Width is required"},
        {" \t ", "Width", 5, 60, "Width is required"},
        // Words a number reader takes for special values are not numbers.
        {"nan", "Width", 5, 60, "Width must be a number"},
        {"NaN", "Depth", 10, 100, "Depth must be a number"},
        {"inf", "Depth", 10, 100, "Depth must be a number"},
        {"-Infinity", "Berm height", 0, 12, "Berm height must be a number"},
        // A number too large for a double is still a number, out of range.
        {"1e400", "Depth", 10, 100, "Depth must be a number"},
        {"1000000000000000000000000000000", "Depth", 10, 100, "Depth must be 10.0 \u2013 100.0"},
        {"100", "Depth", 10, 100, ""},
        {"9.99", "Depth", 10, 100, "Depth must be 10.0 \u2013 100.0"},
        {"0", "Berm height", 0, 12, ""},
        {"-0.5", "Berm height", 0, 12, "Berm height must be 0.0 \u2013 12.0"},
        {".5", "Berm height", 0, 12, ""},
        {"12", "Berm height", 0, 12, ""},
        {"12.01", "Berm height", 0, 12, "Berm height must be 0.0 \u2013 12.0"},
    };
    // SCOPED_TRACE labels each failure with the input that caused it.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto message = BayChooser::validateRange(QString::fromUtf8(c.text), QString::fromUtf8(c.name), c.lowest,
                                                       c.highest);
        // nullopt is turned into an empty string, so an accepted input and an expected empty
        // message compare equal.
        EXPECT_EQ(message.value_or(QString()).toStdString(), std::string(c.message));
    }
}

// Which side of the Standard | Custom switch is chosen shows as clearly as
// the other controls show their state: a mark under the chosen side that
// stands out 3:1 from the dialog, in both themes, and none under the other.
TEST(BayChooserTest, TheChosenSideOfTheSwitchStandsOutInBothThemes)
{
    // Pictures go to VELLOMAR_PICTURE_DIR when it is set, otherwise to the current directory.
    const QString dir = qEnvironmentVariableIsSet("VELLOMAR_PICTURE_DIR") ? qEnvironmentVariable("VELLOMAR_PICTURE_DIR")
                                                                           : QStringLiteral(".");
    for (const ColorScheme* scheme : {&AppTheme::light(), &AppTheme::dark()}) {
        const bool dark = scheme->brightness == Brightness::dark;
        SCOPED_TRACE(dark ? "dark" : "light");
        // The scheme and the palette are set for the whole application; the end of the test puts
        // the light scheme back so later tests start from it.
        setCurrentColorScheme(*scheme);
        QApplication::setPalette(scheme->palette());
        BayChooser chooser;
        chooser.resize(480, 320);
        chooser.show();
        // spin lets layout and painting finish before the chooser is grabbed.
        test::spin(30);
        // The tab bar is found by its object name, so renaming it makes this test fail.
        auto* tabs = chooser.findChild<QTabBar*>(QStringLiteral("bayTabs"));
        ASSERT_NE(tabs, nullptr);
        for (int chosen : {BayChooser::standardTab, BayChooser::customTab}) {
            chooser.setCurrentTab(chosen);
            test::spin(30);
            const QImage picture = chooser.grab().toImage().convertToFormat(QImage::Format_RGB32);
            // Only the Standard-tab picture of each scheme is saved, for a person to look at.
            if (chosen == BayChooser::standardTab)
                picture.save(dir + QStringLiteral("/bay_chooser_tabs_") + (dark ? "dark" : "light") + ".png");
            for (int side : {BayChooser::standardTab, BayChooser::customTab}) {
                // tabRect is in the tab bar's coordinates; adding tabs->pos() moves it into the
                // chooser's, which matches the grabbed picture only while the tab bar is a direct
                // child of the chooser.
                const QRect tab = tabs->tabRect(side).translated(tabs->pos());
                // Under the label, above the hairline under both sides.
                const QRect underLabel(tab.left() + 8, tab.bottom() - 2, tab.width() - 16, 2);
                // strongestContrast is 1.0 when every pixel in the band matches the surface.
                const double contrast = test::strongestContrast(picture, underLabel, scheme->surface);
                // The limit of 1.5 for the other side allows for smoothing without letting a faint
                // mark pass.
                if (side == chosen)
                    EXPECT_GE(contrast, 3.0) << "under the chosen side " << side;
                else
                    EXPECT_LT(contrast, 1.5) << "under the other side " << side;
            }
        }
    }
    setCurrentColorScheme(AppTheme::light());
    QApplication::setPalette(AppTheme::light().palette());
}

TEST(BayChooserTest, CardsShowTheTemplates)
{
    BayChooser chooser;
    // There are exactly three templates, in the order the expected table lists them.
    ASSERT_EQ(chooser.cards().size(), 3u);
    const struct {
        const char* id;
        const char* name;
        const char* size;
        const char* berm;
    } expected[] = {
        {"bay-std-25x40", "Standard 25\u00d740 yd", "75 \u00d7 120 ft", "8 ft berm"},
        {"bay-std-15x30", "Short Course 15\u00d730 yd", "45 \u00d7 90 ft", "8 ft berm"},
        {"bay-indoor-20x30", "Indoor 20\u00d730 yd", "60 \u00d7 90 ft", "Indoor"},
    };
    for (int i = 0; i < 3; ++i) {
        BayCard* card = chooser.cards()[i];
        SCOPED_TRACE(expected[i].id);
        EXPECT_EQ(card->bayTemplate().id, QString::fromUtf8(expected[i].id));
        // The name label uses non-breaking spaces, so they are replaced before the text is
        // compared.
        EXPECT_EQ(card->findChild<QLabel*>(QStringLiteral("bayName"))->text().replace(QChar(0x00a0), QLatin1Char(' ')),
                  QString::fromUtf8(expected[i].name));
        EXPECT_EQ(card->findChild<QLabel*>(QStringLiteral("baySize"))->text(), QString::fromUtf8(expected[i].size));
        EXPECT_EQ(card->findChild<QLabel*>(QStringLiteral("bayBerm"))->text(), QString::fromUtf8(expected[i].berm));
        // Only the first card starts selected, and only its name is bold.
        EXPECT_EQ(card->isSelected(), i == 0) << "the standard 25 x 40 yd bay is selected first";
        EXPECT_EQ(card->findChild<QLabel*>(QStringLiteral("bayName"))->font().bold(), i == 0);
    }
    // Tapping a card selects it and nothing else.
    cardOf(chooser, "bay-indoor-20x30")->click();
    EXPECT_EQ(chooser.selectedTemplateId(), QStringLiteral("bay-indoor-20x30"));
    EXPECT_FALSE(chooser.cards()[0]->isSelected());
    // Confirming on the Standard tab returns the selected template's bay, which here equals a
    // custom bay of the same size.
    EXPECT_EQ(chooser.confirm(), customBay(20, 30, 0)) << "the Indoor bay is 20 x 30 yd without berm";
}

TEST(BayChooserTest, TheShownTabDecidesTheBay)
{
    BayChooser chooser;
    // The custom fields start with the values of the first template.
    EXPECT_EQ(chooser.widthField()->text(), QStringLiteral("25"));
    EXPECT_EQ(chooser.depthField()->text(), QStringLiteral("40"));
    EXPECT_EQ(chooser.bermField()->text(), QStringLiteral("8"));

    chooser.setCurrentTab(BayChooser::customTab);
    chooser.widthField()->setText(QStringLiteral("4"));
    chooser.depthField()->setText(QStringLiteral("inf"));
    chooser.bermField()->setText(QString());
    // Errors are set only by confirm(), never while typing.
    EXPECT_TRUE(chooser.fieldError(0).isEmpty()) << "nothing is validated while typing";
    // Confirming on the Custom tab checks all three fields, fills each field's error by index (0
    // width, 1 depth, 2 berm) and returns nothing if any of them fails.
    EXPECT_EQ(chooser.confirm(), std::nullopt);
    EXPECT_EQ(chooser.fieldError(0), QStringLiteral("Width must be 5.0 \u2013 60.0"));
    EXPECT_EQ(chooser.fieldError(1), QStringLiteral("Depth must be a number"));
    EXPECT_EQ(chooser.fieldError(2), QStringLiteral("Berm height is required"));

    // Invalid custom values are ignored, and not checked, on the Standard tab.
    chooser.setCurrentTab(BayChooser::standardTab);
    cardOf(chooser, "bay-std-15x30")->click();
    // On the Standard tab, confirm() returns the clicked template, the second in the list.
    EXPECT_EQ(chooser.confirm(), bayFromTemplate(bayTemplates()[1]));

    // Both tabs kept what they hold; the messages are checked again.
    chooser.setCurrentTab(BayChooser::customTab);
    EXPECT_EQ(chooser.widthField()->text(), QStringLiteral("4"));
    // The padding is trimmed before the number is read.
    chooser.widthField()->setText(QStringLiteral(" 30.5 "));
    chooser.depthField()->setText(QStringLiteral("100"));
    // A typed −0 is within 0–12 and is accepted.
    chooser.bermField()->setText(QStringLiteral("-0"));
    const std::optional<Bay> bay = chooser.confirm();
    ASSERT_TRUE(bay);
    EXPECT_EQ(*bay, customBay(30.5, 100, 0));
    EXPECT_FALSE(std::signbit(bay->bermHeightFeet)) << "a typed -0 is stored as 0";
    EXPECT_TRUE(chooser.fieldError(0).isEmpty());
    EXPECT_TRUE(chooser.fieldError(2).isEmpty());
    chooser.setCurrentTab(BayChooser::standardTab);
    // The template chosen earlier survives the round trip through the Custom tab.
    EXPECT_EQ(chooser.selectedTemplateId(), QStringLiteral("bay-std-15x30"));
}

TEST(NewStageDialogTest, NameIsRequiredAndEntriesAreTrimmed)
{
    NewStageDialogOptions o = createOptions();
    // Without a bay step the dialog has a single step, so the confirm button shows the label given
    // in the options.
    o.askForBay = false;
    o.confirmLabel = QStringLiteral("Save");
    NewStageDialog dialog(o);
    dialog.show();
    EXPECT_EQ(dialog.heading(), QStringLiteral("New Stage"));
    EXPECT_EQ(dialog.confirmButton()->text(), QStringLiteral("Save")) << "no bay step: no Next";
    EXPECT_EQ(dialog.dismissButton()->text(), QStringLiteral("Cancel"));
    EXPECT_EQ(dialog.sportField()->currentText(), QStringLiteral("USPSA")) << "no sport given means USPSA";
    QStringList sports;
    for (int i = 0; i < dialog.sportField()->count(); ++i)
        sports << dialog.sportField()->itemText(i);
    EXPECT_EQ(sports, (QStringList{QStringLiteral("USPSA"), QStringLiteral("IDPA"), QStringLiteral("IPSC"),
                                   QStringLiteral("Steel Challenge")}));

    dialog.nameField()->setText(QStringLiteral("   "));
    // A name of only spaces counts as empty: the name error is set and the dialog stays open with
    // no result.
    dialog.advanceOrSubmit();
    EXPECT_EQ(dialog.nameError(), QStringLiteral("Required"));
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_FALSE(dialog.stageResult());

    dialog.nameField()->setText(QStringLiteral("  Bill Drill \t"));
    dialog.authorField()->setText(QStringLiteral("  Ann  "));
    dialog.matchField()->setText(QStringLiteral("   "));
    // Index 3 is Steel Challenge, going by the order checked above.
    dialog.sportField()->setCurrentIndex(3);
    // Enter in a field confirms.
    QTest::keyClick(dialog.nameField(), Qt::Key_Return);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    ASSERT_TRUE(dialog.stageResult());
    const NewStageResult& r = *dialog.stageResult();
    EXPECT_EQ(r.name, QStringLiteral("Bill Drill"));
    EXPECT_EQ(r.authorName, QStringLiteral("Ann"));
    // A match name that is empty after trimming becomes nullopt instead of an empty string.
    EXPECT_EQ(r.matchName, std::nullopt) << "a match of only spaces is none";
    EXPECT_EQ(r.sport, StageSport::steelChallenge);
    // When no bay is asked for, the result carries the first template's bay.
    EXPECT_EQ(r.bay, bayFromTemplate(bayTemplates().front()));
}

TEST(NewStageDialogTest, BayStepGoesBackAndForthKeepingEverything)
{
    NewStageDialog dialog(createOptions());
    dialog.show();
    EXPECT_EQ(dialog.confirmButton()->text(), QStringLiteral("Next"));
    EXPECT_EQ(dialog.authorField()->text(), QStringLiteral("Ann"));
    EXPECT_TRUE(dialog.matchField()->text().isEmpty());
    dialog.nameField()->setText(QStringLiteral("Stage 4"));
    dialog.matchField()->setText(QStringLiteral(" Club Match "));
    dialog.sportField()->setCurrentIndex(1);
    // The first advance goes to step 1, where the dismiss button becomes Back and the confirm
    // button takes the given label.
    dialog.advanceOrSubmit();
    EXPECT_EQ(dialog.step(), 1);
    EXPECT_EQ(dialog.heading(), QStringLiteral("Choose Bay"));
    EXPECT_EQ(dialog.dismissButton()->text(), QStringLiteral("Back"));
    EXPECT_EQ(dialog.confirmButton()->text(), QStringLiteral("Create"));
    EXPECT_TRUE(dialog.isVisible());

    dialog.bayChooser()->setCurrentTab(BayChooser::customTab);
    dialog.bayChooser()->widthField()->setText(QStringLiteral("61"));
    // Width 61 is above 60, so the bay is refused and the dialog stays on step 1.
    dialog.advanceOrSubmit();
    EXPECT_TRUE(dialog.isVisible()) << "a refused custom bay keeps the dialog open";
    EXPECT_EQ(dialog.bayChooser()->fieldError(0), QStringLiteral("Width must be 5.0 \u2013 60.0"));

    // Back returns to step 0 and keeps what was typed on both steps.
    dialog.dismissButton()->click();
    EXPECT_EQ(dialog.step(), 0);
    EXPECT_EQ(dialog.heading(), QStringLiteral("New Stage"));
    EXPECT_EQ(dialog.nameField()->text(), QStringLiteral("Stage 4"));
    EXPECT_EQ(dialog.sportField()->currentIndex(), 1);
    // On step 0, clicking confirm advances just as advanceOrSubmit does.
    dialog.confirmButton()->click();
    EXPECT_EQ(dialog.bayChooser()->currentTab(), int(BayChooser::customTab));
    EXPECT_EQ(dialog.bayChooser()->widthField()->text(), QStringLiteral("61"));
    dialog.bayChooser()->widthField()->setText(QStringLiteral("18"));
    dialog.bayChooser()->depthField()->setText(QStringLiteral("22.5"));
    dialog.bayChooser()->bermField()->setText(QStringLiteral("0"));
    dialog.confirmButton()->click();
    ASSERT_TRUE(dialog.stageResult());
    // The result has the match name trimmed, IDPA from index 1, and the custom bay that was typed.
    EXPECT_EQ(*dialog.stageResult(), (NewStageResult{QStringLiteral("Stage 4"), QStringLiteral("Ann"),
                                                     QStringLiteral("Club Match"), StageSport::idpa,
                                                     customBay(18, 22.5, 0)}));
}

TEST(NewStageDialogTest, AskGivesNothingWhenCancelledOrWhenTheParentGoes)
{
    QWidget parent;
    parent.show();
    // The outer optional tells "not finished yet" apart from "finished with no stage".
    std::optional<std::optional<NewStageResult>> outcome;
    // Awaiting the task records its result in outcome whenever the dialog ends.
    auto wait = [&](QCoro::Task<std::optional<NewStageResult>> task) -> QCoro::Task<void> {
        outcome = co_await task;
    };
    outcome.reset();
    // The returned task is kept in a named variable for the rest of the test.
    auto running = wait(NewStageDialog::ask(&parent, createOptions()));
    NewStageDialog* dialog = nullptr;
    // This polls until the dialog exists under the parent and is visible, storing it in dialog.
    ASSERT_TRUE(waitUntil([&] { return (dialog = parent.findChild<NewStageDialog*>()) && dialog->isVisible(); }));
    EXPECT_TRUE(dialog->isModal());
    dialog->dismissButton()->click();
    ASSERT_TRUE(waitUntil([&] { return outcome.has_value(); }));
    EXPECT_EQ(*outcome, std::nullopt);
    // After the coroutine ends, the dialog is also removed from the parent's children.
    ASSERT_TRUE(waitUntil([&] { return !parent.findChild<NewStageDialog*>(); })) << "the dialog is released";

    // Dismissed with Escape on the bay step.
    outcome.reset();
    auto second = wait(NewStageDialog::ask(&parent, createOptions()));
    ASSERT_TRUE(waitUntil([&] { return (dialog = parent.findChild<NewStageDialog*>()) && dialog->isVisible(); }));
    dialog->nameField()->setText(QStringLiteral("X"));
    // Advancing first means Escape is pressed while the dialog is on the bay step.
    dialog->advanceOrSubmit();
    QTest::keyClick(dialog, Qt::Key_Escape);
    ASSERT_TRUE(waitUntil([&] { return outcome.has_value(); }));
    EXPECT_EQ(*outcome, std::nullopt);

    // The parent goes while the dialog is open.
    auto* owner = new QWidget;
    owner->show();
    outcome.reset();
    auto third = wait(NewStageDialog::ask(owner, createOptions()));
    ASSERT_TRUE(waitUntil([&] { return owner->findChild<NewStageDialog*>() != nullptr; }));
    // Deleting the parent while the dialog is open must still finish the task, with no stage.
    delete owner;
    ASSERT_TRUE(waitUntil([&] { return outcome.has_value(); }));
    EXPECT_EQ(*outcome, std::nullopt);
}

TEST(BayWizardDialogTest, SelectsATemplateOrACheckedCustomBay)
{
    {
        BayWizardDialog dialog;
        dialog.show();
        EXPECT_EQ(dialog.heading(), QStringLiteral("Choose Bay"));
        EXPECT_EQ(dialog.confirmButton()->text(), QStringLiteral("Select"));
        dialog.confirmButton()->click();
        EXPECT_EQ(dialog.result(), QDialog::Accepted);
        // Confirming straight away gives the standard 25 × 40 yd bay with an 8 ft berm.
        EXPECT_EQ(dialog.chosenBay(), customBay(25, 40, 8)) << "the standard 25 x 40 yd bay";
    }
    {
        BayWizardDialog dialog;
        dialog.show();
        dialog.bayChooser()->setCurrentTab(BayChooser::customTab);
        dialog.bayChooser()->bermField()->setText(QStringLiteral("nan"));
        // The berm "nan" is refused, so no bay is chosen and the dialog stays open.
        dialog.confirm();
        EXPECT_TRUE(dialog.isVisible());
        EXPECT_FALSE(dialog.chosenBay());
        EXPECT_EQ(dialog.bayChooser()->fieldError(2), QStringLiteral("Berm height must be a number"));
        dialog.bayChooser()->bermField()->setText(QStringLiteral("12"));
        dialog.confirm();
        // The width and depth keep their defaults of 25 and 40; only the berm changed.
        EXPECT_EQ(dialog.chosenBay(), customBay(25, 40, 12));
    }
    {
        QWidget parent;
        parent.show();
        std::optional<std::optional<Bay>> outcome;
        auto wait = [&](QCoro::Task<std::optional<Bay>> task) -> QCoro::Task<void> { outcome = co_await task; };
        auto running = wait(BayWizardDialog::ask(&parent));
        BayWizardDialog* dialog = nullptr;
        ASSERT_TRUE(waitUntil([&] { return (dialog = parent.findChild<BayWizardDialog*>()) != nullptr; }));
        // The dismiss button is found by its object name, and clicking it ends ask() with no bay.
        dialog->findChild<QPushButton*>(QStringLiteral("dismiss"))->click();
        ASSERT_TRUE(waitUntil([&] { return outcome.has_value(); }));
        EXPECT_EQ(*outcome, std::nullopt);
    }
}

} // namespace
} // namespace vellomar
