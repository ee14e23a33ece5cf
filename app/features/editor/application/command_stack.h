#pragma once

// The undo and redo history of the editor: an immutable value whose
// operations return new stacks and leave the old one as it was. Both lists
// are shared persistent lists, so push, undo and redo cost O(1) whatever
// the length of the history; the lists have no size limit, and nothing is
// merged or dropped except that a push empties the redo list.

#include "features/editor/application/editor_command.h"

#include <cstddef>
#include <memory>
#include <utility>
#include <vector>

namespace vellomar {

class CommandStack {
public:
    // The empty stack.
    CommandStack() = default;
    // The one shared empty stack.
    static const CommandStack& empty();

    // A stack with `command` appended to the undo list and no redo list.
    // `command` must not be null.
    CommandStack push(EditorCommandPtr command) const;

    // The command to undo (the last executed one) and the stack with it
    // moved to the front of the redo list; (null, this stack) when there is
    // nothing to undo.
    std::pair<EditorCommandPtr, CommandStack> undo() const;
    // The command to redo (the first of the redo list) and the stack with it
    // moved back to the undo list; (null, this stack) when there is none.
    std::pair<EditorCommandPtr, CommandStack> redo() const;

    bool canUndo() const { return m_undo != nullptr; }
    bool canRedo() const { return m_redo != nullptr; }
    std::size_t undoCount() const;
    std::size_t redoCount() const;

    // Copies of the lists, for inspection: the undo list oldest first, the
    // redo list next first. Linear in their length.
    std::vector<EditorCommandPtr> undoList() const;
    std::vector<EditorCommandPtr> redoList() const;

private:
    struct Node;
    using NodePtr = std::shared_ptr<const Node>;

    CommandStack(NodePtr undo, NodePtr redo) : m_undo(std::move(undo)), m_redo(std::move(redo)) {}

    // Head: the newest executed command.
    NodePtr m_undo;
    // Head: the next command to redo.
    NodePtr m_redo;
};

} // namespace vellomar
