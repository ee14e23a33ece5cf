#pragma once

#include <QString>

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>

namespace vellomar {

// Names of an enumeration, specialised next to each enumeration of the
// domain: `typeName` and `names` in declaration order. The name of a
// value is its text form in JSON and elsewhere.
template <class E>
struct EnumTraits;

// The text form of `value`, its name exactly as declared ("steelChallenge").
template <class E>
constexpr std::string_view enumName(E value)
{
    return EnumTraits<E>::names[static_cast<std::size_t>(value)];
}

template <class E>
QString enumText(E value)
{
    const std::string_view name = enumName(value);
    return QString::fromLatin1(name.data(), static_cast<qsizetype>(name.size()));
}

// The value whose name equals `name` exactly (case matters), or none.
template <class E>
constexpr std::optional<E> enumFromName(std::string_view name)
{
    const auto& names = EnumTraits<E>::names;
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (names[i] == name)
            return static_cast<E>(i);
    }
    return std::nullopt;
}

// Diagnostic text: the type name, a point and the value name ("StageSport.ipsc").
template <class E>
QString enumDebugText(E value)
{
    return enumText(value).prepend(QLatin1Char('.')).prepend(
        QString::fromLatin1(EnumTraits<E>::typeName.data(), static_cast<qsizetype>(EnumTraits<E>::typeName.size())));
}

// Every value of `E` in declaration order.
template <class E>
constexpr std::array<E, EnumTraits<E>::names.size()> enumValues()
{
    std::array<E, EnumTraits<E>::names.size()> values{};
    for (std::size_t i = 0; i < values.size(); ++i)
        values[i] = static_cast<E>(i);
    return values;
}

} // namespace vellomar
