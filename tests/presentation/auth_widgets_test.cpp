/*
 * Tests the sign-in widgets. CodeField keeps only the first six digits 0 to 9, whether its text is
 * filtered directly, typed or pasted, and it runs its submit action on Enter only while one is
 * set. BusyButton, while busy, is disabled, drops its label and shows a ProgressCircle, and it
 * gets the label back afterwards.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QSignalSpy>
#include <QTest>

#include "core/ui/progress_circle.h"
#include "features/auth/presentation/code_field.h"

namespace vellomar {
namespace {

TEST(CodeField, KeepsOnlyTheFirstSixDigitsOfWhatIsTypedOrPasted)
{
    // Each case pairs an input with what the filter keeps: "12a34" loses the letter, "1234567"
    // stops at six digits, and Arabic-Indic digits are dropped like letters.
    const struct {
        const char* input;
        const char* kept;
    } cases[] = {
        {"123456", "123456"}, {"12a34", "1234"}, {"1234567", "123456"},
        {" 12 34-56 78", "123456"}, {"abc", ""}, {"١٢٣", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CodeField::filterCode(QString::fromUtf8(c.input)), QString::fromUtf8(c.kept)) << c.input;

    CodeField field;
    field.show();
    // Typing goes through the same filter, so "12x3456789" loses the x and everything after the
    // sixth digit.
    QTest::keyClicks(field.lineEdit(), QStringLiteral("12x3456789"));
    EXPECT_EQ(field.text(), QStringLiteral("123456"));
    // The field is emptied first because it already holds six digits and would keep them instead
    // of the pasted code.
    field.setText(QString());
    QApplication::clipboard()->setText(QStringLiteral("code: 98-76-54-32"));
    field.lineEdit()->paste();
    EXPECT_EQ(field.text(), QStringLiteral("987654"));
}

TEST(CodeField, EnterRunsTheSubmitActionOnlyWhenThereIsOne)
{
    int submitted = 0;
    CodeField field([&] { ++submitted; });
    field.show();
    QTest::keyClick(field.lineEdit(), Qt::Key_Return);
    EXPECT_EQ(submitted, 1);
    // With an empty action, Enter does nothing, so the count stays at one.
    field.setOnSubmit({});
    QTest::keyClick(field.lineEdit(), Qt::Key_Return);
    EXPECT_EQ(submitted, 1);
}

TEST(BusyButton, IsDisabledAndShowsAProgressCircleWhileBusy)
{
    BusyButton button(QStringLiteral("Sign In"));
    QSignalSpy clicks(&button, &BusyButton::clicked);
    button.show();
    button.click();
    EXPECT_EQ(clicks.count(), 1);
    button.setBusy(true);
    EXPECT_FALSE(button.button()->isEnabled());
    EXPECT_TRUE(button.text().isEmpty());
    EXPECT_TRUE(button.findChild<ProgressCircle*>()->isVisible());
    // A click while busy emits no clicked signal.
    button.click();
    EXPECT_EQ(clicks.count(), 1);
    button.setBusy(false);
    EXPECT_EQ(button.text(), QStringLiteral("Sign In"));
    EXPECT_FALSE(button.findChild<ProgressCircle*>()->isVisible());
}

} // namespace
} // namespace vellomar
