#include "features/stages/presentation/stage_list_screen.h"

#include <QElapsedTimer>
#include <QEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <iterator>

#include "core/cache/picture_file_events.h"
#include "core/log/dev_log.h"
#include "core/log/error_text.h"
#include "core/routing/app_router.h"
#include "core/theme/app_theme.h"
#include "core/ui/app_dialog.h"
#include "core/ui/button_styles.h"
#include "core/ui/chip.h"
#include "core/ui/confirm_dialog.h"
#include "core/ui/flow_layout.h"
#include "core/ui/form_column.h"
#include "core/ui/line_icons.h"
#include "core/ui/progress_circle.h"
#include "features/auth/data/auth_token_storage.h"
#include "features/auth/presentation/code_field.h"
#include "features/auth/presentation/session_notice.h"
#include "features/stages/data/stage_local_repository.h"
#include "features/stages/data/stage_sync_service.h"
#include "features/stages/presentation/new_stage_dialog.h"
#include "features/stages/presentation/stage_card_column.h"

namespace vellomar {

namespace {

constexpr int kColumnWidth = 960;

// A one-pixel line in the theme's outline-variant colour.
QFrame* makeDivider(QWidget* parent)
{
    auto* line = new QFrame(parent);
    line->setObjectName(QStringLiteral("divider"));
    line->setFixedHeight(1);
    line->setAutoFillBackground(true);
    return line;
}

// Centres `inner` in a row no wider than `maxWidth`.
QWidget* centredColumn(QWidget* inner, int maxWidth, QWidget* parent)
{
    auto* holder = new QWidget(parent);
    auto* row = new QHBoxLayout(holder);
    row->setContentsMargins(0, 0, 0, 0);
    inner->setParent(holder);
    inner->setMaximumWidth(maxWidth);
    row->addStretch(1);
    row->addWidget(inner, 100);
    row->addStretch(1);
    return holder;
}

// Whether a card made for `a` shows exactly what one made for `b` would.
bool sameRow(const StageSummary& a, const StageSummary& b)
{
    return a.stageId == b.stageId && a.name == b.name && a.sport == b.sport && a.authorName == b.authorName
        && a.matchName == b.matchName && a.tags == b.tags && a.updatedAt == b.updatedAt && a.roundCount == b.roundCount
        && a.thumbnailPath == b.thumbnailPath && a.thumbnailUrl == b.thumbnailUrl;
}

bool sameRows(const std::vector<StageSummary>& a, const std::vector<StageSummary>& b)
{
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), sameRow);
}

// Asks whether to delete the stage named `name`: "Cancel" answers no,
// "Delete" yes; dismissing gives no answer.
class DeleteStageDialog : public ConfirmDialog {
public:
    DeleteStageDialog(const QString& name, QWidget* parent)
        : ConfirmDialog(QStringLiteral("Delete stage?"),
                        QStringLiteral("Delete \"") + name + QStringLiteral("\"? This cannot be undone."),
                        QStringLiteral("Delete"), ButtonTone::filledError, parent)
    {
        setObjectName(QStringLiteral("deleteStageDialog"));
        confirmButton()->setObjectName(QStringLiteral("delete"));
    }
};

} // namespace

