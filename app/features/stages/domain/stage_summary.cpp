#include "features/stages/domain/stage_summary.h"

#include "core/json/json_parse.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace vellomar {

namespace {

// Reads the few keys a row needs in one pass over the text, with nlohmann's
// event parser: no tree is built and everything else is skipped. A repeated
// key counts as its last occurrence, as in a parsed object, so each value
// resets what an earlier one of the same key left.
class SummaryReader {
public:
    using Json = nlohmann::json;

    // What one value of a known key was.
    struct Text {
        enum State { absent, null, value, bad } state = absent;
        std::string text;
    };

    bool null() { return value(Event::null); }
    bool boolean(bool) { return value(Event::other); }
    bool number_integer(Json::number_integer_t v) { return integer(true, v); }
    bool number_unsigned(Json::number_unsigned_t v)
    {
        return integer(v <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()),
            static_cast<std::int64_t>(v));
    }
    bool number_float(Json::number_float_t, const Json::string_t&) { return value(Event::other); }
    bool string(Json::string_t& s)
    {
        m_string = &s;
        return value(Event::string);
    }
    bool binary(Json::binary_t&) { return value(Event::other); }
    bool start_object(std::size_t) { return value(Event::beginObject); }
    bool start_array(std::size_t) { return value(Event::beginArray); }
    bool end_object() { return end(); }
    bool end_array() { return end(); }
    bool key(Json::string_t& k);
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }

    std::optional<StageSummary> result(const QString& stageId) const;

private:
    enum class Event { null, string, integer, other, beginObject, beginArray };
    enum class Key { other, sport, name, authorName, matchName, tags, updatedAt, objects, requiredHits, faces, type };
    static Key keyOf(const std::string& k, bool top, bool prop);
    enum class Context { top, tags, objects, prop, faces, face };

    bool integer(bool fits, std::int64_t v)
    {
        m_integerFits = fits;
        m_integer = v;
        return value(Event::integer);
    }
    bool value(Event event);
    bool end();
    void topValue(Event event);
    void propValue(Event event);
    void faceValue(Event event);
    void setText(Text& field, Event event);
    void addToRoundCount(std::int64_t hits);
    // Opens the container of `event` as `context`, or skips it.
    void open(Event event, std::optional<Context> context);

    // Hits of a count value: absent and null give 0.
    struct Hits {
        std::int64_t count = 0;
        bool bad = false;
    };
    Hits hitsOf(Event event) const
    {
        if (event == Event::null)
            return {};
        if (event == Event::integer && m_integerFits)
            return {m_integer, false};
        return {0, true};
    }

    std::vector<Context> m_stack;
    int m_skipDepth = 0;
    Key m_key = Key::other;
    const Json::string_t* m_string = nullptr;
    std::int64_t m_integer = 0;
    bool m_integerFits = false;

    Text m_sport, m_name, m_authorName, m_matchName, m_updatedAt;
    enum class ListState { absent, value, bad };
    ListState m_tagsState = ListState::absent;
    std::vector<QString> m_tags;
    ListState m_objectsState = ListState::absent;
    std::int64_t m_roundCount = 0;

    // The prop being read.
    Hits m_propHits;
    enum class FacesState { absent, array, bad } m_facesState = FacesState::absent;
    std::size_t m_faceCount = 0;
    bool m_facesBad = false;
    std::int64_t m_paperHits = 0;

    // The face being read.
    bool m_faceIsPaper = false;
    Hits m_faceHits;
};

SummaryReader::Key SummaryReader::keyOf(const std::string& k, bool top, bool prop)
{
    using K = Key;
    if (top) {
        if (k == "sport") return K::sport;
        if (k == "name") return K::name;
        if (k == "authorName") return K::authorName;
        if (k == "matchName") return K::matchName;
        if (k == "tags") return K::tags;
        if (k == "updatedAt") return K::updatedAt;
        if (k == "objects") return K::objects;
        return K::other;
    }
    if (k == "requiredHits") return K::requiredHits;
    if (prop)
        return k == "faces" ? K::faces : K::other;
    return k == "type" ? K::type : K::other;
}

bool SummaryReader::key(Json::string_t& k)
{
    if (m_skipDepth == 0 && !m_stack.empty())
        m_key = keyOf(k, m_stack.back() == Context::top, m_stack.back() == Context::prop);
    return true;
}

void SummaryReader::open(Event event, std::optional<Context> context)
{
    if (event != Event::beginObject && event != Event::beginArray)
        return;
    if (context)
        m_stack.push_back(*context);
    else
        ++m_skipDepth;
}

bool SummaryReader::value(Event event)
{
    const bool container = event == Event::beginObject || event == Event::beginArray;
    if (m_skipDepth > 0) {
        if (container)
            ++m_skipDepth;
        return true;
    }
    if (m_stack.empty()) {
        // The top level must be an object.
        if (event != Event::beginObject)
            return false;
        m_stack.push_back(Context::top);
        return true;
    }
    switch (m_stack.back()) {
    case Context::top:
        topValue(event);
        break;
    case Context::tags:
        if (event == Event::string)
            m_tags.push_back(QString::fromStdString(*m_string));
        else
            m_tagsState = ListState::bad;
        open(event, std::nullopt);
        break;
    case Context::objects:
        if (event == Event::beginObject) {
            m_propHits = {};
            m_facesState = FacesState::absent;
            open(event, Context::prop);
        } else {
            m_objectsState = ListState::bad;
            open(event, std::nullopt);
        }
        break;
    case Context::prop:
        propValue(event);
        break;
    case Context::faces:
        ++m_faceCount;
        if (event == Event::beginObject) {
            m_faceIsPaper = false;
            m_faceHits = {};
            open(event, Context::face);
        } else {
            m_facesBad = true;
            open(event, std::nullopt);
        }
        break;
    case Context::face:
        faceValue(event);
        break;
    }
    return true;
}

