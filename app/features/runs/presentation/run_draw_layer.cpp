/*
 * Draws a run as an overlay over the 3D view while the run draw controller holds a draft whose kit
 * is known, and hides itself otherwise. Presses become vertices, closing commits or double-click
 * commits. Pointer moves update the live endpoint. Escape, Return/Enter and Backspace cancel,
 * commit or remove the last vertex. A preview overlay is refreshed on every controller state and
 * every camera change.
 */
#include "features/runs/presentation/run_draw_layer.h"

#include "features/editor/application/editor_controller.h"
#include "features/editor/application/view_settings.h"
#include "features/library/data/prop_library_repository.h"
#include "features/runs/application/run_draw_controller.h"
#include "features/runs/application/run_kit_repository.h"
#include "features/runs/presentation/run_preview.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QTimer>
#include <QWheelEvent>

namespace vellomar {

RunDrawLayer::RunDrawLayer(ProviderContainer& container, QWidget* parent)
    : RunToolLayer(container, parent), m_controllerRef(container.read(runDrawControllerProvider)),
      m_controller(*m_controllerRef),
      m_preview(new RunPreviewOverlay(this))
{
    setObjectName(QStringLiteral("runDrawLayer"));
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    // It covers the 3D view: its focus ring goes just inside, as the view's.
    setProperty("focusRingInside", true);
    setCursor(Qt::CrossCursor);
    // The layer starts hidden; onState shows it once drawing begins.
    hide();
    m_controller.watch(this, [this](const RunDrawState& state) { onState(state); });
    cameraCell().listen(this, [this](const CameraState&) { refreshPreview(); });
}

void RunDrawLayer::onState(const RunDrawState& state)
{
    // Drawing with a kit id the repository does not know leaves the layer inactive.
    const bool active = state.isDrawing() && m_controller.kits().kitById(state.draft->kitId);
    if (active != m_active) {
        m_active = active;
        if (active) {
            // Clearing the last press keeps a click from before drawing began from pairing with
            // the first press into a double click.
            m_lastPress.reset();
            setGeometry(parentWidget() ? parentWidget()->rect() : rect());
            show();
            raise();
            // Ask for the keys once the layer has been drawn.
            QTimer::singleShot(0, this, [this] {
                // The delayed call checks again, since drawing may have ended before it runs.
                if (m_active && isVisible())
                    setFocus(Qt::OtherFocusReason);
            });
        } else {
            if (hasFocus())
                clearFocus();
            hide();
        }
    }
    refreshPreview();
}

void RunDrawLayer::refreshPreview()
{
    const RunDrawState& state = m_controller.state();
    if (!m_active || !state.draft)
        return;
    const RunKit* kit = m_controller.kits().kitById(state.draft->kitId);
    if (!kit)
        return;
    RunPreviewFields fields;
    fields.vertices = state.draft->vertices;
    fields.liveEndpoint = state.draft->liveEndpoint;
    fields.kit = *kit;
    fields.camera = cameraState();
    fields.libraryById = library().byId();
    // A draft being drawn is always previewed as an open run.
    fields.closed = false;
    m_preview->setFields(std::move(fields));
}

std::optional<ScenePoint> RunDrawLayer::resolve(const QPointF& position) const
{
    const RunDrawState& state = m_controller.state();
    const std::optional<ScenePoint> hit = groundAt(position);
    const RunKit* kit = state.draft ? m_controller.kits().kitById(state.draft->kitId) : nullptr;
    if (!hit || !kit)
        return std::nullopt;
    // No point when the pointer misses the ground or the kit is gone, so moves off the ground pass
    // nullopt to updateLive.
    return resolveRunDrawPoint(state.draft->vertices, *kit, *hit, pointerContext());
}

bool RunDrawLayer::isClosingPress(const QPointF& position) const
{
    const RunDrawState& state = m_controller.state();
    if (!state.draft || !m_controller.kits().kitById(state.draft->kitId))
        return false;
    const std::optional<ScenePoint> hit = groundAt(position);
    return hit && isRunClosingPress(state.draft->vertices, *hit, pointerContext());
}

void RunDrawLayer::press(const QPointF& position, qint64 timestamp)
{
    setFocus(Qt::MouseFocusReason);
    // Closing is checked before anything else, so a press on the closing point commits at once,
    // even as a second quick press.
    if (isClosingPress(position)) {
        m_controller.commit(true);
        return;
    }
    // Two presses closer together than kDoubleClickMs commit without adding a vertex. The time is
    // stored even then, so a quick third press counts as another double click.
    const bool doubleClick = m_lastPress && timestamp - *m_lastPress < kDoubleClickMs;
    m_lastPress = timestamp;
    if (doubleClick) {
        m_controller.commit();
        return;
    }
    if (const std::optional<ScenePoint> point = resolve(position))
        m_controller.addVertex(*point);
}

void RunDrawLayer::mousePressEvent(QMouseEvent* event)
{
    event->accept();
    press(event->position(), static_cast<qint64>(event->timestamp()));
}

void RunDrawLayer::mouseDoubleClickEvent(QMouseEvent* event)
{
    // The toolkit's own double click is the second press: the press times
    // decide, as for any other press.
    event->accept();
    press(event->position(), static_cast<qint64>(event->timestamp()));
}

void RunDrawLayer::mouseMoveEvent(QMouseEvent* event)
{
    event->accept();
    m_controller.updateLive(resolve(event->position()));
}

void RunDrawLayer::mouseReleaseEvent(QMouseEvent* event)
{
    // Releases are taken here so they do not reach the view below.
    event->accept();
}

void RunDrawLayer::wheelEvent(QWheelEvent* event)
{
    // The view gets no scrolling while a run is drawn.
    event->accept();
}

bool RunDrawLayer::event(QEvent* event)
{
    // The three keys of the drawing go to the layer even where a shortcut
    // of the editor claims them.
    if (event->type() == QEvent::ShortcutOverride) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Escape || key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Backspace) {
            // Accepting the override sends these keys on to keyPressEvent instead of the editor's
            // shortcuts.
            event->accept();
            return true;
        }
    }
    return RunToolLayer::event(event);
}

void RunDrawLayer::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Escape:
        // Auto-repeats are ignored but still accepted, so holding a key acts once; holding
        // Backspace removes only one vertex.
        if (!event->isAutoRepeat())
            m_controller.cancel();
        event->accept();
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (!event->isAutoRepeat())
            m_controller.commit();
        event->accept();
        return;
    case Qt::Key_Backspace:
        if (!event->isAutoRepeat())
            m_controller.removeLastVertex();
        event->accept();
        return;
    default:
        // Other keys are ignored so they travel on to the parent widgets.
        event->ignore();
    }
}

} // namespace vellomar
