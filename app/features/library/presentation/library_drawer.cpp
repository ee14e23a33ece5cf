/*
 * Builds the side panel that lists library props as cards, with a search field, a type menu, tag
 * filters, and a line telling how old the downloaded catalogue is. The search text chooses which
 * filtered-props provider is watched. Each change of that provider, the type filter or the active
 * tags runs rebuild, which derives the shown props and tag facets with buildDrawerList, remakes
 * the tag pills and cards, and picks one of three body pages. The catalogue provider drives only
 * the freshness line and its refresh button. Palette changes go through restyle, which runs before
 * any card exists and afterwards restyles the cards too.
 */
#include "features/library/presentation/library_drawer.h"

#include "features/library/data/library_catalog_controller.h"
#include "features/library/data/library_refresh_trigger.h"
#include "features/library/presentation/library_prop_card.h"
#include "features/library/presentation/library_tag_picker.h"

#include "core/theme/app_theme.h"
#include "core/ui/flow_layout.h"
#include "core/ui/line_icons.h"
#include "core/ui/progress_circle.h"

#include <QAction>
#include <QActionGroup>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <chrono>
#include <optional>

namespace vellomar {

namespace {

// Used as QStackedWidget indexes, so the order must match the order the pages are added to m_body:
// the loading page, the message label, then the scroll area.
enum BodyPage { loadingPage, messagePage, listPage };

// The type menu's field: the current filter's label, cut with an ellipsis,
// and a drop-down arrow, in an outlined box.
class DropDownField : public QPushButton {
public:
    using QPushButton::QPushButton;

    // The height of 36 matches the fixed height of the Tags button beside it.
    QSize sizeHint() const override { return {120, 36}; }
    QSize minimumSizeHint() const override { return {48, 36}; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        const ColorScheme& c = currentColorScheme();
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The half-pixel inset puts the 1-pixel outline on pixel centres so it is not clipped at
        // the edges.
        const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        p.setPen(QPen(c.outline, 1));
        p.setBrush(underMouse() ? withAlpha(c.onSurface, 0.04) : QColor(Qt::transparent));
        p.drawRoundedRect(box, 6, 6);
        // 12 pixels are left before the text and 32 after it. The chevron is drawn 18 wide from
        // width - 28, so it ends 10 pixels inside the right edge.
        const QRect text = rect().adjusted(12, 0, -32, 0);
        p.setPen(c.onSurface);
        p.setFont(font());
        p.drawText(text, Qt::AlignVCenter | Qt::AlignLeft,
                   fontMetrics().elidedText(QPushButton::text(), Qt::ElideRight, text.width()));
        paintLineIcon(p, LineIcon::chevronDown, QRectF(width() - 28, (height() - 18) / 2.0, 18, 18), c.onSurfaceVariant);
    }
};

// An active tag with a delete control, or the "Clear" chip.
class TagPill : public QAbstractButton {
public:
    // With withDelete the pill is filled and shows a close icon; without it the chip is outlined,
    // as for "Clear".
    TagPill(const QString& text, bool withDelete, QWidget* parent) : QAbstractButton(parent), m_withDelete(withDelete)
    {
        setText(text);
        QFont f = font();
        f.setPixelSize(11);
        setFont(f);
        setCursor(Qt::PointingHandCursor);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        setToolTip(withDelete ? QStringLiteral("Remove ") + text : QString());
    }

