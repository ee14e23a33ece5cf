/*
 * Builds the Stage Info dialog, where a stage's name, designer, match, sport, type, tags and brief
 * texts are edited against the editor controller's current document. Each text field commits only
 * when its text differs from what it last committed; the combos and the tag editor report on user
 * action. Every commit is compared with the document of that moment and, when different, sent to
 * the controller as an UpdateStageInfoCommand or UpdateStageBriefCommand. The controller's state
 * changes call refresh, which pushes sport, type, tags and the read-only counts back in; text
 * fields keep their own text. showStageInfoDialog makes the dialog, awaits it as a modal, then
 * schedules its deletion.
 */
#include "features/stages/presentation/stage_info_dialog.h"

#include "features/editor/application/editor_controller.h"
#include "features/editor/application/stage_commands.h"
#include "features/library/data/prop_library_repository.h"
#include "features/stages/data/stage_api_repository.h"
#include "features/stages/domain/stage_info_metrics.h"
#include "features/stages/presentation/stage_list_model.h"

#include "core/tags/tag_rules.h"
#include "core/theme/app_theme.h"
#include "core/ui/app_dialog.h"
#include "core/ui/flow_layout.h"
#include "core/ui/form_column.h"
#include "core/ui/icon_button.h"

#include <QComboBox>
#include <QEvent>
#include <QFrame>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <array>

namespace vellomar {

namespace {

// Used both as the dialog's maximum width and as its initial width in build.
constexpr int kDialogMaxWidth = 580;
// The most names tagSuggestions offers; its loop stops as soon as this many are collected.
constexpr int kMaxSuggestions = 6;

// Gives the Stage Type combo's item order; items carry int(type) as data, so refresh finds them by
// data, not by position.
const std::array<StageType, 5>& allStageTypes()
{
    static const std::array<StageType, 5> types{StageType::fieldCourse, StageType::standards, StageType::shortCourse,
                                                StageType::medCourse, StageType::classifier};
    return types;
}

QLabel* caption(const QString& text, QWidget* parent)
{
    // Plain text so a label containing markup characters shows as typed.
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    applyTextRole(label, TextRole::label);
    return label;
}

// A rounded chip with the tag's text and a delete cross.
class TagChip : public QFrame {
public:
    // The chip owns a copy of onDelete; in TagEditor it calls remove(tag), and the chip itself is
    // only replaced when rebuildChips runs on the new list.
    TagChip(const QString& tag, std::function<void()> onDelete, QWidget* parent) : QFrame(parent)
    {
        setObjectName(QStringLiteral("tagChip"));
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(10, 2, 4, 2);
        row->setSpacing(2);
        auto* text = new QLabel(tag, this);
        text->setTextFormat(Qt::PlainText);
        QFont f = text->font();
        f.setPixelSize(12);
        text->setFont(f);
        row->addWidget(text);
        m_delete = new IconButton(LineIcon::close, QStringLiteral("Remove ") + tag, this);
        m_delete->setObjectName(QStringLiteral("tagDelete"));
        m_delete->setFixedSize(22, 22);
        row->addWidget(m_delete);
        connect(m_delete, &QAbstractButton::clicked, this, [onDelete = std::move(onDelete)] { onDelete(); });
    }

