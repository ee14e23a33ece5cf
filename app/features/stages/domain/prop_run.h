#pragma once

#include "core/values/value_support.h"
#include "features/stages/domain/insertion_ordered_map.h"

#include <QString>

#include <cstdint>
#include <vector>

namespace vellomar {

// A plain point on the bay floor, metres: x across the bay, y along it.
struct ScenePoint {
    double x = 0.0;
    double y = 0.0;

    // Both coordinates exactly equal.
    bool operator==(const ScenePoint&) const = default;

    friend ScenePoint operator-(const ScenePoint& a, const ScenePoint& b) { return {a.x - b.x, a.y - b.y}; }
};

// Euclidean distance between two floor points.
double sceneDistance(const ScenePoint& a, const ScenePoint& b);

// One corner of a run's polyline, metres.
struct RunVertex {
    double x = 0.0;
    double y = 0.0;

    bool operator==(const RunVertex&) const = default;

    ScenePoint toScenePoint() const { return {x, y}; }
    static RunVertex fromScenePoint(const ScenePoint& point) { return {point.x, point.y}; }
};

// Piece index to the library prop id that replaces the kit's piece there.
using RunOverrides = InsertionOrderedMap<std::int64_t, QString>;

// A run of walls or fault lines: a polyline on the floor tiled from a kit.
// Its props have the ids `id` + ":" + piece index and carry `id` in their
// `runId`.
struct PropRun {
    QString id{};
    QString kitId{};
    std::vector<RunVertex> vertices{};
    bool closed = false;
    // Compares as a map (any order) but keeps its own order for writing.
    RunOverrides overrides{};

    bool operator==(const PropRun&) const = default;
};

std::size_t hashValue(const ScenePoint& value);
std::size_t hashValue(const RunVertex& value);
std::size_t hashValue(const PropRun& value);

// "RunVertex(x: 1.0, y: -2.5)" and the like; for logs and test output only.
QString toDebugString(const ScenePoint& value);
QString toDebugString(const RunVertex& value);
QString toDebugString(const PropRun& value);

} // namespace vellomar

VELLOMAR_DECLARE_STD_HASH(ScenePoint)
VELLOMAR_DECLARE_STD_HASH(RunVertex)
VELLOMAR_DECLARE_STD_HASH(PropRun)
