#include "core/json/json_parse.h"

#include <gtest/gtest.h>

#include <string>

namespace vellomar {
namespace {

using Json = nlohmann::ordered_json;

Json parseText(const std::string& text) { return json::parse(text.data(), text.data() + text.size()); }

// An object of `count` keys "k0".., with "k1" repeated at the end.
std::string objectWithRepeat(int count)
{
    std::string text = "{";
    for (int i = 0; i < count; ++i)
        text += (i ? ",\"k" : "\"k") + std::to_string(i) + "\":" + std::to_string(i);
    return text + ",\"k1\":\"last\"}";
}

// The tree is the one nlohmann's own parser builds, key order and repeated
// keys included, for small objects and for large ones.
TEST(JsonParse, BuildsWhatNlohmannsParserBuilds)
{
    const std::vector<std::string> texts{
        "null", "true", "-0", "1e308", "18446744073709551615", "-9223372036854775808", "0.1", "\"\\u00e9\\ud83c\\udfaf\"",
        "[]", "{}", "[[],{},[{}]]", " {\"b\":1,\"a\":[1,2.5,\"x\",null,{\"c\":{}}]} ",
        "{\"a\":1,\"b\":2,\"a\":3}", objectWithRepeat(8), objectWithRepeat(40),
    };
    for (const std::string& text : texts)
        EXPECT_EQ(parseText(text).dump(), Json::parse(text).dump()) << text;
}

TEST(JsonParse, RefusesWhatIsNotJsonOrBreaksALimit)
{
    struct Case {
        std::string text;
        json::ParseLimits limits;
        json::ParseError::Kind kind;
    };
    const std::vector<Case> cases{
        {"", {}, json::ParseError::Kind::syntax},
        {"[1,]", {}, json::ParseError::Kind::syntax},
        {"{} x", {}, json::ParseError::Kind::syntax},
        {std::string("{}\0x", 4), {}, json::ParseError::Kind::syntax},
        {std::string("{}\0", 3), {}, json::ParseError::Kind::syntax},
        {"1e999", {}, json::ParseError::Kind::numberRange},
        {"[[[0]]]", {2, 100}, json::ParseError::Kind::tooDeep},
        {"[0,0,0]", {512, 3}, json::ParseError::Kind::tooManyValues},
    };
    for (const Case& c : cases) {
        try {
            json::parse(c.text.data(), c.text.data() + c.text.size(), c.limits);
            ADD_FAILURE() << "read " << c.text;
        } catch (const json::ParseError& e) {
            EXPECT_EQ(e.kind(), c.kind) << c.text.substr(0, 20) << ": " << e.what();
        }
    }
    // Exactly at the limits reads.
    EXPECT_NO_THROW(parseText(std::string(512, '[') + std::string(512, ']')));
    const std::string twoZeros = "[0,0]";
    EXPECT_NO_THROW(json::parse(twoZeros.data(), twoZeros.data() + twoZeros.size(), {512, 3}));
}

// Keys added to an object go at the end; an existing key keeps its place.
TEST(JsonParse, SetMemberKeepsOrder)
{
    Json object = parseText("{\"a\":1,\"b\":2}");
    json::setMember(object, "c", 3);
    json::setMember(object, "a", 4);
    EXPECT_EQ(object.dump(), "{\"a\":4,\"b\":2,\"c\":3}");
}

} // namespace
} // namespace vellomar
