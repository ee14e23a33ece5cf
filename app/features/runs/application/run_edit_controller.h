#pragma once

// Reshaping an existing run. Holds the edit mode (which run, its vertices
// as being edited, what is selected or dragged) and turns each finished
// change into one command that replaces the run and all its pieces. The
// edit mode follows the document: when the edited run changes by any other
// means (undo, redo, another edit) its vertices and closed flag are read
// again, with nothing selected, and when the run is gone (undone, deleted,
// another stage loaded) the edit mode ends. Every operation still looks the
// run up by id when it runs.

#include "features/stages/domain/prop_run.h"
#include "features/stages/domain/stage_scene.h"

#include "core/state/notifier.h"
#include "core/state/provider_container.h"

#include <QString>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace vellomar {

class EditorController;
class PropLibraryRepository;
class RunKitRepository;

struct RunEditState {
    // None when no run is edited.
    std::optional<QString> runId{};
    QString kitId{};
    // During a drag these differ from the document.
    std::vector<ScenePoint> vertices{};
    bool closed = false;
    std::optional<std::size_t> selectedVertex{};
    std::optional<std::size_t> draggingVertex{};
    std::optional<std::int64_t> selectedPiece{};
    // Why the last change or the edit itself was refused (a run past the
    // limits of run_layout.h); empty otherwise.
    QString refusal{};

    bool operator==(const RunEditState&) const = default;

    bool isEditing() const { return runId.has_value(); }
};

// Every change that would take the run past the limits of run_layout.h is
// refused: nothing is recorded, the edited vertices go back to the run's and
// `refusal` says why until the next change or selection.
class RunEditController : public Notifier<RunEditState> {
public:
    RunEditController(std::shared_ptr<EditorController> editor, std::shared_ptr<PropLibraryRepository> library,
        std::shared_ptr<RunKitRepository> kits);
    ~RunEditController() override;

    // Starts editing `run`, nothing selected. A run past the limits of
    // run_layout.h is not edited: the state says why, with no run.
    void edit(const PropRun& run);
    // Leaves the edit mode.
    void exit();
    // The document's run of the edited id, or none.
    std::optional<PropRun> currentRun() const;

    // Clears the selection (vertex and piece).
    void selectVertex();
    void selectPiece(std::int64_t pieceIndex);
    // A vertex drag is a gesture of the editor's: undo, redo or any command
    // during it end it, the vertices going back to the run's (its moves are
    // not in the document, from which such a command was made).
    void beginDrag(std::size_t vertexIndex);
    // Moves the dragged vertex in the edited list only.
    void dragTo(const ScenePoint& point);
    void endDrag();
    // Records a finished drag as one command; a press without a move keeps
    // its vertex selected and records nothing, and so does a drag that is
    // no longer live (cancelled).
    void commitDrag();
    void insertAt(std::size_t segmentIndex, const ScenePoint& point);
    // Sets (or with none clears) the piece's variant and keeps it selected.
    void setSegmentOverride(std::int64_t pieceIndex, const std::optional<QString>& libraryPropId);
    void deleteSelected();
    // Cuts the segment that starts at the selected vertex; a run of two
    // vertices is exploded instead.
    void removeSegmentAtSelected();
    void toggleClosed();
    // Dissolves the run into loose props and leaves the edit mode.
    void explode();

    const RunKitRepository& kits() const { return *m_kits; }

private:
    void replaceRun(const PropRun& current, std::vector<PropRun> runs);
    // Records nothing and puts the edited shape back to `current`'s.
    void refuse(const PropRun& current, const QString& breach);
    void endDragGesture();
    void cancelDrag();
    // Reads the edited run again when the document changed it; leaves the
    // edit mode when it is gone.
    void followDocument();
    std::vector<PropInstance> materialiseAll(const std::vector<PropRun>& runs, const QString& excludedRunId) const;

    std::shared_ptr<EditorController> m_editor;
    std::shared_ptr<PropLibraryRepository> m_library;
    std::shared_ptr<RunKitRepository> m_kits;
    std::optional<std::uint64_t> m_dragGesture;
    // The edited run as it was last read from the document.
    std::optional<PropRun> m_readRun;
};

extern const Provider<RunEditController> runEditControllerProvider;

} // namespace vellomar