    QWidget* deleteButton() const { return m_delete; }

protected:
    // Draws its own rounded frame instead of a style sheet border, using the current colour scheme
    // at paint time.
    void paintEvent(QPaintEvent*) override
    {
        const ColorScheme& scheme = currentColorScheme();
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(scheme.outlineVariant);
        p.setBrush(scheme.surfaceContainerLow);
        // Inset by half a pixel so the one-pixel outline falls on pixel centres and stays sharp
        // with antialiasing.
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
    }

private:
    IconButton* m_delete;
};

// A label and a value in a disabled, outlined field; "-" for no value.
QLineEdit* addReadOnlyField(QBoxLayout* row, const QString& label, QWidget* parent)
{
    // Disabled, so the value is neither editable nor a focus stop; stretch 1 makes the fields of
    // one row share its width equally.
    auto* box = new QVBoxLayout;
    box->setSpacing(3);
    box->addWidget(caption(label, parent));
    auto* value = new QLineEdit(parent);
    value->setEnabled(false);
    value->setMinimumHeight(32);
    box->addWidget(value);
    row->addLayout(box, 1);
    return value;
}

void setReadOnlyValue(QLineEdit* field, const QString& value)
{
    // An empty value shows as "-" rather than a blank field.
    field->setText(value.isEmpty() ? QStringLiteral("-") : value);
}

} // namespace

QString stageTypeLabel(StageType type)
{
    // Covers all five types; the empty string after the switch is reached only for a value outside
    // the enum, such as one cast from a stored int.
    switch (type) {
    case StageType::fieldCourse:
        return QStringLiteral("Field Course");
    case StageType::standards:
        return QStringLiteral("Standards");
    case StageType::shortCourse:
        return QStringLiteral("Short Course");
    case StageType::medCourse:
        return QStringLiteral("Medium Course");
    case StageType::classifier:
        return QStringLiteral("Classifier");
    }
    return {};
}

// Case-insensitive substring match of the trimmed entry against the user's tags, skipping any the
// stage already has in any letter case, kept in userTags order. Example: entry " Ar ", userTags
// {"Array", "Barricade", "arm"}, stageTags {"ARRAY"}: query "ar"; "Array" matches but the stage
// has it, so it is skipped; the result is {"Barricade", "arm"}.
QStringList tagSuggestions(const std::vector<QString>& userTags, const std::vector<QString>& stageTags,
                           const QString& entry)
{
    const QString query = entry.trimmed().toLower();
    QStringList offered;
    // An empty or blank entry offers nothing, so updateSuggestions hides the list once the entry
    // is cleared.
    if (query.isEmpty())
        return offered;
    for (const QString& tag : userTags) {
        const QString lower = tag.toLower();
        if (!lower.contains(query))
            continue;
        const bool present = std::any_of(stageTags.begin(), stageTags.end(),
                                         [&lower](const QString& own) { return own.toLower() == lower; });
        if (present)
            continue;
        offered << tag;
        if (offered.size() == kMaxSuggestions)
            break;
    }
    return offered;
}

// --- CommitTextField -----------------------------------------------------------------

CommitTextField::CommitTextField(const QString& label, const QString& initial, int lines,
                                 std::function<void(const QString&)> onCommit, Keyboard keyboard, QWidget* parent)
    : QWidget(parent), m_label(label), m_committed(initial), m_onCommit(std::move(onCommit))
{
    auto* box = new QVBoxLayout(this);
    box->setContentsMargins(0, 6, 0, 6);
    box->setSpacing(3);
    QLabel* title = caption(label, this);
    box->addWidget(title);
    // One line or fewer gets a QLineEdit; more gets a QPlainTextEdit sized for that many lines.
    // Exactly one of m_line and m_multi is set, which text() relies on.
    if (lines <= 1) {
        m_line = new QLineEdit(initial, this);
        m_line->setMinimumHeight(32);
        // The number hint applies only to the single-line field; a multi-line field ignores the
        // keyboard argument.
        if (keyboard == Keyboard::number)
            m_line->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
        // The caption's mnemonic moves focus to the field.
        title->setBuddy(m_line);
        box->addWidget(m_line);
        // Enter, and the loss of focus (Qt reports both as finished).
        connect(m_line, &QLineEdit::editingFinished, this, &CommitTextField::commit);
    } else {
        m_multi = new QPlainTextEdit(initial, this);
        // Tab leaves the field instead of typing a tab character, so the dialog's Tab order keeps
        // working.
        m_multi->setTabChangesFocus(true);
        const int lineHeight = m_multi->fontMetrics().lineSpacing();
        // Fixed to the given number of lines plus 14 pixels for frame and margins; e.g. a line
        // spacing of 16 and 5 lines gives 94.
        m_multi->setFixedHeight(lineHeight * lines + 14);
        title->setBuddy(m_multi);
        // QPlainTextEdit has no editingFinished, so its loss of focus is caught in eventFilter
        // instead.
        m_multi->installEventFilter(this);
        box->addWidget(m_multi);
    }
}

QString CommitTextField::text() const
{
    return m_line ? m_line->text() : m_multi->toPlainText();
}

// m_committed starts as the initial text, so the callback runs only for real changes; Enter
// followed by focus loss, or the commit every field gets in done, reports a change at most once.
void CommitTextField::commit()
{
    const QString now = text();
    if (now == m_committed)
        return;
    m_committed = now;
    m_onCommit(now);
}

bool CommitTextField::eventFilter(QObject* watched, QEvent* event)
{
    // The event is still passed on, so the edit's own focus handling runs as usual.
    if (watched == m_multi && event->type() == QEvent::FocusOut)
        commit();
    return QWidget::eventFilter(watched, event);
}

// --- TagEditor -------------------------------------------------------------------------

TagEditor::TagEditor(std::function<void(std::vector<QString>)> onChange, QWidget* parent)
    : QWidget(parent), m_onChange(std::move(onChange))
{
    setObjectName(QStringLiteral("tagEditor"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_chips = new QWidget(this);
    m_chips->setObjectName(QStringLiteral("tagChips"));
    // The flow layout wraps chips onto further rows as the editor narrows.
    new FlowLayout(m_chips, 6, 4);
    // The bottom gap below the chips is reset by rebuildChips: 6 with tags, 0 without.
    m_chips->layout()->setContentsMargins(0, 0, 0, 6);
    column->addWidget(m_chips);

    column->addWidget(caption(QStringLiteral("Add tag"), this));
    column->addSpacing(3);
    m_entry = new QLineEdit(this);
    m_entry->setObjectName(QStringLiteral("tagEntry"));
    m_entry->setPlaceholderText(QStringLiteral("Type and press enter or comma"));
    m_entry->setMinimumHeight(32);
    // The filter turns a typed comma into an add and hides suggestions on focus loss.
    m_entry->installEventFilter(this);
    column->addWidget(m_entry);
    auto* under = new QHBoxLayout;
    under->setContentsMargins(0, 3, 0, 0);
    m_error = new QLabel(this);
    m_error->setObjectName(QStringLiteral("tagError"));
    applyTextRole(m_error, TextRole::bodySmall);
    applyTextColor(m_error, ColorRole::error);
    m_counter = new QLabel(this);
    m_counter->setObjectName(QStringLiteral("tagCounter"));
    applyTextRole(m_counter, TextRole::bodySmall);
    applyTextColor(m_counter, ColorRole::onSurfaceVariant);
    under->addWidget(m_error, 1);
    under->addWidget(m_counter, 0, Qt::AlignRight);
    column->addLayout(under);

    // Floats at the entry's lower left, raised over the fields below.
    m_suggestions = new QListWidget(this);
    m_suggestions->setObjectName(QStringLiteral("tagSuggestions"));
    // The list is never a Tab stop nor keeps the keyboard, so typing continues in the entry.
    m_suggestions->setFocusPolicy(Qt::NoFocus);
    QFont small = m_suggestions->font();
    small.setPixelSize(13);
    m_suggestions->setFont(small);
    auto* shadow = new QGraphicsDropShadowEffect(m_suggestions);
    shadow->setBlurRadius(12);
    shadow->setOffset(0, 3);
    shadow->setColor(QColor(0, 0, 0, 90));
    m_suggestions->setGraphicsEffect(shadow);
    // Shown only by updateSuggestions when there is something to offer.
    m_suggestions->hide();
    // A clicked suggestion goes through add like typed text, with the same checks.
    connect(m_suggestions, &QListWidget::itemClicked, this,
            [this](QListWidgetItem* item) { add(item->text()); });

    connect(m_entry, &QLineEdit::returnPressed, this, [this] { add(m_entry->text()); });
    // Suggestions are filtered again on every keystroke.
    connect(m_entry, &QLineEdit::textChanged, this, &TagEditor::updateSuggestions);
    // Starts the counter at zero of the maximum and hides the empty chip row.
    rebuildChips();
}

// An equal list returns early, so refreshes caused by unrelated document changes do not rebuild
// the chips.
void TagEditor::setTags(std::vector<QString> tags)
{
    if (tags == m_tags)
        return;
    m_tags = std::move(tags);
    rebuildChips();
    updateSuggestions();
}

void TagEditor::setUserTags(std::vector<QString> userTags)
{
    m_userTags = std::move(userTags);
    updateSuggestions();
}

// Deletes every chip, then adds one per tag in list order, each lambda holding its own copy of the
// tag.
void TagEditor::rebuildChips()
{
    QLayout* flow = m_chips->layout();
    while (QLayoutItem* item = flow->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    for (const QString& tag : m_tags)
        flow->addWidget(new TagChip(tag, [this, tag] { remove(tag); }, m_chips));
    flow->setContentsMargins(0, 0, 0, m_tags.empty() ? 0 : 6);
    m_chips->setVisible(!m_tags.empty());
    // E.g. three tags read "3 / " followed by kMaxTagCount.
    m_counter->setText(QString::number(m_tags.size()) + QStringLiteral(" / ") + QString::number(kMaxTagCount));
}

// Depends on the chip at layout position i standing for m_tags[i], which rebuildChips guarantees;
// returns the first match, or null when the tag is absent.
QWidget* TagEditor::chipDeleteButton(const QString& tag) const
{
    QLayout* flow = m_chips->layout();
    for (int i = 0; i < flow->count(); ++i) {
        auto* chip = static_cast<TagChip*>(flow->itemAt(i)->widget());
        if (i < int(m_tags.size()) && m_tags[std::size_t(i)] == tag)
            return chip->deleteButton();
    }
    return nullptr;
}

// Success does not change m_tags here: the new list goes out through m_onChange and comes back
// through setTags once the document holds it.
void TagEditor::add(const QString& text)
{
    const QString candidate = text.trimmed();
    if (candidate.isEmpty())
        return;
    // Checked before canAddTag so a full list gets its own message.
    if (int(m_tags.size()) >= kMaxTagCount) {
        setError(QStringLiteral("Max 20 tags"));
        return;
    }
    if (canAddTag(m_tags, candidate)) {
        std::vector<QString> next = m_tags;
        next.push_back(candidate);
        try {
            // normalizeTags runs over the whole list, stored tags included, so a bad stored tag
            // makes even a valid candidate fail here.
            next = normalizeTags(next);
        } catch (const TagValidationError& error) {
            // A stored tag that breaks the rules (a file written elsewhere)
            // must not take the dialog down; the list stays as it is.
            setError(error.message());
            return;
        }
        // The entry is cleared and refocused only after the change was handed on, so the next tag
        // can be typed straight away.
        m_onChange(std::move(next));
        m_entry->clear();
        setError(QString());
        m_entry->setFocus(Qt::OtherFocusReason);
        return;
    }
    // A tag the stage already has, in any letter case, goes without a word.
    setError(candidate.size() > kMaxTagLength ? QStringLiteral("Tag too long (max 40)") : QString());
    // A rejected candidate also leaves the entry, whether it earned a message or not.
    m_entry->clear();
}

// Drops every tag exactly equal to the given one and reports the list even when nothing was
// removed; commitTags then sends no command.
void TagEditor::remove(const QString& tag)
{
    std::vector<QString> next;
    for (const QString& own : m_tags) {
        if (own != tag)
            next.push_back(own);
    }
    m_onChange(std::move(next));
}

QString TagEditor::errorText() const
{
    return m_error->text();
}

QString TagEditor::counterText() const
{
    return m_counter->text();
}

void TagEditor::setError(const QString& error)
{
    m_error->setText(error);
}

// Empty while the list is hidden, even if it still holds items.
QStringList TagEditor::shownSuggestions() const
{
    QStringList shown;
    if (m_suggestions->isHidden())
        return shown;
    for (int i = 0; i < m_suggestions->count(); ++i)
        shown << m_suggestions->item(i)->text();
    return shown;
}

void TagEditor::updateSuggestions()
{
    const QStringList offered = tagSuggestions(m_userTags, m_tags, m_entry->text());
    if (offered.isEmpty()) {
        m_suggestions->hide();
        return;
    }
    // Over the form that holds the editor, so that it scrolls with the entry.
    QWidget* host = parentWidget() ? parentWidget() : this;
    if (m_suggestions->parentWidget() != host) {
        m_suggestions->setParent(host);
        m_suggestions->setFocusPolicy(Qt::NoFocus);
    }
    m_suggestions->clear();
    m_suggestions->addItems(offered);
    const int rowHeight = m_suggestions->sizeHintForRow(0);
    // Rows times row height plus the frame on both sides, capped at 180; e.g. three rows of 24
    // with a 1-pixel frame give 74.
    const int height = std::min(180, rowHeight * int(offered.size()) + 2 * m_suggestions->frameWidth());
    // Follows the entry's width between 160 and 260: an entry 300 wide gives 260, one 120 wide
    // gives 160.
    const int width = std::min(260, std::max(160, m_entry->width()));
    const QPoint at = m_entry->mapTo(host, QPoint(0, m_entry->height()));
    m_suggestions->setGeometry(at.x(), at.y(), width, height);
    // Raised so fields laid out after the editor do not cover it.
    m_suggestions->raise();
    m_suggestions->show();
}

bool TagEditor::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_entry && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        // Matched by key code or by the typed text, so a comma produced on another keyboard layout
        // is caught too.
        if (key->key() == Qt::Key_Comma || key->text() == QStringLiteral(",")) {
            add(m_entry->text());
            return true; // the comma is not typed
        }
    }
    if (watched == m_entry && event->type() == QEvent::FocusOut) {
        // A click on a suggestion arrives after the focus left; hide later.
        QPointer<QListWidget> list = m_suggestions;
        QPointer<QLineEdit> entry = m_entry;
        // Queued so a click on a suggestion is handled first; the QPointers make it do nothing if
        // either widget is gone, and it hides only when focus did not return and the mouse is not
        // over the list.
        QMetaObject::invokeMethod(this, [list, entry] {
            if (list && entry && !entry->hasFocus() && !list->underMouse())
                list->hide();
        }, Qt::QueuedConnection);
    }
    return QWidget::eventFilter(watched, event);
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
    // Every controller state change refreshes the combos, tags and counts, including changes made
    // by this dialog's own commands.
    m_controller->listen(this, [this](const EditorState&) { refresh(); });
    // Without a source the user-tag list stays empty, so no suggestions are ever offered.
    if (m_userTags) {
        m_userTags->watch(this, [this](const AsyncValue<std::vector<QString>>& value) {
            // A value still loading or failed gives an empty list rather than keeping stale names.
            m_tags->setUserTags(value.value() ? *value.value() : std::vector<QString>{});
        });
    }
    refresh();
}

const StageScene& StageInfoDialog::scene() const
{
    // Read from the controller on each call, so it is always the current document, never a copy
    // kept from opening.
    return m_controller->state().document();
}

void StageInfoDialog::build()
{
    // doc and brief supply only the fields' initial texts; refresh never rewrites the text fields
    // afterwards.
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
    auto* close = new IconButton(LineIcon::close, QStringLiteral("Close"), this);
    close->setObjectName(QStringLiteral("closeButton"));
    // Escape closes too; the cross should not take the first focus.
    close->setFocusPolicy(Qt::NoFocus);
    m_close = close;
    // Goes through done, so the field being edited is committed before closing.
    connect(close, &QAbstractButton::clicked, this, [this] { done(QDialog::Accepted); });
    header->addWidget(close);
    outer->addLayout(header);
    auto* divider = new QWidget(this);
    divider->setFixedHeight(1);
    divider->setAutoFillBackground(true);
    QPalette line = divider->palette();
    // The divider's colour is read from the colour scheme once, when the dialog is built.
    line.setColor(QPalette::Window, currentColorScheme().outlineVariant);
    divider->setPalette(line);
    outer->addWidget(divider);

    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("stageInfoScroll"));
    // What it holds takes the focus; the area itself is no Tab stop.
    scroll->setFocusPolicy(Qt::NoFocus);
    scroll->setFrameShape(QFrame::NoFrame);
    // The body follows the area's width; with the horizontal bar off, the form never scrolls
    // sideways.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* body = new QWidget(scroll);
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(24, 0, 24, 20);
    column->setSpacing(0);
    scroll->setWidget(body);
    outer->addWidget(scroll, 1);

    // Each section gets 20 pixels above, an uppercase heading in the primary colour, and 8 pixels
    // below.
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
    // An empty match text is stored as monostate, meaning no match name, rather than as an empty
    // string.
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
        box->addWidget(caption(label, this));
        auto* field = new QComboBox(this);
        field->setObjectName(QString::fromLatin1(name));
        field->setMinimumHeight(32);
        box->addWidget(field);
        column->addLayout(box);
        return field;
    };
    m_sport = combo(QStringLiteral("Sport"), "sport");
    // Item data is int(sport), which refresh looks up with findData.
    for (StageSport sport : allSports())
        m_sport->addItem(sportLabel(sport), int(sport));
    m_stageType = combo(QStringLiteral("Stage Type"), "stageType");
    for (StageType type : allStageTypes())
        m_stageType->addItem(stageTypeLabel(type), int(type));
    // activated fires only on a user's choice, not on setCurrentIndex, so refresh setting the
    // combo sends no command back.
    connect(m_sport, &QComboBox::activated, this, [this](int index) {
        commitInfo(QStringLiteral("sport"), StageSport(m_sport->itemData(index).toInt()));
    });
    connect(m_stageType, &QComboBox::activated, this, [this](int index) {
        commitInfo(QStringLiteral("stageType"), StageType(m_stageType->itemData(index).toInt()));
    });
    addBriefField(column, QStringLiteral("Rules"), &StageBrief::rulesName);

