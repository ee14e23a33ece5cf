#pragma once

// The two JSON writers behind every toJson/encode function of the domain:
// JsonTextWriter appends compact JSON text straight to a buffer (the file
// form, without building a tree), JsonTreeWriter builds an ordered_json for
// callers that embed a value in a larger document. Both take the same calls,
// so a value's writer is written once as a template over the writer and the
// two forms agree byte for byte (the text writer formats numbers and escapes
// strings as nlohmann's dump() does).
//
// Only included by .cpp files.

#include "core/json/document_format_error.h"

#include <QString>

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vellomar::json {

// Where a writer is, for the message of a refused value ("bay.widthYards").
class WriterPath {
public:
    void pushObject() { m_frames.push_back({false, {}, 0}); }
    void pushArray() { m_frames.push_back({true, {}, 0}); }
    void pop() { m_frames.pop_back(); }
    // Records the next member of the current object; returns how many
    // members came before it.
    std::size_t key(std::string_view k)
    {
        m_frames.back().key = k;
        return m_frames.back().count++;
    }
    // Records the next value; inside an array returns how many elements came
    // before it, elsewhere 0.
    std::size_t element()
    {
        if (!m_frames.empty() && m_frames.back().array)
            return m_frames.back().count++;
        return 0;
    }
    std::string text() const;

private:
    struct Frame {
        bool array;
        std::string_view key;
        std::size_t count;
    };
    std::vector<Frame> m_frames;
};

// Throws DocumentFormatError for a non-finite real: JSON has no such number
// and nlohmann would write null, which no longer reads as a real.
void checkFinite(double value, const WriterPath& path);

class JsonTextWriter {
public:
    JsonTextWriter() { m_out.reserve(4096); }

    void beginObject();
    void endObject();
    void beginArray();
    void endArray();
    void key(std::string_view name);
    void string(const QString& value);
    void string(const std::optional<QString>& value);
    void real(double value);
    void integer(std::int64_t value);
    void flag(bool value);
    void null();

    std::string& text() { return m_out; }
    // The values written so far, counted as the parser counts them (every
    // scalar, array and object; keys do not count).
    std::size_t valueCount() const { return m_values; }

private:
    // Starts a value: a comma before every array element but the first.
    void beginValue()
    {
        ++m_values;
        if (m_path.element() > 0)
            m_out.push_back(',');
    }

    std::string m_out;
    WriterPath m_path;
    std::size_t m_values = 0;
};

class JsonTreeWriter {
public:
    void beginObject();
    void endObject();
    void beginArray();
    void endArray();
    void key(std::string_view name);
    void string(const QString& value);
    void string(const std::optional<QString>& value);
    void real(double value);
    void integer(std::int64_t value);
    void flag(bool value);
    void null();

    nlohmann::ordered_json take() { return std::move(m_root); }

private:
    nlohmann::ordered_json& slot();

    nlohmann::ordered_json m_root;
    std::vector<nlohmann::ordered_json*> m_stack;
    std::string m_key;
    WriterPath m_path;
};

// UTF-8 of `value`; a lone surrogate becomes U+FFFD. The text writer uses the
// same conversion, so both writers give the same bytes.
std::string toUtf8(QStringView value);

} // namespace vellomar::json