StageListScreen::StageListScreen(ProviderContainer& container, QWidget* parent)
    : QWidget(parent), m_container(container), m_repository(container.read(stageLocalRepositoryProvider))
{
    setObjectName(QStringLiteral("stageListScreen"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    // App bar.
    auto* appBar = new QWidget(this);
    appBar->setObjectName(QStringLiteral("appBar"));
    appBar->setFixedHeight(56);
    auto* bar = new QHBoxLayout(appBar);
    bar->setContentsMargins(20, 0, 12, 0);
    auto* title = new QLabel(QStringLiteral("Vellomar"), appBar);
    title->setObjectName(QStringLiteral("title"));
    QFont titleFont = title->font();
    titleFont.setPointSizeF(15);
    titleFont.setWeight(QFont::Medium);
    title->setFont(titleFont);
    auto* about = m_about = new QToolButton(appBar);
    about->setObjectName(QStringLiteral("about"));
    about->setAutoRaise(true);
    about->setIconSize(QSize(22, 22));
    about->setFixedSize(40, 40);
    about->setToolTip(QStringLiteral("About"));
    about->setAccessibleName(QStringLiteral("About"));
    // While the first reading's rows are still arriving under the cards
    // already shown.
    m_listing = new ProgressCircle(18, appBar);
    m_listing->setObjectName(QStringLiteral("listingProgress"));
    m_listing->setAccessibleName(QStringLiteral("Loading stages"));
    m_listing->hide();
    bar->addWidget(title);
    bar->addStretch(1);
    bar->addWidget(m_listing);
    bar->addSpacing(8);
    bar->addWidget(about);
    outer->addWidget(appBar);
    connect(about, &QToolButton::clicked, this,
            [this] { navigate(m_container, QStringLiteral("about"), {}, {}, /*push=*/true); });

    // Hidden stages are said to be hidden, and why.
    m_accountNotice = new AuthErrorBanner(accountUnknownNotice());
    m_accountNotice->setObjectName(QStringLiteral("accountNotice"));
    m_accountNoticeRow = centredColumn(m_accountNotice, kColumnWidth, this);
    m_accountNoticeRow->layout()->setContentsMargins(16, 12, 16, 4);
    m_accountNoticeRow->hide();
    outer->addWidget(m_accountNoticeRow);

    m_body = new QStackedWidget(this);
    outer->addWidget(m_body, 1);

    // While the list loads.
    m_loadingPage = new QWidget(m_body);
    auto* loading = new QVBoxLayout(m_loadingPage);
    loading->addStretch(1);
    loading->addWidget(new ProgressCircle(36, m_loadingPage), 0, Qt::AlignHCenter);
    loading->addStretch(1);

    m_errorPage = new QLabel(m_body);
    m_errorPage->setObjectName(QStringLiteral("errorText"));
    m_errorPage->setAlignment(Qt::AlignCenter);
    m_errorPage->setTextFormat(Qt::PlainText);
    m_errorPage->setWordWrap(true);
    m_errorPage->setContentsMargins(24, 24, 24, 24);

    // No stages at all.
    m_emptyPage = new QWidget(m_body);
    m_emptyPage->setObjectName(QStringLiteral("emptyState"));
    auto* empty = new QVBoxLayout(m_emptyPage);
    empty->setSpacing(14);
    auto* box = m_emptyIcon = new QLabel(m_emptyPage);
    auto* none = m_emptyText = new QLabel(QStringLiteral("No stages yet"), m_emptyPage);
    none->setObjectName(QStringLiteral("emptyText"));
    applyTextRole(none, TextRole::titleMedium);
    applyTextColor(none, ColorRole::onSurfaceVariant);
    auto* create = m_emptyNewStage = new QPushButton(QStringLiteral("New Stage"), m_emptyPage);
    create->setObjectName(QStringLiteral("emptyNewStage"));
    styleButton(create, ButtonTone::filled);
    empty->addStretch(1);
    empty->addWidget(box, 0, Qt::AlignHCenter);
    empty->addWidget(none, 0, Qt::AlignHCenter);
    empty->addSpacing(4);
    empty->addWidget(create, 0, Qt::AlignHCenter);
    empty->addStretch(1);
    connect(create, &QPushButton::clicked, this, [this] { createNew(); });

    // The filter bar, a divider and the cards.
    m_listPage = new QWidget(m_body);
    auto* list = new QVBoxLayout(m_listPage);
    list->setContentsMargins(0, 0, 0, 0);
    list->setSpacing(0);
    m_filterBar = new QWidget;
    m_filterBar->setObjectName(QStringLiteral("filterBar"));
    list->addWidget(centredColumn(m_filterBar, kColumnWidth, m_listPage));
    m_divider = makeDivider(m_listPage);
    list->addWidget(m_divider);
    m_results = new QStackedWidget(m_listPage);
    list->addWidget(m_results, 1);
    m_scroll = new QScrollArea(m_results);
    m_scroll->setObjectName(QStringLiteral("stageCards"));
    // What it holds takes the focus; the area itself is no Tab stop.
    m_scroll->setFocusPolicy(Qt::NoFocus);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    auto* canvas = new QWidget;
    auto* canvasLayout = new QVBoxLayout(canvas);
    // Room under the last card for the floating button.
    canvasLayout->setContentsMargins(16, 16, 16, 88);
    m_column = new StageCardColumn(8);
    QWidget* columnRow = centredColumn(m_column, kColumnWidth, canvas);
    canvasLayout->addWidget(columnRow);
    canvasLayout->addStretch(1);
    // The column grows at its foot as cards come: what shows above stays in
    // place, so a growth repaints only what it uncovers, not the view.
    for (QWidget* grows : {canvas, columnRow})
        grows->setAttribute(Qt::WA_StaticContents);
    m_scroll->setWidget(canvas);
    m_column->followView(m_scroll);
    m_noMatch = new QLabel(QStringLiteral("No stages match the filter"), m_results);
    m_noMatch->setObjectName(QStringLiteral("noMatch"));
    m_noMatch->setAlignment(Qt::AlignCenter);
    applyTextColor(m_noMatch, ColorRole::outline);
    m_results->addWidget(m_scroll);
    m_results->addWidget(m_noMatch);

    m_body->addWidget(m_loadingPage);
    m_body->addWidget(m_errorPage);
    m_body->addWidget(m_emptyPage);
    m_body->addWidget(m_listPage);
    m_body->setCurrentWidget(m_loadingPage);

    // Always present, over the body.
    m_newStage = new QPushButton(QStringLiteral("New Stage"), this);
    m_newStage->setObjectName(QStringLiteral("newStage"));
    m_newStage->setIconSize(QSize(20, 20));
    styleButton(m_newStage, ButtonTone::floating);
    m_newStage->raise();
    connect(m_newStage, &QPushButton::clicked, this, [this] { createNew(); });
    applyThemeColors();

    m_cardWork = new QTimer(this);
    m_cardWork->setSingleShot(true);
    m_cardWork->setInterval(0);
    connect(m_cardWork, &QTimer::timeout, this, &StageListScreen::workOnCards);

    // A thumbnail rewritten while the list shows (pulled by a run, captured
    // by the editor) shows at once.
    connect(container.read(pictureFileEventsProvider).get(), &PictureFileEvents::replaced, this,
            [this](const QString& path) {
                StageThumbnail::forgetPicture(path);
                for (StageCard* card : m_column->cards()) {
                    QString own;
                    try {
                        own = m_repository->thumbnailFile(card->summary().stageId);
                    } catch (const std::exception&) {
                        continue; // an id that names no file
                    }
                    if (QFileInfo(own) == QFileInfo(path) && !card->summary().thumbnailUrl)
                        card->thumbnail()->showFile(path);
                }
            });

    reload();
    syncThenReload();
}

StageListScreen::~StageListScreen()
{
    m_stopReading.request_stop();
}

QString StageListScreen::accountNotice() const
{
    return m_accountNoticeRow->isHidden() ? QString() : m_accountNotice->message();
}

QString StageListScreen::errorText() const
{
    return m_error.isEmpty() ? QString() : QStringLiteral("Error: ") + m_error;
}

std::vector<StageCard*> StageListScreen::cards() const
{
    std::vector<StageCard*> out = m_column->cards();
    out.erase(std::remove_if(out.begin(), out.end(), [](StageCard* card) { return card->isHidden(); }), out.end());
    return out;
}

bool StageListScreen::isUpToDate() const
{
    return !m_reading && !m_readAgain && !m_planStale && m_doomed.empty() && m_nextToMake >= m_plan.size();
}

QString StageListScreen::bodyState() const
{
    QWidget* shown = m_body->currentWidget();
    if (shown == m_loadingPage)
        return QStringLiteral("loading");
    if (shown == m_errorPage)
        return QStringLiteral("error");
    if (shown == m_emptyPage)
        return QStringLiteral("empty");
    return m_results->currentWidget() == m_noMatch ? QStringLiteral("noMatch") : QStringLiteral("list");
}

void StageListScreen::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    placeFloatingButton();
}

void StageListScreen::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (isThemeChange(event))
        applyThemeColors();
}

