#pragma once

// The one way in for JSON from outside the program: stage files, the
// deletion queue and the stage accounts, the catalogue cache, and every
// answer of the server. Limits keep a hostile text from exhausting the
// stack, the memory or the time of the program:
// - nesting deeper than `maxDepth` containers is refused as soon as it is
//   met, before anything that deep is built, so every later walk over a
//   value (copy, comparison, dump, destruction) goes at most that deep;
// - at most `maxValues` values (every scalar, array and object counts), so a
//   text of many tiny containers cannot make a tree many times its size;
// - objects are built in time linear in their members (nlohmann's ordered
//   map inserts in quadratic time and copies what it holds as it grows);
//   a repeated key keeps its first position and takes its last value, as
//   nlohmann's own parser does;
// - a NUL byte anywhere is refused (nlohmann's lexer would take it for the
//   end of the text and pass over whatever follows it).
//
// Only included by .cpp files.

#include "core/json/document_limits.h"

#include <QByteArray>

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstring>
#include <stdexcept>
#include <string>

namespace vellomar::json {

struct ParseLimits {
    // A stage document is about 6 deep; answers and files of this program
    // are never deeper than 8.
    std::size_t maxDepth = 512;
    // A stage of 2,000 props holds about 26,000 values; this is room for
    // about 76,000 props, and keeps the tree of a hostile text of the
    // answer cap (64 MiB) near 100 MiB. The same limit as a stage file's.
    std::size_t maxValues = DocumentLimits{}.maxValues;
};

// Why a text was refused. `what()` gives a short reason that never repeats
// the input, for the reader to put after its own context.
class ParseError : public std::runtime_error {
public:
    enum class Kind {
        // Not JSON: "not valid JSON (error at byte <n>)".
        syntax,
        // A number literal beyond the range of a double:
        // "not valid JSON (a number is out of range)".
        numberRange,
        // "nested deeper than <n> levels".
        tooDeep,
        // "more than <n> values".
        tooManyValues,
    };

    ParseError(Kind kind, std::size_t byte, const std::string& message)
        : std::runtime_error(message), m_kind(kind), m_byte(byte)
    {
    }

    Kind kind() const { return m_kind; }
    // Whether the text broke a limit (too deep, too many values) rather than
    // not being JSON.
    bool brokeLimit() const { return m_kind == Kind::tooDeep || m_kind == Kind::tooManyValues; }
    // Byte offset in the text of a syntax error; 0 for the other kinds.
    std::size_t byte() const { return m_byte; }

private:
    Kind m_kind;
    std::size_t m_byte;
};

// The whole text as one value (any JSON type at the top). Throws ParseError
// for text that is not JSON, trailing text included, or that breaks a limit.
nlohmann::ordered_json parse(const char* begin, const char* end, const ParseLimits& limits = {});

inline nlohmann::ordered_json parse(const QByteArray& bytes, const ParseLimits& limits = {})
{
    return parse(bytes.constData(), bytes.constData() + bytes.size(), limits);
}

// How many values `value` holds, itself included, counted as the parser
// counts them (keys do not count).
std::size_t countValues(const nlohmann::ordered_json& value);

// Where the first NUL byte of the text is, or none.
inline const char* firstNul(const char* begin, const char* end)
{
    if (begin == end)
        return nullptr;
    return static_cast<const char*>(std::memchr(begin, 0, static_cast<std::size_t>(end - begin)));
}

// Sets `object[key]` to `value`; a new key goes at the end. Unlike the
// ordered map's own insertion, growing the object moves its members rather
// than copying them. `object` must be an object.
void setMember(nlohmann::ordered_json& object, const std::string& key, nlohmann::ordered_json value);

// Forwards the events of nlohmann's event parser to `Handler` and stops the
// parse, as a handler returning false does, at a container nested deeper
// than `maxDepth`.
template <class Handler>
class DepthLimitedEvents {
public:
    using Json = nlohmann::json;

    DepthLimitedEvents(Handler& handler, std::size_t maxDepth) : m_handler(handler), m_maxDepth(maxDepth) {}

    bool null() { return m_handler.null(); }
    bool boolean(bool value) { return m_handler.boolean(value); }
    bool number_integer(Json::number_integer_t value) { return m_handler.number_integer(value); }
    bool number_unsigned(Json::number_unsigned_t value) { return m_handler.number_unsigned(value); }
    bool number_float(Json::number_float_t value, const Json::string_t& text)
    {
        return m_handler.number_float(value, text);
    }
    bool string(Json::string_t& value) { return m_handler.string(value); }
    bool binary(Json::binary_t& value) { return m_handler.binary(value); }
    bool key(Json::string_t& value) { return m_handler.key(value); }
    bool start_object(std::size_t size) { return enter() && m_handler.start_object(size); }
    bool start_array(std::size_t size) { return enter() && m_handler.start_array(size); }
    bool end_object()
    {
        --m_depth;
        return m_handler.end_object();
    }
    bool end_array()
    {
        --m_depth;
        return m_handler.end_array();
    }
    bool parse_error(std::size_t position, const std::string& token, const nlohmann::detail::exception& error)
    {
        return m_handler.parse_error(position, token, error);
    }

private:
    bool enter()
    {
        if (m_depth == m_maxDepth)
            return false;
        ++m_depth;
        return true;
    }

    Handler& m_handler;
    std::size_t m_maxDepth;
    std::size_t m_depth = 0;
};

// Runs nlohmann's event parser over the text with `handler` (the SAX
// interface of nlohmann::json), for readers that build no tree. False when
// the text is not JSON (a NUL byte included), nests deeper than `maxDepth`,
// or a handler returned false; exceptions of the handler pass through.
template <class Handler>
bool parseEvents(const char* begin, const char* end, Handler& handler, std::size_t maxDepth = ParseLimits{}.maxDepth)
{
    if (firstNul(begin, end))
        return false;
    DepthLimitedEvents<Handler> limited(handler, maxDepth);
    return nlohmann::json::sax_parse(begin, end, &limited);
}

} // namespace vellomar::json
