#include <gtest/gtest.h>

#include <QApplication>

#include "core/theme/app_theme.h"
#include "core/theme/system_appearance.h"
#include "support/task_helpers.h"
#include "vellomar_app.h"

namespace vellomar {
namespace {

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
    EXPECT_LT(hueDistance(light.primary, seed), 15.0);
    EXPECT_LT(hueDistance(dark.primary, seed), 15.0);
    EXPECT_GT(light.surface.lightnessF(), 0.9);
    EXPECT_LT(dark.surface.lightnessF(), 0.15);
    // Text stays readable on its surface in both.
    EXPECT_LT(light.onSurface.lightnessF(), 0.25);
    EXPECT_GT(dark.onSurface.lightnessF(), 0.8);
    EXPECT_GT(light.onPrimary.lightnessF(), light.primary.lightnessF());
    EXPECT_LT(dark.onPrimary.lightnessF(), dark.primary.lightnessF());
}

TEST(AppTheme, RootFollowsTheSystemAppearance)
{
    ProviderContainer container;
    VellomarApp root(container);
    root.appearance().setPrefersDark(false);
    test::spin(10);
    root.appearance().setPrefersDark(true);
    ASSERT_TRUE(test::waitUntil(
        [] { return QApplication::palette().color(QPalette::Window) == AppTheme::dark().surface; }, 2000));
    root.appearance().setPrefersDark(false);
    ASSERT_TRUE(test::waitUntil(
        [] { return QApplication::palette().color(QPalette::Window) == AppTheme::light().surface; }, 2000));
}

} // namespace
} // namespace vellomar