void SummaryReader::setText(Text& field, Event event)
{
    field.state = event == Event::null ? Text::null : event == Event::string ? Text::value : Text::bad;
    if (event == Event::string)
        field.text = *m_string;
}

void SummaryReader::topValue(Event event)
{
    switch (m_key) {
    case Key::sport: setText(m_sport, event); break;
    case Key::name: setText(m_name, event); break;
    case Key::authorName: setText(m_authorName, event); break;
    case Key::matchName: setText(m_matchName, event); break;
    case Key::updatedAt: setText(m_updatedAt, event); break;
    case Key::tags:
        m_tags.clear();
        m_tagsState = event == Event::null ? ListState::absent
            : event == Event::beginArray   ? ListState::value
                                           : ListState::bad;
        if (event == Event::beginArray) {
            open(event, Context::tags);
            return;
        }
        break;
    case Key::objects:
        m_roundCount = 0;
        m_objectsState = event == Event::null ? ListState::absent
            : event == Event::beginArray      ? ListState::value
                                              : ListState::bad;
        if (event == Event::beginArray) {
            open(event, Context::objects);
            return;
        }
        break;
    default:
        break;
    }
    open(event, std::nullopt);
}

void SummaryReader::propValue(Event event)
{
    if (m_key == Key::requiredHits) {
        m_propHits = hitsOf(event);
    } else if (m_key == Key::faces) {
        m_faceCount = 0;
        m_facesBad = false;
        m_paperHits = 0;
        m_facesState = event == Event::null ? FacesState::absent
            : event == Event::beginArray    ? FacesState::array
                                            : FacesState::bad;
        if (event == Event::beginArray) {
            open(event, Context::faces);
            return;
        }
    }
    open(event, std::nullopt);
}

void SummaryReader::faceValue(Event event)
{
    if (m_key == Key::type)
        m_faceIsPaper = event == Event::string && *m_string == "paper";
    else if (m_key == Key::requiredHits)
        m_faceHits = hitsOf(event);
    open(event, std::nullopt);
}

void SummaryReader::addToRoundCount(std::int64_t hits)
{
    if (__builtin_add_overflow(m_roundCount, hits, &m_roundCount))
        m_objectsState = ListState::bad;
}

bool SummaryReader::end()
{
    if (m_skipDepth > 0) {
        --m_skipDepth;
        return true;
    }
    const Context closed = m_stack.back();
    m_stack.pop_back();
    if (closed == Context::face) {
        // Only paper faces count, so only their counts must be integers.
        if (m_faceIsPaper) {
            if (m_faceHits.bad || __builtin_add_overflow(m_paperHits, m_faceHits.count, &m_paperHits))
                m_facesBad = true;
        }
    } else if (closed == Context::prop) {
        if (m_facesState == FacesState::bad) {
            m_objectsState = ListState::bad;
        } else if (m_facesState == FacesState::array && m_faceCount > 0) {
            if (m_facesBad)
                m_objectsState = ListState::bad;
            else
                addToRoundCount(m_paperHits);
        } else if (m_propHits.bad) {
            m_objectsState = ListState::bad;
        } else {
            addToRoundCount(m_propHits.count);
        }
    }
    return true;
}

std::optional<StageSummary> SummaryReader::result(const QString& stageId) const
{
    for (const Text* field : {&m_sport, &m_name, &m_authorName, &m_matchName, &m_updatedAt}) {
        if (field->state == Text::bad)
            return std::nullopt;
    }
    if (m_tagsState == ListState::bad || m_objectsState == ListState::bad)
        return std::nullopt;
    const auto text = [](const Text& field) { return QString::fromStdString(field.text); };
    const auto optionalText = [&](const Text& field) -> std::optional<QString> {
        if (field.state == Text::value)
            return text(field);
        return std::nullopt;
    };

    StageSummary summary;
    summary.stageId = stageId;
    summary.name = m_name.state == Text::value ? text(m_name) : QStringLiteral("Untitled");
    summary.sport = StageSport::uspsa;
    if (m_sport.state == Text::value)
        summary.sport = enumFromName<StageSport>(m_sport.text).value_or(StageSport::uspsa);
    summary.authorName = m_authorName.state == Text::value ? text(m_authorName) : QString();
    summary.matchName = optionalText(m_matchName);
    summary.tags = m_tagsState == ListState::value ? m_tags : std::vector<QString>();
    summary.updatedAt = optionalText(m_updatedAt);
    summary.roundCount = m_objectsState == ListState::value ? m_roundCount : 0;
    return summary;
}

} // namespace

std::optional<StageSummary> StageSummary::fromJsonBytes(const QString& stageId, const QByteArray& text)
{
    SummaryReader reader;
    try {
        if (!json::parseEvents(text.constData(), text.constData() + text.size(), reader))
            return std::nullopt;
    } catch (const std::exception&) {
        return std::nullopt;
    }
    return reader.result(stageId);
}

} // namespace vellomar
