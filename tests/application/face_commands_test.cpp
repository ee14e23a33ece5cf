/*
 * Checks the face editing commands, each built for prop "t" and a face id: execute returns a new
 * scene with that one face changed, and undo turns the result back into the scene it came from.
 * sceneWithFaces puts a decoy prop "other" ahead of "t", so each check can also see that nothing
 * else moved. A table drives the single-field commands; the other tests cover the sport limit on
 * roll, the index RemoveFaceCommand records, where add and duplicate insert, and the commands that
 * swap the whole face list.
 */
#include <gtest/gtest.h>

#include "editor_test_support.h"

#include "features/editor/application/face_commands.h"

#include <functional>

namespace vellomar {
namespace {

using namespace test;

// Every optional field is set away from its default, so a command that overwrote a field it should
// leave alone would make the face differ from the rebuilt expected one.
TargetFace richFace(const char* id, double height)
{
    TargetFace f = makeFace(id, height);
    f.faceRotationDegrees = 12.0;
    f.requiredHits = 3;
    f.hardCoverPattern = qs("left_shoulder");
    return f;
}

// The target is second behind "other", so a command that edits the wrong prop or every prop shows
// up as a change to objects[0].
StageScene sceneWithFaces(std::vector<TargetFace> faces, StageSport sport = StageSport::uspsa)
{
    PropInstance target = makeProp("t");
    target.faces = std::move(faces);
    StageScene scene = sceneWith({makeProp("other"), target});
    scene.sport = sport;
    return scene;
}

// Index 1 is "t" only because sceneWithFaces puts it after "other".
const PropInstance& targetOf(const StageScene& scene) { return scene.objects[1]; }

TEST(FaceCommands, FieldCommandsChangeOneFaceAndUndoRestoresIt)
{
    // `make` builds a fresh command per row and `executed` applies to a copy of face b the one
    // change that command should make, giving the expected face.
    struct Row {
        const char* name;
        std::function<EditorCommandPtr()> make;
        std::function<void(TargetFace&)> executed;
    };
    // The `from` arguments match richFace's values (height 0.381, paper, 3 hits, left_shoulder, 12
    // degrees), which the undo check against the whole original scene needs.
    const Row rows[] = {
        {"move", [] { return std::make_shared<MoveFaceCommand>(qs("t"), qs("b"), 0.381, 0.2); },
            [](TargetFace& f) { f.heightMeters = 0.2; }},
        {"type", [] { return std::make_shared<SetFaceTypeCommand>(qs("t"), qs("b"), TargetFaceType::paper, TargetFaceType::noShoot); },
            [](TargetFace& f) { f.type = TargetFaceType::noShoot; }},
        {"hits", [] { return std::make_shared<SetFaceRequiredHitsCommand>(qs("t"), qs("b"), 3, 1); },
            [](TargetFace& f) { f.requiredHits = 1; }},
        {"hard cover off", [] { return std::make_shared<SetFaceHardCoverCommand>(qs("t"), qs("b"), qs("left_shoulder"), std::nullopt); },
            [](TargetFace& f) { f.hardCoverPattern.reset(); }},
        {"roll", [] { return std::make_shared<RotateFaceCommand>(qs("t"), qs("b"), 12.0, -30.0); },
            [](TargetFace& f) { f.faceRotationDegrees = -30.0; }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const StageScene scene = sceneWithFaces({richFace("a", 0.762), richFace("b", 0.381)});
        const EditorCommandPtr command = row.make();
        const StageScene done = command->execute(scene);
        // For the "move" row: b starts at 0.381 m and the expected face ends at 0.2 m with every
        // other field kept.
        TargetFace expected = richFace("b", 0.381);
        row.executed(expected);
        EXPECT_EQ(targetOf(done).faces[1], expected);
        EXPECT_EQ(targetOf(done).faces[0], richFace("a", 0.762));
        EXPECT_EQ(done.objects[0], scene.objects[0]);
        EXPECT_EQ(command->undo(done), scene);
        // A face that is not on the prop changes nothing.
        const StageScene noSuchFace = sceneWithFaces({richFace("a", 0.762)});
        // The same command object is reused on a scene without face b.
        EXPECT_EQ(command->execute(noSuchFace), noSuchFace);
    }
}

TEST(FaceCommands, RollIsLimitedByTheSportOfTheDocumentItRunsOn)
{
    const RotateFaceCommand roll(qs("t"), qs("a"), 5.0, 60.0);
    const StageScene ipsc = sceneWithFaces({richFace("a", 0.762)}, StageSport::ipsc);
    const StageScene uspsa = sceneWithFaces({richFace("a", 0.762)}, StageSport::uspsa);
    // Rolling from 5 to 60 degrees gives 45 on an ipsc stage but the full 60 on a uspsa stage.
    EXPECT_EQ(targetOf(roll.execute(ipsc)).faces[0].faceRotationDegrees, 45.0);
    EXPECT_EQ(targetOf(roll.execute(uspsa)).faces[0].faceRotationDegrees, 60.0);
    // Undo puts back the recorded 5 degrees.
    EXPECT_EQ(targetOf(roll.undo(roll.execute(ipsc))).faces[0].faceRotationDegrees, 5.0);
    // Undo writes `from` unclamped, even on an ipsc stage.
    const RotateFaceCommand back(qs("t"), qs("a"), 70.0, 10.0);
    EXPECT_EQ(targetOf(back.undo(ipsc)).faces[0].faceRotationDegrees, 70.0);
}

TEST(FaceCommands, RemoveRecordsThePositionForUndo)
{
    const StageScene scene = sceneWithFaces({richFace("a", 0.762), richFace("b", 0.381), richFace("c", 0.0)});
    RemoveFaceCommand remove(qs("t"), richFace("b", 0.381));
    const StageScene done = remove.execute(scene);
    // index() reports where execute found b: position 1 of a, b, c.
    EXPECT_EQ(remove.index(), 1);
    EXPECT_EQ(faceIdsOf(targetOf(done)), ids({"a", "c"}));
    const StageScene undone = remove.undo(done);
    EXPECT_EQ(undone, scene); // back at position 1 with all its fields

    // Undo after another command emptied the faces: inserted at 0.
    const StageScene emptied = sceneWithFaces({});
    EXPECT_EQ(faceIdsOf(targetOf(remove.undo(emptied))), ids({"b"}));

    // A face that is gone already only sets the index to the length.
    RemoveFaceCommand gone(qs("t"), richFace("zz", 0.0));
    EXPECT_EQ(gone.execute(scene), scene);
    // Here the index is 3, the face count, so undo appends zz after c.
    EXPECT_EQ(gone.index(), 3);
    EXPECT_EQ(faceIdsOf(targetOf(gone.undo(scene))), ids({"a", "b", "c", "zz"}));
}

TEST(FaceCommands, AddAndDuplicateInsertWhereTheyShould)
{
    const StageScene scene = sceneWithFaces({richFace("a", 0.762), richFace("b", 0.381)});
    const AddFaceCommand add(qs("t"), makeFace("n", 0.0, TargetFaceType::noShoot));
    // Add puts the new face after the existing ones.
    EXPECT_EQ(faceIdsOf(targetOf(add.execute(scene))), ids({"a", "b", "n"}));
    EXPECT_EQ(add.undo(add.execute(scene)), scene);

    struct Row {
        const char* source;
        std::vector<QString> order;
    };
    // Duplicate inserts the copy right after its source face, or at the end when the source is
    // gone; undo removes it in every case.
    for (const Row& row : {Row{"a", ids({"a", "copy", "b"})}, Row{"b", ids({"a", "b", "copy"})},
             Row{"gone", ids({"a", "b", "copy"})}}) {
        SCOPED_TRACE(row.source);
        const DuplicateFaceCommand duplicate(qs("t"), qs(row.source), richFace("copy", 0.1));
        const StageScene done = duplicate.execute(scene);
        EXPECT_EQ(faceIdsOf(targetOf(done)), row.order);
        EXPECT_EQ(duplicate.undo(done), scene);
    }
}

TEST(FaceCommands, InitAndReorderReplaceTheWholeList)
{
    const StageScene bare = sceneWithFaces({});
    // Init is given the list to write first and the list undo writes back second.
    const InitFacesCommand init(qs("t"), {makeFace("a")}, {});
    const StageScene withFace = init.execute(bare);
    EXPECT_EQ(faceIdsOf(targetOf(withFace)), ids({"a"}));
    EXPECT_TRUE(targetOf(init.undo(withFace)).faces.empty());

    const StageScene two = sceneWithFaces({makeFace("a"), makeFace("b")});
    // Reorder is given the old order first and the new order second.
    const ReorderFacesCommand reorder(qs("t"), {makeFace("a"), makeFace("b")}, {makeFace("b"), makeFace("a")});
    EXPECT_EQ(faceIdsOf(targetOf(reorder.execute(two))), ids({"b", "a"}));
    EXPECT_EQ(reorder.undo(reorder.execute(two)), two);

    // A prop that is gone changes nothing.
    const StageScene noTarget = sceneWith({makeProp("other")});
    EXPECT_EQ(init.execute(noTarget), noTarget);
}

} // namespace
} // namespace vellomar
