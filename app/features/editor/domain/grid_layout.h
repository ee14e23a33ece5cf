#pragma once

// Where the drawn grid's lines go on a bay, in scene metres: x across the bay
// (-W/2 .. W/2), z = document y (0 at the front line, -D at the back). The
// lines across the bay count from the front line, the lines along it from
// the centre line x = 0 (snapping counts from the left edge instead).

#include "features/editor/domain/camera_state.h"
#include "features/stages/domain/stage_scene.h"

#include <cstddef>
#include <optional>
#include <vector>

namespace vellomar {

enum class GridLineKind {
    // z = 0.
    front,
    // Every `gridMajorLineEvery` steps, and the centre line.
    major,
    minor,
    // The back and side edges, where the bay does not end on a step.
    edge,
};

struct GridLine {
    double x1 = 0.0;
    double z1 = 0.0;
    double x2 = 0.0;
    double z2 = 0.0;
    GridLineKind kind = GridLineKind::minor;

    bool operator==(const GridLine&) const = default;
};

// Half the width of the strip drawn for a line: 0.072 m for the front line,
// 0.04 m for major lines, 0.015 m for minor and edge lines.
double gridLineHalfWidth(GridLineKind kind);

// More lines than this are not drawn: a bay or step read from a file could
// otherwise ask for millions of strips.
inline constexpr std::size_t kMaxGridLines = 20'000;

// The lines of the grid of `unit` on `bay`: first the lines across the bay
// from the front line back, then the back edge, then the lines along it from
// left to right, then the two side edges. A bay ending within a millionth of
// a step of a line ends on that line (a 30 yd bay in feet ends on its 90 ft
// line). None when half the width or the depth is below 0.1 mm, a size is
// not finite, or there would be more than kMaxGridLines lines.
std::optional<std::vector<GridLine>> gridLines(const Bay& bay, GridUnit unit);

} // namespace vellomar