void StageListScreen::applyThemeColors()
{
    const ColorScheme& c = currentColorScheme();
    m_about->setIcon(lineIcon(LineIcon::info, c.onSurfaceVariant, 22));
    m_emptyIcon->setPixmap(lineIcon(LineIcon::box, c.outline, 64).pixmap(64, 64));
    m_emptyNewStage->setIcon(lineIcon(LineIcon::plus, c.onPrimary, 18));
    m_newStage->setIcon(lineIcon(LineIcon::plus, c.onPrimaryContainer, 20));
    QPalette pal = m_divider->palette();
    pal.setColor(QPalette::Window, c.outlineVariant);
    m_divider->setPalette(pal);
}

void StageListScreen::placeFloatingButton()
{
    m_newStage->adjustSize();
    const QSize size = m_newStage->sizeHint().expandedTo(QSize(0, 52));
    m_newStage->setGeometry(width() - size.width() - 24, height() - size.height() - 24, size.width(), size.height());
    m_newStage->raise();
}

QCoro::Task<void> StageListScreen::reload()
{
    // One reading at a time; one asked for meanwhile follows it, and sees
    // every change made before it was asked for.
    if (m_reading) {
        m_readAgain = true;
        co_return;
    }
    m_reading = true;
    QPointer<StageListScreen> self = this;
    auto repository = m_repository;
    std::vector<StageSummary> rows;
    QString error;
    // The list holds only the signed-in account's stages: its id is read
    // once per session before the first listing.
    std::shared_ptr<AuthTokenStorage> session = m_container.read(authTokenStorageProvider);
    if (!session->knownUserId()) {
        try {
            co_await session->userId();
        } catch (const std::exception& e) {
            devLog(QStringLiteral("[Vellomar] session read failed: ") + vellomar::errorText(e));
        }
        if (!self)
            co_return;
    }
    const bool accountUnknown = repository->signedInAccountUnknown();
    m_accountNoticeRow->setVisible(accountUnknown);
    // A stage made now would belong to no account and go to whichever
    // account synchronises first.
    m_newStage->setEnabled(!accountUnknown);
    m_emptyNewStage->setEnabled(!accountUnknown);
    // Hidden stages are not "no stages".
    m_emptyText->setText(accountUnknown ? QStringLiteral("No stages shown") : QStringLiteral("No stages yet"));
    // Named, not made inside the co_await: GCC destroys such temporaries
    // twice.
    // Later readings show when they end (see takeRows): they send no rows
    // before that.
    StageRowsSink onRows;
    if (!m_loaded) {
        onRows = [this, self](std::vector<StageSummary> read) {
            if (self)
                takeRows(std::move(read));
        };
    }
    const std::stop_token stop = m_stopReading.get_token();
    try {
        rows = co_await repository->readStages(std::move(onRows), stop);
    } catch (const std::exception& e) {
        error = vellomar::errorText(e);
        if (error.isEmpty())
            error = QStringLiteral("unknown error");
    }
    if (!self)
        co_return;
    m_reading = false;
    if (!error.isEmpty()) {
        // Rows of the failed reading still to be merged do not show.
        m_arriving.clear();
        m_error = error;
        m_errorPage->setText(errorText());
        m_body->setCurrentWidget(m_errorPage);
        showListingProgress();
    } else {
        m_error.clear();
        mergeArriving();
        const bool asShown = !m_loaded && !m_planStale && m_plan.size() == m_rows.size() && sameRows(rows, m_rows);
        m_loaded = true;
        m_rows = std::move(rows);
        const StageListFilter before = m_filter;
        m_filter.dropUnoffered(m_rows);
        if (m_filter != before)
            applyFilter();
        if (asShown) {
            // The first reading ends with the rows its batches gave: the
            // cards made and planned for them stay as they are.
            showPages();
            m_cardWork->start();
        } else {
            showRows();
        }
    }
    if (m_readAgain) {
        m_readAgain = false;
        reload();
    }
}

