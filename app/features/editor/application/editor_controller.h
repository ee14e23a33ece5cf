#pragma once

// The one place through which the stage document open in the editor is
// read and changed. EditorController owns exactly one EditorState at a
// time and publishes a replacement on every change (Notifier); its command
// stack is private. Every undoable change runs through executeCommand; the
// document is replaced without a command only by the live drag operations
// (whose caller records one command when the drag ends), by loading and by
// saving.
//
// Selection operations on many props (Bulk) skip locked props (which still
// count when measuring), return the number of props they changed, and
// record at most one undo step; setSelectedLocked alone acts on locked
// props too. Arrays place copies of one prop as one undo step.
//
// Everything runs on the UI thread. loadById and persist wait for file
// work; other operations may run meanwhile and act on the state current
// when they run.

#include "features/editor/application/command_stack.h"
#include "features/editor/application/editor_command.h"
#include "features/editor/domain/editor_state.h"
#include "features/editor/domain/footprint.h"
#include "features/editor/domain/prop_array.h"
#include "features/library/domain/library_prop.h"

#include "core/state/notifier.h"
#include "core/state/provider_container.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace vellomar {

class PropLibraryRepository;
class StageLocalRepository;

class EditorController : public Notifier<EditorState> {
public:
    // Starts with a fresh default document, an empty stack, clean.
    EditorController(std::shared_ptr<StageLocalRepository> stages, std::shared_ptr<PropLibraryRepository> library);

    // --- Commands -------------------------------------------------------

    // Applies `command` to the document, records it (emptying the redo
    // list) and marks the document dirty; the selection and the pending
    // duplicate stay. A live gesture is settled first (see beginGesture).
    // When `execute` throws, the exception reaches the caller and nothing
    // changes, the gesture included. A null command throws
    // std::invalid_argument.
    void executeCommand(EditorCommandPtr command);
    // Reverts the last recorded command and marks the document dirty;
    // nothing happens (nothing is published) when there is none. When the
    // command's `undo` throws, the command has already moved to the redo
    // list and the document stays as it was. A live gesture is cancelled
    // first (see beginGesture), also when there is nothing to undo.
    void undo();
    // Re-applies the last undone command; like undo otherwise.
    void redo();
    bool canUndo() const { return m_stack.canUndo(); }
    bool canRedo() const { return m_stack.canRedo(); }
    const CommandStack& commandStack() const { return m_stack; }

    // --- Gestures ---------------------------------------------------------
    // A gesture edits live and records its one command when it ends (a
    // drag of props or of the rotate handle, a run vertex drag). Undo and
    // redo during one would act on a document the gesture has changed
    // under them, and its release would then record a step from where it
    // began, bringing the undone step back. So while a gesture is live,
    // undo, redo and loading cancel it first: `cancel` puts back what it
    // changed live and forgets the gesture, as when it is cancelled by
    // other means, and its release records nothing.
    //
    // A command that comes meanwhile (a key, a panel button, a menu) was
    // made from the document as it is shown, live changes included, so it
    // must run on exactly that document: executeCommand, and startDuplicate
    // for the copy it takes, settle the gesture first. `settle` ends it
    // without changing the document: what it changed live in the document
    // is recorded as its own step, as its release would record it, and what
    // it holds outside the document is dropped. Its release then records
    // nothing, and undoing everything still gives back the document from
    // before the gesture.

    using GestureToken = std::uint64_t;
    // Makes the gesture live; one that is still live is cancelled first.
    // Without `settle`, `cancel` serves for both (for a gesture whose live
    // changes are not in the document). Gives the token with which its
    // owner ends it.
    GestureToken beginGesture(std::function<void()> cancel, std::function<void()> settle = {});
    // The gesture `token` ended by itself (released or cancelled by its
    // owner); nothing when it is not the live one.
    void endGesture(GestureToken token);
    bool isGestureLive() const { return static_cast<bool>(m_gestureCancel); }
    // Ends a live gesture as a command arriving now would; for those who
    // write the document out (leaving the editor, closing the window), so
    // that what the screen showed is what is written.
    void settleLiveGesture() { settleGesture(); }

