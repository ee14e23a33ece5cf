/*
 * Computes the slots of a linear or arc array copied from a source prop, and the signed sweep of a
 * fan. The first slot of either array is the source's own place: linear slots step along a
 * direction, arc slots turn around a pivot at the source's distance.
 */
#include "features/editor/domain/prop_array.h"

#include "core/values/value_support.h"

#include <cmath>
#include <numbers>

namespace vellomar {

namespace {

double radians(double degrees) { return degrees * std::numbers::pi / 180.0; }

} // namespace

double extentAlongDirection(const LibraryProp& library, double rotationDegrees, double directionDegrees)
{
    // A 2 m wide, 1 m deep prop at rotation 0, measured along 90 degrees, spans 1 m.
    const double a = radians(rotationDegrees + directionDegrees);
    return library.widthMeters * std::fabs(std::cos(a)) + library.depthMeters * std::fabs(std::sin(a));
}

std::vector<ArraySlot> linearArraySlots(int count, const LibraryProp& library, ArraySpacing spacing,
    const PropInstance& source, double directionDegrees, double distanceMeters)
{
    if (count < 2 || !std::isfinite(directionDegrees) || !std::isfinite(distanceMeters))
        return {};
    double step = distanceMeters;
    // In gap mode the distance is the space between copies, so the prop's extent is added: a 0.5 m
    // gap between 2 m wide props along 0 degrees gives a 2.5 m step.
    if (spacing == ArraySpacing::gap)
        step += extentAlongDirection(library, source.rotationDegrees, directionDegrees);
    const double d = radians(directionDegrees);
    std::vector<ArraySlot> slots;
    slots.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        slots.push_back(ArraySlot{source.x + step * i * std::cos(d), source.y + step * i * std::sin(d),
            source.rotationDegrees});
    }
    return slots;
}

std::vector<ArraySlot> arcArraySlots(
    int count, const PropInstance& source, double pivotX, double pivotY, double sweepDegrees)
{
    if (count < 2 || !std::isfinite(pivotX) || !std::isfinite(pivotY) || !std::isfinite(sweepDegrees))
        return {};
    const double dx = source.x - pivotX;
    const double dy = source.y - pivotY;
    const double radius = std::hypot(dx, dy);
    if (radius < 1e-6)
        return {};
    const double a0 = std::atan2(dy, dx);
    // A full circle divides by count so the last copy does not land on the first: 4 copies over
    // 360 degrees sit 90 apart, over 180 degrees 60 apart.
    const bool fullCircle = sweepDegrees != 0.0 && std::fabs(sweepDegrees) >= 359.999;
    const double step = fullCircle ? sweepDegrees / count : sweepDegrees / (count - 1);
    std::vector<ArraySlot> slots;
    slots.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        const double a = a0 + radians(step * i);
        // Rotation is lowered by the angle the copy has swept around the pivot.
        slots.push_back(ArraySlot{
            pivotX + radius * std::cos(a), pivotY + radius * std::sin(a), source.rotationDegrees - step * i});
    }
    return slots;
}

double signedFanSweep(
    const ScenePoint& right, bool opensRight, const ScenePoint& pivot, const PropInstance& source, double sweepDegrees)
{
    if (sweepDegrees == 0.0)
        return 0.0;
    const double vx = source.x - pivot.x;
    const double vy = source.y - pivot.y;
    // The sign of this cross product tells which side of `right` the pivot-to-source vector lies
    // on; the sweep is positive when that side agrees with opensRight.
    const double test = vx * right.y - vy * right.x;
    const double size = std::fabs(sweepDegrees);
    return (test >= 0.0) == opensRight ? size : -size;
}

QString toDebugString(const ArraySlot& v)
{
    return DebugText("ArraySlot").field("x", v.x).field("y", v.y).field("rotationDegrees", v.rotationDegrees).finish();
}

} // namespace vellomar
