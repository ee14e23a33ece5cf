/*
 * Snaps the points of a run being drawn or reshaped. A new endpoint can first go to the grid, then
 * to a heading candidate, and last to a buildable distance from its anchor. Heading candidates are
 * every multiple of 15 degrees plus the previous segment's heading and its reverse. A point can
 * also jump onto a nearby listed point. A vertex between two neighbours goes to the nearest point
 * where the circles of nearby buildable lengths around both neighbours cross. The buildable
 * lengths come from run_tiling.
 */
#include "features/runs/domain/run_snapping.h"

#include "features/editor/domain/picking.h"
#include "features/runs/domain/run_tiling.h"

#include <cmath>
#include <limits>
#include <numbers>

namespace vellomar {

namespace {

bool isMultipleOf15(double degrees)
{
    // Values within a micrometre-sized margin of either side of a multiple count as one:
    // 44.9999995 leaves m = 14.9999995, and 15 - m is under 0.000001.
    const double m = std::fmod(normalizeRotation(degrees), 15.0);
    return m < 0.000001 || 15.0 - m < 0.000001;
}

} // namespace

double runSegmentHeadingDegrees(const ScenePoint& from, const ScenePoint& to)
{
    // The y difference is negated so that downrange, towards negative y, comes out as 90: a step
    // (0, -1) gives atan2(1, 0) = 90 degrees.
    return normalizeRotation(std::atan2(-(to.y - from.y), to.x - from.x) * 180.0 / std::numbers::pi);
}

std::vector<double> runHeadingCandidates(std::optional<double> previousHeadingDegrees)
{
    std::vector<double> candidates;
    for (int i = 0; i < 24; ++i)
        candidates.push_back(i * 15.0);
    // The extra headings are added only when they are not already among the 24, so no candidate is
    // listed twice; being last, they lose ties to the multiples.
    if (previousHeadingDegrees) {
        const double previous = normalizeRotation(*previousHeadingDegrees);
        const double reverse = normalizeRotation(*previousHeadingDegrees + 180.0);
        if (!isMultipleOf15(previous))
            candidates.push_back(previous);
        if (!isMultipleOf15(reverse))
            candidates.push_back(reverse);
    }
    return candidates;
}

double snapRunHeadingDegrees(std::optional<double> previousHeadingDegrees, double heading, double toleranceDegrees)
{
    // The search starts at the tolerance, so only a candidate strictly nearer replaces `heading`.
    // With heading 50 and tolerance 12, 45 (distance 5) is kept over 60 (distance 10); with a
    // previous heading of 52, that one (distance 2) wins.
    double best = toleranceDegrees;
    double result = heading;
    for (double candidate : runHeadingCandidates(previousHeadingDegrees)) {
        // The distance is taken around the circle: heading 355 against candidate 0 gives 355,
        // folded to 5.
        double distance = std::fmod(std::abs(heading - candidate), 360.0);
        if (distance > 180.0)
            distance = 360.0 - distance;
        if (distance < best) {
            result = std::fmod(candidate, 360.0);
            if (result < 0)
                result += 360.0;
            best = distance;
        }
    }
    return result;
}

ScenePoint snapRunEndpoint(const ScenePoint& anchor, const RunSnapConfig& config, const RunKit& kit,
    const ScenePoint& raw)
{
    ScenePoint point = raw;
    // The grid is used only when headings are snapped, since freeAngle turns off both.
    if (config.gridSnap && !config.freeAngle)
        point = snapToGrid(point, config.gridStepMeters, config.gridOriginX);
    const ScenePoint d = point - anchor;
    const double len = std::hypot(d.x, d.y);
    // Written as a negation so that a NaN length also returns the anchor.
    if (!(len >= 1e-9))
        return anchor;
    double ux = d.x / len;
    double uy = d.y / len;
    double wanted = len;
    if (!config.freeAngle) {
        const double heading = snapRunHeadingDegrees(config.previousHeadingDegrees,
            runSegmentHeadingDegrees(anchor, point), config.headingToleranceDegrees);
        const double radians = heading * std::numbers::pi / 180.0;
        ux = std::cos(radians);
        uy = -std::sin(radians);
        // The pointer's offset is projected onto the snapped direction. A pointer behind it gives
        // 0, which snapToBuildable turns into the shortest piece.
        wanted = std::max(0.0, d.x * ux + d.y * uy);
    }
    const double length = snapToBuildable(kit, wanted);
    return {anchor.x + ux * length, anchor.y + uy * length};
}

std::optional<ScenePoint> snapToNearestPoint(const ScenePoint& p, const std::vector<ScenePoint>& points)
{
    std::optional<ScenePoint> nearest;
    double best = kRunPointSnapMeters;
    for (const ScenePoint& point : points) {
        const double distance = sceneDistance(p, point);
        // Using <= lets a point at exactly 0.6 m snap, and lets a later point at an equal distance
        // replace an earlier one.
        if (distance <= best) {
            nearest = point;
            best = distance;
        }
    }
    return nearest;
}

namespace detail {

std::vector<ScenePoint> circleIntersections(const ScenePoint& c1, const ScenePoint& c2, double r1, double r2)
{
    const double dx = c2.x - c1.x;
    const double dy = c2.y - c1.y;
    const double d = std::hypot(dx, dy);
    // No points for coincident centres, circles too far apart, or one circle inside the other.
    if (d < 1e-9 || d > r1 + r2 || d < std::abs(r1 - r2))
        return {};
    // a is the distance from c1 to the chord's midpoint m, and h is half the chord. With c1 (0,0),
    // c2 (2,0) and both radii 1.25: a = 1, h = 0.75, giving points (1, 0.75) and (1, -0.75).
    const double a = (r1 * r1 - r2 * r2 + d * d) / (2.0 * d);
    const double h2 = r1 * r1 - a * a;
    if (h2 < 0)
        return {};
    const double h = std::sqrt(h2);
    const ScenePoint m{c1.x + a / d * dx, c1.y + a / d * dy};
    // Circles that touch give their single shared point.
    if (h < 1e-9)
        return {m};
    const double ox = h / d * -dy;
    const double oy = h / d * dx;
    return {{m.x + ox, m.y + oy}, {m.x - ox, m.y - oy}};
}

std::vector<double> buildableBracket(const RunKit& kit, double x)
{
    // Lengths are listed up to 3 m beyond x so that one at least x can be found above it.
    const std::vector<double> lengths = buildableLengths(kit, x + 3.0);
    std::optional<double> lower;
    std::optional<double> upper;
    for (double length : lengths) {
        // Ascending order means lower ends as the last length not over x, and the loop stops at
        // the first one not under it.
        if (length <= x)
            lower = length;
        if (length >= x) {
            upper = length;
            break;
        }
    }
    std::vector<double> bracket;
    if (lower)
        bracket.push_back(*lower);
    if (upper && (!lower || *upper != *lower))
        bracket.push_back(*upper);
    return bracket;
}

} // namespace detail

ScenePoint snapVertexBetween(const RunKit& kit, const ScenePoint& next, const ScenePoint& previous,
    const ScenePoint& raw)
{
    const std::vector<double> previousRadii = detail::buildableBracket(kit, sceneDistance(previous, raw));
    const std::vector<double> nextRadii = detail::buildableBracket(kit, sceneDistance(next, raw));
    std::optional<ScenePoint> kept;
    double best = std::numeric_limits<double>::infinity();
    // Up to two radii per neighbour and two crossings per pair give at most eight candidates; the
    // one nearest `raw` is kept.
    for (double rp : previousRadii) {
        for (double rn : nextRadii) {
            for (const ScenePoint& point : detail::circleIntersections(previous, next, rp, rn)) {
                const double distance = sceneDistance(point, raw);
                if (distance < best) {
                    best = distance;
                    kept = point;
                }
            }
        }
    }
    return kept.value_or(raw);
}

} // namespace vellomar
