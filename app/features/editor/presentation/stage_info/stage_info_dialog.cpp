/*
 * Builds the Stage Info form from the editor's current document and turns each finished edit into
 * one command run through the EditorController. The text fields hold document values only from
 * construction. refresh runs on every controller state change and updates the sport and stage-type
 * combos, the tag chips, the round count and the targets line. commitInfo, commitBrief and
 * commitTags each compare against the document of the moment and run no command when nothing
 * changed. done commits every text field once before closing, and showStageInfoDialog frees the
 * dialog after the modal wait.
 */
#include "features/editor/presentation/stage_info/stage_info_dialog.h"

#include "features/editor/application/editor_controller.h"
#include "features/editor/application/stage_commands.h"
#include "features/library/data/prop_library_repository.h"
#include "features/stages/data/stage_api_repository.h"
#include "features/stages/domain/stage_info_metrics.h"
#include "features/stages/presentation/stage_list_model.h"
#include "features/editor/presentation/stage_info/tag_editor.h"

#include "core/theme/app_theme.h"
#include "core/ui/app_dialog.h"
#include "core/ui/form_column.h"
#include "core/ui/icon_button.h"
#include "core/values/typed_number.h"

#include <QApplication>
#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <memory>

namespace vellomar {

namespace {

// "Maximum Points": the text as a whole number, 0 when it is none.
std::int64_t wholeNumberOrZero(const QString& text)
{
    // Whole numbers a double holds exactly.
    constexpr double kLargest = 9007199254740992.0;
    // Gives 0 when readTypedNumber yields no value, when the value has a fraction, or when its
    // magnitude is above kLargest. For example, "12" gives 12, while "12.5" and "abc" both give 0.
    const std::optional<double> value = readTypedNumber(text);
    if (!value || *value != std::trunc(*value) || std::abs(*value) > kLargest)
        return 0;
    return static_cast<std::int64_t>(*value);
}

} // namespace

namespace {

// Serves both as the dialog's maximum width and as its initial width in build.
constexpr int kDialogMaxWidth = 580;

// A label and a value in a disabled, outlined field; "-" for no value.
QLineEdit* addReadOnlyField(QBoxLayout* row, const QString& label, QWidget* parent)
{
    auto* box = new QVBoxLayout;
    box->setSpacing(3);
    box->addWidget(fieldCaption(label, parent));
    auto* value = new QLineEdit(parent);
    // Disabled, the value can neither be edited nor take the focus; refresh writes its text.
    value->setEnabled(false);
    value->setMinimumHeight(32);
    box->addWidget(value);
    row->addLayout(box, 1);
    return value;
}

void setReadOnlyValue(QLineEdit* field, const QString& value)
{
    field->setText(value.isEmpty() ? QStringLiteral("-") : value);
}

} // namespace

QString stageTypeLabel(StageType type)
{
    // The label comes as UTF-8 bytes in a string_view, so its explicit size is passed rather than
    // relying on a terminating zero.
    const std::string_view text = stageTypeTexts(type).label;
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

// --- StageInfoDialog -----------------------------------------------------------------

StageInfoDialog::StageInfoDialog(std::shared_ptr<EditorController> controller,
                                 std::shared_ptr<PropLibraryRepository> library,
                                 std::shared_ptr<TagSuggestionSource> userTags, QWidget* parent)
    : QDialog(parent), m_controller(std::move(controller)), m_library(std::move(library)),
      m_userTags(std::move(userTags))
{
    setObjectName(QStringLiteral("stageInfoDialog"));
    setWindowTitle(QStringLiteral("Stage Info"));
    build();
    // Every controller state change re-reads the document, including changes made by this dialog's
    // own commands.
    m_controller->listen(this, [this](const EditorState&) { refresh(); });
    if (m_userTags) {
        m_userTags->watch(this, [this](const AsyncValue<std::vector<QString>>& value) {
            // While the source holds no value, the editor gets an empty suggestion list.
            m_tags->setUserTags(value.value() ? *value.value() : std::vector<QString>{});
        });
    }
    // The first fill; it needs the widgets that build has just made.
    refresh();
}

const StageScene& StageInfoDialog::scene() const
{
    return m_controller->state().document();
}

void StageInfoDialog::build()
{
    // Read only once. The text fields take their starting text from this snapshot, and refresh
    // never rewrites them.
    const StageScene& doc = scene();
    const StageBrief& brief = doc.brief;
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    auto* header = new QHBoxLayout;
    header->setContentsMargins(24, 14, 14, 10);
    auto* title = new QLabel(QStringLiteral("Stage Info"), this);
    title->setObjectName(QStringLiteral("stageInfoTitle"));
    applyTextRole(title, TextRole::titleMedium);
    QFont titleFont = title->font();
    titleFont.setPixelSize(22);
    title->setFont(titleFont);
    header->addWidget(title, 1);
    outer->addLayout(header);
    auto* divider = new QWidget(this);
    divider->setFixedHeight(1);
    divider->setAutoFillBackground(true);
    QPalette line = divider->palette();
    line.setColor(QPalette::Window, currentColorScheme().outlineVariant);
    divider->setPalette(line);
    outer->addWidget(divider);

    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("stageInfoScroll"));
    // What it holds takes the focus; the area itself is no Tab stop.
    scroll->setFocusPolicy(Qt::NoFocus);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* body = new QWidget(scroll);
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(24, 0, 24, 20);
    column->setSpacing(0);
    scroll->setWidget(body);
    outer->addWidget(scroll, 1);

    auto section = [this, column](const QString& heading) {
        column->addSpacing(20);
        auto* label = new QLabel(heading.toUpper(), this);
        label->setObjectName(QStringLiteral("section"));
        QFont f = label->font();
        f.setPixelSize(12);
        f.setWeight(QFont::DemiBold);
        f.setLetterSpacing(QFont::AbsoluteSpacing, 0.6);
        label->setFont(f);
        applyTextColor(label, ColorRole::primary);
        column->addWidget(label);
        column->addSpacing(8);
    };

    section(QStringLiteral("Identity"));
    addTextField(column, QStringLiteral("Stage Name"), doc.name, 1,
                 [this](const QString& text) { commitInfo(QStringLiteral("name"), text); });
    addTextField(column, QStringLiteral("Designer"), doc.authorName, 1,
                 [this](const QString& text) { commitInfo(QStringLiteral("authorName"), text); });
    // An empty Match is committed as monostate, meaning no match name rather than an empty string.
    // A missing name shows as an empty field.
    addTextField(column, QStringLiteral("Match"), doc.matchName.value_or(QString()), 1, [this](const QString& text) {
        if (text.isEmpty())
            commitInfo(QStringLiteral("matchName"), std::monostate{});
        else
            commitInfo(QStringLiteral("matchName"), text);
    });

    section(QStringLiteral("Classification"));
    auto combo = [this, column](const QString& label, const char* name) {
        auto* box = new QVBoxLayout;
        box->setContentsMargins(0, 6, 0, 6);
        box->setSpacing(3);
        box->addWidget(fieldCaption(label, this));
        auto* field = new QComboBox(this);
        field->setObjectName(QString::fromLatin1(name));
        field->setMinimumHeight(32);
        box->addWidget(field);
        column->addLayout(box);
        return field;
    };
    m_sport = combo(QStringLiteral("Sport"), "sport");
    // Each item carries the enum's integer as its data. refresh finds the current item with
    // findData, and the activated handlers turn the integer back into the enum.
    for (StageSport sport : allSports())
        m_sport->addItem(sportLabel(sport), int(sport));
    m_stageType = combo(QStringLiteral("Stage Type"), "stageType");
    for (const StageTypeTexts& type : kStageTypeTexts)
        m_stageType->addItem(stageTypeLabel(type.type), int(type.type));
    // activated fires only on a user's choice, not on refresh's setCurrentIndex, so refreshing
    // never issues a command.
    connect(m_sport, &QComboBox::activated, this, [this](int index) {
        commitInfo(QStringLiteral("sport"), StageSport(m_sport->itemData(index).toInt()));
    });
    connect(m_stageType, &QComboBox::activated, this, [this](int index) {
        commitInfo(QStringLiteral("stageType"), StageType(m_stageType->itemData(index).toInt()));
    });
    addBriefField(column, QStringLiteral("Rules"), &StageBrief::rulesName);

    section(QStringLiteral("Tags"));
    // Edits go to commitTags. The chips themselves change only when refresh hands the document's
    // tags back through setTags.
    m_tags = new TagEditor([this](std::vector<QString> tags) { commitTags(std::move(tags)); }, this);
    column->addWidget(m_tags);

    section(QStringLiteral("Scoring"));
    auto* counts = new QHBoxLayout;
    counts->setSpacing(12);
    counts->setContentsMargins(0, 6, 0, 6);
    m_roundCount = addReadOnlyField(counts, QStringLiteral("Round Count"), this);
    m_roundCount->setObjectName(QStringLiteral("roundCount"));
    m_targets = addReadOnlyField(counts, QStringLiteral("Targets"), this);
    m_targets->setObjectName(QStringLiteral("targets"));
    column->addLayout(counts);
    addBriefField(column, QStringLiteral("Scoring"), &StageBrief::scoring);
    // A stored 0 shows as an empty field.
    const auto pointsText = [](std::int64_t points) { return points == 0 ? QString() : QString::number(points); };
    // The commit callback must reach the field it belongs to, but that field exists only after
    // addTextField returns. The shared holder is therefore filled afterwards, and the QPointer
    // turns null once the field is destroyed.
    auto maximumPoints = std::make_shared<QPointer<CommitTextField>>();
    *maximumPoints = addTextField(column, QStringLiteral("Maximum Points"), pointsText(brief.maximumPoints), 1,
                 [this, maximumPoints, pointsText](const QString& text) {
                     // Typing "007" stores 7, and the field then shows "7". Typing "12.5" or "abc"
                     // stores 0, and the field then shows empty. showCommitted also moves the
                     // baseline, so committing "7" again reports nothing.
                     const std::int64_t points = wholeNumberOrZero(text);
                     commitBrief([points](StageBrief& b) { b.maximumPoints = points; });
                     // What was stored, not what was typed ("abc" is 0).
                     if (*maximumPoints)
                         (*maximumPoints)->showCommitted(pointsText(points));
                 },
                 CommitTextField::Keyboard::number);
    addBriefField(column, QStringLiteral("Scored Hits"), &StageBrief::scoredHits);
    addBriefField(column, QStringLiteral("Start - Stop"), &StageBrief::startStop);
    addBriefField(column, QStringLiteral("Penalties"), &StageBrief::penalties);

    section(QStringLiteral("Start Position"));
    addBriefField(column, QStringLiteral("Handgun"), &StageBrief::startPosition, 2);
    addBriefField(column, QStringLiteral("PCC"), &StageBrief::pccStartPosition, 2);
    addBriefField(column, QStringLiteral("Firearm Condition"), &StageBrief::gunReadyCondition);

    section(QStringLiteral("Procedure"));
    // When strings are present, the first string's procedure is shown. Committing writes the text
    // to brief.procedure and clears every string.
    const QString procedure = brief.strings.empty() ? brief.procedure : brief.strings.front().procedure;
    addTextField(column, QStringLiteral("Procedure"), procedure, 5, [this](const QString& text) {
        // `text` is captured by reference. The reference is used only while commitBrief runs,
        // because it calls the change before it returns.
        commitBrief([&text](StageBrief& b) {
            b.procedure = text;
            b.strings.clear();
        });
    });

    section(QStringLiteral("Notes"));
    addBriefField(column, QStringLiteral("Setup Notes"), &StageBrief::setupNotes, 3);
    addBriefField(column, QStringLiteral("RO Notes"), &StageBrief::roNotes, 3);
    column->addStretch(1);

    // Made last, the cross is the Tab stop after the last field: the dialog
    // opens in its first field, and Shift+Tab from there reaches the cross.
    auto* close = new IconButton(LineIcon::close, QStringLiteral("Close"), this);
    close->setObjectName(QStringLiteral("closeButton"));
    m_close = close;
    // Closing goes through done, so the field being edited is committed first.
    connect(close, &QAbstractButton::clicked, this, [this] { done(QDialog::Accepted); });
    header->addWidget(close);
    // A field taking the focus shows whole, with its caption and room for
    // the focus ring: the scroll area by itself shows only the text cursor's
    // line, which leaves most of a field of several lines out of sight.
    connect(qApp, &QApplication::focusChanged, this, [scroll, body](QWidget*, QWidget* now) {
        // Only widgets inside the form body count; focus moving to the close cross or out of the
        // dialog is ignored.
        if (!now || !body->isAncestorOf(now))
            return;
        QWidget* shown = now;
        // Walks up to body and keeps the outermost CommitTextField it meets. Focus inside a
        // field's editor then scrolls the whole field, caption included, into view.
        for (QWidget* w = now; w && w != body; w = w->parentWidget())
            if (qobject_cast<CommitTextField*>(w))
                shown = w;
        // After the scroll area's own move to the cursor.
        QMetaObject::invokeMethod(scroll, [scroll, shown = QPointer<QWidget>(shown)] {
            // The QPointer skips the scroll if the field is destroyed before the queued call runs.
            // The 4 px vertical margin leaves room for the focus ring.
            if (shown)
                scroll->ensureWidgetVisible(shown, 0, 4);
        }, Qt::QueuedConnection);
    });

    setMaximumWidth(kDialogMaxWidth);
    // Sizes the dialog to the body plus room for the header, capped at 90% of the parent window's
    // height. A 900 px body in an 800 px window gives min(980, 720) = 720.
    int height = body->sizeHint().height() + 80;
    if (parentWidget())
        height = std::min(height, int(parentWidget()->window()->height() * 0.9));
    // Without a parent there is no height cap.
    setMaximumHeight(parentWidget() ? int(parentWidget()->window()->height() * 0.9) : QWIDGETSIZE_MAX);
    // The dialog opens at full width and at least 240 px tall, even for a very short body.
    resize(kDialogMaxWidth, std::max(240, height));
}

CommitTextField* StageInfoDialog::addTextField(QVBoxLayout* column, const QString& label, const QString& initial,
                                               int lines, std::function<void(const QString&)> onCommit,
                                               CommitTextField::Keyboard keyboard)
{
    auto* field = new CommitTextField(label, initial, lines, std::move(onCommit), keyboard, this);
    column->addWidget(field);
    // Kept so field() can look fields up by label and so done can make the final commits.
    m_fields.push_back(field);
    return field;
}

void StageInfoDialog::addBriefField(QVBoxLayout* column, const QString& label, QString StageBrief::*member, int lines)
{
    // The member pointer lets one helper serve every plain QString field of the brief. Both the
    // initial text and the committed value go through that member.
    addTextField(column, label, scene().brief.*member, lines, [this, member](const QString& text) {
        commitBrief([member, &text](StageBrief& b) { b.*member = text; });
    });
}

CommitTextField* StageInfoDialog::field(const QString& label) const
{
    for (CommitTextField* f : m_fields) {
        // Searches in build order and returns the first field whose label matches.
        if (f->label() == label)
            return f;
    }
    return nullptr;
}

void StageInfoDialog::refresh()
{
    const StageScene& doc = scene();
    // findData gives -1 for a value with no item, and index -1 leaves the combo with no selection.
    m_sport->setCurrentIndex(m_sport->findData(int(doc.sport)));
    m_stageType->setCurrentIndex(m_stageType->findData(int(doc.stageType)));
    m_tags->setTags(doc.tags);
    m_roundCount->setText(QString::number(doc.scoredHitCount()));
    // An empty summary shows as "-".
    setReadOnlyValue(m_targets, stageTargetsSummary(doc, m_library->byId()));
}

QString StageInfoDialog::roundCountText() const
{
    return m_roundCount->text();
}

QString StageInfoDialog::targetsText() const
{
    return m_targets->text();
}

void StageInfoDialog::commitInfo(const QString& field,
                                 const std::variant<std::monostate, QString, StageSport, StageType>& value)
{
    // Compared with the document of this moment, not the one the dialog
    // opened with.
    const StageScene& doc = scene();
    // oldValue is read from the document for the named field. newValue is the dialog's variant
    // turned into a StageInfoValue with std::visit.
    StageInfoValue oldValue;
    if (field == QLatin1String("name"))
        oldValue = doc.name;
    else if (field == QLatin1String("authorName"))
        oldValue = doc.authorName;
    else if (field == QLatin1String("matchName"))
        oldValue = doc.matchName ? StageInfoValue(*doc.matchName) : StageInfoValue(std::monostate{});
    else if (field == QLatin1String("sport"))
        oldValue = doc.sport;
    else if (field == QLatin1String("stageType"))
        oldValue = doc.stageType;
    const StageInfoValue newValue = std::visit([](const auto& v) -> StageInfoValue { return v; }, value);
    // Equal values run no command, so a commit that changes nothing adds no undo step.
    if (oldValue == newValue)
        return;
    m_controller->executeCommand(std::make_shared<UpdateStageInfoCommand>(field, oldValue, newValue));
}

void StageInfoDialog::commitBrief(const std::function<void(StageBrief&)>& change)
{
    // One full copy of the brief serves both as the command's old value and as the base that the
    // change edits. If next still equals current, no command runs.
    const StageBrief current = scene().brief;
    StageBrief next = current;
    change(next);
    if (next == current)
        return;
    m_controller->executeCommand(std::make_shared<UpdateStageBriefCommand>(current, next));
}

void StageInfoDialog::commitTags(std::vector<QString> tags)
{
    const std::vector<QString> current = scene().tags;
    // The tags are compared in order, so the same tags in another order count as a change.
    if (tags == current)
        return;
    m_controller->executeCommand(std::make_shared<UpdateStageInfoCommand>(QStringLiteral("tags"), current, tags));
}

void StageInfoDialog::done(int result)
{
    // Guarded so that a second call to done does not commit again.
    if (!m_closing) {
        m_closing = true;
        // The field being edited loses its focus with the dialog: commit it
        // (the others have nothing new, so they commit nothing).
        for (CommitTextField* f : m_fields)
            f->commit();
    }
    QDialog::done(result);
}

QCoro::Task<void> showStageInfoDialog(QWidget* parent, ProviderContainer& container)
{
    // The QPointer turns null if the dialog is destroyed during the await, for example together
    // with its parent. deleteLater then runs only on a live dialog.
    QPointer<StageInfoDialog> dialog =
        new StageInfoDialog(container.read(editorControllerProvider), container.read(propLibraryRepositoryProvider),
                            container.read(myTagsProvider), parent);
    co_await openModal(dialog.data());
    if (dialog)
        dialog->deleteLater();
}

} // namespace vellomar
