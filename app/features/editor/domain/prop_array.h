#pragma once

// The places of a prop array: a row of copies along a direction, or a fan
// of copies on a circle around a pivot, each turned to keep facing it.
// Directions are measured on the floor from +x toward +y, in degrees.

#include "features/library/domain/library_prop.h"
#include "features/stages/domain/prop_run.h"
#include "features/stages/domain/stage_scene.h"

#include <array>
#include <string_view>
#include <vector>

namespace vellomar {

// One place of an array, metres and degrees (the rotation is not wrapped).
// Slot 0 is the source prop's own place.
struct ArraySlot {
    double x = 0.0;
    double y = 0.0;
    double rotationDegrees = 0.0;

    bool operator==(const ArraySlot&) const = default;
};

// Whether a row's distance runs from centre to centre or is the free space
// between neighbouring props along the direction.
enum class ArraySpacing { centers, gap };

template <>
struct EnumTraits<ArraySpacing> {
    static constexpr std::string_view typeName = "ArraySpacing";
    static constexpr std::array<std::string_view, 2> names{"centers", "gap"};
};

// The length of the prop turned by `rotationDegrees`, measured along
// `directionDegrees`: w |cos(r + d)| + depth |sin(r + d)|.
double extentAlongDirection(const LibraryProp& library, double rotationDegrees, double directionDegrees);

// `count` slots (the source's included) in a row from the source along the
// direction, every slot at the source's rotation. Empty for a count below 2
// or a direction or distance that is not finite.
std::vector<ArraySlot> linearArraySlots(int count, const LibraryProp& library, ArraySpacing spacing,
    const PropInstance& source, double directionDegrees, double distanceMeters);

// `count` slots on the circle through the source around the pivot, spread
// over `sweepDegrees` (signed; a full circle or more spreads them evenly so
// that the last does not land on the source); each slot turns by the angle
// it moved, so the fan keeps facing the pivot as the source does. Empty for
// a count below 2, a pivot within 1e-6 m of the source, or an input that is
// not finite.
std::vector<ArraySlot> arcArraySlots(
    int count, const PropInstance& source, double pivotX, double pivotY, double sweepDegrees);

// `sweepDegrees` with the sign that opens the fan to the chosen side as the
// viewer sees it: `right` is the viewer's right direction on the floor.
// The sign of the given sweep is ignored; 0 stays 0.
double signedFanSweep(
    const ScenePoint& right, bool opensRight, const ScenePoint& pivot, const PropInstance& source, double sweepDegrees);

QString toDebugString(const ArraySlot& value);

} // namespace vellomar
