#pragma once

#include <QString>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>
#include <vector>

#include "core/state/provider_container.h"
#include "features/stages/domain/stage_summary.h"
#include "features/stages/presentation/stage_card.h"
#include "features/stages/presentation/stage_list_model.h"

class QLabel;
class QPushButton;
class QScrollArea;
class QStackedWidget;
class QToolButton;
class QVBoxLayout;

namespace vellomar {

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

    // What the screen shows.
    bool isLoading() const { return !m_loaded && m_error.isEmpty(); }
    // "Error: <text>" when the last reading failed, else empty.
    QString errorText() const;
    // The rows of the last reading.
    const std::vector<StageSummary>& stages() const { return m_rows; }
    // The cards shown, in list order.
    std::vector<StageCard*> cards() const;
    // Which body shows: "loading", "error", "empty", "list" or "noMatch".
    QString bodyState() const;
    QWidget* filterBar() const { return m_filterBar; }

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
    void showRows();
    void rebuildFilterBar();
    void rebuildCards();
    void placeFloatingButton();
    // Draws the icons and lines in the current theme's colours.
    void applyThemeColors();
    void showFailure(const QString& what, const std::exception& e);

    ProviderContainer& m_container;
    std::shared_ptr<StageLocalRepository> m_repository;
    StageListFilter m_filter;
    std::vector<StageSummary> m_rows;
    bool m_loaded = false;
    QString m_error;
    quint64 m_readGeneration = 0;
    bool m_creating = false;

    QStackedWidget* m_body;
    QWidget* m_loadingPage;
    QLabel* m_errorPage;
    QWidget* m_emptyPage;
    QWidget* m_listPage;
    QWidget* m_filterBar;
    QStackedWidget* m_results;
    QScrollArea* m_scroll;
    QWidget* m_cardColumn;
    QVBoxLayout* m_cardLayout;
    QLabel* m_noMatch;
    QPushButton* m_newStage;
    QPushButton* m_emptyNewStage;
    QToolButton* m_about;
    QLabel* m_emptyIcon;
    QWidget* m_divider;
};

} // namespace vellomar
