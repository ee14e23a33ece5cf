/*
 * Stores the history as two singly linked lists of shared, immutable nodes, each caching its
 * length. Push puts a new node at the head of the undo list and drops the redo list. Undo and redo
 * each build one node on the other list and reuse the tail of the list they take from, so old and
 * new stacks share nodes.
 */
#include "features/editor/application/command_stack.h"

#include <algorithm>
#include <stdexcept>

namespace vellomar {

struct CommandStack::Node {
    // size counts this node and every node after it: a node pushed onto a list of 3 gets 4, so
    // undoCount and redoCount need no walk.
    Node(EditorCommandPtr c, NodePtr n) : command(std::move(c)), next(std::move(n)), size(next ? next->size + 1 : 1) {}

    // Unlinks the tail node by node: a history of 100,000 commands must not
    // be destroyed by 100,000 nested destructor calls.
    ~Node()
    {
        NodePtr tail = std::move(next);
        // Stops at the first node that another stack or list still holds; that owner keeps the
        // rest alive and frees it later in the same way.
        while (tail && tail.use_count() == 1)
            tail = std::move(tail->next);
    }

    EditorCommandPtr command;
    // Only the destructor changes it.
    mutable NodePtr next;
    std::size_t size;
};

const CommandStack& CommandStack::empty()
{
    static const CommandStack stack;
    return stack;
}

CommandStack CommandStack::push(EditorCommandPtr command) const
{
    if (!command)
        throw std::invalid_argument("CommandStack::push: null command");
    return CommandStack(std::make_shared<const Node>(std::move(command), m_undo), nullptr);
}

std::pair<EditorCommandPtr, CommandStack> CommandStack::undo() const
{
    if (!m_undo)
        return {nullptr, *this};
    EditorCommandPtr command = m_undo->command;
    // A new node is needed because the old one's next is the rest of the undo list, while the redo
    // list needs m_redo behind the command.
    NodePtr redo = std::make_shared<const Node>(command, m_redo);
    return {std::move(command), CommandStack(m_undo->next, std::move(redo))};
}

std::pair<EditorCommandPtr, CommandStack> CommandStack::redo() const
{
    if (!m_redo)
        return {nullptr, *this};
    EditorCommandPtr command = m_redo->command;
    NodePtr undo = std::make_shared<const Node>(command, m_undo);
    return {std::move(command), CommandStack(std::move(undo), m_redo->next)};
}

std::size_t CommandStack::undoCount() const { return m_undo ? m_undo->size : 0; }
std::size_t CommandStack::redoCount() const { return m_redo ? m_redo->size : 0; }

std::vector<EditorCommandPtr> CommandStack::undoList() const
{
    std::vector<EditorCommandPtr> list;
    list.reserve(undoCount());
    for (const Node* node = m_undo.get(); node; node = node->next.get())
        list.push_back(node->command);
    // Walking from the head gives newest first, so the list is reversed to put the oldest first.
    std::reverse(list.begin(), list.end());
    return list;
}

std::vector<EditorCommandPtr> CommandStack::redoList() const
{
    std::vector<EditorCommandPtr> list;
    list.reserve(redoCount());
    for (const Node* node = m_redo.get(); node; node = node->next.get())
        list.push_back(node->command);
    return list;
}

} // namespace vellomar
