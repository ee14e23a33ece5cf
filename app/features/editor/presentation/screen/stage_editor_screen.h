#pragma once

// The screen on which one stage is edited. After its first frame it loads
// the stage into the app-wide EditorController (or a fresh default stage
// without an id), ends any run tool mode the last stage was left in and
// points the camera at it; it lays out the app bar, the side columns around
// the 3D view and the status bar; it saves the document
// 2 s after it turns dirty, shows the save status, writes the thumbnail and
// starts a synchronisation after each autosave, and saves a dirty document
// when the user leaves or the window closes.
//
// This screen is the only place that saves the document. A save that fails
// keeps the document dirty, says so and is tried again after the next
// change and on leaving; leaving with changes that could not be written asks
// before discarding them. A stage that cannot be read is never shown: the
// screen says so and leaves.

#include "features/editor/application/stage_autosave.h"
#include "features/editor/application/thumbnail_service.h"
#include "features/editor/domain/editor_state.h"
#include "features/editor/presentation/screen/editor_left_column.h"

#include "core/state/notifier.h"
#include "core/state/provider_container.h"

#include <QPointer>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

class QHBoxLayout;
class QLabel;
class QStackedWidget;

namespace vellomar {

class EditorController;
class IconButton;
class EditorStatusBar;
class LibraryDrawer;
class PropertiesPanel;
class EditorToolbar;
class ViewpointsPanel;
class SaveStatusChip;
class RunDrawController;
class RunDrawLayer;
class RunDrawPanel;
class RunEditController;
class RunEditLayer;
class RunEditPanel;
class Stage3DViewport;
class StageExporter;
struct CameraState;

class StageEditorScreen : public QWidget {
    Q_OBJECT
public:
    // Narrower windows get the compact layout.
    static constexpr int kCompactWidth = 600;
    static constexpr int kLeftColumnWidth = 280;
    static constexpr int kRightColumnWidth = 220;

    // Without `stageId` the screen edits a new default stage, which is written
    // only after its first edit.
    explicit StageEditorScreen(ProviderContainer& container, std::optional<QString> stageId = std::nullopt,
                               QWidget* parent = nullptr);
    // A dirty document is written without waiting (an armed autosave is
    // cancelled).
    ~StageEditorScreen() override;

    const std::optional<QString>& stageId() const { return m_stageId; }
    // The stage is loaded and shown; editing and saving have begun.
    bool isLoaded() const { return m_loaded; }

    SaveStatus saveStatus() const;
    // The text of the save status chip; empty while it is hidden.
    QString saveChipText() const;
    // The message shown after a save failed; empty when none is shown.
    QString saveFailureText() const;

    // The window is narrower than 600 logical pixels.
    bool isCompact() const { return m_compact; }

    bool isPanelShown() const { return m_panelShown; }
    void setPanelShown(bool shown);
    bool areLabelsShown() const { return m_labelsShown; }
    void setLabelsShown(bool shown);
    bool areViewpointsShown() const { return m_viewpointsShown; }
    void setViewpointsShown(bool shown);

    // The 3D view; null until the stage is loaded.
    Stage3DViewport* viewport() const { return m_viewport; }
    // The area around the 3D view that thumbnails and exports capture.
    QWidget* captureBoundary() const { return m_captureBoundary; }
    CaptureKey captureKey() const { return m_capture; }
    // The area around the 3D view that library props are dropped on.
    QWidget* dropTarget() const { return m_dropTarget; }
    // The 280-pixel column on the left (the library drawer, the run tools and
    // the properties panel go here) and the 220-pixel column on the right
    // (the viewpoints panel).
    QWidget* leftColumn() const { return m_leftColumn; }
    // The left column's pages, the first that applies shown: the run panels
    // (while a run is edited or drawn), the library drawer's place (nothing
    // selected), else the properties panel.
    QStackedWidget* leftPages() const { return m_leftColumn->pages(); }
    QWidget* libraryDrawerPlace() const { return m_leftColumn->libraryDrawerPlace(); }
    PropertiesPanel* propertiesPanel() const { return m_leftColumn->propertiesPanel(); }
    // The library drawer while the left column shows it; null otherwise.
    LibraryDrawer* libraryDrawer() const { return m_leftColumn->libraryDrawer(); }
    QWidget* rightColumn() const { return m_rightColumn; }
    // The viewpoints panel in the right column.
    ViewpointsPanel* viewpointsPanel() const { return m_viewpointsPanel; }
    // The app bar's actions after the save status chip: the toolbar.
    QHBoxLayout* toolbarLayout() const { return m_toolbar; }
    // The controls in that layout and the screen's shortcuts.
    EditorToolbar* toolbar() const { return m_toolbarActions; }
    EditorStatusBar* statusBar() const { return m_statusBar; }
    IconButton* backButton() const { return m_back; }
    IconButton* panelButton() const { return m_panelButton; }
    QString title() const;

    // Saving the present view: asks for a name ("Save View") and adds the
    // camera as a saved viewpoint, one undo step. Returns at once; the dialog
    // is a child of the screen.
    void saveCurrentView();

