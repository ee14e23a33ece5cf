/*
 * Edits a stage's tag list as removable chips plus an entry line that adds a tag on Enter, on a
 * comma or on a clicked suggestion. The editor never changes its own list in response to the user.
 * add and remove pass a proposed list to the owner's callback, and only setTags, called by the
 * owner, stores that list, rebuilds the chips and updates the suggestions. Suggestions come from
 * tagSuggestions and float in a list reparented to the editor's parent. Each rebuild puts the
 * chips' delete crosses into the Tab order just before the entry.
 */
#include "features/editor/presentation/stage_info/tag_editor.h"

#include "core/ui/icon_button.h"

#include "core/tags/tag_rules.h"
#include "core/theme/app_theme.h"
#include "core/ui/flow_layout.h"
#include "core/ui/form_column.h"

#include <QEvent>
#include <QFrame>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>

#include <algorithm>

namespace vellomar {

namespace {

// The most suggestions offered at once.
constexpr int kMaxSuggestions = 6;

// A rounded chip with the tag's text and a delete cross.
class TagChip : public QFrame {
public:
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
    void paintEvent(QPaintEvent*) override
    {
        const ColorScheme& scheme = currentColorScheme();
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(scheme.outlineVariant);
        p.setBrush(scheme.surfaceContainerLow);
        // The 0.5 px inset puts the 1 px outline on pixel centres, so the rounded border stays
        // sharp instead of spreading over two pixels.
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
    }

private:
    IconButton* m_delete;
};

} // namespace

QStringList tagSuggestions(const std::vector<QString>& userTags, const std::vector<QString>& stageTags,
                           const QString& entry)
{
    // Matching is a case-insensitive substring test on the trimmed entry. An entry of only spaces
    // offers nothing.
    const QString query = entry.trimmed().toLower();
    QStringList offered;
    if (query.isEmpty())
        return offered;
    for (const QString& tag : userTags) {
        const QString lower = tag.toLower();
        if (!lower.contains(query))
            continue;
        // For entry " ste " with user tags Steel, Paper and steel plate, on a stage that has
        // STEEL, only "steel plate" is offered.
        const bool present = std::any_of(stageTags.begin(), stageTags.end(),
                                         [&lower](const QString& own) { return own.toLower() == lower; });
        if (present)
            continue;
        offered << tag;
        // User tags are taken in their own order, and the search stops at kMaxSuggestions.
        if (offered.size() == kMaxSuggestions)
            break;
    }
    return offered;
}

TagEditor::TagEditor(std::function<void(std::vector<QString>)> onChange, QWidget* parent)
    : QWidget(parent), m_onChange(std::move(onChange))
{
    setObjectName(QStringLiteral("tagEditor"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_chips = new QWidget(this);
    m_chips->setObjectName(QStringLiteral("tagChips"));
    // The flow layout becomes m_chips' layout, which every later m_chips->layout() call reaches.
    new FlowLayout(m_chips, 6, 4);
    m_chips->layout()->setContentsMargins(0, 0, 0, 6);
    column->addWidget(m_chips);

    column->addWidget(fieldCaption(QStringLiteral("Add tag"), this));
    column->addSpacing(3);
    m_entry = new QLineEdit(this);
    m_entry->setObjectName(QStringLiteral("tagEntry"));
    m_entry->setPlaceholderText(QStringLiteral("Type and press enter or comma"));
    m_entry->setMinimumHeight(32);
    // Filters the entry's key presses for the comma and watches its loss of focus to hide the
    // suggestions.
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
    m_suggestions->setFocusPolicy(Qt::NoFocus);
    QFont small = m_suggestions->font();
    small.setPixelSize(13);
    m_suggestions->setFont(small);
    auto* shadow = new QGraphicsDropShadowEffect(m_suggestions);
    shadow->setBlurRadius(12);
    shadow->setOffset(0, 3);
    shadow->setColor(QColor(0, 0, 0, 90));
    m_suggestions->setGraphicsEffect(shadow);
    m_suggestions->hide();
    // Clicking a suggestion adds its text as if it had been typed.
    connect(m_suggestions, &QListWidget::itemClicked, this,
            [this](QListWidgetItem* item) { add(item->text()); });

    connect(m_entry, &QLineEdit::returnPressed, this, [this] { add(m_entry->text()); });
    connect(m_entry, &QLineEdit::textChanged, this, &TagEditor::updateSuggestions);
    // The first rebuild hides the empty chip row and sets the counter to 0.
    rebuildChips();
}

void TagEditor::setTags(std::vector<QString> tags)
{
    // An unchanged list skips the rebuild, which would otherwise delete every chip and drop the
    // focus from a cross.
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

void TagEditor::rebuildChips()
{
    QLayout* flow = m_chips->layout();
    // Takes every item out of the flow and deletes both its chip and the layout item.
    while (QLayoutItem* item = flow->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    for (const QString& tag : m_tags)
        flow->addWidget(new TagChip(tag, [this, tag] { remove(tag); }, m_chips));
    // The gap under the chips exists only while there are chips.
    flow->setContentsMargins(0, 0, 0, m_tags.empty() ? 0 : 6);
    m_chips->setVisible(!m_tags.empty());
    m_counter->setText(QString::number(m_tags.size()) + QStringLiteral(" / ") + QString::number(kMaxTagCount));
    orderCrosses();
    if (m_focusAfterRemoval >= 0) {
        // The remembered place is clamped to the last chip. Removing the third of 3 chips moves
        // focus to the cross at index min(2, 1) = 1. Removing the only chip gives -1, so the focus
        // moves to the entry instead.
        const int place = std::min(m_focusAfterRemoval, flow->count() - 1);
        m_focusAfterRemoval = -1;
        if (place >= 0)
            static_cast<TagChip*>(flow->itemAt(place)->widget())->deleteButton()->setFocus(Qt::TabFocusReason);
        else
            m_entry->setFocus(Qt::TabFocusReason);
    }
}

void TagEditor::orderCrosses()
{
    QWidget* before = m_entry->previousInFocusChain();
    // Steps back from the entry past the chips and past widgets without Tab focus, reaching the
    // last Tab stop before the editor.
    while (before != m_entry && (m_chips->isAncestorOf(before) || !(before->focusPolicy() & Qt::TabFocus)))
        before = before->previousInFocusChain();
    QLayout* flow = m_chips->layout();
    QWidget* last = nullptr;
    for (int i = 0; i < flow->count(); ++i) {
        QWidget* cross = static_cast<TagChip*>(flow->itemAt(i)->widget())->deleteButton();
        // With nothing before the editor the crosses lead, the entry after.
        if (before != m_entry)
            QWidget::setTabOrder(before, cross);
        before = cross;
        last = cross;
    }
    // The last cross leads into the entry.
    if (last)
        QWidget::setTabOrder(last, m_entry);
}

QWidget* TagEditor::chipDeleteButton(const QString& tag) const
{
    QLayout* flow = m_chips->layout();
    for (int i = 0; i < flow->count(); ++i) {
        auto* chip = static_cast<TagChip*>(flow->itemAt(i)->widget());
        // Chips are built in m_tags order, so flow index i matches m_tags[i].
        if (i < int(m_tags.size()) && m_tags[std::size_t(i)] == tag)
            return chip->deleteButton();
    }
    return nullptr;
}

void TagEditor::add(const QString& text)
{
    const QString candidate = text.trimmed();
    if (candidate.isEmpty())
        return;
    // A full list refuses any new tag before any other rule is checked.
    if (int(m_tags.size()) >= kMaxTagCount) {
        setError(QStringLiteral("Max 20 tags"));
        return;
    }
    if (canAddTag(m_tags, candidate)) {
        // The proposed list is the current tags plus the candidate, run through normalizeTags
        // before it reaches the owner.
        std::vector<QString> next = m_tags;
        next.push_back(candidate);
        try {
            next = normalizeTags(next);
        } catch (const TagValidationError& error) {
            // A stored tag that breaks the rules (a file written elsewhere)
            // must not take the dialog down; the list stays as it is.
            setError(error.message());
            return;
        }
        // The owner decides; the chips change only when it calls setTags back.
        m_onChange(std::move(next));
        m_entry->clear();
        setError(QString());
        // Focus stays in the entry so the next tag can be typed at once.
        m_entry->setFocus(Qt::OtherFocusReason);
        return;
    }
    // A tag the stage already has, in any letter case, goes without a word.
    setError(candidate.size() > kMaxTagLength ? QStringLiteral("Tag too long (max 40)") : QString());
    m_entry->clear();
}

void TagEditor::remove(const QString& tag)
{
    QLayout* flow = m_chips->layout();
    // Remembers the place of the chip whose cross holds the focus, so that a rebuild can put the
    // focus on whatever cross is now at that place.
    for (int i = 0; i < flow->count(); ++i)
        if (static_cast<TagChip*>(flow->itemAt(i)->widget())->deleteButton()->hasFocus())
            m_focusAfterRemoval = i;
    std::vector<QString> next;
    for (const QString& own : m_tags) {
        // Drops every tag exactly equal to `tag`, letter case included.
        if (own != tag)
            next.push_back(own);
    }
    m_onChange(std::move(next));
    // Reset right after the callback, so the focus moves only if the chips are rebuilt during
    // m_onChange.
    m_focusAfterRemoval = -1;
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

QStringList TagEditor::shownSuggestions() const
{
    QStringList shown;
    // A hidden list reports no suggestions, even if it still holds old items.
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
    // Three rows of 20 px with a 1 px frame give min(180, 62) = 62 px. The width is the entry's
    // width, kept between 160 and 260 px.
    const int height = std::min(180, rowHeight * int(offered.size()) + 2 * m_suggestions->frameWidth());
    const int width = std::min(260, std::max(160, m_entry->width()));
    // Placed at the entry's lower left corner, in host coordinates.
    const QPoint at = m_entry->mapTo(host, QPoint(0, m_entry->height()));
    m_suggestions->setGeometry(at.x(), at.y(), width, height);
    // Raised above the sibling fields it overlaps.
    m_suggestions->raise();
    m_suggestions->show();
}

bool TagEditor::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_entry && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        // Catches both the comma key and any key that types a comma, whichever form the keyboard
        // layout reports.
        if (key->key() == Qt::Key_Comma || key->text() == QStringLiteral(",")) {
            add(m_entry->text());
            return true; // the comma is not typed
        }
    }
    if (watched == m_entry && event->type() == QEvent::FocusOut) {
        // A click on a suggestion arrives after the focus left; hide later.
        QPointer<QListWidget> list = m_suggestions;
        QPointer<QLineEdit> entry = m_entry;
        // Queued so that the check runs after a pending click on the list. The list stays shown if
        // the entry has the focus again or the pointer is over the list.
        QMetaObject::invokeMethod(this, [list, entry] {
            if (list && entry && !entry->hasFocus() && !list->underMouse())
                list->hide();
        }, Qt::QueuedConnection);
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace vellomar
