#include <gtest/gtest.h>

#include "editor_test_support.h"

#include "features/editor/application/editor_controller.h"
#include "features/editor/application/stage_commands.h"
#include "features/library/data/prop_library_repository.h"
#include "features/library/domain/local_prop_library.h"
#include "features/runs/application/run_draw_controller.h"
#include "features/runs/application/run_edit_controller.h"
#include "features/runs/application/run_kit_repository.h"
#include "features/runs/application/run_pointer_snapping.h"
#include "features/runs/domain/local_run_kits.h"
#include "features/runs/domain/run_layout.h"
#include "features/stages/data/stage_local_repository.h"

#include "core/state/provider_container.h"

#include <QTemporaryDir>
#include <QUuid>

#include <cmath>
#include <functional>

namespace vellomar {
namespace {

using test::qs;

const QString kWall = QString::fromLatin1(kWallKitId);
const QString kFault = QString::fromLatin1(kFaultLineKitId);

class RunToolsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        m_container.overrideWith(stageLocalRepositoryProvider, std::make_shared<StageLocalRepository>(m_dir.path()));
        editor().listen(&m_context, [this](const EditorState&) { ++m_published; });
    }

    EditorController& editor() { return m_container.get(editorControllerProvider); }
    RunDrawController& draw() { return m_container.get(runDrawControllerProvider); }
    RunEditController& runEdit() { return m_container.get(runEditControllerProvider); }
    const StageScene& doc() { return editor().state().document(); }

    std::vector<const PropInstance*> piecesOf(const QString& runId)
    {
        std::vector<const PropInstance*> pieces;
        for (const PropInstance& p : doc().objects) {
            if (p.runId == runId)
                pieces.push_back(&p);
        }
        return pieces;
    }

    // Draws and commits a wall run through the drawing controller.
    PropRun drawRun(std::vector<ScenePoint> points, bool closed = false, const QString& kit = kWall)
    {
        draw().startDraw(kit);
        for (const ScenePoint& p : points)
            draw().addVertex(p);
        draw().commit(closed);
        return doc().runs.back();
    }

    QTemporaryDir m_dir;
    ProviderContainer m_container;
    QObject m_context;
    int m_published = 0;
};

// ---------------------------------------------------------------- drawing

TEST_F(RunToolsTest, DrawingStatesAndDraftChanges)
{
    EXPECT_EQ(draw().state(), RunDrawState{});
    draw().addVertex({1, 1});
    draw().updateLive(ScenePoint{1, 1});
    draw().removeLastVertex();
    EXPECT_EQ(draw().state(), RunDrawState{});

    draw().startDraw(kWall);
    EXPECT_EQ(draw().state().tool, EditorTool::drawRun);
    ASSERT_TRUE(draw().state().draft);
    draw().removeLastVertex(); // nothing to drop
    draw().updateLive(ScenePoint{2, 2});
    draw().addVertex({0, 0});
    EXPECT_FALSE(draw().state().draft->liveEndpoint);
    draw().updateLive(ScenePoint{3, 0});
    draw().addVertex({3.048, 0});
    EXPECT_TRUE(draw().state().draft->canCommit());
    draw().updateLive(ScenePoint{4, 0});
    draw().removeLastVertex();
    EXPECT_EQ(draw().state().draft->vertices, (std::vector<ScenePoint>{{0, 0}}));
    EXPECT_EQ(draw().state().draft->liveEndpoint, (ScenePoint{4, 0}));
    draw().updateLive(std::nullopt);
    EXPECT_FALSE(draw().state().draft->liveEndpoint);

    // Another kit starts over; cancel ends it.
    draw().startDraw(kFault);
    EXPECT_EQ(draw().state().draft->kitId, kFault);
    EXPECT_TRUE(draw().state().draft->vertices.empty());
    draw().cancel();
    EXPECT_EQ(draw().state(), RunDrawState{});
    EXPECT_EQ(m_published, 0);
}