void StageListScreen::takeRows(std::vector<StageSummary> rows)
{
    // Later readings show when they end: until then the list shows the last.
    if (m_loaded || rows.empty())
        return;
    // Merged with the card work: batches that come in a burst are merged
    // once, not each in a turn of the window's events of its own.
    if (m_arriving.empty())
        m_arriving = std::move(rows);
    else
        m_arriving.insert(m_arriving.end(), std::make_move_iterator(rows.begin()), std::make_move_iterator(rows.end()));
    m_cardWork->start();
}

void StageListScreen::mergeArriving()
{
    std::vector<StageSummary> arrived = std::exchange(m_arriving, {});
    if (arrived.empty())
        return;
    // Each arrived row's time is read once, not at every comparison.
    std::vector<std::pair<std::optional<Iso8601Instant>, StageSummary*>> order;
    order.reserve(arrived.size());
    for (StageSummary& row : arrived)
        order.emplace_back(instantOf(row.updatedAt), &row);
    std::sort(order.begin(), order.end(), [](const auto& a, const auto& b) {
        return listedBeforeAt(a.first, a.second->stageId, b.first, b.second->stageId);
    });
    // Merged in place from the end: the rows before the batch's first stay
    // where they are, with their cards, and each kept row's time is read
    // once. Thousands of rows are neither copied nor compared again per
    // batch.
    const bool planned = !m_planStale && m_plan.size() == m_rows.size();
    std::size_t kept = m_rows.size();
    std::size_t given = order.size();
    std::size_t at = kept + given;
    m_rows.resize(at);
    if (planned)
        m_plan.resize(at, PlannedCard{0, nullptr});
    std::optional<Iso8601Instant> keptTime;
    std::size_t keptTimeOf = 0;
    while (given > 0) {
        --at;
        if (kept > 0 && keptTimeOf != kept) {
            keptTime = instantOf(m_rows[kept - 1].updatedAt);
            keptTimeOf = kept;
        }
        const auto& [givenTime, givenRow] = order[given - 1];
        const bool keptGoesLast = kept > 0
            && listedBeforeAt(givenTime, givenRow->stageId, keptTime, m_rows[kept - 1].stageId);
        if (keptGoesLast) {
            --kept;
            m_rows[at] = std::move(m_rows[kept]);
            if (planned)
                m_plan[at] = m_plan[kept];
        } else {
            m_rows[at] = std::move(*givenRow);
            --given;
            if (planned)
                m_plan[at] = PlannedCard{0, nullptr};
        }
        if (planned)
            m_plan[at].row = at;
    }
    if (!planned) {
        showRows();
        return;
    }
    // The cards before the batch's first row are made; those after it are
    // in the plan.
    m_nextToMake = std::min(m_nextToMake, at);
    showPages();
    m_cardWork->start();
}

