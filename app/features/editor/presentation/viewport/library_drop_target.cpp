/*
 * Accepts drags carrying a library prop as copies and keeps the hovered prop and point for
 * listeners of dragChanged. On a drop it has dropLibraryProp place the prop using the current
 * camera, snap and grid unit, then emits propDropped with what was added.
 */
#include "features/editor/presentation/viewport/library_drop_target.h"

#include "features/editor/application/editor_controller.h"
#include "features/editor/application/library_drop.h"
#include "features/editor/application/view_settings.h"
#include "features/library/presentation/library_prop_drag.h"

#include <QDragEnterEvent>
#include <QDragLeaveEvent>
#include <QDragMoveEvent>
#include <QDropEvent>

namespace vellomar {

LibraryDropTarget::LibraryDropTarget(ProviderContainer& container, QWidget* parent)
    : QWidget(parent), m_container(container)
{
    setAcceptDrops(true);
}

void LibraryDropTarget::dragEnterEvent(QDragEnterEvent* event)
{
    // A drag without a library prop is refused here, and dragMoveEvent refuses it too, since no
    // prop was stored.
    std::optional<LibraryProp> prop = libraryPropFromMimeData(event->mimeData());
    if (!prop) {
        event->ignore();
        return;
    }
    event->setDropAction(Qt::CopyAction);
    event->accept();
    setDrag(std::move(prop), event->position());
}

void LibraryDropTarget::dragMoveEvent(QDragMoveEvent* event)
{
    if (!m_draggedProp) {
        event->ignore();
        return;
    }
    event->setDropAction(Qt::CopyAction);
    event->accept();
    setDrag(m_draggedProp, event->position());
}

void LibraryDropTarget::dragLeaveEvent(QDragLeaveEvent* event)
{
    event->accept();
    setDrag(std::nullopt, std::nullopt);
}

void LibraryDropTarget::dropEvent(QDropEvent* event)
{
    // What is dropped is read from the drop itself, not from the hover.
    const std::optional<LibraryProp> prop = libraryPropFromMimeData(event->mimeData());
    const QPointF point = event->position();
    // A widget of zero width or height gives no size, and the drop is then ignored.
    const std::optional<QSizeF> size = viewportSize();
    std::optional<PropInstance> added;
    if (prop && size) {
        event->setDropAction(Qt::CopyAction);
        event->accept();
        DropContext context;
        context.camera = m_container.get(cameraStateProvider).state();
        context.snapEnabled = m_container.get(snapEnabledProvider).state();
        context.gridUnit = m_container.get(gridUnitProvider).state();
        added = dropLibraryProp(m_container.get(editorControllerProvider), *prop, point, *size, context);
    } else {
        event->ignore();
    }
    // The hover is cleared before propDropped, so listeners handling the new prop see no drag.
    setDrag(std::nullopt, std::nullopt);
    // When dropLibraryProp places nothing, no signal follows.
    if (added)
        Q_EMIT propDropped(*added);
}

void LibraryDropTarget::setDrag(std::optional<LibraryProp> prop, std::optional<QPointF> point)
{
    // An unchanged prop and point emit nothing, so moves that stay on one point do not signal
    // again.
    if (prop == m_draggedProp && point == m_dragPoint)
        return;
    m_draggedProp = std::move(prop);
    m_dragPoint = point;
    Q_EMIT dragChanged();
}

std::optional<QSizeF> LibraryDropTarget::viewportSize() const
{
    if (size().isEmpty())
        return std::nullopt;
    return QSizeF(size());
}

} // namespace vellomar