TEST_F(RunToolsTest, CommitAddsTheRunAndItsPiecesAsOneStep)
{
    const PropRun run = drawRun({{0, 0}, {0, -2.5}});
    EXPECT_EQ(draw().state(), RunDrawState{});
    ASSERT_EQ(doc().runs.size(), 1u);
    EXPECT_EQ(QUuid(run.id).version(), QUuid::Random);
    EXPECT_EQ(run.kitId, kWall);
    EXPECT_FALSE(run.closed);
    EXPECT_EQ(run.vertices, (std::vector<RunVertex>{{0, 0}, {0, -2.5}}));
    const auto pieces = piecesOf(run.id);
    ASSERT_EQ(pieces.size(), 2u);
    EXPECT_EQ(pieces[0]->libraryPropId, qs("wall-8ft"));
    EXPECT_EQ(pieces[1]->id, run.id + qs(":1"));
    EXPECT_TRUE(editor().state().isDirty);
    editor().undo();
    EXPECT_TRUE(doc().runs.empty());
    EXPECT_TRUE(doc().objects.empty());
}

TEST_F(RunToolsTest, CommitsThatAddNothingStillEndTheDrawing)
{
    struct Case {
        const char* what;
        QString kit;
        std::vector<ScenePoint> points;
    };
    const Case cases[] = {
        {"one point", kWall, {{0, 0}}},
        {"unknown kit", qs("wall-8ft"), {{0, 0}, {3, 0}}},
        {"only a zero-length segment", kWall, {{1, 1}, {1, 1}}},
    };
    for (const Case& c : cases) {
        draw().startDraw(c.kit);
        for (const ScenePoint& p : c.points)
            draw().addVertex(p);
        draw().commit();
        EXPECT_EQ(draw().state(), RunDrawState{}) << c.what;
        EXPECT_TRUE(doc().runs.empty()) << c.what;
        EXPECT_FALSE(editor().canUndo()) << c.what;
    }
    draw().commit();
    EXPECT_EQ(draw().state(), RunDrawState{});
}

TEST_F(RunToolsTest, ClosedOnlyWithThreePointsOrMore)
{
    EXPECT_FALSE(drawRun({{0, 0}, {3.048, 0}}, true).closed);
    const PropRun loop = drawRun({{0, 0}, {3.048, 0}, {3.048, -3.048}}, true);
    EXPECT_TRUE(loop.closed);
    EXPECT_EQ(piecesOf(loop.id).size(), layoutRun(loop, localWallKit()).size());
}

