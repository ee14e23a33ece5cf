#include "features/editor/domain/prop_numbering.h"

#include <cstdint>
#include <limits>
#include <optional>

namespace vellomar {

namespace {

bool isAsciiDigit(QChar c) { return c.unicode() >= u'0' && c.unicode() <= u'9'; }

// A decimal integer with optional sign and white space around it, or none
// when `text` is not one or it does not fit in 64 bits.
std::optional<std::int64_t> parseInteger(QStringView text)
{
    text = text.trimmed();
    bool negative = false;
    if (!text.isEmpty() && (text.front() == u'+' || text.front() == u'-')) {
        negative = text.front() == u'-';
        text = text.sliced(1);
    }
    if (text.isEmpty())
        return std::nullopt;
    // Accumulated as a negative number, which reaches the 64-bit minimum.
    std::int64_t value = 0;
    for (const QChar c : text) {
        if (!isAsciiDigit(c))
            return std::nullopt;
        if (__builtin_mul_overflow(value, 10, &value) || __builtin_sub_overflow(value, c.unicode() - u'0', &value))
            return std::nullopt;
    }
    if (negative)
        return value;
    if (value == std::numeric_limits<std::int64_t>::min())
        return std::nullopt;
    return -value;
}

} // namespace

std::int64_t propNumberValue(const QString& prefix, const QString& number)
{
    if (!number.startsWith(prefix))
        return 0;
    return parseInteger(QStringView(number).sliced(prefix.size())).value_or(0);
}

QString assignPropNumber(const QString& prefix, const std::vector<PropInstance>& props)
{
    if (prefix.isEmpty())
        return QString();
    // With n props only 1..n+1 can be the answer, so only those are marked.
    std::vector<bool> taken(props.size() + 2, false);
    for (const PropInstance& prop : props) {
        const std::int64_t value = propNumberValue(prefix, prop.propNumber);
        if (value >= 1 && static_cast<std::uint64_t>(value) < taken.size())
            taken[static_cast<std::size_t>(value)] = true;
    }
    std::size_t n = 1;
    while (taken[n])
        ++n;
    return prefix + QString::number(n);
}

} // namespace vellomar
