/*
 * Keeps the run edit mode in step with the editor's document and turns each finished reshaping
 * into one replace command. The constructor subscribes to the editor, so every editor state change
 * runs followDocument, which looks the run up again by id and either re-enters edit with the new
 * copy or leaves the mode. Operations fetch the run with currentRun, build the new run or runs
 * with the domain helpers and hand them to replaceRun. replaceRun checks the kit limits, prunes
 * overrides, materialises pieces against the other props and executes a ReplaceRunCommand. A
 * vertex drag holds an editor gesture token in m_dragGesture; endDragGesture must release it
 * before another edit or drag starts, and the editor's callback cancels the drag when the editor
 * ends the gesture itself.
 */
#include "features/runs/application/run_edit_controller.h"

#include "features/editor/application/editor_controller.h"
#include "features/editor/application/random_id.h"
#include "features/editor/application/stage_commands.h"
#include "features/library/data/prop_library_repository.h"
#include "features/runs/application/run_kit_repository.h"
#include "features/runs/domain/run_layout.h"
#include "features/runs/domain/run_vertex_editing.h"

namespace vellomar {

namespace {

// Converts the run's stored vertices to scene points in order, for the edit state and for
// comparing with the edited points.
std::vector<ScenePoint> scenePointsOf(const PropRun& run)
{
    std::vector<ScenePoint> points;
    points.reserve(run.vertices.size());
    for (const RunVertex& v : run.vertices)
        points.push_back(v.toScenePoint());
    return points;
}

} // namespace

RunEditController::RunEditController(std::shared_ptr<EditorController> editor,
    std::shared_ptr<PropLibraryRepository> library, std::shared_ptr<RunKitRepository> kits)
    : m_editor(std::move(editor)), m_library(std::move(library)), m_kits(std::move(kits))
{
    // Undo, redo and any other document change reach the edit mode through this listener.
    m_editor->listen(this, [this](const EditorState&) { followDocument(); });
}

RunEditController::~RunEditController()
{
    // The gesture's callback captures this, so a live gesture is ended before the controller goes
    // away.
    endDragGesture();
}

void RunEditController::edit(const PropRun& run)
{
    // A new edit starts from the document, so an unfinished drag's gesture is released first.
    endDragGesture();
    // Limits are checked only when the run's kit is known; a run with an unknown kit is edited as
    // it is.
    if (const RunKit* kit = m_kits->kitById(run.kitId)) {
        if (const QString breach = runLimitBreach(run, *kit); !breach.isEmpty()) {
            // After a refusal no run is edited, so the last read copy is dropped with it.
            m_readRun.reset();
            // Said again when asked again.
            setState(RunEditState{});
            setState(RunEditState{.refusal = QStringLiteral("This run cannot be edited. ") + breach});
            return;
        }
    }
    // followDocument compares the document's run with this copy; for example, after an undo that
    // moves a vertex they differ, and edit rereads the run with nothing selected.
    m_readRun = run;
    RunEditState next;
    next.runId = run.id;
    next.kitId = run.kitId;
    next.vertices = scenePointsOf(run);
    next.closed = run.closed;
    // Selection, drag and refusal start empty because next is a default RunEditState.
    setState(std::move(next));
}

void RunEditController::exit()
{
    endDragGesture();
    m_readRun.reset();
    setState(RunEditState{});
}

void RunEditController::followDocument()
{
    if (!state().isEditing())
        return;
    const std::optional<PropRun> run = currentRun();
    // A vanished run ends the mode. A changed one goes back through edit, which rechecks the
    // limits and resets selection and drag. An unchanged one, as after a selection-only change,
    // leaves the state alone.
    if (!run)
        exit();
    else if (run != m_readRun)
        edit(*run);
}

std::optional<PropRun> RunEditController::currentRun() const
{
    if (!state().runId)
        return std::nullopt;
    // Linear search of the document's runs by id; the first match is returned as a copy.
    for (const PropRun& run : m_editor->state().document().runs) {
        if (run.id == *state().runId)
            return run;
    }
    return std::nullopt;
}

void RunEditController::selectVertex()
{
    RunEditState next = state();
    next.selectedVertex.reset();
    next.selectedPiece.reset();
    next.refusal.clear();
    setState(std::move(next));
}

void RunEditController::selectPiece(std::int64_t pieceIndex)
{
    RunEditState next = state();
    // At most one of vertex and piece stays selected, and the refusal message lasts only until
    // this selection.
    next.selectedPiece = pieceIndex;
    next.selectedVertex.reset();
    next.refusal.clear();
    setState(std::move(next));
}

void RunEditController::beginDrag(std::size_t vertexIndex)
{
    // Only one gesture is held at a time, so any earlier one is ended first.
    endDragGesture();
    // The editor runs this when it ends the gesture itself. The token is cleared before
    // cancelDrag, so endDragGesture later does not end a gesture the editor already ended.
    m_dragGesture = m_editor->beginGesture([this] {
        m_dragGesture.reset();
        cancelDrag();
    });
    RunEditState next = state();
    next.selectedVertex = vertexIndex;
    next.draggingVertex = vertexIndex;
    next.selectedPiece.reset();
    next.refusal.clear();
    setState(std::move(next));
}

void RunEditController::cancelDrag()
{
    // The vertices go back to the run's; the vertex stays selected.
    RunEditState next = state();
    next.draggingVertex.reset();
    // When the run is gone the edited vertices are left as they are, and the mode follows the
    // document separately.
    if (const std::optional<PropRun> run = currentRun())
        next.vertices = scenePointsOf(*run);
    setState(std::move(next));
}

void RunEditController::endDragGesture()
{
    // The member is cleared before endGesture is called, so each token is ended at most once, even
    // if this runs again during that call.
    if (const std::optional<std::uint64_t> token = std::exchange(m_dragGesture, std::nullopt))
        m_editor->endGesture(*token);
}

void RunEditController::dragTo(const ScenePoint& point)
{
    // Moves are ignored when no drag is live or the index is past the list, for example after the
    // vertices were read again with fewer points.
    if (!state().draggingVertex || *state().draggingVertex >= state().vertices.size())
        return;
    RunEditState next = state();
    next.vertices[*next.draggingVertex] = point;
    setState(std::move(next));
}

void RunEditController::endDrag()
{
    endDragGesture();
    RunEditState next = state();
    next.draggingVertex.reset();
    setState(std::move(next));
}

void RunEditController::commitDrag()
{
    // The gesture ends before the command below, so that command is not treated as one made during
    // the drag, which would cancel it.
    endDragGesture();
    // A drag that was cancelled (undo during it) has nothing to record.
    if (!state().draggingVertex)
        return;
    const std::optional<PropRun> run = currentRun();
    if (!run) {
        endDrag();
        return;
    }
    // For example, a press and release without a move leaves every point equal, so nothing is
    // recorded and the vertex stays selected.
    bool same = run->vertices.size() == state().vertices.size();
    for (std::size_t i = 0; same && i < run->vertices.size(); ++i)
        same = run->vertices[i].toScenePoint() == state().vertices[i];
    if (same) {
        endDrag();
        return;
    }
    // The copy keeps the run's id, kit, closed flag and overrides; only its vertex list is rebuilt
    // from the edited points.
    PropRun moved = *run;
    moved.vertices.clear();
    for (const ScenePoint& p : state().vertices)
        moved.vertices.push_back(RunVertex::fromScenePoint(p));
    // draggingVertex is not reset here. The recorded change makes followDocument reread the run
    // through edit, which starts from an empty state, and a refusal resets it in refuse.
    replaceRun(*run, {moved});
}

void RunEditController::insertAt(std::size_t segmentIndex, const ScenePoint& point)
{
    if (const std::optional<PropRun> run = currentRun())
        replaceRun(*run, {insertVertex(*run, segmentIndex, point)});
}

void RunEditController::setSegmentOverride(std::int64_t pieceIndex, const std::optional<QString>& libraryPropId)
{
    const std::optional<PropRun> run = currentRun();
    if (!run)
        return;
    replaceRun(*run, {setOverride(*run, pieceIndex, libraryPropId)});
    // Executing the command makes followDocument reread the run and clear the selection, so the
    // piece is selected again afterwards.
    selectPiece(pieceIndex);
}

void RunEditController::deleteSelected()
{
    const std::optional<PropRun> run = currentRun();
    if (!run || !state().selectedVertex)
        return;
    const PropRun shorter = deleteVertex(*run, *state().selectedVertex);
    // Only a run that actually lost a vertex is recorded; when the length is unchanged, nothing is
    // recorded.
    if (shorter.vertices.size() != run->vertices.size())
        replaceRun(*run, {shorter});
}

void RunEditController::removeSegmentAtSelected()
{
    const std::optional<PropRun> run = currentRun();
    // The selection may be older than the document (after an undo).
    if (!run || !state().selectedVertex || *state().selectedVertex >= run->vertices.size())
        return;
    // A fresh id is made up front for removeSegment to use. An empty result leaves no run to keep,
    // and the whole run is exploded instead.
    std::vector<PropRun> parts = removeSegment(*run, *state().selectedVertex, newRandomId());
    if (!parts.empty())
        replaceRun(*run, std::move(parts));
    else
        explode();
}

void RunEditController::toggleClosed()
{
    const std::optional<PropRun> run = currentRun();
    // Opening a closed run is always allowed, but closing needs three vertices; for example, a
    // two-vertex open run stays open.
    if (!run || (!run->closed && run->vertices.size() < 3))
        return;
    PropRun flipped = *run;
    flipped.closed = !run->closed;
    replaceRun(*run, {flipped});
}

void RunEditController::explode()
{
    const std::optional<PropRun> run = currentRun();
    if (!run)
        return;
    m_editor->executeCommand(std::make_shared<ExplodeRunCommand>(run->id, m_editor->state().scene));
    // The mode is left at once rather than waiting for followDocument to find the run gone.
    exit();
}

std::vector<PropInstance> RunEditController::materialiseAll(const std::vector<PropRun>& runs,
    const QString& excludedRunId) const
{
    std::vector<PropInstance> pieces;
    // Without the kit no pieces are made, and the command gets an empty list.
    const RunKit* kit = m_kits->kitById(state().kitId);
    if (!kit)
        return pieces;
    std::vector<PropInstance> context;
    // The pieces of the run being replaced are left out, so their numbers do not count against the
    // new pieces.
    for (const PropInstance& prop : m_editor->state().document().objects) {
        if (prop.runId != excludedRunId)
            context.push_back(prop);
    }
    for (const PropRun& run : runs) {
        // Each new piece joins the context, so a later part's pieces are numbered after the
        // earlier parts' pieces.
        for (PropInstance& piece : materialiseRun(run, *kit, context, m_library->byId())) {
            context.push_back(piece);
            pieces.push_back(std::move(piece));
        }
    }
    return pieces;
}

void RunEditController::replaceRun(const PropRun& current, std::vector<PropRun> runs)
{
    // Every resulting run is checked before anything is recorded, and one breach refuses the whole
    // change.
    if (const RunKit* kit = m_kits->kitById(state().kitId)) {
        for (PropRun& run : runs) {
            if (const QString breach = runLimitBreach(run, *kit); !breach.isEmpty()) {
                refuse(current, breach);
                return;
            }
            // Overrides are pruned against the new layout's piece count; for example, a run now
            // laid out in 3 pieces passes 3.
            run = pruneOverrides(run, static_cast<std::int64_t>(layoutRun(run, *kit).size()));
        }
    }
    std::vector<PropInstance> pieces = materialiseAll(runs, current.id);
    // The edit mode follows the document (followDocument): the run is read
    // again, or the mode ends when the run is gone.
    m_editor->executeCommand(
        std::make_shared<ReplaceRunCommand>(std::move(pieces), std::move(runs), current.id, m_editor->state().scene));
}

void RunEditController::refuse(const PropRun& current, const QString& breach)
{
    RunEditState next = state();
    // Vertices and closed flag go back to current's, but the selection is kept, so the user sees
    // the unchanged shape with the message.
    next.vertices = scenePointsOf(current);
    next.closed = current.closed;
    next.draggingVertex.reset();
    next.refusal = QStringLiteral("Not changed: ") + breach;
    setState(std::move(next));
}

// The controller is built from the editor, library and kit repository read from the container.
const Provider<RunEditController> runEditControllerProvider{"runEditControllerProvider", [](ProviderContainer& c) {
    return std::make_shared<RunEditController>(
        c.read(editorControllerProvider), c.read(propLibraryRepositoryProvider), c.read(runKitRepositoryProvider));
}};

} // namespace vellomar