TEST(RunPointerSnapping, DrawPoints)
{
    const RunKit& kit = localWallKit();
    RunPointerContext grid;
    grid.gridStepMeters = 1.0;
    grid.gridOriginX = -0.5;
    RunPointerContext alt = grid;
    alt.altHeld = true;
    RunPointerContext off = grid;
    off.snapEnabled = false;
    const std::vector<ScenePoint> three{{0, 0}, {3.048, 0}, {3.048, -3.048}};

    // The first point goes on the grid unless snapping is off or Alt held.
    EXPECT_EQ(resolveRunDrawPoint({}, kit, {0.2, -0.4}, grid), (ScenePoint{0.5, 0}));
    EXPECT_EQ(resolveRunDrawPoint({}, kit, {0.2, -0.4}, alt), (ScenePoint{0.2, -0.4}));
    EXPECT_EQ(resolveRunDrawPoint({}, kit, {0.2, -0.4}, off), (ScenePoint{0.2, -0.4}));
    // Near the first point of three it snaps onto it, unless Alt is held.
    EXPECT_EQ(resolveRunDrawPoint(three, kit, {0.3, -0.3}, off), (ScenePoint{0, 0}));
    EXPECT_TRUE(isRunClosingPress(three, {0.3, -0.3}, off));
    EXPECT_FALSE(isRunClosingPress(three, {0.3, -0.3}, alt));
    EXPECT_FALSE(isRunClosingPress(three, {0.7, 0}, off));
    EXPECT_FALSE(isRunClosingPress({{0, 0}, {3.048, 0}}, {0.3, -0.3}, off));
    EXPECT_NE(resolveRunDrawPoint(three, kit, {0.3, -0.3}, alt), (ScenePoint{0, 0}));
    // Later points are a buildable distance from the last one; the previous
    // heading is a candidate (here 45 degrees beats nothing else: it is a
    // multiple of 15) and Alt keeps the pointer's direction.
    const ScenePoint p = resolveRunDrawPoint({{0, 0}}, kit, {3.0, -0.2}, off);
    EXPECT_NEAR(p.x, 3.048, 1e-9);
    EXPECT_NEAR(p.y, 0, 1e-9);
    const ScenePoint free = resolveRunDrawPoint({{0, 0}}, kit, {3.0, -0.2}, alt);
    EXPECT_NEAR(std::hypot(free.x, free.y), 3.048, 1e-9);
    EXPECT_NEAR(std::atan2(free.y, free.x), std::atan2(-0.2, 3.0), 1e-9);
    // With two points, a heading 2 degrees off a 40 degree previous segment
    // follows it.
    const double r40 = 40 * M_PI / 180;
    const std::vector<ScenePoint> slanted{{0, 0}, {2.438 * std::cos(r40), -2.438 * std::sin(r40)}};
    const double r42 = 42 * M_PI / 180;
    const ScenePoint raw{slanted[1].x + 2.438 * std::cos(r42), slanted[1].y - 2.438 * std::sin(r42)};
    const ScenePoint along = resolveRunDrawPoint(slanted, kit, raw, off);
    EXPECT_NEAR(std::atan2(-(along.y - slanted[1].y), along.x - slanted[1].x) * 180 / M_PI, 40, 1e-9);
}

TEST(RunPointerSnapping, DraggedVertex)
{
    const RunKit& kit = localWallKit();
    RunPointerContext grid;
    grid.gridStepMeters = 1.0;
    RunPointerContext alt = grid;
    alt.altHeld = true;
    const std::vector<ScenePoint> open{{0, 0}, {2, -1.5}, {4, 0}};
    // The middle vertex goes where both segments are buildable.
    const ScenePoint middle = snapDraggedRunVertex(open, false, 1, &kit, {2, -1.5}, grid);
    EXPECT_NEAR(sceneDistance(middle, {0, 0}), 2.44, 1e-9);
    EXPECT_NEAR(sceneDistance(middle, {4, 0}), 2.44, 1e-9);
    // With Alt, or without a kit, only the grid applies.
    EXPECT_EQ(snapDraggedRunVertex(open, false, 1, &kit, {2.2, -1.4}, alt), (ScenePoint{2, -1}));
    EXPECT_EQ(snapDraggedRunVertex(open, false, 1, nullptr, {2.2, -1.4}, grid), (ScenePoint{2, -1}));
    // An end vertex snaps from its one neighbour on a multiple of 15 degrees.
    const ScenePoint end = snapDraggedRunVertex(open, false, 2, &kit, {5.1, -1.6}, grid);
    const double heading = std::atan2(-(end.y + 1.5), end.x - 2) * 180 / M_PI;
    EXPECT_NEAR(std::fmod(heading + 360, 15.0), 0, 1e-6);
    // A closed run's first vertex has the last as its previous neighbour.
    const std::vector<ScenePoint> loop{{2, -1.5}, {4, 0}, {0, 0}};
    const ScenePoint first = snapDraggedRunVertex(loop, true, 0, &kit, {2, -1.5}, grid);
    EXPECT_EQ(first, middle);
    // Neighbours on one spot: snapped from the previous one like an end.
    const std::vector<ScenePoint> folded{{0, 0}, {1, 1}, {0, 0}};
    const ScenePoint tip = snapDraggedRunVertex(folded, false, 1, &kit, {2.9, 0.4}, grid);
    EXPECT_NEAR(tip.x, 3.048, 1e-9);
    EXPECT_NEAR(tip.y, 0, 1e-9);
}

