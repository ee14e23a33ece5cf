/*
 * Implements the UTF-8 conversion and the two writers declared in the header. Each writer feeds
 * every value through a WriterPath: the text writer asks it through beginValue whether a comma is
 * due, and the tree writer calls it from slot() so the path stays current. The tree writer keeps a
 * stack of pointers to the open containers plus the last key given, and slot() decides where the
 * next value lands. A non-finite real throws DocumentFormatError naming that path, from either
 * writer.
 */
#include "core/json/json_writing.h"

#include <charconv>
#include <cmath>

namespace vellomar::json {

namespace {

// Calls `emit(codePoint)` for each code point of `value`.
template <class Emit>
void forEachCodePoint(QStringView value, Emit emit)
{
    const char16_t* p = value.utf16();
    const char16_t* end = p + value.size();
    while (p < end) {
        char32_t c = *p++;
        // A high surrogate joins a following low one. For U+1F600 the units 0xD83D and 0xDE00 give
        // 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. Without a low one after it, it becomes U+FFFD
        // and the next unit is read on its own.
        if (c >= 0xD800 && c <= 0xDBFF) {
            if (p < end && *p >= 0xDC00 && *p <= 0xDFFF)
                c = 0x10000 + ((c - 0xD800) << 10) + (*p++ - 0xDC00);
            else
                c = 0xFFFD;
        } else if (c >= 0xDC00 && c <= 0xDFFF) {
            c = 0xFFFD;
        }
        emit(c);
    }
}

void appendCodePoint(std::string& out, char32_t c)
{
    // One to four bytes chosen by range; U+00E9 gives 0xC3 0xA9. Both callers pass code points
    // from forEachCodePoint, so no surrogate value is ever encoded here.
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

// As nlohmann's dump() without ensure_ascii: the two-character escapes, other
// control characters as \u00xx in lower-case hex, everything else as UTF-8.
void appendEscaped(std::string& out, QStringView value)
{
    static constexpr char hex[] = "0123456789abcdef";
    out.push_back('"');
    forEachCodePoint(value, [&out](char32_t c) {
        switch (c) {
        case 0x08: out += "\\b"; break;
        case 0x09: out += "\\t"; break;
        case 0x0A: out += "\\n"; break;
        case 0x0C: out += "\\f"; break;
        case 0x0D: out += "\\r"; break;
        case 0x22: out += "\\\""; break;
        case 0x5C: out += "\\\\"; break;
        default:
            if (c <= 0x1F) {
                out += "\\u00";
                out.push_back(hex[c >> 4]);
                out.push_back(hex[c & 0xF]);
            } else {
                appendCodePoint(out, c);
            }
        }
    });
    out.push_back('"');
}

} // namespace

std::string toUtf8(QStringView value)
{
    std::string out;
    // One byte per UTF-16 unit is the exact size for ASCII text; anything longer grows the string.
    out.reserve(static_cast<std::size_t>(value.size()));
    forEachCodePoint(value, [&out](char32_t c) { appendCodePoint(out, c); });
    return out;
}

std::string WriterPath::text() const
{
    std::string out;
    // Frames go from the outermost inward. An array frame adds the index of its latest element
    // (count - 1), and an object frame adds its latest key after a dot; at y in [{"faces":[x,y]}]
    // this gives "[0].faces[1]".
    for (std::size_t i = 0; i < m_frames.size(); ++i) {
        const Frame& frame = m_frames[i];
        if (frame.array) {
            if (frame.count > 0)
                out += '[' + std::to_string(frame.count - 1) + ']';
        } else if (!frame.key.empty()) {
            if (!out.empty())
                out += '.';
            out += frame.key;
        }
    }
    // An empty result, as for a scalar at the root, reads "document".
    return out.empty() ? std::string("document") : out;
}

void checkFinite(double value, const WriterPath& path)
{
    if (!std::isfinite(value)) {
        throw DocumentFormatError(path.text() + ": a real must be finite to be written, got "
            + (std::isnan(value) ? "NaN" : value > 0 ? "Infinity" : "-Infinity"));
    }
}

// Text writer.

void JsonTextWriter::beginObject()
{
    // beginValue runs before the push, so the comma and the element count belong to the enclosing
    // array, not to the new object.
    beginValue();
    m_out.push_back('{');
    m_path.pushObject();
}

void JsonTextWriter::endObject()
{
    m_path.pop();
    m_out.push_back('}');
}

void JsonTextWriter::beginArray()
{
    beginValue();
    m_out.push_back('[');
    m_path.pushArray();
}

void JsonTextWriter::endArray()
{
    m_path.pop();
    m_out.push_back(']');
}

void JsonTextWriter::key(std::string_view name)
{
    // The key's position in its object decides the comma: each member but the first gets one.
    if (m_path.key(name) > 0)
        m_out.push_back(',');
    m_out.push_back('"');
    m_out += name; // keys are plain ASCII names
    m_out += "\":";
}

void JsonTextWriter::string(const QString& value)
{
    beginValue();
    appendEscaped(m_out, value);
}

void JsonTextWriter::string(const std::optional<QString>& value)
{
    if (value)
        string(*value);
    else
        null();
}

void JsonTextWriter::real(double value)
{
    beginValue();
    // beginValue runs first, so the index in the message is already this element's own.
    checkFinite(value, m_path);
    char buffer[64];
    // nlohmann's own formatter, so the text matches what dump() gives for the same double from the
    // tree writer.
    char* end = nlohmann::detail::to_chars(buffer, buffer + sizeof buffer, value);
    m_out.append(buffer, end);
}

void JsonTextWriter::integer(std::int64_t value)
{
    beginValue();
    char buffer[24];
    // 24 bytes hold any int64 with its sign (at most 20 characters), so to_chars cannot run out of
    // room.
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    m_out.append(buffer, result.ptr);
}

void JsonTextWriter::flag(bool value)
{
    beginValue();
    m_out += value ? "true" : "false";
}

void JsonTextWriter::null()
{
    beginValue();
    m_out += "null";
}

// Tree writer.

nlohmann::ordered_json& JsonTreeWriter::slot()
{
    // Counting here keeps the array index current for checkFinite's message. An empty stack means
    // this value is the whole document.
    m_path.element();
    if (m_stack.empty())
        return m_root;
    nlohmann::ordered_json& parent = *m_stack.back();
    if (parent.is_array()) {
        // An array gets a null appended and filled through the returned reference; in an object
        // the member under the last key is made, or overwritten if present.
        parent.push_back(nullptr);
        return parent.back();
    }
    return parent[m_key];
}

void JsonTreeWriter::beginObject()
{
    nlohmann::ordered_json& value = slot();
    value = nlohmann::ordered_json::object();
    // Safe to keep: nothing is added to the parent until this one is closed.
    m_stack.push_back(&value);
    m_path.pushObject();
}

void JsonTreeWriter::endObject()
{
    m_path.pop();
    m_stack.pop_back();
}

void JsonTreeWriter::beginArray()
{
    nlohmann::ordered_json& value = slot();
    value = nlohmann::ordered_json::array();
    m_stack.push_back(&value);
    m_path.pushArray();
}

void JsonTreeWriter::endArray()
{
    m_path.pop();
    m_stack.pop_back();
}

void JsonTreeWriter::key(std::string_view name)
{
    // Only records the key; the member itself appears when slot() is called for its value.
    m_path.key(name);
    m_key.assign(name);
}

void JsonTreeWriter::string(const QString& value) { slot() = toUtf8(value); }

void JsonTreeWriter::string(const std::optional<QString>& value)
{
    if (value)
        string(*value);
    else
        null();
}

void JsonTreeWriter::real(double value)
{
    // The slot exists before the check, so a refused real leaves null at its place in the tree.
    nlohmann::ordered_json& target = slot();
    checkFinite(value, m_path);
    target = value;
}

void JsonTreeWriter::integer(std::int64_t value) { slot() = value; }

void JsonTreeWriter::flag(bool value) { slot() = value; }

void JsonTreeWriter::null() { slot() = nullptr; }

} // namespace vellomar::json
