#pragma once

#include "core/values/value_support.h"

#include <algorithm>
#include <initializer_list>
#include <utility>
#include <vector>

namespace vellomar {

// A small map that keeps its keys in the order in which they were first
// inserted. Equality and hash are those of a map: the same pairs in another
// order are equal. Meant for a handful of entries (lookups are linear).
template <class K, class V>
class InsertionOrderedMap {
public:
    using value_type = std::pair<K, V>;
    using const_iterator = typename std::vector<value_type>::const_iterator;

    InsertionOrderedMap() = default;
    InsertionOrderedMap(std::initializer_list<value_type> entries)
    {
        for (const value_type& entry : entries)
            insertOrAssign(entry.first, entry.second);
    }

    // The value stored for `key`, or nullptr.
    const V* find(const K& key) const
    {
        for (const value_type& entry : m_entries) {
            if (entry.first == key)
                return &entry.second;
        }
        return nullptr;
    }

    bool contains(const K& key) const { return find(key) != nullptr; }

    // Sets the value of `key`; a key already present keeps its position.
    void insertOrAssign(K key, V value)
    {
        for (value_type& entry : m_entries) {
            if (entry.first == key) {
                entry.second = std::move(value);
                return;
            }
        }
        m_entries.emplace_back(std::move(key), std::move(value));
    }

    // Removes `key`; returns whether it was present.
    bool erase(const K& key)
    {
        const auto it = std::find_if(m_entries.begin(), m_entries.end(),
            [&](const value_type& entry) { return entry.first == key; });
        if (it == m_entries.end())
            return false;
        m_entries.erase(it);
        return true;
    }

    std::size_t size() const { return m_entries.size(); }
    bool empty() const { return m_entries.empty(); }
    const_iterator begin() const { return m_entries.begin(); }
    const_iterator end() const { return m_entries.end(); }

    friend bool operator==(const InsertionOrderedMap& a, const InsertionOrderedMap& b)
    {
        if (a.size() != b.size())
            return false;
        for (const value_type& entry : a.m_entries) {
            const V* other = b.find(entry.first);
            if (!other || !(*other == entry.second))
                return false;
        }
        return true;
    }

    // Order-independent, to agree with equality.
    friend std::size_t hashValue(const InsertionOrderedMap& map)
    {
        std::size_t sum = map.size();
        for (const value_type& entry : map.m_entries)
            sum += hashFields(entry.first, entry.second);
        return sum;
    }

    // "{2: wall-4ft, 5: wall-2ft}", in the map's order.
    friend QString toDebugString(const InsertionOrderedMap& map)
    {
        QString out(QLatin1Char('{'));
        bool first = true;
        for (const value_type& entry : map.m_entries) {
            if (!first)
                out += QLatin1String(", ");
            first = false;
            appendDebugValue(out, entry.first);
            out += QLatin1String(": ");
            appendDebugValue(out, entry.second);
        }
        out += QLatin1Char('}');
        return out;
    }

private:
    std::vector<value_type> m_entries;
};

} // namespace vellomar