QCoro::Task<void> StageListScreen::syncThenReload()
{
    QPointer<StageListScreen> self = this;
    std::shared_ptr<StageSyncService> sync = m_container.read(stageSyncServiceProvider);
    try {
        co_await sync->syncAll();
    } catch (const std::exception& e) {
        // The service handles its own failures; this only keeps one that
        // escaped from reaching the screen.
        devLog(QStringLiteral("[Vellomar] stage sync failed: ") + vellomar::errorText(e));
    }
    if (!self)
        co_return;
    reload();
}

void StageListScreen::showRows()
{
    showPages();
    // The cards follow after the window's pending events: a batch of rows
    // and a share of card work never land in one turn of its event loop.
    m_planStale = true;
    m_cardWork->start();
}

void StageListScreen::showPages()
{
    if (!m_rows.empty()) {
        rebuildFilterBar();
        m_body->setCurrentWidget(m_listPage);
    } else if (m_loaded) {
        m_body->setCurrentWidget(m_emptyPage);
    }
    showListingProgress();
    const bool anyPasses =
        std::any_of(m_rows.begin(), m_rows.end(), [this](const StageSummary& row) { return m_filter.passes(row); });
    m_results->setCurrentWidget(anyPasses ? static_cast<QWidget*>(m_scroll) : m_noMatch);
}

namespace {

// The positions of `values` that make up a longest strictly increasing run.
std::vector<bool> longestIncreasingRun(const std::vector<int>& values)
{
    std::vector<int> tails, tailAt, before(values.size(), -1);
    for (std::size_t i = 0; i < values.size(); ++i) {
        const auto at = std::lower_bound(tails.begin(), tails.end(), values[i]);
        const std::size_t length = std::size_t(at - tails.begin());
        if (at == tails.end()) {
            tails.push_back(values[i]);
            tailAt.push_back(int(i));
        } else {
            *at = values[i];
            tailAt[length] = int(i);
        }
        before[i] = length > 0 ? tailAt[length - 1] : -1;
    }
    std::vector<bool> in(values.size(), false);
    for (int i = tailAt.empty() ? -1 : tailAt.back(); i >= 0; i = before[std::size_t(i)])
        in[std::size_t(i)] = true;
    return in;
}

// The window's events wait at most this long for the cards.
constexpr qint64 kCardWorkNs = 4'000'000;

} // namespace

