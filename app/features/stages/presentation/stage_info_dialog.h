#pragma once

// The Stage Info dialog: edits, inside the editor, what the 3D view does
// not show (identity, classification, tags and the written brief) and shows
// the round count and the targets line. It writes nothing itself: every
// field it commits is one undoable command run through the editor, so undo,
// the dirty flag and the autosave cover it.

#include "features/library/domain/library_prop.h"
#include "features/stages/domain/stage_enums.h"
#include "features/stages/domain/stage_scene.h"

#include "core/state/async_value.h"
#include "core/state/notifier.h"
#include "core/state/provider_container.h"

#include <QDialog>
#include <QHash>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <variant>
#include <vector>

class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QVBoxLayout;

namespace vellomar {

class EditorController;
class PropLibraryRepository;

using TagSuggestionSource = Notifier<AsyncValue<std::vector<QString>>>;

// "Field Course", "Standards", "Short Course", "Medium Course", "Classifier".
QString stageTypeLabel(StageType type);

// The user's tags offered for `entry`: none when the entry, trimmed, is
// empty; else the first six of `userTags`, in their order, that contain it
// in any letter case and that `stageTags` does not hold (letter case
// ignored).
QStringList tagSuggestions(const std::vector<QString>& userTags, const std::vector<QString>& stageTags,
                           const QString& entry);

// A labelled text field that reports its text only when the user is done
// with it: on Enter in a one-line field and whenever it loses the focus,
// and then only when the text differs from what it last reported. Its text
// is set once, when it is made.
class CommitTextField : public QWidget {
    Q_OBJECT
public:
    enum class Keyboard { text, number };

    CommitTextField(const QString& label, const QString& initial, int lines,
                    std::function<void(const QString&)> onCommit, Keyboard keyboard = Keyboard::text,
                    QWidget* parent = nullptr);

    QString label() const { return m_label; }
    QString text() const;
    // One of the two is set: one line, or several.
    QLineEdit* lineEdit() const { return m_line; }
    QPlainTextEdit* textEdit() const { return m_multi; }
    // Reports the text when it changed since the last report.
    void commit();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QString m_label;
    QString m_committed;
    std::function<void(const QString&)> m_onCommit;
    QLineEdit* m_line = nullptr;
    QPlainTextEdit* m_multi = nullptr;
};

// The stage's tags as chips with a delete cross, and an entry field that
// adds a tag on Enter or comma under the tag rules, with the user's tags as
// suggestions. Every change reports the whole new list.
class TagEditor : public QWidget {
    Q_OBJECT
public:
    explicit TagEditor(std::function<void(std::vector<QString>)> onChange, QWidget* parent = nullptr);

    void setTags(std::vector<QString> tags);
    const std::vector<QString>& tags() const { return m_tags; }
    // The user's tags, from which suggestions are taken.
    void setUserTags(std::vector<QString> userTags);

    // Adds the trimmed text when the rules allow it; see the dialog's notes.
    void add(const QString& text);
    // Reports the tags without every entry equal to `tag`.
    void remove(const QString& tag);

    QLineEdit* entry() const { return m_entry; }
    QString errorText() const;
    QString counterText() const;
    // The suggestions shown now (empty when the list is hidden).
    QStringList shownSuggestions() const;
    QListWidget* suggestionList() const { return m_suggestions; }
    // The delete cross of the chip of `tag`, or null.
    QWidget* chipDeleteButton(const QString& tag) const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void rebuildChips();
    void setError(const QString& error);
    void updateSuggestions();

    std::function<void(std::vector<QString>)> m_onChange;
    std::vector<QString> m_tags;
    std::vector<QString> m_userTags;
    QWidget* m_chips;
    QLineEdit* m_entry;
    QLabel* m_error;
    QLabel* m_counter;
    QListWidget* m_suggestions;
};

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
