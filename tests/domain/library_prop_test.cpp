/*
 * Checks the built-in prop catalogue, the JSON cache form of LibraryProp, the bay templates and
 * the value semantics of LibraryProp. Catalogue tests pin the order, ids, names and fixed
 * measurements returned by localLibraryProps and findLocalLibraryProp. serverProp builds a prop
 * with every field set, including both optional thumbnails and a non-ASCII name. It is the base
 * for the round-trip, error-message and hashing cases, each of which copies it and changes one
 * thing. JSON is exercised both as trees, through toJson and libraryPropFromJson, and as bytes,
 * through encodeLibraryProp and decodeLibraryProp, and the two paths must agree.
 */
#include <gtest/gtest.h>

#include "domain_test_support.h"

#include "core/json/document_format_error.h"
#include "features/library/domain/library_prop.h"
#include "features/library/domain/library_prop_json.h"
#include "features/library/domain/local_prop_library.h"
#include "features/stages/domain/bay_template.h"

#include <QSet>

#include <functional>
#include <limits>
#include <unordered_set>

namespace vellomar {
namespace {

using Json = nlohmann::ordered_json;

TEST(LocalPropLibrary, HoldsTheFiftyOneBuiltInPropsInOrder)
{
    // Ids and names as the catalogue lists them (the names' "—" and "×" as UTF-8).
    const std::pair<const char*, const char*> expected[] = {
        {"uspsa-target-brown", "USPSA Target"},
        {"uspsa-target-white", "USPSA No-Shoot"},
        {"ipsc-target-brown", "IPSC Target"},
        {"ipsc-target-white", "IPSC No-Shoot"},
        {"uspsa-target-double-stack-noshoot", "USPSA Double Stack + No-Shoot"},
        {"uspsa-target-noshoot-partial", "USPSA Target + No-Shoot (Partial)"},
        {"ipsc-target-double-stack-noshoot", "IPSC Double Stack + No-Shoot"},
        {"ipsc-target-noshoot-partial", "IPSC Target + No-Shoot (Partial)"},
        {"steel-popper-standard", "Steel Popper"},
        {"steel-mini-popper", "Mini Popper"},
        {"barrel-55gal", "Barrel"},
        {"barrel-stack-55gal", "Barrel Stack"},
        {"fault-line-1ft", "Fault Line 1 ft"},
        {"fault-line-2ft", "Fault Line 2 ft"},
        {"fault-line-3ft", "Fault Line 3 ft"},
        {"fault-line-4ft", "Fault Line 4 ft"},
        {"fault-line-6ft", "Fault Line 6 ft"},
        {"fault-line-8ft", "Fault Line 8 ft"},
        {"shooting-box-3x3", "Shooting Box 3×3 ft"},
        {"shooting-box-4x4", "Shooting Box 4×4 ft"},
        {"chair-brown", "Chair"},
        {"square-table-brown", "Square Table"},
        {"start-markers", "Start Markers"},
        {"stomp-pad-24x24", "Stomp Pad 24×24"},
        {"wall-2ft", "Wall 2 ft"},
        {"wall-4ft", "Wall 4 ft"},
        {"wall-6ft", "Wall 6 ft"},
        {"wall-8ft", "Wall 8 ft"},
        {"wall-12ft", "Wall 12 ft"},
        {"wall-4ft-center-24x24", "Wall 4 ft — Center Port 24×24"},
        {"wall-4ft-center-24x36", "Wall 4 ft — Center Port 24×36"},
        {"wall-4ft-horizontal-12x36", "Wall 4 ft — Horizontal Port 12×36"},
        {"wall-4ft-low-24x18", "Wall 4 ft — Low Port 24×18"},
        {"wall-4ft-vertical-18x36", "Wall 4 ft — Vertical Port 18×36"},
        {"wall-6ft-center-24x24", "Wall 6 ft — Center Port 24×24"},
        {"wall-6ft-center-24x36", "Wall 6 ft — Center Port 24×36"},
        {"wall-6ft-horizontal-12x36", "Wall 6 ft — Horizontal Port 12×36"},
        {"wall-6ft-low-24x18", "Wall 6 ft — Low Port 24×18"},
        {"wall-6ft-vertical-18x36", "Wall 6 ft — Vertical Port 18×36"},
        {"wall-8ft-center-24x24", "Wall 8 ft — Center Port 24×24"},
        {"wall-8ft-center-24x36", "Wall 8 ft — Center Port 24×36"},
        {"wall-8ft-horizontal-12x36", "Wall 8 ft — Horizontal Port 12×36"},
        {"wall-8ft-low-24x18", "Wall 8 ft — Low Port 24×18"},
        {"wall-8ft-two-24x24", "Wall 8 ft — Two Ports 24×24"},
        {"wall-8ft-vertical-18x36", "Wall 8 ft — Vertical Port 18×36"},
        {"wall-12ft-center-24x24", "Wall 12 ft — Center Port 24×24"},
        {"wall-12ft-center-24x36", "Wall 12 ft — Center Port 24×36"},
        {"wall-12ft-horizontal-12x36", "Wall 12 ft — Horizontal Port 12×36"},
        {"wall-12ft-low-24x18", "Wall 12 ft — Low Port 24×18"},
        {"wall-12ft-two-24x24", "Wall 12 ft — Two Ports 24×24"},
        {"wall-12ft-vertical-18x36", "Wall 12 ft — Vertical Port 18×36"},
    };
    const std::vector<LibraryProp>& props = localLibraryProps();
    ASSERT_EQ(props.size(), 51u);
    ASSERT_EQ(std::size(expected), 51u);
    QSet<QString> ids;
    // From index 24 on (wall-2ft to the last 12 ft port wall) every prop is a wall. They share
    // depth 0.051 m, height 2.438 m and three sports, and their model path equals the bundled
    // path. No built-in prop has tags, an asset version or a thumbnail.
    for (std::size_t i = 0; i < props.size(); ++i) {
        EXPECT_EQ(props[i].id, u8(expected[i].first)) << i;
        EXPECT_EQ(props[i].name, u8(expected[i].second)) << i;
        ids.insert(props[i].id);
        EXPECT_TRUE(props[i].tags.empty() && props[i].assetVersion.isEmpty()) << i;
        EXPECT_FALSE(props[i].thumbnailAssetPath || props[i].thumbnailUrl) << i;
        if (i >= 24) {
            EXPECT_EQ(props[i].category, PropCategory::wall) << i;
            EXPECT_EQ(props[i].glbAssetPath, props[i].bundledGlbAssetPath()) << i;
            EXPECT_EQ(props[i].depthMeters, 0.051);
            EXPECT_EQ(props[i].heightMeters, 2.438);
            EXPECT_EQ(props[i].sports, (std::vector<StageSport>{StageSport::uspsa, StageSport::idpa, StageSport::ipsc}));
        }
    }
    // 51 entries in the set means the ids are unique; the address check shows each call returns
    // the same vector, so references into it can be kept.
    EXPECT_EQ(ids.size(), 51);
    EXPECT_EQ(&localLibraryProps(), &props);
    EXPECT_EQ(localLibraryProps()[50].widthMeters, 3.658);
}

TEST(LocalPropLibrary, CombinedTargetsUseModelFilesWithUnderscores)
{
    const std::vector<LibraryProp>& props = localLibraryProps();
    // Indices 4 to 7 are the combined target and no-shoot props. Their model files use
    // underscores, so glbAssetPath differs from bundledGlbAssetPath, which follows the hyphenated
    // id as the double-stack example shows.
    for (std::size_t i = 4; i < 8; ++i) {
        EXPECT_TRUE(props[i].glbAssetPath.contains(QLatin1Char('_'))) << i;
        EXPECT_NE(props[i].glbAssetPath, props[i].bundledGlbAssetPath()) << i;
    }
    const LibraryProp* doubleStack = findLocalLibraryProp(QStringLiteral("uspsa-target-double-stack-noshoot"));
    ASSERT_NE(doubleStack, nullptr);
    EXPECT_EQ(doubleStack->glbAssetPath, QStringLiteral("assets/props/uspsa_target_double_stack_noshoot.glb"));
    EXPECT_EQ(doubleStack->bundledGlbAssetPath(), QStringLiteral("assets/props/uspsa-target-double-stack-noshoot.glb"));
    EXPECT_EQ(doubleStack->hitsRequired, 4);
    EXPECT_EQ(doubleStack->widthMeters, 0.54);
    EXPECT_EQ(doubleStack->depthMeters, 0.75);
    // An unknown id gives nullptr.
    EXPECT_EQ(findLocalLibraryProp(QStringLiteral("no-such-prop")), nullptr);
}

TEST(LocalPropLibrary, FixedPropsCarryTheirCatalogueValues)
{
    const LibraryProp* ipsc = findLocalLibraryProp(QStringLiteral("ipsc-target-brown"));
    ASSERT_NE(ipsc, nullptr);
    EXPECT_EQ(ipsc->sports, std::vector<StageSport>{StageSport::ipsc});
    EXPECT_EQ(ipsc->silhouette, TargetSilhouette::ipsc);
    EXPECT_EQ(ipsc->faceBottomMeters, 0.25);
    EXPECT_EQ(ipsc->propNumberPrefix, QStringLiteral("T"));
    EXPECT_TRUE(ipsc->scored);

    const LibraryProp* popper = findLocalLibraryProp(QStringLiteral("steel-popper-standard"));
    ASSERT_NE(popper, nullptr);
    EXPECT_EQ(popper->category, PropCategory::steel);
    EXPECT_EQ(popper->propNumberPrefix, QStringLiteral("S"));
    EXPECT_EQ(popper->heightMeters, 1.067);

    const LibraryProp* box = findLocalLibraryProp(QStringLiteral("shooting-box-4x4"));
    ASSERT_NE(box, nullptr);
    // The shooting box lists four sports with steelChallenge last, is unscored and is almost flat
    // at 0.013 m.
    EXPECT_EQ(box->sports.size(), 4u);
    EXPECT_EQ(box->sports.back(), StageSport::steelChallenge);
    EXPECT_EQ(box->glbAssetPath, QStringLiteral("assets/props/shooting-box-4x4.glb"));
    EXPECT_EQ(box->heightMeters, 0.013);
    EXPECT_FALSE(box->scored);
}

TEST(LibraryProp, CacheKeyAddsTheAssetVersion)
{
    LibraryProp barrel = *findLocalLibraryProp(QStringLiteral("barrel-55gal"));
    // With an empty asset version the cache key is the id alone; otherwise the version follows an
    // "@", so a new version gives a new key.
    EXPECT_EQ(barrel.glbCacheKey(), QStringLiteral("barrel-55gal"));
    barrel.assetVersion = QStringLiteral("3");
    EXPECT_EQ(barrel.glbCacheKey(), QStringLiteral("barrel-55gal@3"));
}

LibraryProp serverProp()
{
    // Every field is set, the name mixes curly quotes, a multiplication sign and an emoji, and
    // both optional thumbnails are present, so encoding, decoding and hashing see all of them.
    LibraryProp prop;
    prop.id = QStringLiteral("srv-target");
    prop.name = u8("Server Target — “Tall” × 2 🎯");
    prop.category = PropCategory::target;
    prop.sports = {StageSport::idpa, StageSport::steelChallenge};
    prop.glbAssetPath = QStringLiteral("https://cdn.example.test/props/srv-target.glb?v=2");
    prop.widthMeters = 0.5;
    prop.depthMeters = 0.03;
    prop.heightMeters = 2.0;
    prop.faceBottomMeters = 0.25;
    prop.propNumberPrefix = QStringLiteral("T");
    prop.hitsRequired = 2;
    prop.scored = true;
    prop.tags = {QStringLiteral("paper"), QStringLiteral("tall")};
    prop.silhouette = TargetSilhouette::ipsc;
    prop.assetVersion = QStringLiteral("2");
    prop.thumbnailAssetPath = QStringLiteral("assets/thumbs/srv.png");
    prop.thumbnailUrl = QStringLiteral("https://cdn.example.test/thumbs/srv.png");
    return prop;
}

TEST(LibraryPropJson, CacheFormRoundTripsWithEveryKeyInOrder)
{
    const LibraryProp chair = *findLocalLibraryProp(QStringLiteral("chair-brown"));
    // The chair pins the exact byte form: keys in declaration order, no whitespace, 0.0 written
    // with its decimal point, and empty optionals written as null rather than left out.
    EXPECT_EQ(encodeLibraryProp(chair).toStdString(),
        R"({"id":"chair-brown","name":"Chair","category":"stageProp","sports":["uspsa","idpa","ipsc","steelChallenge"],)"
        R"("glbAssetPath":"assets/props/chair-brown.glb","widthMeters":0.432,"depthMeters":0.432,)"
        R"("heightMeters":0.864,"faceBottomMeters":0.0,"propNumberPrefix":"","hitsRequired":0,"scored":false,)"
        R"("tags":[],"silhouette":"uspsa","assetVersion":"","thumbnailAssetPath":null,"thumbnailUrl":null})");

    const LibraryProp prop = serverProp();
    // Both round trips must be lossless: decoding gives an equal prop, re-encoding gives identical
    // bytes, the tree path gives the same bytes, and every built-in prop survives toJson and
    // libraryPropFromJson.
    const QByteArray bytes = encodeLibraryProp(prop);
    EXPECT_EQ(decodeLibraryProp(bytes), prop);
    EXPECT_EQ(encodeLibraryProp(decodeLibraryProp(bytes)), bytes);
    EXPECT_EQ(bytesOf(toJson(prop)), bytes);
    EXPECT_EQ(libraryPropFromJson(toJson(prop)), prop);
    for (const LibraryProp& builtIn : localLibraryProps())
        EXPECT_EQ(libraryPropFromJson(toJson(builtIn)), builtIn) << builtIn.id.toStdString();
}

TEST(LibraryPropJson, DefaultsApplyToAbsentKeys)
{
    // Only id, name, category, sports, glbAssetPath and propNumberPrefix are given; silhouette is
    // null and an unrecognised key is present.
    const Json minimal = {{"id", "p"}, {"name", "P"}, {"category", "barrel"}, {"sports", Json::array()},
        {"glbAssetPath", "x.glb"}, {"propNumberPrefix", ""}, {"silhouette", nullptr}, {"unknownKey", {1, 2}}};
    const LibraryProp prop = libraryPropFromJson(minimal);
    // Absent sizes default to 0.61 x 0.61 x 1.68 m, and absent counts and flags to zero and false.
    // A null or absent silhouette gives uspsa, and the unrecognised key is ignored.
    EXPECT_EQ(prop.widthMeters, 0.61);
    EXPECT_EQ(prop.depthMeters, 0.61);
    EXPECT_EQ(prop.heightMeters, 1.68);
    EXPECT_EQ(prop.faceBottomMeters, 0.0);
    EXPECT_EQ(prop.hitsRequired, 0);
    EXPECT_FALSE(prop.scored);
    EXPECT_TRUE(prop.tags.empty() && prop.sports.empty());
    EXPECT_EQ(prop.silhouette, TargetSilhouette::uspsa);
    EXPECT_FALSE(prop.thumbnailUrl.has_value());
    Json withoutSilhouette = minimal;
    withoutSilhouette.erase("silhouette");
    EXPECT_EQ(libraryPropFromJson(withoutSilhouette).silhouette, TargetSilhouette::uspsa);
}

TEST(LibraryPropJson, BadCacheEntriesFailNamingTheKey)
{
    const struct {
        const char* name;
        std::function<void(Json&)> change;
        const char* message;
    } cases[] = {
        {"no prefix", [](Json& j) { j.erase("propNumberPrefix"); }, "propNumberPrefix: expected a string, but the key is missing"},
        {"silhouette in capitals", [](Json& j) { j["silhouette"] = "IPSC"; },
            R"(silhouette: "IPSC" is not one of the supported values: uspsa, ipsc)"},
        {"silhouette a number", [](Json& j) { j["silhouette"] = 1; }, "silhouette: expected a string naming one of"},
        {"category unknown", [](Json& j) { j["category"] = "Target"; }, R"(category: "Target" is not one of)"},
        {"category missing", [](Json& j) { j.erase("category"); }, "category: a value must be provided"},
        {"sports missing", [](Json& j) { j.erase("sports"); }, "sports: expected an array, but the key is missing"},
        {"sport unknown", [](Json& j) { j["sports"][1] = "USPSA"; }, R"(sports[1]: "USPSA" is not one of)"},
        {"sport null", [](Json& j) { j["sports"][0] = nullptr; }, "sports[0]: a value must be provided"},
        {"tags an object", [](Json& j) { j["tags"] = Json::object(); }, "tags: expected an array, got an object"},
        {"width as text", [](Json& j) { j["widthMeters"] = "0.5"; }, "widthMeters: expected a number, got a string"},
        {"hits out of range", [](Json& j) { j["hitsRequired"] = 1e300; }, "hitsRequired: expected an integer in the 64-bit range"},
        {"scored as text", [](Json& j) { j["scored"] = "yes"; }, "scored: expected a boolean, got a string"},
        {"thumbnail a number", [](Json& j) { j["thumbnailUrl"] = 5; }, "thumbnailUrl: expected a string or null, got a number"},
        {"not an object", [](Json& j) { j = "prop"; }, "document: expected an object, got a string"},
    };
    for (const auto& c : cases) {
        // Each case starts from a fresh valid tree, makes one change, and expects the message to
        // contain the fragment, which begins with the offending key path such as sports[1]. A
        // missing category and a null sport both say a value must be provided. A missing prefix or
        // sports array instead says the key is missing.
        Json json = toJson(serverProp());
        c.change(json);
        try {
            libraryPropFromJson(json);
            ADD_FAILURE() << c.name << ": read";
        } catch (const DocumentFormatError& error) {
            EXPECT_NE(std::string(error.what()).find(c.message), std::string::npos) << c.name << ": " << error.what();
        }
        // The same damaged tree, serialised with bytesOf, must also be refused by the byte
        // decoder.
        EXPECT_THROW(decodeLibraryProp(bytesOf(json)), DocumentFormatError) << c.name;
    }
    // Truncated text is also reported as DocumentFormatError.
    EXPECT_THROW(decodeLibraryProp("{\"id\":"), DocumentFormatError);
    LibraryProp infinite = serverProp();
    infinite.heightMeters = std::numeric_limits<double>::infinity();
    // Encoding refuses a non-finite measurement instead of writing it.
    EXPECT_THROW(encodeLibraryProp(infinite), DocumentFormatError);
}

TEST(BayTemplates, OfferTheStandardBaysInOrder)
{
    const std::vector<BayTemplate>& templates = bayTemplates();
    ASSERT_EQ(templates.size(), 3u);
    // Templates hold feet: 75 x 120 ft is 25 x 40 yd, with an 8 ft berm; the indoor bay has none.
    EXPECT_EQ(templates[0], (BayTemplate{QStringLiteral("bay-std-25x40"), u8("Standard 25×40 yd"), 75, 120, 8}));
    EXPECT_EQ(templates[1], (BayTemplate{QStringLiteral("bay-std-15x30"), u8("Short Course 15×30 yd"), 45, 90, 8}));
    EXPECT_EQ(templates[2], (BayTemplate{QStringLiteral("bay-indoor-20x30"), u8("Indoor 20×30 yd"), 60, 90, 0}));

    EXPECT_EQ(bayFromTemplate(templates[0]), defaultScene().bay);
    // bayFromTemplate converts to yards, so 45 x 90 ft becomes 15 x 30 yd; it keeps the berm
    // height and sets the unit to "yards". The first template gives the default scene's bay.
    EXPECT_EQ(bayFromTemplate(templates[1]), (Bay{15.0, 30.0, 8.0, QStringLiteral("yards")}));
    EXPECT_EQ(bayFromTemplate(templates[2]), (Bay{20.0, 30.0, 0.0, QStringLiteral("yards")}));
    EXPECT_EQ(customBay(12.5, 33.0, 10.0), (Bay{12.5, 33.0, 10.0, QStringLiteral("yards")}));
    // customBay does no checking: a negative width passes through unchanged.
    EXPECT_EQ(customBay(-1.0, 0.0, 0.0).widthYards, -1.0);
}

TEST(LibraryProp, EnumerationsHaveTheirNamesAndDiagnosticText)
{
    // enumText gives the bare enumerator name and enumDebugText prefixes the type name.
    // enumFromName matches case-sensitively and returns nullopt on a miss.
    EXPECT_EQ(enumText(PropCategory::visionBarrier), QStringLiteral("visionBarrier"));
    EXPECT_EQ(enumDebugText(PropCategory::faultLine), QStringLiteral("PropCategory.faultLine"));
    EXPECT_EQ(enumDebugText(TargetSilhouette::ipsc), QStringLiteral("TargetSilhouette.ipsc"));
    EXPECT_EQ(enumFromName<PropCategory>("bayTemplate"), PropCategory::bayTemplate);
    EXPECT_EQ(enumFromName<PropCategory>("BayTemplate"), std::nullopt);
    EXPECT_TRUE(toDebugString(serverProp()).startsWith(QStringLiteral("LibraryProp(id: srv-target, name: ")));
}

// Equal values hash alike however they were made, and a change in any one
// field makes another value with another hash.
TEST(LibraryProp, EqualValuesHashAlikeAndEveryFieldCounts)
{
    const std::hash<LibraryProp> hash;
    const LibraryProp base = serverProp();
    const LibraryProp readBack = decodeLibraryProp(encodeLibraryProp(base));
    EXPECT_EQ(readBack, base);
    EXPECT_EQ(hash(readBack), hash(base));
    // 0.0 and -0.0 must compare equal and hash alike, or equal props could land in different hash
    // buckets.
    LibraryProp zero = base;
    zero.faceBottomMeters = 0.0;
    LibraryProp minusZero = base;
    minusZero.faceBottomMeters = -0.0;
    EXPECT_EQ(zero, minusZero);
    EXPECT_EQ(hash(zero), hash(minusZero));

    using Change = std::function<void(LibraryProp&)>;
    const struct {
        const char* field;
        Change change;
    } cases[] = {
        {"id", [](LibraryProp& p) { p.id = QStringLiteral("srv-other"); }},
        {"name", [](LibraryProp& p) { p.name = QStringLiteral("Other"); }},
        {"category", [](LibraryProp& p) { p.category = PropCategory::steel; }},
        {"sports", [](LibraryProp& p) { std::swap(p.sports[0], p.sports[1]); }},
        {"glbAssetPath", [](LibraryProp& p) { p.glbAssetPath = QStringLiteral("assets/props/other.glb"); }},
        {"widthMeters", [](LibraryProp& p) { p.widthMeters = 0.51; }},
        {"depthMeters", [](LibraryProp& p) { p.depthMeters = 0.04; }},
        {"heightMeters", [](LibraryProp& p) { p.heightMeters = 2.5; }},
        {"faceBottomMeters", [](LibraryProp& p) { p.faceBottomMeters = 0.0; }},
        {"propNumberPrefix", [](LibraryProp& p) { p.propNumberPrefix = QStringLiteral("S"); }},
        {"hitsRequired", [](LibraryProp& p) { p.hitsRequired = 1; }},
        {"scored", [](LibraryProp& p) { p.scored = false; }},
        {"tags", [](LibraryProp& p) { p.tags.pop_back(); }},
        {"silhouette", [](LibraryProp& p) { p.silhouette = TargetSilhouette::uspsa; }},
        {"assetVersion", [](LibraryProp& p) { p.assetVersion = QStringLiteral("3"); }},
        {"thumbnailAssetPath", [](LibraryProp& p) { p.thumbnailAssetPath.reset(); }},
        {"thumbnailUrl", [](LibraryProp& p) { p.thumbnailUrl = QString(); }},
    };
    // Each case changes exactly one field. sports only swaps two entries, so order counts, and
    // thumbnailUrl becomes an empty string rather than unset. A set size of one more than the
    // cases shows the base and all changed values are pairwise unequal.
    std::unordered_set<LibraryProp> distinct{base};
    for (const auto& c : cases) {
        LibraryProp changed = base;
        c.change(changed);
        EXPECT_NE(changed, base) << c.field;
        // Each single-field change must also move the hash, not just break equality.
        EXPECT_NE(hash(changed), hash(base)) << c.field;
        distinct.insert(changed);
    }
    EXPECT_EQ(distinct.size(), std::size(cases) + 1);
}

} // namespace
} // namespace vellomar
