/*
 * Implements the settings row. The layout holds a leading icon, a title/subtitle column, a
 * trailing value, an arrow and a progress circle; the optional parts start hidden, and the setters
 * show them. A tap is a left press followed by a release inside the row, or Space, Return or Enter
 * while the row has focus; tapped is emitted only for a tappable row that is not busy. Hover,
 * press and focus flags pick the overlay drawn in paintEvent. recolor reapplies the theme colours
 * to the labels and icon pixmaps at construction, on setDestructive, on setLeadingIcon and on
 * theme changes.
 */
#include "features/settings/presentation/settings_row.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

#include "core/theme/app_theme.h"
#include "core/ui/form_column.h"
#include "core/ui/progress_circle.h"

namespace vellomar {

SettingsRow::SettingsRow(const QString& title, const QString& subtitle, QWidget* parent) : QWidget(parent)
{
    setAttribute(Qt::WA_Hover);
    // 52 pixels for a title alone, 64 pixels when there is a second line.
    setMinimumHeight(subtitle.isEmpty() ? 52 : 64);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(20, 8, 16, 8);
    row->setSpacing(16);
    m_leading = new QLabel(this);
    m_leading->setFixedSize(24, 24);
    m_leading->hide();
    row->addWidget(m_leading);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    m_title = new QLabel(title, this);
    m_title->setObjectName(QStringLiteral("rowTitle"));
    m_title->setTextFormat(Qt::PlainText);
    applyTextRole(m_title, TextRole::body);
    texts->addWidget(m_title);
    m_subtitle = new QLabel(subtitle, this);
    m_subtitle->setObjectName(QStringLiteral("rowSubtitle"));
    m_subtitle->setTextFormat(Qt::PlainText);
    m_subtitle->setWordWrap(true);
    applyTextRole(m_subtitle, TextRole::bodySmall);
    // An empty subtitle is hidden, so it takes no space in the text column.
    m_subtitle->setVisible(!subtitle.isEmpty());
    texts->addWidget(m_subtitle);
    row->addLayout(texts, 1);
    m_trailingText = new QLabel(this);
    m_trailingText->setObjectName(QStringLiteral("rowValue"));
    m_trailingText->setTextFormat(Qt::PlainText);
    // The trailing value can be selected with the mouse, so it can be copied.
    m_trailingText->setTextInteractionFlags(Qt::TextSelectableByMouse);
    applyTextRole(m_trailingText, TextRole::body);
    m_trailingText->hide();
    row->addWidget(m_trailingText);
    m_arrow = new QLabel(this);
    m_arrow->setObjectName(QStringLiteral("rowArrow"));
    m_arrow->setFixedSize(20, 20);
    m_arrow->hide();
    row->addWidget(m_arrow);
    m_progress = new ProgressCircle(18, this);
    m_progress->setObjectName(QStringLiteral("rowProgress"));
    m_progress->hide();
    row->addWidget(m_progress);
    recolor();
}

QString SettingsRow::title() const
{
    return m_title->text();
}

void SettingsRow::setLeadingIcon(LineIcon icon)
{
    m_icon = icon;
    m_leading->show();
    recolor();
}

void SettingsRow::setTrailingText(const QString& text)
{
    m_trailingText->setText(text);
    m_trailingText->show();
}

QString SettingsRow::trailingText() const
{
    return m_trailingText->text();
}

void SettingsRow::setTrailingArrow()
{
    // An arrow also makes the row tappable; a later setTappable(false) stops the taps but leaves
    // the arrow shown.
    m_hasArrow = true;
    m_arrow->show();
    setTappable(true);
}

void SettingsRow::setTappable(bool tappable)
{
    m_tappable = tappable;
    setFocusPolicy(tappable ? Qt::StrongFocus : Qt::NoFocus);
    setCursor(tappable ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

void SettingsRow::setBusy(bool busy)
{
    m_busy = busy;
    // The arrow returns after busy ends only if setTrailingArrow was called. The pointing cursor
    // returns only if the row is still tappable.
    m_arrow->setVisible(m_hasArrow && !busy);
    m_progress->setVisible(busy);
    setCursor(busy || !m_tappable ? Qt::ArrowCursor : Qt::PointingHandCursor);
    update();
}

void SettingsRow::setDestructive(bool destructive)
{
    m_destructive = destructive;
    recolor();
}

void SettingsRow::mousePressEvent(QMouseEvent* event)
{
    // Only the press is recorded here; tapped is emitted on release, in mouseReleaseEvent.
    if (event->button() == Qt::LeftButton && m_tappable) {
        m_pressed = true;
        update();
        event->accept();
        return;
    }
    QWidget::mousePressEvent(event);
}

void SettingsRow::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && m_pressed) {
        m_pressed = false;
        update();
        // Busy rows take no taps.
        if (rect().contains(event->position().toPoint()) && !m_busy)
            Q_EMIT tapped();
        event->accept();
        return;
    }
    QWidget::mouseReleaseEvent(event);
}

void SettingsRow::keyPressEvent(QKeyEvent* event)
{
    const int key = event->key();
    // These keys are accepted even while busy, so they do not reach the parent widgets.
    if (m_tappable && (key == Qt::Key_Space || key == Qt::Key_Return || key == Qt::Key_Enter)) {
        if (!m_busy)
            Q_EMIT tapped();
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

void SettingsRow::enterEvent(QEnterEvent* event)
{
    m_hovered = true;
    update();
    QWidget::enterEvent(event);
}

void SettingsRow::leaveEvent(QEvent* event)
{
    m_hovered = false;
    m_pressed = false;
    update();
    QWidget::leaveEvent(event);
}

void SettingsRow::paintEvent(QPaintEvent*)
{
    // Rows that are not tappable, and busy rows, get no overlay.
    if (!m_tappable || m_busy)
        return;
    const ColorScheme& s = currentColorScheme();
    QPainter p(this);
    QColor overlay = s.onSurface;
    // Pressed takes priority over hovered, and hovered over focused: a row that is both hovered
    // and focused draws at 0.06, not 0.08.
    if (m_pressed)
        overlay.setAlphaF(0.10);
    else if (m_hovered)
        overlay.setAlphaF(0.06);
    else if (hasFocus())
        overlay.setAlphaF(0.08);
    else
        return;
    p.fillRect(rect(), overlay);
}

void SettingsRow::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (isThemeChange(event))
        recolor();
}

void SettingsRow::recolor()
{
    const ColorScheme& s = currentColorScheme();
    auto paint = [](QLabel* label, const QColor& color) {
        QPalette pal = label->palette();
        pal.setColor(QPalette::WindowText, color);
        label->setPalette(pal);
    };
    paint(m_title, m_destructive ? s.error : s.onSurface);
    paint(m_subtitle, s.onSurfaceVariant);
    paint(m_trailingText, s.onSurfaceVariant);
    // Pixmaps are rendered at a ratio of at least 2, even on screens with a ratio of 1.
    const qreal ratio = qMax<qreal>(2.0, devicePixelRatioF());
    m_arrow->setPixmap(lineIconPixmap(LineIcon::disclosure, m_destructive ? s.error : s.onSurfaceVariant, 20, ratio));
    // The leading pixmap is drawn only after setLeadingIcon has set m_icon.
    if (m_icon)
        m_leading->setPixmap(lineIconPixmap(*m_icon, s.onSurfaceVariant, 24, ratio));
}

namespace {

class Divider : public QWidget {
public:
    // paintEvent draws a one-pixel line at height / 2; with the default height of 1, that line is
    // at y = 0.
    Divider(QWidget* parent, int height) : QWidget(parent) { setFixedHeight(height); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.fillRect(QRect(0, height() / 2, width(), 1), currentColorScheme().outlineVariant);
    }
};

} // namespace

QWidget* settingsDivider(QWidget* parent, int height)
{
    auto* divider = new Divider(parent, height);
    divider->setObjectName(QStringLiteral("divider"));
    return divider;
}

} // namespace vellomar
