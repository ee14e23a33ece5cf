/*
 * Exercises the run domain: the built-in wall and fault-line kits, tiling a requested length into
 * kit pieces and laying pieces along a run's segments. It also covers turning a run into numbered
 * prop instances, snapping headings and endpoints while a run is drawn, and editing a run's
 * vertices and overrides. Lengths flow from a RunKit's pieces through snapToBuildable and
 * tileSegment into layoutSegment. layoutRun then joins the segments, and materialiseRun adds ids,
 * overrides and numbers from a library table. The editing functions return a new PropRun; for
 * insertVertex and setOverride the tests check that the input is left as it was.
 */
#include <gtest/gtest.h>

#include "domain_test_support.h"

#include "features/library/domain/local_prop_library.h"
#include "features/runs/domain/local_run_kits.h"
#include "features/runs/domain/run_layout.h"
#include "features/runs/domain/run_snapping.h"
#include "features/runs/domain/run_tiling.h"
#include "features/runs/domain/run_vertex_editing.h"

#include <QStringList>

#include <cmath>

namespace vellomar {
namespace {

// Copies the pieces' library ids into a QStringList so they compare directly with split's output.
QStringList ids(const std::vector<QString>& list)
{
    return QStringList(list.begin(), list.end());
}

// Turns a space-separated list of ids into a QStringList, dropping empty parts.
QStringList split(const char* text)
{
    return QString::fromLatin1(text).split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

// Both helpers return references to the kits held by localWallKit and localFaultLineKit, so the
// case tables below can store their addresses.
const RunKit& wallKit() { return localWallKit(); }
const RunKit& faultKit() { return localFaultLineKit(); }

// ---------------------------------------------------------------- kits

TEST(LocalRunKits, PiecesLongestFirstFromBuiltInProps)
{
    // The wall kit lists its pieces longest first. Each piece's length equals its library prop's
    // width exactly. Both kits allow closed runs, round lengths up and leave no gap at the joints.
    const RunKit& wall = wallKit();
    EXPECT_EQ(wall.id, QStringLiteral("wall-standard"));
    EXPECT_EQ(wall.category, PropCategory::wall);
    QStringList wallIds;
    for (const RunSegment& s : wall.segments)
        wallIds << s.libraryPropId;
    EXPECT_EQ(wallIds, split("wall-12ft wall-8ft wall-6ft wall-4ft wall-2ft"));
    EXPECT_EQ(wall.segmentLengthsMm(), (std::vector<int>{3658, 2438, 1829, 1219, 610}));

    const RunKit& fault = faultKit();
    EXPECT_EQ(fault.id, QStringLiteral("fault-line-standard"));
    EXPECT_EQ(fault.category, PropCategory::faultLine);
    EXPECT_EQ(fault.segmentLengthsMm(), (std::vector<int>{2438, 1829, 1219, 914, 610, 305}));
    for (const RunKit* kit : {&wall, &fault}) {
        EXPECT_TRUE(kit->supportsClosed);
        EXPECT_EQ(kit->lengthSnap, RunLengthSnap::roundUp);
        EXPECT_EQ(kit->minJointGapMeters, 0.0);
        for (const RunSegment& s : kit->segments)
            EXPECT_EQ(s.lengthMeters, findLocalLibraryProp(s.libraryPropId)->widthMeters);
    }
    // The kit is one shared object, and localRunKits lists the fault-line kit before the wall kit.
    EXPECT_EQ(&localWallKit(), &localWallKit());
    ASSERT_EQ(localRunKits().size(), 2u);
    EXPECT_EQ(localRunKits()[0], fault);
    EXPECT_EQ(localRunKits()[1], wall);
}

// ---------------------------------------------------------------- tiling

RunKit emptyKit()
{
    // A kit with an id and no segments, for which every tiling function must return nothing or
    // zero.
    RunKit kit;
    kit.id = QStringLiteral("empty");
    return kit;
}

TEST(RunTiling, SnapToBuildable)
{
    struct Case {
        const RunKit* kit;
        double request;
        double expected;
    };
    // A request of zero, a negative length, or one below the shortest piece becomes one 0.61 m
    // piece. Otherwise the request rounds up to a buildable sum. For example, 2.5 becomes 2.438 +
    // 0.61 = 3.048, 7.3 becomes 2 × 3.658 = 7.316, and 10.0 becomes 3.658 + 2 × 2.438 + 1.829 =
    // 10.363. For the fault kit, 2.0 becomes 1.219 + 0.914 = 2.133.
    const Case cases[] = {
        {&wallKit(), 0.0, 0.61},
        {&wallKit(), 0.3, 0.61},
        {&wallKit(), -1.0, 0.61},
        {&wallKit(), 1.0, 1.219},
        {&wallKit(), 2.5, 3.048},
        {&wallKit(), 3.0, 3.048},
        // One piece within 10 mm beats the four pieces of 2440 mm.
        {&wallKit(), 2.44, 2.438},
        {&wallKit(), 7.3, 7.316},
        {&wallKit(), 10.0, 10.363},
        {&faultKit(), 2.0, 2.133},
        {&faultKit(), 0.1, 0.305},
    };
    // EXPECT_DOUBLE_EQ allows a few ulps, since a sum such as 2.438 + 0.61 need not equal the
    // literal 3.048 exactly.
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(snapToBuildable(*c.kit, c.request), c.expected) << c.kit->id.toStdString() << " " << c.request;
}

TEST(RunTiling, TileSegment)
{
    struct Case {
        const RunKit* kit;
        double length;
        const char* pieces;
    };
    // Pieces come longest first. A length that is not buildable is snapped first, so 2.5 and 3.048
    // give the same two pieces, and 0.0 gives the shortest piece alone.
    const Case cases[] = {
        {&wallKit(), 0.0, "wall-2ft"},
        {&wallKit(), 3.048, "wall-8ft wall-2ft"},
        {&wallKit(), 2.5, "wall-8ft wall-2ft"},
        // 2440 mm is buildable exactly, so it is tiled unchanged.
        {&wallKit(), 2.44, "wall-2ft wall-2ft wall-2ft wall-2ft"},
        {&wallKit(), 10.363, "wall-12ft wall-8ft wall-8ft wall-6ft"},
        {&wallKit(), 7.316, "wall-12ft wall-12ft"},
        {&faultKit(), 2.133, "fault-line-4ft fault-line-3ft"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ids(tileSegment(*c.kit, c.length)), split(c.pieces)) << c.length;
}

TEST(RunTiling, BuildableLengths)
{
    // Lists every buildable total at or below the limit, in ascending order. For 1.3 m that is one
    // wall-2ft, one wall-4ft, and two wall-2ft making 1.22. Below the shortest piece, or for a
    // negative limit, the list is empty.
    EXPECT_EQ(buildableLengths(wallKit(), 1.3), (std::vector<double>{0.61, 1.219, 1.22}));
    EXPECT_TRUE(buildableLengths(wallKit(), 0.0004).empty());
    EXPECT_TRUE(buildableLengths(faultKit(), -2).empty());
}

TEST(RunTiling, KitWithoutPiecesBuildsNothing)
{
    // With no pieces, the snap gives 0.0 instead of a smallest piece.
    EXPECT_EQ(snapToBuildable(emptyKit(), 3.0), 0.0);
    EXPECT_TRUE(tileSegment(emptyKit(), 3.0).empty());
    EXPECT_TRUE(buildableLengths(emptyKit(), 3.0).empty());
}

TEST(RunTiling, HugeAndMissingLengthsStayBounded)
{
    // A point picked near the horizon lies kilometres away: the tables stay
    // bounded instead of taking the memory of the machine.
    const double huge = snapToBuildable(wallKit(), 1e12);
    // A huge request lands within a small margin around kMaxRunLengthMeters. Infinity gives
    // exactly the same value, and NaN gives the shortest piece, as a zero request does.
    EXPECT_GE(huge, kMaxRunLengthMeters - 0.011);
    EXPECT_LE(huge, kMaxRunLengthMeters + 3.7);
    EXPECT_EQ(snapToBuildable(wallKit(), std::numeric_limits<double>::infinity()), huge);
    EXPECT_EQ(snapToBuildable(wallKit(), std::nan("")), 0.61);
    // Even a length of 1e300 still tiles into a non-empty list.
    EXPECT_FALSE(tileSegment(wallKit(), 1e300).empty());
}

// ---------------------------------------------------------------- layout

PropRun runOf(std::vector<RunVertex> vertices, bool closed = false)
{
    // Builds a run with id "run-1" on the wall kit. The piece ids and runId checks below depend on
    // that id.
    PropRun run;
    run.id = QStringLiteral("run-1");
    run.kitId = wallKit().id;
    run.vertices = std::move(vertices);
    run.closed = closed;
    return run;
}

QHash<QString, LibraryProp> builtInById()
{
    // Indexes the built-in library by prop id, the form materialiseRun takes.
    QHash<QString, LibraryProp> map;
    for (const LibraryProp& prop : localLibraryProps())
        map.insert(prop.id, prop);
    return map;
}

TEST(RunLayout, SegmentIsSnappedAndLaidEndToEnd)
{
    // The 2.5 m segment snaps to 3.048 m and is tiled as 2.438 + 0.61 from the start vertex. The
    // first center sits half a piece in, at y = −1.219, and the second at −(2.438 + 0.305) =
    // −2.743. The heading is 90 because the segment runs toward negative y.
    const std::vector<RunPiecePlacement> pieces = layoutSegment(wallKit(), {0, 0}, {0, -2.5});
    ASSERT_EQ(pieces.size(), 2u);
    EXPECT_EQ(pieces[0].libraryPropId, QStringLiteral("wall-8ft"));
    EXPECT_NEAR(pieces[0].center.x, 0, 1e-12);
    EXPECT_NEAR(pieces[0].center.y, -1.219, 1e-12);
    EXPECT_EQ(pieces[0].rotationDegrees, 90.0);
    EXPECT_EQ(pieces[0].lengthMeters, 2.438);
    EXPECT_EQ(pieces[1].libraryPropId, QStringLiteral("wall-2ft"));
    EXPECT_NEAR(pieces[1].center.y, -2.743, 1e-12);
    EXPECT_EQ(pieces[1].rotationDegrees, 90.0);
    // The last piece reaches past the end vertex by the snapping difference.
    EXPECT_NEAR(-(pieces[1].center.y - 0.305) - 2.5, 0.548, 1e-9);
    // The label joins each piece's length in feet with " + ", and an empty list gives an empty
    // string.
    EXPECT_EQ(runPieceCompositionLabel(pieces), QStringLiteral("8 ft + 2 ft"));
    EXPECT_EQ(runPieceCompositionLabel({}), QString());
    // A segment only 0.0005 mm long yields no pieces, unlike tileSegment with 0.0.
    EXPECT_TRUE(layoutSegment(wallKit(), {1, 1}, {1.0000005, 1}).empty());
}

TEST(RunLayout, Headings)
{
    struct Case {
        double dx, dy, heading;
    };
    // Headings are measured counter-clockwise from +x, with negative y counted as up. So (1, −1)
    // is 45° and (0, 1) is 270°.
    for (const Case& c : {Case{1, 0, 0}, Case{0, -1, 90}, Case{-1, 0, 180}, Case{0, 1, 270}, Case{1, -1, 45}})
        EXPECT_NEAR(segmentHeadingDegrees(c.dx, c.dy), c.heading, 1e-12) << c.dx << "," << c.dy;
}

TEST(RunLayout, RunOrderAndClosingSegment)
{
    // Runs of zero or one vertex have no segment and lay out nothing.
    EXPECT_TRUE(layoutRun(runOf({}), wallKit()).empty());
    EXPECT_TRUE(layoutRun(runOf({{0, 0}}), wallKit()).empty());
    // Segment 0 is 2.438 m (one piece), segment 1 is empty (a repeated
    // vertex), segment 2 is 3.048 m (two pieces); the closed run adds the
    // closing segment last.
    const PropRun open = runOf({{0, 0}, {2.438, 0}, {2.438, 0}, {2.438, -3.048}});
    const std::vector<RunPiecePlacement> pieces = layoutRun(open, wallKit());
    ASSERT_EQ(pieces.size(), 3u);
    EXPECT_EQ(pieces[0].rotationDegrees, 0.0);
    EXPECT_EQ(pieces[1].rotationDegrees, 90.0);
    EXPECT_EQ(pieces[2].rotationDegrees, 90.0);
    PropRun closed = open;
    closed.closed = true;
    // Closing the run lays out the segment from the last vertex back to the first, after all other
    // segments. That is why its heading comes from (−2.438, 3.048).
    const std::vector<RunPiecePlacement> loop = layoutRun(closed, wallKit());
    ASSERT_GT(loop.size(), 3u);
    EXPECT_NEAR(loop.back().rotationDegrees, segmentHeadingDegrees(-2.438, 3.048), 1e-12);
}

TEST(RunLayout, MaterialiseNumbersOverridesAndIds)
{
    // Segment 0 (2.5 m) gives two pieces and segment 1 (3.048 m) two more, four in all. Override
    // index 1 therefore names the second piece of the whole run. "others" holds a loose wall and
    // an earlier piece of this same run.
    PropRun run = runOf({{0, 0}, {0, -2.5}, {3.048, -2.5}});
    run.overrides = RunOverrides{{1, QStringLiteral("wall-8ft-center-24x24")}};
    const QHash<QString, LibraryProp> library = builtInById();
    std::vector<PropInstance> others(2);
    others[0].id = QStringLiteral("loose");
    others[0].libraryPropId = QStringLiteral("wall-8ft");
    others[0].propNumber = QStringLiteral("W1");
    others[1].id = QStringLiteral("run-1:0");
    others[1].runId = run.id;
    others[1].propNumber = QStringLiteral("W2");
    // Each piece gets id "run-1:<index>", the run's id and its own index, with locked, hard cover
    // and faces left empty.
    const std::vector<PropInstance> pieces = materialiseRun(run, wallKit(), others, library);
    ASSERT_EQ(pieces.size(), 4u);
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        const PropInstance& p = pieces[i];
        EXPECT_EQ(p.id, QStringLiteral("run-1:%1").arg(i));
        EXPECT_EQ(p.runId, run.id);
        EXPECT_EQ(p.runIndex, static_cast<std::int64_t>(i));
        EXPECT_FALSE(p.locked);
        EXPECT_FALSE(p.hardCoverPattern);
        EXPECT_TRUE(p.faces.empty());
    }
    const std::vector<RunPiecePlacement> placements = layoutRun(run, wallKit());
    // An override swaps only the library prop: position and rotation stay those of the laid-out
    // piece, and pieces without an override keep the kit's prop.
    EXPECT_EQ(pieces[1].libraryPropId, QStringLiteral("wall-8ft-center-24x24"));
    EXPECT_EQ(pieces[1].x, placements[1].center.x);
    EXPECT_EQ(pieces[1].y, placements[1].center.y);
    EXPECT_EQ(pieces[1].rotationDegrees, placements[1].rotationDegrees);
    EXPECT_EQ(pieces[2].libraryPropId, placements[2].libraryPropId);
    // Walls carry no number prefix, so no piece gets a number.
    for (const PropInstance& p : pieces)
        EXPECT_EQ(p.propNumber, QString());
    // A run of one vertex materialises to nothing.
    EXPECT_TRUE(materialiseRun(runOf({{0, 0}}), wallKit(), others, library).empty());
}

// One table of the kit serves every segment of a run: the run's layout is
// the layouts of its segments one after the other, also for segments of
// every length in any order (shorter after longer, negative, past the
// longest length the tiler takes).
TEST(RunLayout, ARunIsLaidOutAsItsSegmentsAreOneByOne)
{
    for (const RunKit* kit : {&wallKit(), &faultKit()}) {
        // The vertices include a repeated point, a 0.001 m step, backtracking and a 400 m jump.
        // Setting closed adds the segment from the last vertex back to the first, which the loop
        // mirrors with index (i + 1) modulo the count.
        PropRun run = runOf({{0, 0}, {0, -40}, {0.3, -40}, {7.3, -44}, {7.3, -44}, {2, -2}, {400, 0}, {400, -0.001},
            {399, -1.2}});
        run.closed = true;
        std::vector<RunPiecePlacement> oneByOne;
        for (std::size_t i = 0; i < run.vertices.size(); ++i) {
            const RunVertex& to = run.vertices[(i + 1) % run.vertices.size()];
            for (const RunPiecePlacement& p : layoutSegment(*kit, run.vertices[i].toScenePoint(), to.toScenePoint()))
                oneByOne.push_back(p);
        }
        EXPECT_EQ(layoutRun(run, *kit), oneByOne) << kit->id.toStdString();
    }
}

// What a run may hold: a run past its points or its pieces is named and not
// laid out whole; one at the limits is fine.
TEST(RunLayout, RunsPastTheirLimitsAreNamed)
{
    // Alternates x between 0 and step while y drops by 1 per vertex, so every segment has about
    // the same length.
    const auto zigzag = [](std::size_t vertices, double step) {
        std::vector<RunVertex> points;
        for (std::size_t i = 0; i < vertices; ++i)
            points.push_back({i % 2 ? step : 0.0, -double(i)});
        return runOf(points);
    };
    // Exactly kMaxRunVertices points give no breach message, and their layout stays within
    // kMaxRunPieces.
    const PropRun most = zigzag(kMaxRunVertices, 1.0);
    EXPECT_EQ(runLimitBreach(most, wallKit()), QString());
    EXPECT_LE(layoutRun(most, wallKit()).size(), kMaxRunPieces);
    // One vertex more gives the message with both counts, written with thousands separators.
    EXPECT_EQ(runLimitBreach(zigzag(kMaxRunVertices + 1, 1.0), wallKit()),
        QStringLiteral("A run has at most 1,000 points; this one has 1,001."));
    // The one of a stage file: 100,000 points 10 m apart.
    PropRun straight;
    for (int i = 0; i < 100'000; ++i)
        straight.vertices.push_back({0.0, -10.0 * i});
    // The message gives the full vertex count even far past the limit.
    EXPECT_EQ(runLimitBreach(straight, wallKit()),
        QStringLiteral("A run has at most 1,000 points; this one has 100,000."));
    // Segments of 300 m, the longest the tiler takes, one piece count each.
    const std::size_t perSegment = layoutSegment(faultKit(), {0, 0}, {300, 0}).size();
    // An open run of n vertices has n − 1 segments, so fitting + 1 vertices stay within the piece
    // limit and fitting + 2 pass it. layoutRun itself does not cap the count, as the last check
    // shows.
    const std::size_t fitting = kMaxRunPieces / perSegment;
    EXPECT_EQ(runLimitBreach(zigzag(fitting + 1, 300.0), faultKit()), QString());
    const PropRun many = zigzag(fitting + 2, 300.0);
    EXPECT_EQ(runLimitBreach(many, faultKit()),
        QStringLiteral("A run has at most 2,000 pieces; this one would have more."));
    EXPECT_GT(layoutRun(many, faultKit()).size(), kMaxRunPieces);
}

TEST(RunLayout, MaterialisedPiecesTakeNumbersAndHitsFromTheLibrary)
{
    // A hand-made kit whose second piece names a prop missing from the library. The 2.5 m run
    // tiles into 1.0 + 1.0 + 0.5, three pieces.
    RunKit kit;
    kit.id = QStringLiteral("steel-kit");
    kit.segments = {{QStringLiteral("numbered"), 1.0}, {QStringLiteral("missing"), 0.5}};
    QHash<QString, LibraryProp> library;
    LibraryProp numbered;
    numbered.id = QStringLiteral("numbered");
    numbered.propNumberPrefix = QStringLiteral("S");
    numbered.hitsRequired = 1;
    library.insert(numbered.id, numbered);
    PropRun run = runOf({{0, 0}, {2.5, 0}});
    run.kitId = kit.id;
    // The run's own old piece (S2) does not block its number.
    std::vector<PropInstance> others(2);
    others[0].id = QStringLiteral("s1");
    others[0].propNumber = QStringLiteral("S1");
    others[1].id = QStringLiteral("run-1:0");
    others[1].runId = run.id;
    others[1].propNumber = QStringLiteral("S2");
    // Taken numbers come from others minus this run's own pieces, so only S1 blocks. The two
    // numbered pieces get S2 and S3, and requiredHits is copied from the library's hitsRequired.
    const std::vector<PropInstance> pieces = materialiseRun(run, kit, others, library);
    ASSERT_EQ(pieces.size(), 3u);
    EXPECT_EQ(pieces[0].propNumber, QStringLiteral("S2"));
    EXPECT_EQ(pieces[1].propNumber, QStringLiteral("S3"));
    EXPECT_EQ(pieces[0].requiredHits, 1);
    EXPECT_EQ(pieces[2].libraryPropId, QStringLiteral("missing"));
    // A prop absent from the library gets neither a number nor hits.
    EXPECT_EQ(pieces[2].propNumber, QString());
    EXPECT_EQ(pieces[2].requiredHits, 0);
}

TEST(RunLayout, LabelRoundsEachPiece)
{
    // Each piece is rounded to whole feet on its own: 2.438, 0.61 and 0.305 m give 8, 2 and 1.
    const std::vector<RunPiecePlacement> pieces{{QStringLiteral("a"), {}, 0, 2.438}, {QStringLiteral("b"), {}, 0, 0.61},
        {QStringLiteral("c"), {}, 0, 0.305}};
    EXPECT_EQ(runPieceCompositionLabel(pieces), QStringLiteral("8 ft + 2 ft + 1 ft"));
}

// ---------------------------------------------------------------- snapping

TEST(RunSnapping, Headings)
{
    struct Case {
        std::optional<double> previous;
        double heading;
        double expected;
    };
    // Without a previous heading, the candidates are multiples of 15°. A tie rounds down (7.5
    // gives 0), and 359 wraps to 0. With a previous heading of 40, that value and its opposite 220
    // join the candidates, so 38 snaps to 40 and 222 to 220.
    const Case cases[] = {
        {std::nullopt, 8, 15},
        {std::nullopt, 7.5, 0},
        {std::nullopt, 352, 345},
        {std::nullopt, 359, 0},
        {40.0, 38, 40},
        {40.0, 50, 45},
        {40.0, 222, 220},
    };
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(snapRunHeadingDegrees(c.previous, c.heading), c.expected) << c.heading;
    // The 24 base candidates are the multiples of 15°. A previous heading already on that grid
    // (45) adds none, while −20 appends 340 and its opposite 160.
    EXPECT_EQ(runHeadingCandidates(std::nullopt).size(), 24u);
    EXPECT_EQ(runHeadingCandidates(45.0).size(), 24u);
    const std::vector<double> withPrevious = runHeadingCandidates(-20.0);
    ASSERT_EQ(withPrevious.size(), 26u);
    EXPECT_DOUBLE_EQ(withPrevious[24], 340);
    EXPECT_DOUBLE_EQ(withPrevious[25], 160);
}

TEST(RunSnapping, Endpoint)
{
    struct Case {
        const char* what;
        RunSnapConfig config;
        ScenePoint raw;
        ScenePoint expected;
    };
    // free keeps the pointer's direction. grid rounds the pointer to 1 m steps before heading and
    // length are snapped.
    RunSnapConfig free;
    free.freeAngle = true;
    RunSnapConfig grid;
    grid.gridSnap = true;
    grid.gridStepMeters = 1.0;
    // The distance from the anchor is always snapped to a buildable wall length: 3.0 becomes
    // 3.048, so along 45° each coordinate is 3.048 / √2 ≈ 2.1553. With grid, (2.6, 0.3) first
    // becomes (3, 0) and then 3.048 along 0°. Only a point exactly on the anchor stays put.
    const Case cases[] = {
        {"heading snaps to 0", {}, {3.0, -0.2}, {3.048, 0}},
        {"free angle keeps the direction", free, {3.0, -0.2}, {3.0412, -0.2027}},
        {"45 degrees", {}, {2.0, -2.1}, {2.1553, -2.1553}},
        {"on the anchor", {}, {0, 0}, {0, 0}},
        {"near the anchor gives one short piece", {}, {0.05, 0}, {0.61, 0}},
        {"grid first", grid, {2.6, 0.3}, {3.048, 0}},
        {"behind the snapped heading gives the shortest piece", {}, {0, 0.05}, {0, 0.61}},
    };
    for (const Case& c : cases) {
        const ScenePoint p = snapRunEndpoint({0, 0}, c.config, wallKit(), c.raw);
        EXPECT_NEAR(p.x, c.expected.x, 1e-4) << c.what;
        EXPECT_NEAR(p.y, c.expected.y, 1e-4) << c.what;
    }
    // A grid-snapped pointer on the anchor gives the anchor.
    EXPECT_EQ(snapRunEndpoint({0, 0}, grid, wallKit(), {0.2, -0.2}), (ScenePoint{0, 0}));
}

TEST(RunSnapping, NearestPoint)
{
    // A point 0.6 m away snaps and one 0.61 m away does not. The nearest candidate wins; with two
    // at the same distance, the expected result is (0.2, 0), the second listed.
    EXPECT_EQ(snapToNearestPoint({0, 0}, {{0.6, 0}}), (ScenePoint{0.6, 0}));
    EXPECT_FALSE(snapToNearestPoint({0, 0}, {{0.61, 0}}));
    EXPECT_FALSE(snapToNearestPoint({0, 0}, {}));
    EXPECT_EQ(snapToNearestPoint({0, 0}, {{0.3, 0}, {0.1, 0}, {0, 0.4}}), (ScenePoint{0.1, 0}));
    EXPECT_EQ(snapToNearestPoint({0, 0}, {{0, 0.2}, {0.2, 0}}), (ScenePoint{0.2, 0}));
}

TEST(RunSnapping, VertexBetweenNeighbours)
{
    // The raw point is 2.5 m from both neighbours, so the bracket is {2.44, 3.048}. The result
    // lies 2.44 m from each neighbour, at x = 2 and y = −√(2.44² − 2²) ≈ −1.3977, on the raw
    // point's side.
    const ScenePoint p = snapVertexBetween(wallKit(), {4, 0}, {0, 0}, {2, -1.5});
    EXPECT_NEAR(p.x, 2, 1e-9);
    EXPECT_NEAR(p.y, -1.3977, 1e-4);
    EXPECT_NEAR(sceneDistance(p, {0, 0}), 2.44, 1e-9);
    EXPECT_NEAR(sceneDistance(p, {4, 0}), 2.44, 1e-9);
    // Neighbours on one spot, or no radii at all, leave raw alone.
    EXPECT_EQ(snapVertexBetween(wallKit(), {1, 1}, {1, 1}, {2, -1.5}), (ScenePoint{2, -1.5}));
    EXPECT_EQ(snapVertexBetween(emptyKit(), {4, 0}, {0, 0}, {2, -1.5}), (ScenePoint{2, -1.5}));
}

TEST(RunSnapping, BracketAndCircles)
{
    // The bracket holds the buildable lengths just below and just above the request. It holds only
    // the length itself when that is exactly buildable, and only the one above when nothing lies
    // below.
    EXPECT_EQ(detail::buildableBracket(wallKit(), 2.5), (std::vector<double>{2.44, 3.048}));
    EXPECT_EQ(detail::buildableBracket(wallKit(), 2.438), (std::vector<double>{2.438}));
    EXPECT_EQ(detail::buildableBracket(wallKit(), 0.1), (std::vector<double>{0.61}));
    EXPECT_TRUE(detail::buildableBracket(emptyKit(), 2.0).empty());

    // Concentric circles, circles too far apart, and one circle inside the other give no point.
    // Touching circles give one point, and crossing circles give two, the positive-y one first.
    EXPECT_TRUE(detail::circleIntersections({0, 0}, {0, 0}, 1, 1).empty());
    EXPECT_TRUE(detail::circleIntersections({0, 0}, {5, 0}, 1, 1).empty());
    EXPECT_TRUE(detail::circleIntersections({0, 0}, {1, 0}, 5, 1).empty());
    const std::vector<ScenePoint> touching = detail::circleIntersections({0, 0}, {2, 0}, 1, 1);
    ASSERT_EQ(touching.size(), 1u);
    EXPECT_EQ(touching[0], (ScenePoint{1, 0}));
    const std::vector<ScenePoint> two = detail::circleIntersections({0, 0}, {2, 0}, std::sqrt(2.0), std::sqrt(2.0));
    ASSERT_EQ(two.size(), 2u);
    EXPECT_NEAR(two[0].x, 1, 1e-12);
    EXPECT_NEAR(two[0].y, 1, 1e-12);
    EXPECT_NEAR(two[1].y, -1, 1e-12);
}

// ---------------------------------------------------------------- vertex editing

std::vector<RunVertex> abcde(int n)
{
    // Places vertices at x = 0, 1, …, n − 1 on y = 0, so each vertex's x still shows its original
    // index after an edit.
    std::vector<RunVertex> v;
    for (int i = 0; i < n; ++i)
        v.push_back({static_cast<double>(i), 0});
    return v;
}

std::vector<double> xs(const PropRun& run)
{
    std::vector<double> out;
    for (const RunVertex& v : run.vertices)
        out.push_back(v.x);
    return out;
}

TEST(RunVertexEditing, InsertAndDelete)
{
    PropRun run = runOf(abcde(3));
    run.overrides = RunOverrides{{0, QStringLiteral("x")}};
    // insertVertex(run, i, p) puts p right after vertex i, so on a closed run index 2 (the closing
    // segment) appends it at the end. The id, overrides and closedness carry over.
    const PropRun inserted = insertVertex(run, 0, {0.5, -1});
    EXPECT_EQ(xs(inserted), (std::vector<double>{0, 0.5, 1, 2}));
    EXPECT_EQ(inserted.overrides, run.overrides);
    EXPECT_EQ(inserted.id, run.id);
    EXPECT_EQ(xs(run), (std::vector<double>{0, 1, 2}));
    PropRun closed = runOf(abcde(3), true);
    EXPECT_EQ(xs(insertVertex(closed, 2, {9, 9})), (std::vector<double>{0, 1, 2, 9}));
    EXPECT_TRUE(insertVertex(closed, 2, {9, 9}).closed);

    // Deletion returns the run unchanged when an open run would drop below two vertices, a closed
    // one below three, or the index is out of range. On a closed run, deleting vertex 0 simply
    // drops it.
    EXPECT_EQ(deleteVertex(runOf(abcde(2)), 0), runOf(abcde(2)));
    EXPECT_EQ(deleteVertex(closed, 1), closed);
    EXPECT_EQ(xs(deleteVertex(run, 1)), (std::vector<double>{0, 2}));
    EXPECT_EQ(deleteVertex(run, 1).overrides, run.overrides);
    EXPECT_EQ(xs(deleteVertex(runOf(abcde(4), true), 0)), (std::vector<double>{1, 2, 3}));
    EXPECT_EQ(deleteVertex(run, 7), run);
}

TEST(RunVertexEditing, RemoveSegment)
{
    struct Case {
        const char* what;
        int vertices;
        bool closed;
        std::size_t segment;
        std::vector<std::vector<double>> parts;
        std::vector<const char*> partIds;
    };
    // Cutting an open run yields the part before the cut, keeping the old id, and the part after,
    // taking the new id; a part of one vertex is dropped. A closed run instead opens into one run
    // that starts at the vertex after the cut. Every part is open, loses its overrides and keeps
    // the kit.
    const Case cases[] = {
        {"split in the middle", 5, false, 1, {{0, 1}, {2, 3, 4}}, {"run-1", "new"}},
        {"first segment keeps only the new part", 3, false, 0, {{1, 2}}, {"new"}},
        {"last segment keeps only the old part", 3, false, 1, {{0, 1}}, {"run-1"}},
        {"two vertices leave nothing", 2, false, 0, {}, {}},
        {"closed opens at the cut", 4, true, 1, {{2, 3, 0, 1}}, {"run-1"}},
        {"closing segment of a closed run", 4, true, 3, {{0, 1, 2, 3}}, {"run-1"}},
    };
    for (const Case& c : cases) {
        PropRun run = runOf(abcde(c.vertices), c.closed);
        run.overrides = RunOverrides{{0, QStringLiteral("x")}};
        const std::vector<PropRun> result = removeSegment(run, c.segment, QStringLiteral("new"));
        ASSERT_EQ(result.size(), c.parts.size()) << c.what;
        for (std::size_t i = 0; i < result.size(); ++i) {
            EXPECT_EQ(xs(result[i]), c.parts[i]) << c.what;
            EXPECT_EQ(result[i].id, QString::fromLatin1(c.partIds[i])) << c.what;
            EXPECT_FALSE(result[i].closed) << c.what;
            EXPECT_TRUE(result[i].overrides.empty()) << c.what;
            EXPECT_EQ(result[i].kitId, run.kitId) << c.what;
        }
    }
}

TEST(RunVertexEditing, OverridesAndPruning)
{
    PropRun run = runOf(abcde(3));
    run.overrides = RunOverrides{{0, QStringLiteral("a")}, {5, QStringLiteral("b")}};
    // pruneOverrides keeps only indices below the given count: 5 drops index 5, 6 keeps both, and
    // 0 drops all.
    const PropRun pruned = pruneOverrides(run, 5);
    EXPECT_EQ(pruned.overrides, (RunOverrides{{0, QStringLiteral("a")}}));
    EXPECT_EQ(pruneOverrides(run, 6), run);
    EXPECT_EQ(pruneOverrides(run, 0).overrides, RunOverrides{});

    // setOverride adds or replaces one index. nullopt removes it, and removing an index that has
    // no override returns an equal run.
    const PropRun set = setOverride(run, 2, QStringLiteral("c"));
    EXPECT_EQ(*set.overrides.find(2), QStringLiteral("c"));
    EXPECT_EQ(set.overrides.size(), 3u);
    EXPECT_EQ(setOverride(run, 0, std::nullopt).overrides, (RunOverrides{{5, QStringLiteral("b")}}));
    EXPECT_EQ(setOverride(run, 9, std::nullopt), run);
    EXPECT_EQ(run.overrides.size(), 2u);
}

} // namespace
} // namespace vellomar
