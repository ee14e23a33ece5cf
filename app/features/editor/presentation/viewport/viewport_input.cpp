/*
 * Routes the 3D view's events: it edits props itself (pick, box-select, drag one prop or a
 * selected group, turn one by its handle, place a pending duplicate, and the bracket, Delete,
 * Backspace, D and Escape keys) and hands the rest to its ViewportCameraInput. While a drag or
 * turn runs, the document changes live through the controller, and the release records the
 * difference from the start as one command or, for a wobbling click or a cancel, puts everything
 * back. A press lives in m_pressPosition, m_box, m_rotatingPropId, m_draggedPropId and
 * m_groupStarts; the press guard calls pressLost when the press is lost, and the editor can end a
 * prop gesture through its token, settling or cancelling it. m_pressSpent makes the rest of an
 * ended press do nothing.
 */
#include "features/editor/presentation/viewport/viewport_input.h"

#include "features/editor/application/editor_controller.h"
#include "features/editor/application/stage_commands.h"
#include "features/editor/application/view_settings.h"
#include "features/editor/domain/picking.h"
#include "features/editor/domain/view_geometry.h"
#include "features/library/data/prop_library_repository.h"

#include "core/log/dev_log.h"
#include "core/log/error_text.h"

#include <QHash>
#include <QInputDevice>
#include <QKeyEvent>
#include <QLineF>
#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QTouchEvent>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <exception>
#include <numbers>

