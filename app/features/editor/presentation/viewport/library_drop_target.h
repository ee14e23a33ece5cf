#pragma once

// The area around the 3D view on which library props are dropped. While a
// card from the library drawer hovers over it, it holds the dragged prop and
// the pointer's position in its own coordinates (the editor screen hands
// both to the view, which shows the placement ghost); leaving clears them;
// a drop places the prop at the floor point under the pointer (on the grid
// when snapping is on) with the next free number, as one undo step, reading
// the camera, the snapping switch, the grid unit and the document at that
// moment.

#include "features/library/domain/library_prop.h"
#include "features/stages/domain/stage_scene.h"

#include "core/state/provider_container.h"

#include <QPointF>
#include <QWidget>

#include <optional>

namespace vellomar {

class LibraryDropTarget : public QWidget {
    Q_OBJECT
public:
    explicit LibraryDropTarget(ProviderContainer& container, QWidget* parent = nullptr);

    // The library prop hovering over the area, and where; both none when no
    // drag hovers.
    const std::optional<LibraryProp>& draggedProp() const { return m_draggedProp; }
    const std::optional<QPointF>& dragPoint() const { return m_dragPoint; }

Q_SIGNALS:
    // The dragged prop or the drag point changed.
    void dragChanged();
    // A drop placed `prop` (as added to the document).
    void propDropped(const PropInstance& prop);

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void setDrag(std::optional<LibraryProp> prop, std::optional<QPointF> point);
    // The area's size, or none before it has been laid out.
    std::optional<QSizeF> viewportSize() const;

    ProviderContainer& m_container;
    std::optional<LibraryProp> m_draggedProp;
    std::optional<QPointF> m_dragPoint;
};

} // namespace vellomar
