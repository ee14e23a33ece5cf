/*
 * Tests the stage scene's JSON in two forms: the text written by encodeStageScene and read by
 * decodeStageScene, and the ordered_json tree from toJson and stageSceneFromJson. It checks that
 * the default scene writes exact text and that a rich scene round-trips byte for byte, with both
 * forms agreeing. It also checks how keys that are absent, null, unknown or from an older schema
 * are read. A failed read must throw DocumentFormatError with a short message that starts with the
 * key path, for example objects[0].faces[1].heightMeters. Cases start from defaultScene() or
 * fullScene(), or from their trees defaultMap() and fullMap(), and change one thing.
 */
#include <gtest/gtest.h>

#include "domain_test_support.h"

#include "core/json/document_format_error.h"
#include "features/stages/domain/stage_scene.h"
#include "features/stages/domain/stage_scene_json.h"

#include <cmath>
#include <functional>
#include <limits>

namespace vellomar {
namespace {

using Json = nlohmann::ordered_json;

// The exact compact text for a new scene. Keys appear in the writer's order, and absent optional
// values are written as null rather than left out. Whole reals such as 25.0 keep their fraction,
// so integers and reals stay distinct in the text.
constexpr const char* kDefaultSceneJson =
    R"({"id":null,"schemaVersion":"3.7","sport":"uspsa","stageType":"fieldCourse","name":"Untitled Stage",)"
    R"("authorName":"","matchName":null,)"
    R"("bay":{"widthYards":25.0,"depthYards":40.0,"bermHeightFeet":8.0,"unit":"yards"},)"
    R"("settings":{"gridSize":1.0,"snapEnabled":true,"showDimensions":true},"objects":[],"runs":[],)"
    R"("brief":{"startPosition":"","pccStartPosition":"","gunReadyCondition":"","procedure":"","strings":[],)"
    R"("scoring":"Comstock","exerciseType":"","roundCount":0,"maximumPoints":0,"scoredHits":"","startStop":"",)"
    R"("penalties":"","rulesName":"","designerMemberNumber":"","setupNotes":"","roNotes":""},)"
    R"("tags":[],"savedViewpoints":[],"createdAt":null,"updatedAt":null,"remoteId":null,"syncedAt":null})";

TEST(StageSceneJson, DefaultSceneWritesTheExactText)
{
    // Both writers must give this text; the tree is dumped with nlohmann's default compact dump.
    EXPECT_EQ(encodeStageScene(defaultScene()).toStdString(), kDefaultSceneJson);
    EXPECT_EQ(toJson(defaultScene()).dump(), kDefaultSceneJson);
    // Reading the text back gives a scene equal to the default, so nothing in it is lost or
    // derived differently.
    EXPECT_EQ(decodeStageScene(QByteArray(kDefaultSceneJson)), defaultScene());
}

TEST(StageSceneJson, FullDocumentRoundTripsByteForByte)
{
    const StageScene scene = fullScene();
    const QByteArray bytes = encodeStageScene(scene);
    // Decoding gives an equal scene, and encoding that again gives the same bytes, so no field is
    // reordered or reformatted across a save and load.
    EXPECT_EQ(decodeStageScene(bytes), scene);
    EXPECT_EQ(encodeStageScene(decodeStageScene(bytes)), bytes);
    // The tree form and the text form agree byte for byte, and re-dumping
    // what was parsed gives the same text.
    EXPECT_EQ(bytesOf(toJson(scene)), bytes);
    EXPECT_EQ(bytesOf(parseJson(bytes)), bytes);
    // The tree reader gives the same scene as the text reader.
    EXPECT_EQ(stageSceneFromJson(parseJson(bytes)), scene);

    const std::string text = bytes.toStdString();
    // Overrides in their own order, keys as decimal integers.
    EXPECT_NE(text.find(R"("overrides":{"5":"wall-2ft","2":"wall-4ft-center-24x24"})"), std::string::npos);
    // UTF-8 written as is; only control characters, quotes and backslashes escaped.
    EXPECT_NE(text.find("\"Stage 7 \xE2\x80\x94 El Presidente \xC3\x97 2 \xF0\x9F\x8E\xAF\""), std::string::npos);
    // The raw literal holds the JSON escapes as they appear in the output, not the characters they
    // stand for.
    EXPECT_NE(text.find(R"("Spring \\ Classic\n2024\t)"), std::string::npos);
    EXPECT_NE(text.find(R"(Zo)" "\xC3\xAB" R"( \"Z\" O'Neil)"), std::string::npos);
    EXPECT_NE(text.find(R"(Reset steel \u0001 after)"), std::string::npos);
    // Whole reals keep a fraction, others their shortest exact form.
    EXPECT_NE(text.find(R"("x":1e-07,"y":-25.125)"), std::string::npos);
    EXPECT_NE(text.find(R"("x":123456789.125,"y":-0.5)"), std::string::npos);
    // A zero real is still written with its fraction.
    EXPECT_NE(text.find(R"("bermHeightFeet":0.0)"), std::string::npos);
}

// Lone surrogates cannot be encoded as UTF-8, so each becomes U+FFFD. The string stays readable
// rather than the write failing, and both writers agree.
TEST(StageSceneJson, BrokenUtf16IsWrittenAsReplacementCharacters)
{
    StageScene scene = defaultScene();
    scene.name = QStringLiteral("a") + QChar(0xD800) + QStringLiteral("b") + QChar(0xDC00);
    const QByteArray bytes = encodeStageScene(scene);
    EXPECT_EQ(bytesOf(toJson(scene)), bytes);
    EXPECT_EQ(decodeStageScene(bytes).name, u8("a\uFFFDb\uFFFD"));
}

// Each part has its own writer and reader, and they round-trip on their own, outside a whole
// scene. The index picks an element past the first so the reader is not tied to position 0.
TEST(StageSceneJson, PartWritersAndReadersMatch)
{
    const StageScene scene = fullScene();
    EXPECT_EQ(bayFromJson(toJson(scene.bay)), scene.bay);
    EXPECT_EQ(stageSettingsFromJson(toJson(scene.settings)), scene.settings);
    EXPECT_EQ(stageBriefFromJson(toJson(scene.brief)), scene.brief);
    EXPECT_EQ(procedureStringFromJson(toJson(scene.brief.strings[1])), scene.brief.strings[1]);
    EXPECT_EQ(savedViewpointFromJson(toJson(scene.savedViewpoints[1])), scene.savedViewpoints[1]);
    EXPECT_EQ(propInstanceFromJson(toJson(scene.objects[0])), scene.objects[0]);
    EXPECT_EQ(targetFaceFromJson(toJson(scene.objects[0].faces[1])), scene.objects[0].faces[1]);
    EXPECT_EQ(propRunFromJson(toJson(scene.runs[0])), scene.runs[0]);
    EXPECT_EQ(runVertexFromJson(toJson(scene.runs[0].vertices[1])), scene.runs[0].vertices[1]);
    // The face writer puts keys in a fixed order, writes -30.0 with its fraction, and writes 0
    // hits as an integer.
    EXPECT_EQ(toJson(scene.objects[0].faces[1]).dump(),
        R"({"id":"f2","type":"noShoot","heightMeters":0.381,"faceRotationDegrees":-30.0,"requiredHits":0,)"
        R"("hardCoverPattern":"head_only"})");
}

// The default document as a JSON map, to which a case applies its change.
Json defaultMap() { return toJson(defaultScene()); }

// The full scene as a tree. The bad-input cases index into its objects, faces, runs, vertices,
// strings, tags and viewpoints.
Json fullMap() { return toJson(fullScene()); }

// Missing keys, null values and empty objects all read as the default value wherever a field has
// one.
TEST(StageSceneJson, OptionalAndDefaultKeysMayBeAbsentOrNull)
{
    Json map = defaultMap();
    map.erase("authorName");
    map.erase("runs");
    map.erase("tags");
    map["savedViewpoints"] = nullptr;
    // Empty bay and brief objects, and a null gridSize, still rebuild the defaults field by field.
    map["brief"] = Json::object();
    map["bay"] = Json::object();
    map["settings"] = {{"gridSize", nullptr}};
    EXPECT_EQ(decodeStageScene(bytesOf(map)), defaultScene());

    // Integer JSON numbers are read into real fields.
    Json viewpoint = {{"id", "v"}, {"name", "n"}, {"x", 1}, {"y", -2}};
    SavedViewpoint expected{.id = QStringLiteral("v"), .name = QStringLiteral("n"), .x = 1.0, .y = -2.0};
    EXPECT_EQ(savedViewpointFromJson(viewpoint), expected);

    // A prop without requiredHits reads 2 hits. Without locked, runId, hardCoverPattern or faces
    // it reads unlocked, with no run, no pattern and no faces.
    Json prop = {{"id", "p"}, {"libraryPropId", "chair-brown"}, {"x", 1}, {"y", 0}, {"propNumber", ""}};
    const PropInstance read = propInstanceFromJson(prop);
    EXPECT_EQ(read.requiredHits, 2);
    EXPECT_EQ(read.x, 1.0);
    EXPECT_FALSE(read.locked || read.runId || read.hardCoverPattern);
    EXPECT_TRUE(read.faces.empty());
}

// Integer fields accept reals and cut the fraction toward zero: 2.7 gives 2 and -2.7 gives -2. The
// 64-bit extremes are read exactly, and -9.2e18 is still inside the range.
TEST(StageSceneJson, NumbersReadByTheirFieldKind)
{
    const struct {
        Json value;
        std::int64_t expected;
    } integers[] = {
        {3.0, 3},
        {2.7, 2},
        {-2.7, -2},
        {7, 7},
        {9223372036854775807LL, std::numeric_limits<std::int64_t>::max()},
        {-9223372036854775807LL - 1, std::numeric_limits<std::int64_t>::min()},
        {-9.2e18, -9200000000000000000LL},
    };
    for (const auto& c : integers) {
        // heightMeters is set because a face cannot be read without it.
        Json face = {{"id", "f"}, {"type", "paper"}, {"heightMeters", 1}, {"requiredHits", c.value}};
        EXPECT_EQ(targetFaceFromJson(face).requiredHits, c.expected) << c.value.dump();
    }
    Json face = {{"id", "f"}, {"type", "paper"}, {"heightMeters", 1}};
    EXPECT_EQ(targetFaceFromJson(face).heightMeters, 1.0);
    // A document that leaves out runs, tags and viewpoints, with empty bay, settings and brief,
    // still reads, and its sport is taken from the text.
    EXPECT_EQ(decodeStageScene(R"({"schemaVersion":"3.7","sport":"steelChallenge","stageType":"standards",)"
                               R"("name":"n","bay":{},"settings":{},"objects":[],"brief":{}})")
                  .sport,
        StageSport::steelChallenge);
}

// Override keys are text in JSON and indexes in memory, and writing turns them back into decimal
// text.
TEST(StageSceneJson, OverrideKeysReadAsIndexesAndWriteBack)
{
    Json run = {{"id", "r"}, {"kitId", "k"}, {"vertices", Json::array()}, {"overrides", {{"2", "wall-4ft"}}}};
    const PropRun read = propRunFromJson(run);
    ASSERT_NE(read.overrides.find(2), nullptr);
    EXPECT_EQ(*read.overrides.find(2), QStringLiteral("wall-4ft"));
    EXPECT_EQ(toJson(read)["overrides"].dump(), R"({"2":"wall-4ft"})");

    // "-1" is a valid key. "007" and "7" name the same index 7, and the later key's value "c" is
    // the one kept.
    run["overrides"] = {{"-1", "a"}, {"007", "b"}, {"7", "c"}};
    const PropRun padded = propRunFromJson(run);
    EXPECT_EQ(padded.overrides, (RunOverrides{{-1, QStringLiteral("a")}, {7, QStringLiteral("c")}}));
}

// Unknown keys at any depth are ignored on reading, so re-encoding gives exactly the known
// document with none of them.
TEST(StageSceneJson, UnknownKeysAreDroppedAtEveryLevel)
{
    Json map = fullMap();
    map["futureFeature"] = {{"a", 1}};
    map["bay"]["slope"] = 3;
    map["settings"]["theme"] = "dark";
    map["brief"]["extra"] = nullptr;
    map["brief"]["strings"][0]["par"] = 5;
    map["objects"][0]["colour"] = "red";
    map["objects"][0]["faces"][0]["scoringZone"] = "A";
    map["runs"][0]["style"] = 1;
    map["runs"][0]["vertices"][0]["z"] = 1.0;
    map["savedViewpoints"][0]["fov"] = 60;
    const QByteArray rewritten = encodeStageScene(decodeStageScene(bytesOf(map)));
    EXPECT_EQ(rewritten, encodeStageScene(fullScene()));
}

// Migration runs on the raw tree before any field is read. A 3.2 document comes out at 3.7, and
// this popper's requiredHits 9 becomes 1.
TEST(StageSceneJson, TheReaderRunsTheMigrationFirst)
{
    Json map = defaultMap();
    map["schemaVersion"] = "3.2";
    map["objects"] = Json::array({{{"id", "p"}, {"libraryPropId", "steel-popper-standard"}, {"x", 0}, {"y", 0},
        {"propNumber", "S1"}, {"requiredHits", 9}}});
    const StageScene scene = decodeStageScene(bytesOf(map));
    EXPECT_EQ(scene.schemaVersion, QStringLiteral("3.7"));
    EXPECT_EQ(scene.objects.at(0).requiredHits, 1);
    // The tree reader migrates the same way, so both readers give one scene.
    EXPECT_EQ(stageSceneFromJson(map), scene);
    // A version no step names is read as it stands.
    map["schemaVersion"] = "4.0";
    // A version no migration step names is neither raised nor refused.
    EXPECT_EQ(decodeStageScene(bytesOf(map)).schemaVersion, QStringLiteral("4.0"));
}

// One bad-input case. change edits a fresh full tree, and message is the text the error must
// contain; nullptr means the read must succeed.
struct BadInput {
    const char* name;
    std::function<void(Json&)> change;
    const char* message;
};

// Any bad value fails the whole read rather than leaving a default in its place. The message names
// the full key path with array indexes and says what was expected, what was found, or that the key
// is missing.
TEST(StageSceneJson, BadInputFailsTheWholeReadNamingTheKey)
{
    const BadInput cases[] = {
        {"objects missing", [](Json& m) { m.erase("objects"); }, "objects: expected an array, but the key is missing"},
        {"objects null", [](Json& m) { m["objects"] = nullptr; }, "objects: expected an array, got null"},
        {"objects not an array", [](Json& m) { m["objects"] = Json::object(); }, "objects: expected an array, got an object"},
        {"one object not an object", [](Json& m) { m["objects"][1] = 5; }, "objects[1]: expected an object, got a number"},
        {"propNumber null", [](Json& m) { m["objects"][2]["propNumber"] = nullptr; },
            "objects[2].propNumber: expected a string, got null"},
        {"face without heightMeters", [](Json& m) { m["objects"][0]["faces"][1].erase("heightMeters"); },
            "objects[0].faces[1].heightMeters: expected a number, but the key is missing"},
        {"x as text", [](Json& m) { m["objects"][0]["x"] = "1.5"; }, "objects[0].x: expected a number, got a string"},
        {"rotation as flag", [](Json& m) { m["objects"][0]["rotationDegrees"] = true; },
            "objects[0].rotationDegrees: expected a number, got a boolean"},
        {"locked as number", [](Json& m) { m["objects"][0]["locked"] = 1; },
            "objects[0].locked: expected a boolean, got a number"},
        {"runId as number", [](Json& m) { m["objects"][0]["runId"] = 3; },
            "objects[0].runId: expected a string or null, got a number"},
        {"requiredHits as text", [](Json& m) { m["objects"][0]["requiredHits"] = "2"; },
            "objects[0].requiredHits: expected an integer, got a string"},
        {"faces not an array", [](Json& m) { m["objects"][0]["faces"] = Json::object(); },
            "objects[0].faces: expected an array, got an object"},
        {"sport in capitals", [](Json& m) { m["sport"] = "USPSA"; },
            R"(sport: "USPSA" is not one of the supported values: uspsa, idpa, ipsc, steelChallenge)"},
        {"sport null", [](Json& m) { m["sport"] = nullptr; },
            "sport: a value must be provided. Supported values: uspsa, idpa, ipsc, steelChallenge"},
        {"sport a number", [](Json& m) { m["sport"] = 2; }, "sport: expected a string naming one of uspsa, idpa"},
        {"stageType missing", [](Json& m) { m.erase("stageType"); },
            "stageType: a value must be provided. Supported values: fieldCourse, standards, shortCourse, "
            "medCourse, classifier"},
        {"face type unknown", [](Json& m) { m["objects"][0]["faces"][0]["type"] = "noshoot"; },
            R"(objects[0].faces[0].type: "noshoot" is not one of the supported values: paper, noShoot)"},
        {"name missing", [](Json& m) { m.erase("name"); }, "name: expected a string, but the key is missing"},
        {"schemaVersion null", [](Json& m) { m["schemaVersion"] = nullptr; m["objects"] = Json::array(); },
            // Null counts as "1.0", which migrates; what is left reads.
            nullptr},
        {"authorName a flag", [](Json& m) { m["authorName"] = false; }, "authorName: expected a string, got a boolean"},
        {"matchName a number", [](Json& m) { m["matchName"] = 1; }, "matchName: expected a string or null, got a number"},
        {"bay a string", [](Json& m) { m["bay"] = "25x40"; }, "bay: expected an object, got a string"},
        {"bay width as text", [](Json& m) { m["bay"]["widthYards"] = "25"; }, "bay.widthYards: expected a number, got a string"},
        {"settings missing", [](Json& m) { m.erase("settings"); }, "settings: expected an object, but the key is missing"},
        {"snap as number", [](Json& m) { m["settings"]["snapEnabled"] = 1; },
            "settings.snapEnabled: expected a boolean, got a number"},
        {"brief null", [](Json& m) { m["brief"] = nullptr; }, "brief: expected an object, got null"},
        {"round count as text", [](Json& m) { m["brief"]["roundCount"] = "12"; },
            "brief.roundCount: expected an integer, got a string"},
        {"string name a number", [](Json& m) { m["brief"]["strings"][1]["name"] = 7; },
            "brief.strings[1].name: expected a string, got a number"},
        {"strings element not an object", [](Json& m) { m["brief"]["strings"][0] = "String 1"; },
            "brief.strings[0]: expected an object, got a string"},
        {"tags an object", [](Json& m) { m["tags"] = Json::object(); }, "tags: expected an array, got an object"},
        {"tag a number", [](Json& m) { m["tags"][2] = 1; }, "tags[2]: expected a string, got a number"},
        {"tag null", [](Json& m) { m["tags"][0] = nullptr; }, "tags[0]: expected a string, got null"},
        {"viewpoint without x", [](Json& m) { m["savedViewpoints"][1].erase("x"); },
            "savedViewpoints[1].x: expected a number, but the key is missing"},
        {"viewpoints a string", [](Json& m) { m["savedViewpoints"] = "none"; },
            "savedViewpoints: expected an array, got a string"},
        {"runs an object", [](Json& m) { m["runs"] = Json::object(); }, "runs: expected an array, got an object"},
        {"run without vertices", [](Json& m) { m["runs"][0].erase("vertices"); },
            "runs[0].vertices: expected an array, but the key is missing"},
        {"vertex y null", [](Json& m) { m["runs"][0]["vertices"][2]["y"] = nullptr; },
            "runs[0].vertices[2].y: expected a number, got null"},
        {"run closed as text", [](Json& m) { m["runs"][0]["closed"] = "yes"; },
            "runs[0].closed: expected a boolean, got a string"},
        {"overrides an array", [](Json& m) { m["runs"][0]["overrides"] = Json::array(); },
            "runs[0].overrides: expected an object, got an array"},
        {"override value a number", [](Json& m) { m["runs"][0]["overrides"]["2"] = 4; },
            "runs[0].overrides.2: expected a string, got a number"},
        {"override value null", [](Json& m) { m["runs"][0]["overrides"]["5"] = nullptr; },
            "runs[0].overrides.5: expected a string, got null"},
        {"createdAt a number", [](Json& m) { m["createdAt"] = 1700000000; },
            "createdAt: expected a string or null, got a number"},
        {"top level an array", [](Json& m) { m = Json::array({1}); }, "document: expected an object, got an array"},
    };
    // Each case gets its own copy of the full tree so edits never leak into the next case.
    for (const BadInput& c : cases) {
        Json map = fullMap();
        c.change(map);
        // A null message marks a case that must read without error.
        if (!c.message) {
            EXPECT_NO_THROW(decodeStageScene(bytesOf(map))) << c.name;
            continue;
        }
        try {
            decodeStageScene(bytesOf(map));
            ADD_FAILURE() << c.name << ": read without error";
        } catch (const DocumentFormatError& error) {
            // Containment rather than equality, so the message may carry more detail after the
            // checked part.
            EXPECT_NE(std::string(error.what()).find(c.message), std::string::npos)
                << c.name << ": " << error.what();
        }
        // The tree reader gives the same verdict.
        EXPECT_THROW(stageSceneFromJson(map), DocumentFormatError) << c.name;
    }
}

// Each bad key is added beside the valid overrides of the first run. Signs other than a single
// leading minus, spaces, fractions, hex, exponents, empty text and values past 64 bits are all
// refused.
TEST(StageSceneJson, OverrideKeysMustBeWholeDecimalNumbers)
{
    for (const char* key : {"two", "", "1.5", " 2", "2 ", "+2", "0x2", "2e1", "--1", "99999999999999999999"}) {
        Json map = fullMap();
        map["runs"][0]["overrides"][key] = "wall-2ft";
        try {
            decodeStageScene(bytesOf(map));
            ADD_FAILURE() << "key '" << key << "' was read";
        } catch (const DocumentFormatError& error) {
            EXPECT_NE(std::string(error.what()).find("runs[0].overrides: key"), std::string::npos) << error.what();
            EXPECT_NE(std::string(error.what()).find("is not a whole decimal number"), std::string::npos)
                << error.what();
        }
    }
}

// Integers that do not fit 64 bits are refused rather than clamped or wrapped. Reals beyond double
// range fail while the text is parsed, before any field is read.
TEST(StageSceneJson, NumbersBeyondTheirRangeFailInsteadOfMisreading)
{
    const struct {
        const char* name;
        const char* text;
        const char* message;
    } cases[] = {
        {"integer field 1e300", R"("requiredHits":1e300)", "objects[0].requiredHits: expected an integer in the 64-bit range"},
        {"integer field -1e19", R"("requiredHits":-1e19)", "objects[0].requiredHits: expected an integer in the 64-bit range"},
        {"integer field 2^63", R"("requiredHits":9223372036854775808)",
            "objects[0].requiredHits: expected an integer in the 64-bit range"},
        {"integer beyond uint64", R"("requiredHits":123456789012345678901234567890)",
            "objects[0].requiredHits: expected an integer in the 64-bit range"},
        {"real beyond double", R"("requiredHits":2,"x":1e400)", "document: not valid JSON (a number is out of range)"},
        {"long real beyond double", R"("requiredHits":2,"x":1)" "000000000000000000000000000000000000000000000000000000"
                                    "000000000000000000000000000000000000000000000000000000000000000000000000000000"
                                    "000000000000000000000000000000000000000000000000000000000000000000000000000000"
                                    "000000000000000000000000000000000000000000000000000000000000000000000000000000"
                                    "000000000000000000000000000000000000000000000000000000000000000000000000000e9",
            "document: not valid JSON (a number is out of range)"},
    };
    // The full scene's own text, so each case edits valid, known output.
    const std::string base = encodeStageScene(fullScene()).toStdString();
    for (const auto& c : cases) {
        // Replace the first prop's "requiredHits":2 (and with it x, via a later duplicate key).
        std::string text = base;
        // In the writer's key order, requiredHits is followed by runId in each prop. The first
        // match is therefore the first prop, which is objects[0] in the messages.
        const std::string needle = R"("requiredHits":2,"runId")";
        const std::size_t at = text.find(needle);
        ASSERT_NE(at, std::string::npos);
        // The cases that add "x" make a second x key inside that prop.
        text.replace(at, needle.size(), std::string(c.text) + R"(,"runId")");
        try {
            decodeStageScene(QByteArray::fromStdString(text));
            ADD_FAILURE() << c.name << ": read without error";
        } catch (const DocumentFormatError& error) {
            EXPECT_NE(std::string(error.what()).find(c.message), std::string::npos) << c.name << ": " << error.what();
            // Messages stay short even when the offending number is hundreds of digits long.
            EXPECT_LT(std::string(error.what()).size(), 120u) << c.name;
        }
    }
    // A tree built in code can hold a non-finite real; the reader refuses it
    // rather than produce a document that cannot be saved.
    Json map = fullMap();
    // Only a tree built in code can hold infinity; JSON text has no way to write it.
    map["objects"][3]["y"] = std::numeric_limits<double>::infinity();
    try {
        stageSceneFromJson(map);
        ADD_FAILURE() << "infinite y read";
    } catch (const DocumentFormatError& error) {
        EXPECT_NE(std::string(error.what()).find("objects[3].y: expected a finite number"), std::string::npos)
            << error.what();
    }
}

// Text that does not parse, or that parses to the wrong type, fails with a short message. A very
// long value is shortened, so the message stays under 200 characters.
TEST(StageSceneJson, BadTextGivesAShortClearError)
{
    // 5000 characters, so any message that copied the value whole would break the length check.
    const std::string longValue(5000, 'Q');
    const struct {
        const char* name;
        std::string text;
        const char* message;
    } cases[] = {
        {"empty", "", "document: not valid JSON"},
        {"not JSON", "{\"id\": nul", "document: not valid JSON"},
        {"truncated", encodeStageScene(fullScene()).left(200).toStdString(), "document: not valid JSON"},
        {"broken long string", "{\"name\": \"" + longValue, "document: not valid JSON"},
        {"invalid UTF-8", "{\"name\": \"\xC3\x28\"}", "document: not valid JSON"},
        {"bytes after a NUL", encodeStageScene(fullScene()).toStdString() + std::string("\0{\"x\":1}", 8),
            "document: not valid JSON"},
        {"a number", "3.7", "document: expected an object, got a number"},
        {"numeric schema version", R"({"schemaVersion":3.7,"sport":"uspsa"})",
            "schemaVersion: expected a string, got a number"},
        {"long unknown sport", R"({"schemaVersion":"3.7","sport":")" + longValue + "\"}",
            "sport: \"QQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQ\xE2\x80\xA6\" is not one of the supported values"},
    };
    for (const auto& c : cases) {
        try {
            decodeStageScene(QByteArray::fromStdString(c.text));
            ADD_FAILURE() << c.name << ": read without error";
        } catch (const DocumentFormatError& error) {
            EXPECT_NE(std::string(error.what()).find(c.message), std::string::npos) << c.name << ": " << error.what();
            EXPECT_LT(std::string(error.what()).size(), 200u) << c.name;
        }
    }
}

// Writing refuses NaN and the infinities and names the key path and the value found. A saved file
// can never hold a number it cannot read back.
TEST(StageSceneJson, NonFiniteRealsAreRefusedByTheWriter)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        const char* name;
        std::function<void(StageScene&)> change;
        const char* message;
    } cases[] = {
        {"bay width NaN", [&](StageScene& s) { s.bay.widthYards = nan; },
            "bay.widthYards: a real must be finite to be written, got NaN"},
        {"face height infinite", [&](StageScene& s) { s.objects[0].faces[2].heightMeters = inf; },
            "objects[0].faces[2].heightMeters: a real must be finite to be written, got Infinity"},
        {"vertex x minus infinity", [&](StageScene& s) { s.runs[0].vertices[1].x = -inf; },
            "runs[0].vertices[1].x: a real must be finite to be written, got -Infinity"},
        {"viewpoint polar NaN", [&](StageScene& s) { s.savedViewpoints[1].orbitPolar = nan; },
            "savedViewpoints[1].orbitPolar: a real must be finite"},
        {"grid NaN", [&](StageScene& s) { s.settings.gridSize = nan; }, "settings.gridSize: a real must be finite"},
    };
    for (const auto& c : cases) {
        StageScene scene = fullScene();
        c.change(scene);
        // Both writers are tried with the same change, so each must check finiteness itself.
        for (int form = 0; form < 2; ++form) {
            try {
                if (form == 0)
                    encodeStageScene(scene);
                else
                    toJson(scene);
                ADD_FAILURE() << c.name << ": written";
            } catch (const DocumentFormatError& error) {
                EXPECT_NE(std::string(error.what()).find(c.message), std::string::npos)
                    << c.name << ": " << error.what();
            }
        }
    }
}

} // namespace
} // namespace vellomar
