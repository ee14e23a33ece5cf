#pragma once
// JSON helpers for the translation units that build API bodies and read API
// answers. Include only from .cpp files.

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <vector>

namespace vellomar {

// The compact UTF-8 form of `value`, keys in insertion order.
QByteArray toJsonBody(const nlohmann::ordered_json& value);

// The answer body as JSON of any type, parsed under the limits of
// core/json/json_parse.h. Throws ResponseFormatException when the body is
// not JSON, nests too deep or holds too many values.
// `maxValues` of 0 takes the parser's own limit.
nlohmann::ordered_json parseAnswerJson(const QByteArray& body, std::size_t maxValues = 0);

// The answer body as a JSON object. Throws ResponseFormatException when the
// body is empty, is not JSON (as parseAnswerJson) or is not an object.
nlohmann::ordered_json parseJsonObject(const QByteArray& body, std::size_t maxValues = 0);

// The text under `key`. Throws ResponseFormatException when the key is
// missing or not a text.
QString requireString(const nlohmann::ordered_json& object, const char* key);

// The text under `key`, or nullopt when it is missing or null. Throws
// ResponseFormatException for any other type.
std::optional<QString> optionalString(const nlohmann::ordered_json& object, const char* key);

// Any JSON number under `key`, as a real. Throws ResponseFormatException
// when the key is missing or not a number.
double requireNumber(const nlohmann::ordered_json& object, const char* key);

// A whole number under `key` (a real such as 2.0 is refused). Throws
// ResponseFormatException when the key is missing, not a whole number or
// outside the 64-bit range.
std::int64_t requireInteger(const nlohmann::ordered_json& object, const char* key);

// The flag under `key`, or `fallback` when it is missing or null. Throws
// ResponseFormatException for any other type.
bool optionalBool(const nlohmann::ordered_json& object, const char* key, bool fallback);

// The texts of the array under `key`. Throws ResponseFormatException when the
// key is missing or not an array of texts.
std::vector<QString> requireStringList(const nlohmann::ordered_json& object, const char* key);

// The same, giving an empty list when the key is missing or null.
std::vector<QString> optionalStringList(const nlohmann::ordered_json& object, const char* key);

} // namespace vellomar
