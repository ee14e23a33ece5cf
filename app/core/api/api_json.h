#pragma once
// JSON helpers for the translation units that build API bodies and read API
// answers. Include only from .cpp files.

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <nlohmann/json.hpp>

#include <optional>

namespace vellomar {

// The compact UTF-8 form of `value`, keys in insertion order.
QByteArray toJsonBody(const nlohmann::ordered_json& value);

// The answer body as a JSON object. Throws ResponseFormatException when the
// body is empty, is not JSON or is not an object.
nlohmann::ordered_json parseJsonObject(const QByteArray& body);

// The text under `key`. Throws ResponseFormatException when the key is
// missing or not a text.
QString requireString(const nlohmann::ordered_json& object, const char* key);

// The text under `key`, or nullopt when it is missing or null. Throws
// ResponseFormatException for any other type.
std::optional<QString> optionalString(const nlohmann::ordered_json& object, const char* key);

} // namespace vellomar
