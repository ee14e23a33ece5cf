/*
 * Builds the centred, scrolling form column of the account screens, and small helpers that give a
 * widget a theme text size or a theme text colour. FormColumn puts a canvas in a resizable scroll
 * area and centres a body of capped width between stretches. It hands out the body's vertical
 * layout through column(). applyTextColor attaches a TextColorKeeper child that filters its
 * widget's events and resets the palette from currentColorScheme() on each theme change.
 * LinkButton does the same for its own text in changeEvent.
 */
#include "core/ui/form_column.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

#include "core/theme/app_theme.h"

namespace vellomar {

namespace {

// Maps a colour role to the current scheme's colour. A value outside the four listed roles falls
// through to onSurface.
QColor colorOf(ColorRole role)
{
    const ColorScheme& s = currentColorScheme();
    switch (role) {
    case ColorRole::outline:
        return s.outline;
    case ColorRole::onSurfaceVariant:
        return s.onSurfaceVariant;
    case ColorRole::primary:
        return s.primary;
    case ColorRole::error:
        return s.error;
    }
    return s.onSurface;
}

// Re-applies a colour role whenever the application palette changes.
class TextColorKeeper : public QObject {
public:
    // The keeper is parented to the widget, so it is deleted with the widget and needs no other
    // owner. It colours the widget at once, before any theme change comes.
    TextColorKeeper(QWidget* widget, ColorRole role) : QObject(widget), m_role(role)
    {
        widget->installEventFilter(this);
        apply(widget);
    }
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (isThemeChange(event))
            apply(static_cast<QWidget*>(watched));
        // Returning false lets every event, theme changes included, still reach the widget.
        return false;
    }

private:
    void apply(QWidget* w)
    {
        QPalette pal = w->palette();
        // Both roles are set, so a label (WindowText) and a text input (Text) each take the
        // colour.
        pal.setColor(QPalette::WindowText, colorOf(m_role));
        pal.setColor(QPalette::Text, colorOf(m_role));
        w->setPalette(pal);
    }
    ColorRole m_role;
};

} // namespace

FormColumn::FormColumn(int maxWidth, QWidget* parent) : QWidget(parent)
{
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    // Tab goes from control to control; the area itself is no stop.
    scroll->setFocusPolicy(Qt::NoFocus);
    outer->addWidget(scroll);

    auto* canvas = new QWidget;
    auto* vertical = new QVBoxLayout(canvas);
    vertical->setContentsMargins(24, 24, 24, 24);
    auto* row = new QHBoxLayout;
    auto* body = new QWidget(canvas);
    body->setObjectName(QStringLiteral("formBody"));
    body->setMaximumWidth(maxWidth);
    // The equal side stretches centre the body, and its stretch of 100 gives it nearly all the
    // free width up to maxWidth. With the default 400 in a 900-wide row, the body is 400 wide with
    // about 250 on each side.
    row->addStretch(1);
    row->addWidget(body, 100);
    row->addStretch(1);
    // These stretches centre the form vertically while it is shorter than the viewport.
    vertical->addStretch(1);
    vertical->addLayout(row);
    vertical->addStretch(1);
    m_column = new QVBoxLayout(body);
    m_column->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(12);
    // Because of setWidgetResizable, the canvas follows the viewport's size.
    scroll->setWidget(canvas);
}

void applyTextRole(QWidget* widget, TextRole role)
{
    QFont f = widget->font();
    switch (role) {
    case TextRole::headlineMedium:
        f.setPointSizeF(21);
        break;
    case TextRole::titleMedium:
        f.setPointSizeF(12);
        f.setWeight(QFont::Medium);
        break;
    case TextRole::body:
        f.setPointSizeF(10.5);
        break;
    case TextRole::bodySmall:
        f.setPointSizeF(9);
        break;
    case TextRole::label:
        f.setPointSizeF(9.5);
        f.setWeight(QFont::Medium);
        break;
    }
    widget->setFont(f);
}

QLabel* fieldCaption(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    applyTextRole(label, TextRole::label);
    return label;
}

void applyTextColor(QWidget* widget, ColorRole role)
{
    // The keeper is owned by the widget. Calling this twice on one widget installs two keepers.
    new TextColorKeeper(widget, role);
}

LinkButton::LinkButton(const QString& text, QWidget* parent) : QPushButton(text, parent)
{
    setFlat(true);
    setCursor(Qt::PointingHandCursor);
    recolor();
}

void LinkButton::changeEvent(QEvent* event)
{
    QPushButton::changeEvent(event);
    if (isThemeChange(event))
        recolor();
}

void LinkButton::recolor()
{
    QPalette pal = palette();
    // Only ButtonText is set. changeEvent calls this again on each theme change.
    pal.setColor(QPalette::ButtonText, currentColorScheme().primary);
    setPalette(pal);
}

} // namespace vellomar
