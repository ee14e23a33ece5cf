/*
 * Tests CommandStack as an immutable value: push, undo and redo each return a new stack and leave
 * the one they were called on as it was. undo and redo return the command they moved together with
 * the new stack, and give a null command when their list is empty. The last test builds a very
 * long history and drops it in one assignment, so releasing it must not recurse per entry.
 */
#include <gtest/gtest.h>

#include "editor_test_support.h"

#include "features/editor/application/command_stack.h"
#include "features/editor/application/stage_commands.h"

namespace vellomar {
namespace {

using namespace test;

// The tests compare commands only by pointer, so every command moves the same prop "p" from (0,
// 0).
EditorCommandPtr move(double x) { return std::make_shared<MoveObjectCommand>(qs("p"), 0, 0, x, 0); }

TEST(CommandStack, NewCommandEmptiesTheRedoList)
{
    const EditorCommandPtr a = move(1), b = move(2), c = move(3);
    CommandStack stack = CommandStack::empty().push(a).push(b);
    // Undo returns the command it took together with the stack after it; the stack it was called
    // on keeps both commands.
    auto [undone, afterUndo] = stack.undo();
    EXPECT_EQ(undone, b);
    EXPECT_EQ(afterUndo.redoList(), (std::vector<EditorCommandPtr>{b}));
    const CommandStack afterC = afterUndo.push(c);
    EXPECT_EQ(afterC.undoList(), (std::vector<EditorCommandPtr>{a, c}));
    EXPECT_TRUE(afterC.redoList().empty());
    EXPECT_FALSE(afterC.canRedo());
    // The stacks before are unchanged.
    EXPECT_EQ(stack.undoList(), (std::vector<EditorCommandPtr>{a, b}));
    EXPECT_EQ(afterUndo.undoList(), (std::vector<EditorCommandPtr>{a}));
}

TEST(CommandStack, UndoAndRedoMoveCommandsBetweenTheLists)
{
    const EditorCommandPtr a = move(1), b = move(2), c = move(3);
    CommandStack stack = CommandStack().push(a).push(b).push(c);
    EXPECT_EQ(stack.undoCount(), 3u);
    stack = stack.undo().second;
    stack = stack.undo().second;
    // The redo list runs from the next command to redo, so b comes before c here.
    EXPECT_EQ(stack.redoList(), (std::vector<EditorCommandPtr>{b, c}));
    auto [redone, next] = stack.redo();
    EXPECT_EQ(redone, b);
    EXPECT_EQ(next.undoList(), (std::vector<EditorCommandPtr>{a, b}));
    EXPECT_EQ(next.redoList(), (std::vector<EditorCommandPtr>{c}));
    EXPECT_EQ(next.redoCount(), 1u);
}

TEST(CommandStack, EmptyListsGiveNoCommand)
{
    const CommandStack& empty = CommandStack::empty();
    EXPECT_FALSE(empty.canUndo());
    EXPECT_FALSE(empty.canRedo());
    // Undo and redo on an empty stack give a null command and a stack with nothing to undo, and
    // throw nothing.
    EXPECT_EQ(empty.undo().first, nullptr);
    EXPECT_EQ(empty.redo().first, nullptr);
    EXPECT_FALSE(empty.undo().second.canUndo());
    // empty() returns the same instance every call.
    EXPECT_EQ(&CommandStack::empty(), &empty);
    // A null command is refused with invalid_argument rather than stored.
    EXPECT_THROW(empty.push(nullptr), std::invalid_argument);
}

TEST(CommandStack, VeryLongHistoriesAreReleasedWithoutDeepRecursion)
{
    const EditorCommandPtr a = move(1);
    CommandStack stack;
    // The same pointer pushed many times is kept as separate entries, as the counts below show.
    for (int i = 0; i < 300000; ++i)
        stack = stack.push(a);
    for (int i = 0; i < 150000; ++i)
        stack = stack.undo().second;
    EXPECT_EQ(stack.undoCount(), 150000u);
    EXPECT_EQ(stack.redoCount(), 150000u);
    stack = CommandStack(); // would overflow the stack with recursive destruction
    EXPECT_FALSE(stack.canUndo());
}

} // namespace
} // namespace vellomar