// ---------------------------------------------------------------- editing

TEST_F(RunToolsTest, EditStartsFromTheRunAndExitClears)
{
    const PropRun run = drawRun({{0, 0}, {3.048, 0}, {3.048, -2.438}});
    runEdit().edit(run);
    EXPECT_EQ(runEdit().state().runId, run.id);
    EXPECT_EQ(runEdit().state().kitId, kWall);
    EXPECT_EQ(runEdit().state().vertices.size(), 3u);
    EXPECT_EQ(runEdit().currentRun(), run);
    runEdit().selectPiece(2);
    EXPECT_EQ(runEdit().state().selectedPiece, 2);
    runEdit().beginDrag(1);
    EXPECT_EQ(runEdit().state().selectedVertex, 1u);
    EXPECT_EQ(runEdit().state().draggingVertex, 1u);
    EXPECT_FALSE(runEdit().state().selectedPiece);
    runEdit().endDrag();
    EXPECT_FALSE(runEdit().state().draggingVertex);
    EXPECT_EQ(runEdit().state().selectedVertex, 1u);
    runEdit().selectVertex();
    EXPECT_FALSE(runEdit().state().selectedVertex);
    runEdit().exit();
    EXPECT_EQ(runEdit().state(), RunEditState{});
    EXPECT_FALSE(runEdit().currentRun());
}

TEST_F(RunToolsTest, PressWithoutMoveRecordsNothingAndADragOneReplacement)
{
    const PropRun run = drawRun({{0, 0}, {3.048, 0}, {3.048, -2.438}});
    const int steps = static_cast<int>(editor().commandStack().undoCount());
    runEdit().edit(run);
    runEdit().beginDrag(2);
    runEdit().commitDrag();
    EXPECT_EQ(static_cast<int>(editor().commandStack().undoCount()), steps);
    EXPECT_EQ(runEdit().state().selectedVertex, 2u);
    EXPECT_FALSE(runEdit().state().draggingVertex);

    runEdit().beginDrag(2);
    runEdit().dragTo({3.048, -3.048});
    EXPECT_EQ(doc().runs.back(), run); // the document waits for the release
    runEdit().commitDrag();
    EXPECT_EQ(static_cast<int>(editor().commandStack().undoCount()), steps + 1);
    ASSERT_EQ(doc().runs.size(), 1u);
    EXPECT_EQ(doc().runs[0].id, run.id);
    EXPECT_EQ(doc().runs[0].vertices[2], (RunVertex{3.048, -3.048}));
    EXPECT_EQ(piecesOf(run.id).size(), 4u); // two segments of 8 ft + 2 ft
    EXPECT_FALSE(runEdit().state().selectedVertex);
    EXPECT_EQ(runEdit().state().vertices[2], (ScenePoint{3.048, -3.048}));
    editor().undo();
    EXPECT_EQ(doc().runs[0], run);
}

