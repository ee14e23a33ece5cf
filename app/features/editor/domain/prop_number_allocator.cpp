/*
 * Hands out prop numbers per prefix, keeping for each prefix the set of values already used and a
 * candidate below which all are taken. The document's props and every number given so far are read
 * only when a prefix is first asked for.
 */
#include "features/editor/domain/prop_number_allocator.h"

#include "features/editor/domain/prop_numbering.h"

namespace vellomar {

void PropNumberAllocator::note(PrefixState& state, const QString& prefix, const QString& number)
{
    const std::int64_t value = propNumberValue(prefix, number);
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
    // The candidate only climbs, so across calls each taken value is stepped over at most once.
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
