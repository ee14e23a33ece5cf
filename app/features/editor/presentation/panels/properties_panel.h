#pragma once

// The left column's panel while props are selected. With one prop it shows
// the single-prop panel: number, position and turn, hard cover and required
// hits or the target faces, the array tool, the lock and delete. With more
// than one it shows the multi-selection panel handed to it. Every change is
// one undoable command run through the editor controller.

#include "features/library/domain/library_prop.h"
#include "features/stages/domain/prop_run.h"
#include "features/stages/domain/stage_scene.h"

#include "features/editor/presentation/panels/number_field.h"

#include "core/state/provider_container.h"

#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QStackedWidget;

namespace vellomar {

class ArraySection;
class EditorCommand;
class EditorController;
struct EditorState;
class IconTextRow;
class PanelIconButton;
class PropLibraryRepository;
class SmallButton;
class TargetFacesSection;
class HardCoverButton;
class AddFacesButton;
class PanelButton;

// Asked to edit a run from the single-prop panel ("Edit run").
using EditRunHandler = std::function<void(const PropRun& run)>;

// The panel for one selected prop. One panel serves while the selection
// moves from prop to prop: its fields then follow the new prop, except a
// field being typed in, which keeps what the user typed.
class PropPanel : public QWidget {
    Q_OBJECT
public:
    PropPanel(ProviderContainer& container, const PropInstance& prop, const StageScene& scene,
        QWidget* parent = nullptr);

    // The prop (as edited now, or another one) and the document it is in.
    void setProp(const PropInstance& prop, const StageScene& scene);
    const PropInstance& prop() const { return m_prop; }

    void setEditRunHandler(EditRunHandler handler) { m_editRun = std::move(handler); }
    // Hides the panel and deletes it later; it commits nothing more.
    void dismiss();

    // Commit what the field holds, as on Enter. Each records at most one
    // undo step and nothing for text that did not change since the panel
    // filled it or that names the present value; a number its field refuses
    // (not a number, off the bay) records nothing and the field says why.
    void commitName(const QString& text);
    void commitX(const QString& text);
    void commitY(const QString& text);
    void commitRotation(const QString& text);

    QLineEdit* nameField() const { return m_name; }
    QLineEdit* xField() const { return m_x; }
    QLineEdit* yField() const { return m_y; }
    QLineEdit* rotationField() const { return m_rotation; }
    QLabel* titleLabel() const { return m_title; }
    ArraySection* arraySection() const { return m_array; }
    TargetFacesSection* facesSection() const { return m_faces; }

    // Metres in yards with two decimals.
    static QString formatYards(double meters);

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    enum Field { nameField_, xField_, yField_, rotationField_, fieldCount };

    void build();
    PanelLineEdit* fieldOf(Field field) const;
    QString textFromProp(Field field) const;
    void refill(bool force);
    void commit(Field field);
    // Shows the prop's value in the field, as what it holds now.
    void settle(Field field);
    void commitPosition(const QString& text, bool isX);
    void rotateBy(double degrees);
    void changeHits(int step);
    void setHardCover(const std::optional<QString>& pattern);
    void toggleLock();
    void deleteProp();
    void editRun();
    void execute(std::shared_ptr<const EditorCommand> command);

    ProviderContainer& m_container;
    std::shared_ptr<EditorController> m_controller;
    std::shared_ptr<PropLibraryRepository> m_library;
    PropInstance m_prop;
    std::optional<LibraryProp> m_libraryProp;
    EditRunHandler m_editRun;
    std::vector<PropRun> m_runs;
    bool m_dismissed = false;
    // The text each field was last filled with from the prop.
    QString m_filled[fieldCount];

    QLabel* m_title = nullptr;
    PanelLineEdit* m_name = nullptr;
    PanelButton* m_editRunButton = nullptr;
    NumberField* m_x = nullptr;
    NumberField* m_y = nullptr;
    NumberField* m_rotation = nullptr;
    std::vector<SmallButton*> m_rotateButtons;
    TargetFacesSection* m_faces = nullptr;
    QWidget* m_hardCover = nullptr;
    std::vector<HardCoverButton*> m_hardCoverButtons;
    QWidget* m_hits = nullptr;
    QLabel* m_hitsValue = nullptr;
    AddFacesButton* m_addFaces = nullptr;
    ArraySection* m_array = nullptr;
    IconTextRow* m_lock = nullptr;
    IconTextRow* m_delete = nullptr;
};

// Shows nothing, the single-prop panel or the multi-selection panel, by the
// editor's selection.
class PropertiesPanel : public QWidget {
    Q_OBJECT
public:
    enum class Showing { nothing, singleProp, multiSelection };

    explicit PropertiesPanel(ProviderContainer& container, QWidget* parent = nullptr);

    Showing showing() const { return m_showing; }
    // The single-prop panel while one prop is shown, else null.
    PropPanel* propPanel() const { return m_propPanel; }

    // The panel shown while two or more props are selected (it watches the
    // editor itself); the panel takes it over. Until one is given an empty
    // place stands in.
    void setMultiSelectionPanel(QWidget* panel);
    QWidget* multiSelectionPlace() const { return m_multi; }

    // What "Edit run" calls with the prop's run, for this and later
    // single-prop panels. Without a handler the button does nothing.
    void setEditRunHandler(EditRunHandler handler);

private:
    void onState(const EditorState& state);

    ProviderContainer& m_container;
    std::shared_ptr<EditorController> m_controller;
    QStackedWidget* m_pages = nullptr;
    QWidget* m_empty = nullptr;
    QWidget* m_single = nullptr;
    QWidget* m_multi = nullptr;
    PropPanel* m_propPanel = nullptr;
    EditRunHandler m_editRun;
    Showing m_showing = Showing::nothing;
};

} // namespace vellomar
