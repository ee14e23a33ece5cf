#pragma once

// The target faces of the single-prop panel: the button that puts the first
// stack of faces on a target, and the section that lists a target's faces
// as cards, highest first, each edited through the face commands.

#include "features/editor/domain/geometry.h"
#include "features/library/domain/library_prop.h"
#include "features/stages/domain/stage_scene.h"

#include "core/state/provider_container.h"

#include <QWidget>

#include <memory>
#include <optional>
#include <vector>

class QComboBox;
class QLabel;

namespace vellomar {

class EditorCommand;
class EditorController;
class PanelButton;
class PanelIconButton;
class SegmentedChoice;
class SmallButton;

// A new face under `faces`: a fresh id, `type`, one stacking step under the
// lowest face (or at the first face's place when there are none), no roll
// and no hard cover; a paper face needs the library prop's hits (2 when it
// asks for none), a no-shoot none.
TargetFace stackedFace(const std::vector<TargetFace>& faces, const LibraryProp& library, TargetFaceType type,
    const std::optional<FaceMount>& mount);

// The first stack of a target: the top face (a no-shoot for an unscored
// target or steel, else paper) at the first face's place with the prop's
// own hits and hard cover, and a paper face under it.
std::vector<TargetFace> firstFaceStack(
    const PropInstance& prop, const LibraryProp& library, const std::optional<FaceMount>& mount);

// "Add faces (stack / roll)": puts the first stack on the prop, one undo
// step.
class AddFacesButton : public QWidget {
    Q_OBJECT
public:
    explicit AddFacesButton(ProviderContainer& container, QWidget* parent = nullptr);
    void setProp(const PropInstance& prop, const LibraryProp& library);
    PanelButton* button() const { return m_button; }

private:
    void add();

    ProviderContainer& m_container;
    std::shared_ptr<EditorController> m_controller;
    PanelButton* m_button;
    PropInstance m_prop;
    LibraryProp m_library;
};

class FaceCard;

// The header with "+ Face" and "+ NS", the hint and one card per face.
class TargetFacesSection : public QWidget {
    Q_OBJECT
public:
    explicit TargetFacesSection(ProviderContainer& container, QWidget* parent = nullptr);
    void setProp(const PropInstance& prop, const LibraryProp& library, StageSport sport);

    // The cards in the order shown (highest face first).
    std::vector<FaceCard*> cards() const;
    QLabel* hint() const { return m_hint; }
    SmallButton* addPaperButton() const { return m_addPaper; }
    SmallButton* addNoShootButton() const { return m_addNoShoot; }

private:
    void addFace(TargetFaceType type);

    ProviderContainer& m_container;
    std::shared_ptr<EditorController> m_controller;
    PropInstance m_prop;
    LibraryProp m_library;
    QLabel* m_hint;
    SmallButton* m_addPaper;
    SmallButton* m_addNoShoot;
    QWidget* m_cardBox;
    std::vector<FaceCard*> m_cards;
};

// One face: type, duplicate and delete; elevation; roll; front/back order
// (with two faces or more); hits (paper only); hard cover.
class FaceCard : public QWidget {
    Q_OBJECT
public:
    FaceCard(ProviderContainer& container, QWidget* parent = nullptr);
    void setFace(const PropInstance& prop, const LibraryProp& library, const TargetFace& face);
    const TargetFace& face() const { return m_face; }

    SegmentedChoice* typeChoice() const { return m_type; }
    PanelIconButton* duplicateButton() const { return m_duplicate; }
    PanelIconButton* deleteButton() const { return m_delete; }
    SmallButton* elevationDown() const { return m_lower; }
    SmallButton* elevationUp() const { return m_raise; }
    QLabel* elevationText() const { return m_elevation; }
    // The roll buttons -45, -5, +5, +45.
    SmallButton* rollButton(int index) const { return m_roll.at(std::size_t(index)); }
    QLabel* rollText() const { return m_rollText; }
    QWidget* orderRow() const { return m_orderRow; }
    SmallButton* sendBehindButton() const { return m_behind; }
    SmallButton* bringForwardButton() const { return m_forward; }
    QLabel* orderText() const { return m_orderText; }
    QWidget* hitsRow() const { return m_hitsRow; }
    SmallButton* hitsDown() const { return m_fewer; }
    SmallButton* hitsUp() const { return m_more; }
    QLabel* hitsText() const { return m_hits; }
    QComboBox* hardCoverBox() const { return m_hardCover; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void execute(std::shared_ptr<const EditorCommand> command);
    void chooseType(int index);
    void duplicate();
    void moveBy(double meters);
    void rollBy(double degrees);
    void changeHits(int step);
    void reorder(int step);
    void chooseHardCover(int index);

    ProviderContainer& m_container;
    std::shared_ptr<EditorController> m_controller;
    PropInstance m_prop;
    LibraryProp m_library;
    TargetFace m_face;

    SegmentedChoice* m_type;
    PanelIconButton* m_duplicate;
    PanelIconButton* m_delete;
    SmallButton* m_lower;
    SmallButton* m_raise;
    QLabel* m_elevation;
    std::vector<SmallButton*> m_roll;
    QLabel* m_rollText;
    QWidget* m_orderRow;
    SmallButton* m_behind;
    SmallButton* m_forward;
    QLabel* m_orderText;
    QWidget* m_hitsRow;
    SmallButton* m_fewer;
    SmallButton* m_more;
    QLabel* m_hits;
    QComboBox* m_hardCover;
};

} // namespace vellomar
