/*
 * Measures props' floor footprints as axis-aligned boxes: footprintOf turns one prop's width and
 * depth by its rotation, and unionFootprint grows one box over a list of props.
 */
#include "features/editor/domain/footprint.h"

#include "core/values/value_support.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace vellomar {

PropFootprint footprintOf(const PropInstance& prop, const LibraryProp* library)
{
    if (!library)
        return PropFootprint{prop.x, prop.x, prop.y, prop.y};
    // Absolute cosine and sine give the half extents of the turned rectangle; at 90 degrees a 2 m
    // wide, 1 m deep prop has halfX 0.5 and halfY 1.
    const double th = prop.rotationDegrees * std::numbers::pi / 180.0;
    const double c = std::fabs(std::cos(th));
    const double s = std::fabs(std::sin(th));
    const double w = library->widthMeters;
    const double d = library->depthMeters;
    const double halfX = w / 2.0 * c + d / 2.0 * s;
    const double halfY = w / 2.0 * s + d / 2.0 * c;
    return PropFootprint{prop.x - halfX, prop.x + halfX, prop.y - halfY, prop.y + halfY};
}

std::optional<PropFootprint> unionFootprint(const std::vector<PropInstance>& props, const PropLookup& library)
{
    std::optional<PropFootprint> box;
    for (const PropInstance& prop : props) {
        // An empty lookup function measures every prop as a single point at its position.
        const PropFootprint f = footprintOf(prop, library ? library(prop.libraryPropId) : std::nullopt);
        if (!box) {
            box = f;
            continue;
        }
        box->minX = std::min(box->minX, f.minX);
        box->maxX = std::max(box->maxX, f.maxX);
        box->minY = std::min(box->minY, f.minY);
        box->maxY = std::max(box->maxY, f.maxY);
    }
    return box;
}

QString toDebugString(const PropFootprint& v)
{
    return DebugText("PropFootprint")
        .field("minX", v.minX)
        .field("maxX", v.maxX)
        .field("minY", v.minY)
        .field("maxY", v.maxY)
        .finish();
}

} // namespace vellomar
