/*
 * Checks the bay floor grid built by gridLines. It covers how many front, major, minor and edge
 * lines each unit gives for the built-in bays, where the major lines fall, and how a
 * floating-point near miss at the back is handled. It also covers where edge lines sit, which bays
 * give no grid at all, and the half width for each line kind. Lines are counted by shape: a line
 * whose two z ends match runs across the bay, and any other runs along it. Depth runs toward
 * negative z from the front line at z = 0, and x is centred on the bay.
 */
#include <gtest/gtest.h>

#include "domain_test_support.h"

#include "features/editor/domain/grid_layout.h"
#include "features/stages/domain/bay_template.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace vellomar {
namespace {

struct Counts {
    int across = 0; // front, major and minor lines across the bay
    int along = 0;  // major and minor lines along it
    int backEdges = 0;
    int sideEdges = 0;
    bool operator==(const Counts&) const = default;
};

void PrintTo(const Counts& c, std::ostream* os)
{
    *os << "{across " << c.across << ", along " << c.along << ", back edges " << c.backEdges << ", side edges "
        << c.sideEdges << "}";
}

// An edge line of constant z is the back edge, and any other edge line is a side edge; front lines
// are counted with the across lines.
Counts countLines(const std::vector<GridLine>& lines)
{
    Counts c;
    for (const GridLine& l : lines) {
        const bool isAcross = l.z1 == l.z2;
        if (l.kind == GridLineKind::edge)
            (isAcross ? c.backEdges : c.sideEdges) += 1;
        else
            (isAcross ? c.across : c.along) += 1;
    }
    return c;
}

Bay bay(double width, double depth)
{
    return Bay{.widthYards = width, .depthYards = depth, .bermHeightFeet = 8.0};
}

TEST(GridLayout, LineCountsOfTheBuiltInBaysInEachUnit)
{
    struct Case {
        const char* bayId;
        GridUnit unit;
        Counts expected;
    };
    // 25 x 40, 15 x 30 and 20 x 30 yd. Half widths of 12.5 and 7.5 yd leave
    // half a step over in feet and yards (side edges); the metre grid leaves
    // a remainder at the back of every bay.
    const Case cases[] = {
        {"bay-std-25x40", GridUnit::feet, {121, 75, 0, 2}},
        {"bay-std-25x40", GridUnit::yards, {41, 25, 0, 2}},
        {"bay-std-25x40", GridUnit::meters, {37, 23, 1, 2}},
        {"bay-std-15x30", GridUnit::feet, {91, 45, 0, 2}},
        {"bay-std-15x30", GridUnit::yards, {31, 15, 0, 2}},
        {"bay-std-15x30", GridUnit::meters, {28, 13, 1, 2}},
        {"bay-indoor-20x30", GridUnit::feet, {91, 61, 0, 0}},
        {"bay-indoor-20x30", GridUnit::yards, {31, 21, 0, 0}},
        {"bay-indoor-20x30", GridUnit::meters, {28, 19, 1, 2}},
    };
    // Worked example for 25 x 40 yd in feet: 40 yd is 120 ft, so the front line plus 120 lines
    // give 121 across. The 75 ft width is 37.5 ft each side, giving lines from -37 to 37 (75) and
    // a half foot left on each side, hence 2 side edges. In metres the depth is 36.576 m, so lines
    // at 1..36 plus the front give 37, and the remainder adds a back edge.
    for (const Case& c : cases) {
        const auto found = std::find_if(bayTemplates().begin(), bayTemplates().end(),
            [&](const BayTemplate& t) { return t.id == QString::fromLatin1(c.bayId); });
        ASSERT_NE(found, bayTemplates().end()) << c.bayId;
        const auto lines = gridLines(bayFromTemplate(*found), c.unit);
        ASSERT_TRUE(lines) << c.bayId;
        EXPECT_EQ(countLines(*lines), c.expected) << c.bayId << " in " << enumText(c.unit).toStdString();
    }
}

TEST(GridLayout, TwentyByThirtyYardsInYardsHasMajorsEveryFifthYard)
{
    const auto lines = gridLines(bay(20, 30), GridUnit::yards);
    ASSERT_TRUE(lines);
    std::vector<double> majorAcross, majorAlong;
    for (const GridLine& l : *lines) {
        if (l.kind == GridLineKind::front) {
            EXPECT_EQ(l.z1, 0.0);
            EXPECT_NEAR(l.x1, -9.144, 1e-12);
            EXPECT_NEAR(l.x2, 9.144, 1e-12);
        }
        if (l.kind == GridLineKind::major)
            (l.z1 == l.z2 ? majorAcross.push_back(-l.z1 / kMetersPerYard) : majorAlong.push_back(l.x1 / kMetersPerYard));
    }
    // Majors every 5 yd in the order gridLines emits them: across from 5 to 30 (the front at 0 is
    // its own kind), along from -10 to 10 including the centre.
    const std::vector<double> across{5, 10, 15, 20, 25, 30}, along{-10, -5, 0, 5, 10};
    ASSERT_EQ(majorAcross.size(), across.size());
    ASSERT_EQ(majorAlong.size(), along.size());
    for (std::size_t i = 0; i < across.size(); ++i)
        EXPECT_NEAR(majorAcross[i], across[i], 1e-9);
    for (std::size_t i = 0; i < along.size(); ++i)
        EXPECT_NEAR(majorAlong[i], along[i], 1e-9);
    EXPECT_EQ(std::count_if(lines->begin(), lines->end(), [](const GridLine& l) { return l.kind == GridLineKind::front; }), 1);
}

// 27.432 / 0.3048 is 89.99999999999999 in doubles: without a tolerance the
// last line would be the 89 ft minor line and an edge line would be drawn.
TEST(GridLayout, ThirtyYardBayInFeetEndsOnItsNinetyFootMajorLine)
{
    // Keeps the last across line that is not an edge; 27.432 m is 30 yd, so 90 ft.
    const auto lines = gridLines(bay(15, 30), GridUnit::feet);
    ASSERT_TRUE(lines);
    const GridLine* last = nullptr;
    for (const GridLine& l : *lines) {
        if (l.z1 == l.z2 && l.kind != GridLineKind::edge)
            last = &l;
    }
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(last->kind, GridLineKind::major);
    EXPECT_NEAR(last->z1, -27.432, 1e-9);
}

TEST(GridLayout, TheMetreGridOfA25By40BayHasItsBackEdgeAtTheBayEnd)
{
    const auto lines = gridLines(bay(25, 40), GridUnit::meters);
    ASSERT_TRUE(lines);
    std::vector<GridLine> edges;
    std::copy_if(lines->begin(), lines->end(), std::back_inserter(edges), [](const GridLine& l) { return l.kind == GridLineKind::edge; });
    // Back edge first at 40 yd (36.576 m), then the side edges at half of 25 yd (11.43 m), left
    // before right.
    ASSERT_EQ(edges.size(), 3u);
    EXPECT_NEAR(edges[0].z1, -36.576, 1e-9);
    EXPECT_NEAR(edges[1].x1, -11.43, 1e-9);
    EXPECT_NEAR(edges[2].x1, 11.43, 1e-9);
}

TEST(GridLayout, DegenerateOrAbsurdBaysGiveNoGrid)
{
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const Bay cases[] = {bay(0, 40), bay(25, 0), bay(-25, 40), bay(25, -1), bay(25, 1e9), bay(1e9, 40),
        bay(25, inf), bay(nan, 40), bay(25, nan), bay(0.0001, 40)};
    // Zero, negative, non-finite, 1e9-yard and 0.0001-yard sizes all give an empty result rather
    // than a grid.
    for (const Bay& b : cases)
        EXPECT_FALSE(gridLines(b, GridUnit::feet)) << toDebugString(b).toStdString();
    // A big but real bay still gets its grid.
    const auto big = gridLines(bay(100, 1000), GridUnit::feet);
    ASSERT_TRUE(big);
    // The line count stays within kMaxGridLines.
    EXPECT_LE(big->size(), kMaxGridLines);
}

TEST(GridLayout, LineWidthsByKind)
{
    // Exact equality holds because each kind maps to a fixed constant; minor and edge lines share
    // the thinnest width.
    EXPECT_EQ(gridLineHalfWidth(GridLineKind::front), 0.072);
    EXPECT_EQ(gridLineHalfWidth(GridLineKind::major), 0.04);
    EXPECT_EQ(gridLineHalfWidth(GridLineKind::minor), 0.015);
    EXPECT_EQ(gridLineHalfWidth(GridLineKind::edge), 0.015);
}

} // namespace
} // namespace vellomar
