#pragma once

#include <QString>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>
#include <stop_token>
#include <vector>

#include "core/state/provider_container.h"
#include "features/stages/domain/stage_summary.h"
#include "features/stages/presentation/stage_card.h"
#include "features/stages/presentation/stage_list_model.h"

class QLabel;
class QPushButton;
class QScrollArea;
class QStackedWidget;
class QTimer;
class QToolButton;

namespace vellomar {

class AuthErrorBanner;
class StageCardColumn;
class StageLocalRepository;
struct NewStageDialogOptions;

// "/stages", the home screen: the stages stored on this computer as cards,
// newest change first, with sport and tag filters; creates a stage and opens
// it in the editor, and opens, re-labels, duplicates and deletes stages from
// a card's menu. Each screen starts one synchronisation run when it comes
// into being and reads the list again when the run returns, after each card
// action that changed a stage and when the editor pushed from here closes.
// It changes stage files only through the local repository; none of its
// changes starts a synchronisation run.
//
// The window never waits for the list: the files are read on another thread,
// the first reading's rows show as they are read, in list order, and the
// cards are made a few at a time between the window's events. A reading
// asked for while one is under way follows it. Reading again keeps the card
// of every row that did not change.
class StageListScreen : public QWidget {
    Q_OBJECT
public:
    explicit StageListScreen(ProviderContainer& container, QWidget* parent = nullptr);
    ~StageListScreen() override;

    // "New Stage": asks for the stage with the current user as its author,
    // saves it and opens it in the editor; the list is read again when the
    // editor closes. Nothing is written when the dialog is cancelled.
    QCoro::Task<void> createNew();
    // Runs a card's menu action on the stage of `row`.
    QCoro::Task<void> runAction(StageSummary row, CardAction action);

    // The filters; a change shows other cards without reading the list again.
    const StageListFilter& filter() const { return m_filter; }
    // None chooses "All".
    void chooseSport(std::optional<StageSport> sport);
    void toggleTag(const QString& tag);

    // What the screen shows: loading until the first reading has ended and
    // its cards are all made (the cards read so far show meanwhile, and a
    // small progress circle in the app bar says more are coming).
    bool isLoading() const { return !m_firstShown && m_error.isEmpty(); }
    // Whether the cards show the last reading and no other is under way or
    // waiting.
    bool isUpToDate() const;
    // "Error: <text>" when the last reading failed, else empty.
    QString errorText() const;
    // The rows of the last reading.
    const std::vector<StageSummary>& stages() const { return m_rows; }
    // The cards shown (those the filters let through), in list order.
    std::vector<StageCard*> cards() const;
    // Which body shows: "loading", "error", "empty", "list" or "noMatch".
    QString bodyState() const;
    QWidget* filterBar() const { return m_filterBar; }
    QWidget* listingProgress() const { return m_listing; }
    // The notice over the list while the keychain does not tell which
    // account is signed in (its stages are hidden); empty when none shows.
    QString accountNotice() const;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QCoro::Task<void> reload();
    QCoro::Task<void> syncThenReload();
    QCoro::Task<void> openEditor(QString stageId);
    QCoro::Task<void> editInfo(StageSummary row);
    QCoro::Task<void> duplicate(StageSummary row);
    enum class SavedAs { theSameStage, aNewStage };
    // The card's dialog with `options`, filled with the row's author, match
    // and sport; on an answer the stored stage is read again, given the
    // answer's name, author, match and sport, saved (as a new stage with
    // `aNewStage`) and the list read again. A failed save shows `failure`.
    QCoro::Task<void> saveWithAskedInfo(StageSummary row, NewStageDialogOptions options, SavedAs savedAs,
                                        QString failure);
    QCoro::Task<void> remove(StageSummary row);
    // Rows of the first reading, as they are read: kept in `m_arriving`
    // until the card work merges them into the rows shown.
    void takeRows(std::vector<StageSummary> rows);
    void mergeArriving();
    void showRows();
    // The filter bar and which page shows.
    void showPages();
    // The small progress circle of the app bar shows while the first
    // reading's cards are still to come under those shown.
    void showListingProgress();
    void rebuildFilterBar();
    // The cards follow the rows: a share of the work now, the rest after the
    // window's next events.
    void workOnCards();
    void planCards();
    void applyFilter();
    void placeFloatingButton();
    // Draws the icons and lines in the current theme's colours.
    void applyThemeColors();
    void showFailure(const QString& what, const std::exception& e);

    ProviderContainer& m_container;
    std::shared_ptr<StageLocalRepository> m_repository;
    StageListFilter m_filter;
    std::vector<StageSummary> m_rows;
    std::vector<StageSummary> m_arriving;
    // A reading has ended; its cards are all made.
    bool m_loaded = false;
    bool m_firstShown = false;
    QString m_error;
    bool m_reading = false;
    bool m_readAgain = false;
    std::stop_source m_stopReading;
    bool m_creating = false;

    // The cards to come, one per row in list order: the card kept for an
    // unchanged row, or none while it is still to be made from `next`.
    struct PlannedCard {
        std::size_t row;
        StageCard* card;
        // A card kept from an earlier reading, whose thumbnail is to be
        // looked at again.
        bool refresh = false;
    };
    std::vector<PlannedCard> m_plan;
    std::size_t m_nextToMake = 0;
    std::vector<StageCard*> m_doomed;
    bool m_planStale = false;
    QTimer* m_cardWork;
    // What the filter bar was built from.
    std::vector<StageSport> m_barSports;
    QStringList m_barTags;
    StageListFilter m_barFilter;
    bool m_barBuilt = false;

    QWidget* m_accountNoticeRow;
    AuthErrorBanner* m_accountNotice;
    QLabel* m_emptyText;
    QStackedWidget* m_body;
    QWidget* m_loadingPage;
    QLabel* m_errorPage;
    QWidget* m_emptyPage;
    QWidget* m_listPage;
    QWidget* m_filterBar;
    QStackedWidget* m_results;
    QScrollArea* m_scroll;
    StageCardColumn* m_column;
    QLabel* m_noMatch;
    QPushButton* m_newStage;
    QPushButton* m_emptyNewStage;
    QToolButton* m_about;
    QWidget* m_listing;
    QLabel* m_emptyIcon;
    QWidget* m_divider;
};

} // namespace vellomar
