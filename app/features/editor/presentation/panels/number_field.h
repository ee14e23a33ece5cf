#pragma once

// The side panels' number fields: one reading of what was typed for all of
// them, and one way of saying what a field refuses.

#include "features/editor/presentation/panels/panel_widgets.h"

#include <QString>

#include <optional>

class QLabel;

namespace vellomar {

// What a number field takes: a number from `lowest` to `highest` (both
// included) in the unit it shows. `name` and `unit` word its refusals
// ("X", " yd"); `decimals` is how the bounds are written there.
struct NumberRule {
    QString name;
    double lowest = 0.0;
    double highest = 0.0;
    int decimals = 0;
    QString unit;
};

// The number a field's text stands for, or why it is refused.
struct NumberReading {
    std::optional<double> value;
    // "<name> must be a number" or "<name> must be from <lowest> to
    // <highest><unit>"; empty when the value is taken.
    QString refusal;
};

// Reads `text` under `rule`: a number as every number field reads one
// (readTypedNumber) in the rule's range is taken; what is no number, and
// numbers out of range (digits too many for a double count as out of
// range), are refused.
NumberReading readNumber(const QString& text, const NumberRule& rule);

// A panel's number field. It takes any typing (what it refuses it says,
// rather than dropping keys unseen) and reads it with its rule when asked;
// a refusal shows as a border in the error colour and the message in a
// label under it, until the next typing in the field. The label is made
// with the field and placed by the panel; it is named after the field
// ("<objectName>Message").
class NumberField : public PanelLineEdit {
    Q_OBJECT
public:
    NumberField(const QString& text, NumberRule rule, QWidget* parent);

    void setRule(NumberRule rule) { m_rule = std::move(rule); }
    const NumberRule& rule() const { return m_rule; }
    QLabel* messageLabel() const { return m_message; }

    // The value `text` (normally the field's own) stands for under the
    // rule; none after showing the refusal.
    std::optional<double> take(const QString& text);
    QString refusal() const { return m_refusal; }
    void clearRefusal();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void showRefusal(const QString& refusal);

    NumberRule m_rule;
    QString m_refusal;
    QLabel* m_message;
};

} // namespace vellomar
