/*
 * Holds the state of drawing a run as a Notifier<RunDrawState>. startDraw opens an empty draft for
 * a kit, addVertex, removeLastVertex and updateLive edit copies of it through replaceDraft, and
 * commit turns it into a PropRun with its pieces. Every change builds a new state and publishes it
 * with setState. commit looks up the kit, checks runLimitBreach, materialises pieces against the
 * editor's current objects and the library, and hands them to the editor as one AddRunCommand.
 */
#include "features/runs/application/run_draw_controller.h"

#include "features/editor/application/editor_controller.h"
#include "features/editor/application/random_id.h"
#include "features/editor/application/stage_commands.h"
#include "features/library/data/prop_library_repository.h"
#include "features/runs/application/run_kit_repository.h"
#include "features/runs/domain/run_layout.h"

#include <QLocale>

namespace vellomar {

RunDrawController::RunDrawController(std::shared_ptr<EditorController> editor,
    std::shared_ptr<PropLibraryRepository> library, std::shared_ptr<RunKitRepository> kits)
    : m_editor(std::move(editor)), m_library(std::move(library)), m_kits(std::move(kits))
{
}

void RunDrawController::replaceDraft(RunDraft draft, QString refusal)
{
    // Starts from the current state so the tool is kept; only the draft and the refusal change.
    RunDrawState next = state();
    next.draft = std::move(draft);
    next.refusal = std::move(refusal);
    setState(std::move(next));
}

void RunDrawController::startDraw(const QString& kitId)
{
    // A fresh state, so any refusal from an earlier draft is dropped.
    RunDrawState next;
    next.tool = EditorTool::drawRun;
    next.draft = RunDraft{kitId, {}, std::nullopt};
    setState(std::move(next));
}

void RunDrawController::cancel()
{
    setState(RunDrawState{});
}

void RunDrawController::addVertex(const ScenePoint& point)
{
    if (!state().draft)
        return;
    RunDraft draft = *state().draft;
    if (draft.vertices.size() >= kMaxRunVertices) {
        replaceDraft(std::move(draft),
            QStringLiteral("A run has at most %1 points.").arg(QLocale(QLocale::English).toString(qulonglong(kMaxRunVertices))));
        return;
    }
    draft.vertices.push_back(point);
    // The new point becomes the band's start; the pointer's next move sets a new live end.
    draft.liveEndpoint.reset();
    replaceDraft(std::move(draft));
}

void RunDrawController::removeLastVertex()
{
    if (!state().draft || state().draft->vertices.empty())
        return;
    RunDraft draft = *state().draft;
    // Passing no refusal clears any message left by a refused point.
    draft.vertices.pop_back();
    replaceDraft(std::move(draft));
}

void RunDrawController::updateLive(const std::optional<ScenePoint>& point)
{
    if (!state().draft)
        return;
    RunDraft draft = *state().draft;
    draft.liveEndpoint = point;
    // The pointer moving on does not hide why a point was refused.
    replaceDraft(std::move(draft), state().refusal);
}

void RunDrawController::commit(bool closed)
{
    const std::optional<RunDraft> draft = state().draft;
    const RunKit* kit = draft ? m_kits->kitById(draft->kitId) : nullptr;
    if (draft && draft->canCommit() && kit) {
        PropRun run;
        run.id = newRandomId();
        run.kitId = draft->kitId;
        for (const ScenePoint& p : draft->vertices)
            run.vertices.push_back(RunVertex::fromScenePoint(p));
        // Two points asked to close stay open; three or more close as asked.
        run.closed = closed && draft->vertices.size() >= 3;
        if (const QString breach = runLimitBreach(run, *kit); !breach.isEmpty()) {
            // The draft and the drawing tool stay, so the user can remove points and try again.
            replaceDraft(*draft, QStringLiteral("Not added: ") + breach);
            return;
        }
        std::vector<PropInstance> pieces =
            materialiseRun(run, *kit, m_editor->state().document().objects, m_library->byId());
        // End the drawing first, so that what the command's publication
        // wakes up already sees the select tool.
        setState(RunDrawState{});
        // A run that gives no pieces still ends the drawing, but nothing is added.
        if (!pieces.empty())
            m_editor->executeCommand(std::make_shared<AddRunCommand>(std::move(run), std::move(pieces)));
        return;
    }
    // Without a draft, with fewer than two points or with an unknown kit, the drawing ends and
    // nothing is added.
    setState(RunDrawState{});
}

const Provider<RunDrawController> runDrawControllerProvider{"runDrawControllerProvider", [](ProviderContainer& c) {
    return std::make_shared<RunDrawController>(
        c.read(editorControllerProvider), c.read(propLibraryRepositoryProvider), c.read(runKitRepositoryProvider));
}};

} // namespace vellomar
