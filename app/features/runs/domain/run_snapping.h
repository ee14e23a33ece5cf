#pragma once

// Keeping a run buildable and tidy while it is drawn or reshaped: segment
// lengths snap to lengths the kit can build, directions to multiples of 15
// degrees (or the previous segment's direction and its reverse), a point
// near another snaps onto it, and a vertex between two neighbours goes
// where both its segments are buildable. Headings in degrees in [0, 360),
// 0 along +x, 90 downrange (towards negative y).

#include "features/runs/domain/run_kit.h"
#include "features/stages/domain/prop_run.h"

#include <optional>
#include <vector>

namespace vellomar {

inline constexpr double kRunHeadingToleranceDegrees = 12.0;
// A point this near (metres) snaps onto a listed point.
inline constexpr double kRunPointSnapMeters = 0.6;

struct RunSnapConfig {
    // Snap the pointer to the grid first (ignored with freeAngle).
    bool gridSnap = false;
    double gridStepMeters = 0.3048;
    // The x from which grid columns are counted: minus half the bay width.
    double gridOriginX = 0.0;
    // The heading of the segment before the one being placed.
    std::optional<double> previousHeadingDegrees{};
    // No grid and no heading snapping; the length still snaps.
    bool freeAngle = false;
    // A heading snaps only to a candidate strictly nearer than this.
    double headingToleranceDegrees = kRunHeadingToleranceDegrees;

    bool operator==(const RunSnapConfig&) const = default;
};

// The heading from `from` to `to`.
double runSegmentHeadingDegrees(const ScenePoint& from, const ScenePoint& to);

// The 24 multiples of 15 ascending, then the previous heading and its
// reverse when they are not multiples of 15 themselves.
std::vector<double> runHeadingCandidates(std::optional<double> previousHeadingDegrees);

// The nearest candidate strictly within the tolerance (the earlier one on
// a tie), else `heading` unchanged.
double snapRunHeadingDegrees(std::optional<double> previousHeadingDegrees, double heading,
    double toleranceDegrees = kRunHeadingToleranceDegrees);

// The far end of a segment from `anchor` towards `raw`: a whole number of
// kit pieces away along the snapped heading (or the pointer's own direction
// with freeAngle). A raw point on the anchor gives the anchor.
ScenePoint snapRunEndpoint(const ScenePoint& anchor, const RunSnapConfig& config, const RunKit& kit,
    const ScenePoint& raw);

// The point of `points` nearest to `p` within 0.6 m (the later one on
// equal distances), or none.
std::optional<ScenePoint> snapToNearestPoint(const ScenePoint& p, const std::vector<ScenePoint>& points);

// A point near `raw` from which both `previous` and `next` are buildable
// distances away, the nearest to `raw` of the candidates; `raw` itself when
// there is none.
ScenePoint snapVertexBetween(const RunKit& kit, const ScenePoint& next, const ScenePoint& previous,
    const ScenePoint& raw);

namespace detail {
// The 0, 1 or 2 points where two circles meet.
std::vector<ScenePoint> circleIntersections(const ScenePoint& c1, const ScenePoint& c2, double r1, double r2);
// The largest buildable length at most `x` and the smallest at least `x`,
// each when found, once when they are equal.
std::vector<double> buildableBracket(const RunKit& kit, double x);
} // namespace detail

} // namespace vellomar
