/*
 * Styles push buttons by tone from the current colour scheme and keeps them styled as the scheme
 * changes. styleButton replaces any earlier ButtonStyleKeeper child with a new one. The keeper
 * builds a style sheet through styleSheetFor, reapplies it on each ColorSchemeChanges signal and,
 * for the floating tone, owns a FloatingShadow sibling. The shadow filters the button's events to
 * track its geometry, visibility and stacking. It paints a cached image, made by drawing the
 * rounded shape into an alpha mask, blurring it with blurAlpha and tinting it with the shadow
 * colour.
 */
#include "core/ui/button_styles.h"

#include "core/ui/alpha_blur.h"

#include <QEvent>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>

#include "core/theme/app_theme.h"

namespace vellomar {

namespace {

// Formats a colour as a style-sheet rgba() with alpha in 0..255; for example, opaque red gives
// "rgba(255, 0, 0, 255)".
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
    // Linear blend per channel, rounded half up: a base of 100, a layer of 200 and an alpha of
    // 0.08 give int(108.5) = 108. The result keeps the base's alpha.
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
        // The text tone has no fill and returns early, with its own padding. Its focus background
        // equals its pressed one.
        return QStringLiteral("QPushButton { background: transparent; color: %1; border: none; border-radius: 18px;"
                              " padding: 8px 14px; font-weight: 600; outline: none; }"
                              "QPushButton:hover { background: %2; }"
                              "QPushButton:focus { background: %3; }"
                              "QPushButton:pressed { background: %3; }"
                              "QPushButton:disabled { color: %4; }")
            .arg(rgba(c.primary), rgba(withAlpha(c.primary, 0.08)), rgba(withAlpha(c.primary, 0.12)),
                 rgba(disabledText));
    }
    // Only the filled, filledError and floating tones reach here. Floating gets a smaller radius
    // and larger padding.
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

// The floating button's shadow, painted by a widget of its own right under
// the button. A graphics effect on the button would paint it too, but it
// draws the button through QWidget::render, which first walks every widget
// of the window: over a list of thousands of cards each repaint of the
// window then took tens of milliseconds.
class FloatingShadow : public QWidget {
public:
    // Room around the button for the blur, on every side of the shadow widget.
    static constexpr int kMargin = 14;
    // Moves the whole shadow downwards relative to the button.
    static constexpr int kOffset = 3;
    // The spread of the shadow's blur (a Gaussian's sigma), in logical pixels.
    static constexpr double kBlurSigma = 4.5;
    // Matches the 16 px border radius styleSheetFor gives the floating tone.
    static constexpr int kRadius = 16;

    // The shadow is created in the button's parent, as a sibling, so it can be stacked beneath the
    // button. The event filter keeps it aligned from then on.
    explicit FloatingShadow(QPushButton* button) : QWidget(button->parentWidget()), m_button(button)
    {
        setObjectName(QStringLiteral("floatingShadow"));
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
        setFocusPolicy(Qt::NoFocus);
        button->installEventFilter(this);
        follow();
    }

    void setColor(const QColor& color)
    {
        if (color == m_color)
            return;
        m_color = color;
        // Dropping the cache makes the next paintEvent rebuild the picture in the new colour.
        m_picture = QImage();
        update();
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        switch (event->type()) {
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::Show:
        case QEvent::Hide:
        case QEvent::ZOrderChange:
            follow();
            break;
        case QEvent::ParentChange:
            // The shadow reparents along with the button, so it stays a sibling that can sit under
            // it.
            setParent(m_button->parentWidget());
            follow();
            break;
        default:
            break;
        }
        // Returning false lets the button handle every event as usual.
        return false;
    }

