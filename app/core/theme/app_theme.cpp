/*
 * Derives the app's colour schemes from one seed colour. Colours go from sRGB through CIE XYZ (D65
 * white) to CIELAB in polar form: lightness, chroma and hue. fromSeed picks each role as a tone of
 * some hue and chroma, and toneOf lowers chroma by bisection until that tone fits in sRGB. The
 * scheme in use lives in one function-local static; setCurrentColorScheme replaces it and then
 * emits ColorSchemeChanges::changed.
 */
#include "core/theme/app_theme.h"

#include <QEvent>

#include <algorithm>
#include <cmath>

namespace vellomar {

namespace {

constexpr double kPi = 3.14159265358979323846;

struct Lch {
    double l, c, h;
};

// The sRGB transfer curve: linear up to 0.04045, a 2.4 power above it.
double srgbToLinear(double c)
{
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

double linearToSrgb(double c)
{
    return c <= 0.0031308 ? 12.92 * c : 1.055 * std::pow(c, 1.0 / 2.4) - 0.055;
}

// The D65 reference white used to normalise XYZ, and the CIE constants that split the cube-root
// part of the Lab curve from its linear part near black.
constexpr double kXn = 0.95047, kYn = 1.0, kZn = 1.08883;
constexpr double kEpsilon = 216.0 / 24389.0, kKappa = 24389.0 / 27.0;

Lch toLch(QColor color)
{
    // The sRGB-to-XYZ matrix for D65 works on linear light, so each channel is decoded first.
    double r = srgbToLinear(color.redF()), g = srgbToLinear(color.greenF()), b = srgbToLinear(color.blueF());
    double x = 0.4124564 * r + 0.3575761 * g + 0.1804375 * b;
    double y = 0.2126729 * r + 0.7151522 * g + 0.0721750 * b;
    double z = 0.0193339 * r + 0.1191920 * g + 0.9503041 * b;
    auto f = [](double t) { return t > kEpsilon ? std::cbrt(t) : (kKappa * t + 16.0) / 116.0; };
    double fx = f(x / kXn), fy = f(y / kYn), fz = f(z / kZn);
    double l = 116.0 * fy - 16.0, a = 500.0 * (fx - fy), bb = 200.0 * (fy - fz);
    // Hue is turned into degrees and wrapped into [0, 360). A grey has a and b of 0, so its chroma
    // is 0 and atan2 gives hue 0.
    double h = std::atan2(bb, a) * 180.0 / kPi;
    if (h < 0)
        h += 360.0;
    return {l, std::hypot(a, bb), h};
}

// Converts to sRGB; false when the colour lies outside the sRGB gamut.
bool fromLch(const Lch& lch, double rgb[3])
{
    double a = lch.c * std::cos(lch.h * kPi / 180.0), b = lch.c * std::sin(lch.h * kPi / 180.0);
    double fy = (lch.l + 16.0) / 116.0, fx = fy + a / 500.0, fz = fy - b / 200.0;
    auto finv = [](double t) { return t * t * t > kEpsilon ? t * t * t : (116.0 * t - 16.0) / kKappa; };
    double x = finv(fx) * kXn, z = finv(fz) * kZn;
    // Y comes straight from lightness: the cube applies above L = 8 (kKappa times kEpsilon), and
    // the linear part applies below it.
    double y = (lch.l > kKappa * kEpsilon ? fy * fy * fy : lch.l / kKappa) * kYn;
    double lin[3] = {3.2404542 * x - 1.5371385 * y - 0.4985314 * z, -0.9692660 * x + 1.8760108 * y + 0.0415560 * z,
                     0.0556434 * x - 0.2040259 * y + 1.0572252 * z};
    bool inGamut = true;
    for (int i = 0; i < 3; ++i) {
        // A small tolerance lets rounding noise at the gamut edge count as inside.
        if (lin[i] < -1e-4 || lin[i] > 1.0001)
            inGamut = false;
        // The output is clamped to 0..1 whether or not the colour fits, so a false return still
        // leaves usable channels.
        rgb[i] = std::clamp(linearToSrgb(std::clamp(lin[i], 0.0, 1.0)), 0.0, 1.0);
    }
    return inGamut;
}

QColor toneOf(double hue, double chroma, double tone)
{
    // Keep the tone and hue; give up chroma until the colour is displayable.
    double lo = 0.0, hi = chroma, rgb[3];
    if (!fromLch({tone, chroma, hue}, rgb)) {
        // Twenty-four halvings narrow the chroma to within the given chroma divided by 2^24. lo
        // only moves to a chroma that fitted, so the final conversion uses the largest chroma
        // found.
        for (int i = 0; i < 24; ++i) {
            double mid = (lo + hi) / 2.0;
            if (fromLch({tone, mid, hue}, rgb))
                lo = mid;
            else
                hi = mid;
        }
        fromLch({tone, lo, hue}, rgb);
    }
    return QColor::fromRgbF(float(rgb[0]), float(rgb[1]), float(rgb[2]));
}

QColor lerpColor(const QColor& a, const QColor& b, double t)
{
    // Channels and alpha are blended directly in sRGB, not in LCh.
    return QColor::fromRgbF(float(a.redF() + (b.redF() - a.redF()) * t), float(a.greenF() + (b.greenF() - a.greenF()) * t),
                            float(a.blueF() + (b.blueF() - a.blueF()) * t),
                            float(a.alphaF() + (b.alphaF() - a.alphaF()) * t));
}

ColorScheme& currentSchemeStorage()
{
    // Filled from the light scheme on first use.
    static ColorScheme scheme = AppTheme::light();
    return scheme;
}

} // namespace

QColor AppTheme::tone(QColor seed, double chroma, double t)
{
    // Only the seed's hue is kept; the chroma comes from the caller.
    return toneOf(toLch(seed).h, chroma, t);
}

ColorScheme AppTheme::fromSeed(QColor seed, Brightness brightness)
{
    Lch s = toLch(seed);
    // Primary keeps the seed's chroma but raises it to at least 48. Secondary and the two neutral
    // families use fixed low chromas of 16, 4 and 8.
    auto p = [&](double t) { return toneOf(s.h, std::max(s.c, 48.0), t); };
    auto sec = [&](double t) { return toneOf(s.h, 16.0, t); };
    // Tertiary turns the hue by 60 degrees, wrapping past 360: a seed hue of 350 gives 50.
    auto ter = [&](double t) { return toneOf(std::fmod(s.h + 60.0, 360.0), 24.0, t); };
    auto n = [&](double t) { return toneOf(s.h, 4.0, t); };
    auto nv = [&](double t) { return toneOf(s.h, 8.0, t); };
    // Error ignores the seed: hue 25 at chroma 84 in every scheme.
    auto e = [&](double t) { return toneOf(25.0, 84.0, t); };

    ColorScheme c;
    c.brightness = brightness;
    const bool light = brightness == Brightness::light;
    // Each family uses the same tone pairs. Light roles sit at 40 with their text at 100, and
    // containers at 90 with text at 10; dark roles use 80, 20, 30 and 90, so a role and its text
    // stay far apart in tone.
    c.primary = p(light ? 40 : 80);
    c.onPrimary = p(light ? 100 : 20);
    c.primaryContainer = p(light ? 90 : 30);
    c.onPrimaryContainer = p(light ? 10 : 90);
    c.secondary = sec(light ? 40 : 80);
    c.onSecondary = sec(light ? 100 : 20);
    c.secondaryContainer = sec(light ? 90 : 30);
    c.onSecondaryContainer = sec(light ? 10 : 90);
    c.tertiary = ter(light ? 40 : 80);
    c.onTertiary = ter(light ? 100 : 20);
    c.tertiaryContainer = ter(light ? 90 : 30);
    c.onTertiaryContainer = ter(light ? 10 : 90);
    c.error = e(light ? 40 : 80);
    c.onError = e(light ? 100 : 20);
    c.errorContainer = e(light ? 90 : 30);
    c.onErrorContainer = e(light ? 10 : 90);
    c.surface = n(light ? 98 : 6);
    c.onSurface = n(light ? 10 : 90);
    c.surfaceVariant = nv(light ? 90 : 30);
    c.onSurfaceVariant = nv(light ? 30 : 80);
    c.surfaceContainerLow = n(light ? 96 : 10);
    c.surfaceContainer = n(light ? 94 : 12);
    c.surfaceContainerHigh = n(light ? 92 : 17);
    c.surfaceContainerHighest = n(light ? 90 : 22);
    // Hints are written in the outline colour: on every light surface it
    // keeps the contrast text needs (4.5:1), which tone 50 misses.
    c.outline = nv(light ? 45 : 60);
    c.outlineVariant = nv(light ? 80 : 30);
    c.inverseSurface = n(light ? 20 : 90);
    c.onInverseSurface = n(light ? 95 : 20);
    c.inversePrimary = p(light ? 80 : 40);
    c.shadow = QColor(0, 0, 0);
    c.scrim = QColor(0, 0, 0);
    return c;
}

const ColorScheme& AppTheme::light()
{
    // Computed once on the first call and reused after that.
    static const ColorScheme scheme = fromSeed(QColor::fromRgba(seed), Brightness::light);
    return scheme;
}

const ColorScheme& AppTheme::dark()
{
    static const ColorScheme scheme = fromSeed(QColor::fromRgba(seed), Brightness::dark);
    return scheme;
}

QPalette ColorScheme::palette() const
{
    QPalette pal;
    auto set = [&pal](QPalette::ColorRole role, const QColor& color) { pal.setColor(role, color); };
    set(QPalette::Window, surface);
    set(QPalette::WindowText, onSurface);
    set(QPalette::Base, surfaceContainerLow);
    set(QPalette::AlternateBase, surfaceContainer);
    set(QPalette::Text, onSurface);
    set(QPalette::PlaceholderText, onSurfaceVariant);
    set(QPalette::Button, surfaceContainerHigh);
    set(QPalette::ButtonText, onSurface);
    set(QPalette::BrightText, onError);
    set(QPalette::Highlight, primary);
    set(QPalette::HighlightedText, onPrimary);
    set(QPalette::Link, primary);
    set(QPalette::LinkVisited, tertiary);
    set(QPalette::ToolTipBase, inverseSurface);
    set(QPalette::ToolTipText, onInverseSurface);
    set(QPalette::Light, surfaceContainerLow.lighter(110));
    set(QPalette::Midlight, surfaceContainer);
    set(QPalette::Mid, outlineVariant);
    set(QPalette::Dark, outline);
    set(QPalette::Shadow, shadow);
    QColor disabledText = onSurface;
    // Only the Disabled group gets the faded text; the other groups keep the solid onSurface.
    disabledText.setAlphaF(0.38f);
    for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        pal.setColor(QPalette::Disabled, role, disabledText);
    return pal;
}

ColorScheme ColorScheme::lerp(const ColorScheme& a, const ColorScheme& b, double t)
{
    // Starting from the nearer scheme sets the fields the loop does not blend, such as brightness:
    // at t 0.25 it is a's.
    ColorScheme c = t < 0.5 ? a : b;
    // Lists every QColor member of ColorScheme. A role left off this list would jump at t 0.5
    // instead of blending.
    QColor ColorScheme::*roles[] = {
        &ColorScheme::primary, &ColorScheme::onPrimary, &ColorScheme::primaryContainer, &ColorScheme::onPrimaryContainer,
        &ColorScheme::secondary, &ColorScheme::onSecondary, &ColorScheme::secondaryContainer,
        &ColorScheme::onSecondaryContainer, &ColorScheme::tertiary, &ColorScheme::onTertiary,
        &ColorScheme::tertiaryContainer, &ColorScheme::onTertiaryContainer, &ColorScheme::error, &ColorScheme::onError,
        &ColorScheme::errorContainer, &ColorScheme::onErrorContainer, &ColorScheme::surface, &ColorScheme::onSurface,
        &ColorScheme::surfaceVariant, &ColorScheme::onSurfaceVariant, &ColorScheme::surfaceContainerLow,
        &ColorScheme::surfaceContainer, &ColorScheme::surfaceContainerHigh, &ColorScheme::surfaceContainerHighest,
        &ColorScheme::outline,
        &ColorScheme::outlineVariant, &ColorScheme::inverseSurface, &ColorScheme::onInverseSurface,
        &ColorScheme::inversePrimary, &ColorScheme::shadow, &ColorScheme::scrim};
    for (auto role : roles)
        c.*role = lerpColor(a.*role, b.*role, t);
    return c;
}

const ColorScheme& currentColorScheme()
{
    return currentSchemeStorage();
}

void setCurrentColorScheme(const ColorScheme& scheme)
{
    currentSchemeStorage() = scheme;
    // The scheme is stored before the signal so that listeners read the new one.
    Q_EMIT ColorSchemeChanges::instance().changed();
}

ColorSchemeChanges& ColorSchemeChanges::instance()
{
    // One instance for the whole process, built on the first call.
    static ColorSchemeChanges changes;
    return changes;
}

bool isThemeChange(const QEvent* event)
{
    return event->type() == QEvent::ApplicationPaletteChange || event->type() == QEvent::PaletteChange;
}

QColor withAlpha(QColor color, double alpha)
{
    // Only the copy taken by value is changed, so the caller's colour stays as it was.
    color.setAlphaF(float(alpha));
    return color;
}

} // namespace vellomar
