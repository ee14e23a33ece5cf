#pragma once

// The stage editor's app-bar controls after the save status chip, its
// stage settings menu with the grid spacing and change-bay flows, and the
// screen's keyboard shortcuts (L, undo, redo, select all).
//
// Undo and redo by key in a text field of the screen follow one rule: the
// field's own typing first, while it has any to undo (or redo), then the
// stage's.
//
// The run drawing buttons and the export entry belong to features built
// elsewhere: the toolbar asks for them through signals and is told the run
// drawing state through setRunDraftKitId.

#include "features/editor/domain/editor_state.h"
#include "features/editor/domain/prop_group.h"

#include "core/state/provider_container.h"

#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>
#include <vector>

class QHBoxLayout;
class QMenu;
class QShortcut;

namespace vellomar {

class EditorController;
class IconButton;
class StageEditorScreen;

// The entries of the stage settings menu, in menu order.
enum class StageAction { changeBay, toggleLabels, toggleGrid, gridSpacing, exportStage, stageInfo, toggleViewpoints };

// What one menu entry shows.
struct StageMenuEntry {
    // Empty for a divider.
    std::optional<StageAction> action;
    QString title;
};

// One shortcut of the screen: its keys and what it does.
enum class ShortcutIntent { toggleLibrary, undo, redo, selectAll };

class EditorToolbar : public QObject {
    Q_OBJECT
public:
    // The kits the two run drawing buttons draw with.
    static QString faultLineKitId() { return QStringLiteral("fault-line-standard"); }
    static QString wallKitId() { return QStringLiteral("wall-standard"); }

    // Fills `row` (the app bar's toolbar layout, inside `bar`) and installs
    // the shortcuts on `screen`.
    EditorToolbar(StageEditorScreen& screen, ProviderContainer& container, QHBoxLayout* row, QWidget* bar);
    ~EditorToolbar() override;

    // The run drawing state: the kit id of the run being drawn, none when no
    // run is drawn. The run tools keep it current.
    void setRunDraftKitId(std::optional<QString> kitId);
    const std::optional<QString>& runDraftKitId() const { return m_runDraftKitId; }

    // The stage settings menu as it shows now (compact or not).
    std::vector<StageMenuEntry> stageMenuEntries() const;
    // Builds the stage settings menu for the present state (for showing).
    QMenu* buildStageMenu(QWidget* parent) const;
    // Runs one entry of the stage settings menu.
    void runStageAction(StageAction action);
    // The entries of the select-by-type menu for the present document,
    // counted at each call (when the menu opens).
    std::vector<PropGroupCount> propGroups() const;
    QMenu* buildSelectByTypeMenu(QWidget* parent) const;

    // The actions behind the buttons.
    void switchCameraMode();
    void toggleRunTool(const QString& kitId);
    void runShortcut(ShortcutIntent intent);
    // The change-bay flow: asks for a bay, asks before moving props that
    // fall outside it, changes the bay as one undo step and fits the camera
    // to it. Ends quietly when a dialog is dismissed or the screen goes.
    QCoro::Task<void> changeBay();
    // Asks for the grid unit; the chosen one becomes the editor's.
    QCoro::Task<void> chooseGridSpacing();
    QCoro::Task<void> showStageInfo();

    // The controls, in row order, for tests and the screen.
    IconButton* stageInfoButton() const { return m_stageInfo; }
    IconButton* undoButton() const { return m_undo; }
    IconButton* redoButton() const { return m_redo; }
    IconButton* duplicateButton() const { return m_duplicate; }
    IconButton* cameraModeButton() const { return m_cameraMode; }
    IconButton* snapButton() const { return m_snap; }
    IconButton* multiSelectButton() const { return m_multiSelect; }
    IconButton* selectAllButton() const { return m_selectAll; }
    IconButton* selectByTypeButton() const { return m_selectByType; }
    IconButton* faultLineButton() const { return m_faultLine; }
    IconButton* wallButton() const { return m_wall; }
    IconButton* viewpointsButton() const { return m_viewpoints; }
    IconButton* settingsButton() const { return m_settings; }
    const std::vector<QShortcut*>& shortcuts() const { return m_shortcuts; }

Q_SIGNALS:
    // A run tool button asks to start drawing with `kitId` (also while
    // another kit's run is drawn) ...
    void runDrawStartRequested(const QString& kitId);
    // ... or to stop drawing the run of its own kit.
    void runDrawCancelRequested();
    // "Export stage" was chosen.
    void exportRequested();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void refresh();
    void addShortcut(const QKeySequence& keys, ShortcutIntent intent);
    void popUpStageMenu();
    void popUpSelectByTypeMenu();

    StageEditorScreen& m_screen;
    ProviderContainer& m_container;
    std::shared_ptr<EditorController> m_controller;
    std::optional<QString> m_runDraftKitId;
    bool m_flowRunning = false;

    IconButton* m_stageInfo = nullptr;
    IconButton* m_undo = nullptr;
    IconButton* m_redo = nullptr;
    IconButton* m_duplicate = nullptr;
    IconButton* m_cameraMode = nullptr;
    IconButton* m_snap = nullptr;
    IconButton* m_multiSelect = nullptr;
    IconButton* m_selectAll = nullptr;
    IconButton* m_selectByType = nullptr;
    IconButton* m_faultLine = nullptr;
    IconButton* m_wall = nullptr;
    IconButton* m_viewpoints = nullptr;
    IconButton* m_settings = nullptr;
    std::vector<QShortcut*> m_shortcuts;
};

} // namespace vellomar
