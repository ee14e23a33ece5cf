/*
 * Turns a drop point into a new prop. propForDrop casts the point onto the floor, snaps it when
 * asked, and fills a PropInstance with defaults and the prefix's next free number. dropLibraryProp
 * runs that prop through the controller as one AddPropCommand.
 */
#include "features/editor/application/library_drop.h"

#include "features/editor/application/editor_controller.h"
#include "features/editor/application/stage_commands.h"
#include "features/editor/domain/picking.h"
#include "features/editor/domain/prop_numbering.h"

namespace vellomar {

std::optional<PropInstance> propForDrop(const LibraryProp& prop, const QPointF& point, const QSizeF& viewSize,
                                        const DropContext& context, const StageScene& scene)
{
    std::optional<ScenePoint> floor = raycastToGroundPlane(point, viewSize, context.camera);
    if (!floor)
        return std::nullopt;
    if (context.snapEnabled)
        *floor = snapToGrid(*floor, gridStepMeters(context.gridUnit), -(scene.bay.widthYards * kMetersPerYard) / 2.0);
    PropInstance placed;
    placed.libraryPropId = prop.id;
    placed.x = floor->x;
    placed.y = floor->y;
    placed.rotationDegrees = 0.0;
    // The number is derived from the scene's current objects, which do not yet hold this prop.
    placed.propNumber = assignPropNumber(prop.propNumberPrefix, scene.objects);
    placed.hardCoverPattern = std::nullopt;
    placed.locked = false;
    placed.requiredHits = prop.hitsRequired;
    placed.runId = std::nullopt;
    placed.runIndex = 0;
    return placed;
}

std::optional<PropInstance> dropLibraryProp(EditorController& controller, const LibraryProp& prop,
                                            const QPointF& point, const QSizeF& viewSize,
                                            const DropContext& context)
{
    const std::optional<PropInstance> placed = propForDrop(prop, point, viewSize, context, controller.state().document());
    if (!placed)
        return std::nullopt;
    auto command = std::make_shared<AddPropCommand>(*placed);
    // The command gave its copy a fresh id, so the result is read from the command (placed still
    // has an empty id) and before the pointer is moved away.
    PropInstance added = command->prop();
    controller.executeCommand(std::move(command));
    return added;
}

} // namespace vellomar