    void paintEvent(QPaintEvent*) override
    {
        const qreal ratio = devicePixelRatioF();
        const QSize pixels = (QSizeF(size()) * ratio).toSize();
        // The picture is rebuilt only when its device-pixel size changes, as on a resize or a
        // screen with another ratio, or after setColor has cleared it.
        if (m_picture.size() != pixels)
            m_picture = picture(pixels, ratio);
        QPainter(this).drawImage(rect(), m_picture);
    }

private:
    void follow()
    {
        QWidget* parent = parentWidget();
        if (!parent) {
            hide();
            return;
        }
        // The widget is the button's rectangle grown by kMargin on each side and moved down by
        // kOffset; for example, a 56x56 button gets an 84x84 shadow, 3 px lower.
        setGeometry(m_button->geometry().adjusted(-kMargin, -kMargin + kOffset, kMargin, kMargin + kOffset));
        setVisible(m_button->isVisibleTo(parent));
        // This is done again on every ZOrderChange, so the shadow stays directly below the button
        // when siblings are raised.
        stackUnder(m_button);
    }

    QImage picture(QSize pixels, qreal ratio) const
    {
        const int w = pixels.width(), h = pixels.height();
        QImage mask(pixels, QImage::Format_Alpha8);
        mask.fill(0);
        {
            QPainter p(&mask);
            p.setRenderHint(QPainter::Antialiasing);
            p.setPen(Qt::NoPen);
            p.setBrush(Qt::black);
            // The margin and the radius are scaled to device pixels, so at ratio 2 the shape is
            // inset 28 px.
            const qreal m = kMargin * ratio;
            QPainterPath shape;
            shape.addRoundedRect(QRectF(m, m, w - 2 * m, h - 2 * m), kRadius * ratio, kRadius * ratio);
            p.drawPath(shape);
        }
        // blurAlpha reaches ceil(3 × sigma) device pixels. At ratio 1 that is ceil(13.5) = 14, the
        // same as the margin around the shape.
        blurAlpha(mask, kBlurSigma * ratio);
        QImage out(pixels, QImage::Format_ARGB32_Premultiplied);
        for (int y = 0; y < h; ++y) {
            const uchar* alpha = mask.constScanLine(y);
            auto* row = reinterpret_cast<QRgb*>(out.scanLine(y));
            for (int x = 0; x < w; ++x)
                row[x] = qPremultiply(qRgba(m_color.red(), m_color.green(), m_color.blue(),
                                            alpha[x] * m_color.alpha() / 255));
        }
        out.setDevicePixelRatio(ratio);
        return out;
    }

    QPushButton* m_button;
    QColor m_color;
    QImage m_picture;
};

// Re-applies the style when the application palette (the theme) changes.
class ButtonStyleKeeper : public QObject {
public:
    // The keeper is parented to the button, so it and its scheme-change connection end when the
    // button is deleted.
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
            // The shadow is made once per keeper, on the first apply, and only recoloured after
            // that.
            if (!m_shadow)
                m_shadow = new FloatingShadow(button);
            m_shadow->setColor(withAlpha(currentColorScheme().shadow, 0.3));
        }
    }

    ButtonTone m_tone;
    // Goes with the keeper: with the button, or when it is styled anew.
    QPointer<FloatingShadow> m_shadow;

public:
    // The shadow is a child of the button's parent, not of the keeper, so it is deleted here
    // explicitly. The QPointer is null if the parent has already deleted it.
    ~ButtonStyleKeeper() override { delete m_shadow; }
};

} // namespace

void styleButton(QPushButton* button, ButtonTone tone)
{
    // Removing earlier keepers first means a restyled button never has two keepers, or two
    // shadows, reacting to scheme changes.
    for (QObject* child : button->children())
        if (auto* keeper = dynamic_cast<ButtonStyleKeeper*>(child))
            delete keeper;
    new ButtonStyleKeeper(button, tone);
    // The focus ring follows the rounded shape.
    button->setProperty("focusRingRadius", tone == ButtonTone::floating ? 16 : 18);
    button->setCursor(Qt::PointingHandCursor);
    // The height is raised only when it is below 36, so a larger minimum set by the caller stays;
    // a floating button is raised to 52.
    if (button->minimumHeight() < 36)
        button->setMinimumHeight(tone == ButtonTone::floating ? 52 : 36);
}

} // namespace vellomar
