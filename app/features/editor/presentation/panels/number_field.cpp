/*
 * Reads a number field's text under its rule and shows any refusal on the field itself. readNumber
 * turns text into either a value or a worded refusal; take runs it and then clears or shows the
 * refusal, and any typing in the field clears it again. A refusal is held in three places at once
 * (m_refusal, the message label and the accessible description), and paintEvent draws the error
 * border only while m_refusal is non-empty.
 */
#include "features/editor/presentation/panels/number_field.h"

#include "core/theme/app_theme.h"
#include "core/values/typed_number.h"

#include <QLabel>
#include <QPainter>


namespace vellomar {

NumberReading readNumber(const QString& text, const NumberRule& rule)
{
    const std::optional<double> value = readTypedNumber(text);
    if (!value)
        return {std::nullopt, rule.name + QStringLiteral(" must be a number")};
    // Both bounds are included: under a rule named "X" with lowest 0, highest 100, decimals 1 and
    // unit " yd", 120 is refused as "X must be from 0.0 to 100.0 yd".
    if (*value < rule.lowest || *value > rule.highest)
        return {std::nullopt, rule.name + QStringLiteral(" must be from ") + QString::number(rule.lowest, 'f', rule.decimals)
                                  + QStringLiteral(" to ") + QString::number(rule.highest, 'f', rule.decimals) + rule.unit};
    return {*value, QString()};
}

NumberField::NumberField(const QString& text, NumberRule rule, QWidget* parent)
    : PanelLineEdit(text, parent), m_rule(std::move(rule))
{
    setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    // The label's parent is the field's parent rather than the field, so the panel can place it
    // under the field in its own layout.
    m_message = panelLabel(QString(), 11, false, [](const ColorScheme& c) { return c.error; }, parent);
    m_message->setWordWrap(true);
    m_message->hide();
    connect(this, &QObject::objectNameChanged, m_message,
            [this](const QString& name) { m_message->setObjectName(name + QStringLiteral("Message")); });
    connect(this, &QLineEdit::textEdited, this, &NumberField::clearRefusal);
}

std::optional<double> NumberField::take(const QString& text)
{
    const NumberReading reading = readNumber(text, m_rule);
    if (reading.value)
        clearRefusal();
    else
        showRefusal(reading.refusal);
    return reading.value;
}

void NumberField::showRefusal(const QString& refusal)
{
    m_refusal = refusal;
    m_message->setText(refusal);
    m_message->show();
    setAccessibleDescription(refusal);
    update();
}

void NumberField::clearRefusal()
{
    if (m_refusal.isEmpty())
        return;
    m_refusal.clear();
    m_message->hide();
    m_message->clear();
    setAccessibleDescription(QString());
    update();
}

void NumberField::paintEvent(QPaintEvent* event)
{
    PanelLineEdit::paintEvent(event);
    if (m_refusal.isEmpty())
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(currentColorScheme().error, 2.0));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 3, 3);
}

} // namespace vellomar
