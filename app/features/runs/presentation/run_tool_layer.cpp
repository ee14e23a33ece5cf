/*
 * Base of the run layers. The constructor reads the camera, grid unit, snapping flag, editor and
 * library from the container once and keeps the shared pointers, so later reads go through those
 * cells rather than the container. pointerContext and groundAt combine them for each event.
 */
#include "features/runs/presentation/run_tool_layer.h"

#include "features/editor/application/editor_controller.h"
#include "features/editor/application/view_settings.h"
#include "features/editor/domain/picking.h"
#include "features/library/data/prop_library_repository.h"

#include <QEvent>
#include <QGuiApplication>

namespace vellomar {

RunToolLayer::RunToolLayer(ProviderContainer& container, QWidget* parent)
    : QWidget(parent), m_camera(container.read(cameraStateProvider)), m_gridUnit(container.read(gridUnitProvider)),
      m_snapEnabled(container.read(snapEnabledProvider)), m_editor(container.read(editorControllerProvider)),
      m_library(container.read(propLibraryRepositoryProvider)),
      m_altProbe([] { return QGuiApplication::queryKeyboardModifiers().testFlag(Qt::AltModifier); })
{
    setAttribute(Qt::WA_NoSystemBackground);
    if (parent) {
        setGeometry(parent->rect());
        parent->installEventFilter(this);
    }
}

RunPointerContext RunToolLayer::pointerContext() const
{
    RunPointerContext context;
    context.snapEnabled = m_snapEnabled->state();
    context.gridStepMeters = gridStepMeters(m_gridUnit->state());
    // The grid origin is half the bay's width in metres, negated. A 40-yard bay gives 36.576 / 2 =
    // 18.288, so the origin is -18.288.
    context.gridOriginX = -(m_editor->state().document().bay.widthYards * 0.9144 / 2.0);
    context.altHeld = altHeld();
    return context;
}

std::optional<ScenePoint> RunToolLayer::groundAt(const QPointF& position) const
{
    // Uses the layer's own size, which the event filter keeps equal to the parent's.
    return raycastToGroundPlane(position, QSizeF(size()), cameraState());
}

bool RunToolLayer::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        setGeometry(parentWidget()->rect());
    return QWidget::eventFilter(watched, event);
}

} // namespace vellomar
