/*
 * A spinning arc widget, and a filled push button that trades its label for that spinner while
 * busy. ProgressCircle turns its arc on a timer that runs only while the widget is shown, and lets
 * mouse events pass through. BusyButton stacks a spinner over a QPushButton and passes the
 * button's clicks on only when it is neither busy nor action-disabled. Both setters go through
 * refresh, which keeps the enabled state, focus, text and spinner visibility in step.
 */
#include "core/ui/progress_circle.h"

#include <QEvent>
#include <QPainter>
#include <QPushButton>
#include <QStackedLayout>

#include "core/theme/app_theme.h"

namespace vellomar {

ProgressCircle::ProgressCircle(int diameter, QWidget* parent) : QWidget(parent), m_diameter(diameter)
{
    setObjectName(QStringLiteral("progressCircle"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // At 16 ms a tick and 8 degrees a step, one turn takes 45 ticks, about 0.72 s.
    m_timer.setInterval(16);
    connect(&m_timer, &QTimer::timeout, this, [this] {
        m_angle = (m_angle + 8) % 360;
        update();
    });
}

QSize ProgressCircle::sizeHint() const
{
    return {m_diameter, m_diameter};
}

void ProgressCircle::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The 4 px margin keeps the 2.5-wide pen inside the widget: a diameter of 18 draws a 14 px
    // circle, centred.
    const int d = std::min({m_diameter, width(), height()}) - 4;
    QRectF r((width() - d) / 2.0, (height() - d) / 2.0, d, d);
    QPen pen(palette().color(QPalette::Highlight), 2.5);
    pen.setCapStyle(Qt::RoundCap);
    p.setPen(pen);
    // Qt takes arc angles in sixteenths of a degree, counter-clockwise, so the negated angle turns
    // the 270-degree arc clockwise.
    p.drawArc(r, -m_angle * 16, 270 * 16);
}

void ProgressCircle::showEvent(QShowEvent*)
{
    m_timer.start();
}

void ProgressCircle::hideEvent(QHideEvent*)
{
    m_timer.stop();
}

BusyButton::BusyButton(const QString& text, QWidget* parent) : QWidget(parent), m_text(text)
{
    auto* stack = new QStackedLayout(this);
    // StackAll shows both children at once, one over the other, so the spinner can sit on the
    // blank button.
    stack->setStackingMode(QStackedLayout::StackAll);
    stack->setContentsMargins(0, 0, 0, 0);
    m_button = new QPushButton(text, this);
    m_button->setMinimumHeight(36);
    m_button->setProperty("focusRingRadius", 18);
    m_circle = new ProgressCircle(18, this);
    stack->addWidget(m_circle);
    stack->addWidget(m_button);
    m_circle->hide();
    restyle();
    connect(m_button, &QPushButton::clicked, this, [this] {
        if (!m_busy && m_actionEnabled)
            Q_EMIT clicked();
    });
    refresh();
}

void BusyButton::setBusy(bool busy)
{
    m_busy = busy;
    refresh();
}

void BusyButton::setActionEnabled(bool enabled)
{
    m_actionEnabled = enabled;
    refresh();
}

QString BusyButton::text() const
{
    return m_button->text();
}

void BusyButton::click()
{
    m_button->click();
}

void BusyButton::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (isThemeChange(event))
        restyle();
}

void BusyButton::restyle()
{
    // A filled button in the primary colour, as the form's main action.
    const ColorScheme& c = currentColorScheme();
    QColor disabled = c.onSurface;
    // These translucent tints of onSurface fill the disabled button's background (0.12) and text
    // (0.38).
    disabled.setAlphaF(0.12f);
    QColor disabledText = c.onSurface;
    disabledText.setAlphaF(0.38f);
    m_button->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: %2; border: none; border-radius: 18px;"
                                           " padding: 8px 24px; font-weight: 600; outline: none; }"
                                           "QPushButton:disabled { background: %3; color: %4; }")
                                .arg(c.primary.name(QColor::HexArgb), c.onPrimary.name(QColor::HexArgb),
                                     disabled.name(QColor::HexArgb), disabledText.name(QColor::HexArgb)));
}

void BusyButton::refresh()
{
    // A disabled button hands the focus on to the next control, where a
    // second Enter would press that one: the focus waits here instead, and
    // goes back to the button once it can be pressed again.
    const bool enabled = !m_busy && m_actionEnabled;
    if (!enabled && m_button->hasFocus())
        setFocus(Qt::OtherFocusReason);
    m_button->setEnabled(enabled);
    if (enabled && hasFocus())
        m_button->setFocus(Qt::OtherFocusReason);
    // Blank text while busy leaves only the spinner on the button face.
    m_button->setText(m_busy ? QString() : m_text);
    m_circle->setVisible(m_busy);
    if (m_busy)
        m_circle->raise();
}

} // namespace vellomar
