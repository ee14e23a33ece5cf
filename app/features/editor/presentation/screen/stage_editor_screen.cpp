/*
 * Hosts the editing of one stage and ties the widgets to the app-wide editor state. The
 * constructor builds the app bar, the failure banner and a two-page stack (a loading page, then
 * the work area), and wires autosave signals and a close guard. On first show, open() is queued;
 * it loads the stage into the shared EditorController and onLoaded() adds the 3D view (or an
 * OpenGL notice), switches pages, starts listening to editor states and starts autosave. Each
 * editor state then updates the title, the status bar, the left column, the viewport's fields and
 * the save chip. Leaving or closing goes through settle(), which flushes the autosave and asks
 * before discarding unwritten changes.
 */
#include "features/editor/presentation/screen/stage_editor_screen.h"

#include "features/editor/application/editor_controller.h"
#include "features/editor/application/random_id.h"
#include "features/editor/application/stage_commands.h"
#include "features/editor/application/view_settings.h"
#include "features/editor/domain/camera_viewpoints.h"
#include "features/editor/presentation/viewport/boundary_capture.h"
#include "features/editor/presentation/viewport/gl_window.h"
#include "features/editor/presentation/screen/editor_status_bar.h"
#include "features/editor/presentation/viewport/library_drop_target.h"
#include "features/editor/presentation/screen/editor_toolbar.h"
#include "features/editor/presentation/screen/save_status_chip.h"
#include "features/editor/presentation/panels/save_view_dialog.h"
#include "features/editor/presentation/viewport/stage_3d_viewport.h"
#include "features/editor/presentation/viewport/view_key_routing.h"
#include "features/editor/presentation/panels/viewpoints_panel.h"
#include "features/runs/application/run_draw_controller.h"
#include "features/runs/application/run_edit_controller.h"
#include "features/runs/presentation/run_draw_layer.h"
#include "features/runs/presentation/run_edit_layer.h"
#include "features/editor/presentation/export/stage_export.h"
#include "features/stages/data/stage_sync_service.h"

#include "core/routing/app_router.h"
#include "core/state/clock.h"
#include "core/ui/short_notice.h"
#include "core/state/close_guards.h"
#include "core/theme/app_theme.h"
#include "core/ui/app_dialog.h"
#include "core/ui/elided_label.h"
#include "core/ui/icon_button.h"
#include "core/ui/progress_circle.h"
#include "core/ui/surface.h"

#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>