namespace vellomar {

namespace {

// The pointer's angle around an anchor on the screen: 0 straight above it,
// growing clockwise (radians).
double angleAround(const QPointF& anchor, const QPointF& pointer)
{
    // Screen y grows downwards, hence anchor minus pointer. Example: anchor (0,0), pointer (0,-10)
    // above it gives atan2(0,10) = 0; pointer (10,0) to its right gives π/2; pointer below gives
    // π.
    return std::atan2(pointer.x() - anchor.x(), anchor.y() - pointer.y());
}

const PropInstance* findIn(const StageScene& scene, const QString& id)
{
    // The first prop with the id wins; no match gives null.
    const auto it = std::find_if(scene.objects.begin(), scene.objects.end(),
        [&id](const PropInstance& prop) { return prop.id == id; });
    return it == scene.objects.end() ? nullptr : &*it;
}

// Chords with Control or Meta are the screen's shortcuts; so are Alt chords
// except for the bracket keys, which some layouts only type with AltGr or
// Option.
bool leftToShortcuts(const QKeyEvent& event)
{
    const Qt::KeyboardModifiers modifiers = event.modifiers();
    if (modifiers & (Qt::ControlModifier | Qt::MetaModifier))
        return true;
    const int key = event.key();
    return (modifiers & Qt::AltModifier) && key != Qt::Key_BracketLeft && key != Qt::Key_BracketRight;
}

} // namespace

ViewportInput::ViewportInput(ProviderContainer& container, QObject* parent, FrameTicker::TimeSource now)
    : QObject(parent),
      m_controller(container.read(editorControllerProvider)),
      m_library(container.read(propLibraryRepositoryProvider)),
      m_cameraState(container.read(cameraStateProvider)),
      m_snapEnabled(container.read(snapEnabledProvider)),
      m_gridUnit(container.read(gridUnitProvider)),
      m_selectionMode(container.read(selectionModeProvider)),
      m_camera(container),
      m_ticker(nullptr, std::move(now)),
      m_pressGuard([this] { pressLost(); })
{
    // The ticker runs from construction on and feeds every frame to the camera, pressed or not, so
    // held walking keys and the walk pad move the camera without any pointer event.
    connect(&m_ticker, &FrameTicker::tick, &m_camera, &ViewportCameraInput::tick);
    m_ticker.start();
}

ViewportInput::~ViewportInput()
{
    // The callbacks given to beginGesture capture this, so an open prop gesture is ended with the
    // controller before the object goes.
    endPropGesture();
    m_ticker.stop();
}

bool ViewportInput::handleViewportEvent(Stage3DViewport& view, QEvent& event)
{
    // This first switch only gates: while a run tool's panel covers the view, key presses and
    // their shortcut overrides fall through to whoever else wants them.
    switch (event.type()) {
    case QEvent::ShortcutOverride:
    case QEvent::KeyPress:
        // Behind a run tool's panel the props these keys act on are out of
        // sight, and the camera stays where the tool's drawing needs it.
        if (view.fields().coveredByRunTool)
            return false;
        break;
    default:
        break;
    }
    switch (event.type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseMove:
        return handleMouse(view, static_cast<const QMouseEvent&>(event));
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
        handleTouch(view, static_cast<const QTouchEvent&>(event));
        return true;
    case QEvent::TouchCancel:
        // The camera forgets the touches first; then any prop the first finger moved or turned
        // live goes back.
        m_camera.cancelTouches();
        cancelSinglePointerGesture(view);
        return true;
    case QEvent::Wheel:
        m_camera.wheel(static_cast<const QWheelEvent&>(event));
        return true;
    case QEvent::NativeGesture:
        return m_camera.nativeGesture(static_cast<const QNativeGestureEvent&>(event));
    case QEvent::ShortcutOverride:
        // claimsKeyPress is the same test keyPress starts with, so every key claimed here is
        // handled when it arrives as a KeyPress.
        return claimsKeyPress(static_cast<const QKeyEvent&>(event));
    case QEvent::KeyPress:
        return keyPress(static_cast<const QKeyEvent&>(event));
    case QEvent::KeyRelease:
        // Whatever the modifiers: a walking key held before Control went
        // down still stops.
        return m_camera.keyRelease(static_cast<const QKeyEvent&>(event));
    case QEvent::FocusOut:
        // The key-ups now go elsewhere.
        m_camera.releaseHeldKeys();
        return false;
    default:
        return false;
    }
}

// ---------------------------------------------------------------- events

bool ViewportInput::handleMouse(Stage3DViewport& view, const QMouseEvent& event)
{
    // Touches are handled as touches; a mouse event made from one would be a
    // second copy.
    if (const QPointingDevice* device = event.pointingDevice();
        device && device->type() == QInputDevice::DeviceType::TouchScreen)
        return true;

    const QPointF position = event.position();
    switch (event.type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
        // A further button during a press belongs to that press; only the
        // first button starts a gesture.
        if (event.buttons() == event.button())
            pointerDown(view, position, event.buttons(), event.modifiers());
        break;
    case QEvent::MouseMove:
        // With no button held a move is a hover, which only tracks the pointer and the duplicate
        // ghost.
        if (event.buttons() == Qt::NoButton)
            pointerHover(view, position);
        else
            pointerMove(view, position, event.buttons());
        break;
    case QEvent::MouseButtonRelease:
        // The gesture ends with the last button.
        if (event.buttons() == Qt::NoButton)
            pointerUp(view, position);
        break;
    default:
        break;
    }
    return true;
}

void ViewportInput::handleTouch(Stage3DViewport& view, const QTouchEvent& event)
{
    // Each point is handled on its own with the event's modifiers, so a finger pressed and another
    // moved in one event are both seen.
    for (const QEventPoint& point : event.points())
        touchPoint(view, point.id(), point.state(), point.position(), event.modifiers());
}

void ViewportInput::touchPoint(Stage3DViewport& view, int id, QEventPoint::State state, QPointF position,
    Qt::KeyboardModifiers modifiers)
{
    switch (state) {
    case QEventPoint::Pressed: {
        const ViewportCameraInput::TouchDown down = m_camera.trackTouchDown(id, position);
        // The first finger's press is undone before the camera takes over, so no half-done prop
        // drag or box stays behind.
        if (down.endSinglePointerGesture)
            cancelSinglePointerGesture(view);
        if (!down.cameraGesture)
            pointerDown(view, position, Qt::LeftButton, modifiers);
        break;
    }
    case QEventPoint::Updated:
        // The move goes to the pointer only when the camera did not claim it, i.e. while a single
        // finger is down.
        if (!m_camera.trackTouchMove(id, position))
            pointerMove(view, position, Qt::LeftButton);
        break;
    case QEventPoint::Released:
        if (!m_camera.trackTouchUp(id))
            pointerUp(view, position);
        break;
    default:
        break;
    }
}

void ViewportInput::cancelSinglePointerGesture(Stage3DViewport& view)
{
    // What the gesture moved or turned live goes back: without a command the
    // change would be neither undoable nor marked for saving.
    putBackLive();
    // putBackLive reads the drag and rotation state, so it runs before forgetPress clears it; the
    // editor gesture is ended between the two.
    endPropGesture();
    forgetPress(view);
}

void ViewportInput::settlePropGesture(Stage3DViewport& view)
{
    // A command made from the document as shown comes next: what the press
    // changed live stays and becomes its own step.
    EditorCommandPtr step = liveStep();
    forgetPress(view);
    if (step)
        m_controller->executeCommand(std::move(step));
}

void ViewportInput::pressLost()
{
    // No press in progress: nothing to lose.
    if (!m_pressView)
        return;
    Stage3DViewport& view = *m_pressView;
    // A spent press, or one with no box, turn or drag to finish, is simply forgotten; otherwise it
    // ends as a release, recording its drag, turn or box.
    if (m_pressSpent || !(m_box || m_rotatingPropId || m_draggedPropId)) {
        forgetPress(view);
    } else {
        const std::optional<QPointF> last = view.lastPointerPosition();
        // Where the release is taken to be: the last pointer position, else the press position,
        // else the origin.
        pointerUp(view, last.value_or(m_pressPosition.value_or(QPointF())));
    }
    // The button is still down where the release goes: the rest of the
    // press does nothing.
    m_pressSpent = true;
}

void ViewportInput::forgetPress(Stage3DViewport& view)
{
    // Disarmed first, so the guard cannot call pressLost for a press already forgotten.
    m_pressGuard.disarm();
    m_box.reset();
    view.setSelectionBox(std::nullopt);
    m_rotatingPropId.reset();
    m_draggedPropId.reset();
    m_groupStarts.clear();
    m_pressedOnProp = false;
    m_pressPosition.reset();
    view.setLastPointerPosition(std::nullopt);
}

QHash<QString, const PropInstance*> ViewportInput::propsById() const
{
    // Looked up by id once for the whole group: a scan per member would make
    // a large group's release quadratic.
    QHash<QString, const PropInstance*> byId;
    const std::vector<PropInstance>& objects = m_controller->state().document().objects;
    byId.reserve(qsizetype(objects.size()));
    // From the end, so that the first prop of an id is the one kept.
    for (auto it = objects.rbegin(); it != objects.rend(); ++it)
        byId.insert(it->id, &*it);
    return byId;
}

bool ViewportInput::dragMoved() const
{
    // A turn is not a drag: without a dragged prop this is false even while a prop is rotating.
    if (!m_draggedPropId)
        return false;
    const QHash<QString, const PropInstance*> byId = propsById();
    const auto movedFrom = [&byId](const QString& id, const ScenePoint& start) {
        const PropInstance* prop = byId.value(id);
        // Exact coordinates are compared; a prop that is gone counts as not moved.
        return prop && (prop->x != start.x || prop->y != start.y);
    };
    // The pressed prop may be gone while the others it dragged along are
    // still where it took them.
    return movedFrom(*m_draggedPropId, m_dragStart)
        || std::any_of(m_groupStarts.begin(), m_groupStarts.end(),
            [&](const GroupStart& member) { return movedFrom(member.id, member.start); });
}

EditorCommandPtr ViewportInput::liveStep() const
{
    // A turn takes precedence over a drag. Example: started at 30°, now 75°: the command gets
    // start 30 and delta 45.
    if (m_rotatingPropId) {
        const PropInstance* prop = findProp(*m_rotatingPropId);
        if (!prop || prop->rotationDegrees == m_rotateStartDegrees)
            return nullptr;
        return std::make_shared<RotateObjectCommand>(
            prop->id, m_rotateStartDegrees, prop->rotationDegrees - m_rotateStartDegrees);
    }
    if (!dragMoved())
        return nullptr;
    std::vector<EditorCommandPtr> moves;
    moves.reserve(m_groupStarts.size() + 1);
    const QHash<QString, const PropInstance*> byId = propsById();
    const auto moveOf = [&](const QString& id, const ScenePoint& start) {
        // Props that are no longer in the document get no move.
        if (const PropInstance* now = byId.value(id))
            moves.push_back(std::make_shared<MoveObjectCommand>(id, start.x, start.y, now->x, now->y));
    };
    moveOf(*m_draggedPropId, m_dragStart);
    for (const GroupStart& member : m_groupStarts)
        moveOf(member.id, member.start);
    return CompositeCommand::maybe(std::move(moves));
}

void ViewportInput::putBackLive()
{
    // dragMoved guards the live move so nothing is sent when nothing moved. With the drag start as
    // target, dragPlacements puts the pressed prop back at its start and each member back at its
    // own start, since the displacement is zero.
    if (dragMoved())
        m_controller->movePropsLive(dragPlacements(*m_draggedPropId, m_groupStarts, m_dragStart));
    if (m_rotatingPropId) {
        const PropInstance* prop = findProp(*m_rotatingPropId);
        if (prop && prop->rotationDegrees != m_rotateStartDegrees)
            m_controller->rotatePropLive(*m_rotatingPropId, m_rotateStartDegrees);
    }
}

void ViewportInput::beginPropGesture(Stage3DViewport& view)
{
    m_gestureView = &view;
    // The first callback is the editor cancelling the gesture, the second settling it.
    m_gesture = m_controller->beginGesture([this] { endedByEditor(false); }, [this] { endedByEditor(true); });
}

void ViewportInput::endedByEditor(bool settled)
{
    // The token goes first: cancelSinglePointerGesture calls endPropGesture, which would otherwise
    // call endGesture for a gesture the editor already ended.
    m_gesture.reset();
    if (m_gestureView) {
        if (settled)
            settlePropGesture(*m_gestureView);
        else
            cancelSinglePointerGesture(*m_gestureView);
    }
    // Either way the button is still down: moving on must not turn the
    // camera, nor the release count as a click.
    m_pressSpent = true;
}

void ViewportInput::endPropGesture()
{
    // The token is cleared before the call, so a second call does nothing.
    if (const std::optional<std::uint64_t> token = std::exchange(m_gesture, std::nullopt))
        m_controller->endGesture(*token);
}

// ---------------------------------------------------------------- pointer

void ViewportInput::pointerDown(Stage3DViewport& view, QPointF position, Qt::MouseButtons buttons,
    Qt::KeyboardModifiers modifiers)
{
    // A press whose release never came (a popup took the pointer) ends
    // before the new one starts, as if released where the pointer was last.
    if (m_pressPosition || m_box || m_rotatingPropId || m_draggedPropId)
        pointerUp(view, view.lastPointerPosition().value_or(m_pressPosition.value_or(position)));
    m_pressSpent = false;

    view.setLastPointerPosition(position);
    m_pressPosition = position;
    m_pressedOnProp = false;
    m_pressView = &view;
    // The guard is armed for every press, even one that ends up hitting nothing or placing a
    // duplicate.
    m_pressGuard.arm(&view);
    const QSizeF size = view.viewSize();
    // On an empty view the press is recorded but nothing is hit-tested, so it can only end as a
    // release.
    if (size.isEmpty())
        return;

    // A copy: the document and selection as they were before this press.
    const EditorState state = m_controller->state();
    const StageScene& document = state.document();

    // A pending duplicate is placed only by the left button alone. Dropping the press position
    // keeps the release from counting as a floor click that clears the selection; a press that
    // misses the floor places nothing.
    if (state.pendingDuplicate && buttons == Qt::LeftButton) {
        m_pressPosition.reset();
        const std::optional<ScenePoint> point = snappedFloorPoint(view, position);
        if (!point)
            return;
        // The copy is recorded first, then made the only selection; only then is the pending
        // duplicate cleared.
        const PropInstance placed = *m_controller->placedDuplicate(point->x, point->y);
        m_controller->executeCommand(std::make_shared<DuplicatePropCommand>(placed));
        m_controller->selectObjects(SelectionSet{placed.id});
        m_controller->clearPendingDuplicate();
        return;
    }

    // The handle of the first selected prop takes the press, whatever the
    // number of selected props (it is only drawn for one).
    if (const std::optional<QString> selectedId = state.selectedPropId()) {
        const PropInstance* selected = findIn(document, *selectedId);
        if (selected && !selected->locked) {
            const ScreenProjection projection(view.currentCamera(), size);
            const std::optional<QPointF> handle = propRotateHandleScreenPos(*selected, projection);
            const std::optional<QPointF> anchor = propAnchorScreenPos(*selected, projection);
            // Only a press within kRotateHandleGrabPixels of the handle grabs it, and locked props
            // give no handle; both points must project onto the screen.
            if (handle && anchor && QLineF(*handle, position).length() <= kRotateHandleGrabPixels) {
                m_rotatingPropId = selected->id;
                // The start angle and degrees are kept so that rotationDragMove turns the prop by
                // how far the pointer went around the anchor, not to its absolute angle.
                m_rotateStartAngle = angleAround(*anchor, position);
                m_rotateStartDegrees = selected->rotationDegrees;
                beginPropGesture(view);
                return;
            }
        }
    }

    const std::optional<QString> hit
        = hitTestProps(position, size, m_cameraState->state(), document.objects, m_library->byId());
    m_pressedOnProp = hit.has_value();
    const bool shift = modifiers.testFlag(Qt::ShiftModifier);
    const bool multiSelect = m_selectionMode->state();

    if (!hit) {
        m_draggedPropId.reset();
        // Without Shift or multi-select a floor press starts no box: a drag then moves the camera
        // and a short click clears the selection.
        if (shift || multiSelect) {
            m_box.emplace(position, position);
            // Kept for the release: a box too small to select clears the selection only when Shift
            // did not start it.
            m_boxWithShift = shift;
            view.setSelectionBox(boxRect());
        }
        return;
    }
    if (shift || multiSelect) {
        // Toggling selects without dragging: moving this press turns the camera.
        m_controller->toggleSelection(*hit);
        return;
    }

    const SelectionSet& before = state.selectedObjectIds;
    // Example: with {a, b} selected, a press on a drags both and keeps the selection; a press on c
    // selects c alone and drags only it.
    const bool groupDrag = before.size() >= 2 && before.contains(*hit);
    if (!groupDrag)
        m_controller->selectObjects(SelectionSet{*hit});
    const PropInstance* pressed = findIn(document, *hit);
    if (!pressed || pressed->locked)
        return; // selected, not dragged: a drag now moves the camera

    m_draggedPropId = *hit;
    m_dragStart = {pressed->x, pressed->y};
    m_groupStarts.clear();
    if (groupDrag) {
        for (const PropInstance& prop : document.objects) {
            // The pressed prop is not a member of its own group, and locked members stay where
            // they are.
            if (prop.id != *hit && !prop.locked && before.contains(prop.id))
                m_groupStarts.push_back({prop.id, {prop.x, prop.y}});
        }
    }
    beginPropGesture(view);
}

void ViewportInput::pointerMove(Stage3DViewport& view, QPointF position, Qt::MouseButtons buttons)
{
    // While two fingers steer the camera, pointer moves are ignored.
    if (m_camera.twoFingerGestureOn())
        return;
    // After D ended the press, the copy still follows the pointer.
    if (m_pressSpent && !view.fields().pendingDuplicate)
        return;
    const std::optional<QPointF> previous = view.lastPointerPosition();
    view.setLastPointerPosition(position);
    // The first move after a press was forgotten only records the position, so the next offset is
    // not measured from a stale point.
    if (!previous)
        return;
    // With a pending duplicate the ghost follows the pointer and nothing else happens.
    if (view.fields().pendingDuplicate) {
        updateGhost(view, "move");
        return;
    }
    if (m_rotatingPropId) {
        rotationDragMove(view, position);
        return;
    }
    if (m_draggedPropId) {
        propDragMove(view, position);
        return;
    }
    // The order of checks is turn, drag, box; a press that started none of them moves the camera
    // by the offset since the last move.
    if (!m_box) {
        m_camera.dragCamera(position - *previous, buttons);
        return;
    }
    m_box->second = position;
    view.setSelectionBox(boxRect());
}

void ViewportInput::pointerUp(Stage3DViewport& view, QPointF position)
{
    // The guard and the editor gesture end before anything else, so neither can cut into the
    // release.
    m_pressGuard.disarm();
    endPropGesture();
    m_pressSpent = false;
    view.setLastPointerPosition(std::nullopt);
    const std::optional<QPointF> press = std::exchange(m_pressPosition, std::nullopt);
    const bool pressedOnProp = std::exchange(m_pressedOnProp, false);

    if (m_box) {
        const QRectF box = *boxRect();
        m_box.reset();
        view.setSelectionBox(std::nullopt);
        // A box whose width and height are both under kMinimumBoxPixels is a click, not a marquee.
        if (std::max(box.width(), box.height()) >= kMinimumBoxPixels)
            applyMarquee(view, box);
        else if (!m_boxWithShift)
            // A click on the floor in multi-select mode.
            m_controller->clearSelection();
        return;
    }

    if (m_rotatingPropId) {
        // liveStep reads m_rotatingPropId, so the step is taken before it is cleared.
        EditorCommandPtr turn = liveStep();
        m_rotatingPropId.reset();
        if (turn)
            m_controller->executeCommand(std::move(turn));
        return;
    }

    if (!press || !m_draggedPropId) {
        m_draggedPropId.reset();
        m_groupStarts.clear();
        // A short click that hit no prop clears the selection; one that hit a prop, including a
        // Shift toggle, leaves it.
        if (press && QLineF(*press, position).length() < kClickTravelPixels && !pressedOnProp)
            m_controller->clearSelection();
        return;
    }
    // A click that wobbled: everything goes back exactly, nothing is
    // recorded.
    EditorCommandPtr moves;
    // The travel is measured from press to release, so a drag that comes back near its start also
    // counts as a click and is put back.
    if (QLineF(*press, position).length() < kClickTravelPixels)
        putBackLive();
    else
        moves = liveStep();
    // Cleared only after liveStep or putBackLive used them.
    m_draggedPropId.reset();
    m_groupStarts.clear();
    if (moves)
        m_controller->executeCommand(std::move(moves));
}

void ViewportInput::pointerHover(Stage3DViewport& view, QPointF position)
{
    view.setLastPointerPosition(position);
    if (view.fields().pendingDuplicate)
        updateGhost(view, "hover");
}

void ViewportInput::updateGhost(Stage3DViewport& view, const char* context)
{
    try {
        // A failure to sync the ghost is logged with where it came from, and the view is still
        // repainted.
        view.syncGhostNode();
    } catch (...) {
        devLog(QStringLiteral("[Vellomar] _syncGhostNode error (%1): %2")
                   .arg(QString::fromLatin1(context), errorText(std::current_exception())));
    }
    view.update();
}

void ViewportInput::propDragMove(Stage3DViewport& view, QPointF position)
{
    const std::optional<ScenePoint> point = snappedFloorPoint(view, position);
    // Off the floor, or in an empty view, the prop stays where the last move put it.
    if (!point)
        return;
    // The prop's centre goes where the pointer is; the grab offset is not
    // kept. The group follows by the same displacement, unsnapped.
    m_controller->movePropsLive(dragPlacements(*m_draggedPropId, m_groupStarts, *point));
}

std::vector<EditorController::LivePlacement> ViewportInput::dragPlacements(
    const QString& dragged, const std::vector<GroupStart>& group, ScenePoint to) const
{
    // All in one live move: one new document per pointer move, whatever
    // the size of the group.
    std::vector<EditorController::LivePlacement> placements;
    placements.reserve(group.size() + 1);
    placements.push_back({dragged, to.x, to.y});
    for (const GroupStart& member : group)
        placements.push_back({member.id, to.x - m_dragStart.x + member.start.x, to.y - m_dragStart.y + member.start.y});
    return placements;
}

void ViewportInput::rotationDragMove(Stage3DViewport& view, QPointF position)
{
    const PropInstance* prop = findProp(*m_rotatingPropId);
    const QSizeF size = view.viewSize();
    if (!prop || size.isEmpty())
        return;
    const std::optional<QPointF> anchor = propAnchorScreenPos(*prop, ScreenProjection(view.currentCamera(), size));
    if (!anchor)
        return;
    // Radians to degrees. Example: grabbed straight above the anchor (angle 0) and moved to its
    // right (π/2): 90° are added to the start degrees.
    const double turned = (angleAround(*anchor, position) - m_rotateStartAngle) * 180.0 / std::numbers::pi;
    m_controller->rotatePropLive(prop->id, normalizeRotation(m_rotateStartDegrees + turned));
}

void ViewportInput::applyMarquee(Stage3DViewport& view, const QRectF& box)
{
    const QSizeF size = view.viewSize();
    if (size.isEmpty())
        return;
    const ScreenProjection projection(view.currentCamera(), size);
    std::vector<QString> inside;
    for (const PropInstance& prop : m_controller->state().document().objects) {
        const std::optional<QPointF> anchor = propAnchorScreenPos(prop, projection);
        // The box includes its left and top edges but not its right and bottom; props whose anchor
        // does not project are skipped, locked ones are not.
        if (anchor && box.left() <= anchor->x() && anchor->x() < box.right() && box.top() <= anchor->y()
            && anchor->y() < box.bottom())
            inside.push_back(prop.id);
    }
    // The marquee adds to the selection and never replaces it.
    if (!inside.empty())
        m_controller->addToSelection(inside);
}

// ---------------------------------------------------------------- keys

bool ViewportInput::claimsKeyPress(const QKeyEvent& event) const
{
    // Shortcut chords are never claimed, not even walking keys held with Control.
    if (leftToShortcuts(event))
        return false;
    const int key = event.key();
    // Only walking keys claim their repeats: holding [ turns the prop once and holding Delete
    // deletes once.
    if (event.isAutoRepeat())
        return ViewportCameraInput::isWalkingKey(key);
    switch (key) {
    case Qt::Key_Escape:
        // Escape is claimed only while a duplicate is pending; otherwise it is left to the rest of
        // the screen.
        return m_controller->state().pendingDuplicate.has_value();
    case Qt::Key_BracketLeft:
    case Qt::Key_BracketRight:
    case Qt::Key_Delete:
    case Qt::Key_Backspace:
        return true;
    default:
        // D lands here as a walking key, so it is always claimed.
        return ViewportCameraInput::isWalkingKey(key);
    }
}

bool ViewportInput::keyPress(const QKeyEvent& event)
{
    if (!claimsKeyPress(event))
        return false;
    if (event.isAutoRepeat()) {
        // A held walking key (claimsKeyPress took no other repeat).
        m_camera.repeatKey(event.key());
        return true;
    }
    switch (event.key()) {
    case Qt::Key_Escape:
        m_controller->clearPendingDuplicate();
        return true;
    case Qt::Key_D:
        // D toggles the pending duplicate while a prop is selected.
        if (m_controller->state().selectedPropId()) {
            if (m_controller->state().pendingDuplicate)
                m_controller->clearPendingDuplicate();
            else
                m_controller->startDuplicate();
            return true;
        }
        break; // walks right
    case Qt::Key_BracketLeft:
        rotateSelectedProp(-kKeyRotationDegrees);
        return true;
    case Qt::Key_BracketRight:
        rotateSelectedProp(kKeyRotationDegrees);
        return true;
    case Qt::Key_Delete:
    case Qt::Key_Backspace:
        deleteSelectedProp();
        return true;
    default:
        break;
    }
    // Only walking keys get this far.
    return m_camera.keyPress(event);
}

void ViewportInput::rotateSelectedProp(double deltaDegrees)
{
    const std::optional<QString> id = m_controller->state().selectedPropId();
    const PropInstance* prop = id ? findProp(*id) : nullptr;
    if (!prop || prop->locked)
        return;
    // The command gets the prop's current degrees and the step, so [ and ] turn by
    // kKeyRotationDegrees from wherever the prop stands.
    m_controller->executeCommand(std::make_shared<RotateObjectCommand>(prop->id, prop->rotationDegrees, deltaDegrees));
}

void ViewportInput::deleteSelectedProp()
{
    const std::optional<QString> id = m_controller->state().selectedPropId();
    const PropInstance* prop = id ? findProp(*id) : nullptr;
    if (!prop || prop->locked)
        return;
    m_controller->executeCommand(std::make_shared<DeleteObjectCommand>(*prop));
    // The selection is cleared after the command, so the deleted id does not stay selected.
    m_controller->clearSelection();
}

// ---------------------------------------------------------------- helpers

std::optional<ScenePoint> ViewportInput::snappedFloorPoint(const Stage3DViewport& view, QPointF position) const
{
    const QSizeF size = view.viewSize();
    if (size.isEmpty())
        return std::nullopt;
    const std::optional<ScenePoint> point = raycastToGroundPlane(position, size, m_cameraState->state());
    // Without snapping, or when the ray misses the floor, the raw point comes back.
    if (!point || !m_snapEnabled->state())
        return point;
    // The grid starts at the bay's left edge, half the bay's width in metres left of the centre: a
    // 30-yard bay gives -(30 × kMetersPerYard) / 2.
    const double leftEdge = -(view.fields().bay.widthYards * kMetersPerYard) / 2.0;
    return snapToGrid(*point, gridStepMeters(m_gridUnit->state()), leftEdge);
}

const PropInstance* ViewportInput::findProp(const QString& id) const
{
    return findIn(m_controller->state().document(), id);
}

std::optional<QRectF> ViewportInput::boxRect() const
{
    if (!m_box)
        return std::nullopt;
    // Normalized so that a drag up or to the left still gives a positive width and height.
    return QRectF(m_box->first, m_box->second).normalized();
}

} // namespace vellomar