    // --- Loading and saving ----------------------------------------------

    // A fresh state for `scene` (no selection, clean, no pending duplicate)
    // and an empty command stack; a live gesture is cancelled first.
    void loadScene(StageScene scene);
    // Reads, migrates and decodes the stored stage and loads it. A missing
    // or unreadable stage changes nothing: the previous document, its
    // history and its selection stay. A load that completes after another
    // load (or loadScene) was started changes nothing either. Gives whether
    // the stage was loaded.
    QCoro::Task<bool> loadById(QString stageId);
    // Writes the current document and gives the id it was written under.
    // A document without an id gets a new one first (published in the
    // state), so that two saves of a new stage that overlap write one
    // file. Throws what the repository throws (the state stays dirty).
    QCoro::Task<QString> persist();
    // Records a completed save: the document takes `stageId` and is marked
    // clean, but only when it is still the document that the last
    // completed persist wrote; after later edits it stays dirty so that
    // the next save writes them. A save of a document that was replaced by
    // a load since changes nothing.
    void markSaved(const QString& stageId);

    // --- Selection ---------------------------------------------------------
    // Each publishes a state with only the selection replaced; none checks
    // that the ids exist.

    void clearSelection();
    void selectObjects(SelectionSet ids);
    // Adds the ids after the present ones; ids already selected keep their
    // place.
    void addToSelection(const std::vector<QString>& ids);
    // Removes the id when selected, else adds it at the end.
    void toggleSelection(const QString& id);
    // Every prop, in document order, locked ones included.
    void selectAll();
    void selectWhere(const std::function<bool(const PropInstance&)>& test);
    // The props whose library prop is known, of `category` and, when given,
    // with that `scored`.
    void selectByCategory(PropCategory category, std::optional<bool> scored = std::nullopt);

    // The selected props in document order; ids without a prop are ignored.
    std::vector<PropInstance> selectedProps() const;

    // --- Live drags and duplicate placing --------------------------------

    // Moves the props with `propId` without recording anything and without
    // touching the dirty flag; an unknown id still publishes a state.
    void movePropLive(const QString& propId, double x, double y);
    // Where a live drag puts one prop.
    struct LivePlacement {
        QString propId;
        double x = 0.0;
        double y = 0.0;
    };
    // Moves several props as movePropLive does one, with one new state for
    // them all (a group drag's pointer move): the document is copied and
    // its listeners hear of it once, however many props move.
    void movePropsLive(const std::vector<LivePlacement>& placements);
    // True while listeners hear of a state published by movePropLive,
    // movePropsLive or rotatePropLive, false for every other state: the
    // document then differs from the one before only in where props stand
    // and how they are turned, so a listener that shows none of that (kinds,
    // counts, locks, numbers) has nothing to look at again.
    bool isPlacementChange() const { return m_published == m_placementPublished; }
    // Turns them to `degrees` as given (no wrapping), like movePropLive.
    void rotatePropLive(const QString& propId, double degrees);
    // Prepares a copy of the first selected prop for the 3D view to place:
    // a new id, unlocked, out of any run, everything else (position, turn,
    // faces with their ids) kept; no number yet (placedDuplicate gives it
    // one); a live gesture is settled first. Nothing happens when that prop
    // is missing, locked or of an unknown library prop.
    void startDuplicate();
    // The pending duplicate as it is placed at (x, y) now: numbered with
    // the next free number of its library prefix among the document's props
    // at this moment, so that a prop added while it waited does not share
    // it. None without a pending duplicate.
    std::optional<PropInstance> placedDuplicate(double x, double y) const;
    void clearPendingDuplicate();

    // --- Bulk operations on the selection ---------------------------------

