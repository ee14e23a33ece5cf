/*
 * Wraps the given document in a SceneEdit working copy, runs the subclass's in-place form on it,
 * then takes the result out.
 */
#include "features/editor/application/editor_command.h"

namespace vellomar {

StageScene EditorCommand::execute(StageScene scene) const
{
    SceneEdit edit(std::move(scene));
    executeOn(edit);
    return std::move(edit).take();
}

StageScene EditorCommand::undo(StageScene scene) const
{
    SceneEdit edit(std::move(scene));
    undoOn(edit);
    return std::move(edit).take();
}

} // namespace vellomar
