#pragma once

// The single-prop panel's collapsible "Array" section: copies of the prop in
// a row along a direction seen from the present view, or in a fan on an arc
// about a pivot in front of the prop. Its choices live as long as the panel
// and are never stored.

#include "features/editor/domain/prop_array.h"
#include "features/stages/domain/stage_scene.h"

#include "core/state/notifier.h"
#include "core/state/provider_container.h"

#include <QWidget>

#include <memory>
#include <vector>

class QLabel;
class QSlider;

namespace vellomar {

class Chip;
class EditorController;
class IconTextRow;
class NumberField;
class PanelButton;
class SegmentedChoice;
class SmallButton;
struct CameraState;

class ArraySection : public QWidget {
    Q_OBJECT
public:
    enum class Kind { row, fan };
    enum class Direction { away, toward, left, right };

    static constexpr int kMinCopies = 2;
    static constexpr int kMaxCopies = 24;

    explicit ArraySection(ProviderContainer& container, QWidget* parent = nullptr);
    void setProp(const PropInstance& prop);
    // The bay of the stage: a distance in the array is at most its longer
    // side.
    void setBay(const Bay& bay);

    bool isExpanded() const { return m_expanded; }
    void setExpanded(bool expanded);
    Kind kind() const { return m_kind; }
    void setKind(Kind kind);
    int copies() const { return m_copies; }
    void setCopies(int copies);
    ArraySpacing spacing() const { return m_spacing; }
    void setSpacing(ArraySpacing spacing);
    Direction direction() const { return m_direction; }
    void setDirection(Direction direction);
    int sweep() const { return m_sweep; }
    // Rounded to a multiple of 15 within 15 .. 360.
    void setSweep(int degrees);
    bool opensRight() const { return m_opensRight; }
    void setOpensRight(bool right);

    // Places the copies as the section is set up, seen from `camera`. Gives
    // the number of copies made: 0 for a locked prop or a distance its field
    // refuses (which then says why).
    int place(const CameraState& camera);

    IconTextRow* header() const { return m_header; }
    QWidget* body() const { return m_body; }
    SegmentedChoice* kindChoice() const { return m_kindChoice; }
    SmallButton* fewerButton() const { return m_fewer; }
    SmallButton* moreButton() const { return m_more; }
    QLabel* copiesText() const { return m_copiesText; }
    SegmentedChoice* spacingChoice() const { return m_spacingChoice; }
    QLabel* distanceLabel() const { return m_distanceLabel; }
    NumberField* distanceField() const { return m_distance; }
    // The chips Right, Left, Away, Toward you.
    Chip* directionChip(int index) const { return m_directionChips.at(std::size_t(index)); }
    NumberField* radiusField() const { return m_radius; }
    SegmentedChoice* opensChoice() const { return m_opensChoice; }
    QLabel* sweepText() const { return m_sweepText; }
    QSlider* sweepSlider() const { return m_sweepSlider; }
    PanelButton* placeButton() const { return m_place; }
    QLabel* lockedNote() const { return m_lockedNote; }

private:
    void refresh();

    std::shared_ptr<EditorController> m_controller;
    std::shared_ptr<StateCell<CameraState>> m_camera;
    PropInstance m_prop;
    Bay m_bay;

    bool m_expanded = false;
    Kind m_kind = Kind::row;
    int m_copies = 4;
    ArraySpacing m_spacing = ArraySpacing::gap;
    Direction m_direction = Direction::right;
    int m_sweep = 90;
    bool m_opensRight = true;

    IconTextRow* m_header = nullptr;
    QWidget* m_body = nullptr;
    SegmentedChoice* m_kindChoice = nullptr;
    SmallButton* m_fewer = nullptr;
    SmallButton* m_more = nullptr;
    QLabel* m_copiesText = nullptr;
    QWidget* m_rowBox = nullptr;
    SegmentedChoice* m_spacingChoice = nullptr;
    QLabel* m_distanceLabel = nullptr;
    NumberField* m_distance = nullptr;
    std::vector<Chip*> m_directionChips;
    QWidget* m_fanBox = nullptr;
    NumberField* m_radius = nullptr;
    SegmentedChoice* m_opensChoice = nullptr;
    QLabel* m_sweepText = nullptr;
    QSlider* m_sweepSlider = nullptr;
    PanelButton* m_place = nullptr;
    QLabel* m_lockedNote = nullptr;
};

} // namespace vellomar
