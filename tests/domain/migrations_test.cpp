/*
 * Checks migrateScene, which brings an old stage document up to schema 3.7 by running each step
 * newer than the document's version. Below 3.3 it resets requiredHits from the catalogue, below
 * 3.4 it turns hard-cover overlay pictures into patterns, and below 3.5 it empties runs. The tests
 * stamp a version on one shared old document and compare the result field by field and key by key,
 * since ordered_json keeps insertion order. They also check that sceneNeedsMigration agrees, that
 * decodeStageScene accepts or rejects the same inputs, and that malformed input raises
 * DocumentFormatError naming the offending path.
 */
#include <gtest/gtest.h>

#include "domain_test_support.h"

#include "core/json/document_format_error.h"
#include "features/stages/domain/migrations.h"
#include "features/stages/domain/stage_scene.h"

#include <functional>

namespace vellomar {
namespace {

using Json = nlohmann::ordered_json;

// Builds a prop with the five keys every object starts with, in a fixed order, so the key-order
// checks know where added keys must land.
Json prop(const char* id, const char* libraryPropId)
{
    return Json{{"id", id}, {"libraryPropId", libraryPropId}, {"x", 0.0}, {"y", -1.0}, {"propNumber", ""}};
}

// An old document as earlier versions wrote it: no "schemaVersion" key
// unless the case sets one.
Json oldDocument()
{
    Json objects = Json::array();
    Json target = prop("a", "uspsa-target-brown");
    target["requiredHits"] = 5;
    objects.push_back(target);
    objects.push_back(prop("b", "steel-popper-standard"));
    Json covered = prop("c", "uspsa-target-brown");
    covered["hardCoverOverlayAsset"] = "assets/overlays/hardcover_zebra.png";
    covered["runId"] = "run-1";
    objects.push_back(covered);
    // Object "a" shows the hit repair overwriting a stored value, "b" shows it adding a missing
    // one, and "c" shows overlay conversion while its runId must survive the dropping of runs.
    return Json{{"sport", "uspsa"}, {"stageType", "fieldCourse"}, {"name", "Old"}, {"bay", Json::object()},
        {"settings", Json::object()}, {"objects", objects}, {"runs", Json::array({{{"legacy", true}}})},
        {"brief", Json::object()}};
}

// Returns keys in stored order; with ordered_json that is insertion order, which is what the order
// assertions compare.
std::vector<std::string> keysOf(const Json& object)
{
    std::vector<std::string> keys;
    for (const auto& item : object.items())
        keys.push_back(item.key());
    return keys;
}

TEST(Migrations, ADocumentWithoutVersionPassesEveryStep)
{
    const Json input = oldDocument();
    const Json before = input;
    const Json migrated = migrateScene(input);
    // Comparing with the earlier copy shows the migration leaves its argument as it was.
    EXPECT_EQ(input, before);

    EXPECT_EQ(migrated["schemaVersion"], "3.7");
    // Step 5 overwrites the 5 that step 2 kept.
    EXPECT_EQ(migrated["objects"][0]["requiredHits"], 2);
    // The popper had no requiredHits, so the repair appends the catalogue's 1 after the existing
    // keys.
    EXPECT_EQ(migrated["objects"][1]["requiredHits"], 1);
    // The zebra picture maps to the tuxedo pattern, as the table in OverlayPicturesBecomePatterns
    // lists.
    EXPECT_EQ(migrated["objects"][2]["hardCoverPattern"], "tuxedo");
    EXPECT_FALSE(migrated["objects"][2].contains("hardCoverOverlayAsset"));
    // The legacy run entry is gone, but the key stays as an empty array.
    EXPECT_EQ(migrated["runs"], Json::array());
    // Keys keep their order; new keys go at the end.
    EXPECT_EQ(keysOf(migrated), (std::vector<std::string>{"sport", "stageType", "name", "bay", "settings",
                                    "objects", "runs", "brief", "schemaVersion"}));
    EXPECT_EQ(keysOf(migrated["objects"][1]),
        (std::vector<std::string>{"id", "libraryPropId", "x", "y", "propNumber", "requiredHits"}));
    EXPECT_EQ(keysOf(migrated["objects"][2]), (std::vector<std::string>{"id", "libraryPropId", "x", "y",
                                                  "propNumber", "runId", "requiredHits", "hardCoverPattern"}));

    // Decoding the unmigrated bytes succeeds and keeps the prop's runId, so emptying runs does not
    // strip run references from props.
    const StageScene scene = decodeStageScene(bytesOf(input));
    EXPECT_EQ(scene.objects.size(), 3u);
    EXPECT_EQ(scene.objects[2].runId, std::optional<QString>(QStringLiteral("run-1")));
}

TEST(Migrations, EachVersionRunsTheStepsFromItsOwnOn)
{
    // Each row marks which steps a document at that version must go through. A step runs for every
    // version below the one that introduced it, so the flags turn false from 3.3, 3.4 and 3.5 on.
    const struct {
        const char* version;
        bool hitsRepaired;
        bool overlayConverted;
        bool runsEmptied;
    } cases[] = {
        {"1.0", true, true, true},
        {"2.0", true, true, true},
        {"3.0", true, true, true},
        {"3.1", true, true, true},
        {"3.2", true, true, true},
        {"3.3", false, true, true},
        {"3.4", false, false, true},
        {"3.5", false, false, false},
        {"3.6", false, false, false},
    };
    for (const auto& c : cases) {
        Json input = oldDocument();
        input["schemaVersion"] = c.version;
        const Json migrated = migrateScene(input);
        EXPECT_EQ(migrated["schemaVersion"], "3.7") << c.version;
        // Without the repair, object "a" keeps the 5 that oldDocument gave it.
        EXPECT_EQ(migrated["objects"][0]["requiredHits"], c.hitsRepaired ? 2 : 5) << c.version;
        EXPECT_EQ(migrated["objects"][1].contains("requiredHits"), c.hitsRepaired) << c.version;
        EXPECT_EQ(migrated["objects"][2].contains("hardCoverOverlayAsset"), !c.overlayConverted) << c.version;
        EXPECT_EQ(migrated["runs"].empty(), c.runsEmptied) << c.version;
        // The version stays where it was among the keys.
        EXPECT_EQ(keysOf(migrated), keysOf(input)) << c.version;
        // When no step applies, the whole document must equal the input with only the version
        // string replaced.
        if (!c.hitsRepaired && !c.overlayConverted && !c.runsEmptied) {
            Json expected = input;
            expected["schemaVersion"] = "3.7";
            EXPECT_EQ(migrated, expected) << c.version << ": only the version changes";
        }
        // A document whose only change is the version string still counts as needing migration.
        EXPECT_TRUE(sceneNeedsMigration(input)) << c.version;
    }
}

TEST(Migrations, CurrentLaterAndUnknownVersionsPassUnchanged)
{
    // Only the older versions listed above are migrated. Anything else, including "3.70" and
    // strings that are not versions at all, counts as current and is returned as it was.
    for (const char* version : {"3.7", "4.0", "banana", "", "3.70"}) {
        Json input = oldDocument();
        input["schemaVersion"] = version;
        EXPECT_FALSE(sceneNeedsMigration(input)) << version;
        EXPECT_EQ(migrateScene(input), input) << version;
    }
}

TEST(Migrations, RepairSetsEveryPropToItsCatalogueDefault)
{
    const struct {
        Json libraryPropId;
        int hits;
    } cases[] = {
        {"uspsa-target-double-stack-noshoot", 2},
        {"steel-popper-standard", 1},
        {"wall-8ft", 0},
        {"server-only-target", 0},
        {nullptr, 0},
    };
    Json input = oldDocument();
    // At 3.2 the repair runs. Each prop starts with 4 hits, so a value kept from before would show
    // up as a mismatch.
    input["schemaVersion"] = "3.2";
    input["objects"] = Json::array();
    for (const auto& c : cases) {
        Json p = prop("p", "");
        p["libraryPropId"] = c.libraryPropId;
        p["requiredHits"] = 4;
        input["objects"].push_back(p);
    }
    // A prop with no libraryPropId key at all is handled like a null one and gets 0.
    Json absent = prop("p", "");
    absent.erase("libraryPropId");
    input["objects"].push_back(absent);
    const Json migrated = migrateScene(input);
    for (std::size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(migrated["objects"][i]["requiredHits"], cases[i].hits) << cases[i].libraryPropId.dump();
    EXPECT_EQ(migrated["objects"][std::size(cases)]["requiredHits"], 0);
}

TEST(Migrations, OverlayPicturesBecomePatterns)
{
    const struct {
        Json asset;
        Json patternBefore;
        Json patternAfter;
    } cases[] = {
        {"assets/overlays/hardcover_left.png", nullptr, "left_shoulder"},
        {"assets/overlays/hardcover_right.png", nullptr, "right_shoulder"},
        {"assets/overlays/hardcover_zebra.png", "head_only", "tuxedo"},
        {"assets/overlays/hardcover_headbox.png", nullptr, "head_only"},
        {"assets/overlays/hardcover_bottom_half.png", nullptr, "bottom_half"},
        {"assets/overlays/hardcover_bottom_third.png", nullptr, "bottom_third"},
        {"assets/overlays/hardcover_diagonal_left.png", nullptr, "diagonal_left"},
        {"assets/overlays/hardcover_diagonal_right.png", nullptr, "diagonal_right"},
        // An unlisted picture, or none, only loses the key.
        {"assets/overlays/hardcover_spiral.png", "tuxedo", "tuxedo"},
        {nullptr, "bottom_half", "bottom_half"},
    };
    for (const auto& c : cases) {
        Json p = prop("p", "uspsa-target-brown");
        // The pattern key is added only when the case has one, so a null patternBefore means the
        // prop had none.
        if (!c.patternBefore.is_null())
            p["hardCoverPattern"] = c.patternBefore;
        p["hardCoverOverlayAsset"] = c.asset;
        Json input = oldDocument();
        input["schemaVersion"] = "3.3";
        input["objects"] = Json::array({p});
        const Json migrated = migrateScene(input);
        const Json& out = migrated["objects"][0];
        EXPECT_FALSE(out.contains("hardCoverOverlayAsset")) << c.asset.dump();
        // value() yields null when the key is missing, which matches a null patternAfter.
        EXPECT_EQ(out.value("hardCoverPattern", Json()), c.patternAfter) << c.asset.dump();
    }
}

TEST(Migrations, RunsAreDroppedFromSchema34AndTheirPropsStay)
{
    Json input = oldDocument();
    input["schemaVersion"] = "3.4";
    const Json migrated = migrateScene(input);
    // Runs become empty while objects keep every key, runId included.
    EXPECT_EQ(migrated["runs"], Json::array());
    EXPECT_EQ(migrated["objects"], input["objects"]);

    // With no runs key at all, the step adds one after every existing key.
    input.erase("runs");
    EXPECT_EQ(keysOf(migrateScene(input)).back(), "runs");
}

TEST(Migrations, MissingObjectsAreAddedByStepsThatRewriteThem)
{
    Json input = oldDocument();
    input["schemaVersion"] = "3.3";
    // Both the repair and the overlay step walk objects, and this removes the array they walk.
    input.erase("objects");
    const Json migrated = migrateScene(input);
    // The first step that needs objects creates it as an empty array rather than failing.
    EXPECT_EQ(migrated["objects"], Json::array());
    EXPECT_EQ(keysOf(migrated).back(), "objects");
    // The same document decodes without error here, while at 3.5 the lines below show it rejected.
    EXPECT_NO_THROW(decodeStageScene(bytesOf(input)));

    // From 3.5 no step touches objects, so the key stays missing and decoding raises
    // DocumentFormatError.
    input["schemaVersion"] = "3.5";
    EXPECT_FALSE(migrateScene(input).contains("objects"));
    EXPECT_THROW(decodeStageScene(bytesOf(input)), DocumentFormatError);
}

TEST(Migrations, MalformedMapsRaiseNamingTheKey)
{
    // Each case breaks one value under a version low enough for the step that reads it to run. The
    // message must contain the path, the expected type and the JSON type found.
    const struct {
        const char* name;
        std::function<void(Json&)> change;
        const char* message;
    } cases[] = {
        {"numeric version", [](Json& m) { m["schemaVersion"] = 3.7; }, "schemaVersion: expected a string, got a number"},
        {"version an object", [](Json& m) { m["schemaVersion"] = Json::object(); },
            "schemaVersion: expected a string, got an object"},
        {"objects not an array", [](Json& m) { m["schemaVersion"] = "3.2"; m["objects"] = "x"; },
            "objects: expected an array, got a string"},
        {"element not an object", [](Json& m) { m["schemaVersion"] = "3.3"; m["objects"][1] = 5; },
            "objects[1]: expected an object, got a number"},
        {"library id a number", [](Json& m) { m["schemaVersion"] = "2.0"; m["objects"][1]["libraryPropId"] = 9; },
            "objects[1].libraryPropId: expected a string or null, got a number"},
        {"library id a number at 3.2", [](Json& m) { m["schemaVersion"] = "3.2"; m["objects"][0]["libraryPropId"] = true; },
            "objects[0].libraryPropId: expected a string or null, got a boolean"},
        {"overlay a number", [](Json& m) { m["schemaVersion"] = "3.3"; m["objects"][2]["hardCoverOverlayAsset"] = 1; },
            "objects[2].hardCoverOverlayAsset: expected a string or null, got a number"},
        {"not an object", [](Json& m) { m = Json::array(); }, "document: expected an object, got an array"},
    };
    for (const auto& c : cases) {
        Json input = oldDocument();
        c.change(input);
        try {
            migrateScene(input);
            // Reaching this line means migration accepted a malformed document.
            ADD_FAILURE() << c.name << ": migrated";
        } catch (const DocumentFormatError& error) {
            EXPECT_NE(std::string(error.what()).find(c.message), std::string::npos) << c.name << ": " << error.what();
        }
        // Decoding must reject every one of these inputs as well.
        EXPECT_THROW(decodeStageScene(bytesOf(input)), DocumentFormatError) << c.name;
    }
}

// The count comes from the built-in catalogue by exact, case-sensitive id. A missing, empty,
// unknown or differently cased id gives 0.
TEST(Migrations, HitsForLibraryPropIdUsesTheBuiltInCategory)
{
    const struct {
        std::optional<QString> id;
        int hits;
    } cases[] = {
        {std::nullopt, 0},
        {QStringLiteral("uspsa-target-brown"), 2},
        {QStringLiteral("uspsa-target-white"), 0}, // a no-shoot: not scored
        {QStringLiteral("ipsc-target-double-stack-noshoot"), 2}, // its own 4 is not consulted
        {QStringLiteral("steel-mini-popper"), 1},
        {QStringLiteral("barrel-55gal"), 0},
        {QStringLiteral("wall-12ft-two-24x24"), 0},
        {QStringLiteral("USPSA-TARGET-BROWN"), 0},
        {QString(), 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(hitsForLibraryPropId(c.id), c.hits) << c.id.value_or(QStringLiteral("<none>")).toStdString();
}

} // namespace
} // namespace vellomar
