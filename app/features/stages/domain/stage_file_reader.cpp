/*
 * Reads a stage file's JSON as a stream of parser events, without building a document. It keeps
 * the top-level bookkeeping texts and, when every list is asked for, the tags and a round count
 * summed over the props. StageFileReader keeps a stack of the containers it reads into and a depth
 * for those it skips; each value goes to the handler of the innermost context, chosen by the last
 * key seen there. A prop's hits are settled when the prop closes, and take turns the final state
 * into facts and an error text.
 */
#include "features/stages/domain/stage_file_reader.h"

#include "core/json/json_parse.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>
#include <utility>
#include <vector>

namespace vellomar {

namespace {

// The event handler of readStageFileFacts. A repeated key counts as its last
// occurrence, as in a parsed object, so each value resets what an earlier one
// of the same key left.
class StageFileReader {
public:
    using Json = nlohmann::json;

    // With any other scope, keyOf maps "tags" and "objects" to Key::other, so both lists are
    // skipped like unknown keys.
    explicit StageFileReader(StageFileScope scope) : m_lists(scope == StageFileScope::all) {}

    // Inside a skipped container every event only counts its depth: the
    // checks below keep that path short, as most of a file is skipped.
    bool null() { return m_skipDepth > 0 || value(Event::null); }
    bool boolean(bool) { return m_skipDepth > 0 || value(Event::other); }
    bool number_integer(Json::number_integer_t v) { return m_skipDepth > 0 || integer(true, v); }
    bool number_unsigned(Json::number_unsigned_t v)
    {
        // An unsigned value above the int64 maximum is passed as not fitting, so a count holding
        // it is treated as a wrong type instead of a wrapped negative number.
        return m_skipDepth > 0
            || integer(v <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()),
                static_cast<std::int64_t>(v));
    }
    bool number_float(Json::number_float_t, const Json::string_t&) { return m_skipDepth > 0 || value(Event::other); }
    bool string(Json::string_t& s)
    {
        if (m_skipDepth > 0)
            return true;
        // Points at the parser's own string, which is dereferenced only within this call (setText,
        // the tag copy and the face type check).
        m_string = &s;
        return value(Event::string);
    }
    bool binary(Json::binary_t&) { return m_skipDepth > 0 || value(Event::other); }
    bool start_object(std::size_t) { return m_skipDepth > 0 ? (++m_skipDepth, true) : value(Event::beginObject); }
    bool start_array(std::size_t) { return m_skipDepth > 0 ? (++m_skipDepth, true) : value(Event::beginArray); }
    bool end_object() { return m_skipDepth > 0 ? (--m_skipDepth, true) : end(); }
    bool end_array() { return m_skipDepth > 0 ? (--m_skipDepth, true) : end(); }
    // Keys inside skipped containers are ignored, so a nested key cannot replace the current key
    // of the context being read.
    bool key(Json::string_t& k)
    {
        if (m_skipDepth == 0)
            readKey(k);
        return true;
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&)
    {
        // Returning false stops the parse; take then reports invalid JSON ahead of any other
        // error.
        m_syntaxError = true;
        return false;
    }

    // What was read, once the parse is over; `stopped` when the parse did
    // not reach the end.
    StageFileFacts take(bool stopped);

private:
    enum class Event { null, string, integer, other, beginObject, beginArray };
    using Text = StageFileFacts::Text;
    using ListState = StageFileFacts::ListState;
    // keyOf decides by context, so "requiredHits" is a prop's count or a face's count depending on
    // where it is read.
    enum class Key {
        other, sport, name, authorName, matchName, tags, createdAt, updatedAt, remoteId, syncedAt, syncedUpdatedAt,
        ownerUserId, tooLargeUpdatedAt, objects, requiredHits,
        faces,
        type
    };
    static Key keyOf(const std::string& k, bool top, bool prop, bool lists);
    enum class Context { top, tags, objects, prop, faces, face };

