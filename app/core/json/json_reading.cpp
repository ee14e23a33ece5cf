/*
 * Turns parsed JSON values into program values, and every mismatch into a DocumentFormatError
 * whose message starts with the key path of the bad value. A Path is a chain of links, each
 * pointing to its parent, and text() renders that chain. An ObjectReader holds one object value
 * and its path. Each accessor finds the key with get(). The required ones fail on a missing key or
 * a wrong type. The others return a fallback or nothing for a missing or null key and still fail
 * on a wrong type. parseDocument reports parser failures as the same error type.
 */
#include "core/json/json_reading.h"

#include "core/json/json_parse.h"

#include <cmath>

namespace vellomar::json {

// Collects the links from this one up to the root, then writes them root first. An index link adds
// "[i]", a named link adds its key after a dot (no dot at the very start), and a link with an
// empty key adds nothing. For example, "objects", then index 2, then "faces" gives
// "objects[2].faces"; a path with nothing to show reads "document".
std::string Path::text() const
{
    std::vector<const Path*> chain;
    for (const Path* p = this; p; p = p->parent)
        chain.push_back(p);
    std::string out;
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        const Path& p = **it;
        if (p.isIndex) {
            out += '[' + std::to_string(p.index) + ']';
        } else if (!p.key.empty()) {
            if (!out.empty())
                out += '.';
            out += p.key;
        }
    }
    return out.empty() ? std::string("document") : out;
}

// Every message has the form "<path>: <what>".
void fail(const Path& path, const std::string& what)
{
    throw DocumentFormatError(path.text() + ": " + what);
}

const char* describe(const Json& value)
{
    switch (value.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::boolean: return "a boolean";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
    case Json::value_t::number_float: return "a number";
    case Json::value_t::string: return "a string";
    case Json::value_t::object: return "an object";
    case Json::value_t::array: return "an array";
    default: return "an unsupported value";
    }
}

// A null `value` means the key was absent, giving for example "name: expected a string, but the
// key is missing".
void failType(const Path& path, std::string_view expected, const Json* value)
{
    std::string what = "expected ";
    what += expected;
    what += value ? std::string(", got ") + describe(*value) : std::string(", but the key is missing");
    fail(path, what);
}

// A value of up to 40 bytes is quoted whole; a longer one is cut to at most 40 bytes and ends in
// an ellipsis inside the quotes, so a message never carries a long input value.
std::string quotedValue(std::string_view value)
{
    constexpr std::size_t limit = 40;
    if (value.size() <= limit)
        return '"' + std::string(value) + '"';
    // Cut on a character boundary, never inside a UTF-8 sequence.
    std::size_t cut = limit;
    // Steps back while the byte at `cut` is a continuation byte (10xxxxxx). If byte 40 is the
    // second byte of a two-byte character, `cut` becomes 39 and that character is dropped whole.
    while (cut > 0 && (static_cast<unsigned char>(value[cut]) & 0xC0) == 0x80)
        --cut;
    return '"' + std::string(value.substr(0, cut)) + "\u2026\"";
}

// Joins the names with ", "; a count of zero gives an empty string.
std::string supportedNames(const std::string_view* names, std::size_t count)
{
    std::string out;
    for (std::size_t i = 0; i < count; ++i) {
        if (i > 0)
            out += ", ";
        out += names[i];
    }
    return out;
}

Json parseDocument(const QByteArray& bytes)
{
    try {
        return json::parse(bytes);
    } catch (const ParseError& error) {
        // The reason never repeats the input, however long a value.
        throw DocumentFormatError(std::string("document: ") + error.what());
    }
}

double toReal(const Json& value, const Path& path)
{
    if (!value.is_number())
        failType(path, "a number", &value);
    const double real = value.get<double>();
    if (!std::isfinite(real))
        fail(path, "expected a finite number, got a number out of range");
    return real;
}

