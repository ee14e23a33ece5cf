#pragma once

#include <QPointer>
#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

#include "core/ui/app_dialog.h"
#include "features/stages/domain/stage_enums.h"
#include "features/stages/domain/stage_scene.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;

namespace vellomar {

class BayChooser;

// What the new-stage dialog is shown with; fixed for its life.
struct NewStageDialogOptions {
    QString title;
    QString confirmLabel;
    std::optional<QString> initialName;
    std::optional<QString> initialAuthor;
    std::optional<QString> initialMatchName;
    // None means USPSA.
    std::optional<StageSport> initialSport;
    // Whether the bay step follows the information step.
    bool askForBay = false;
};

// What the dialog gives: trimmed texts, the name never empty, no match name
// when its field was left blank. Dialogs without the bay step give the
// standard 25 × 40 yd bay, which their callers ignore.
struct NewStageResult {
    QString name;
    QString authorName;
    std::optional<QString> matchName;
    StageSport sport = StageSport::uspsa;
    Bay bay;

    bool operator==(const NewStageResult&) const = default;
};

// Asks for a stage's name, author, match and sport and, when asked to, its
// bay on a second step. Writes nothing.
class NewStageDialog : public AppDialog {
    Q_OBJECT
public:
    explicit NewStageDialog(NewStageDialogOptions options, QWidget* parent = nullptr);

    // Shows the dialog modally over `parent` and gives its result; none when
    // it is cancelled or dismissed, or `parent` goes while it is open.
    static QCoro::Task<std::optional<NewStageResult>> ask(QWidget* parent, NewStageDialogOptions options);

    // 0 the information step, 1 the bay step.
    int step() const { return m_step; }
    // Set once the dialog was confirmed.
    const std::optional<NewStageResult>& stageResult() const { return m_result; }

    // The confirm button: checks the information step and goes on to the bay
    // step or closes with the result; on the bay step checks a custom bay and
    // closes.
    void advanceOrSubmit();
    // Back from the bay step to the information step, all entries kept.
    void back();

    QLineEdit* nameField() const { return m_name; }
    QLineEdit* authorField() const { return m_author; }
    QLineEdit* matchField() const { return m_match; }
    QComboBox* sportField() const { return m_sport; }
    BayChooser* bayChooser() const { return m_bay; }
    QPushButton* confirmButton() const { return m_confirm; }
    QPushButton* dismissButton() const { return m_dismiss; }
    // "Required" under the name field after a refused confirm, else empty.
    QString nameError() const;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void showStep(int step);
    void fitStep();
    NewStageResult resultWith(const Bay& bay) const;

    NewStageDialogOptions m_options;
    int m_step = 0;
    std::optional<NewStageResult> m_result;
    QStackedWidget* m_steps;
    QWidget* m_infoStep;
    QWidget* m_bayStep;
    QLineEdit* m_name;
    QLabel* m_nameError;
    QLineEdit* m_author;
    QLineEdit* m_match;
    QComboBox* m_sport;
    BayChooser* m_bay;
    QPushButton* m_dismiss;
    QPushButton* m_confirm;
    bool m_focused = false;
};

} // namespace vellomar
