#pragma once

// What the run tools do with a floor point under the pointer: the point a
// press while drawing adds, whether it closes the loop, and where a dragged
// vertex goes. Pure functions of the tool state and the pointer context.

#include "features/runs/domain/run_kit.h"
#include "features/stages/domain/prop_run.h"

#include <optional>
#include <vector>

namespace vellomar {

// The editor's snapping settings and the keyboard at the moment of the
// pointer event.
struct RunPointerContext {
    bool snapEnabled = true;
    double gridStepMeters = 0.3048;
    // Minus half the bay width.
    double gridOriginX = 0.0;
    // Alt (Option) held: no grid, free direction, no closing.
    bool altHeld = false;
};

// The run point for a floor hit while drawing after `vertices`: the first
// point on the grid (unless snapping is off or Alt is held), the first
// vertex when a loop can close near it, else the far end of a buildable
// segment from the last vertex.
ScenePoint resolveRunDrawPoint(const std::vector<ScenePoint>& vertices, const RunKit& kit, const ScenePoint& hit,
    const RunPointerContext& context);

// Whether a press on `hit` closes the loop: three vertices or more, Alt not
// held, and the hit within 0.6 m of the first vertex.
bool isRunClosingPress(const std::vector<ScenePoint>& vertices, const ScenePoint& hit, const RunPointerContext& context);

// The point on the grid when snapping is on, else the point.
ScenePoint runGridSnap(const ScenePoint& point, const RunPointerContext& context);

// Where vertex `index` of a run being edited goes for a floor hit `raw`:
// between two neighbours where both segments are buildable, from one
// neighbour like a drawn end point, else (no kit, Alt held, no neighbour, or
// nothing buildable between) only onto the grid.
ScenePoint snapDraggedRunVertex(const std::vector<ScenePoint>& vertices, bool closed, std::size_t index,
    const RunKit* kit, const ScenePoint& raw, const RunPointerContext& context);

} // namespace vellomar
