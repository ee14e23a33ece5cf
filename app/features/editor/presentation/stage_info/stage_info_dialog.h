#pragma once

// The Stage Info dialog: edits, inside the editor, what the 3D view does
// not show (identity, classification, tags and the written brief) and shows
// the round count and the targets line. It writes nothing itself: every
// field it commits is one undoable command run through the editor, so undo,
// the dirty flag and the autosave cover it.

#include "features/library/domain/library_prop.h"
#include "features/stages/domain/stage_enums.h"
#include "features/stages/domain/stage_scene.h"
#include "features/editor/presentation/stage_info/commit_text_field.h"

#include "core/state/async_value.h"
#include "core/state/notifier.h"
#include "core/state/provider_container.h"

#include <QDialog>
#include <QHash>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <variant>
#include <vector>

class QComboBox;
class QLineEdit;
class QVBoxLayout;

namespace vellomar {

class EditorController;
class PropLibraryRepository;
class TagEditor;

using TagSuggestionSource = Notifier<AsyncValue<std::vector<QString>>>;

// "Field Course", "Standards", "Short Course", "Medium Course", "Classifier".
QString stageTypeLabel(StageType type);

class StageInfoDialog : public QDialog {
    Q_OBJECT
public:
    // The stage must already be loaded into `controller`. `userTags` gives
    // the suggestions (may be null for none).
    StageInfoDialog(std::shared_ptr<EditorController> controller, std::shared_ptr<PropLibraryRepository> library,
                    std::shared_ptr<TagSuggestionSource> userTags, QWidget* parent = nullptr);

    // The text field labelled `label`, or null.
    CommitTextField* field(const QString& label) const;
    QComboBox* sportField() const { return m_sport; }
    QComboBox* stageTypeField() const { return m_stageType; }
    TagEditor* tagEditor() const { return m_tags; }
    QString roundCountText() const;
    QString targetsText() const;
    QWidget* closeButton() const { return m_close; }

    // Commits every field (the focused one's loss of focus), then closes.
    void done(int result) override;

private:
    void build();
    void refresh();
    const StageScene& scene() const;
    void commitInfo(const QString& field, const std::variant<std::monostate, QString, StageSport, StageType>& value);
    void commitBrief(const std::function<void(StageBrief&)>& change);
    void commitTags(std::vector<QString> tags);
    CommitTextField* addTextField(QVBoxLayout* column, const QString& label, const QString& initial, int lines,
                                  std::function<void(const QString&)> onCommit,
                                  CommitTextField::Keyboard keyboard = CommitTextField::Keyboard::text);
    void addBriefField(QVBoxLayout* column, const QString& label, QString StageBrief::*member, int lines = 1);

    std::shared_ptr<EditorController> m_controller;
    std::shared_ptr<PropLibraryRepository> m_library;
    std::shared_ptr<TagSuggestionSource> m_userTags;
    std::vector<CommitTextField*> m_fields;
    QComboBox* m_sport = nullptr;
    QComboBox* m_stageType = nullptr;
    TagEditor* m_tags = nullptr;
    QLineEdit* m_roundCount = nullptr;
    QLineEdit* m_targets = nullptr;
    QWidget* m_close = nullptr;
    bool m_closing = false;
};

// Shows the Stage Info dialog modally over `parent` for the stage loaded in
// the editor; completes when it closes.
QCoro::Task<void> showStageInfoDialog(QWidget* parent, ProviderContainer& container);

} // namespace vellomar
