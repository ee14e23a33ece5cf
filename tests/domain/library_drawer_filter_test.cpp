/*
 * Checks the library drawer's filtering: which prop kinds each drawer filter keeps and in what
 * order, and how active tags narrow the list and how tag facets are counted. It also checks how
 * the tag picker sorts facets, the type label and icon on each card, and the relative age text for
 * the catalogue. The helpers build props with only the fields the filters read. kinds() holds one
 * prop per distinguishable kind in a fixed order that two tests index in parallel.
 */
#include <gtest/gtest.h>

#include "features/library/domain/library_drawer_filter.h"
#include "features/library/domain/local_prop_library.h"

#include <algorithm>

namespace vellomar {
namespace {

LibraryProp prop(const char* id, PropCategory category, bool scored, std::vector<QString> tags = {})
{
    // The name copies the id so one string identifies the prop in failures; tags default to none.
    LibraryProp p;
    p.id = QString::fromLatin1(id);
    p.name = p.id;
    p.category = category;
    p.scored = scored;
    p.tags = std::move(tags);
    return p;
}

std::vector<QString> idsOf(const std::vector<LibraryProp>& props)
{
    std::vector<QString> ids;
    for (const LibraryProp& p : props)
        ids.push_back(p.id);
    return ids;
}

std::vector<QString> ids(std::initializer_list<const char*> list)
{
    std::vector<QString> out;
    for (const char* id : list)
        out.push_back(QString::fromLatin1(id));
    return out;
}

// One prop of every kind that the filters tell apart.
const std::vector<LibraryProp>& kinds()
{
    // A function-local static, so the returned reference stays valid for every caller; this order
    // is the catalogue order that filter results and card cases are compared against.
    static const std::vector<LibraryProp> props{
        prop("target", PropCategory::target, true),
        prop("noShootTarget", PropCategory::target, false),
        prop("steel", PropCategory::steel, true),
        prop("noShootSteel", PropCategory::steel, false),
        prop("wall", PropCategory::wall, false),
        prop("barrel", PropCategory::barrel, false),
        prop("faultLine", PropCategory::faultLine, false),
        prop("box", PropCategory::shootingBox, false),
        prop("barrier", PropCategory::visionBarrier, false),
        prop("chair", PropCategory::stageProp, false),
        prop("bay", PropCategory::bayTemplate, false),
    };
    return props;
}

TEST(DrawerFilterTest, EachFilterKeepsItsKindsInCatalogueOrder)
{
    const struct {
        DrawerFilter filter;
        const char* label;
        std::vector<QString> kept;
    } cases[] = {
        {DrawerFilter::all, "All types",
         ids({"target", "noShootTarget", "steel", "noShootSteel", "wall", "barrel", "faultLine", "box", "barrier",
              "chair", "bay"})},
        {DrawerFilter::targets, "Targets", ids({"target"})},
        {DrawerFilter::noShoot, "No-Shoot", ids({"noShootTarget", "noShootSteel"})},
        {DrawerFilter::steel, "Steel", ids({"steel", "noShootSteel"})},
        {DrawerFilter::wall, "Walls", ids({"wall"})},
        {DrawerFilter::barrel, "Barrels", ids({"barrel"})},
        {DrawerFilter::faultLine, "Fault Lines", ids({"faultLine"})},
        {DrawerFilter::box, "Boxes", ids({"box"})},
        {DrawerFilter::prop, "Props", ids({"chair"})},
    };
    // Cases follow kDrawerFilters position by position, so this size check means every menu filter
    // has a case and the order and label checks line up.
    ASSERT_EQ(std::size(cases), kDrawerFilters.size());
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        SCOPED_TRACE(c.label);
        EXPECT_EQ(kDrawerFilters[i], c.filter) << "menu order";
        EXPECT_EQ(drawerFilterLabel(c.filter), QString::fromUtf8(c.label));
        // Scored targets go to Targets, unscored targets and unscored steel go to No-Shoot, and
        // Steel keeps steel whether scored or not; the vision barrier and the bay kind appear only
        // under All types.
        EXPECT_EQ(idsOf(buildDrawerList(kinds(), c.filter, {}).shown), c.kept);
    }
}

TEST(DrawerFilterTest, BuiltInNoShootsAreHiddenByTargetsAndShownByNoShoot)
{
    const std::vector<LibraryProp>& builtIn = localLibraryProps();
    const auto has = [](const std::vector<LibraryProp>& list, const char* id) {
        return std::any_of(list.begin(), list.end(), [&](const LibraryProp& p) { return p.id == QLatin1String(id); });
    };
    // Uses the real catalogue: the brown USPSA target lands only under Targets and the white one
    // only under No-Shoot, and every prop No-Shoot keeps is unscored.
    const std::vector<LibraryProp> targets = buildDrawerList(builtIn, DrawerFilter::targets, {}).shown;
    const std::vector<LibraryProp> noShoots = buildDrawerList(builtIn, DrawerFilter::noShoot, {}).shown;
    EXPECT_TRUE(has(targets, "uspsa-target-brown"));
    EXPECT_FALSE(has(targets, "uspsa-target-white"));
    EXPECT_TRUE(has(noShoots, "uspsa-target-white"));
    EXPECT_FALSE(has(noShoots, "uspsa-target-brown"));
    for (const LibraryProp& p : noShoots)
        EXPECT_FALSE(p.scored) << p.id.toStdString();
}

TEST(DrawerFilterTest, ActiveTagsMustAllBePresentAndFacetsCountWithThem)
{
    const std::vector<LibraryProp> props{
        prop("onlyA", PropCategory::target, true, {QStringLiteral("A")}),
        prop("abc", PropCategory::target, true, {QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")}),
        prop("cb", PropCategory::target, true, {QStringLiteral("C"), QStringLiteral("B")}),
        prop("wallD", PropCategory::wall, false, {QStringLiteral("D")}),
        prop("untagged", PropCategory::target, true),
    };
    const struct {
        const char* name;
        DrawerFilter filter;
        std::set<QString> active;
        std::vector<QString> shown;
        std::vector<TagFacet> facets;
    } cases[] = {
        {"no active tags", DrawerFilter::all, {}, ids({"onlyA", "abc", "cb", "wallD", "untagged"}),
         {{"A", 2}, {"B", 2}, {"C", 2}, {"D", 1}}},
        {"A and B", DrawerFilter::all, {QStringLiteral("A"), QStringLiteral("B")}, ids({"abc"}),
         {{"A", 1}, {"B", 1}, {"C", 1}, {"D", 0}}},
        {"C", DrawerFilter::all, {QStringLiteral("C")}, ids({"abc", "cb"}),
         {{"A", 1}, {"B", 2}, {"C", 2}, {"D", 0}}},
        {"facets come from the typed list only", DrawerFilter::wall, {}, ids({"wallD"}), {{"D", 1}}},
        {"a tag no prop carries", DrawerFilter::all, {QStringLiteral("Z")}, {}, {{"A", 0}, {"B", 0}, {"C", 0}, {"D", 0}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Active tags combine with AND: with A and B active only abc qualifies. Facets list every
        // tag carried by a prop in the filtered list, even at zero, each counting the shown props
        // that carry it. With C active, abc and cb are shown, so B counts 2 and A counts 1. The
        // untagged prop adds no facet, and under Walls only wallD's tag D is offered. An unmatched
        // tag Z hides everything but keeps the facets at zero.
        const DrawerList list = buildDrawerList(props, c.filter, c.active);
        EXPECT_EQ(idsOf(list.shown), c.shown);
        EXPECT_EQ(list.facets, c.facets);
    }
}

TEST(DrawerFilterTest, TagPickerOrdersByCountThenText)
{
    const std::vector<TagFacet> facets{{"steel", 1}, {"paper", 3}, {"metal", 1}, {"zero", 0}, {"Big", 3}};
    const std::vector<TagFacet> ordered{{"Big", 3}, {"paper", 3}, {"metal", 1}, {"steel", 1}, {"zero", 0}};
    // Higher counts come first and ties are broken by tag text (Big before paper, metal before
    // steel); a zero-count facet is kept, at the end.
    EXPECT_EQ(tagPickerOrder(facets), ordered);
}

TEST(DrawerFilterTest, CardTypeLabelsAndIcons)
{
    const struct {
        const char* id;
        PropType type;
    } cases[] = {
        {"target", {QStringLiteral("Target"), PropTypeIcon::crosshair}},
        {"noShootTarget", {QStringLiteral("No-Shoot"), PropTypeIcon::noEntry}},
        {"steel", {QStringLiteral("Steel"), PropTypeIcon::circle}},
        {"noShootSteel", {QStringLiteral("No-Shoot"), PropTypeIcon::noEntry}},
        {"wall", {QStringLiteral("Wall"), PropTypeIcon::verticalBars}},
        {"barrel", {QStringLiteral("Barrel"), PropTypeIcon::vessel}},
        {"faultLine", {QStringLiteral("Fault line"), PropTypeIcon::horizontalRule}},
        {"box", {QStringLiteral("Shooting box"), PropTypeIcon::square}},
        {"barrier", {QStringLiteral("Vision barrier"), PropTypeIcon::stackedPanels}},
        {"chair", {QStringLiteral("Prop"), PropTypeIcon::chair}},
        {"bay", {QStringLiteral("Bay"), PropTypeIcon::grid}},
    };
    ASSERT_EQ(std::size(cases), kinds().size());
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].id);
        // Cases run parallel to kinds(), so the id is checked first; a reordering then shows as an
        // id mismatch rather than a wrong type. Both no-shoot kinds share the No-Shoot label and
        // icon.
        ASSERT_EQ(kinds()[i].id, QLatin1String(cases[i].id));
        EXPECT_EQ(propTypeOf(kinds()[i]), cases[i].type);
    }
}

TEST(DrawerFilterTest, CatalogueAgeText)
{
    using std::chrono::seconds;
    constexpr long long minute = 60, hour = 3600, day = 86400;
    const struct {
        long long age;
        const char* text;
    } cases[] = {
        {-5 * hour, "just now"},
        {0, "just now"},
        {90, "just now"},
        {2 * minute - 1, "just now"},
        {2 * minute, "2 min ago"},
        {59 * minute + 59, "59 min ago"},
        {hour, "1h ago"},
        {3 * hour, "3h ago"},
        {24 * hour - 1, "23h ago"},
        {day, "yesterday"},
        {2 * day - 1, "yesterday"},
        {2 * day, "2 days ago"},
        {30 * day - 1, "29 days ago"},
        {30 * day, "last month"},
        {45 * day, "last month"},
        {60 * day, "2 months ago"},
        {400 * day, "13 months ago"},
    };
    // Anything under 2 min reads just now, including negative ages from a future timestamp.
    // Minutes and hours are rounded down, and 24 to 47 h is yesterday. 30 to 59 days is last
    // month. From 60 days on months are counted, and 400 days giving 13 fits whole 30-day months
    // rounded down.
    for (const auto& c : cases)
        EXPECT_EQ(catalogueAgeText(seconds(c.age)), QString::fromLatin1(c.text)) << c.age << " s";
}

} // namespace
} // namespace vellomar
