#include "core/values/typed_number.h"

#include <QLocale>
#include <QRegularExpression>

#include <cmath>
#include <limits>

namespace vellomar {

std::optional<double> readTypedNumber(const QString& text)
{
    const QString trimmed = text.trimmed();
    // Rewritten in ASCII as it is checked: the C locale then reads it.
    QString plain;
    plain.reserve(trimmed.size());
    bool digits = false;
    bool point = false;
    for (qsizetype i = 0; i < trimmed.size(); ++i) {
        const QChar c = trimmed.at(i);
        if ((c == u'+' || c == u'-') && i == 0) {
            plain += c;
        } else if ((c == u'.' || c == u',') && !point) {
            point = true;
            plain += u'.';
        } else if (c.isDigit()) {
            // A letter-like digit (superscripts, circled ones) has no
            // decimal value and is not read.
            const int value = c.digitValue();
            if (value < 0 || c.category() != QChar::Number_DecimalDigit)
                return std::nullopt;
            digits = true;
            plain += QChar(u'0' + value);
        } else {
            return std::nullopt;
        }
    }
    if (!digits)
        return std::nullopt;
    bool ok = false;
    const double value = QLocale::c().toDouble(plain, &ok);
    if (ok && std::isfinite(value))
        return value + 0.0;
    // A well-formed number the double cannot hold: beyond every range when
    // its whole part has a digit other than 0, else too small to tell from 0.
    const QString whole = plain.section(u'.', 0, 0);
    if (!whole.contains(QRegularExpression(QStringLiteral("[1-9]"))))
        return 0.0;
    return plain.startsWith(u'-') ? -std::numeric_limits<double>::infinity()
                                  : std::numeric_limits<double>::infinity();
}

} // namespace vellomar
