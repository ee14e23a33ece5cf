#include "features/editor/domain/prop_number_allocator.h"

#include <limits>
#include <optional>

namespace vellomar {

namespace {

bool isAsciiDigit(QChar c) { return c.unicode() >= u'0' && c.unicode() <= u'9'; }

// The rule assignPropNumber reads numbers by: a decimal integer with an
// optional sign and white space around it that fits in 64 bits.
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

void PropNumberAllocator::note(PrefixState& state, const QString& prefix, const QString& number)
{
    if (!number.startsWith(prefix))
        return;
    const std::int64_t value = parseInteger(QStringView(number).sliced(prefix.size())).value_or(0);
    if (value >= 1)
        state.taken.insert(value);
}

QString PropNumberAllocator::next(const QString& prefix)
{
    if (prefix.isEmpty())
        return QString();
    auto it = m_prefixes.find(prefix);
    if (it == m_prefixes.end()) {
        PrefixState state;
        for (const PropInstance& prop : m_props)
            note(state, prefix, prop.propNumber);
        for (const QString& number : m_given)
            note(state, prefix, number);
        it = m_prefixes.insert(prefix, std::move(state));
    }
    PrefixState& state = it.value();
    while (state.taken.count(state.candidate))
        ++state.candidate;
    const QString number = prefix + QString::number(state.candidate);
    // The new number also blocks values under every other prefix it starts
    // with ("T12" blocks 2 under "T1").
    for (auto other = m_prefixes.begin(); other != m_prefixes.end(); ++other)
        note(other.value(), other.key(), number);
    m_given.push_back(number);
    return number;
}

} // namespace vellomar