    // The toolbar's run drawing entry for the kit `kitId` (the wall kit or
    // the fault-line kit): cancels the drawing when a run of that kit is
    // being drawn, else starts drawing one (dropping any other draft).
    void toggleRunDrawing(const QString& kitId);
    // Starts editing the document's run `runId` (the properties panel's
    // "Edit run"); nothing when there is no such run.
    void editRun(const QString& runId);
    RunDrawPanel* runDrawPanel() const { return m_leftColumn->runDrawPanel(); }
    RunEditPanel* runEditPanel() const { return m_leftColumn->runEditPanel(); }
    RunDrawLayer* runDrawLayer() const { return m_runDrawLayer; }
    RunEditLayer* runEditLayer() const { return m_runEditLayer; }
    // Exporting the stage ("Export stage"): captures the 3D view, asks for a
    // JPEG or the one-page PDF and hands it to the system's sharing, showing
    // progress and failures. Returns at once; does nothing before the stage
    // is loaded or while an export runs.
    void exportStage();
    // Runs the exports; null before the first.
    StageExporter* exporter() const { return m_exporter; }

    // The back control: writes a dirty document first (waiting for a save
    // in flight), then pops the route, or goes to the stage list when there
    // is nothing to pop. When the write fails the user is asked whether to
    // discard the changes; keeping them stays on the screen.
    QCoro::Task<void> goBack();

    // Before the window closes: writes a dirty document (waiting for a save
    // in flight) and gives whether closing may go on; when the write fails
    // the user decides.
    QCoro::Task<bool> settleBeforeClose();

Q_SIGNALS:
    // The stage was loaded and is shown.
    void loaded();
    // The stage could not be read; the screen leaves.
    void openFailed();
    void compactChanged(bool compact);
    void viewpointsShownChanged(bool shown);

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void buildLayout();
    QCoro::Task<void> open();
    void onLoaded();
    void onEditorState(const EditorState& state);
    void updateLeftColumn();
    // Whether a run is being drawn or edited; the 3D view under the tool
    // then takes no keys.
    bool runToolActive() const;
    void updateViewCover();
    // When the focused control vanishes, the focus goes to focusHome: the
    // run tool's layer while one is active, else the 3D view.
    void onFocusChanged(QWidget* old, QWidget* now);
    // Soon, unless the focus is moved elsewhere first.
    void sendFocusHomeFrom(QWidget* forcedTo);
    QWidget* focusHome() const;
    // Hands the drop target's dragged prop and point to the 3D view.
    void updateDragFields();
    void refreshChip();
    void updateCompact();
    void updatePanelButton();
    void onAutosaved(const QString& stageId);
    void showSaveFailure(const QString& error);
    void hideSaveFailure();
    void addViewpoint(const QString& name);
    // Writes what is unsaved; on failure asks whether to discard it. Gives
    // whether leaving may go on.
    QCoro::Task<bool> settle();
    void leave();
    void restyle();
    // The run layers go over the 3D view; the toolbar's run buttons start
    // and stop drawing.
    void installRunTools();

    ProviderContainer& m_container;
    std::optional<QString> m_stageId;
    std::shared_ptr<EditorController> m_controller;
    std::shared_ptr<StateCell<CameraState>> m_camera;
    StageAutosave* m_autosave;
    std::shared_ptr<CaptureSource> m_captureSource;
    CaptureKey m_capture;

    bool m_firstFrameScheduled = false;
    bool m_loaded = false;
    bool m_leaving = false;
    bool m_compact = false;
    bool m_panelShown = true;
    bool m_labelsShown = true;
    bool m_viewpointsShown = false;
    SharedScene m_shownScene;

    QWidget* m_appBar = nullptr;
    IconButton* m_back = nullptr;
    IconButton* m_panelButton = nullptr;
    QLabel* m_title = nullptr;
    SaveStatusChip* m_chip = nullptr;
    QHBoxLayout* m_toolbar = nullptr;
    EditorToolbar* m_toolbarActions = nullptr;
    QWidget* m_failureBanner = nullptr;
    QLabel* m_failureText = nullptr;
    QStackedWidget* m_pages = nullptr;
    EditorLeftColumn* m_leftColumn = nullptr;
    QWidget* m_rightColumn = nullptr;
    ViewpointsPanel* m_viewpointsPanel = nullptr;
    QWidget* m_captureBoundary = nullptr;
    QWidget* m_dropTarget = nullptr;
    Stage3DViewport* m_viewport = nullptr;
    EditorStatusBar* m_statusBar = nullptr;
    std::shared_ptr<RunDrawController> m_runDraw;
    std::shared_ptr<RunEditController> m_runEdit;
    RunDrawLayer* m_runDrawLayer = nullptr;
    RunEditLayer* m_runEditLayer = nullptr;
    StageExporter* m_exporter = nullptr;
    // Where Qt moved the focus after the focused control vanished, until
    // the focus is sent home; none when it was not moved so.
    std::optional<QPointer<QWidget>> m_forcedFocus;
};

} // namespace vellomar