// Undo or redo while a vertex is dragged end the drag first; its release
// then records nothing, so the step undone (or redone) stays where it is.
TEST_F(RunToolsTest, UndoOrRedoDuringAVertexDragEndTheDragFirst)
{
    for (const bool redo : {false, true}) {
        SCOPED_TRACE(redo ? "redo" : "undo");
        editor().loadScene(defaultScene());
        const PropRun run = drawRun({{0, 0}, {3.048, 0}, {3.048, -2.438}});
        runEdit().edit(run);
        runEdit().beginDrag(2);
        runEdit().dragTo({3.048, -3.048});
        runEdit().commitDrag(); // step A
        const PropRun moved = *runEdit().currentRun();
        if (redo)
            editor().undo();
        const std::size_t steps = editor().commandStack().undoCount();

        runEdit().beginDrag(1);
        runEdit().dragTo({1.5, 1.5});
        EXPECT_TRUE(editor().isGestureLive());
        if (redo)
            editor().redo();
        else
            editor().undo();
        EXPECT_FALSE(editor().isGestureLive());
        EXPECT_FALSE(runEdit().state().draggingVertex);
        EXPECT_EQ(doc().runs.back(), redo ? moved : run);

        runEdit().dragTo({2.5, 2.5}); // the pointer moves on
        runEdit().commitDrag();       // and is let go
        EXPECT_EQ(doc().runs.back(), redo ? moved : run);
        EXPECT_EQ(editor().commandStack().undoCount(), redo ? steps + 1 : steps - 1);
        EXPECT_EQ(editor().canRedo(), !redo);
        if (!redo) {
            editor().redo();
            EXPECT_EQ(doc().runs.back(), moved);
        }
    }
}

TEST_F(RunToolsTest, VariantsStayOnTheirIndexAndArePrunedPastTheEnd)
{
    const PropRun run = drawRun({{0, 0}, {2.438, 0}, {2.438, -2.438}});
    runEdit().edit(run);
    runEdit().setSegmentOverride(1, qs("wall-8ft-low-24x18"));
    EXPECT_EQ(runEdit().state().selectedPiece, 1);
    EXPECT_EQ(piecesOf(run.id)[1]->libraryPropId, qs("wall-8ft-low-24x18"));
    EXPECT_EQ(*doc().runs[0].overrides.find(1), qs("wall-8ft-low-24x18"));

    // Inserting a vertex into segment 0 shifts the pieces after it, the
    // override stays on index 1.
    runEdit().insertAt(0, {1.219, 0});
    const PropRun inserted = *runEdit().currentRun();
    EXPECT_EQ(inserted.vertices.size(), 4u);
    EXPECT_EQ(piecesOf(run.id)[1]->libraryPropId, qs("wall-8ft-low-24x18"));
    EXPECT_FALSE(runEdit().state().selectedPiece);

    // An override at the last piece goes when a vertex is deleted.
    runEdit().setSegmentOverride(2, qs("wall-8ft-two-24x24"));
    runEdit().setSegmentOverride(2, std::nullopt);
    EXPECT_FALSE(runEdit().currentRun()->overrides.contains(2));
    runEdit().setSegmentOverride(2, qs("wall-8ft-two-24x24"));
    runEdit().beginDrag(3);
    runEdit().endDrag();
    runEdit().deleteSelected();
    EXPECT_EQ(runEdit().currentRun()->vertices.size(), 3u);
    EXPECT_EQ(piecesOf(run.id).size(), 2u);
    EXPECT_EQ(runEdit().currentRun()->overrides, (RunOverrides{{1, qs("wall-8ft-low-24x18")}}));
}

TEST_F(RunToolsTest, DeleteCloseOpenAndTheirLimits)
{
    const PropRun two = drawRun({{0, 0}, {2.438, 0}});
    runEdit().edit(two);
    const auto steps = editor().commandStack().undoCount();
    runEdit().beginDrag(1);
    runEdit().endDrag();
    runEdit().deleteSelected();
    runEdit().toggleClosed();
    EXPECT_EQ(editor().commandStack().undoCount(), steps);

    const PropRun three = drawRun({{0, 0}, {2.438, 0}, {2.438, -2.438}});
    runEdit().edit(three);
    runEdit().toggleClosed();
    EXPECT_TRUE(runEdit().currentRun()->closed);
    EXPECT_TRUE(runEdit().state().closed);
    EXPECT_EQ(piecesOf(three.id).size(), 2u + layoutSegment(localWallKit(), {2.438, -2.438}, {0, 0}).size());
    runEdit().toggleClosed();
    EXPECT_FALSE(runEdit().currentRun()->closed);
    runEdit().beginDrag(0);
    runEdit().endDrag();
    runEdit().deleteSelected();
    EXPECT_EQ(runEdit().currentRun()->vertices, (std::vector<RunVertex>{{2.438, 0}, {2.438, -2.438}}));
}