void StageListScreen::planCards()
{
    m_planStale = false;
    QHash<QString, StageCard*> held;
    for (StageCard* card : m_column->cards())
        held.insert(card->summary().stageId, card);
    std::vector<PlannedCard> plan;
    plan.reserve(m_rows.size());
    std::vector<StageCard*> gone;
    for (std::size_t i = 0; i < m_rows.size(); ++i) {
        StageCard* card = held.take(m_rows[i].stageId);
        if (card && !sameRow(card->summary(), m_rows[i])) {
            gone.push_back(card);
            card = nullptr;
        }
        plan.push_back(PlannedCard{i, card, card != nullptr});
    }
    for (StageCard* card : held)
        gone.push_back(card);
    for (StageCard* card : gone) {
        m_column->take(card);
        m_doomed.push_back(card);
    }

    // The kept cards into the order of the rows: those outside the longest
    // run already in that order move.
    const std::vector<StageCard*> order = m_column->cards();
    QHash<const StageCard*, int> place;
    for (std::size_t i = 0; i < order.size(); ++i)
        place.insert(order[i], int(i));
    std::vector<int> places;
    for (const PlannedCard& planned : plan)
        if (planned.card)
            places.push_back(place.value(planned.card));
    const std::vector<bool> stays = longestIncreasingRun(places);
    std::vector<bool> moves(plan.size(), false);
    std::size_t kept = 0;
    for (std::size_t i = 0; i < plan.size(); ++i) {
        if (!plan[i].card)
            continue;
        if (!stays[kept]) {
            moves[i] = true;
            m_column->take(plan[i].card);
        }
        ++kept;
    }
    int index = 0;
    for (std::size_t i = 0; i < plan.size(); ++i) {
        if (!plan[i].card)
            continue;
        if (moves[i])
            m_column->insert(index, plan[i].card, m_filter.passes(m_rows[plan[i].row]));
        ++index;
    }
    m_plan = std::move(plan);
    m_nextToMake = 0;
}

void StageListScreen::workOnCards()
{
    QElapsedTimer clock;
    clock.start();
    mergeArriving();
    if (m_planStale)
        planCards();
    // Cards of rows that changed or went: a few deleted at a time.
    for (int n = 0; !m_doomed.empty() && n < 64; ++n) {
        m_doomed.back()->deleteLater();
        m_doomed.pop_back();
    }
    // The cards still to make, in list order: the column then holds the
    // card of every row before, so each goes at its row's place.
    while (m_nextToMake < m_plan.size() && clock.nsecsElapsed() < kCardWorkNs) {
        PlannedCard& planned = m_plan[m_nextToMake];
        const int index = int(m_nextToMake);
        ++m_nextToMake;
        const StageSummary& row = m_rows[planned.row];
        if (planned.card) {
            // Kept from before: its thumbnail shows the file as it is now.
            if (planned.refresh && row.thumbnailPath && !row.thumbnailUrl)
                planned.card->thumbnail()->requestFile(*row.thumbnailPath);
            planned.refresh = false;
            continue;
        }
        auto* card = new StageCard(row, m_container, m_column->holderFor(index));
        connect(card, &StageCard::actionChosen, this, [this, card](CardAction action) {
            runAction(card->summary(), action);
        });
        m_column->insert(index, card, m_filter.passes(row));
        planned.card = card;
    }
    if (!m_doomed.empty() || m_nextToMake < m_plan.size()) {
        m_cardWork->start();
        return;
    }
    if (m_loaded && !m_firstShown) {
        m_firstShown = true;
        showListingProgress();
    }
}

void StageListScreen::showListingProgress()
{
    m_listing->setVisible(isLoading() && m_body->currentWidget() == m_listPage);
}

void StageListScreen::applyFilter()
{
    for (StageCard* card : m_column->cards())
        m_column->setShown(card, m_filter.passes(card->summary()));
}

