#pragma once

// The editor's right-hand column: the camera viewpoints to jump to, the two
// built-in ones ("Bay Opening", "Overhead") and the stage's saved ones,
// with saving the present camera, renaming and deleting. Jumping replaces
// only the app-wide camera state, never the document; saving, renaming and
// deleting are undoable commands run through the EditorController.

#include "features/editor/presentation/panels/panel_widgets.h"
#include "features/stages/domain/stage_scene.h"

#include "core/state/notifier.h"
#include "core/state/provider_container.h"

#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QLineEdit;
class QVBoxLayout;

namespace vellomar {

class EditorController;
struct CameraState;
struct EditorState;

class ViewpointsPanel : public QWidget {
    Q_OBJECT
public:
    // `saveCurrentView` is the editor screen's save-current-view action
    // (asks for a name and adds the camera as a viewpoint); the header's
    // button and the "Save Current View" button both run it.
    ViewpointsPanel(ProviderContainer& container, std::function<void()> saveCurrentView, QWidget* parent = nullptr);

    // The labels of the rows in order, the built-in ones first; the row in
    // rename mode reads as its viewpoint's name.
    QStringList rowLabels() const;
    // The id of the saved viewpoint in rename mode, if any.
    const std::optional<QString>& renamingId() const { return m_renameId; }
    // The one rename field (shown only in rename mode).
    QLineEdit* renameField() const { return m_renameField; }

    // The camera of the built-in opening view.
    void goToDefault();
    // The overhead orbit of `bay`; the walk half of the camera stays.
    void goToOverhead(const Bay& bay);
    // Every camera value from `viewpoint`, the mode from its cameraMode.
    void goToViewpoint(const SavedViewpoint& viewpoint);
    // Rename mode for `viewpoint`, the field holding its name; moves the
    // rename row when another one is being renamed.
    void startRename(const SavedViewpoint& viewpoint);
    // Renames when the trimmed text is not empty and differs from the name
    // (one undo step); leaves rename mode in every case.
    void commitRename(const SavedViewpoint& viewpoint);
    void cancelRename();
    // Deletes at once, one undo step.
    void deleteViewpoint(const SavedViewpoint& viewpoint);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void buildLayout();
    void onState(const EditorState& state);
    void rebuildRows();
    QWidget* viewpointRow(LineIcon icon, const QString& label, std::function<void()> go,
                          const std::optional<SavedViewpoint>& saved);
    QWidget* renameRow(const SavedViewpoint& viewpoint);

    std::shared_ptr<EditorController> m_controller;
    std::shared_ptr<StateCell<CameraState>> m_camera;
    std::function<void()> m_saveCurrentView;
    std::optional<std::vector<SavedViewpoint>> m_shownViewpoints;

    QWidget* m_list = nullptr;
    QVBoxLayout* m_rows = nullptr;
    QLineEdit* m_renameField = nullptr;
    std::optional<QString> m_renameId;
};

} // namespace vellomar