    // Deletes the editable selection and clears the whole selection.
    int deleteSelected();
    // Copies each editable selected prop of a known library prop 1 m right
    // and 1 m uprange (+x, +y), numbered in turn, unlocked, out of any run;
    // selects exactly the copies.
    int duplicateSelected();
    // Every selected prop whose lock differs, locked ones included.
    int setSelectedLocked(bool locked);
    // Every editable prop whose own required hits differ (faces or not).
    int setSelectedRequiredHits(std::int64_t hits);
    int moveSelectedBy(double dx, double dy);
    // Turns each editable prop about its own centre.
    int rotateSelectedBy(double degrees);
    // Turns the editable props about their mean position, each also turning
    // by the angle.
    int rotateSelectedAboutCentroid(double degrees);
    // Lines up the unlocked selected props with the edge or middle of the
    // whole selection's footprint (locked ones included), left and right as
    // the shooter sees the bay looking downrange; needs two props.
    int alignSelected(AlignEdge edge);
    // Equal gaps between footprints along the axis; needs three props.
    int distributeSelected(DistributeAxis axis);
    // Equal steps between footprint centres along the axis; needs three.
    int distributeCentersSelected(DistributeAxis axis);

    // --- Arrays --------------------------------------------------------------

    // Copies of the prop `sourceId` in a row (count includes the source);
    // selects the source and the copies. 0 for an unknown prop or library
    // prop or a count below 2. The source's lock is not checked.
    int createLinearArray(int count, ArraySpacing spacing, const QString& sourceId, double directionDegrees,
        double distanceMeters);
    // Copies on a fan around the pivot; like createLinearArray.
    int createArcArray(int count, const QString& sourceId, double pivotX, double pivotY, double sweepDegrees);

private:
    const LibraryProp* libraryPropOf(const PropInstance& prop) const;
    std::optional<LibraryProp> lookupLibraryProp(const QString& libraryPropId) const;
    const PropInstance* findProp(const QString& propId) const;
    void publishSelection(SelectionSet selection);
    void publishScene(StageScene scene, std::optional<bool> isDirty = std::nullopt);
    // Publishes `scene`, which differs from the document only in where
    // props stand and how they are turned.
    void publishPlacement(StageScene scene);
    // One undo step of the commands `makeCommand` gives for the selected
    // props (only the unlocked ones when `editableOnly`), in document order;
    // a null command is skipped. Gives how many there were.
    int bulk(const std::function<EditorCommandPtr(const PropInstance&)>& makeCommand, bool editableOnly = true);
    int runBundle(std::vector<EditorCommandPtr> commands);
    // The slots of an array of copies of `source`, the first being its own.
    using ArraySlotsOf = std::function<std::vector<ArraySlot>(const LibraryProp& library, const PropInstance& source)>;
    // Copies the prop `sourceId` onto every slot but the first as one undo
    // step and selects the source and its copies; nothing when the prop or
    // its library entry is unknown or there are fewer than two slots.
    int placeArray(const QString& sourceId, const ArraySlotsOf& slotsOf);
    struct Write;
    void recordWrite(const Write& write);
    void cancelGesture();
    void settleGesture();
    // A copy of `source` as a new, unlocked prop outside any run.
    static PropInstance freshCopy(const PropInstance& source, QString propNumber);

    // A completed save: the document written, the load it belonged to and
    // the order in which it started.
    struct Write {
        SharedScene scene;
        std::uint64_t generation = 0;
        std::uint64_t sequence = 0;
    };

    std::shared_ptr<StageLocalRepository> m_stages;
    std::shared_ptr<PropLibraryRepository> m_library;
    CommandStack m_stack;
    std::function<void()> m_gestureCancel;
    std::function<void()> m_gestureSettle;
    // Counts the states published (the controller hears of each first);
    // the number of the last one that only moved or turned props.
    std::uint64_t m_published = 0;
    static constexpr std::uint64_t kNoPublication = ~std::uint64_t(0);
    std::uint64_t m_placementPublished = kNoPublication;
    GestureToken m_gestureToken = 0;
    // Bumped by every load, so that late saves know their document is gone.
    std::uint64_t m_generation = 0;
    // Bumped by every load and load request, so that a late load knows a
    // newer one was asked for.
    std::uint64_t m_loadRequest = 0;
    std::uint64_t m_persistSequence = 0;
    // The last completed save of the current document, by start order.
    std::optional<Write> m_lastWrite;
};

// The one editor controller, kept for the application's lifetime.
extern const Provider<EditorController> editorControllerProvider;

} // namespace vellomar
