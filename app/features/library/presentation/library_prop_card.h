#pragma once

// A card of the library drawer: one row with a prop's 36-pixel picture, its
// name and its type label. Pressing and moving the pointer drags the prop to
// the editor's drop target under a raised tag.

#include "features/library/domain/library_prop.h"

#include "core/state/provider_container.h"

#include <QPixmap>
#include <QPoint>
#include <QWidget>

#include <optional>

class QLabel;
class QMimeData;

namespace vellomar {

class PropPicture;

class LibraryPropCard : public QWidget {
    Q_OBJECT
public:
    static constexpr int kPictureSide = 36;
    static constexpr int kTagPictureSide = 20;

    LibraryPropCard(ProviderContainer& container, const LibraryProp& prop, QWidget* parent = nullptr);

    const LibraryProp& prop() const { return m_prop; }
    PropPicture* picture() const { return m_picture; }
    // Whether a drag of this card is under way (the card is drawn faded).
    bool isDragging() const { return m_dragging; }

    // Left out of the list during its drag: goes once the drag has ended.
    void discardAfterDrag();

    // Colours its texts from the current colour scheme; the drawer calls it
    // when the theme changes.
    void restyle();

    // The drag data: the prop.
    QMimeData* dragData() const;
    // The raised tag the pointer carries: the small picture, a gap and the
    // name, with rounded corners.
    QPixmap dragTag() const;
    // Where the pointer holds the tag, from the tag's top-left corner: the
    // tag rides below and to the right of the pointer, clear of its arrow,
    // so that the drop ghost drawn at the pointer stays in sight.
    static constexpr QPoint kTagHotSpot{-16, -18};

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void startDrag();
    void setDragging(bool dragging);

    LibraryProp m_prop;
    PropPicture* m_picture;
    QLabel* m_name = nullptr;
    QLabel* m_type = nullptr;
    std::optional<QPoint> m_pressAt;
    bool m_dragging = false;
    bool m_discarded = false;
    bool m_hovered = false;
};

} // namespace vellomar