    section(QStringLiteral("Tags"));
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
    // Zero shows as an empty field; on commit, text that does not parse becomes 0. E.g. " 120 "
    // gives 120, while "abc" and "" both give 0.
    addTextField(column, QStringLiteral("Maximum Points"),
                 brief.maximumPoints == 0 ? QString() : QString::number(brief.maximumPoints), 1,
                 [this](const QString& text) {
                     bool ok = false;
                     const qlonglong points = text.trimmed().toLongLong(&ok);
                     commitBrief([points, ok](StageBrief& b) { b.maximumPoints = ok ? points : 0; });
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
    // With per-string entries the first string's procedure is shown; committing writes
    // brief.procedure and clears strings, so the edited text replaces them all.
    const QString procedure = brief.strings.empty() ? brief.procedure : brief.strings.front().procedure;
    addTextField(column, QStringLiteral("Procedure"), procedure, 5, [this](const QString& text) {
        // Capturing text by reference holds because commitBrief calls the change before returning.
        commitBrief([&text](StageBrief& b) {
            b.procedure = text;
            b.strings.clear();
        });
    });

    section(QStringLiteral("Notes"));
    addBriefField(column, QStringLiteral("Setup Notes"), &StageBrief::setupNotes, 3);
    addBriefField(column, QStringLiteral("RO Notes"), &StageBrief::roNotes, 3);
    column->addStretch(1);

    setMaximumWidth(kDialogMaxWidth);
    // Body height plus 80 for the header, capped at 90% of the parent window's height and at least
    // 240. E.g. a body of 900 in an 800-high window gives min(980, 720) = 720.
    int height = body->sizeHint().height() + 80;
    if (parentWidget())
        height = std::min(height, int(parentWidget()->window()->height() * 0.9));
    setMaximumHeight(parentWidget() ? int(parentWidget()->window()->height() * 0.9) : QWIDGETSIZE_MAX);
    resize(kDialogMaxWidth, std::max(240, height));
}

CommitTextField* StageInfoDialog::addTextField(QVBoxLayout* column, const QString& label, const QString& initial,
                                               int lines, std::function<void(const QString&)> onCommit,
                                               CommitTextField::Keyboard keyboard)
{
    // Kept in m_fields for lookup by field() and for the final commit in done.
    auto* field = new CommitTextField(label, initial, lines, std::move(onCommit), keyboard, this);
    column->addWidget(field);
    m_fields.push_back(field);
    return field;
}

void StageInfoDialog::addBriefField(QVBoxLayout* column, const QString& label, QString StageBrief::*member, int lines)
{
    // The member pointer picks which brief text this field reads initially and writes on commit.
    addTextField(column, label, scene().brief.*member, lines, [this, member](const QString& text) {
        commitBrief([member, &text](StageBrief& b) { b.*member = text; });
    });
}

// First field with that caption, or null; compared against the label given at construction.
CommitTextField* StageInfoDialog::field(const QString& label) const
{
    for (CommitTextField* f : m_fields) {
        if (f->label() == label)
            return f;
    }
    return nullptr;
}

void StageInfoDialog::refresh()
{
    const StageScene& doc = scene();
    // findData returns -1 for a value without an item, which leaves the combo with no selection.
    m_sport->setCurrentIndex(m_sport->findData(int(doc.sport)));
    m_stageType->setCurrentIndex(m_stageType->findData(int(doc.stageType)));
    m_tags->setTags(doc.tags);
    m_roundCount->setText(QString::number(doc.scoredHitCount()));
    // An empty targets summary shows as "-".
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
    // A field name not listed leaves oldValue default-constructed.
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
    // Converts whichever alternative the variant holds into a StageInfoValue.
    const StageInfoValue newValue = std::visit([](const auto& v) -> StageInfoValue { return v; }, value);
    // No command when nothing changed, e.g. the same name typed again.
    if (oldValue == newValue)
        return;
    m_controller->executeCommand(std::make_shared<UpdateStageInfoCommand>(field, oldValue, newValue));
}

void StageInfoDialog::commitBrief(const std::function<void(StageBrief&)>& change)
{
    // Copied, changed and compared with the current brief, so only an actual difference becomes a
    // command carrying old and new briefs.
    const StageBrief current = scene().brief;
    StageBrief next = current;
    change(next);
    if (next == current)
        return;
    m_controller->executeCommand(std::make_shared<UpdateStageBriefCommand>(current, next));
}

void StageInfoDialog::commitTags(std::vector<QString> tags)
{
    // A copy of the document's tags, compared with the new list before sending the old and new
    // values.
    const std::vector<QString> current = scene().tags;
    if (tags == current)
        return;
    m_controller->executeCommand(std::make_shared<UpdateStageInfoCommand>(QStringLiteral("tags"), current, tags));
}

void StageInfoDialog::done(int result)
{
    // m_closing makes the final commit run only once, even if done is called again.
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
    // A QPointer because the dialog may be destroyed while the modal runs, e.g. with its parent.
    QPointer<StageInfoDialog> dialog =
        new StageInfoDialog(container.read(editorControllerProvider), container.read(propLibraryRepositoryProvider),
                            container.read(myTagsProvider), parent);
    co_await openModal(dialog.data());
    // Deleted later rather than at once, after the awaited modal has finished.
    if (dialog)
        dialog->deleteLater();
}

} // namespace vellomar
