/*
 * Tests prop footprints and the array layouts. footprintOf turns a library prop's width and depth,
 * turned by the prop's rotation, into an axis-aligned box around the prop's position.
 * unionFootprint joins such boxes and looks each library prop up through a callback.
 * linearArraySlots and arcArraySlots give positions and rotations for copies of a source prop.
 * signedFanSweep picks the sign of an arc's sweep from the side chosen. sized and at build the
 * props.
 */
#include <gtest/gtest.h>

#include "domain_test_support.h"

#include "features/editor/domain/footprint.h"
#include "features/editor/domain/prop_array.h"

#include <cmath>
#include <numbers>

namespace vellomar {
namespace {

LibraryProp sized(double width, double depth)
{
    LibraryProp p;
    p.id = QStringLiteral("lib");
    p.widthMeters = width;
    p.depthMeters = depth;
    return p;
}

PropInstance at(double x, double y, double rotation = 0.0, const char* libraryId = "lib")
{
    PropInstance p;
    p.id = QStringLiteral("p");
    p.libraryPropId = QString::fromLatin1(libraryId);
    p.x = x;
    p.y = y;
    p.rotationDegrees = rotation;
    return p;
}

// Every edge must lie within 1e-12, and a failure prints the whole box.
void expectFootprint(const PropFootprint& f, double minX, double maxX, double minY, double maxY)
{
    EXPECT_NEAR(f.minX, minX, 1e-12) << toDebugString(f).toStdString();
    EXPECT_NEAR(f.maxX, maxX, 1e-12) << toDebugString(f).toStdString();
    EXPECT_NEAR(f.minY, minY, 1e-12) << toDebugString(f).toStdString();
    EXPECT_NEAR(f.maxY, maxY, 1e-12) << toDebugString(f).toStdString();
}

TEST(Footprint, TurnsWithThePropAndIsAPointWithoutALibraryProp)
{
    const LibraryProp wide = sized(2.0, 0.5);
    // Width 2 lies along x and depth 0.5 along y, so the box is x 1 ± 1 and y -3 ± 0.25.
    expectFootprint(footprintOf(at(1, -3), &wide), 0.0, 2.0, -3.25, -2.75);
    // Turned 90 degrees: 0.5 m wide in x, 2 m long in y.
    expectFootprint(footprintOf(at(1, -3, 90), &wide), 0.75, 1.25, -4.0, -2.0);
    // 270 gives the same box as 90. footprintOf also takes the library prop as a std::optional.
    expectFootprint(footprintOf(at(1, -3, 270), std::optional<LibraryProp>(wide)), 0.75, 1.25, -4.0, -2.0);
    // At 45 degrees each half-extent is (1 + 0.25) times √0.5, about 0.884, in both x and y.
    const double h = (1.0 + 0.25) * std::sqrt(0.5);
    expectFootprint(footprintOf(at(0, 0, 45), &wide), -h, h, -h, h);
    // Without a library prop the box shrinks to the prop's position.
    expectFootprint(footprintOf(at(1, -3, 30), nullptr), 1, 1, -3, -3);
}

TEST(Footprint, UnionHoldsEveryFootprintAndUnknownPropsCountAsPoints)
{
    const PropLookup lookup = [](const QString& id) -> std::optional<LibraryProp> {
        if (id == QLatin1String("lib"))
            return sized(1.0, 1.0);
        return std::nullopt;
    };
    // An empty list gives no box.
    EXPECT_FALSE(unionFootprint({}, lookup));
    const auto box = unionFootprint({at(0, 0), at(4, -2), at(-3, 5, 0, "unknown")}, lookup);
    ASSERT_TRUE(box);
    // Each 1×1 prop adds 0.5 on every side: (0,0) covers -0.5 to 0.5, and (4,-2) covers x 3.5 to
    // 4.5 and y -2.5 to -1.5. The unknown prop adds just the point (-3,5). The centre is ((-3 +
    // 4.5) / 2, (-2.5 + 5) / 2) = (0.75, 1.25).
    expectFootprint(*box, -3.0, 4.5, -2.5, 5.0);
    EXPECT_DOUBLE_EQ(box->centerX(), 0.75);
    EXPECT_DOUBLE_EQ(box->centerY(), 1.25);
}

TEST(LinearArray, CentresSpacingStepsByTheDistance)
{
    // With centres spacing, slot i lies i × 0.9144 along direction 0, which is +x. Slot 0 is the
    // source position, and every copy keeps the source rotation of 15.
    const auto slots = linearArraySlots(4, sized(0.457, 0.1), ArraySpacing::centers, at(0, -10, 15), 0, 0.9144);
    ASSERT_EQ(slots.size(), 4u);
    const double xs[] = {0.0, 0.9144, 1.8288, 2.7432};
    for (std::size_t i = 0; i < slots.size(); ++i) {
        EXPECT_NEAR(slots[i].x, xs[i], 1e-12) << i;
        EXPECT_NEAR(slots[i].y, -10.0, 1e-12) << i;
        EXPECT_EQ(slots[i].rotationDegrees, 15.0) << i;
    }
}

TEST(LinearArray, GapSpacingAddsTheExtentAlongTheDirection)
{
    const LibraryProp target = sized(0.457, 0.1);
    // The extent is the width when the prop's rotation and the direction line up, and the depth
    // when they differ by 90 degrees, whichever of the two is turned.
    EXPECT_NEAR(extentAlongDirection(target, 0, 0), 0.457, 1e-12);
    EXPECT_NEAR(extentAlongDirection(target, 0, 90), 0.1, 1e-12);
    EXPECT_NEAR(extentAlongDirection(target, 90, 0), 0.1, 1e-12);

    auto slots = linearArraySlots(3, target, ArraySpacing::gap, at(1, -5), 0, 0.5);
    ASSERT_EQ(slots.size(), 3u);
    // With gap spacing each step is the extent plus the gap: 0.457 + 0.5 = 0.957.
    EXPECT_NEAR(slots[1].x, 1.0 + 0.957, 1e-12);
    EXPECT_NEAR(slots[2].x, 1.0 + 2 * 0.957, 1e-12);

    // Away from the viewer (direction -90 is downrange): the depth counts.
    slots = linearArraySlots(2, target, ArraySpacing::gap, at(1, -5), -90, 0.5);
    EXPECT_NEAR(slots[1].x, 1.0, 1e-12);
    EXPECT_NEAR(slots[1].y, -5.6, 1e-12);
}

TEST(LinearArray, TooFewOrUnusableInputsGiveNoSlots)
{
    // Fewer than two copies, or a NaN distance, gives no slots.
    EXPECT_TRUE(linearArraySlots(1, sized(1, 1), ArraySpacing::centers, at(0, 0), 0, 1).empty());
    EXPECT_TRUE(linearArraySlots(0, sized(1, 1), ArraySpacing::centers, at(0, 0), 0, 1).empty());
    EXPECT_TRUE(linearArraySlots(3, sized(1, 1), ArraySpacing::centers, at(0, 0), 0, NAN).empty());
}

// The slot's bearing from the pivot in degrees, from atan2, so it lies between -180 and 180.
double angleAround(const ArraySlot& slot, double px, double py)
{
    return std::atan2(slot.y - py, slot.x - px) * 180.0 / std::numbers::pi;
}

TEST(ArcArray, SpreadsCopiesOverTheSweepAndTurnsThemWithTheirPlace)
{
    // Source 5 m downrange of the pivot, facing it.
    const PropInstance source = at(0, -5, 10);
    // The source sits at -90 degrees from the pivot. Five copies over 90 degrees are 90 / 4 = 22.5
    // apart, and slot 0 is the source. Each step turns the copy by -22.5, so rotations run 10,
    // -12.5, -35 and so on.
    auto slots = arcArraySlots(5, source, 0, 0, 90);
    ASSERT_EQ(slots.size(), 5u);
    const double a0 = -90.0;
    for (std::size_t i = 0; i < slots.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_NEAR(angleAround(slots[i], 0, 0), a0 + 22.5 * i, 1e-9);
        EXPECT_NEAR(std::hypot(slots[i].x, slots[i].y), 5.0, 1e-12);
        EXPECT_DOUBLE_EQ(slots[i].rotationDegrees, 10.0 - 22.5 * i);
    }
    EXPECT_NEAR(slots[0].x, 0.0, 1e-12);
    EXPECT_NEAR(slots[0].y, -5.0, 1e-12);

    // A full circle spreads evenly without landing back on the source.
    slots = arcArraySlots(4, source, 0, 0, 360);
    ASSERT_EQ(slots.size(), 4u);
    for (std::size_t i = 1; i < slots.size(); ++i)
        EXPECT_NEAR(std::remainder(angleAround(slots[i], 0, 0) - a0, 360.0), std::remainder(90.0 * i, 360.0), 1e-9);

    // Rotations are not wrapped.
    slots = arcArraySlots(3, source, 0, 0, 60);
    // 60 / 2 = 30 per step: 10 - 30 = -20 and 10 - 60 = -50.
    EXPECT_DOUBLE_EQ(slots[1].rotationDegrees, -20.0);
    EXPECT_DOUBLE_EQ(slots[2].rotationDegrees, -50.0);

    // A negative sweep turns the other way.
    slots = arcArraySlots(2, source, 0, 0, -90);
    // The second copy sits at -180 degrees, at (-5, 0), and turns the other way: 10 + 90 = 100.
    EXPECT_NEAR(slots[1].x, -5.0, 1e-12);
    EXPECT_NEAR(slots[1].y, 0.0, 1e-12);
    EXPECT_DOUBLE_EQ(slots[1].rotationDegrees, 100.0);
}

TEST(ArcArray, PivotOnTheSourceOrTooFewCopiesGiveNoSlots)
{
    // A pivot on the source, or within 1e-7 of it, gives no radius, so there are no slots.
    EXPECT_TRUE(arcArraySlots(4, at(2, -3), 2, -3, 90).empty());
    EXPECT_TRUE(arcArraySlots(4, at(2, -3), 2 + 1e-7, -3, 90).empty());
    EXPECT_TRUE(arcArraySlots(1, at(2, -3), 0, 0, 90).empty());
}

TEST(ArcArray, SignedFanSweepOpensToTheChosenSide)
{
    // Viewer looking downrange from the pivot: right on the floor is -x.
    const ScenePoint right{-1.0, 0.0};
    const ScenePoint pivot{0.0, 0.0};
    const PropInstance source = at(0, -5);
    // test = vx * right.y - vy * right.x = 0 - (-5)(-1) = -5 < 0
    EXPECT_EQ(signedFanSweep(right, true, pivot, source, 90), -90.0);
    EXPECT_EQ(signedFanSweep(right, true, pivot, source, -90), -90.0);
    EXPECT_EQ(signedFanSweep(right, false, pivot, source, 90), 90.0);
    EXPECT_EQ(signedFanSweep(right, false, pivot, source, -45), 45.0);
    // With right at +x the test becomes +5, so the right side now gives a positive sweep.
    EXPECT_EQ(signedFanSweep({1.0, 0.0}, true, pivot, source, 30), 30.0);
    const double zero = signedFanSweep(right, true, pivot, source, 0);
    EXPECT_EQ(zero, 0.0);
    // A zero sweep must come back as +0, not -0.
    EXPECT_FALSE(std::signbit(zero));
}

} // namespace
} // namespace vellomar