    QSize sizeHint() const override
    {
        // Width is the text advance, plus 8 pixels of padding on each side, plus 14 for the close
        // icon. A 40-pixel tag gives 70 with delete and 56 without; the height is the font height
        // plus 8.
        return {fontMetrics().horizontalAdvance(text()) + 16 + (m_withDelete ? 14 : 0), fontMetrics().height() + 8};
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        const ColorScheme& c = currentColorScheme();
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        p.setPen(m_withDelete ? Qt::NoPen : QPen(c.outline, 1));
        p.setBrush(m_withDelete ? c.secondaryContainer : QColor(Qt::transparent));
        p.drawRoundedRect(box, 8, 8);
        p.setPen(m_withDelete ? c.onSecondaryContainer : c.onSurfaceVariant);
        // The 20-pixel right inset leaves room for the 12-pixel close icon drawn from width - 18.
        const QRect text = rect().adjusted(8, 0, m_withDelete ? -20 : -8, 0);
        p.drawText(text, Qt::AlignVCenter | Qt::AlignLeft, text.isEmpty() ? QString() : QAbstractButton::text());
        if (m_withDelete)
            paintLineIcon(p, LineIcon::close, QRectF(width() - 18, (height() - 12) / 2.0, 12, 12),
                       c.onSecondaryContainer);
    }

private:
    bool m_withDelete;
};

// The current time is cast to microseconds before the subtraction. duration_cast truncates, so an
// age of 59.9 s gives 59 s, and a fetch time later than now gives a negative age.
std::chrono::seconds ageOf(CatalogTime fetchedAt)
{
    const auto now = std::chrono::time_point_cast<std::chrono::microseconds>(std::chrono::system_clock::now());
    return std::chrono::duration_cast<std::chrono::seconds>(now - fetchedAt);
}

} // namespace

// --- Drawer ---------------------------------------------------------------------

LibraryDrawer::LibraryDrawer(ProviderContainer& container, QWidget* parent)
    : QWidget(parent), m_container(container), m_catalog(container.read(libraryCatalogProvider))
{
    setObjectName(QStringLiteral("libraryDrawer"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // Header: the title and the freshness line with its refresh button.
    auto* header = new QHBoxLayout;
    header->setContentsMargins(16, 12, 8, 4);
    header->setSpacing(4);
    m_title = new QLabel(QStringLiteral("Props"), this);
    m_title->setObjectName(QStringLiteral("drawerTitle"));
    QFont titleFont = m_title->font();
    titleFont.setPixelSize(16);
    titleFont.setWeight(QFont::DemiBold);
    m_title->setFont(titleFont);
    header->addWidget(m_title);
    header->addStretch(1);
    // Holds the age label, the refresh button and the busy circle; refreshFreshness shows either
    // the button or the circle.
    auto* freshness = new QWidget(this);
    freshness->setObjectName(QStringLiteral("libraryFreshness"));
    auto* freshRow = new QHBoxLayout(freshness);
    freshRow->setContentsMargins(0, 0, 0, 0);
    freshRow->setSpacing(2);
    m_age = new QLabel(freshness);
    m_age->setObjectName(QStringLiteral("libraryAge"));
    QFont ageFont = m_age->font();
    ageFont.setPixelSize(11);
    m_age->setFont(ageFont);
    freshRow->addWidget(m_age);
    m_refresh = new QToolButton(freshness);
    m_refresh->setObjectName(QStringLiteral("refreshLibrary"));
    m_refresh->setToolTip(QStringLiteral("Refresh prop library"));
    m_refresh->setAccessibleName(QStringLiteral("Refresh prop library"));
    m_refresh->setAutoRaise(true);
    m_refresh->setIconSize(QSize(18, 18));
    m_refresh->setFixedSize(30, 30);
    m_refresh->setCursor(Qt::PointingHandCursor);
    freshRow->addWidget(m_refresh);
    m_refreshBusy = new ProgressCircle(16, freshness);
    m_refreshBusy->setObjectName(QStringLiteral("refreshBusy"));
    freshRow->addWidget(m_refreshBusy);
    header->addWidget(freshness);
    column->addLayout(header);

    // Search.
    auto* controls = new QVBoxLayout;
    controls->setContentsMargins(12, 4, 12, 8);
    controls->setSpacing(8);
    m_searchField = new QLineEdit(this);
    m_searchField->setObjectName(QStringLiteral("librarySearch"));
    m_searchField->setPlaceholderText(QStringLiteral("Search…"));
    m_searchField->addAction(lineIcon(LineIcon::search, currentColorScheme().onSurfaceVariant, 18),
                             QLineEdit::LeadingPosition);
    // A clear button of the application's own icons, shown while there is
    // text: the style's own looks its icon up in the desktop's icon theme,
    // which held up the first opening of a stage.
    QAction* clear = m_searchField->addAction(lineIcon(LineIcon::closeSmall, currentColorScheme().onSurfaceVariant, 18),
                                              QLineEdit::TrailingPosition);
    clear->setObjectName(QStringLiteral("clearSearch"));
    clear->setText(QStringLiteral("Clear search"));
    clear->setVisible(false);
    // Clearing the field emits textChanged, which reaches setSearchText as any other edit does.
    connect(clear, &QAction::triggered, m_searchField, &QLineEdit::clear);
    connect(m_searchField, &QLineEdit::textChanged, clear, [clear](const QString& text) {
        clear->setVisible(!text.isEmpty());
    });
    controls->addWidget(m_searchField);

    // Type menu and tags button.
    auto* filters = new QHBoxLayout;
    filters->setContentsMargins(0, 0, 0, 0);
    filters->setSpacing(8);
    // Starts with the label of m_filter's initial value; setTypeFilter updates it.
    m_typeButton = new DropDownField(drawerFilterLabel(m_filter), this);
    m_typeButton->setObjectName(QStringLiteral("typeMenu"));
    m_typeButton->setToolTip(QStringLiteral("Filter by type"));
    m_typeButton->setCursor(Qt::PointingHandCursor);
    m_typeButton->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    filters->addWidget(m_typeButton, 1);
    m_tagsButton = new QPushButton(QStringLiteral("Tags"), this);
    m_tagsButton->setObjectName(QStringLiteral("tagsButton"));
    m_tagsButton->setCursor(Qt::PointingHandCursor);
    m_tagsButton->setFixedHeight(36);
    filters->addWidget(m_tagsButton);
    controls->addLayout(filters);

    // Hidden until a tag is active; FlowLayout wraps the pills onto more rows as the drawer
    // narrows.
    m_pills = new QWidget(this);
    m_pills->setObjectName(QStringLiteral("tagPills"));
    auto* pillFlow = new FlowLayout(m_pills, 6, 6);
    pillFlow->setContentsMargins(0, 0, 0, 0);
    m_pills->hide();
    controls->addWidget(m_pills);
    column->addLayout(controls);

    m_divider = new QWidget(this);
    m_divider->setObjectName(QStringLiteral("drawerDivider"));
    m_divider->setFixedHeight(1);
    // Without autofill the 1-pixel divider would paint nothing; its colour is the Window role set
    // in restyle.
    m_divider->setAutoFillBackground(true);
    column->addWidget(m_divider);

    // Body: progress, a message, or the cards.
    m_body = new QStackedWidget(this);
    m_body->setObjectName(QStringLiteral("drawerBody"));
    auto* loading = new QWidget(m_body);
    auto* loadingLayout = new QVBoxLayout(loading);
    loadingLayout->addStretch(1);
    loadingLayout->addWidget(new ProgressCircle(22, loading), 0, Qt::AlignCenter);
    loadingLayout->addStretch(1);
    m_body->addWidget(loading);
    m_message = new QLabel(m_body);
    m_message->setObjectName(QStringLiteral("drawerMessage"));
    m_message->setAlignment(Qt::AlignCenter);
    m_body->addWidget(m_message);
    m_scroll = new QScrollArea(m_body);
    m_scroll->setObjectName(QStringLiteral("drawerList"));
    // What it holds takes the focus; the area itself is no Tab stop.
    m_scroll->setFocusPolicy(Qt::NoFocus);
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_listHolder = new QWidget(m_scroll);
    m_listHolder->setObjectName(QStringLiteral("drawerCards"));
    // The trailing stretch keeps the cards at the top. rebuild inserts cards before it by index,
    // so the stretch stays last.
    m_listLayout = new QVBoxLayout(m_listHolder);
    m_listLayout->setContentsMargins(6, 6, 6, 6);
    m_listLayout->setSpacing(0);
    m_listLayout->addStretch(1);
    m_scroll->setWidget(m_listHolder);
    m_body->addWidget(m_scroll);
    column->addWidget(m_body, 1);

    // Type menu: the nine filters in order, the current one checked.
    auto* menu = new QMenu(m_typeButton);
    menu->setObjectName(QStringLiteral("typeMenuList"));
    auto* group = new QActionGroup(menu);
    group->setExclusive(true);
    for (const DrawerFilter filter : kDrawerFilters) {
        QAction* action = menu->addAction(drawerFilterLabel(filter));
        action->setCheckable(true);
        action->setChecked(filter == m_filter);
        // The filter is stored as an int so the click handler below can match each action to
        // m_filter.
        action->setData(int(filter));
        group->addAction(action);
        connect(action, &QAction::triggered, this, [this, filter] { setTypeFilter(filter); });
    }
    // Checks are re-synced from m_filter each time the menu opens, so a filter set through
    // setTypeFilter without the menu still shows as checked.
    connect(m_typeButton, &QPushButton::clicked, this, [this, menu] {
        const QList<QAction*> actions = menu->actions();
        for (QAction* action : actions)
            action->setChecked(DrawerFilter(action->data().toInt()) == m_filter);
        // The menu is at least as wide as the field and opens just below it.
        menu->setMinimumWidth(m_typeButton->width());
        menu->popup(m_typeButton->mapToGlobal(QPoint(0, m_typeButton->height())));
    });
    connect(m_searchField, &QLineEdit::textChanged, this, &LibraryDrawer::setSearchText);
    connect(m_tagsButton, &QPushButton::clicked, this, [this] { openTagPicker(); });
    // The catalogue refresh affects the list only through the providers it feeds; here it changes
    // the freshness line through the listener below.
    connect(m_refresh, &QToolButton::clicked, this, [this] { m_catalog->refreshQuietly(); });
    // Catalogue state changes, loading included, update only the freshness line and refresh
    // button.
    m_catalog->listen(this, [this](const auto&) { refreshFreshness(); });

    // Styled before the cards are made: a style sheet set over them would
    // style every card again.
    restyle();
    // Makes the first filtered-props subscription and the first rebuild, which creates the first
    // cards after restyle.
    watchSearch();
    refreshFreshness();
}

LibraryDrawer::~LibraryDrawer() = default;

void LibraryDrawer::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // The first appearance starts one quiet refresh; while the drawer stays,
    // no further one starts.
    if (!m_refreshWatch)
        m_refreshWatch = m_container.get(libraryRefreshTriggerProvider).watch();
}

void LibraryDrawer::watchSearch()
{
    // Drops the previous provider's listener, so results for an old search no longer rebuild the
    // list.
    QObject::disconnect(m_filteredWatch);
    // An empty search leaves key.search unset, so clearing the field returns to the same
    // unfiltered key.
    LibraryFilter key;
    if (!m_search.isEmpty())
        key.search = m_search;
    m_filtered = m_container.read(filteredPropsProvider, key);
    m_filteredWatch = m_filtered->listen(this, [this](const auto&) { rebuild(); });
    // Rebuilds at once for whatever state the newly read provider already holds; the listener
    // covers later changes.
    rebuild();
}

void LibraryDrawer::setSearchText(const QString& text)
{
    // An unchanged text does nothing, so no new subscription is made.
    if (text == m_search)
        return;
    m_search = text;
    if (m_searchField->text() != text) {
        // With signals blocked, the field's textChanged handlers do not run for this programmatic
        // change.
        const QSignalBlocker quiet(m_searchField);
        m_searchField->setText(text);
    }
    watchSearch();
}

// The type filter is applied in buildDrawerList over the same provider data, so a rebuild is
// enough and no new subscription is made.
void LibraryDrawer::setTypeFilter(DrawerFilter filter)
{
    if (filter == m_filter)
        return;
    m_filter = filter;
    m_typeButton->setText(drawerFilterLabel(filter));
    rebuild();
}

void LibraryDrawer::setActiveTags(std::set<QString> tags)
{
    // Set comparison, so reselecting the same tags does nothing.
    if (tags == m_activeTags)
        return;
    m_activeTags = std::move(tags);
    rebuild();
}

void LibraryDrawer::rebuild()
{
    const auto& state = m_filtered->state();
    static const std::vector<LibraryProp> none;
    // While loading or after an error there is no value, and an empty list stands in. The facets
    // are then empty and the Tags button is disabled.
    const std::vector<LibraryProp>& props = state.value() ? *state.value() : none;
    m_list = buildDrawerList(props, m_filter, m_activeTags);

    // For example, three active tags give "Tags (3)".
    m_tagsButton->setText(m_activeTags.empty()
                              ? QStringLiteral("Tags")
                              : QStringLiteral("Tags (") + QString::number(m_activeTags.size()) + QLatin1Char(')'));
    m_tagsButton->setEnabled(!m_list.facets.empty());
    rebuildPills();
    refreshFreshness();

    // The cards are made anew; a card being dragged goes with the others
    // only after its drag has ended.
    const QList<LibraryPropCard*> old = m_listHolder->findChildren<LibraryPropCard*>(Qt::FindDirectChildrenOnly);
    // Direct children only, so cards nested elsewhere are left alone; the layout's stretch is not
    // a widget and is never in this list.
    for (LibraryPropCard* card : old) {
        m_listLayout->removeWidget(card);
        if (card->isDragging()) {
            card->hide();
            card->discardAfterDrag();
        } else {
            delete card;
        }
    }
    // Old cards are already gone here, so the loading and error pages leave no stale cards behind.
    // Loading is checked before error, and error before an empty result.
    if (state.isLoading()) {
        m_body->setCurrentIndex(loadingPage);
        return;
    }
    if (state.hasError()) {
        m_message->setText(QStringLiteral("Failed to load props"));
        m_body->setCurrentIndex(messagePage);
        return;
    }
    if (m_list.shown.empty()) {
        m_message->setText(QStringLiteral("No props"));
        m_body->setCurrentIndex(messagePage);
        return;
    }
    // Cards are inserted at increasing indexes, in m_list.shown order, ahead of the stretch.
    int at = 0;
    for (const LibraryProp& prop : m_list.shown)
        m_listLayout->insertWidget(at++, new LibraryPropCard(m_container, prop, m_listHolder));
    m_body->setCurrentIndex(listPage);
}

void LibraryDrawer::rebuildPills()
{
    QLayout* flow = m_pills->layout();
    // Takes items from the front until the layout is empty, deleting each pill widget and its
    // layout item.
    while (QLayoutItem* item = flow->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    // std::set keeps the tags in ascending text order.
    for (const QString& tag : m_activeTags) {
        auto* pill = new TagPill(tag, true, m_pills);
        pill->setObjectName(QStringLiteral("tagPill"));
        pill->setProperty("tag", tag);
        flow->addWidget(pill);
        // The tag is captured by value, and the handler edits a copy of the set, so the handler
        // does not depend on m_activeTags staying unchanged.
        connect(pill, &QAbstractButton::clicked, this, [this, tag] {
            std::set<QString> tags = m_activeTags;
            tags.erase(tag);
            // Not now: the pill that was clicked goes with the rebuild.
            QMetaObject::invokeMethod(this, [this, tags] { setActiveTags(tags); }, Qt::QueuedConnection);
        });
    }
    // "Clear" appears only with two or more tags; with a single tag, its own pill removes it.
    if (m_activeTags.size() >= 2) {
        auto* clear = new TagPill(QStringLiteral("Clear"), false, m_pills);
        clear->setObjectName(QStringLiteral("clearTagPills"));
        flow->addWidget(clear);
        connect(clear, &QAbstractButton::clicked, this, [this] {
            // Queued for the same reason as the pills: this chip is deleted by the rebuild it
            // triggers.
            QMetaObject::invokeMethod(this, [this] { setActiveTags({}); }, Qt::QueuedConnection);
        });
    }
    m_pills->setVisible(!m_activeTags.empty());
}

QCoro::Task<void> LibraryDrawer::openTagPicker()
{
    // The drawer can be destroyed while the modal is open, so self is checked after the await.
    QPointer<LibraryDrawer> self(this);
    // The picker is parented to the drawer, so the drawer's destruction deletes it; the QPointer
    // then reads null.
    QPointer<LibraryTagPicker> picker = new LibraryTagPicker(m_list.facets, m_activeTags, this);
    const std::optional<int> result = co_await openModal(picker.data());
    std::optional<std::set<QString>> chosen;
    // The choice is read only from a picker that still exists and only when the dialog was
    // accepted; the picker is deleted here either way.
    if (picker) {
        if (result == QDialog::Accepted)
            chosen = picker->chosen();
        delete picker.data();
    }
    // Cancelling, or losing the drawer during the await, leaves the tags unchanged.
    if (!self || !chosen)
        co_return;
    setActiveTags(std::move(*chosen));
}

void LibraryDrawer::refreshFreshness()
{
    const auto& state = m_catalog->state();
    const std::optional<CatalogTime>* fetched = state.value();
    // Both levels must be present: a state with no value yet, or a value with no fetch time,
    // clears the label.
    if (fetched && *fetched)
        m_age->setText(QStringLiteral("Updated ") + catalogueAgeText(ageOf(**fetched)));
    else
        m_age->clear();
    // An empty label is hidden, so it leaves no gap in the header.
    m_age->setVisible(!m_age->text().isEmpty());
    // While the catalogue loads, the refresh button is hidden and disabled and the small circle
    // takes its place, so a second refresh cannot be started.
    const bool loading = state.isLoading();
    m_refresh->setEnabled(!loading);
    m_refresh->setVisible(!loading);
    m_refreshBusy->setVisible(loading);
}

QString LibraryDrawer::freshnessText() const
{
    // Empty whenever the label is hidden.
    return m_age->text();
}

std::vector<LibraryPropCard*> LibraryDrawer::cards() const
{
    std::vector<LibraryPropCard*> cards;
    // Empty unless the list page is showing, even if cards still exist.
    if (m_body->currentIndex() != listPage)
        return cards;
    // The stretch item has no widget; qobject_cast of a null pointer gives null, so it is skipped.
    for (int i = 0; i < m_listLayout->count(); ++i)
        if (auto* card = qobject_cast<LibraryPropCard*>(m_listLayout->itemAt(i)->widget()))
            cards.push_back(card);
    return cards;
}

QString LibraryDrawer::bodyMessage() const
{
    // Empty on the loading and list pages, even though the label keeps its last text.
    return m_body->currentIndex() == messagePage ? m_message->text() : QString();
}

bool LibraryDrawer::isBodyLoading() const
{
    return m_body->currentIndex() == loadingPage;
}

void LibraryDrawer::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // A palette change, such as a theme switch, recolours the drawer and its cards.
    if (event->type() == QEvent::PaletteChange)
        restyle();
}

void LibraryDrawer::restyle()
{
    const ColorScheme& c = currentColorScheme();
    QPalette title = m_title->palette();
    title.setColor(QPalette::WindowText, c.onSurface);
    m_title->setPalette(title);
    QPalette age = m_age->palette();
    age.setColor(QPalette::WindowText, c.outline);
    m_age->setPalette(age);
    QPalette divider = m_divider->palette();
    divider.setColor(QPalette::Window, c.outlineVariant);
    m_divider->setPalette(divider);
    QPalette message = m_message->palette();
    message.setColor(QPalette::WindowText, c.onSurfaceVariant);
    m_message->setPalette(message);
    // The 38 % onSurface colour is shared by the disabled icons and the disabled Tags button.
    QColor disabled = c.onSurface;
    disabled.setAlphaF(0.38f);
    m_refresh->setIcon(lineIcon(LineIcon::refresh, c.onSurfaceVariant, 18, disabled));
    m_tagsButton->setIcon(lineIcon(LineIcon::tag, c.primary, 16, disabled));
    // A radius of 18 is half the button's fixed height of 36, which gives round ends.
    m_tagsButton->setStyleSheet(
        QStringLiteral("QPushButton { border: 1px solid %1; border-radius: 18px; padding: 0 14px; color: %2;"
                       " background: transparent; }"
                       "QPushButton:hover { background: %3; }"
                       "QPushButton:disabled { color: %4; border-color: %5; }")
            .arg(c.outline.name(), c.primary.name(), withAlpha(c.primary, 0.08).name(QColor::HexArgb),
                 disabled.name(QColor::HexArgb), withAlpha(c.onSurface, 0.12).name(QColor::HexArgb)));
    m_searchField->setStyleSheet(
        QStringLiteral("QLineEdit { border: 1px solid %1; border-radius: 6px; padding: 6px 4px; background: %2;"
                       " color: %3; }"
                       "QLineEdit:focus { border: 2px solid %4; }")
            .arg(c.outline.name(), c.surface.name(), c.onSurface.name(), c.primary.name()));
    // The list area and its holder stay transparent, so the drawer's own background shows behind
    // the cards.
    m_scroll->setStyleSheet(QStringLiteral("QScrollArea, #drawerCards { background: transparent; }"));
    m_scroll->viewport()->setAutoFillBackground(false);
    m_listHolder->setAutoFillBackground(false);
    // After the list's style sheet is set again, which gives the widgets
    // under it back the palettes they had before.
    for (LibraryPropCard* card : cards())
        card->restyle();
}

} // namespace vellomar