namespace vellomar {

namespace {

constexpr int kAppBarHeight = 52;
// The leading cell holding the back and panel buttons keeps this width, so the title's left edge
// stays put when those buttons change.
constexpr int kLeadingWidth = 96;

// Gives null when the screen is its own top-level window, so the box gets no parent and becomes
// application modal instead of window modal.
QWidget* parentForMessages(QWidget* screen)
{
    // A message outlives the screen that leaves right after showing it.
    QWidget* window = screen->window();
    return window == screen ? nullptr : window;
}

// Asks whether to leave without the changes that could not be written.
// Gives true for "Discard changes".
QCoro::Task<bool> askToDiscard(QWidget* parent, QString error)
{
    // No WA_DeleteOnClose here: the box is deleted below, after its answer has been read.
    auto* box = new QMessageBox(QMessageBox::Warning, QStringLiteral("Unsaved changes"),
                                QStringLiteral("Your latest changes to this stage could not be saved."),
                                QMessageBox::NoButton, parent);
    box->setObjectName(QStringLiteral("discardChangesBox"));
    box->setInformativeText(error + QStringLiteral("\n\nLeave and discard them, or keep editing?"));
    // Enter and Esc both go to "Keep editing", so discarding always takes a deliberate click on
    // the destructive button.
    QPushButton* discard = box->addButton(QStringLiteral("Discard changes"), QMessageBox::DestructiveRole);
    QPushButton* keep = box->addButton(QStringLiteral("Keep editing"), QMessageBox::RejectRole);
    box->setDefaultButton(keep);
    box->setEscapeButton(keep);
    box->setWindowModality(parent ? Qt::WindowModal : Qt::ApplicationModal);
    // Tracks the box across the await; if the parent window is destroyed meanwhile, the pointer
    // turns null.
    QPointer<QDialog> dialog(box);
    const std::optional<int> code = co_await openModal(dialog);
    // Gone with its parent: no answer, so nothing is discarded.
    const bool yes = code && dialog && box->clickedButton() == discard;
    // Deleting through the QPointer is a no-op when the box already went with its parent, so it is
    // never deleted twice.
    delete dialog.data();
    co_return yes;
}

// Returns at once: open() does not block and WA_DeleteOnClose frees the box. The caller can
// therefore leave the route right after calling it.
void showOpenFailure(QWidget* parent)
{
    auto* box = new QMessageBox(QMessageBox::Warning, QStringLiteral("Stage not opened"),
                                QStringLiteral("This stage could not be opened: its file is missing or cannot be read."),
                                QMessageBox::Ok, parent);
    box->setObjectName(QStringLiteral("openFailedBox"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(parent ? Qt::WindowModal : Qt::ApplicationModal);
    box->open();
}

} // namespace

// The controller and camera cell are app-wide objects taken from the container and held by
// shared_ptr, so they stay alive at least as long as the screen.
StageEditorScreen::StageEditorScreen(ProviderContainer& container, std::optional<QString> stageId, QWidget* parent)
    : QWidget(parent),
      m_container(container),
      m_stageId(std::move(stageId)),
      m_controller(container.read(editorControllerProvider)),
      m_camera(container.read(cameraStateProvider))
{
    setObjectName(QStringLiteral("stageEditorScreen"));
    // The screen's shortcuts act while the focus is inside it; it does not
    // take the focus itself.
    setFocusPolicy(Qt::NoFocus);

    // The autosave is a child of the screen but is deleted explicitly in the destructor.
    m_autosave = new StageAutosave(m_controller, container.read(clockProvider), this);
    buildLayout();
    // Must follow buildLayout(), because the capture source is built from m_captureBoundary, which
    // buildLayout() creates.
    m_captureSource = std::make_shared<BoundaryCapture>(m_captureBoundary);
    // m_capture is the key handed to thumbnails and exports; it refers to the same capture source.
    m_capture = m_captureSource;

    // The status argument is ignored: refreshChip() reads the status and the dirty flag itself.
    connect(m_autosave, &StageAutosave::statusChanged, this, [this](SaveStatus) { refreshChip(); });
    connect(m_autosave, &StageAutosave::autosaved, this, &StageEditorScreen::onAutosaved);
    // A failure shows the banner first, then updates the chip so it can show "Unsaved".
    connect(m_autosave, &StageAutosave::failed, this, [this](const QString& error) {
        showSaveFailure(error);
        refreshChip();
    });
    // Closing the window awaits settleBeforeClose(), so a dirty document is written or explicitly
    // discarded first.
    container.get(closeGuardsProvider).add(this, [this] { return settleBeforeClose(); });
}

StageEditorScreen::~StageEditorScreen()
{
    // The write on going away publishes states: this screen must not hear
    // them half destroyed.
    QObject::disconnect(m_controller.get(), nullptr, this, nullptr);
    QObject::disconnect(m_controller.get(), nullptr, m_toolbarActions, nullptr);
    // Deleted here, while the body runs and every member is still alive. Left to QObject's child
    // cleanup, it would run after the members (m_controller among them) had been destroyed.
    delete m_autosave;
    m_autosave = nullptr;
}

void StageEditorScreen::buildLayout()
{
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);

    // App bar: the leading controls, the title, the save status and the
    // toolbar's actions.
    m_appBar = new Surface(&ColorScheme::surface, Surface::bottomEdge, this);
    m_appBar->setObjectName(QStringLiteral("editorAppBar"));
    m_appBar->setFixedHeight(kAppBarHeight);
    auto* bar = new QHBoxLayout(m_appBar);
    bar->setContentsMargins(0, 0, 12, 0);
    bar->setSpacing(0);
    auto* leading = new QWidget(m_appBar);
    leading->setObjectName(QStringLiteral("appBarLeading"));
    leading->setFixedWidth(kLeadingWidth);
    auto* leadingRow = new QHBoxLayout(leading);
    leadingRow->setContentsMargins(8, 0, 0, 0);
    leadingRow->setSpacing(4);
    m_back = new IconButton(LineIcon::back, QStringLiteral("Back to stages"), leading);
    m_back->setObjectName(QStringLiteral("backButton"));
    // Created without a tooltip; updatePanelButton() at the end of buildLayout sets its icon,
    // tooltip and accessible name.
    m_panelButton = new IconButton(LineIcon::sidebarFilled, QString(), leading);
    m_panelButton->setObjectName(QStringLiteral("panelButton"));
    leadingRow->addWidget(m_back);
    leadingRow->addWidget(m_panelButton);
    leadingRow->addStretch(1);
    bar->addWidget(leading);

    m_title = new ElidedLabel(m_appBar);
    m_title->setObjectName(QStringLiteral("editorTitle"));
    // Stage names are user text and are shown verbatim, never read as rich text.
    m_title->setTextFormat(Qt::PlainText);
    // An ignored horizontal policy lets a long name not widen the bar; with stretch 1 the title
    // takes only the space left over.
    m_title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    QFont titleFont = m_title->font();
    titleFont.setPixelSize(16);
    titleFont.setWeight(QFont::DemiBold);
    m_title->setFont(titleFont);
    m_title->setAlignment(Qt::AlignVCenter | Qt::AlignLeft);
    bar->addWidget(m_title, 1);
    bar->addSpacing(12);

    m_chip = new SaveStatusChip(m_appBar);
    bar->addWidget(m_chip);
    // Left empty here; EditorToolbar fills it, and toolbarLayout() exposes it.
    m_toolbar = new QHBoxLayout;
    m_toolbar->setContentsMargins(8, 0, 0, 0);
    m_toolbar->setSpacing(0);
    bar->addLayout(m_toolbar);
    // The toolbar ends the row with its own gap.
    bar->setContentsMargins(0, 0, 0, 0);
    // Created before installRunTools(), which connects to its run drawing signals.
    m_toolbarActions = new EditorToolbar(*this, m_container, m_toolbar, m_appBar);
    connect(m_toolbarActions, &EditorToolbar::exportRequested, this, &StageEditorScreen::exportStage);
    root->addWidget(m_appBar);

    // A failed save says so until the next save works.
    m_failureBanner = new Surface(&ColorScheme::errorContainer, Surface::bottomEdge, this);
    m_failureBanner->setObjectName(QStringLiteral("saveFailureBanner"));
    auto* banner = new QHBoxLayout(m_failureBanner);
    banner->setContentsMargins(16, 8, 12, 8);
    banner->setSpacing(12);
    m_failureText = new QLabel(m_failureBanner);
    m_failureText->setObjectName(QStringLiteral("saveFailureText"));
    // Error strings from the save path are shown as plain text.
    m_failureText->setTextFormat(Qt::PlainText);
    m_failureText->setWordWrap(true);
    banner->addWidget(m_failureText, 1);
    auto* dismiss = new QPushButton(QStringLiteral("Dismiss"), m_failureBanner);
    dismiss->setObjectName(QStringLiteral("dismissSaveFailure"));
    dismiss->setFlat(true);
    dismiss->setCursor(Qt::PointingHandCursor);
    banner->addWidget(dismiss, 0, Qt::AlignVCenter);
    // Dismiss only hides the message; the autosave keeps its state and retries as before.
    connect(dismiss, &QPushButton::clicked, this, &StageEditorScreen::hideSaveFailure);
    m_failureBanner->hide();
    root->addWidget(m_failureBanner);

    // Until the stage is loaded a quiet progress circle stands in for the
    // work area, so that no other document shows under this stage's route.
    m_pages = new QStackedWidget(this);
    m_pages->setObjectName(QStringLiteral("editorPages"));
    auto* loading = new Surface(&ColorScheme::surfaceContainerLow, Surface::noEdge, m_pages);
    loading->setObjectName(QStringLiteral("editorLoading"));
    auto* loadingLayout = new QVBoxLayout(loading);
    loadingLayout->addStretch(1);
    loadingLayout->addWidget(new ProgressCircle(28, loading), 0, Qt::AlignCenter);
    loadingLayout->addStretch(1);
    m_pages->addWidget(loading);

    auto* editor = new QWidget(m_pages);
    editor->setObjectName(QStringLiteral("editorWorkArea"));
    auto* editorColumn = new QVBoxLayout(editor);
    editorColumn->setContentsMargins(0, 0, 0, 0);
    editorColumn->setSpacing(0);
    auto* work = new QHBoxLayout;
    work->setContentsMargins(0, 0, 0, 0);
    work->setSpacing(0);

    m_leftColumn = new EditorLeftColumn(m_container, editor);
    m_leftColumn->setFixedWidth(kLeftColumnWidth);
    work->addWidget(m_leftColumn);

    // The centre: the capture boundary holding the drop target holding the
    // 3D view; the run tools' layers go over it.
    m_captureBoundary = new QWidget(editor);
    m_captureBoundary->setObjectName(QStringLiteral("captureBoundary"));
    auto* boundaryLayout = new QVBoxLayout(m_captureBoundary);
    boundaryLayout->setContentsMargins(0, 0, 0, 0);
    // Each drag change is pushed into the 3D view's fields through updateDragFields().
    auto* dropTarget = new LibraryDropTarget(m_container, m_captureBoundary);
    connect(dropTarget, &LibraryDropTarget::dragChanged, this, &StageEditorScreen::updateDragFields);
    m_dropTarget = dropTarget;
    m_dropTarget->setObjectName(QStringLiteral("dropTarget"));
    // onLoaded() adds the 3D view, or the OpenGL notice, to this layout through
    // m_dropTarget->layout().
    auto* dropLayout = new QVBoxLayout(m_dropTarget);
    dropLayout->setContentsMargins(0, 0, 0, 0);
    boundaryLayout->addWidget(m_dropTarget);
    work->addWidget(m_captureBoundary, 1);
    // Placed here because the run layers are children of m_captureBoundary and the toolbar
    // connections need m_toolbarActions; both exist only from this point.
    installRunTools();

    // Hidden until setViewpointsShown(true).
    m_rightColumn = new Surface(&ColorScheme::surface, Surface::leftEdge, editor);
    m_rightColumn->setObjectName(QStringLiteral("rightColumn"));
    m_rightColumn->setFixedWidth(kRightColumnWidth);
    auto* rightLayout = new QVBoxLayout(m_rightColumn);
    rightLayout->setContentsMargins(1, 0, 0, 0);
    rightLayout->setSpacing(0);
    // The panel's save action calls back into saveCurrentView(), which ignores it until the stage
    // is loaded.
    m_viewpointsPanel = new ViewpointsPanel(m_container, [this] { saveCurrentView(); }, m_rightColumn);
    rightLayout->addWidget(m_viewpointsPanel);
    m_rightColumn->hide();
    work->addWidget(m_rightColumn);

    editorColumn->addLayout(work, 1);
    m_statusBar = new EditorStatusBar(m_container, editor);
    editorColumn->addWidget(m_statusBar);
    m_pages->addWidget(editor);
    m_pages->setCurrentIndex(0);
    root->addWidget(m_pages, 1);

    // goBack() is a coroutine; the lambda starts it and it carries on by itself across its awaits.
    connect(m_back, &QAbstractButton::clicked, this, [this] { goBack(); });
    connect(m_panelButton, &QAbstractButton::clicked, this, [this] { setPanelShown(!m_panelShown); });
    updatePanelButton();
    restyle();
}

// --- Opening ----------------------------------------------------------------

void StageEditorScreen::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Guards against repeated show events: open() is scheduled only once per screen, even when the
    // screen is hidden and shown again.
    if (m_firstFrameScheduled)
        return;
    m_firstFrameScheduled = true;
    // Called before any resize event, so isCompact() matches the window from the first frame.
    updateCompact();
    // Nothing is loaded before the first frame.
    QTimer::singleShot(0, this, [this] { open(); });
}

QCoro::Task<void> StageEditorScreen::open()
{
    // Detects destruction of the screen across the await below.
    QPointer<StageEditorScreen> self(this);
    // A local copy keeps the controller alive for the whole coroutine, even if the screen goes
    // away during the load.
    const std::shared_ptr<EditorController> controller = m_controller;
    // The run tools are app-wide and outlive the screen: a stage starts
    // without the tool mode the last one was left in, with the drawer.
    m_runEdit->exit();
    m_runDraw->cancel();
    if (m_stageId) {
        const bool loadedNow = co_await controller->loadById(*m_stageId);
        // The screen may be gone, or the user may have pressed back while the load was running; in
        // either case nothing more is shown.
        if (!self || m_leaving)
            co_return;
        if (!loadedNow) {
            // Never show, autosave or overwrite another document under this
            // stage's route.
            m_leaving = true;
            showOpenFailure(parentForMessages(this));
            Q_EMIT openFailed();
            leave();
            co_return;
        }
    } else {
        // A new stage gets the default scene at once; nothing is read from disk.
        controller->loadScene(defaultScene());
    }
    onLoaded();
}

void StageEditorScreen::onLoaded()
{
    // Set first, so the refreshChip() reached through onEditorState() below reports the real save
    // status instead of the pre-load placeholder.
    m_loaded = true;
    const EditorState& state = m_controller->state();
    // The camera is shared app-wide; it is pointed at the newly loaded document.
    m_camera->setState(openingCamera(state.document()));

    if (openGlAvailable()) {
        Stage3DViewportFields fields;
        fields.bay = state.document().bay;
        fields.showLabels = m_labelsShown;
        fields.pendingDuplicate = state.pendingDuplicate;
        m_viewport = new Stage3DViewport(m_container, fields, m_dropTarget);
        m_viewport->setObjectName(QStringLiteral("stage3DViewport"));
        m_dropTarget->layout()->addWidget(m_viewport);
        // Safe only because the constructor created m_captureSource as a BoundaryCapture. From
        // here on, captures can use the view.
        static_cast<BoundaryCapture&>(*m_captureSource).setViewport(m_viewport);
        new ViewKeyRouting(this, m_viewport, this);
    } else {
        // A GL widget on a platform without OpenGL takes the whole window
        // down; the rest of the editor still works without the view.
        auto* notice = new QLabel(QStringLiteral("The 3D view needs OpenGL, which this system does not offer."),
                                  m_dropTarget);
        notice->setObjectName(QStringLiteral("viewUnavailable"));
        notice->setAlignment(Qt::AlignCenter);
        notice->setWordWrap(true);
        m_dropTarget->layout()->addWidget(notice);
    }
    // Only now does the work area replace the loading circle, once the document is this stage's.
    m_pages->setCurrentIndex(1);

    // The listener follows later states; the direct call below applies the current one once.
    m_controller->listen(this, [this](const EditorState& s) { onEditorState(s); });
    onEditorState(state);
    // Focus is followed only after load, once focusHome() has a view to return to.
    connect(qApp, &QApplication::focusChanged, this, &StageEditorScreen::onFocusChanged);
    // Autosave starts only after the document is loaded, so the previous stage's state is never
    // written under this id.
    m_autosave->start();
    Q_EMIT loaded();
}

// --- Following the editor ----------------------------------------------------

void StageEditorScreen::onEditorState(const EditorState& state)
{
    // A live drag changes neither the title nor the status bar's counts.
    if (state.scene != m_shownScene && !m_controller->isPlacementChange()) {
        m_shownScene = state.scene;
        m_title->setText(state.document().name);
        m_title->setToolTip(state.document().name);
        m_statusBar->setScene(state.scene);
    }
    // Runs on every state, because a change of selection or tool can switch the left column's
    // page.
    updateLeftColumn();
    if (m_viewport) {
        Stage3DViewportFields fields = m_viewport->fields();
        fields.bay = state.document().bay;
        fields.showLabels = m_labelsShown;
        fields.pendingDuplicate = state.pendingDuplicate;
        fields.coveredByRunTool = runToolActive();
        // setFields is called only when some field differs, sparing the view redundant updates.
        if (!(fields == m_viewport->fields()))
            m_viewport->setFields(std::move(fields));
    }
    refreshChip();
}

void StageEditorScreen::onFocusChanged(QWidget* old, QWidget* now)
{
    // A control that goes with what it did takes the focus along: Qt hands
    // it to the next control in the chain, often one out of sight, or to
    // none. Where the focus is moved on purpose meanwhile, it stays.
    const bool forced = old && isAncestorOf(old) && (!old->isVisible() || !now) && (!now || isAncestorOf(now));
    if (!forced) {
        m_forcedFocus.reset();
        return;
    }
    sendFocusHomeFrom(now);
}

void StageEditorScreen::sendFocusHomeFrom(QWidget* forcedTo)
{
    // At most one queued call is pending. Later forced moves only update the target, so the queued
    // call checks the latest one.
    const bool queued = m_forcedFocus.has_value();
    m_forcedFocus = QPointer<QWidget>(forcedTo);
    if (queued)
        return;
    QMetaObject::invokeMethod(this, [this] {
        const std::optional<QPointer<QWidget>> forced = std::exchange(m_forcedFocus, std::nullopt);
        // Gives up when the window is inactive or the focus has since moved away from where Qt put
        // it, so a deliberate move is never overridden.
        if (!forced || !window()->isActiveWindow() || QApplication::focusWidget() != forced->data())
            return;
        if (QWidget* home = focusHome())
            home->setFocus(Qt::OtherFocusReason);
    }, Qt::QueuedConnection);
}

QWidget* StageEditorScreen::focusHome() const
{
    // The edit layer is checked before the draw layer, and the 3D view is the fallback. The result
    // is null when nothing is visible, for example without OpenGL.
    for (QWidget* layer : {static_cast<QWidget*>(m_runEditLayer), static_cast<QWidget*>(m_runDrawLayer)})
        if (layer && layer->isVisible())
            return layer;
    return m_viewport && m_viewport->isVisible() ? m_viewport : nullptr;
}

bool StageEditorScreen::runToolActive() const
{
    return m_runDraw->state().tool == EditorTool::drawRun || m_runEdit->state().isEditing();
}

void StageEditorScreen::updateViewCover()
{
    // Nothing to do before load, or when the cover flag already matches the tools' state.
    if (!m_viewport || m_viewport->fields().coveredByRunTool == runToolActive())
        return;
    Stage3DViewportFields fields = m_viewport->fields();
    fields.coveredByRunTool = runToolActive();
    m_viewport->setFields(std::move(fields));
}

void StageEditorScreen::updateLeftColumn()
{
    // The page and the focus are recorded before the switch so the check below can tell whether
    // the focused page went away.
    QWidget* page = m_leftColumn->pages()->currentWidget();
    QWidget* focus = QApplication::focusWidget();
    const bool focusOnPage = focus && page && page->isAncestorOf(focus);
    m_leftColumn->showCurrentPage(m_panelShown, m_loaded);
    // The page went with what its control did (Delete, Edit run, Done):
    // the focus it held goes home, not to the new page's first control.
    if (focusOnPage && m_leftColumn->pages()->currentWidget() != page)
        sendFocusHomeFrom(QApplication::focusWidget());
}

void StageEditorScreen::updateDragFields()
{
    if (!m_viewport)
        return;
    // m_dropTarget was created as a LibraryDropTarget in buildLayout(), which makes this cast
    // valid.
    const auto* target = static_cast<const LibraryDropTarget*>(m_dropTarget);
    Stage3DViewportFields fields = m_viewport->fields();
    fields.draggedProp = target->draggedProp();
    fields.dragPoint = target->dragPoint();
    if (!(fields == m_viewport->fields()))
        m_viewport->setFields(std::move(fields));
}

SaveStatus StageEditorScreen::saveStatus() const
{
    return m_autosave->status();
}

QString StageEditorScreen::saveChipText() const
{
    // isVisibleTo checks the chip against the app bar only, so the answer does not depend on the
    // window being on screen.
    return m_chip->isVisibleTo(m_appBar) ? m_chip->text() : QString();
}

QString StageEditorScreen::saveFailureText() const
{
    return m_failureBanner->isVisibleTo(this) ? m_failureText->text() : QString();
}

QString StageEditorScreen::title() const
{
    return m_title->text();
}

void StageEditorScreen::refreshChip()
{
    // Until load, the app-wide controller may still hold the previous stage, so its status and
    // dirty flag are not reported; the chip is given idle and clean.
    if (!m_loaded) {
        m_chip->setState(SaveStatus::idle, false);
        return;
    }
    m_chip->setState(m_autosave->status(), m_controller->state().isDirty);
}

// --- Saving --------------------------------------------------------------------

void StageEditorScreen::onAutosaved(const QString& stageId)
{
    // A successful write supersedes any earlier failure message.
    hideSaveFailure();
    // A save that completes while the screen is not shown starts neither.
    if (!isVisible())
        return;
    // Neither is awaited: each logs its own failures.
    m_container.get(thumbnailServiceProvider).captureStageThumbnail(m_capture, stageId);
    m_container.get(stageSyncServiceProvider).syncAll();
}

void StageEditorScreen::showSaveFailure(const QString& error)
{
    m_failureText->setText(QStringLiteral("The stage could not be saved: ") + error
                           + QStringLiteral("\nYour changes are kept here; saving is tried again after your next change "
                                            "and when you leave the editor."));
    m_failureBanner->show();
}

void StageEditorScreen::hideSaveFailure()
{
    m_failureBanner->hide();
}

QCoro::Task<bool> StageEditorScreen::settle()
{
    // Guards every use of the screen after each await below.
    QPointer<StageEditorScreen> self(this);
    // A drag or turn still under way is written as shown.
    m_controller->settleLiveGesture();
    // Waits for any save in flight, then writes whatever is still dirty.
    const SaveOutcome outcome = co_await m_autosave->flush();
    if (!self)
        co_return true;
    if (outcome.saved) {
        hideSaveFailure();
        co_return true;
    }
    // Not saved but with no error: leaving goes on without asking.
    if (outcome.error.isEmpty())
        co_return true;
    // The question is parented to the window, so it stays modal over the editor.
    const bool discard = co_await askToDiscard(window(), outcome.error);
    // If the screen died while asking, the answer is returned but discardUnsaved() is not called
    // on the deleted autosave.
    if (!self)
        co_return discard;
    if (discard)
        m_autosave->discardUnsaved();
    co_return discard;
}

QCoro::Task<void> StageEditorScreen::goBack()
{
    // A second back press, or a press after a failed open, does nothing while leaving is under
    // way.
    if (m_leaving)
        co_return;
    m_leaving = true;
    // Disabled while settle() may be waiting on a save or on the user's answer.
    m_back->setEnabled(false);
    QPointer<StageEditorScreen> self(this);
    const bool mayLeave = co_await settle();
    if (!self)
        co_return;
    if (!mayLeave) {
        // "Keep editing" re-arms the back button and leaves the screen in place.
        m_leaving = false;
        m_back->setEnabled(true);
        co_return;
    }
    leave();
}

QCoro::Task<bool> StageEditorScreen::settleBeforeClose()
{
    // Unlike goBack(), this is not guarded by m_leaving and does not navigate; the close guard
    // decides what happens next.
    const bool mayClose = co_await settle();
    co_return mayClose;
}

void StageEditorScreen::leave()
{
    const std::shared_ptr<Router> router = m_container.read(appRouterProvider);
    // When the editor is the first route (nothing to pop), it goes to the stage list instead.
    if (router->canPop())
        router->pop();
    else
        router->goNamed(QStringLiteral("stageList"));
}

// --- Screen state ----------------------------------------------------------------

void StageEditorScreen::setPanelShown(bool shown)
{
    // Repeated calls with the same value do nothing.
    if (shown == m_panelShown)
        return;
    m_panelShown = shown;
    updatePanelButton();
    updateLeftColumn();
}

void StageEditorScreen::updatePanelButton()
{
    m_panelButton->setLineIcon(m_panelShown ? LineIcon::sidebarFilled : LineIcon::sidebarOutlined);
    m_panelButton->setSelected(m_panelShown);
    const QString tip = m_panelShown ? QStringLiteral("Hide panel (L)") : QStringLiteral("Show panel (L)");
    m_panelButton->setToolTip(tip);
    // The tooltip text also serves as the accessible name, so the "(L)" key hint reaches screen
    // readers.
    m_panelButton->setAccessibleName(tip);
}

void StageEditorScreen::setLabelsShown(bool shown)
{
    // The flag is stored even before the view exists; onLoaded() reads m_labelsShown when it
    // creates the view.
    if (shown == m_labelsShown)
        return;
    m_labelsShown = shown;
    if (m_viewport) {
        Stage3DViewportFields fields = m_viewport->fields();
        fields.showLabels = shown;
        m_viewport->setFields(std::move(fields));
    }
}

void StageEditorScreen::setViewpointsShown(bool shown)
{
    if (shown == m_viewpointsShown)
        return;
    m_viewpointsShown = shown;
    // Emits only on a real change, so listeners see one signal per toggle.
    m_rightColumn->setVisible(shown);
    Q_EMIT viewpointsShownChanged(shown);
}

// --- Run tools ---------------------------------------------------------------

void StageEditorScreen::installRunTools()
{
    // Held here: the screen may still hear from the editor while the
    // providers are being taken down.
    m_runDraw = m_container.read(runDrawControllerProvider);
    // Both controllers are held by shared_ptr for the screen's lifetime, even if their providers
    // go first.
    m_runEdit = m_container.read(runEditControllerProvider);
    // Over the 3D view, the editing layer above the drawing layer, so that a
    // run tool takes the pointer before the view.
    m_runDrawLayer = new RunDrawLayer(m_container, m_captureBoundary);
    // Created after the drop target and in this order, so the edit layer is stacked above the draw
    // layer and both sit above the view.
    m_runEditLayer = new RunEditLayer(m_container, m_captureBoundary);
    // The toolbar's run buttons start and stop drawing and show which kit
    // is being drawn.
    connect(m_toolbarActions, &EditorToolbar::runDrawStartRequested, this,
        [this](const QString& kitId) { m_runDraw->startDraw(kitId); });
    connect(m_toolbarActions, &EditorToolbar::runDrawCancelRequested, this, [this] { m_runDraw->cancel(); });
    m_runDraw->watch(this, [this](const RunDrawState& state) {
        // The toolbar is told the draft's kit only while drawing; otherwise it is told none.
        m_toolbarActions->setRunDraftKitId(
            state.isDrawing() ? std::optional<QString>(state.draft->kitId) : std::nullopt);
    });
    m_runDraw->listen(this, [this](const RunDrawState&) {
        updateViewCover();
        updateLeftColumn();
    });
    m_runEdit->listen(this, [this](const RunEditState& state) {
        // A run too large to edit says so; there is no panel to say it in.
        if (!state.isEditing() && !state.refusal.isEmpty())
            showShortNotice(this, state.refusal, 6000, m_container.read(clockProvider));
        updateViewCover();
        updateLeftColumn();
    });
}

void StageEditorScreen::toggleRunDrawing(const QString& kitId)
{
    // Example: drawing kit "a" with the toggle for "a" cancels; the toggle for "b", or for "a"
    // with no draft, starts a new drawing of that kit.
    if (m_runDraw->state().draft && m_runDraw->state().draft->kitId == kitId)
        m_runDraw->cancel();
    else
        m_runDraw->startDraw(kitId);
}

void StageEditorScreen::editRun(const QString& runId)
{
    // A linear search by id; the first match is edited, and an unknown id does nothing.
    for (const PropRun& run : m_controller->state().document().runs) {
        if (run.id == runId) {
            m_runEdit->edit(run);
            return;
        }
    }
}

void StageEditorScreen::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    updateCompact();
}

