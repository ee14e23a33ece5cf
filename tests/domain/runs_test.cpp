/*
 * Checks the value types behind runs: ScenePoint arithmetic, PropRun equality and hashing, and
 * RunKit's millimetre tables, JSON form and debug text. segmentLengthsMm and lengthMmToPropId both
 * key pieces by their length rounded to whole millimetres, so pieces that round alike merge into
 * one entry.
 */
#include <gtest/gtest.h>

#include "domain_test_support.h"

#include "features/runs/domain/run_kit.h"
#include "features/runs/domain/run_kit_json.h"
#include "features/stages/domain/prop_run.h"

#include <unordered_set>

namespace vellomar {
namespace {

TEST(ScenePoint, DistanceAndDifference)
{
    // Distance is Euclidean, as the 3-4-5 case shows. Points compare exactly, with no tolerance,
    // so 0.1 + 0.2 differs from 0.3.
    EXPECT_EQ(sceneDistance({0, 0}, {3, -4}), 5.0);
    EXPECT_EQ(sceneDistance({1.5, -2.25}, {1.5, -2.25}), 0.0);
    EXPECT_EQ((ScenePoint{3, -4} - ScenePoint{1, 1}), (ScenePoint{2, -5}));
    EXPECT_NE((ScenePoint{0.1 + 0.2, 0}), (ScenePoint{0.3, 0}));
    EXPECT_EQ(RunVertex::fromScenePoint({2.5, -1}).toScenePoint(), (ScenePoint{2.5, -1}));
    EXPECT_EQ(RunVertex::fromScenePoint({2.5, -1}), (RunVertex{2.5, -1}));
}

TEST(PropRun, EqualityCoversEveryField)
{
    PropRun base;
    base.id = QStringLiteral("r");
    base.kitId = QStringLiteral("wall-kit");
    base.vertices = {{0, 0}, {2.438, 0}};
    base.overrides = RunOverrides{{1, QStringLiteral("wall-4ft")}};
    PropRun closed = base;
    closed.closed = true;
    EXPECT_NE(base, closed);
    PropRun moved = base;
    moved.vertices[1].y = -1;
    EXPECT_NE(base, moved);
    // base is listed twice, so the set keeps three runs; equal runs must also hash alike for that.
    std::unordered_set<PropRun> set{base, closed, moved, base};
    EXPECT_EQ(set.size(), 3u);
}

RunKit wallKit(std::vector<RunSegment> segments)
{
    RunKit kit;
    kit.id = QStringLiteral("wall-kit");
    kit.category = PropCategory::wall;
    kit.segments = std::move(segments);
    return kit;
}

TEST(RunKit, SegmentLengthsInWholeMillimetresLargestFirst)
{
    // lengthMmToPropId keeps the segments' insertion order, while segmentLengthsMm sorts
    // descending.
    const RunKit kit = wallKit({{QStringLiteral("wall-8ft"), 2.438}, {QStringLiteral("wall-6ft"), 1.829},
        {QStringLiteral("wall-4ft"), 1.219}, {QStringLiteral("wall-2ft"), 0.61}, {QStringLiteral("wall-12ft"), 3.658}});
    EXPECT_EQ(kit.segmentLengthsMm(), (std::vector<int>{3658, 2438, 1829, 1219, 610}));
    EXPECT_EQ(kit.lengthMmToPropId(), (InsertionOrderedMap<int, QString>{{2438, QStringLiteral("wall-8ft")},
        {1829, QStringLiteral("wall-6ft")}, {1219, QStringLiteral("wall-4ft")}, {610, QStringLiteral("wall-2ft")},
        {3658, QStringLiteral("wall-12ft")}}));
    // Halves round away from zero.
    EXPECT_EQ(lengthMetersToMm(0.0625), 63);
    EXPECT_EQ(lengthMetersToMm(0.1875), 188);
    EXPECT_EQ(lengthMetersToMm(-0.0625), -63);
}

TEST(RunKit, SegmentsOfTheSameRoundedLengthCollapse)
{
    // 0.6098 and 0.6104 both round to 610 mm, so they share one entry.
    const RunKit kit = wallKit({{QStringLiteral("first"), 0.6098}, {QStringLiteral("long"), 1.219},
        {QStringLiteral("second"), 0.6104}});
    EXPECT_EQ(kit.segmentLengthsMm(), (std::vector<int>{1219, 610}));
    const InsertionOrderedMap<int, QString> map = kit.lengthMmToPropId();
    ASSERT_EQ(map.size(), 2u);
    // The later id wins; the key keeps its first position.
    EXPECT_EQ(map.begin()->first, 610);
    EXPECT_EQ(map.begin()->second, QStringLiteral("second"));
    EXPECT_EQ(*map.find(1219), QStringLiteral("long"));
}

TEST(RunKit, WritesItsJsonFormAndDiagnosticText)
{
    const RunKit kit = wallKit({{QStringLiteral("wall-8ft"), 2.438}, {QStringLiteral("wall-4ft"), 1.0}});
    // The default fields, supportsClosed true, lengthSnap roundUp and minJointGapMeters 0.0,
    // appear in the JSON. A whole length such as 1.0 keeps its decimal point.
    const char* expected = R"({"id":"wall-kit","category":"wall","segments":[{"libraryPropId":"wall-8ft","lengthMeters":2.438},)"
                           R"({"libraryPropId":"wall-4ft","lengthMeters":1.0}],"supportsClosed":true,"lengthSnap":"roundUp",)"
                           R"("minJointGapMeters":0.0})";
    EXPECT_EQ(encodeRunKit(kit).toStdString(), expected);
    EXPECT_EQ(toJson(kit).dump(), expected);
    EXPECT_EQ(enumDebugText(RunLengthSnap::roundUp), QStringLiteral("RunLengthSnap.roundUp"));
    EXPECT_EQ(toDebugString(kit.segments[0]), QStringLiteral("RunSegment(libraryPropId: wall-8ft, lengthMeters: 2.438)"));
    RunKit changed = kit;
    changed.segments[1].lengthMeters = 1.219;
    EXPECT_NE(changed, kit);
    // A kit rebuilt from the same segments hashes the same as the original.
    EXPECT_EQ(std::hash<RunKit>{}(kit), std::hash<RunKit>{}(wallKit(kit.segments)));
}

} // namespace
} // namespace vellomar
