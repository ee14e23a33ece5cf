#include "features/editor/presentation/panels/number_field.h"

#include "core/theme/app_theme.h"

#include <QLabel>
#include <QLocale>
#include <QPainter>
#include <QRegularExpression>

#include <cmath>
#include <limits>

namespace vellomar {

NumberReading readNumber(const QString& text, const NumberRule& rule)
{
    static const QRegularExpression decimal(QStringLiteral("^[+-]?(\\d+([.,]\\d*)?|[.,]\\d+)$"));
    const QString trimmed = text.trimmed();
    if (!decimal.match(trimmed).hasMatch())
        return {std::nullopt, rule.name + QStringLiteral(" must be a number")};
    QString plain = trimmed;
    plain.replace(QLatin1Char(','), QLatin1Char('.'));
    bool ok = false;
    double value = QLocale::c().toDouble(plain, &ok);
    // A well-formed number the double cannot hold is beyond every range.
    if (!ok || !std::isfinite(value))
        value = plain.startsWith(QLatin1Char('-')) ? -std::numeric_limits<double>::infinity()
                                                   : std::numeric_limits<double>::infinity();
    if (value < rule.lowest || value > rule.highest)
        return {std::nullopt, rule.name + QStringLiteral(" must be from ") + QString::number(rule.lowest, 'f', rule.decimals)
                                  + QStringLiteral(" to ") + QString::number(rule.highest, 'f', rule.decimals) + rule.unit};
    // "-0" is stored as 0.
    return {value + 0.0, QString()};
}

NumberField::NumberField(const QString& text, NumberRule rule, QWidget* parent)
    : PanelLineEdit(text, parent), m_rule(std::move(rule))
{
    setInputMethodHints(Qt::ImhFormattedNumbersOnly);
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
