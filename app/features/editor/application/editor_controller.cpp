/*
 * Holds the editor's published state and turns user actions into commands. Each undoable change
 * goes through executeCommand, which applies the command to the shown document, settles any live
 * gesture, pushes the command on the CommandStack and publishes the result as dirty; undo and redo
 * cancel the gesture instead. Live drags publish documents without touching the history. Bulk,
 * align, distribute and array actions build one command per prop and run them as one
 * CompositeCommand, so a single undo reverts them all. Saves and loads are coroutines guarded by
 * generation and request counters, so a late result cannot overwrite newer state.
 */
#include "features/editor/application/editor_controller.h"

#include "features/editor/application/random_id.h"
#include "features/editor/application/stage_commands.h"
#include "features/editor/domain/prop_number_allocator.h"
#include "features/editor/domain/prop_numbering.h"
#include "features/library/data/prop_library_repository.h"
#include "features/stages/data/stage_local_repository.h"

#include <QPointer>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <stdexcept>
#include <utility>

namespace vellomar {

namespace {

// Shifts smaller than this, in document units, count as none, so a prop already in place gets no
// command.
constexpr double kShiftEpsilon = 1e-9;

// The selected props of `scene` in document order, or only the editable
// ones (the unlocked ones, which the bulk operations change); pointers into
// `scene`.
std::vector<const PropInstance*> selectedIn(const StageScene& scene, const SelectionSet& selection, bool editableOnly)
{
    std::vector<const PropInstance*> result;
    if (selection.empty())
        return result;
    // Walking the document rather than the set gives document order and skips ids that are no
    // longer in the scene.
    for (const PropInstance& prop : scene.objects) {
        if (editableOnly && prop.locked)
            continue;
        if (selection.contains(prop.id))
            result.push_back(&prop);
    }
    return result;
}

std::vector<PropInstance> copiesOf(const std::vector<const PropInstance*>& props)
{
    std::vector<PropInstance> result;
    result.reserve(props.size());
    for (const PropInstance* prop : props)
        result.push_back(*prop);
    return result;
}

} // namespace

// m_library may be null; libraryPropOf and lookupLibraryProp then find nothing, so
// library-dependent actions do nothing.
EditorController::EditorController(
    std::shared_ptr<StageLocalRepository> stages, std::shared_ptr<PropLibraryRepository> library)
    : Notifier<EditorState>(EditorState::initial()), m_stages(std::move(stages)), m_library(std::move(library))
{
    // Connected before any listener, so each hears the state's number.
    QObject::connect(this, &NotifierBase::changed, this, [this] { ++m_published; });
}

// --- Commands -----------------------------------------------------------

void EditorController::executeCommand(EditorCommandPtr command)
{
    // A null command throws before anything changes. A command that throws in execute also leaves
    // the gesture, stack and state as they were, because execute runs before any of them changes.
    if (!command)
        throw std::invalid_argument("EditorController::executeCommand: null command");
    // On the document as shown, from which the command was made; settling
    // leaves that document as it is.
    StageScene next = command->execute(state().document());
    settleGesture();
    // Pushing empties the redo list, so a new edit made after an undo drops the undone steps.
    m_stack = m_stack.push(std::move(command));
    publishScene(std::move(next), true);
}

void EditorController::undo()
{
    // The gesture is cancelled rather than settled, so no gesture step is recorded ahead of the
    // undo.
    cancelGesture();
    auto [command, stack] = m_stack.undo();
    // With nothing to undo the state is left as is, although any live gesture has already been
    // cancelled.
    if (!command)
        return;
    m_stack = std::move(stack);
    // The command is reverted against the document as currently shown, and the result is published
    // dirty.
    publishScene(command->undo(state().document()), true);
}

void EditorController::redo()
{
    // Cancelled first, as in undo; an empty redo list then changes nothing more.
    cancelGesture();
    auto [command, stack] = m_stack.redo();
    if (!command)
        return;
    m_stack = std::move(stack);
    publishScene(command->execute(state().document()), true);
}

// --- Gestures -------------------------------------------------------------

EditorController::GestureToken EditorController::beginGesture(
    std::function<void()> cancel, std::function<void()> settle)
{
    // An earlier gesture is cancelled first, so at most one pair of callbacks is live at a time.
    cancelGesture();
    // Without a settle callback, settling falls back to cancel; the copy is taken before cancel is
    // moved out on the next line.
    m_gestureSettle = settle ? std::move(settle) : cancel;
    m_gestureCancel = std::move(cancel);
    // Each gesture gets a new token, so an endGesture from an owner whose gesture was already
    // replaced does nothing.
    return ++m_gestureToken;
}

void EditorController::endGesture(GestureToken token)
{
    // A stale token leaves the current gesture's callbacks in place.
    if (token == m_gestureToken) {
        m_gestureCancel = nullptr;
        m_gestureSettle = nullptr;
    }
}

void EditorController::cancelGesture()
{
    // Taken out first: the owner's cancel ends its gesture itself.
    m_gestureSettle = nullptr;
    if (std::function<void()> cancel = std::exchange(m_gestureCancel, nullptr))
        cancel();
}

void EditorController::settleGesture()
{
    // Taken out first: the step the owner records runs through
    // executeCommand, with no gesture live any more.
    m_gestureCancel = nullptr;
    if (std::function<void()> settle = std::exchange(m_gestureSettle, nullptr))
        settle();
}

// --- Loading and saving ---------------------------------------------------

void EditorController::loadScene(StageScene scene)
{
    // Bumping the generation makes recordWrite ignore saves started for the previous document.
    // Bumping the load request makes any loadById still awaiting discard its result.
    cancelGesture();
    ++m_generation;
    ++m_loadRequest;
    // With no write recorded, markSaved does nothing until this document has been saved.
    m_lastWrite.reset();
    m_stack = CommandStack::empty();
    setState(EditorState::initial(makeSharedScene(std::move(scene))));
}

QCoro::Task<bool> EditorController::loadById(QString stageId)
{
    // Each call takes a new request number and only the latest may load; loadScene also bumps the
    // number, so a direct load wins over a pending one.
    const std::uint64_t request = ++m_loadRequest;
    // Held in a local so the repository stays alive across the await even if the controller is
    // destroyed.
    const std::shared_ptr<StageLocalRepository> stages = m_stages;
    QPointer<EditorController> self(this);
    std::optional<StageScene> scene = co_await stages->loadStage(stageId);
    // Returns false when the controller is gone, the stage was not found, or a newer loadById or
    // loadScene came first.
    if (!self || !scene || self->m_loadRequest != request)
        co_return false;
    self->loadScene(std::move(*scene));
    co_return true;
}

QCoro::Task<QString> EditorController::persist()
{
    // A document without an id gets a fresh random id before it is written, so the saved document
    // and the shown one carry the same id.
    if (!state().document().id) {
        StageScene withId = state().document();
        withId.id = newRandomId();
        publishScene(std::move(withId));
    }
    // The shared scene being written is kept so later states can be compared with it.
    const SharedScene written = state().scene;
    // The sequence orders saves by when they started; the generation ties the save to the document
    // loaded at that time.
    const Write write{written, m_generation, ++m_persistSequence};
    const std::shared_ptr<StageLocalRepository> stages = m_stages;
    QPointer<EditorController> self(this);
    // The repository is handed its own copy, while `written` stays the shared scene used for
    // comparison.
    StageScene copy = *written;
    const QString id = co_await stages->saveStage(std::move(copy));
    // If the controller is gone after the await, nothing is recorded; the id from saveStage is
    // returned either way.
    if (self)
        self->recordWrite(write);
    co_return id;
}

void EditorController::recordWrite(const Write& write)
{
    // A save started before the last load belongs to another document and is ignored.
    if (write.generation != m_generation)
        return;
    // Saves normally complete in the order they started. One that lands
    // after a newer one has put the older document back in the file, so the
    // document must be written again.
    const bool older = m_lastWrite && m_lastWrite->sequence > write.sequence;
    // The landing write becomes the last one even when it is older, because its document is now
    // the one in the file.
    m_lastWrite = write;
    // Example: saves 1 and 2 start in that order, and 2 lands first, then 1. If the state is clean
    // but is not save 1's document, it is marked dirty again so that it gets rewritten.
    if (older && !state().isDirty && state().scene != write.scene) {
        EditorState next = state();
        next.isDirty = true;
        setState(std::move(next));
    }
}

void EditorController::markSaved(const QString& stageId)
{
    // With no write recorded since the last load there is nothing to match, so the state is left
    // as it is.
    if (!m_lastWrite)
        return;
    EditorState next = state();
    // This is checked before the id changes below, because that change makes a new shared scene.
    const bool isWritten = next.scene == m_lastWrite->scene;
    // The repository may report an id that differs from the document's; the document takes the
    // reported id.
    if (next.document().id != stageId) {
        StageScene withId = next.document();
        withId.id = stageId;
        next.scene = makeSharedScene(std::move(withId));
        if (isWritten)
            m_lastWrite->scene = next.scene;
    }
    // If edits were made after the write, the state stays dirty.
    if (isWritten)
        next.isDirty = false;
    setState(std::move(next));
}

// --- Selection --------------------------------------------------------------

void EditorController::publishSelection(SelectionSet selection)
{
    EditorState next = state();
    // The ids are stored as given and are not checked against the document.
    next.selectedObjectIds = std::move(selection);
    setState(std::move(next));
}

void EditorController::publishScene(StageScene scene, std::optional<bool> isDirty)
{
    EditorState next = state();
    next.scene = makeSharedScene(std::move(scene));
    // With no value the dirty flag keeps its current value, which live drags and the id change in
    // persist rely on.
    if (isDirty)
        next.isDirty = *isDirty;
    setState(std::move(next));
}

void EditorController::clearSelection() { publishSelection(SelectionSet()); }

void EditorController::selectObjects(SelectionSet ids) { publishSelection(std::move(ids)); }

void EditorController::addToSelection(const std::vector<QString>& ids)
{
    SelectionSet selection = state().selectedObjectIds;
    for (const QString& id : ids)
        selection.insert(id);
    publishSelection(std::move(selection));
}

void EditorController::toggleSelection(const QString& id)
{
    SelectionSet selection = state().selectedObjectIds;
    // If the id was not in the selection, removing it fails and the id is added instead.
    if (!selection.remove(id))
        selection.insert(id);
    publishSelection(std::move(selection));
}

void EditorController::selectAll()
{
    selectWhere([](const PropInstance&) { return true; });
}

// Replaces the selection rather than extending it; props are tested in document order.
void EditorController::selectWhere(const std::function<bool(const PropInstance&)>& test)
{
    SelectionSet selection;
    for (const PropInstance& prop : state().document().objects) {
        if (test(prop))
            selection.insert(prop.id);
    }
    publishSelection(std::move(selection));
}

void EditorController::selectByCategory(PropCategory category, std::optional<bool> scored)
{
    selectWhere([this, category, scored](const PropInstance& prop) {
        const LibraryProp* library = libraryPropOf(prop);
        // Props with no library entry are never selected. An unset `scored` matches scored and
        // unscored props alike.
        return library && library->category == category && (!scored || *scored == library->scored);
    });
}

std::vector<PropInstance> EditorController::selectedProps() const
{
    return copiesOf(selectedIn(state().document(), state().selectedObjectIds, false));
}

// --- Live drags and duplicate placing ------------------------------------

void EditorController::movePropLive(const QString& propId, double x, double y)
{
    movePropsLive({LivePlacement{propId, x, y}});
}

void EditorController::movePropsLive(const std::vector<LivePlacement>& placements)
{
    // Live moves edit a copy of the shown document and publish it without a command, so nothing
    // goes on the history.
    SceneEdit edit(state().document());
    for (const LivePlacement& placement : placements) {
        edit.updateProps(placement.propId, [&placement](PropInstance& prop) {
            prop.x = placement.x;
            prop.y = placement.y;
        });
    }
    publishPlacement(std::move(edit).take());
}

void EditorController::rotatePropLive(const QString& propId, double degrees)
{
    SceneEdit edit(state().document());
    edit.updateProps(propId, [degrees](PropInstance& prop) { prop.rotationDegrees = degrees; });
    publishPlacement(std::move(edit).take());
}

void EditorController::publishPlacement(StageScene scene)
{
    // Only this state's number, and only while its listeners hear of it: a
    // state one of them publishes meanwhile gets the next number.
    struct Unmark {
        std::uint64_t& number;
        ~Unmark() { number = kNoPublication; }
    } unmark{m_placementPublished};
    // The changed handler increments m_published, so the state about to be published gets
    // m_published + 1. Unmark resets the mark when publishScene returns, even if it throws.
    m_placementPublished = m_published + 1;
    publishScene(std::move(scene));
}

void EditorController::startDuplicate()
{
    // Only a selected, unlocked prop with a library entry starts a duplicate; otherwise nothing
    // changes.
    const std::optional<QString> id = state().selectedPropId();
    if (!id)
        return;
    const PropInstance* prop = findProp(*id);
    if (!prop || prop->locked)
        return;
    const LibraryProp* library = libraryPropOf(*prop);
    if (!library)
        return;
    // The copy is of the prop as shown; the press that moved it live is
    // over, as placing the copy takes the pointer.
    PropInstance copy = freshCopy(*prop, QString());
    settleGesture();
    EditorState next = state();
    next.pendingDuplicate = std::move(copy);
    setState(std::move(next));
}

std::optional<PropInstance> EditorController::placedDuplicate(double x, double y) const
{
    if (!state().pendingDuplicate)
        return std::nullopt;
    PropInstance placed = *state().pendingDuplicate;
    placed.x = x;
    placed.y = y;
    const LibraryProp* library = libraryPropOf(placed);
    // The number is chosen from the current objects, so edits made while the copy was pending are
    // taken into account. A prop without a library entry gets an empty number.
    placed.propNumber = library ? assignPropNumber(library->propNumberPrefix, state().document().objects) : QString();
    return placed;
}

void EditorController::clearPendingDuplicate()
{
    // State is published only when there is something to clear, so listeners are not told of an
    // unchanged state.
    if (state().pendingDuplicate)
        setState(state().withNoPendingDuplicate());
}

PropInstance EditorController::freshCopy(const PropInstance& source, QString propNumber)
{
    PropInstance copy = source;
    // Every copy gets a new id and starts unlocked, whatever the source was.
    copy.id = newRandomId();
    copy.propNumber = std::move(propNumber);
    copy.locked = false;
    // A copy that kept its run membership would be deleted silently by
    // the next edit of that run, which rebuilds all of its pieces.
    copy.runId.reset();
    copy.runIndex = 0;
    return copy;
}

// --- Helpers ----------------------------------------------------------------

const LibraryProp* EditorController::libraryPropOf(const PropInstance& prop) const
{
    if (!m_library)
        return nullptr;
    const auto& byId = m_library->byId();
    const auto it = byId.constFind(prop.libraryPropId);
    return it == byId.constEnd() ? nullptr : &it.value();
}

std::optional<LibraryProp> EditorController::lookupLibraryProp(const QString& libraryPropId) const
{
    return m_library ? m_library->getPropById(libraryPropId) : std::nullopt;
}

const PropInstance* EditorController::findProp(const QString& propId) const
{
    // Linear search; the pointer points into the current document and stays valid only while that
    // document is held.
    for (const PropInstance& prop : state().document().objects) {
        if (prop.id == propId)
            return &prop;
    }
    return nullptr;
}

int EditorController::runBundle(std::vector<EditorCommandPtr> commands)
{
    // Returns the number of commands given, whether or not maybe yields a bundle to execute.
    const int count = static_cast<int>(commands.size());
    if (EditorCommandPtr bundle = CompositeCommand::maybe(std::move(commands)))
        executeCommand(std::move(bundle));
    return count;
}

int EditorController::bulk(const std::function<EditorCommandPtr(const PropInstance&)>& makeCommand, bool editableOnly)
{
    // The scene is held so the prop pointers stay valid while makeCommand runs. makeCommand
    // returns null to skip a prop, and skipped props are not counted.
    const SharedScene scene = state().scene;
    std::vector<EditorCommandPtr> commands;
    for (const PropInstance* prop : selectedIn(*scene, state().selectedObjectIds, editableOnly)) {
        if (EditorCommandPtr command = makeCommand(*prop))
            commands.push_back(std::move(command));
    }
    return runBundle(std::move(commands));
}

// --- Bulk operations ----------------------------------------------------------

int EditorController::deleteSelected()
{
    const int count = bulk([](const PropInstance& prop) -> EditorCommandPtr {
        return std::make_shared<DeleteObjectCommand>(prop);
    });
    // The selection is cleared only when something was deleted.
    if (count > 0)
        clearSelection();
    return count;
}

int EditorController::duplicateSelected()
{
    const SharedScene scene = state().scene;
    // One allocator, seeded with the document's props, serves every copy in this bundle.
    PropNumberAllocator numbers(scene->objects);
    std::vector<QString> copyIds;
    const int count = bulk([&](const PropInstance& prop) -> EditorCommandPtr {
        const LibraryProp* library = libraryPropOf(prop);
        // Props without a library entry are not copied and not counted.
        if (!library)
            return nullptr;
        PropInstance copy = freshCopy(prop, numbers.next(library->propNumberPrefix));
        // Offset by one unit on each axis, so each copy lands beside its source rather than on it.
        copy.x += 1.0;
        copy.y += 1.0;
        copyIds.push_back(copy.id);
        return std::make_shared<DuplicatePropCommand>(std::move(copy));
    });
    // The copies replace the selection, but only if any were made.
    if (count > 0)
        selectObjects(SelectionSet(copyIds));
    return count;
}

int EditorController::setSelectedLocked(bool locked)
{
    // Locked props too: unlocking is what they wait for.
    return bulk(
        [locked](const PropInstance& prop) -> EditorCommandPtr {
            // Props already in the wanted state get no command and are not counted.
            if (prop.locked == locked)
                return nullptr;
            return std::make_shared<SetPropLockedCommand>(prop.id, locked);
        },
        false);
}

int EditorController::setSelectedRequiredHits(std::int64_t hits)
{
    return bulk([hits](const PropInstance& prop) -> EditorCommandPtr {
        if (prop.requiredHits == hits)
            return nullptr;
        // Keeps the old value, so undo restores each prop's own count.
        return std::make_shared<SetRequiredHitsCommand>(prop.id, prop.requiredHits, hits);
    });
}

int EditorController::moveSelectedBy(double dx, double dy)
{
    return bulk([dx, dy](const PropInstance& prop) -> EditorCommandPtr {
        // Every prop moves by the same offset; the command keeps the old and new positions.
        return std::make_shared<MoveObjectCommand>(prop.id, prop.x, prop.y, prop.x + dx, prop.y + dy);
    });
}

int EditorController::rotateSelectedBy(double degrees)
{
    return bulk([degrees](const PropInstance& prop) -> EditorCommandPtr {
        return std::make_shared<RotateObjectCommand>(prop.id, prop.rotationDegrees, degrees);
    });
}

int EditorController::rotateSelectedAboutCentroid(double degrees)
{
    const SharedScene scene = state().scene;
    const std::vector<const PropInstance*> props = selectedIn(*scene, state().selectedObjectIds, true);
    if (props.empty())
        return 0;
    // The centre is the mean of the editable props' positions, not of their footprints.
    double cx = 0.0;
    double cy = 0.0;
    for (const PropInstance* prop : props) {
        cx += prop->x;
        cy += prop->y;
    }
    cx /= static_cast<double>(props.size());
    cy /= static_cast<double>(props.size());
    // Example for 90 degrees: a prop 1 to the +x of the centre (dx 1, dy 0) moves to x = cx, y =
    // cy - 1.
    const double theta = degrees * std::numbers::pi / 180.0;
    const double c = std::cos(theta);
    const double s = std::sin(theta);
    std::vector<EditorCommandPtr> commands;
    // Two commands per prop: a move about the centre and a turn of its own rotation by the same
    // angle.
    commands.reserve(props.size() * 2);
    for (const PropInstance* prop : props) {
        const double dx = prop->x - cx;
        const double dy = prop->y - cy;
        commands.push_back(std::make_shared<MoveObjectCommand>(
            prop->id, prop->x, prop->y, cx + dx * c + dy * s, cy - dx * s + dy * c));
        commands.push_back(std::make_shared<RotateObjectCommand>(prop->id, prop->rotationDegrees, degrees));
    }
    runBundle(std::move(commands));
    // Returns the number of props turned, not the number of commands.
    return static_cast<int>(props.size());
}

int EditorController::alignSelected(AlignEdge edge)
{
    const SharedScene scene = state().scene;
    // All selected props count toward the reference box, locked ones included, but at least two
    // are needed.
    const std::vector<const PropInstance*> props = selectedIn(*scene, state().selectedObjectIds, false);
    if (props.size() < 2)
        return 0;
    // The reference is the union of all the selected footprints, each looked up by its library id.
    const std::optional<PropFootprint> reference = unionFootprint(
        copiesOf(props), [this](const QString& id) { return lookupLibraryProp(id); });
    const PropFootprint& r = *reference;
    std::vector<EditorCommandPtr> commands;
    for (const PropInstance* prop : props) {
        // Locked props help set the reference but are never moved.
        if (prop->locked)
            continue;
        const PropFootprint f = footprintOf(*prop, libraryPropOf(*prop));
        double sx = 0.0;
        double sy = 0.0;
        switch (edge) {
        // The shooter's left looking downrange is +x.
        case AlignEdge::left:
            // Example: a reference maxX of 10 and a footprint maxX of 7 shift the prop by +3.
            sx = r.maxX - f.maxX;
            break;
        case AlignEdge::right:
            sx = r.minX - f.minX;
            break;
        case AlignEdge::downrange:
            sy = r.minY - f.minY;
            break;
        case AlignEdge::uprange:
            sy = r.maxY - f.maxY;
            break;
        case AlignEdge::centerX:
            sx = r.centerX() - f.centerX();
            break;
        case AlignEdge::centerY:
            sy = r.centerY() - f.centerY();
            break;
        }
        // A prop already aligned within kShiftEpsilon gets no command and is not counted.
        if (std::fabs(sx) < kShiftEpsilon && std::fabs(sy) < kShiftEpsilon)
            continue;
        commands.push_back(
            std::make_shared<MoveObjectCommand>(prop->id, prop->x, prop->y, prop->x + sx, prop->y + sy));
    }
    // Returns the number of props moved.
    return runBundle(std::move(commands));
}

namespace {

// A prop with its footprint, read as low edge, high edge or centre along either axis.
struct Measured {
    PropFootprint box;
    const PropInstance* prop;