void StageListScreen::rebuildFilterBar()
{
    const std::vector<StageSport> sports = presentSports(m_rows);
    const QStringList tags = presentTags(m_rows);
    if (m_barBuilt && sports == m_barSports && tags == m_barTags && m_filter == m_barFilter)
        return;
    m_barBuilt = true;
    m_barSports = sports;
    m_barTags = tags;
    m_barFilter = m_filter;
    // Chips are few; building them anew keeps them exactly in step with the
    // filter.
    if (QLayout* old = m_filterBar->layout()) {
        for (QWidget* w : m_filterBar->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
            w->hide();
            w->deleteLater();
        }
        delete old;
    }
    const bool showSports = offersSportChips(sports);
    const bool showTags = !tags.isEmpty();
    auto* column = new QVBoxLayout(m_filterBar);
    column->setContentsMargins(16, 10, 16, 10);
    column->setSpacing(6);
    m_filterBar->setVisible(showSports || showTags);
    if (showSports) {
        auto* row = new QHBoxLayout;
        row->setSpacing(8);
        auto* all = new Chip(QStringLiteral("All"), Chip::Kind::choice, 12, m_filterBar);
        all->setObjectName(QStringLiteral("sportChip"));
        all->setChecked(!m_filter.sport);
        row->addWidget(all);
        connect(all, &Chip::clicked, this, [this] { chooseSport(std::nullopt); });
        for (StageSport sport : sports) {
            auto* chip = new Chip(sportLabel(sport), Chip::Kind::choice, 12, m_filterBar);
            chip->setObjectName(QStringLiteral("sportChip"));
            chip->setChecked(m_filter.sport == sport);
            row->addWidget(chip);
            connect(chip, &Chip::clicked, this, [this, sport] { chooseSport(sport); });
        }
        row->addStretch(1);
        column->addLayout(row);
    }
    if (showTags) {
        auto* holder = new QWidget(m_filterBar);
        auto* flow = new FlowLayout(holder, 6, 6);
        for (const QString& tag : tags) {
            auto* chip = new Chip(tag, Chip::Kind::filter, 11, holder);
            chip->setObjectName(QStringLiteral("tagChip"));
            chip->setChecked(m_filter.tags.contains(tag));
            flow->addWidget(chip);
            connect(chip, &Chip::clicked, this, [this, tag] { toggleTag(tag); });
        }
        column->addWidget(holder);
    }
}

void StageListScreen::chooseSport(std::optional<StageSport> sport)
{
    m_filter.sport = sport;
    applyFilter();
    showPages();
}

void StageListScreen::toggleTag(const QString& tag)
{
    m_filter.toggleTag(tag);
    applyFilter();
    showPages();
}

