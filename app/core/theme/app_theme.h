#pragma once

#include <QColor>
#include <QObject>
#include <QPalette>

class QEvent;

namespace vellomar {

enum class Brightness { light, dark };

// The colour roles of a scheme derived from one seed colour: tonal palettes
// of the seed's hue, picked by tone for light or dark.
struct ColorScheme {
    Brightness brightness = Brightness::light;
    QColor primary, onPrimary, primaryContainer, onPrimaryContainer;
    QColor secondary, onSecondary, secondaryContainer, onSecondaryContainer;
    QColor tertiary, onTertiary, tertiaryContainer, onTertiaryContainer;
    QColor error, onError, errorContainer, onErrorContainer;
    QColor surface, onSurface, surfaceVariant, onSurfaceVariant;
    QColor surfaceContainerLow, surfaceContainer, surfaceContainerHigh, surfaceContainerHighest;
    QColor outline, outlineVariant, inverseSurface, onInverseSurface, inversePrimary;
    QColor shadow, scrim;

    // The palette widgets draw with.
    QPalette palette() const;
    // The scheme a share `t` of the way from `a` to `b` (0 is a, 1 is b).
    static ColorScheme lerp(const ColorScheme& a, const ColorScheme& b, double t);
};

// The two themes of the application, both from the seed 0xFF2196F3.
class AppTheme {
public:
    static constexpr QRgb seed = 0xFF2196F3;
    static const ColorScheme& light();
    static const ColorScheme& dark();
    static ColorScheme fromSeed(QColor seed, Brightness brightness);
    // A colour of the seed's hue and chroma at `tone` (0 black .. 100 white).
    static QColor tone(QColor seed, double chroma, double tone);
};

// The scheme currently applied; screens read roles from here.
const ColorScheme& currentColorScheme();
void setCurrentColorScheme(const ColorScheme& scheme);

// Tells after each setCurrentColorScheme that the scheme changed. A widget
// with a style sheet of its own hears of no palette change (its palette is
// the style sheet's): what styles one follows this instead.
class ColorSchemeChanges : public QObject {
    Q_OBJECT
public:
    static ColorSchemeChanges& instance();

Q_SIGNALS:
    void changed();
};

// Whether `event` tells a widget that the theme's colours changed: a new
// application palette reaches a window as ApplicationPaletteChange and every
// widget inside it as PaletteChange, so a widget that paints with colours of
// its own must take both.
bool isThemeChange(const QEvent* event);

// `color` at `alpha` opacity (0 clear .. 1 solid): the state layers and
// shades drawn over the scheme's roles.
QColor withAlpha(QColor color, double alpha);

} // namespace vellomar
