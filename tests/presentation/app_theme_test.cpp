/*
 * Tests the app's colour schemes. Both schemes must sit near the seed's hue and differ in
 * lightness, and every listed pairing of foreground and background role must reach a minimum
 * contrast ratio in both schemes. A plain window of themed widgets must take on a new scheme when
 * the application palette changes. The root must switch the application palette as the system
 * appearance changes between dark and light.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <functional>

#include "core/theme/app_theme.h"
#include "core/theme/system_appearance.h"
#include "core/ui/button_styles.h"
#include "core/ui/form_column.h"
#include "presentation/picture_support.h"
#include "support/task_helpers.h"
#include "vellomar_app.h"

namespace vellomar {
namespace {

// Hue distance in degrees around the colour wheel, taking the shorter way: hues 0.95 and 0.05 give
// 0.9 × 360 = 324, and min(324, 36) is 36.
double hueDistance(const QColor& a, const QColor& b)
{
    double d = std::abs(a.hslHueF() - b.hslHueF()) * 360.0;
    return std::min(d, 360.0 - d);
}

TEST(AppTheme, BothSchemesComeFromTheSeedAndDifferInBrightness)
{
    const QColor seed = QColor::fromRgba(AppTheme::seed);
    const ColorScheme& light = AppTheme::light();
    const ColorScheme& dark = AppTheme::dark();
    EXPECT_EQ(light.brightness, Brightness::light);
    EXPECT_EQ(dark.brightness, Brightness::dark);
    // Each scheme's primary must stay within 15 degrees of the seed's hue.
    EXPECT_LT(hueDistance(light.primary, seed), 15.0);
    EXPECT_LT(hueDistance(dark.primary, seed), 15.0);
    // The light surface must be nearly white and the dark surface nearly black.
    EXPECT_GT(light.surface.lightnessF(), 0.9);
    EXPECT_LT(dark.surface.lightnessF(), 0.15);
    // Text stays readable on its surface in both.
    EXPECT_LT(light.onSurface.lightnessF(), 0.25);
    EXPECT_GT(dark.onSurface.lightnessF(), 0.8);
    // On-primary text is lighter than primary in the light scheme and darker in the dark one.
    EXPECT_GT(light.onPrimary.lightnessF(), light.primary.lightnessF());
    EXPECT_LT(dark.onPrimary.lightnessF(), dark.primary.lightnessF());
}

TEST(AppTheme, SecondaryTextsAndPicturesStandOutFromWhatTheyAreDrawnOn)
{
    using Role = std::function<QColor(const ColorScheme&)>;
    // Background roles shared by several rows below.
    const Role low = [](const ColorScheme& c) { return c.surfaceContainerLow; };
    const Role surface = [](const ColorScheme& c) { return c.surface; };
    // A chosen hard cover tile: a light primary fill over the panel.
    const Role chosenTile = [](const ColorScheme& c) { return test::over(withAlpha(c.primary, 0.12), c.surfaceContainerLow); };
    // Minimum contrast ratios: the stricter one for text, the looser one for pictures and borders.
    constexpr double text = 4.5;
    constexpr double picture = 3.0;
    // Each row names a pairing, gives its foreground and background roles, and the least ratio
    // that pairing must reach.
    const struct {
        const char* what;
        Role front;
        Role back;
        double least;
    } pairs[] = {
        {"panel captions and labels", [](const ColorScheme& c) { return c.onSurfaceVariant; }, low, text},
        {"panel hints (faces, array, multi-selection)", [](const ColorScheme& c) { return c.outline; }, low, text},
        {"screen hints (sign-in, no stage matches)", [](const ColorScheme& c) { return c.outline; }, surface, text},
        {"panel error messages", [](const ColorScheme& c) { return c.error; }, low, text},
        {"stage card subtitle", [](const ColorScheme& c) { return c.onSurfaceVariant; }, low, text},
        {"stage card subtitle under the pointer", [](const ColorScheme& c) { return c.onSurfaceVariant; },
         [](const ColorScheme& c) { return c.surfaceContainer; }, text},
        {"hard cover label", [](const ColorScheme& c) { return c.onSurfaceVariant; }, low, text},
        {"chosen hard cover label", [](const ColorScheme& c) { return c.primary; }, chosenTile, text},
        {"stage card menu button", [](const ColorScheme& c) { return c.onSurfaceVariant; }, low, picture},
        {"stage card menu button under the pointer", [](const ColorScheme& c) { return c.onSurfaceVariant; },
         [](const ColorScheme& c) { return c.surfaceContainer; }, picture},
        {"stage thumbnail placeholder", [](const ColorScheme& c) { return c.outline; },
         [](const ColorScheme& c) { return c.surfaceContainerHigh; }, picture},
        {"empty stage list picture", [](const ColorScheme& c) { return c.outline; }, surface, picture},
        {"hard cover picture", [](const ColorScheme& c) { return c.onSurface; }, low, picture},
        {"chosen hard cover picture", [](const ColorScheme& c) { return c.onSurface; }, chosenTile, picture},
        {"the bay chooser's chosen side (Standard | Custom): its bar and label",
         [](const ColorScheme& c) { return c.primary; }, surface, picture},
        {"the bay chooser's other side's label", [](const ColorScheme& c) { return c.onSurfaceVariant; }, surface, text},
        {"no hard cover picture", [](const ColorScheme& c) { return c.outline; }, low, picture},
        {"refused number field's border", [](const ColorScheme& c) { return c.error; }, low, picture},
    };
    // Every row is checked in both schemes; a failure names the row and which scheme failed.
    for (const ColorScheme* scheme : {&AppTheme::light(), &AppTheme::dark()}) {
        for (const auto& pair : pairs) {
            const double ratio = test::contrast(pair.front(*scheme), pair.back(*scheme));
            EXPECT_GE(ratio, pair.least) << pair.what << (scheme->brightness == Brightness::dark ? " (dark)" : " (light)");
        }
    }
}

TEST(AppTheme, ColouredTextsAndButtonsInsideAWindowTakeANewTheme)
{
    // Start from the light scheme, both as the current scheme and as the application palette.
    setCurrentColorScheme(AppTheme::light());
    QApplication::setPalette(AppTheme::light().palette());
    // Inside a window, as on every screen: only the window hears of a new
    // application palette, the widgets in it of their own palette's change.
    QWidget window;
    auto* column = new QVBoxLayout(&window);
    auto* hint = new QLabel(QStringLiteral("A hint"), &window);
    applyTextColor(hint, ColorRole::onSurfaceVariant);
    auto* link = new LinkButton(QStringLiteral("Sign up"), &window);
    auto* filled = new QPushButton(QStringLiteral("Sign in"), &window);
    styleButton(filled, ButtonTone::filled);
    for (QWidget* w : {static_cast<QWidget*>(hint), static_cast<QWidget*>(link), static_cast<QWidget*>(filled)})
        column->addWidget(w);
    window.show();
    // Going to dark and then back to light checks the change in both directions.
    for (const ColorScheme* scheme : {&AppTheme::dark(), &AppTheme::light()}) {
        setCurrentColorScheme(*scheme);
        QApplication::setPalette(scheme->palette());
        // Spinning lets the palette change events reach the window and its widgets.
        test::spin(10);
        EXPECT_EQ(hint->palette().color(QPalette::WindowText), scheme->onSurfaceVariant);
        EXPECT_EQ(link->palette().color(QPalette::ButtonText), scheme->primary);
        // Only the red, green and blue parts are matched, since the text stops at the comma before
        // alpha: a primary of (10, 20, 30) gives "rgba(10, 20, 30,".
        const QString fill = QStringLiteral("rgba(%1, %2, %3,")
                                 .arg(scheme->primary.red())
                                 .arg(scheme->primary.green())
                                 .arg(scheme->primary.blue());
        EXPECT_TRUE(filled->styleSheet().contains(fill)) << filled->styleSheet().toStdString();
    }
}

TEST(AppTheme, RootFollowsTheSystemAppearance)
{
    ProviderContainer container;
    VellomarApp root(container);
    root.appearance().setPrefersDark(false);
    // Spinning first makes the light appearance the starting state, so the dark change below is a
    // real change.
    test::spin(10);
    root.appearance().setPrefersDark(true);
    // The application palette's Window colour equals the dark surface once the root has applied
    // the dark scheme; the wait is capped at 2 s.
    ASSERT_TRUE(test::waitUntil(
        [] { return QApplication::palette().color(QPalette::Window) == AppTheme::dark().surface; }, 2000));
    root.appearance().setPrefersDark(false);
    ASSERT_TRUE(test::waitUntil(
        [] { return QApplication::palette().color(QPalette::Window) == AppTheme::light().surface; }, 2000));
}

} // namespace
} // namespace vellomar
