/*
 * Tests the editor's selection set, the initial editor state, and its clearing of a pending
 * duplicate. It also tests two ways of changing props. updateProp and updatePropFaces return a
 * changed copy and leave the input alone. SceneEdit is a working copy that batches updates,
 * removals and appends, and it must end equal to the same steps done one at a time on plain
 * copies. prop() gives each prop the same library id, so only id and x tell them apart.
 */
#include <gtest/gtest.h>

#include "domain_test_support.h"

#include "features/editor/domain/editor_state.h"
#include "features/editor/domain/scene_update.h"

namespace vellomar {
namespace {

QString id(const char* text) { return QString::fromLatin1(text); }

PropInstance prop(const char* propId, double x = 0.0)
{
    PropInstance p;
    p.id = id(propId);
    p.libraryPropId = QStringLiteral("uspsa-target-brown");
    p.x = x;
    return p;
}

std::vector<QString> idsOf(const std::vector<PropInstance>& props)
{
    std::vector<QString> ids;
    for (const PropInstance& p : props)
        ids.push_back(p.id);
    return ids;
}

TEST(SelectionSet, KeepsInsertionOrderAndRemovesFromTheMiddle)
{
    // Duplicates in the list are dropped and each id keeps its first position, so "a" stays ahead
    // of "b".
    SelectionSet s{id("a"), id("b"), id("a"), id("c")};
    EXPECT_EQ(s.ids(), (std::vector<QString>{id("a"), id("b"), id("c")}));
    // insert and remove return whether the set changed.
    EXPECT_FALSE(s.insert(id("b")));
    EXPECT_TRUE(s.remove(id("a")));
    EXPECT_FALSE(s.remove(id("a")));
    EXPECT_EQ(s.first(), id("b"));
    EXPECT_TRUE(s.insert(id("a")));
    EXPECT_EQ(s.ids(), (std::vector<QString>{id("b"), id("c"), id("a")}));
    // Positions stay right after a removal from the middle.
    EXPECT_TRUE(s.remove(id("c")));
    EXPECT_TRUE(s.remove(id("a")));
    EXPECT_EQ(s.ids(), (std::vector<QString>{id("b")}));
    EXPECT_TRUE(s.contains(id("b")));
    EXPECT_FALSE(s.contains(id("c")));
    // first() on an empty set gives an empty result.
    EXPECT_FALSE(SelectionSet().first());
}

TEST(EditorState, InitialIsCleanWithNothingSelected)
{
    const EditorState fresh = EditorState::initial();
    EXPECT_EQ(fresh.document(), defaultScene());
    EXPECT_TRUE(fresh.selectedObjectIds.empty());
    EXPECT_FALSE(fresh.isDirty);
    EXPECT_FALSE(fresh.pendingDuplicate);
    EXPECT_FALSE(fresh.selectedPropId());

    StageScene named = defaultScene(id("Mine"));
    EditorState state = EditorState::initial(named);
    EXPECT_EQ(state.document().name, id("Mine"));

    state.selectedObjectIds = SelectionSet{id("x"), id("y")};
    state.isDirty = true;
    // withNoPendingDuplicate must clear only the pending prop and keep the dirty flag and the
    // selection.
    state.pendingDuplicate = prop("copy");
    // The selected prop id is the first id in the selection.
    EXPECT_EQ(state.selectedPropId(), id("x"));
    const EditorState cleared = state.withNoPendingDuplicate();
    EXPECT_FALSE(cleared.pendingDuplicate);
    EXPECT_TRUE(cleared.isDirty);
    EXPECT_EQ(cleared.selectedObjectIds, state.selectedObjectIds);
    EXPECT_EQ(cleared.scene, state.scene); // the same document object
}

TEST(UpdateProp, ReplacesEveryPropWithTheIdInPlace)
{
    StageScene scene = defaultScene();
    scene.objects = {prop("a", 1), prop("b", 2), prop("a", 3)};
    const StageScene before = scene;
    // Both props with id "a" move by 10 (1 to 11 and 3 to 13) and keep their places, while "b"
    // stays at 2.
    const StageScene moved = updateProp(scene, id("a"), [](const PropInstance& p) {
        PropInstance c = p;
        c.x += 10;
        return c;
    });
    EXPECT_EQ(scene, before);
    EXPECT_EQ(idsOf(moved.objects), idsOf(before.objects));
    EXPECT_EQ(moved.objects[0].x, 11);
    EXPECT_EQ(moved.objects[1].x, 2);
    EXPECT_EQ(moved.objects[2].x, 13);
    // For a missing id the callback's "other" prop must never appear, and the result equals the
    // input.
    EXPECT_EQ(updateProp(scene, id("missing"), [](const PropInstance&) { return prop("other"); }), scene);

    // updatePropFaces replaces only the faces of the matching prop; its x stays 2.
    scene.objects[1].faces = {TargetFace{.id = id("f1")}};
    const StageScene noFaces =
        updatePropFaces(scene, id("b"), [](const std::vector<TargetFace>&) { return std::vector<TargetFace>{}; });
    EXPECT_TRUE(noFaces.objects[1].faces.empty());
    EXPECT_EQ(noFaces.objects[1].x, 2);
}

TEST(SceneEdit, ChainsRemovalsAppendsAndLookupsLikeSeparateEdits)
{
    // The same chain through the batching working copy and one edit at a
    // time through plain copies.
    StageScene scene = defaultScene();
    // i % 4 gives ids 0, 1, 2, 3, 0, 1 at x 0 to 5, so ids "0" and "1" each appear twice, and
    // every update and removal must reach both copies.
    for (int i = 0; i < 6; ++i)
        scene.objects.push_back(prop(QByteArray::number(i % 4).constData(), i));

    SceneEdit edit(scene);
    edit.updateProps(id("1"), [](PropInstance& p) { p.y = -1; });
    edit.removeProps(id("2"));
    edit.updateProps(id("0"), [](PropInstance& p) { p.y = -2; }); // after a removal: positions moved
    edit.appendProp(prop("2", 99));                                 // back at the end
    edit.updateProps(id("2"), [](PropInstance& p) { p.y = -3; });
    edit.removeProps(id("3"));
    edit.removeProps(id("1"));
    edit.appendProp(prop("4", 7));
    edit.updateProps(id("4"), [](PropInstance& p) { p.y = -4; });
    // take() is called on an rvalue, so the edit is used up here.
    const StageScene result = std::move(edit).take();

    auto set = [](double y) {
        return [y](const PropInstance& p) {
            PropInstance c = p;
            c.y = y;
            return c;
        };
    };
    auto without = [](StageScene s, const char* propId) {
        std::erase_if(s.objects, [&](const PropInstance& p) { return p.id == QString::fromLatin1(propId); });
        return s;
    };
    // The reference applies the same steps one at a time with updateProp and erase_if, in the same
    // order.
    StageScene expected = updateProp(scene, id("1"), set(-1));
    expected = without(expected, "2");
    expected = updateProp(expected, id("0"), set(-2));
    expected.objects.push_back(prop("2", 99));
    expected = updateProp(expected, id("2"), set(-3));
    expected = without(without(expected, "3"), "1");
    expected.objects.push_back(prop("4", 7));
    expected = updateProp(expected, id("4"), set(-4));
    EXPECT_EQ(result, expected);
}

TEST(SceneEdit, NeighbourLookupsStayRightWhenAnIdIsAddedTwice)
{
    StageScene scene = defaultScene();
    for (int i = 0; i < 8; ++i)
        scene.objects.push_back(prop(QByteArray::number(i).constData(), i));
    SceneEdit edit(scene);
    // Forward, then backward: the index is built and neighbours are tried.
    for (int i = 0; i < 8; ++i)
        edit.updateProps(QString::number(i), [](PropInstance& p) { p.y += 1; });
    for (int i = 7; i >= 0; --i)
        edit.updateProps(QString::number(i), [](PropInstance& p) { p.y += 1; });
    edit.updateProps(id("missing"), [](PropInstance& p) { p.y = 99; });
    // A second prop with id "3": from now on both must change.
    edit.appendProp(prop("3", 30));
    edit.updateProps(id("2"), [](PropInstance& p) { p.y += 1; });
    edit.updateProps(id("3"), [](PropInstance& p) { p.y += 10; });
    const StageScene result = std::move(edit).take();
    // Eight props plus the appended one.
    ASSERT_EQ(result.objects.size(), 9u);
    // Prop "2" starts at y 0 and gets +1 in each of three updates, giving 3. The old "3" gets +1,
    // +1, then +10, giving 12, and the appended "3" gets only the +10. Prop "4" sees just the two
    // passes, giving 2.
    EXPECT_EQ(result.objects[2].y, 3);
    EXPECT_EQ(result.objects[3].y, 12);
    EXPECT_EQ(result.objects[8].y, 10);
    EXPECT_EQ(result.objects[8].x, 30);
    EXPECT_EQ(result.objects[4].y, 2);
}

} // namespace
} // namespace vellomar
