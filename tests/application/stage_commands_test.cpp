/*
 * Tests the stage editing commands, each a pair of execute and undo calls that take a StageScene
 * and return a new one. Most tests build a small scene with the support helpers, execute a
 * command, compare the result with a hand-built expected scene, then undo and compare again. The
 * cases cover props, runs and their pieces, the bay, viewpoints and stage info. They also check
 * what happens when the target id is missing or repeated, or when other changes were made between
 * execute and undo. The last group checks that CompositeCommand runs its members in order, undoes
 * them in reverse, and stops when a member throws.
 */
#include <gtest/gtest.h>

#include "editor_test_support.h"

#include "features/editor/application/stage_commands.h"

#include <QUuid>

#include <functional>
#include <stdexcept>

namespace vellomar {
namespace {

using namespace test;

// One prop command: what it does to the prop "p" and what its undo gives.
struct PropCommandCase {
    // Used with SCOPED_TRACE so a failing row names itself.
    const char* name;
    std::function<EditorCommandPtr()> make;
    // Applied to a fresh startProp() to give what execute must produce; the lambda sets only the
    // field the command owns.
    std::function<void(PropInstance&)> executed;
    // Applied to a fresh startProp() to give what undo must produce; an empty lambda means undo
    // must give startProp() back exactly.
    std::function<void(PropInstance&)> undone;
};

// Every optional field is set (rotation, hits, hard cover, run membership, faces), so a command
// that resets or drops a field it does not own fails the equality checks.
PropInstance startProp()
{
    PropInstance p = makeProp("p", 1.0, -2.0, "uspsa-target-brown", "T1");
    p.rotationDegrees = 350.0;
    p.requiredHits = 2;
    p.hardCoverPattern = qs("tuxedo");
    p.runId = qs("run-9");
    p.runIndex = 3;
    p.faces = {makeFace("f1")};
    return p;
}

TEST(PropCommands, ChangeOnlyTheirFieldAndUndoRestoresIt)
{
    // In the second rotate case the command's "from" is 725 while the prop holds 350. Undo writes
    // 725, so undo takes the value the command was built with, not the one it found in the prop.
    const PropCommandCase cases[] = {
        {"move", [] { return std::make_shared<MoveObjectCommand>(qs("p"), 1.0, -2.0, 4.5, -7.25); },
            [](PropInstance& p) { p.x = 4.5, p.y = -7.25; }, [](PropInstance&) {}},
        {"rotate wraps past 360", [] { return std::make_shared<RotateObjectCommand>(qs("p"), 350.0, 20.0); },
            [](PropInstance& p) { p.rotationDegrees = 10.0; }, [](PropInstance&) {}},
        {"rotate undo writes from unwrapped", [] { return std::make_shared<RotateObjectCommand>(qs("p"), 725.0, 5.0); },
            [](PropInstance& p) { p.rotationDegrees = 10.0; }, [](PropInstance& p) { p.rotationDegrees = 725.0; }},
        {"rename", [] { return std::make_shared<RenamePropCommand>(qs("p"), qs("T1"), qs("T7")); },
            [](PropInstance& p) { p.propNumber = qs("T7"); }, [](PropInstance&) {}},
        {"lock", [] { return std::make_shared<SetPropLockedCommand>(qs("p"), true); },
            [](PropInstance& p) { p.locked = true; }, [](PropInstance&) {}},
        {"required hits", [] { return std::make_shared<SetRequiredHitsCommand>(qs("p"), 2, 5); },
            [](PropInstance& p) { p.requiredHits = 5; }, [](PropInstance&) {}},
        {"hard cover cleared", [] { return std::make_shared<SetHardCoverCommand>(qs("p"), qs("tuxedo"), std::nullopt); },
            [](PropInstance& p) { p.hardCoverPattern.reset(); }, [](PropInstance&) {}},
        {"hard cover set", [] { return std::make_shared<SetHardCoverCommand>(qs("p"), qs("tuxedo"), qs("head_only")); },
            [](PropInstance& p) { p.hardCoverPattern = qs("head_only"); }, [](PropInstance&) {}},
    };
    // Each case is checked three ways: the neighbour "other" at index 0 is untouched, the prop at
    // index 1 matches exactly, and a scene without "p" comes back equal.
    for (const PropCommandCase& c : cases) {
        SCOPED_TRACE(c.name);
        const PropInstance other = makeProp("other", 9, 9);
        const StageScene scene = sceneWith({other, startProp()});
        const EditorCommandPtr command = c.make();

        const StageScene done = command->execute(scene);
        PropInstance expected = startProp();
        c.executed(expected);
        ASSERT_EQ(done.objects.size(), 2u);
        EXPECT_EQ(done.objects[0], other);
        EXPECT_EQ(done.objects[1], expected);

        const StageScene undone = command->undo(done);
        PropInstance restored = startProp();
        c.undone(restored);
        EXPECT_EQ(undone.objects[1], restored);
        EXPECT_EQ(undone.objects[0], other);

        // A prop that is gone: the document's content stays.
        EXPECT_EQ(command->execute(sceneWith({other})), sceneWith({other}));
    }
}

// Each row is from + delta, brought into [0, 360).
TEST(PropCommands, RotationTargetIsWrappedIntoRange)
{
    struct Row {
        double from;
        double delta;
        double to;
    };
    // Worked rows: 350 + 20 = 370 gives 10; 10 - 30 = -20 gives 340; -720 - 5 = -725 gives -725 +
    // 3 * 360 = 355. In the -1e-20 row, adding 360 in double arithmetic gives exactly 360.0, so
    // the row checks that the result is still 0 and not 360.
    for (const Row& r : {Row{350, 20, 10}, Row{10, -30, 340}, Row{0, 360, 0}, Row{-720, -5, 355}, Row{-1e-20, 0, 0},
             Row{90, 0, 90}}) {
        const double to = RotateObjectCommand(qs("p"), r.from, r.delta).toRotation();
        EXPECT_DOUBLE_EQ(to, r.to) << r.from << " + " << r.delta;
        // Guards the upper end of the range separately, since EXPECT_DOUBLE_EQ alone would not say
        // which bound was crossed.
        EXPECT_LT(to, 360.0);
    }
}

// The prop is already locked, so locking changes nothing, yet undo still writes false. Undo
// negates the command's own flag and does not restore the prop's earlier value.
TEST(PropCommands, SetPropLockedUndoNegatesWhateverThePropHeld)
{
    PropInstance locked = makeProp("p");
    locked.locked = true;
    const SetPropLockedCommand lock(qs("p"), true);
    // Built although the lock did not change: undo unlocks all the same.
    EXPECT_FALSE(lock.undo(lock.execute(sceneWith({locked}))).objects[0].locked);
}

TEST(PropCommands, EveryPropWithTheIdChanges)
{
    // Two props share id "d"; the command changes both and leaves "x" alone.
    const StageScene scene = sceneWith({makeProp("d", 1), makeProp("x"), makeProp("d", 2)});
    const StageScene moved = MoveObjectCommand(qs("d"), 0, 0, 5, 5).execute(scene);
    EXPECT_EQ(moved.objects[0].x, 5);
    EXPECT_EQ(moved.objects[1].x, 0);
    EXPECT_EQ(moved.objects[2].x, 5);
}

TEST(AddAndDeleteCommands, DeleteUndoAppendsAtTheEnd)
{
    const PropInstance a = startProp();
    const PropInstance b = makeProp("b", 1);
    const PropInstance c = makeProp("c", 2);
    const StageScene scene = sceneWith({a, b, c});

    // Undo does not reinsert at the old index. The deleted prop is appended, so "p", first before,
    // comes back last.
    const DeleteObjectCommand deleteA(a);
    const StageScene without = deleteA.execute(scene);
    EXPECT_EQ(idsOf(without.objects), ids({"b", "c"}));
    const StageScene back = deleteA.undo(without);
    EXPECT_EQ(idsOf(back.objects), ids({"b", "c", "p"}));
    EXPECT_EQ(back.objects.back(), a); // every field, runs and faces too

    // A group delete undone in reverse order puts the props back reversed.
    const CompositeCommand group({std::make_shared<DeleteObjectCommand>(a), std::make_shared<DeleteObjectCommand>(c)});
    const StageScene groupDone = group.execute(scene);
    EXPECT_EQ(idsOf(groupDone.objects), ids({"b"}));
    // The composite undoes c first, then a, so the appends give b, c, p.
    EXPECT_EQ(idsOf(group.undo(groupDone).objects), ids({"b", "c", "p"}));
}

TEST(AddAndDeleteCommands, AddGivesANewIdAndDuplicatePlacesThePropAsGiven)
{
    const PropInstance source = startProp();
    // The id is made when the command is built, so execute and undo of one command agree on it. A
    // second command from the same source gets another random id.
    const AddPropCommand add(source);
    EXPECT_NE(add.prop().id, source.id);
    EXPECT_EQ(QUuid::fromString(add.prop().id).version(), QUuid::Random);
    PropInstance sameButId = add.prop();
    sameButId.id = source.id;
    EXPECT_EQ(sameButId, source);
    EXPECT_NE(AddPropCommand(source).prop().id, add.prop().id);

    const StageScene scene = sceneWith({makeProp("x")});
    const StageScene added = add.execute(scene);
    EXPECT_EQ(added.objects.back(), add.prop());
    EXPECT_EQ(add.undo(added), scene);

    // Appends whatever the list holds; undo removes every prop of its id.
    const DuplicatePropCommand duplicate(makeProp("x", 4));
    const StageScene twice = duplicate.execute(scene);
    EXPECT_EQ(idsOf(twice.objects), ids({"x", "x"}));
    // Both "x" props go, including the one that was there before, because undo removes by id.
    EXPECT_TRUE(duplicate.undo(twice).objects.empty());
}

TEST(ChangeBayCommand, ClampsPropsIntoTheNewBayAndUndoRestoresThem)
{
    PropInstance outside = makeProp("out", 6.0, -25.0);
    outside.rotationDegrees = 30;
    outside.runId = qs("r");
    const PropInstance front = makeProp("front", 0.0, 0.5);
    const PropInstance inside = makeProp("in", 1.0000001, -3.3333333);
    StageScene scene = sceneWith({outside, front, inside});
    scene.runs = {PropRun{.id = qs("r"), .kitId = qs("k"), .vertices = {RunVertex{50, -60}}}};
    const Bay oldBay = scene.bay;
    // 10 yards is 9.144 m and 20 yards is 18.288 m. The clamped x of 6 becomes the half width
    // 4.572, and y of -25 becomes -18.288. The bay therefore spans x in [-w/2, w/2] and y in
    // [-depth, 0].
    const Bay small{.widthYards = 10, .depthYards = 20, .bermHeightFeet = 4};

    const ChangeBayCommand change(small, oldBay, scene);
    // A position is recorded for each of the three props at construction, even those that need no
    // clamping.
    EXPECT_EQ(change.positions().size(), 3);
    const StageScene done = change.execute(scene);
    EXPECT_EQ(done.bay, small);
    EXPECT_NEAR(done.objects[0].x, 4.572, 1e-12);
    EXPECT_NEAR(done.objects[0].y, -18.288, 1e-12);
    EXPECT_EQ(done.objects[0].rotationDegrees, 30);
    EXPECT_EQ(done.objects[0].runId, qs("r"));
    // "front" sat at y 0.5, in front of the line y = 0, and is pulled back onto it; its x was
    // already 0.
    EXPECT_EQ(done.objects[1].x, 0.0);
    EXPECT_EQ(done.objects[1].y, 0.0);
    // A prop already inside is returned bit-for-bit, not recomputed from a clamp that could round.
    EXPECT_EQ(done.objects[2], inside); // exactly where it was
    EXPECT_EQ(done.runs, scene.runs);   // run vertices are not clamped

    // A prop added after construction keeps its place on undo.
    StageScene later = done;
    later.objects.push_back(makeProp("new", 2.0, -2.0));
    const StageScene undone = change.undo(later);
    EXPECT_EQ(undone.bay, oldBay);
    EXPECT_EQ(undone.objects[0], outside);
    EXPECT_EQ(undone.objects[1], front);
    EXPECT_EQ(undone.objects[2], inside);
    EXPECT_EQ(undone.objects[3].x, 2.0);
}

// A piece id is "<run>:<index>", for example "r1:1"; x equals the index and y is -1, so moved or
// reordered pieces can be told apart.
PropInstance runPiece(const char* run, int index)
{
    PropInstance p = makeProp("", index, -1, "wall-8ft");
    p.id = qs(run) + QLatin1Char(':') + QString::number(index);
    p.runId = qs(run);
    p.runIndex = index;
    return p;
}

TEST(RunCommands, AddRunUndoRemovesEveryPieceOfTheRun)
{
    const PropRun run{.id = qs("r1"), .kitId = qs("kit")};
    const StageScene scene = sceneWith({makeProp("a")});
    const AddRunCommand add(run, {runPiece("r1", 0), runPiece("r1", 1)});
    StageScene done = add.execute(scene);
    EXPECT_EQ(idsOf(done.objects), ids({"a", "r1:0", "r1:1"}));
    EXPECT_EQ(done.runs.size(), 1u);
    // This piece was never added by the command, but it carries runId "r1", so undo removes it as
    // well; the "r2" piece stays.
    done.objects.push_back(runPiece("r1", 7)); // another piece carrying the run id
    done.objects.push_back(runPiece("r2", 0));
    const StageScene undone = add.undo(done);
    EXPECT_EQ(idsOf(undone.objects), ids({"a", "r2:0"}));
    EXPECT_TRUE(undone.runs.empty());
}

TEST(RunCommands, ReplaceRunSwapsRunAndPiecesAndUndoPutsBackBothLists)
{
    StageScene scene = sceneWith({runPiece("r1", 0), makeProp("a"), runPiece("r1", 1), runPiece("r2", 0)});
    scene.runs = {PropRun{.id = qs("r1"), .kitId = qs("k")}, PropRun{.id = qs("r2"), .kitId = qs("k")}};
    // The before-scene is handed over as a shared pointer, and the check below shows the command
    // keeps a reference to it.
    const auto shared = std::make_shared<const StageScene>(scene);
    const PropRun replacement{.id = qs("r1"), .kitId = qs("k"), .closed = true};
    const ReplaceRunCommand replace({runPiece("r1", 0)}, {replacement}, qs("r1"), shared);
    EXPECT_EQ(&replace.objectsBefore(), &shared->objects); // shared, not copied

    StageScene done = replace.execute(scene);
    // Old r1 pieces are removed wherever they stood and the new pieces are appended. The replaced
    // run also moves to the end of the runs, after r2.
    EXPECT_EQ(idsOf(done.objects), ids({"a", "r2:0", "r1:0"}));
    ASSERT_EQ(done.runs.size(), 2u);
    EXPECT_EQ(done.runs[0].id, qs("r2"));
    EXPECT_TRUE(done.runs[1].closed);

    done.objects.push_back(makeProp("added-later"));
    // Undo puts back both saved lists as a whole, so a prop added after execute is gone too.
    const StageScene undone = replace.undo(done);
    EXPECT_EQ(undone.objects, scene.objects); // later change is lost with it
    EXPECT_EQ(undone.runs, scene.runs);
}

TEST(RunCommands, ExplodeRunKeepsThePiecesAsPlainProps)
{
    StageScene scene = sceneWith({runPiece("r1", 0), makeProp("a"), runPiece("r1", 1)});
    scene.runs = {PropRun{.id = qs("r1"), .kitId = qs("k")}};
    const ExplodeRunCommand explode(qs("r1"), scene);
    const StageScene done = explode.execute(scene);
    EXPECT_TRUE(done.runs.empty());
    // Explode keeps the pieces in their places and order. Each piece loses its runId, and its
    // runIndex becomes 0 (the piece "r1:1" had 1).
    EXPECT_EQ(idsOf(done.objects), ids({"r1:0", "a", "r1:1"}));
    EXPECT_FALSE(done.objects[2].runId);
    EXPECT_EQ(done.objects[2].runIndex, 0);
    EXPECT_EQ(done.objects[2].x, 1.0);
    EXPECT_EQ(explode.undo(done), scene);
}

TEST(ViewpointCommands, AddDeleteAndRename)
{
    const SavedViewpoint v1{.id = qs("v1"), .name = qs("One")};
    const SavedViewpoint v2{.id = qs("v2"), .name = qs("Two")};
    StageScene scene = defaultScene();
    scene.savedViewpoints = {v1, v2};

    const DeleteViewpointCommand del(v1);
    const StageScene without = del.execute(scene);
    ASSERT_EQ(without.savedViewpoints.size(), 1u);
    const StageScene back = del.undo(without);
    ASSERT_EQ(back.savedViewpoints.size(), 2u);
    // As with props, an undone viewpoint delete is appended rather than put back at its old
    // position.
    EXPECT_EQ(back.savedViewpoints[1], v1); // last now

    const AddViewpointCommand add(SavedViewpoint{.id = qs("v3"), .name = qs("Three")});
    EXPECT_EQ(add.undo(add.execute(scene)), scene);

    const RenameViewpointCommand rename(qs("v2"), qs("Two"), qs("Deux"));
    const StageScene renamed = rename.execute(scene);
    EXPECT_EQ(renamed.savedViewpoints[1].name, qs("Deux"));
    EXPECT_EQ(rename.undo(renamed), scene);
    // Renaming an id that does not exist returns the scene unchanged instead of failing.
    EXPECT_EQ(RenameViewpointCommand(qs("gone"), qs("a"), qs("b")).execute(scene), scene);
}

TEST(StageInfoCommands, EachFieldTakesItsKindOfValue)
{
    StageScene scene = defaultScene(qs("Stage"));
    scene.authorName = qs("Ann");
    scene.matchName = qs("Spring");
    scene.tags = {qs("a")};
    struct Row {
        const char* field;
        StageInfoValue value;
        std::function<void(StageScene&)> expected;
    };
    // std::monostate clears a field in the way that field allows: an empty name, a reset optional
    // matchName, or an empty tag list. An unknown field name is ignored without error.
    const Row rows[] = {
        {"name", qs("New"), [](StageScene& s) { s.name = qs("New"); }},
        {"name", std::monostate{}, [](StageScene& s) { s.name = QString(); }},
        {"authorName", std::monostate{}, [](StageScene& s) { s.authorName = QString(); }},
        {"matchName", std::monostate{}, [](StageScene& s) { s.matchName.reset(); }},
        {"matchName", qs("Fall"), [](StageScene& s) { s.matchName = qs("Fall"); }},
        {"sport", StageSport::ipsc, [](StageScene& s) { s.sport = StageSport::ipsc; }},
        {"stageType", StageType::classifier, [](StageScene& s) { s.stageType = StageType::classifier; }},
        {"tags", std::vector<QString>{qs("x"), qs("y")}, [](StageScene& s) { s.tags = {qs("x"), qs("y")}; }},
        {"tags", std::monostate{}, [](StageScene& s) { s.tags.clear(); }},
        {"unknownField", qs("ignored"), [](StageScene&) {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.field);
        // The old value is monostate in every row; these rows check only execute, which does not
        // read it.
        const UpdateStageInfoCommand command(qs(row.field), std::monostate{}, row.value);
        StageScene expected = scene;
        row.expected(expected);
        EXPECT_EQ(command.execute(scene), expected);
    }
    const UpdateStageInfoCommand rename(qs("name"), qs("Stage"), qs("Renamed"));
    EXPECT_EQ(rename.undo(rename.execute(scene)), scene);
}

// Each call pairs a field with a value of the wrong alternative. This includes monostate for
// sport, which is not clearable like name or tags. Each throws std::invalid_argument.
TEST(StageInfoCommands, WrongKindOfValueThrowsAndChangesNothing)
{
    const StageScene scene = defaultScene();
    EXPECT_THROW(UpdateStageInfoCommand(qs("sport"), StageSport::uspsa, std::monostate{}).execute(scene),
        std::invalid_argument);
    EXPECT_THROW(UpdateStageInfoCommand(qs("name"), qs("a"), StageSport::ipsc).execute(scene), std::invalid_argument);
    EXPECT_THROW(UpdateStageInfoCommand(qs("stageType"), StageType::classifier, qs("classifier")).execute(scene),
        std::invalid_argument);
}

TEST(StageInfoCommands, BriefIsReplacedWhole)
{
    StageBrief brief;
    brief.procedure = qs("On signal, engage");
    brief.roundCount = 12;
    // The whole StageBrief is swapped for a new one; undo swaps the empty one back in.
    const UpdateStageBriefCommand command(StageBrief{}, brief);
    const StageScene done = command.execute(defaultScene());
    EXPECT_EQ(done.brief, brief);
    EXPECT_EQ(command.undo(done), defaultScene());
}

TEST(CompositeCommand, RunsMembersInOrderAndUndoesThemInReverse)
{
    const StageScene scene = sceneWith({makeProp("a")});
    // Two renames in a row: only undoing them last first gets back to "".
    const CompositeCommand composite({
        std::make_shared<RenamePropCommand>(qs("a"), qs(""), qs("first")),
        std::make_shared<RenamePropCommand>(qs("a"), qs("first"), qs("second")),
        std::make_shared<MoveObjectCommand>(qs("a"), 0, 0, 3, 4),
    });
    const StageScene done = composite.execute(scene);
    EXPECT_EQ(done.objects[0].propNumber, qs("second"));
    EXPECT_EQ(done.objects[0].x, 3);
    EXPECT_EQ(composite.undo(done), scene);
}

TEST(CompositeCommand, MaybeGivesNoneTheCommandItselfOrABundle)
{
    // With no members there is no command at all, so callers can skip recording an empty step.
    EXPECT_EQ(CompositeCommand::maybe({}), nullptr);
    const EditorCommandPtr one = std::make_shared<MoveObjectCommand>(qs("a"), 0, 0, 1, 1);
    // A single member is returned as the same pointer, not wrapped.
    EXPECT_EQ(CompositeCommand::maybe({one}), one);
    const EditorCommandPtr two = CompositeCommand::maybe({one, one});
    const auto* bundle = dynamic_cast<const CompositeCommand*>(two.get());
    ASSERT_NE(bundle, nullptr);
    EXPECT_EQ(bundle->commands().size(), 2u);
}

TEST(CompositeCommand, AFailingMemberStopsTheRunAndLeavesTheDocument)
{
    const StageScene scene = sceneWith({makeProp("a")});
    const CompositeCommand composite({
        std::make_shared<MoveObjectCommand>(qs("a"), 0, 0, 3, 4),
        std::make_shared<UpdateStageInfoCommand>(qs("sport"), StageSport::uspsa, std::monostate{}),
    });
    StageScene copy = scene;
    // The second member throws on monostate for sport. The move before it is not applied to the
    // caller's copy.
    EXPECT_THROW(composite.execute(copy), std::invalid_argument);
    EXPECT_EQ(copy, scene);
}

TEST(CompositeCommand, LargeBundlesMatchOneCommandAtATime)
{
    // The bundle changes one working copy; the result must be what the
    // members give applied one by one.
    std::vector<PropInstance> props;
    for (int i = 0; i < 40; ++i)
        props.push_back(makeProp(QByteArray::number(i).constData(), i));
    const StageScene scene = sceneWith(props);
    std::vector<EditorCommandPtr> commands;
    // The loop visits 14 values of i (0, 3, ..., 39). For each it moves prop i, deletes it when i
    // is even, appends a duplicate "c<i>", and rotates prop i + 1. Later commands can therefore
    // act on props that earlier ones moved or removed.
    for (int i = 0; i < 40; i += 3) {
        const QString id = QString::number(i);
        commands.push_back(std::make_shared<MoveObjectCommand>(id, i, 0, i + 0.5, -1));
        if (i % 2 == 0)
            commands.push_back(std::make_shared<DeleteObjectCommand>(props[static_cast<std::size_t>(i)]));
        commands.push_back(std::make_shared<DuplicatePropCommand>(makeProp(("c" + id.toStdString()).c_str(), -i)));
        commands.push_back(std::make_shared<RotateObjectCommand>(QString::number(i + 1), 0, 45));
    }
    const CompositeCommand bundle(commands);
    StageScene stepwise = scene;
    for (const EditorCommandPtr& c : commands)
        stepwise = c->execute(stepwise);
    const StageScene done = bundle.execute(scene);
    EXPECT_EQ(done, stepwise);
    StageScene back = done;
    // The expected undo undoes each member from last to first, which the bundle's single undo must
    // match.
    for (auto it = commands.rbegin(); it != commands.rend(); ++it)
        back = (*it)->undo(back);
    EXPECT_EQ(bundle.undo(done), back);
}

} // namespace
} // namespace vellomar
