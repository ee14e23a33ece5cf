#pragma once

// The side panel while two or more props are selected: how many of each
// kind, a notice about locked props, and the bulk edits on the selection
// (nudge relative to the view, turn each or the group, align and
// distribute, required hits, lock, unlock, duplicate, delete). Each edit is
// one call of an EditorController bulk operation, one undo step; the panel
// computes nothing itself and follows the editor state.

#include "core/state/notifier.h"
#include "core/state/provider_container.h"

#include <QSet>
#include <QString>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <utility>
#include <vector>

class QLabel;
class QVBoxLayout;

namespace vellomar {

class EditorController;
class PanelIconButton;
class PropLibraryRepository;
struct CameraState;
struct EditorState;

// The keys of the panel's collapsed sections, shared by every appearance of
// the panel until the application quits; starts with "scoring".
extern const Provider<StateCell<QSet<QString>>> collapsedPanelSectionsProvider;

// The displacement in document metres of a nudge of `right` and `away`
// metres relative to the camera's heading (the walk yaw, or the orbit
// azimuth + 180).
struct NudgeOffset {
    double dx = 0.0;
    double dy = 0.0;
};
NudgeOffset viewRelativeNudge(const CameraState& camera, double right, double away);

class MultiSelectionPanel : public QWidget {
    Q_OBJECT
public:
    explicit MultiSelectionPanel(ProviderContainer& container, QWidget* parent = nullptr);
    ~MultiSelectionPanel() override;

    // The header's text, e.g. "3 props selected".
    QString headerText() const;
    // The summary rows as shown: (group label, count).
    std::vector<std::pair<QString, QString>> summaryRows() const;
    // The locked notice's text; empty while it is hidden.
    QString lockedNoticeText() const;
    // Whether "Select 3 or more to distribute." shows.
    bool distributeNoteShown() const;
    // Whether the section of `key` ("move", "rotate", "align", "scoring",
    // "actions") shows its content.
    bool isSectionExpanded(const QString& key) const;
    // Taps the header of the section of `key`.
    void toggleSection(const QString& key);

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    struct Section;
    void buildLayout();
    QWidget* addSection(QVBoxLayout* body, const QString& key, const QString& title, const QString& hint);
    QWidget* buildMoveContent();
    QWidget* buildRotateContent();
    QWidget* buildAlignContent();
    QWidget* buildScoringContent();
    QWidget* buildActionsContent();
    QWidget* degreeRow(const QString& name, std::function<void(double)> rotate);
    void refresh(const EditorState& state);
    void refreshSections();
    void nudge(double right, double away);
    QCoro::Task<void> confirmDelete(int unlocked);

    std::shared_ptr<EditorController> m_controller;
    std::shared_ptr<PropLibraryRepository> m_library;
    std::shared_ptr<StateCell<CameraState>> m_camera;
    std::shared_ptr<StateCell<QSet<QString>>> m_collapsed;

    QLabel* m_header = nullptr;
    QWidget* m_summary = nullptr;
    QVBoxLayout* m_summaryRows = nullptr;
    QWidget* m_lockedNotice = nullptr;
    QLabel* m_lockedText = nullptr;
    QLabel* m_distributeNote = nullptr;
    std::vector<std::unique_ptr<Section>> m_sections;
    // Enabled only with an unlocked prop in the selection.
    std::vector<QWidget*> m_editing;
    // Enabled only with an unlocked prop and three or more props.
    std::vector<QWidget*> m_distributing;
    int m_unlocked = 0;
    // A state came while the panel was hidden.
    bool m_stale = true;
};

} // namespace vellomar