    bool integer(bool fits, std::int64_t v)
    {
        // Records whether the number fits in int64 before value() runs, so hitsOf can tell a
        // usable count from one that is too large.
        m_integerFits = fits;
        m_integer = v;
        return value(Event::integer);
    }
    void readKey(const Json::string_t& k);
    bool value(Event event);
    bool end();
    void topValue(Event event);
    void propValue(Event event);
    void faceValue(Event event);
    void setText(Text& field, Event event);
    void addToRoundCount(std::int64_t hits);
    // Opens the container of `event` as `context`, or skips it.
    void open(Event event, std::optional<Context> context);

    // Hits of a count value: absent and null give 0, and so does a count
    // below zero, as in the document.
    struct Hits {
        std::int64_t count = 0;
        bool bad = false;
    };
    // E.g. -3 gives a good 0, while 2.0, "2", true or an array give a 0 marked bad; an absent key
    // keeps the default, a good 0.
    Hits hitsOf(Event event) const
    {
        if (event == Event::null)
            return {};
        if (event == Event::integer && m_integerFits)
            return {std::max<std::int64_t>(m_integer, 0), false};
        return {0, true};
    }

    // Contexts being read, innermost last; empty before the top object opens.
    std::vector<Context> m_stack;
    // Depth of nested containers being skipped; while it is above zero, no context, key or fact
    // changes.
    int m_skipDepth = 0;
    // The last key read in the innermost object context; array contexts do not consult it.
    Key m_key = Key::other;
    const Json::string_t* m_string = nullptr;
    std::int64_t m_integer = 0;
    bool m_integerFits = false;

    // Whether "tags" and "objects" are read.
    const bool m_lists;
    StageFileFacts m_facts;
    // Reported by take only when the text was otherwise valid and fully read.
    bool m_notObject = false;
    bool m_syntaxError = false;

    // The prop being read.
    Hits m_propHits;
    // Absent also covers a "faces" of null; bad is any value that is neither null nor an array.
    enum class FacesState { absent, array, bad } m_facesState = FacesState::absent;
    // Counts every element of "faces", objects or not; these three are reset only by a "faces" key
    // and consulted only when m_facesState is array, which needs that key in the current prop.
    std::size_t m_faceCount = 0;
    bool m_facesBad = false;
    // Sum of the paper faces' counts, saturating at the int64 maximum.
    std::int64_t m_paperHits = 0;

