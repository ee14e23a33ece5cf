/*
 * Lays out a bay's grid lines in metres. The whole steps across and along are counted and the
 * total is checked against the cap before any line is built. Lines are then pushed in a fixed
 * order, each tagged with a kind that gridLineHalfWidth turns into a strip width.
 */
#include "features/editor/domain/grid_layout.h"

#include <cmath>

namespace vellomar {

namespace {

// Steps that fit into `length`, counting a remainder within a millionth of a
// step as a whole step (27.432 / 0.3048 is 89.99999999999999).
double wholeSteps(double length, double step)
{
    return std::floor(length / step + 1e-6);
}

} // namespace

double gridLineHalfWidth(GridLineKind kind)
{
    switch (kind) {
    case GridLineKind::front:
        return 0.072;
    case GridLineKind::major:
        return 0.04;
    case GridLineKind::minor:
    case GridLineKind::edge:
        return 0.015;
    }
    return 0.015;
}

std::optional<std::vector<GridLine>> gridLines(const Bay& bay, GridUnit unit)
{
    const double halfWidth = bay.widthYards * kMetersPerYard / 2.0;
    const double depth = bay.depthYards * kMetersPerYard;
    const double step = gridStepMeters(unit);
    const int major = gridMajorLineEvery(unit);
    // The negated comparisons also reject NaN, which fails every comparison.
    if (!std::isfinite(halfWidth) || !std::isfinite(depth) || !(halfWidth >= 0.0001) || !(depth >= 0.0001)
        || !(step >= 0.000001))
        return std::nullopt;

    const double across = wholeSteps(depth, step);
    const double along = wholeSteps(halfWidth, step);
    // At most two edge lines on each axis besides the counted ones.
    const double total = (across + 1.0) + (2.0 * along + 1.0) + 3.0;
    if (total > double(kMaxGridLines))
        return std::nullopt;

    std::vector<GridLine> lines;
    lines.reserve(std::size_t(total));
    const long n = long(across);
    for (long i = 0; i <= n; ++i) {
        const double z = -double(i) * step;
        // Index 0 is the front line even though it is also a multiple of the major step.
        const GridLineKind kind = i == 0 ? GridLineKind::front : (i % major == 0 ? GridLineKind::major : GridLineKind::minor);
        lines.push_back({-halfWidth, z, halfWidth, z, kind});
    }
    // Only a leftover of more than a tenth of a step gets its own back edge; a 10.05 m deep bay
    // with 1 m steps draws none.
    if (depth - across * step > 0.1 * step)
        lines.push_back({-halfWidth, -depth, halfWidth, -depth, GridLineKind::edge});
    const long m = long(along);
    // Running from -m to m makes i = 0 the centre line, which is major; the remainder is also zero
    // for negative multiples.
    for (long i = -m; i <= m; ++i) {
        const double x = double(i) * step;
        lines.push_back({x, 0.0, x, -depth, i % major == 0 ? GridLineKind::major : GridLineKind::minor});
    }
    if (halfWidth - along * step > 0.1 * step) {
        lines.push_back({-halfWidth, 0.0, -halfWidth, -depth, GridLineKind::edge});
        lines.push_back({halfWidth, 0.0, halfWidth, -depth, GridLineKind::edge});
    }
    return lines;
}

} // namespace vellomar