void StageEditorScreen::updateCompact()
{
    // Uses the window's width, not the screen's: 599 is compact, 600 is not. The signal fires only
    // when this flips.
    const bool compact = window()->width() < kCompactWidth;
    if (compact == m_compact)
        return;
    m_compact = compact;
    Q_EMIT compactChanged(compact);
}

void StageEditorScreen::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // A theme change arrives as a palette change; colours are reapplied from the scheme.
    if (event->type() == QEvent::PaletteChange)
        restyle();
}

void StageEditorScreen::restyle()
{
    // Only the title and the failure text get explicit colours; the other widgets follow their own
    // palettes.
    const ColorScheme& scheme = currentColorScheme();
    QPalette title = m_title->palette();
    title.setColor(QPalette::WindowText, scheme.onSurface);
    m_title->setPalette(title);
    QPalette failure = m_failureText->palette();
    failure.setColor(QPalette::WindowText, scheme.onErrorContainer);
    m_failureText->setPalette(failure);
}

// --- Saving the present view ---------------------------------------------------------

void StageEditorScreen::saveCurrentView()
{
    if (!m_loaded)
        return;
    // The number of existing viewpoints is passed to proposedViewName() to propose a default name.
    const std::size_t saved = m_controller->state().document().savedViewpoints.size();
    auto* dialog = new SaveViewDialog(proposedViewName(saved), this);
    // The dialog frees itself on close. open() returns at once, and the name is read in the
    // accepted handler before deletion.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    connect(dialog, &QDialog::accepted, this, [this, dialog] { addViewpoint(dialog->chosenName()); });
    dialog->open();
}

void StageEditorScreen::addViewpoint(const QString& name)
{
    // The camera is read when the dialog is accepted, not when it was opened, and the viewpoint
    // gets a fresh random id.
    const SavedViewpoint viewpoint = viewpointFromCamera(newRandomId(), name, m_camera->state());
    // Going through a command makes the addition one undo step.
    m_controller->executeCommand(std::make_shared<AddViewpointCommand>(viewpoint));
}

// --- Export --------------------------------------------------------------------------

void StageEditorScreen::exportStage()
{
    if (!m_loaded)
        return;
    // The exporter is created once and reused for every later export.
    if (!m_exporter) {
        const std::shared_ptr<EditorController> controller = m_controller;
        // The getter captures the controller, not a document, so each export reads the document as
        // it is then.
        m_exporter = new StageExporter(m_container, this, m_capture, [controller] { return controller->state().document(); });
    }
    m_exporter->captureAndExport();
}

} // namespace vellomar