    // The face being read.
    bool m_faceIsPaper = false;
    Hits m_faceHits;
};

// Keys arrive only in object contexts, so anything not top is a prop or a face: a prop reads
// "faces", a face reads "type", and both read "requiredHits".
StageFileReader::Key StageFileReader::keyOf(const std::string& k, bool top, bool prop, bool lists)
{
    using K = Key;
    if (top) {
        if (k == "sport") return K::sport;
        if (k == "name") return K::name;
        if (k == "authorName") return K::authorName;
        if (k == "matchName") return K::matchName;
        if (k == "tags") return lists ? K::tags : K::other;
        if (k == "createdAt") return K::createdAt;
        if (k == "updatedAt") return K::updatedAt;
        if (k == "remoteId") return K::remoteId;
        if (k == "syncedAt") return K::syncedAt;
        if (k == "syncedUpdatedAt") return K::syncedUpdatedAt;
        if (k == "ownerUserId") return K::ownerUserId;
        if (k == "tooLargeUpdatedAt") return K::tooLargeUpdatedAt;
        if (k == "objects") return lists ? K::objects : K::other;
        return K::other;
    }
    if (k == "requiredHits") return K::requiredHits;
    if (prop)
        return k == "faces" ? K::faces : K::other;
    return k == "type" ? K::type : K::other;
}

void StageFileReader::readKey(const Json::string_t& k)
{
    if (!m_stack.empty())
        m_key = keyOf(k, m_stack.back() == Context::top, m_stack.back() == Context::prop, m_lists);
}

void StageFileReader::open(Event event, std::optional<Context> context)
{
    // Scalars open nothing; a container either enters `context` or, without one, raises the skip
    // depth so its whole content is ignored.
    if (event != Event::beginObject && event != Event::beginArray)
        return;
    if (context)
        m_stack.push_back(*context);
    else
        ++m_skipDepth;
}

bool StageFileReader::value(Event event)
{
    const bool container = event == Event::beginObject || event == Event::beginArray;
    if (m_skipDepth > 0) {
        if (container)
            ++m_skipDepth;
        return true;
    }
    // The first value decides the root: an object becomes the top context.
    if (m_stack.empty()) {
        if (event == Event::beginObject) {
            m_stack.push_back(Context::top);
        } else {
            // Read on, skipping, so that text that is not JSON at all still
            // says so.
            m_notObject = true;
            open(event, std::nullopt);
        }
        return true;
    }
    switch (m_stack.back()) {
    case Context::top:
        topValue(event);
        break;
    case Context::tags:
        // Each string element is a tag; any other element marks the list as the wrong type, but
        // strings after it are still kept.
        if (event == Event::string)
            m_facts.tags.push_back(QString::fromStdString(*m_string));
        else
            m_facts.tagsState = ListState::wrongType;
        open(event, std::nullopt);
        break;
    case Context::objects:
        // Each object element is a prop; its count and faces state are reset here because the
        // fields are shared across props.
        if (event == Event::beginObject) {
            m_propHits = {};
            m_facesState = FacesState::absent;
            open(event, Context::prop);
        } else {
            m_facts.objectsState = ListState::wrongType;
            open(event, std::nullopt);
        }
        break;
    case Context::prop:
        propValue(event);
        break;
    case Context::faces:
        // Counted before the type check, so a non-object element still makes the faces list count
        // as given, and bad.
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

void StageFileReader::setText(Text& field, Event event)
{
    // A number, boolean or container gives wrongType; Text::value then returns none even if an
    // earlier occurrence left text behind.
    field.state = event == Event::null ? Text::null : event == Event::string ? Text::present : Text::wrongType;
    if (event == Event::string)
        field.text = *m_string;
}

void StageFileReader::topValue(Event event)
{
    switch (m_key) {
    case Key::sport: setText(m_facts.sport, event); break;
    case Key::name: setText(m_facts.name, event); break;
    case Key::authorName: setText(m_facts.authorName, event); break;
    case Key::matchName: setText(m_facts.matchName, event); break;
    case Key::createdAt: setText(m_facts.createdAt, event); break;
    case Key::updatedAt: setText(m_facts.updatedAt, event); break;
    case Key::remoteId: setText(m_facts.remoteId, event); break;
    case Key::syncedAt: setText(m_facts.syncedAt, event); break;
    case Key::syncedUpdatedAt: setText(m_facts.syncedUpdatedAt, event); break;
    case Key::ownerUserId: setText(m_facts.ownerUserId, event); break;
    case Key::tooLargeUpdatedAt: setText(m_facts.tooLargeUpdatedAt, event); break;
    case Key::tags:
        // A repeated "tags" starts over, so only the last occurrence's strings and state remain;
        // null counts as absent.
        m_facts.tags.clear();
        m_facts.tagsState = event == Event::null ? ListState::absent
            : event == Event::beginArray   ? ListState::value
                                           : ListState::wrongType;
        if (event == Event::beginArray) {
            open(event, Context::tags);
            return;
        }
        break;
    case Key::objects:
        // A repeated "objects" likewise discards the earlier round count and state, so only the
        // props of the last array count.
        m_facts.roundCount = 0;
        m_facts.objectsState = event == Event::null ? ListState::absent
            : event == Event::beginArray      ? ListState::value
                                              : ListState::wrongType;
        if (event == Event::beginArray) {
            open(event, Context::objects);
            return;
        }
        break;
    default:
        break;
    }
    // Every value not entered as a context is skipped here, including containers under unknown
    // keys.
    open(event, std::nullopt);
}

void StageFileReader::propValue(Event event)
{
    if (m_key == Key::requiredHits) {
        m_propHits = hitsOf(event);
    } else if (m_key == Key::faces) {
        // Resets the face totals, so a second "faces" key in the same prop replaces the first.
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

void StageFileReader::faceValue(Event event)
{
    // Only the exact string "paper" marks a scored face; null, another text or a non-string leaves
    // the face unscored, and a later "type" overrides an earlier one.
    if (m_key == Key::type)
        m_faceIsPaper = event == Event::string && *m_string == "paper";
    else if (m_key == Key::requiredHits)
        m_faceHits = hitsOf(event);
    open(event, std::nullopt);
}

void StageFileReader::addToRoundCount(std::int64_t hits)
{
    // Saturates, as the document's count does (the counts are never below 0).
    if (__builtin_add_overflow(m_facts.roundCount, hits, &m_facts.roundCount))
        m_facts.roundCount = std::numeric_limits<std::int64_t>::max();
}

bool StageFileReader::end()
{
    if (m_skipDepth > 0) {
        --m_skipDepth;
        return true;
    }
    // Each container that was not skipped pushed a context in value, so this pops its own.
    const Context closed = m_stack.back();
    m_stack.pop_back();
    if (closed == Context::face) {
        // Only paper faces count, so only their counts must be integers.
        if (m_faceIsPaper) {
            if (m_faceHits.bad)
                m_facesBad = true;
            else if (__builtin_add_overflow(m_paperHits, m_faceHits.count, &m_paperHits))
                m_paperHits = std::numeric_limits<std::int64_t>::max();
        }
    } else if (closed == Context::prop) {
        // E.g. faces [{type "paper", requiredHits 2}, {type "noShoot", requiredHits "x"}] add 2
        // and ignore the prop's own count. With faces absent, null or empty, the prop's
        // requiredHits is added, and -3 adds 0. A bad value marks the objects as the wrong type,
        // but reading goes on.
        if (m_facesState == FacesState::bad) {
            m_facts.objectsState = ListState::wrongType;
        } else if (m_facesState == FacesState::array && m_faceCount > 0) {
            if (m_facesBad)
                m_facts.objectsState = ListState::wrongType;
            else
                addToRoundCount(m_paperHits);
        } else if (m_propHits.bad) {
            m_facts.objectsState = ListState::wrongType;
        } else {
            addToRoundCount(m_propHits.count);
        }
    }
    return true;
}

StageFileFacts StageFileReader::take(bool stopped)
{
    // Precedence: a syntax error, then an early stop, then a non-object root; the facts read so
    // far are returned in every case.
    if (m_syntaxError)
        m_facts.error = QStringLiteral("not valid JSON");
    else if (stopped)
        // This reader never stops the parse itself: the nesting limit did.
        m_facts.error = QStringLiteral("nested deeper than %1 levels").arg(json::ParseLimits{}.maxDepth);
    else if (m_notObject)
        m_facts.error = QStringLiteral("not a JSON object");
    return std::move(m_facts);
}

} // namespace

std::optional<QString> StageFileFacts::Text::value() const
{
    // Any state but present, including null and a wrong type, gives none.
    if (state != present)
        return std::nullopt;
    return QString::fromStdString(text);
}

QString StageFileFacts::bookkeepingError() const
{
    if (!error.isEmpty())
        return error;
    // Checks only the sync and time keys, in this fixed order, and names the first wrong one, e.g.
    // "\"syncedAt\" is not a string"; a wrong "name" or "sport" is not reported here.
    const std::pair<const Text*, const char*> keys[] = {
        {&createdAt, "createdAt"},           {&updatedAt, "updatedAt"},
        {&remoteId, "remoteId"},             {&syncedAt, "syncedAt"},
        {&syncedUpdatedAt, "syncedUpdatedAt"}, {&ownerUserId, "ownerUserId"},
        {&tooLargeUpdatedAt, "tooLargeUpdatedAt"}};
    for (const auto& [field, key] : keys) {
        if (field->state == Text::wrongType)
            return QStringLiteral("\"%1\" is not a string").arg(QLatin1String(key));
    }
    return {};
}

StageFileFacts readStageFileFacts(const QByteArray& text, StageFileScope scope)
{
    StageFileReader reader(scope);
    // parseEvents reports whether the parse reached the end; take reads a false result without a
    // syntax error as the nesting limit.
    const bool finished = json::parseEvents(text.constData(), text.constData() + text.size(), reader);
    return reader.take(!finished);
}

} // namespace vellomar
