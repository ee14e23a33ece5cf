#pragma once

// Placing a library prop dropped on the 3D view: the floor point under the
// drop (on the grid when snapping is on), the next free number of its
// prefix, one undo step. The selection stays as it was.

#include "features/editor/domain/camera_state.h"
#include "features/library/domain/library_prop.h"
#include "features/stages/domain/stage_scene.h"

#include <QPointF>
#include <QSizeF>

#include <optional>

namespace vellomar {

class EditorController;

// What a drop is placed with, read at the moment of the drop.
struct DropContext {
    CameraState camera;
    bool snapEnabled = true;
    GridUnit gridUnit = GridUnit::feet;
};

// The new prop for `prop` dropped at `point` of a view of `viewSize`
// (logical pixels) onto `scene`, with an empty id; none when the ray
// through the point misses the floor. Snapping counts x from the bay's
// left edge.
std::optional<PropInstance> propForDrop(const LibraryProp& prop, const QPointF& point, const QSizeF& viewSize,
                                        const DropContext& context, const StageScene& scene);

// Adds the prop of propForDrop to the controller's document as one
// AddPropCommand (which gives it a fresh id) and returns it as added; none,
// with nothing changed, when the ray misses the floor.
std::optional<PropInstance> dropLibraryProp(EditorController& controller, const LibraryProp& prop,
                                            const QPointF& point, const QSizeF& viewSize,
                                            const DropContext& context);

} // namespace vellomar
