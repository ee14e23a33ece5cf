/*
 * Parses API answers and reads typed fields from them, turning each fault into a
 * ResponseFormatException whose message names the key and the type expected. parseAnswerJson maps
 * the parser's error kinds to messages. parseJsonObject adds an empty-body check and an object
 * check on top of it. Each require or optional reader looks up one key of an object that is
 * already parsed. toJsonBody writes request bodies.
 */
#include "core/api/api_json.h"

#include "core/api/http_transport.h"
#include "core/json/json_parse.h"

#include <limits>

namespace vellomar {

namespace {
[[noreturn]] void badKey(const char* key, const char* expected)
{
    // Example: requireString on a key "name" holding a number gives: invalid answer: "name" must
    // be a text.
    throw ResponseFormatException(std::string("invalid answer: \"") + key + "\" must be " + expected);
}
} // namespace

QByteArray toJsonBody(const nlohmann::ordered_json& value)
{
    // Indent -1 gives the compact form. Passing false for ensure_ascii writes non-ASCII as raw
    // UTF-8, and the replace handler substitutes invalid UTF-8 instead of throwing.
    const std::string text = value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
    return QByteArray(text.data(), qsizetype(text.size()));
}

nlohmann::ordered_json parseAnswerJson(const QByteArray& body, std::size_t maxValues)
{
    json::ParseLimits limits;
    // Zero leaves the parser's own default limit in place.
    if (maxValues > 0)
        limits.maxValues = maxValues;
    try {
        return json::parse(body, limits);
    } catch (const json::ParseError& error) {
        switch (error.kind()) {
        case json::ParseError::Kind::syntax:
        case json::ParseError::Kind::numberRange:
            // Syntax and number-range errors share one message that drops the parser's detail.
            throw ResponseFormatException("invalid answer: the body is not JSON");
        case json::ParseError::Kind::tooDeep:
            throw ResponseFormatException(std::string("invalid answer: the body is ") + error.what());
        case json::ParseError::Kind::tooManyValues:
            // Too many values falls out of the switch to the message below, which includes the
            // parser's text.
            break;
        }
        throw ResponseFormatException(std::string("invalid answer: the body holds ") + error.what());
    }
}

nlohmann::ordered_json parseJsonObject(const QByteArray& body, std::size_t maxValues)
{
    // A body of only whitespace counts as empty and gets its own message, not a syntax error.
    if (body.trimmed().isEmpty())
        throw ResponseFormatException("invalid answer: the body is empty");
    auto json = parseAnswerJson(body, maxValues);
    if (!json.is_object())
        throw ResponseFormatException("invalid answer: the body is not a JSON object");
    return json;
}

QString requireString(const nlohmann::ordered_json& object, const char* key)
{
    auto it = object.find(key);
    if (it == object.end() || !it->is_string())
        badKey(key, "a text");
    return QString::fromStdString(it->get_ref<const std::string&>());
}

std::optional<QString> optionalString(const nlohmann::ordered_json& object, const char* key)
{
    auto it = object.find(key);
    if (it == object.end() || it->is_null())
        return std::nullopt;
    if (!it->is_string())
        badKey(key, "a text or null");
    return QString::fromStdString(it->get_ref<const std::string&>());
}

double requireNumber(const nlohmann::ordered_json& object, const char* key)
{
    auto it = object.find(key);
    if (it == object.end() || !it->is_number())
        badKey(key, "a number");
    // Integers are converted to double too. Values beyond 2^53 can lose precision.
    return it->get<double>();
}

std::int64_t requireInteger(const nlohmann::ordered_json& object, const char* key)
{
    auto it = object.find(key);
    // A JSON real such as 2.0 is stored as a floating value by the parser, so it fails this check.
    if (it == object.end() || !it->is_number_integer())
        badKey(key, "a whole number");
    // Example: 9223372036854775808, one past the int64 maximum, is held as unsigned and is refused
    // here rather than wrapping in the conversion below.
    if (it->is_number_unsigned()
        && it->get<std::uint64_t>() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
        badKey(key, "a whole number in the 64-bit range");
    return it->get<std::int64_t>();
}

bool optionalBool(const nlohmann::ordered_json& object, const char* key, bool fallback)
{
    auto it = object.find(key);
    if (it == object.end() || it->is_null())
        return fallback;
    // Texts such as "true" and numbers such as 0 or 1 are refused.
    if (!it->is_boolean())
        badKey(key, "true, false or null");
    return it->get<bool>();
}

namespace {
std::vector<QString> stringsOf(const nlohmann::ordered_json& array, const char* key, const char* expected)
{
    std::vector<QString> out;
    out.reserve(array.size());
    for (const auto& element : array) {
        // One element that is not a text fails the whole list, with the caller's wording for the
        // expected type.
        if (!element.is_string())
            badKey(key, expected);
        out.push_back(QString::fromStdString(element.get_ref<const std::string&>()));
    }
    return out;
}
} // namespace

std::vector<QString> requireStringList(const nlohmann::ordered_json& object, const char* key)
{
    auto it = object.find(key);
    if (it == object.end() || !it->is_array())
        badKey(key, "an array of texts");
    return stringsOf(*it, key, "an array of texts");
}

std::vector<QString> optionalStringList(const nlohmann::ordered_json& object, const char* key)
{
    auto it = object.find(key);
    // An empty array also gives an empty list, so the caller cannot tell it from a missing key.
    if (it == object.end() || it->is_null())
        return {};
    if (!it->is_array())
        badKey(key, "an array of texts or null");
    return stringsOf(*it, key, "an array of texts or null");
}

} // namespace vellomar
