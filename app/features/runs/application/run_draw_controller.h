#pragma once

// Drawing a new run: the points placed so far and the snapped point under
// the pointer. Lives for the life of the application; the editor screen
// cancels it when it opens a stage.

#include "features/stages/domain/prop_run.h"

#include "core/state/notifier.h"
#include "core/state/provider_container.h"

#include <QString>

#include <memory>
#include <optional>
#include <vector>

namespace vellomar {

class EditorController;
class PropLibraryRepository;
class RunKitRepository;

enum class EditorTool { select, drawRun };

// The run being drawn.
struct RunDraft {
    QString kitId{};
    std::vector<ScenePoint> vertices{};
    // The snapped point under the pointer (the end of the rubber band).
    std::optional<ScenePoint> liveEndpoint{};

    bool operator==(const RunDraft&) const = default;

    bool canCommit() const { return vertices.size() >= 2; }
};

struct RunDrawState {
    EditorTool tool = EditorTool::select;
    std::optional<RunDraft> draft{};
    // Why the last point or the commit was refused (a run past the limits
    // of run_layout.h); empty otherwise.
    QString refusal{};

    bool operator==(const RunDrawState&) const = default;

    bool isDrawing() const { return tool == EditorTool::drawRun && draft.has_value(); }
};

class RunDrawController : public Notifier<RunDrawState> {
public:
    RunDrawController(std::shared_ptr<EditorController> editor, std::shared_ptr<PropLibraryRepository> library,
        std::shared_ptr<RunKitRepository> kits);

    // Starts a new empty draft of `kitId`, dropping any open one.
    void startDraw(const QString& kitId);
    // Back to the select tool with no draft.
    void cancel();
    // Appends `point` and clears the live end; nothing without a draft. A
    // draft of kMaxRunVertices points takes no more: the state says why.
    void addVertex(const ScenePoint& point);
    // Drops the last point (the live end stays); nothing without one.
    void removeLastVertex();
    // Sets or (with none) clears the live end; nothing without a draft.
    void updateLive(const std::optional<ScenePoint>& point);
    // Adds the drawn run and its pieces as one command when the draft has
    // two points or more, its kit is known and it gives at least one piece;
    // closed only when asked and with three points or more. The drawing
    // ends in every case but one: a run that would go past the limits of
    // run_layout.h is not added, and its draft stays, saying why.
    void commit(bool closed = false);

    const RunKitRepository& kits() const { return *m_kits; }

private:
    // A new draft; any earlier refusal is replaced by `refusal`.
    void replaceDraft(RunDraft draft, QString refusal = {});

    std::shared_ptr<EditorController> m_editor;
    std::shared_ptr<PropLibraryRepository> m_library;
    std::shared_ptr<RunKitRepository> m_kits;
};

extern const Provider<RunDrawController> runDrawControllerProvider;

} // namespace vellomar
