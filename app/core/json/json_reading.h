#pragma once

// Reading rules shared by every JSON reader of the domain: a required key
// fails on null or a wrong type, a key with a default takes it on null and
// fails on a wrong type, a key that may be none gives none on null; an
// absent key counts as null. Failures throw DocumentFormatError whose
// message names the key path and the expected type.
//
// Only included by .cpp files.

#include "core/json/document_format_error.h"
#include "core/values/enum_traits.h"

#include <QByteArray>
#include <QString>

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vellomar::json {

using Json = nlohmann::ordered_json;

// A key path, kept on the stack as a reader descends and only turned into
// text for an error message.
struct Path {
    const Path* parent = nullptr;
    std::string_view key;
    std::size_t index = 0;
    bool isIndex = false;

    Path member(std::string_view name) const { return Path{this, name, 0, false}; }
    Path at(std::size_t i) const { return Path{this, {}, i, true}; }
    // "objects[2].faces[0].heightMeters"; "document" for the root.
    std::string text() const;
};

[[noreturn]] void fail(const Path& path, const std::string& what);

// "expected <expected>, got <what value is>"; `value` nullptr for an absent key.
[[noreturn]] void failType(const Path& path, std::string_view expected, const Json* value);

// "null", "a boolean", "a number", "a string", "an object", "an array".
const char* describe(const Json& value);

// `value` between double quotation marks, cut short when long.
std::string quotedValue(std::string_view value);

inline QString toQString(const Json& string)
{
    const std::string& s = string.get_ref<const std::string&>();
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

// Any JSON number, as a real; fails on a non-finite value (a literal beyond
// the range of a double), which could not be written again.
double toReal(const Json& value, const Path& path);

// Any JSON number, cut toward zero; fails when outside the 64-bit range.
std::int64_t toInteger(const Json& value, const Path& path);

std::string supportedNames(const std::string_view* names, std::size_t count);

// An enumeration value by its exact name. Null or absent: "a value must be
// provided"; an unknown name is quoted; both list the supported names.
template <class E>
E toEnum(const Json* value, const Path& path)
{
    const auto& names = EnumTraits<E>::names;
    if (!value || value->is_null())
        fail(path, "a value must be provided. Supported values: " + supportedNames(names.data(), names.size()));
    if (!value->is_string())
        failType(path, "a string naming one of " + supportedNames(names.data(), names.size()), value);
    const std::string& name = value->get_ref<const std::string&>();
    if (const std::optional<E> e = enumFromName<E>(name))
        return *e;
    fail(path, quotedValue(name) + " is not one of the supported values: " + supportedNames(names.data(), names.size()));
}

// Parses a whole document under the parsing limits (core/json/json_parse.h).
// Throws DocumentFormatError for text that is not JSON, giving the byte
// offset rather than repeating the input, or that nests too deep or holds
// too many values.
Json parseDocument(const QByteArray& bytes);

// Reads the members of one JSON object under the rules above.
class ObjectReader {
public:
    // Fails unless `value` is an object.
    ObjectReader(const Json& value, const Path& path);

    // The member's value, or nullptr when the key is absent.
    const Json* get(std::string_view key) const;
    Path path(std::string_view key) const { return m_path.member(key); }

    QString requiredString(std::string_view key) const;
    QString stringOr(std::string_view key, const QString& fallback) const;
    std::optional<QString> optionalString(std::string_view key) const;
    double requiredReal(std::string_view key) const;
    double realOr(std::string_view key, double fallback) const;
    std::int64_t integerOr(std::string_view key, std::int64_t fallback) const;
    bool flagOr(std::string_view key, bool fallback) const;

    template <class E>
    E requiredEnum(std::string_view key) const
    {
        return toEnum<E>(get(key), path(key));
    }

    const Json& requiredObject(std::string_view key) const;
    const Json::array_t& requiredArray(std::string_view key) const;
    // nullptr for null or absent (the caller's default); fails on a non-array.
    const Json::array_t* arrayOrNull(std::string_view key) const;
    // Every element a string; null or absent gives an empty list.
    std::vector<QString> stringListOr(std::string_view key) const;

private:
    const Json& m_object;
    const Path& m_path;
};

} // namespace vellomar::json