TEST_F(RunToolsTest, CuttingSegments)
{
    // Cutting segment 0 of three vertices leaves the part with a new id
    // and ends the edit mode.
    const PropRun three = drawRun({{0, 0}, {2.438, 0}, {2.438, -2.438}});
    runEdit().edit(three);
    runEdit().beginDrag(0);
    runEdit().endDrag();
    runEdit().removeSegmentAtSelected();
    EXPECT_FALSE(runEdit().state().isEditing());
    ASSERT_EQ(doc().runs.size(), 1u);
    EXPECT_NE(doc().runs[0].id, three.id);
    EXPECT_TRUE(piecesOf(three.id).empty());
    EXPECT_EQ(piecesOf(doc().runs[0].id).size(), 1u);

    // Splitting in the middle keeps editing the part with the old id; the
    // other part's pieces are numbered after.
    editor().undo();
    const PropRun four = drawRun({{0, 0}, {2.438, 0}, {2.438, -2.438}, {0, -2.438}});
    runEdit().edit(four);
    runEdit().beginDrag(1);
    runEdit().endDrag();
    runEdit().removeSegmentAtSelected();
    EXPECT_EQ(runEdit().state().runId, four.id);
    EXPECT_EQ(runEdit().currentRun()->vertices.size(), 2u);
    EXPECT_EQ(doc().runs.size(), 3u);

    // The only segment of a two-vertex run explodes it: the pieces stay.
    runEdit().beginDrag(0);
    runEdit().endDrag();
    runEdit().removeSegmentAtSelected();
    EXPECT_FALSE(runEdit().state().isEditing());
    EXPECT_EQ(doc().runs.size(), 2u);
    bool loosePiece = false;
    for (const PropInstance& p : doc().objects)
        loosePiece = loosePiece || (p.id == four.id + qs(":0") && !p.runId);
    EXPECT_TRUE(loosePiece);
}

TEST_F(RunToolsTest, ExplodeEndsTheEditMode)
{
    const PropRun run = drawRun({{0, 0}, {3.048, 0}});
    runEdit().edit(run);
    runEdit().explode();
    EXPECT_FALSE(runEdit().state().isEditing());
    EXPECT_TRUE(doc().runs.empty());
    EXPECT_EQ(doc().objects.size(), 2u);
}

std::vector<ScenePoint> pointsOf(const PropRun& run)
{
    std::vector<ScenePoint> points;
    for (const RunVertex& v : run.vertices)
        points.push_back(v.toScenePoint());
    return points;
}

// Points zigzagging `step` metres across, one metre downrange each.
std::vector<RunVertex> zigzag(std::size_t count, double step)
{
    std::vector<RunVertex> points;
    for (std::size_t i = 0; i < count; ++i)
        points.push_back({i % 2 ? step : 0.0, -double(i)});
    return points;
}

