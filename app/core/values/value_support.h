#pragma once

// Hashing and diagnostic text shared by the value types of the domain, so
// every type hashes and prints its fields the same way.

#include "core/values/enum_traits.h"

#include <QHash>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <type_traits>
#include <vector>

namespace vellomar {

inline void hashMix(std::size_t& seed, std::size_t value)
{
    seed ^= value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
}

inline std::size_t hashOf(const QString& value) { return qHash(value); }
inline std::size_t hashOf(bool value) { return value ? 0x51ed27u : 0x2545fu; }
inline std::size_t hashOf(std::int64_t value) { return std::hash<std::int64_t>{}(value); }
inline std::size_t hashOf(int value) { return std::hash<std::int64_t>{}(value); }

// Reals compare by numeric value, so 0.0 and -0.0 must hash alike.
inline std::size_t hashOf(double value) { return std::hash<double>{}(value == 0.0 ? 0.0 : value); }

template <class E>
    requires std::is_enum_v<E>
std::size_t hashOf(E value)
{
    return std::hash<std::int64_t>{}(static_cast<std::int64_t>(value));
}

// Record types provide `hashValue(const T&)`, found by argument lookup.
template <class T>
    requires std::is_class_v<T>
std::size_t hashOf(const T& value)
{
    return hashValue(value);
}

template <class T>
std::size_t hashOf(const std::optional<T>& value)
{
    return value ? hashOf(*value) ^ 0x7a3dULL : 0x3c6ef372ULL;
}

template <class T>
std::size_t hashOf(const std::vector<T>& values)
{
    std::size_t seed = values.size();
    for (const T& value : values)
        hashMix(seed, hashOf(value));
    return seed;
}

template <class... Fields>
std::size_t hashFields(const Fields&... fields)
{
    std::size_t seed = 0;
    (hashMix(seed, hashOf(fields)), ...);
    return seed;
}

// The shortest text that reads back to `value`, with a fractional part for
// whole values ("8.0", "0.61", "1e+21"); "NaN", "Infinity" and "-Infinity"
// for the non-finite values.
QString formatReal(double value);

inline void appendDebugValue(QString& out, const QString& value) { out += value; }
inline void appendDebugValue(QString& out, bool value) { out += value ? QLatin1String("true") : QLatin1String("false"); }
inline void appendDebugValue(QString& out, std::int64_t value) { out += QString::number(value); }
inline void appendDebugValue(QString& out, int value) { out += QString::number(value); }
inline void appendDebugValue(QString& out, double value) { out += formatReal(value); }

template <class E>
    requires std::is_enum_v<E>
void appendDebugValue(QString& out, E value)
{
    out += enumDebugText(value);
}

// Record types provide `toDebugString(const T&)`, found by argument lookup.
template <class T>
    requires std::is_class_v<T>
void appendDebugValue(QString& out, const T& value)
{
    out += toDebugString(value);
}

template <class T>
void appendDebugValue(QString& out, const std::optional<T>& value)
{
    if (value)
        appendDebugValue(out, *value);
    else
        out += QLatin1String("null");
}

template <class T>
void appendDebugValue(QString& out, const std::vector<T>& values)
{
    out += QLatin1Char('[');
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (i > 0)
            out += QLatin1String(", ");
        appendDebugValue(out, values[i]);
    }
    out += QLatin1Char(']');
}

// Builds "TypeName(field: value, field: value)".
class DebugText {
public:
    explicit DebugText(const char* typeName) : m_text(QString::fromLatin1(typeName)) { m_text += QLatin1Char('('); }

    template <class T>
    DebugText& field(const char* name, const T& value)
    {
        if (m_fields++ > 0)
            m_text += QLatin1String(", ");
        m_text += QLatin1String(name);
        m_text += QLatin1String(": ");
        appendDebugValue(m_text, value);
        return *this;
    }

    QString finish()
    {
        m_text += QLatin1Char(')');
        return m_text;
    }

private:
    QString m_text;
    int m_fields = 0;
};

} // namespace vellomar

// Declares the std::hash specialisation of a record type of namespace vellomar
// in terms of its `hashValue`.
#define VELLOMAR_DECLARE_STD_HASH(Type)                                                 \
    template <>                                                                          \
    struct std::hash<vellomar::Type> {                                                   \
        std::size_t operator()(const vellomar::Type& value) const noexcept              \
        {                                                                                \
            return vellomar::hashValue(value);                                           \
        }                                                                                \
    };
