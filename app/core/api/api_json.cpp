#include "core/api/api_json.h"

#include "core/api/http_transport.h"

namespace vellomar {

namespace {
[[noreturn]] void badKey(const char* key, const char* expected)
{
    throw ResponseFormatException(std::string("invalid answer: \"") + key + "\" must be " + expected);
}
} // namespace

QByteArray toJsonBody(const nlohmann::ordered_json& value)
{
    const std::string text = value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
    return QByteArray(text.data(), qsizetype(text.size()));
}

nlohmann::ordered_json parseJsonObject(const QByteArray& body)
{
    if (body.trimmed().isEmpty())
        throw ResponseFormatException("invalid answer: the body is empty");
    auto json = nlohmann::ordered_json::parse(body.begin(), body.end(), nullptr, false);
    if (json.is_discarded())
        throw ResponseFormatException("invalid answer: the body is not JSON");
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

} // namespace vellomar
