#pragma once

// The undoable edit: every change of the stage document that the user can
// undo is one EditorCommand run by EditorController.

#include "features/editor/domain/scene_update.h"
#include "features/stages/domain/stage_scene.h"

#include <memory>

namespace vellomar {

// An immutable edit with two pure operations on the document. The public
// `execute` and `undo` take a document and return the changed one; the
// subclasses implement the in-place forms, which a CompositeCommand chains
// on one working copy so that a bundle costs one copy of the document.
// Commands carry no label and no merge rule. Only RemoveFaceCommand keeps
// state that `execute` sets.
class EditorCommand {
public:
    virtual ~EditorCommand() = default;

    // The document with the edit applied. Throws what the edit throws
    // (std::invalid_argument for an edit that cannot apply to any
    // document); the given document is never changed.
    StageScene execute(StageScene scene) const;
    // The document with the edit reverted; throws like `execute`.
    StageScene undo(StageScene scene) const;

    // The in-place forms on a working copy.
    virtual void executeOn(SceneEdit& edit) const = 0;
    virtual void undoOn(SceneEdit& edit) const = 0;

protected:
    EditorCommand() = default;
    EditorCommand(const EditorCommand&) = default;
    EditorCommand& operator=(const EditorCommand&) = default;
};

using EditorCommandPtr = std::shared_ptr<const EditorCommand>;

} // namespace vellomar
