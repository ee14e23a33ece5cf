#include "core/ui/button_styles.h"

#include <QEvent>
#include <QGraphicsDropShadowEffect>
#include <QPushButton>

#include "core/theme/app_theme.h"

namespace vellomar {

namespace {

QString rgba(const QColor& color)
{
    return QStringLiteral("rgba(%1, %2, %3, %4)")
        .arg(color.red())
        .arg(color.green())
        .arg(color.blue())
        .arg(color.alpha());
}

// Blends `layer` at `alpha` over `base`: the hover and press state layers.
QColor over(const QColor& base, const QColor& layer, double alpha)
{
    auto mix = [alpha](int a, int b) { return int(a + (b - a) * alpha + 0.5); };
    return QColor(mix(base.red(), layer.red()), mix(base.green(), layer.green()), mix(base.blue(), layer.blue()),
                  base.alpha());
}

QString styleSheetFor(ButtonTone tone)
{
    const ColorScheme& c = currentColorScheme();
    const QColor disabledFill = withAlpha(c.onSurface, 0.12);
    const QColor disabledText = withAlpha(c.onSurface, 0.38);
    QColor fill;
    QColor text;
    switch (tone) {
    case ButtonTone::filled:
        fill = c.primary;
        text = c.onPrimary;
        break;
    case ButtonTone::filledError:
        fill = c.error;
        text = c.onError;
        break;
    case ButtonTone::floating:
        fill = c.primaryContainer;
        text = c.onPrimaryContainer;
        break;
    case ButtonTone::text:
        return QStringLiteral("QPushButton { background: transparent; color: %1; border: none; border-radius: 18px;"
                              " padding: 8px 14px; font-weight: 600; outline: none; }"
                              "QPushButton:hover { background: %2; }"
                              "QPushButton:focus { background: %3; }"
                              "QPushButton:pressed { background: %3; }"
                              "QPushButton:disabled { color: %4; }")
            .arg(rgba(c.primary), rgba(withAlpha(c.primary, 0.08)), rgba(withAlpha(c.primary, 0.12)),
                 rgba(disabledText));
    }
    const int radius = tone == ButtonTone::floating ? 16 : 18;
    const QString padding = tone == ButtonTone::floating ? QStringLiteral("14px 20px") : QStringLiteral("8px 22px");
    return QStringLiteral("QPushButton { background: %1; color: %2; border: none; border-radius: %3px;"
                          " padding: %4; font-weight: 600; outline: none; }"
                          "QPushButton:hover { background: %5; }"
                          "QPushButton:pressed { background: %6; }"
                          "QPushButton:disabled { background: %7; color: %8; }")
        .arg(rgba(fill), rgba(text))
        .arg(radius)
        .arg(padding, rgba(over(fill, text, 0.08)), rgba(over(fill, text, 0.12)), rgba(disabledFill),
             rgba(disabledText));
}

// Re-applies the style when the application palette (the theme) changes.
class ButtonStyleKeeper : public QObject {
public:
    ButtonStyleKeeper(QPushButton* button, ButtonTone tone) : QObject(button), m_tone(tone)
    {
        // The style sheet makes the button's palette its own: no palette
        // change reaches it.
        connect(&ColorSchemeChanges::instance(), &ColorSchemeChanges::changed, this, [this, button] { apply(button); });
        apply(button);
    }

private:
    void apply(QPushButton* button)
    {
        // The same colours need no new polish.
        const QString sheet = styleSheetFor(m_tone);
        if (button->styleSheet() != sheet)
            button->setStyleSheet(sheet);
        if (m_tone == ButtonTone::floating) {
            auto* shadow = qobject_cast<QGraphicsDropShadowEffect*>(button->graphicsEffect());
            if (!shadow) {
                shadow = new QGraphicsDropShadowEffect(button);
                shadow->setBlurRadius(14);
                shadow->setOffset(0, 3);
                button->setGraphicsEffect(shadow);
            }
            shadow->setColor(withAlpha(currentColorScheme().shadow, 0.3));
        }
    }

    ButtonTone m_tone;
};

} // namespace

void styleButton(QPushButton* button, ButtonTone tone)
{
    for (QObject* child : button->children())
        if (auto* keeper = dynamic_cast<ButtonStyleKeeper*>(child))
            delete keeper;
    new ButtonStyleKeeper(button, tone);
    // The focus ring follows the rounded shape.
    button->setProperty("focusRingRadius", tone == ButtonTone::floating ? 16 : 18);
    button->setCursor(Qt::PointingHandCursor);
    if (button->minimumHeight() < 36)
        button->setMinimumHeight(tone == ButtonTone::floating ? 52 : 36);
}

} // namespace vellomar
