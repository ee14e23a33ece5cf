/*
 * Implements the floor distance, hashes and debug texts of run points and prop runs; each hash
 * combines every member that the defaulted equality compares.
 */
#include "features/stages/domain/prop_run.h"

#include <cmath>

namespace vellomar {

double sceneDistance(const ScenePoint& a, const ScenePoint& b)
{
    const double dx = b.x - a.x;
    const double dy = b.y - a.y;
    // E.g. from (0,0) to (3,4): dx 3, dy 4, sqrt(9 + 16) = 5.
    return std::sqrt(dx * dx + dy * dy);
}

std::size_t hashValue(const ScenePoint& value) { return hashFields(value.x, value.y); }
std::size_t hashValue(const RunVertex& value) { return hashFields(value.x, value.y); }

std::size_t hashValue(const PropRun& value)
{
    // The overrides hash is order-independent, so runs whose overrides differ only in order hash
    // alike, just as they compare equal.
    return hashFields(value.id, value.kitId, value.vertices, value.closed, value.overrides);
}

QString toDebugString(const ScenePoint& value)
{
    return DebugText("ScenePoint").field("x", value.x).field("y", value.y).finish();
}

QString toDebugString(const RunVertex& value)
{
    return DebugText("RunVertex").field("x", value.x).field("y", value.y).finish();
}

QString toDebugString(const PropRun& value)
{
    return DebugText("PropRun")
        .field("id", value.id)
        .field("kitId", value.kitId)
        .field("vertices", value.vertices)
        .field("closed", value.closed)
        .field("overrides", value.overrides)
        .finish();
}

} // namespace vellomar
