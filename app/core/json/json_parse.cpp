#include "core/json/json_parse.h"

#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace vellomar::json {

namespace {

using Json = nlohmann::ordered_json;
using Members = std::vector<std::pair<std::string, Json>>;

// Builds the tree from the parser's events, bottom up: an object's members
// gather in a list of their own and become the object, sized once, when it
// closes; an array grows in place (its elements move as it grows).
class TreeBuilder {
public:
    explicit TreeBuilder(const ParseLimits& limits) : m_limits(limits) {}

    bool null() { return scalar(Json(nullptr)); }
    bool boolean(bool value) { return scalar(Json(value)); }
    bool number_integer(Json::number_integer_t value) { return scalar(Json(value)); }
    bool number_unsigned(Json::number_unsigned_t value) { return scalar(Json(value)); }
    bool number_float(Json::number_float_t value, const Json::string_t&) { return scalar(Json(value)); }
    bool string(Json::string_t& value) { return scalar(Json(std::move(value))); }
    // Text JSON has no binary values.
    bool binary(Json::binary_t&) { return fail(ParseError::Kind::syntax, 0); }

    bool start_object(std::size_t) { return open(true); }
    bool start_array(std::size_t) { return open(false); }

    bool key(Json::string_t& name)
    {
        m_frames[m_depth - 1].members.emplace_back(std::move(name), Json());
        return true;
    }

    bool end_object()
    {
        Frame& frame = m_frames[--m_depth];
        Json object(Json::value_t::object);
        fillObject(object.get_ref<Json::object_t&>(), frame.members);
        frame.members.clear();
        place(std::move(object));
        return true;
    }

    bool end_array()
    {
        Frame& frame = m_frames[--m_depth];
        place(std::move(frame.array));
        return true;
    }

    bool parse_error(std::size_t position, const std::string&, const nlohmann::detail::exception& error)
    {
        // 406: a number literal that does not fit a double.
        return fail(error.id == 406 ? ParseError::Kind::numberRange : ParseError::Kind::syntax, position);
    }

    Json take() { return std::move(m_root); }
    const ParseError& error() const { return m_error; }

private:
    struct Frame {
        bool isObject = false;
        Json array;
        // Kept between siblings at this depth, so its room is reused.
        Members members;
    };

    bool fail(ParseError::Kind kind, std::size_t byte)
    {
        std::string message;
        switch (kind) {
        case ParseError::Kind::syntax:
            message = "not valid JSON (error at byte " + std::to_string(byte) + ")";
            break;
        case ParseError::Kind::numberRange: message = "not valid JSON (a number is out of range)"; break;
        case ParseError::Kind::tooDeep:
            message = "nested deeper than " + std::to_string(m_limits.maxDepth) + " levels";
            break;
        case ParseError::Kind::tooManyValues:
            message = "more than " + std::to_string(m_limits.maxValues) + " values";
            break;
        }
        m_error = ParseError(kind, byte, message);
        return false;
    }

    bool count()
    {
        if (++m_values > m_limits.maxValues)
            return fail(ParseError::Kind::tooManyValues, 0);
        return true;
    }

    bool scalar(Json&& value)
    {
        if (!count())
            return false;
        place(std::move(value));
        return true;
    }

    bool open(bool isObject)
    {
        if (m_depth == m_limits.maxDepth)
            return fail(ParseError::Kind::tooDeep, 0);
        if (!count())
            return false;
        if (m_depth == m_frames.size())
            m_frames.emplace_back();
        Frame& frame = m_frames[m_depth++];
        frame.isObject = isObject;
        if (!isObject)
            frame.array = Json(Json::value_t::array);
        return true;
    }

    void place(Json&& value)
    {
        if (m_depth == 0) {
            m_root = std::move(value);
            return;
        }
        Frame& parent = m_frames[m_depth - 1];
        if (parent.isObject)
            parent.members.back().second = std::move(value);
        else
            parent.array.get_ref<Json::array_t&>().push_back(std::move(value));
    }

    // Moves `members` into `object` in order; a repeated key keeps its first
    // place and takes the later value.
    static void fillObject(Json::object_t& object, Members& members)
    {
        // The ordered map is a vector of pairs with a constant key, which it
        // copies rather than moves when it grows: it is sized once here.
        object.reserve(members.size());
        constexpr std::size_t kScanLimit = 16;
        if (members.size() <= kScanLimit) {
            for (auto& [name, value] : members) {
                auto it = object.begin();
                while (it != object.end() && it->first != name)
                    ++it;
                if (it != object.end())
                    it->second = std::move(value);
                else
                    object.emplace_back(std::move(name), std::move(value));
            }
            return;
        }
        // The keys' text stays where it is: the map does not grow past its room.
        std::unordered_map<std::string_view, std::size_t> index;
        index.reserve(members.size());
        for (auto& [name, value] : members) {
            if (const auto found = index.find(name); found != index.end()) {
                (object.begin() + static_cast<std::ptrdiff_t>(found->second))->second = std::move(value);
                continue;
            }
            object.emplace_back(std::move(name), std::move(value));
            index.emplace(object.back().first, object.size() - 1);
        }
    }

    ParseLimits m_limits;
    std::vector<Frame> m_frames;
    std::size_t m_depth = 0;
    std::size_t m_values = 0;
    Json m_root;
    ParseError m_error{ParseError::Kind::syntax, 0, "not valid JSON"};
};

} // namespace

Json parse(const char* begin, const char* end, const ParseLimits& limits)
{
    if (const char* nul = firstNul(begin, end))
        throw ParseError(ParseError::Kind::syntax, static_cast<std::size_t>(nul - begin),
            "not valid JSON (error at byte " + std::to_string(nul - begin) + ")");
    TreeBuilder builder(limits);
    if (!Json::sax_parse(begin, end, &builder))
        throw builder.error();
    return builder.take();
}

std::size_t countValues(const Json& value)
{
    std::size_t count = 1;
    if (value.is_object()) {
        for (const auto& member : value.get_ref<const Json::object_t&>())
            count += countValues(member.second);
    } else if (value.is_array()) {
        for (const Json& element : value.get_ref<const Json::array_t&>())
            count += countValues(element);
    }
    return count;
}

void setMember(Json& object, const std::string& key, Json value)
{
    Json::object_t& map = object.get_ref<Json::object_t&>();
    for (auto& member : map) {
        if (member.first == key) {
            member.second = std::move(value);
            return;
        }
    }
    if (map.size() == map.capacity()) {
        // Grown by hand: the map's own growth would copy every member.
        Json::object_t grown;
        grown.reserve(map.size() + map.size() / 2 + 1);
        for (auto& member : map)
            grown.emplace_back(member.first, std::move(member.second));
        map.swap(grown);
    }
    map.emplace_back(key, std::move(value));
}

} // namespace vellomar::json
