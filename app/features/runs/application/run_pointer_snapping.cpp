/*
 * Maps pointer hits to run points for the drawing and vertex-editing tools. runGridSnap is the
 * common fallback. resolveRunDrawPoint handles drawing, and snapDraggedRunVertex handles dragging
 * a vertex. Both fill a RunSnapConfig from the pointer context and let snapRunEndpoint pick the
 * far end of a buildable segment from a fixed vertex.
 */
#include "features/runs/application/run_pointer_snapping.h"

#include "features/editor/domain/picking.h"
#include "features/runs/domain/run_snapping.h"

namespace vellomar {

ScenePoint runGridSnap(const ScenePoint& point, const RunPointerContext& context)
{
    return context.snapEnabled ? snapToGrid(point, context.gridStepMeters, context.gridOriginX) : point;
}

bool isRunClosingPress(const std::vector<ScenePoint>& vertices, const ScenePoint& hit, const RunPointerContext& context)
{
    // A loop needs three points, so with two vertices a press near the first never closes.
    return vertices.size() >= 3 && !context.altHeld && sceneDistance(hit, vertices.front()) <= kRunPointSnapMeters;
}

ScenePoint resolveRunDrawPoint(const std::vector<ScenePoint>& vertices, const RunKit& kit, const ScenePoint& hit,
    const RunPointerContext& context)
{
    // The first point has no vertex to measure from, so it is only put on the grid.
    if (vertices.empty())
        return context.altHeld ? hit : runGridSnap(hit, context);
    if (vertices.size() >= 3 && !context.altHeld) {
        // A hit close enough to the first vertex returns that vertex exactly, so the loop closes
        // on it.
        if (snapToNearestPoint(hit, {vertices.front()}))
            return vertices.front();
    }
    RunSnapConfig config;
    config.gridSnap = context.snapEnabled;
    config.gridStepMeters = context.gridStepMeters;
    config.gridOriginX = context.gridOriginX;
    // The last segment's heading and the tolerance are handed to snapRunEndpoint for the new
    // segment.
    if (vertices.size() >= 2)
        config.previousHeadingDegrees = runSegmentHeadingDegrees(vertices[vertices.size() - 2], vertices.back());
    config.freeAngle = context.altHeld;
    config.headingToleranceDegrees = kRunHeadingToleranceDegrees;
    return snapRunEndpoint(vertices.back(), config, kit, hit);
}

ScenePoint snapDraggedRunVertex(const std::vector<ScenePoint>& vertices, bool closed, std::size_t index,
    const RunKit* kit, const ScenePoint& raw, const RunPointerContext& context)
{
    const std::size_t n = vertices.size();
    if (!kit || context.altHeld || index >= n)
        return runGridSnap(raw, context);
    std::optional<ScenePoint> previous;
    std::optional<ScenePoint> next;
    // Neighbours wrap for a closed run: with four vertices and index 0, previous is vertex 3 and
    // next is vertex 1, while an open run at index 0 has only next.
    if (index > 0)
        previous = vertices[index - 1];
    else if (closed && n > 1)
        previous = vertices[n - 1];
    if (index + 1 < n)
        next = vertices[index + 1];
    else if (closed && n > 1)
        next = vertices[0];
    // Two neighbours at the same point are treated like one neighbour.
    if (previous && next && !(*previous == *next)) {
        const ScenePoint q = snapVertexBetween(*kit, *next, *previous, raw);
        // An unchanged point means nothing buildable was found between the neighbours, so only the
        // grid applies.
        return q == raw ? runGridSnap(raw, context) : q;
    }
    const std::optional<ScenePoint> neighbour = previous ? previous : next;
    if (!neighbour)
        return runGridSnap(raw, context);
    // Unlike drawing, no previous heading, free angle or tolerance is set here.
    RunSnapConfig config;
    config.gridSnap = context.snapEnabled;
    config.gridStepMeters = context.gridStepMeters;
    config.gridOriginX = context.gridOriginX;
    return snapRunEndpoint(*neighbour, config, *kit, raw);
}

} // namespace vellomar