void StageListScreen::showFailure(const QString& what, const std::exception& e)
{
    const QString detail = vellomar::errorText(e);
    devLog(QStringLiteral("[Vellomar] ") + what + QStringLiteral(": ") + detail);
    auto* box = new QMessageBox(QMessageBox::Warning, QStringLiteral("Vellomar"),
                                what + QStringLiteral(".\n\n") + detail, QMessageBox::Ok, this);
    box->setObjectName(QStringLiteral("failureMessage"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
}

namespace {

// The dialog's identity fields onto a stage.
void applyStageInfo(StageScene& stage, const NewStageResult& info)
{
    stage.name = info.name;
    stage.authorName = info.authorName;
    stage.matchName = info.matchName;
    stage.sport = info.sport;
}

} // namespace

QCoro::Task<void> StageListScreen::createNew()
{
    // One dialog at a time, also while the user name is still being read.
    if (m_creating || m_repository->signedInAccountUnknown())
        co_return;
    m_creating = true;
    QPointer<StageListScreen> self = this;
    auto repository = m_repository;

    // The author is whoever is signed in now, read afresh from the keychain.
    std::shared_ptr<CurrentUserName> names = m_container.read(currentUserNameProvider);
    QString author;
    try {
        author = co_await names->read();
    } catch (const std::exception& e) {
        devLog(QStringLiteral("[Vellomar] user name unavailable: ") + vellomar::errorText(e));
        if (const QString* last = names->state().value())
            author = *last;
    }
    if (!self)
        co_return;

    NewStageDialogOptions options;
    options.title = QStringLiteral("New Stage");
    options.confirmLabel = QStringLiteral("Create");
    options.initialAuthor = author;
    options.initialSport = StageSport::uspsa;
    options.askForBay = true;
    const std::optional<NewStageResult> result = co_await NewStageDialog::ask(this, options);
    if (!self)
        co_return;
    m_creating = false;
    if (!result)
        co_return;

    StageScene scene = defaultScene(result->name);
    applyStageInfo(scene, *result);
    scene.bay = result->bay;
    QString id;
    try {
        id = co_await repository->saveStage(scene);
    } catch (const std::exception& e) {
        if (self)
            showFailure(QStringLiteral("Could not create the stage"), e);
        co_return;
    }
    if (!self)
        co_return;
    co_await openEditor(id);
}

QCoro::Task<void> StageListScreen::openEditor(QString stageId)
{
    QPointer<StageListScreen> self = this;
    std::shared_ptr<Router> router = m_container.read(appRouterProvider);
    QMap<QString, QString> parameters;
    parameters.insert(QStringLiteral("stageId"), stageId);
    try {
        co_await router->pushNamed(QStringLiteral("stageEdit"), parameters);
    } catch (const std::exception& e) {
        devLog(QStringLiteral("[Vellomar] could not open stage ") + stageId + QStringLiteral(": ") +
               vellomar::errorText(e));
    }
    // The editor has closed: it may have changed the stage.
    if (!self)
        co_return;
    reload();
}

QCoro::Task<void> StageListScreen::runAction(StageSummary row, CardAction action)
{
    switch (action) {
    case CardAction::open:
        co_await openEditor(row.stageId);
        break;
    case CardAction::editInfo:
        co_await editInfo(row);
        break;
    case CardAction::duplicate:
        co_await duplicate(row);
        break;
    case CardAction::deleteStage:
        co_await remove(row);
        break;
    }
}

QCoro::Task<void> StageListScreen::editInfo(StageSummary row)
{
    NewStageDialogOptions options;
    options.title = QStringLiteral("Edit Stage Info");
    options.confirmLabel = QStringLiteral("Save");
    options.initialName = row.name;
    co_await saveWithAskedInfo(std::move(row), std::move(options), SavedAs::theSameStage,
                               QStringLiteral("Could not save the stage"));
}

QCoro::Task<void> StageListScreen::duplicate(StageSummary row)
{
    NewStageDialogOptions options;
    options.title = QStringLiteral("Duplicate Stage");
    options.confirmLabel = QStringLiteral("Duplicate");
    options.initialName = row.name + QStringLiteral(" (copy)");
    co_await saveWithAskedInfo(std::move(row), std::move(options), SavedAs::aNewStage,
                               QStringLiteral("Could not duplicate the stage"));
}

QCoro::Task<void> StageListScreen::saveWithAskedInfo(StageSummary row, NewStageDialogOptions options, SavedAs savedAs,
                                                     QString failure)
{
    QPointer<StageListScreen> self = this;
    auto repository = m_repository;
    options.initialAuthor = row.authorName;
    options.initialMatchName = row.matchName;
    options.initialSport = row.sport;
    const std::optional<NewStageResult> result = co_await NewStageDialog::ask(this, options);
    if (!self || !result)
        co_return;
    std::optional<StageScene> stage = co_await repository->loadStage(row.stageId);
    // A stage whose file went while the dialog was open is not written back.
    if (!stage)
        co_return;
    if (savedAs == SavedAs::aNewStage) {
        // The repository gives it an id and times; it reaches the server as
        // a new stage with the next run.
        stage->id.reset();
        stage->createdAt.reset();
        stage->updatedAt.reset();
        stage->remoteId.reset();
        stage->syncedAt.reset();
    }
    applyStageInfo(*stage, *result);
    try {
        co_await repository->saveStage(*stage);
    } catch (const std::exception& e) {
        if (self)
            showFailure(failure, e);
        co_return;
    }
    if (self)
        reload();
}

QCoro::Task<void> StageListScreen::remove(StageSummary row)
{
    QPointer<StageListScreen> self = this;
    auto repository = m_repository;
    QPointer<QDialog> dialog = new DeleteStageDialog(row.name, this);
    const std::optional<int> answer = co_await openModal(dialog);
    if (dialog)
        dialog->deleteLater();
    if (!self || answer != DeleteStageDialog::kYes)
        co_return;
    try {
        co_await repository->deleteStage(row.stageId);
    } catch (const std::exception& e) {
        if (self)
            showFailure(QStringLiteral("Could not delete the stage"), e);
        co_return;
    }
    if (self)
        reload();
}

} // namespace vellomar
