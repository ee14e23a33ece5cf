/*
 * Checks the editor's prop bookkeeping. It covers how assignPropNumber picks the next free number
 * for a prefix, and how groupCounts and propGroupOf sort props into display buckets through a
 * catalogue lookup. It also covers PropGroup's equality and fixed order, the hard-cover pattern
 * table with its asset paths, and what FaceMountRegistry returns for a prop. The helpers numbered,
 * testLookup and ofLibraryProps build all inputs, and no test shares state with another. The
 * lookup's catalogue lives in a function-local static that every returned lambda reads.
 */
#include "domain_test_support.h"

#include "features/editor/domain/face_mount_registry.h"
#include "features/editor/domain/hard_cover_pattern.h"
#include "features/editor/domain/prop_group.h"
#include "features/editor/domain/prop_numbering.h"

#include <gtest/gtest.h>

#include <map>

namespace vellomar {
namespace {

// Builds one prop per given number string, with ids "p0", "p1", … taken from the running size. All
// props use the same library prop, so only propNumber differs between them.
std::vector<PropInstance> numbered(std::initializer_list<const char*> numbers)
{
    std::vector<PropInstance> props;
    for (const char* number : numbers) {
        PropInstance prop;
        prop.id = QStringLiteral("p%1").arg(props.size());
        prop.libraryPropId = QStringLiteral("uspsa-target-brown");
        prop.propNumber = QString::fromUtf8(number);
        props.push_back(prop);
    }
    return props;
}

TEST(AssignPropNumber, TakesTheSmallestFreeNumberAfterThePrefix)
{
    // Each case pairs a prefix and the existing props with the number assignPropNumber must return
    // for them.
    struct Case {
        const char* prefix;
        std::vector<PropInstance> props;
        const char* expected;
    };
    // These cases show how a stored number is read. The text must start with the prefix exactly:
    // case matters and a leading space spoils it. The rest may carry surrounding whitespace, a
    // leading zero or a single plus, but no sign pair, decimal point, exponent, hex form or
    // non-ASCII digit. Only values of 1 or more block a slot. So "T01" and "T +2 " block 1 and 2,
    // giving "T3", while " T3" counts for nothing. Order of the props does not matter, and an
    // empty prefix always yields an empty number.
    const std::vector<Case> cases{
        {"T", {}, "T1"},
        {"T", numbered({"T1", "T2", "T4"}), "T3"},
        {"T", numbered({"T2", "T3"}), "T1"},
        {"T", numbered({"T3", "T1", "T2"}), "T4"},
        {"", numbered({"T1"}), ""},
        // Other prefixes block nothing; a longer prefix starting with this
        // one reads as no number.
        {"T", numbered({"S1", "NS1", "TS2"}), "T1"},
        {"S", numbered({"S-2"}), "S1"},
        {"T", numbered({"T01", "T +2 ", " T3"}), "T3"},
        {"T", numbered({"T1", "T 2\t"}), "T3"},
        {"T", numbered({"TX", "T", "T1.0", "T1e2", "T0x2", "T\u0661"}), "T1"},
        {"T", numbered({"T1", "T+-2", "T- 2"}), "T2"},
        {"T", numbered({"T0", "T-0", "T1"}), "T2"},
        // Far beyond 64 bits: counts as 0, no exception.
        {"T", numbered({"T1", "T99999999999999999999999999", "T-99999999999999999999999"}), "T2"},
        {"T", numbered({"T9223372036854775807", "T-9223372036854775808", "T9223372036854775808"}), "T1"},
        {"Wall", numbered({"Wall1", "wall2"}), "Wall2"},
    };
    for (const Case& c : cases) {
        QStringList numbers;
        for (const PropInstance& prop : c.props)
            numbers.push_back(prop.propNumber);
        // The message lists each case's stored numbers so a failing case can be told apart from
        // the others.
        EXPECT_EQ(assignPropNumber(QString::fromUtf8(c.prefix), c.props), QString::fromUtf8(c.expected))
            << "prefix " << c.prefix << " with " << numbers.join(u',').toStdString();
    }
}

TEST(AssignPropNumber, FillsEveryGapOfALargeStage)
{
    std::vector<PropInstance> props;
    // Counting down from 500 and skipping 250 gives 499 props in reverse order, so the gap must be
    // found regardless of order. Once it is filled, the next number is one past the highest, 501.
    // Every prop here has id "p0", so ids play no part in numbering.
    for (int i = 500; i >= 1; --i) {
        if (i == 250)
            continue;
        props.push_back(numbered({""}).front());
        props.back().propNumber = QStringLiteral("T%1").arg(i);
    }
    EXPECT_EQ(assignPropNumber(QStringLiteral("T"), props), QStringLiteral("T250"));
    props.push_back(numbered({"T250"}).front());
    EXPECT_EQ(assignPropNumber(QStringLiteral("T"), props), QStringLiteral("T501"));
}

// A catalogue of one prop per kind, and "missing" for none.
PropLookup testLookup()
{
    // The map is static so the returned lambda can read it without capturing anything. The bool is
    // the scored flag: "target" and "noshoot", like "steel" and "steel-ns", differ only in it.
    static const std::map<QString, std::pair<PropCategory, bool>> kinds{
        {QStringLiteral("target"), {PropCategory::target, true}},
        {QStringLiteral("noshoot"), {PropCategory::target, false}},
        {QStringLiteral("steel"), {PropCategory::steel, true}},
        {QStringLiteral("steel-ns"), {PropCategory::steel, false}},
        {QStringLiteral("wall"), {PropCategory::wall, false}},
        {QStringLiteral("barrel"), {PropCategory::barrel, true}},
        {QStringLiteral("fault"), {PropCategory::faultLine, false}},
        {QStringLiteral("box"), {PropCategory::shootingBox, false}},
        {QStringLiteral("vision"), {PropCategory::visionBarrier, false}},
        {QStringLiteral("chair"), {PropCategory::stageProp, false}},
        {QStringLiteral("bay"), {PropCategory::bayTemplate, false}},
    };
    // An id not in the map yields nullopt, which groupCounts and propGroupOf must put in the
    // Unknown bucket, as the tests below expect.
    return [](const QString& id) -> std::optional<LibraryProp> {
        const auto it = kinds.find(id);
        if (it == kinds.end())
            return std::nullopt;
        LibraryProp prop;
        prop.id = id;
        prop.category = it->second.first;
        prop.scored = it->second.second;
        return prop;
    };
}

// Like numbered, but without a number: each prop only names an entry of testLookup's catalogue.
std::vector<PropInstance> ofLibraryProps(std::initializer_list<const char*> ids)
{
    std::vector<PropInstance> props;
    for (const char* id : ids) {
        PropInstance prop;
        prop.id = QStringLiteral("p%1").arg(props.size());
        prop.libraryPropId = QString::fromUtf8(id);
        props.push_back(prop);
    }
    return props;
}

// Reduces each count to its number and label, so a whole result can be compared in one EXPECT_EQ.
std::vector<std::pair<std::int64_t, QString>> countsAndLabels(const std::vector<PropGroupCount>& counts)
{
    std::vector<std::pair<std::int64_t, QString>> out;
    for (const PropGroupCount& c : counts)
        out.emplace_back(c.count, c.group.label);
    return out;
}

TEST(GroupCounts, CountsPerBucketLargestFirstInOrderOfFirstAppearance)
{
    using Row = std::pair<std::int64_t, QString>;
    // Two targets come first. The no-shoot and the unknown prop tie at one and keep the order in
    // which they were first met. An empty prop list gives no rows at all.
    EXPECT_EQ(countsAndLabels(groupCounts(ofLibraryProps({"target", "noshoot", "target", "missing"}), testLookup())),
        (std::vector<Row>{{2, QStringLiteral("Targets")}, {1, QStringLiteral("No-shoots")},
            {1, QStringLiteral("Unknown")}}));
    EXPECT_TRUE(groupCounts({}, testLookup()).empty());

    // "Unknown" and "Stage props" compare equal but are counted apart; ties
    // keep the order in which their buckets were first met.
    EXPECT_EQ(countsAndLabels(groupCounts(
                  ofLibraryProps({"missing", "chair", "wall", "chair", "wall", "wall", "missing"}), testLookup())),
        (std::vector<Row>{{3, QStringLiteral("Walls")}, {2, QStringLiteral("Unknown")},
            {2, QStringLiteral("Stage props")}}));
}

TEST(GroupCounts, EveryCategoryHasItsGroup)
{
    // Pairs each catalogue id with the static group it must fall into. "missing" is absent from
    // testLookup and so lands in unknown.
    const std::vector<std::pair<const char*, const PropGroup*>> cases{
        {"target", &PropGroup::targets()}, {"noshoot", &PropGroup::noShoots()}, {"steel", &PropGroup::steel()},
        {"steel-ns", &PropGroup::noShootSteel()}, {"wall", &PropGroup::walls()}, {"barrel", &PropGroup::barrels()},
        {"fault", &PropGroup::faultLines()}, {"box", &PropGroup::shootingBoxes()},
        {"vision", &PropGroup::visionBarriers()}, {"chair", &PropGroup::stageProps()},
        {"bay", &PropGroup::bayTemplates()}, {"missing", &PropGroup::unknown()}};
    const PropLookup lookup = testLookup();
    for (const auto& [id, group] : cases) {
        const std::vector<PropGroupCount> counts = groupCounts(ofLibraryProps({id}), lookup);
        ASSERT_EQ(counts.size(), 1u) << id;
        EXPECT_EQ(counts[0].group.label, group->label) << id;
        // propGroupOf is compared by address, so it must return the shared static group itself,
        // not an equal copy.
        EXPECT_EQ(&propGroupOf(ofLibraryProps({id})[0], lookup), group) << id;
    }
    // A barrel's `scored` does not split its bucket.
    EXPECT_EQ(PropGroup::barrels().scored, std::nullopt);
}

TEST(PropGroup, EqualityIgnoresTheLabel)
{
    // The twelve groups come in a fixed order, checked label by label below. Equality looks only
    // at category and scored, so a group with any label matches the one with those two fields.
    const auto& all = PropGroup::all();
    ASSERT_EQ(all.size(), 12u);
    // Unknown and Stage props are equal under that rule, so only isUnknown tells them apart.
    EXPECT_EQ(PropGroup::unknown(), PropGroup::stageProps());
    EXPECT_TRUE(PropGroup::unknown().isUnknown());
    EXPECT_FALSE(PropGroup::stageProps().isUnknown());
    EXPECT_NE(PropGroup::targets(), PropGroup::noShoots());
    EXPECT_EQ((PropGroup{QStringLiteral("Any name"), PropCategory::steel, false}), PropGroup::noShootSteel());
    const QStringList labels{QStringLiteral("Targets"), QStringLiteral("No-shoots"), QStringLiteral("Steel"),
        QStringLiteral("No-shoot steel"), QStringLiteral("Walls"), QStringLiteral("Barrels"),
        QStringLiteral("Fault lines"), QStringLiteral("Shooting boxes"), QStringLiteral("Vision barriers"),
        QStringLiteral("Stage props"), QStringLiteral("Bay templates"), QStringLiteral("Unknown")};
    for (std::size_t i = 0; i < all.size(); ++i)
        EXPECT_EQ(all[i].label, labels[static_cast<qsizetype>(i)]);
}

TEST(HardCoverPatterns, EightPatternsWithTheirLabelsInOrder)
{
    const std::vector<std::pair<const char*, const char*>> expected{{"left_shoulder", "L Shldr"},
        {"right_shoulder", "R Shldr"}, {"tuxedo", "Tuxedo"}, {"bottom_half", "Bot \u00BD"},
        {"bottom_third", "Bot \u2153"}, {"diagonal_left", "Diag \u2190"}, {"diagonal_right", "Diag \u2192"},
        {"head_only", "Head"}};
    // The table is returned by reference, and its order is part of what is checked: each index
    // must match the expected id and label.
    const std::vector<HardCoverPattern>& patterns = hardCoverPatterns();
    ASSERT_EQ(patterns.size(), expected.size());
    for (std::size_t i = 0; i < patterns.size(); ++i) {
        EXPECT_EQ(patterns[i].id, QString::fromUtf8(expected[i].first));
        EXPECT_EQ(patterns[i].label, QString::fromUtf8(expected[i].second));
    }
    // Checks one code unit directly, so the half sign in the fourth label must be the single
    // character U+00BD.
    EXPECT_EQ(patterns[3].label.at(4), QChar(0x00BD));
}

TEST(HardCoverPatterns, AssetPathNamesThePictureBySilhouetteAndPattern)
{
    // The path is assets/overlays/, then the silhouette's lower-case name, a slash, the pattern id
    // and ".png".
    EXPECT_EQ(hardCoverAssetPath(TargetSilhouette::uspsa, QStringLiteral("head_only")),
        QStringLiteral("assets/overlays/uspsa/head_only.png"));
    EXPECT_EQ(hardCoverAssetPath(TargetSilhouette::ipsc, QStringLiteral("tuxedo")),
        QStringLiteral("assets/overlays/ipsc/tuxedo.png"));
}

TEST(FaceMountRegistry, GivesTheLastMountWrittenForAProp)
{
    // A fresh registry knows no prop, so mountFor gives an empty result.
    FaceMountRegistry registry;
    EXPECT_FALSE(registry.mountFor(QStringLiteral("uspsa-target-brown")));
    FaceMount mount;
    mount.transform[3][1] = 1.1;
    // Inserting a second mount under the same key replaces the first. bottomMeters then reads back
    // 1.25, the value last written to transform[3][1].
    registry.mounts.insert(QStringLiteral("uspsa-target-brown"), mount);
    mount.transform[3][1] = 1.25;
    registry.mounts.insert(QStringLiteral("uspsa-target-brown"), mount);
    ASSERT_TRUE(registry.mountFor(QStringLiteral("uspsa-target-brown")));
    EXPECT_DOUBLE_EQ(registry.mountFor(QStringLiteral("uspsa-target-brown"))->bottomMeters(), 1.25);
    // A prop id without an entry still gives nothing, even while another prop has one.
    EXPECT_FALSE(registry.mountFor(QStringLiteral("ipsc-target-brown")));
}

} // namespace
} // namespace vellomar
