/*
 * Builds a two-step dialog that asks for a new stage's details. An information step (name, author,
 * match, sport) and a bay step holding a BayChooser share one stacked widget. The confirm button
 * runs advanceOrSubmit: it checks the name, then either moves to the bay step when askForBay is
 * set, or stores a result with the first bay template and accepts. On the bay step it asks the
 * chooser to confirm. showStep sets the heading, button texts, size policies and fade for a step,
 * and fitStep resizes the dialog. ask wraps the whole exchange in a coroutine that returns the
 * stored result.
 */
#include "features/stages/presentation/new_stage_dialog.h"

#include <QComboBox>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "core/ui/button_styles.h"
#include "core/ui/form_column.h"
#include "features/stages/domain/bay_template.h"
#include "features/stages/presentation/bay_chooser.h"
#include "features/stages/presentation/stage_list_model.h"

namespace vellomar {

namespace {

// Pixel sizes of the step area: the information step is kInfoWidth wide with a height taken from
// its fields, and the bay step is fixed at kBayWidth × kBayHeight.
constexpr int kInfoWidth = 360;
constexpr int kBayWidth = 480;
constexpr int kBayHeight = 320;

// Adds a captioned line edit to `column`, prefilled with `initial` or left empty. When `errorOut`
// is given, it also adds a hidden message label named objectName + "Error" and hands that label
// back through errorOut.
QLineEdit* addField(QVBoxLayout* column, QWidget* parent, const QString& label, const QString& objectName,
                    const std::optional<QString>& initial, QLabel** errorOut = nullptr)
{
    auto* box = new QVBoxLayout;
    box->setSpacing(3);
    auto* caption = new QLabel(label, parent);
    applyTextRole(caption, TextRole::label);
    auto* edit = new QLineEdit(initial.value_or(QString()), parent);
    edit->setObjectName(objectName);
    edit->setMinimumHeight(34);
    caption->setBuddy(edit);
    box->addWidget(caption);
    box->addWidget(edit);
    if (errorOut) {
        auto* error = new QLabel(parent);
        error->setObjectName(objectName + QStringLiteral("Error"));
        applyTextRole(error, TextRole::bodySmall);
        applyTextColor(error, ColorRole::error);
        // Stays hidden until advanceOrSubmit refuses an empty name; nameError reports a message
        // only while this label is visible.
        error->hide();
        box->addWidget(error);
        *errorOut = error;
    }
    column->addLayout(box);
    return edit;
}

} // namespace

NewStageDialog::NewStageDialog(NewStageDialogOptions options, QWidget* parent)
    : AppDialog(parent), m_options(std::move(options))
{
    setObjectName(QStringLiteral("newStageDialog"));

    m_steps = new QStackedWidget(this);
    m_infoStep = new QWidget(m_steps);
    m_infoStep->setObjectName(QStringLiteral("infoStep"));
    auto* info = new QVBoxLayout(m_infoStep);
    info->setContentsMargins(0, 0, 0, 0);
    info->setSpacing(12);
    m_name = addField(info, m_infoStep, QStringLiteral("Stage name *"), QStringLiteral("stageName"),
                      m_options.initialName, &m_nameError);
    m_author = addField(info, m_infoStep, QStringLiteral("Author name"), QStringLiteral("authorName"),
                        m_options.initialAuthor);
    m_match = addField(info, m_infoStep, QStringLiteral("Match name (optional)"), QStringLiteral("matchName"),
                       m_options.initialMatchName);
    auto* sportBox = new QVBoxLayout;
    sportBox->setSpacing(3);
    auto* sportCaption = new QLabel(QStringLiteral("Sport"), m_infoStep);
    applyTextRole(sportCaption, TextRole::label);
    m_sport = new QComboBox(m_infoStep);
    m_sport->setObjectName(QStringLiteral("sport"));
    m_sport->setMinimumHeight(34);
    for (StageSport sport : allSports())
        m_sport->addItem(sportLabel(sport), int(sport));
    // The sport enum's int value is stored as item data, so the initial sport is found by value,
    // and resultWith casts the same data back.
    m_sport->setCurrentIndex(m_sport->findData(int(m_options.initialSport.value_or(StageSport::uspsa))));
    sportCaption->setBuddy(m_sport);
    sportBox->addWidget(sportCaption);
    sportBox->addWidget(m_sport);
    info->addLayout(sportBox);
    info->addStretch(1);

    m_bayStep = new QWidget(m_steps);
    m_bayStep->setObjectName(QStringLiteral("bayStep"));
    auto* bay = new QVBoxLayout(m_bayStep);
    bay->setContentsMargins(0, 0, 0, 0);
    m_bay = new BayChooser(m_bayStep);
    bay->addWidget(m_bay);

    m_steps->addWidget(m_infoStep);
    m_steps->addWidget(m_bayStep);
    content()->addWidget(m_steps);

    m_dismiss = new QPushButton(this);
    m_dismiss->setObjectName(QStringLiteral("dismiss"));
    // Not auto-default, so the dismiss button never takes Enter away from the confirm button.
    m_dismiss->setAutoDefault(false);
    styleButton(m_dismiss, ButtonTone::text);
    m_confirm = new QPushButton(this);
    m_confirm->setObjectName(QStringLiteral("confirm"));
    // Enter in any field confirms.
    m_confirm->setDefault(true);
    styleButton(m_confirm, ButtonTone::filled);
    buttons()->addWidget(m_dismiss);
    buttons()->addWidget(m_confirm);

    // One button serves two roles: on step 0 it is Cancel and rejects the dialog, and on step 1 it
    // is Back and returns to the information step.
    connect(m_dismiss, &QPushButton::clicked, this, [this] {
        if (m_step == 0)
            reject();
        else
            back();
    });
    connect(m_confirm, &QPushButton::clicked, this, &NewStageDialog::advanceOrSubmit);
    // Called last, because showStep sets the texts of both buttons and sizes the step area.
    showStep(0);
}

QCoro::Task<std::optional<NewStageResult>> NewStageDialog::ask(QWidget* parent, NewStageDialogOptions options)
{
    // The dialog is a child of `parent` and can be destroyed with it while the await is pending.
    // The guarded pointer then reads null, and the result stays none.
    QPointer<NewStageDialog> dialog = new NewStageDialog(std::move(options), parent);
    const std::optional<int> code = co_await openModal(dialog.data());
    std::optional<NewStageResult> result;
    if (dialog) {
        if (code == QDialog::Accepted)
            result = dialog->stageResult();
        // Scheduled for deletion on the event loop rather than deleted at once.
        dialog->deleteLater();
    }
    co_return result;
}

void NewStageDialog::showEvent(QShowEvent* event)
{
    AppDialog::showEvent(event);
    // Focuses the name only on the first show; later shows keep whatever field had focus.
    if (!m_focused) {
        m_focused = true;
        m_name->setFocus(Qt::OtherFocusReason);
    }
}

QString NewStageDialog::nameError() const
{
    return m_nameError->isHidden() ? QString() : m_nameError->text();
}

void NewStageDialog::showStep(int step)
{
    m_step = step;
    // Step 1's heading is always "Choose Bay". Confirm reads "Next" only on step 0 when a bay step
    // follows; otherwise it shows the caller's confirm label.
    setHeading(step == 0 ? m_options.title : QStringLiteral("Choose Bay"));
    m_dismiss->setText(step == 0 ? QStringLiteral("Cancel") : QStringLiteral("Back"));
    m_confirm->setText(step == 0 && m_options.askForBay ? QStringLiteral("Next") : m_options.confirmLabel);

    // Only the shown step decides the dialog's size.
    QWidget* shown = step == 0 ? m_infoStep : m_bayStep;
    QWidget* hidden = step == 0 ? m_bayStep : m_infoStep;
    // A stacked widget sizes itself to its largest page. An Ignored policy on the hidden page
    // keeps the 480 × 320 bay step from stretching the short information step, and the reverse.
    hidden->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    shown->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // Checked before switching, so showing the current step again does not fade it. The
    // constructor's showStep(0) finds the information step already current, because it was added
    // first, so nothing fades on opening.
    const bool alreadyShown = m_steps->currentWidget() == shown;
    m_steps->setCurrentWidget(shown);
    fitStep();

    if (!alreadyShown) {
        // The steps cross-fade.
        auto* effect = new QGraphicsOpacityEffect(shown);
        shown->setGraphicsEffect(effect);
        auto* fade = new QPropertyAnimation(effect, "opacity", effect);
        fade->setDuration(200);
        fade->setStartValue(0.0);
        fade->setEndValue(1.0);
        // Clearing the effect deletes it, and with it the animation that it parents.
        connect(fade, &QPropertyAnimation::finished, shown, [shown] { shown->setGraphicsEffect(nullptr); });
        fade->start();
    }
    // Before the dialog is visible, showEvent takes care of focusing the name field.
    if (step == 0 && isVisible())
        m_name->setFocus(Qt::OtherFocusReason);
}

void NewStageDialog::fitStep()
{
    // The information step is as high as its fields (with or without the
    // message under the name); the bay step has a fixed size.
    if (m_step == 0) {
        // Invalidated first so that the size hint counts the name message that was just shown or
        // hidden; after a refused confirm, the step grows by that label's height.
        m_infoStep->layout()->invalidate();
        m_steps->setFixedSize(kInfoWidth, m_infoStep->sizeHint().height());
    } else {
        m_steps->setFixedSize(kBayWidth, kBayHeight);
    }
    // Activated before adjustSize so that the dialog's hint reflects the new fixed size of the
    // steps.
    layout()->activate();
    adjustSize();
}

NewStageResult NewStageDialog::resultWith(const Bay& bay) const
{
    NewStageResult r;
    r.name = m_name->text().trimmed();
    r.authorName = m_author->text().trimmed();
    const QString match = m_match->text().trimmed();
    // A blank or all-space match field gives no match name rather than an empty one.
    if (!match.isEmpty())
        r.matchName = match;
    r.sport = StageSport(m_sport->currentData().toInt());
    r.bay = bay;
    return r;
}

void NewStageDialog::advanceOrSubmit()
{
    if (m_step == 0) {
        // A name of only spaces counts as missing.
        const bool named = !m_name->text().trimmed().isEmpty();
        m_nameError->setText(named ? QString() : QStringLiteral("Required"));
        m_nameError->setVisible(!named);
        fitStep();
        if (!named) {
            m_name->setFocus(Qt::OtherFocusReason);
            return;
        }
        if (m_options.askForBay) {
            showStep(1);
            return;
        }
        // Without a bay step, the result carries the bay of the first template.
        m_result = resultWith(bayFromTemplate(bayTemplates().front()));
        accept();
        return;
    }
    // confirm shows the custom fields' messages itself and gives none on refusal, which keeps the
    // dialog open on the bay step.
    const std::optional<Bay> bay = m_bay->confirm();
    if (!bay)
        return;
    m_result = resultWith(*bay);
    accept();
}

void NewStageDialog::back()
{
    if (m_step == 1)
        showStep(0);
}

} // namespace vellomar