std::int64_t toInteger(const Json& value, const Path& path)
{
    // An unsigned value above INT64_MAX is refused: 9223372036854775807 passes,
    // 9223372036854775808 fails.
    if (value.is_number_unsigned()) {
        const std::uint64_t u = value.get<std::uint64_t>();
        if (u > static_cast<std::uint64_t>(INT64_MAX))
            fail(path, "expected an integer in the 64-bit range, got a number out of range");
        return static_cast<std::int64_t>(u);
    }
    if (value.is_number_integer())
        return value.get<std::int64_t>();
    if (value.is_number_float()) {
        const double real = value.get<double>();
        // Exactly the doubles whose integer part fits in 64 bits; converting
        // any other is undefined behaviour.
        if (!(real >= -9223372036854775808.0 && real < 9223372036854775808.0))
            fail(path, "expected an integer in the 64-bit range, got a number out of range");
        // Truncates toward zero, so 3.9 gives 3 and -3.9 gives -3; a fractional number is taken
        // rather than refused.
        return static_cast<std::int64_t>(real);
    }
    // failType always throws through fail, so control never reaches the end of the function.
    failType(path, "an integer", &value);
}

// The object check happens once here, so get() can take the object reference without checking
// again.
ObjectReader::ObjectReader(const Json& value, const Path& path) : m_object(value), m_path(path)
{
    if (!value.is_object())
        failType(path, "an object", &value);
}

// Returns the first member with that key, or null when it is absent; callers tell an absent key
// apart from a JSON null.
const Json* ObjectReader::get(std::string_view key) const
{
    // A linear scan: objects here have a couple of dozen keys at most.
    for (const auto& member : m_object.get_ref<const Json::object_t&>()) {
        if (member.first == key)
            return &member.second;
    }
    return nullptr;
}

QString ObjectReader::requiredString(std::string_view key) const
{
    const Json* value = get(key);
    if (!value || !value->is_string())
        failType(path(key), "a string", value);
    return toQString(*value);
}

// A JSON null counts as absent, but any other non-string still fails rather than falling back.
QString ObjectReader::stringOr(std::string_view key, const QString& fallback) const
{
    const Json* value = get(key);
    if (!value || value->is_null())
        return fallback;
    if (!value->is_string())
        failType(path(key), "a string", value);
    return toQString(*value);
}

std::optional<QString> ObjectReader::optionalString(std::string_view key) const
{
    const Json* value = get(key);
    if (!value || value->is_null())
        return std::nullopt;
    if (!value->is_string())
        failType(path(key), "a string or null", value);
    return toQString(*value);
}

// The type is checked here first, so a missing key gets the "key is missing" message; toReal then
// refuses a value that is not finite.
double ObjectReader::requiredReal(std::string_view key) const
{
    const Json* value = get(key);
    if (!value || !value->is_number())
        failType(path(key), "a number", value);
    return toReal(*value, path(key));
}

double ObjectReader::realOr(std::string_view key, double fallback) const
{
    const Json* value = get(key);
    if (!value || value->is_null())
        return fallback;
    return toReal(*value, path(key));
}

std::int64_t ObjectReader::integerOr(std::string_view key, std::int64_t fallback) const
{
    const Json* value = get(key);
    if (!value || value->is_null())
        return fallback;
    return toInteger(*value, path(key));
}

bool ObjectReader::flagOr(std::string_view key, bool fallback) const
{
    const Json* value = get(key);
    if (!value || value->is_null())
        return fallback;
    if (!value->is_boolean())
        failType(path(key), "a boolean", value);
    return value->get<bool>();
}

const Json& ObjectReader::requiredObject(std::string_view key) const
{
    const Json* value = get(key);
    if (!value || !value->is_object())
        failType(path(key), "an object", value);
    return *value;
}

// The reference points into the tree the reader was built on, so it is valid only while that tree
// lives.
const Json::array_t& ObjectReader::requiredArray(std::string_view key) const
{
    const Json* value = get(key);
    if (!value || !value->is_array())
        failType(path(key), "an array", value);
    return value->get_ref<const Json::array_t&>();
}

const Json::array_t* ObjectReader::arrayOrNull(std::string_view key) const
{
    const Json* value = get(key);
    if (!value || value->is_null())
        return nullptr;
    if (!value->is_array())
        failType(path(key), "an array", value);
    return &value->get_ref<const Json::array_t&>();
}

// A missing or null key gives an empty list, and one element that is not a string fails the whole
// read.
std::vector<QString> ObjectReader::stringListOr(std::string_view key) const
{
    std::vector<QString> out;
    const Json::array_t* array = arrayOrNull(key);
    if (!array)
        return out;
    const Path listPath = path(key);
    out.reserve(array->size());
    for (std::size_t i = 0; i < array->size(); ++i) {
        const Json& element = (*array)[i];
        if (!element.is_string())
            failType(listPath.at(i), "a string", &element);
        out.push_back(toQString(element));
    }
    return out;
}

} // namespace vellomar::json