    double low(DistributeAxis axis) const { return axis == DistributeAxis::horizontal ? box.minX : box.minY; }
    double high(DistributeAxis axis) const { return axis == DistributeAxis::horizontal ? box.maxX : box.maxY; }
    double centre(DistributeAxis axis) const
    {
        return axis == DistributeAxis::horizontal ? box.centerX() : box.centerY();
    }
};

// `props` with their footprints, sorted along `axis` by `key` (stable, so
// props at one place keep their document order).
std::vector<Measured> measuredAlong(const std::vector<const PropInstance*>& props, DistributeAxis axis,
    double (Measured::*key)(DistributeAxis) const, const std::function<PropFootprint(const PropInstance&)>& footprint)
{
    std::vector<Measured> records;
    records.reserve(props.size());
    for (const PropInstance* prop : props)
        records.push_back(Measured{footprint(*prop), prop});
    std::stable_sort(records.begin(), records.end(),
        [axis, key](const Measured& a, const Measured& b) { return (a.*key)(axis) < (b.*key)(axis); });
    return records;
}

// Moves the prop along one axis only and keeps the other coordinate.
EditorCommandPtr shiftAlong(DistributeAxis axis, const PropInstance& prop, double by)
{
    if (axis == DistributeAxis::horizontal)
        return std::make_shared<MoveObjectCommand>(prop.id, prop.x, prop.y, prop.x + by, prop.y);
    return std::make_shared<MoveObjectCommand>(prop.id, prop.x, prop.y, prop.x, prop.y + by);
}

} // namespace

// Evens out the gaps between footprints. The first prop by low edge stays, and the span runs to
// the highest high edge. Each prop's low edge is placed after the previous prop's size plus the
// gap.
int EditorController::distributeSelected(DistributeAxis axis)
{
    const SharedScene scene = state().scene;
    // Locked props are measured too: they hold their place.
    const std::vector<Measured> records = measuredAlong(selectedIn(*scene, state().selectedObjectIds, false), axis,
        &Measured::low, [this](const PropInstance& prop) { return footprintOf(prop, libraryPropOf(prop)); });
    // With fewer than three props there are no inner gaps to even out.
    if (records.size() < 3)
        return 0;

    double highest = records.front().high(axis);
    double totalSize = 0.0;
    for (const Measured& m : records) {
        highest = std::max(highest, m.high(axis));
        totalSize += m.high(axis) - m.low(axis);
    }
    const double span = highest - records.front().low(axis);
    // Negative when the props do not fit: they then overlap evenly.
    const double gap = (span - totalSize) / static_cast<double>(records.size() - 1);

    std::vector<EditorCommandPtr> commands;
    double cursor = records.front().low(axis);
    for (const Measured& m : records) {
        // A locked prop is not moved, but the cursor still advances past its planned place, so the
        // other props are spaced as if it had moved.
        if (!m.prop->locked && std::fabs(cursor - m.low(axis)) >= kShiftEpsilon)
            commands.push_back(shiftAlong(axis, *m.prop, cursor - m.low(axis)));
        cursor += m.high(axis) - m.low(axis) + gap;
    }
    return runBundle(std::move(commands));
}

// Sorted by centre; the first and last centres stay, and the others are spaced evenly between
// them.
int EditorController::distributeCentersSelected(DistributeAxis axis)
{
    const SharedScene scene = state().scene;
    // Locked props are measured too: they hold their place.
    const std::vector<Measured> records = measuredAlong(selectedIn(*scene, state().selectedObjectIds, false), axis,
        &Measured::centre, [this](const PropInstance& prop) { return footprintOf(prop, libraryPropOf(prop)); });
    if (records.size() < 3)
        return 0;

    const double first = records.front().centre(axis);
    // Example: centres 0, 1 and 10 give a step of 5, so the middle prop moves by 4.
    const double step = (records.back().centre(axis) - first) / static_cast<double>(records.size() - 1);
    std::vector<EditorCommandPtr> commands;
    for (std::size_t i = 0; i < records.size(); ++i) {
        const Measured& m = records[i];
        const double target = first + step * static_cast<double>(i);
        // A locked prop keeps its place, and the others still take their even targets.
        if (!m.prop->locked && std::fabs(target - m.centre(axis)) >= kShiftEpsilon)
            commands.push_back(shiftAlong(axis, *m.prop, target - m.centre(axis)));
    }
    return runBundle(std::move(commands));
}

// --- Arrays -------------------------------------------------------------------

int EditorController::createLinearArray(
    int count, ArraySpacing spacing, const QString& sourceId, double directionDegrees, double distanceMeters)
{
    // linearArraySlots supplies the slots, and placeArray turns them into copies.
    return placeArray(sourceId, [&](const LibraryProp& library, const PropInstance& source) {
        return linearArraySlots(count, library, spacing, source, directionDegrees, distanceMeters);
    });
}

int EditorController::createArcArray(
    int count, const QString& sourceId, double pivotX, double pivotY, double sweepDegrees)
{
    // arcArraySlots places the slots around the given pivot; the library entry is not needed here.
    return placeArray(sourceId, [&](const LibraryProp&, const PropInstance& source) {
        return arcArraySlots(count, source, pivotX, pivotY, sweepDegrees);
    });
}

// Slot 0 is the source's own place. Each further slot gets a fresh copy with the next prop number,
// and the source plus its copies become the selection.
int EditorController::placeArray(const QString& sourceId, const ArraySlotsOf& slotsOf)
{
    // `source` lives in this document; keep it alive past the edit.
    const SharedScene scene = state().scene;
    const PropInstance* source = findProp(sourceId);
    if (!source)
        return 0;
    const LibraryProp* library = libraryPropOf(*source);
    if (!library)
        return 0;
    const std::vector<ArraySlot> slots = slotsOf(*library, *source);
    // Fewer than two slots would add no copy.
    if (slots.size() < 2)
        return 0;
    // Copied by value so each copy is made from a fixed template rather than through a pointer
    // into the document.
    const PropInstance sourceProp = *source;
    PropNumberAllocator numbers(scene->objects);
    std::vector<EditorCommandPtr> commands;
    std::vector<QString> selection{sourceProp.id};
    for (std::size_t i = 1; i < slots.size(); ++i) {
        PropInstance copy = freshCopy(sourceProp, numbers.next(library->propNumberPrefix));
        copy.x = slots[i].x;
        copy.y = slots[i].y;
        copy.rotationDegrees = slots[i].rotationDegrees;
        selection.push_back(copy.id);
        commands.push_back(std::make_shared<DuplicatePropCommand>(std::move(copy)));
    }
    // Returns the number of copies, one less than the number of slots.
    const int count = runBundle(std::move(commands));
    selectObjects(SelectionSet(selection));
    return count;
}

// Builds the controller from the container's stage and library repositories.
const Provider<EditorController> editorControllerProvider{"editorControllerProvider", [](ProviderContainer& c) {
    return std::make_shared<EditorController>(c.read(stageLocalRepositoryProvider), c.read(propLibraryRepositoryProvider));
}};

} // namespace vellomar