// What would take a run past its limits is refused where it is asked for,
// saying why, and nothing is recorded: a point past the last one allowed, a
// drawn run or an edit of too many pieces, and editing a run from a file
// that is past them already.
TEST_F(RunToolsTest, ARunPastItsLimitsIsRefusedWithTheReason)
{
    const auto steps = [this] { return editor().commandStack().undoCount(); };
    // Drawing: the points stop at the limit; a run of too many pieces stays
    // a draft.
    draw().startDraw(kFault);
    for (const RunVertex& v : zigzag(kMaxRunVertices, 300.0))
        draw().addVertex(v.toScenePoint());
    draw().addVertex({0, 5});
    ASSERT_EQ(draw().state().draft->vertices.size(), kMaxRunVertices);
    EXPECT_EQ(draw().state().refusal, QStringLiteral("A run has at most 1,000 points."));
    draw().updateLive(ScenePoint{1, 1});
    EXPECT_EQ(draw().state().refusal, QStringLiteral("A run has at most 1,000 points.")) << "kept while the pointer moves";
    const std::size_t before = steps();
    draw().commit();
    EXPECT_TRUE(draw().state().isDrawing());
    EXPECT_EQ(draw().state().draft->vertices.size(), kMaxRunVertices);
    EXPECT_EQ(draw().state().refusal, QStringLiteral("Not added: A run has at most 2,000 pieces; this one would have more."));
    EXPECT_EQ(steps(), before);
    draw().cancel();

    // Editing: a run just under the piece limit, whose last point is dragged
    // 300 m away.
    const std::size_t perSegment = layoutSegment(localFaultLineKit(), {0, 0}, {300, 0}).size();
    PropRun nearFull = drawRun({{0, 0}, {1, 0}}, false, kFault);
    nearFull.vertices = zigzag(kMaxRunPieces / perSegment + 1, 300.0);
    nearFull.vertices.push_back({nearFull.vertices.back().x + 1.0, nearFull.vertices.back().y});
    editor().executeCommand(std::make_shared<ReplaceRunCommand>(
        std::vector<PropInstance>{}, std::vector<PropRun>{nearFull}, nearFull.id, editor().state().scene));
    runEdit().edit(doc().runs.back());
    ASSERT_TRUE(runEdit().state().isEditing()) << runEdit().state().refusal.toStdString();
    const std::size_t last = nearFull.vertices.size() - 1;
    const std::size_t atEdit = steps();
    runEdit().beginDrag(last);
    runEdit().dragTo({nearFull.vertices[last].x, nearFull.vertices[last].y - 300.0});
    runEdit().commitDrag();
    EXPECT_EQ(steps(), atEdit);
    EXPECT_EQ(runEdit().state().vertices, pointsOf(nearFull));
    EXPECT_FALSE(runEdit().state().draggingVertex);
    EXPECT_EQ(runEdit().state().refusal,
        QStringLiteral("Not changed: A run has at most 2,000 pieces; this one would have more."));
    runEdit().selectVertex();
    EXPECT_EQ(runEdit().state().refusal, QString());

    // A run at the point limit takes no point more.
    PropRun full = nearFull;
    full.vertices.clear();
    for (std::size_t i = 0; i < kMaxRunVertices; ++i)
        full.vertices.push_back({0.0, -0.61 * double(i)});
    editor().executeCommand(std::make_shared<ReplaceRunCommand>(
        std::vector<PropInstance>{}, std::vector<PropRun>{full}, full.id, editor().state().scene));
    ASSERT_TRUE(runEdit().state().isEditing());
    const std::size_t atFull = steps();
    runEdit().insertAt(3, {0.2, -2.0});
    EXPECT_EQ(steps(), atFull);
    EXPECT_EQ(runEdit().state().vertices.size(), kMaxRunVertices);
    EXPECT_EQ(runEdit().state().refusal, QStringLiteral("Not changed: A run has at most 1,000 points; this one has 1,001."));

    // A run that is past the limits already (from a file) is not edited.
    PropRun huge = full;
    huge.vertices.clear();
    for (int i = 0; i < 100'000; ++i)
        huge.vertices.push_back({0.0, -10.0 * i});
    editor().executeCommand(std::make_shared<ReplaceRunCommand>(
        std::vector<PropInstance>{}, std::vector<PropRun>{huge}, huge.id, editor().state().scene));
    runEdit().edit(doc().runs.back());
    EXPECT_FALSE(runEdit().state().isEditing());
    EXPECT_EQ(runEdit().state().refusal,
        QStringLiteral("This run cannot be edited. A run has at most 1,000 points; this one has 100,000."));
}


// The edit mode follows the document: a change of the edited run made by
// other means is read again (nothing selected), a run that is gone ends it,
// and a change elsewhere leaves it as it was.
TEST_F(RunToolsTest, TheEditModeFollowsTheRunInTheDocument)
{
    const ScenePoint moved{3.048, -3.048};
    struct Row {
        const char* what;
        // Changes the document while the run is edited (its vertex 1 is
        // selected); gives whether the run is still there.
        std::function<bool(const PropRun& run)> change;
        bool selectionKept;
    };
    const Row rows[] = {
        {"undo of its opening",
            [&](const PropRun&) {
                runEdit().toggleClosed();
                runEdit().beginDrag(1);
                runEdit().endDrag();
                editor().undo();
                return true;
            },
            false},
        {"redo of a vertex drag",
            [&](const PropRun&) {
                runEdit().beginDrag(2);
                runEdit().dragTo(moved);
                runEdit().commitDrag();
                editor().undo();
                runEdit().beginDrag(1);
                runEdit().endDrag();
                editor().redo();
                return true;
            },
            false},
        {"another edit of the run",
            [&](const PropRun& run) {
                PropRun shorter = run;
                shorter.vertices.pop_back();
                shorter.closed = false;
                editor().executeCommand(std::make_shared<ReplaceRunCommand>(
                    std::vector<PropInstance>{}, std::vector<PropRun>{shorter}, run.id, editor().state().scene));
                return true;
            },
            false},
        {"an edit elsewhere",
            [&](const PropRun&) {
                editor().executeCommand(std::make_shared<AddPropCommand>(test::makeProp("loose", 9, -9)));
                return true;
            },
            true},
        {"undo of its drawing",
            [&](const PropRun&) {
                editor().undo();
                return false;
            },
            false},
        {"exploded by another hand",
            [&](const PropRun& run) {
                editor().executeCommand(std::make_shared<ExplodeRunCommand>(run.id, editor().state().scene));
                return false;
            },
            false},
        {"another stage loaded",
            [&](const PropRun&) {
                editor().loadScene(defaultScene());
                return false;
            },
            false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        editor().loadScene(defaultScene());
        const PropRun run = drawRun({{0, 0}, {3.048, 0}, {3.048, -2.438}}, true);
        runEdit().edit(run);
        runEdit().beginDrag(1);
        runEdit().endDrag();
        const bool present = row.change(run);
        if (!present) {
            EXPECT_EQ(runEdit().state(), RunEditState{});
            continue;
        }
        const std::optional<PropRun> now = runEdit().currentRun();
        ASSERT_TRUE(now);
        EXPECT_EQ(runEdit().state().vertices, pointsOf(*now));
        EXPECT_EQ(runEdit().state().closed, now->closed);
        EXPECT_EQ(runEdit().state().selectedVertex.has_value(), row.selectionKept);
        // What it offers next acts on the run as it is: opening a closed
        // loop opens it.
        const bool closed = now->closed;
        runEdit().toggleClosed();
        EXPECT_EQ(runEdit().currentRun()->closed, !closed && now->vertices.size() >= 3);
    }
}

TEST(RunKitRepository, FindsOnlyTheBuiltInKitsAlwaysTheSameObjects)
{
    const RunKitRepository repository;
    const RunKit* wall = repository.kitById(kWall);
    ASSERT_TRUE(wall);
    EXPECT_EQ(*wall, localWallKit());
    EXPECT_EQ(repository.kitById(kWall), wall);
    ASSERT_TRUE(repository.kitById(kFault));
    EXPECT_EQ(*repository.kitById(kFault), localFaultLineKit());
    for (const char* id : {"", "wall-8ft", "Wall-Standard"})
        EXPECT_EQ(repository.kitById(qs(id)), nullptr) << id;
}

} // namespace
} // namespace vellomar
