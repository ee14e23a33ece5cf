/*
 * Builds the stage editor's row of icon buttons and connects each one to the controller, to
 * provider state or to a signal. It also installs the screen's key shortcuts. Every state source
 * the buttons depend on, and also setRunDraftKitId, funnels into refresh. Refresh recomputes each
 * button's visibility, enabled and selected state, icon and tip from the present state rather than
 * from what changed. The stage settings and select-by-type menus are rebuilt on each opening and
 * deleted when they close. The dialog flows are coroutines that share m_flowRunning, so a new flow
 * does not start while another waits on its dialog. An application-wide event filter hands the
 * undo and redo keys to the stage whenever a text field in the screen has nothing of its own to
 * undo.
 */
#include "features/editor/presentation/screen/editor_toolbar.h"

#include "features/editor/application/editor_controller.h"
#include "features/editor/application/stage_commands.h"
#include "features/editor/application/view_settings.h"
#include "features/editor/domain/toolbar_actions.h"
#include "features/editor/presentation/panels/grid_spacing_dialog.h"
#include "features/editor/presentation/screen/stage_editor_screen.h"
#include "features/library/data/prop_library_repository.h"
#include "features/stages/domain/stage_info_metrics.h"
#include "features/editor/presentation/screen/bay_wizard_dialog.h"
#include "features/editor/presentation/stage_info/stage_info_dialog.h"

#include "core/theme/app_theme.h"
#include "core/ui/app_dialog.h"
#include "core/ui/button_styles.h"
#include "core/ui/icon_button.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextDocument>
#include <QTextEdit>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QShortcut>
#include <QWidgetAction>

namespace vellomar {

namespace {

// Pixel widths of the spacers between button groups and after the last button; gap() gives them a
// Preferred horizontal policy, so they can shrink in a narrow row.
constexpr int kGroupGap = 8;
constexpr int kRowEndGap = 4;
// In a narrow window the buttons and the gaps give way before the row
// pushes the window wider than the compact layout's limit.
constexpr int kNarrowestButton = 28;

// Sets the tooltip and the accessible name together. Refresh calls this on every published state,
// so a tip that has not changed is left alone.
void setTip(IconButton* button, const QString& tip)
{
    if (button->toolTip() == tip)
        return;
    button->setToolTip(tip);
    button->setAccessibleName(tip);
}

// One entry of the select-by-type menu: the group's label and, 12 pixels
// after it, its prop count in small type. A click triggers the action.
class GroupRow : public QWidget {
public:
    // The count label is set to 11 pixels and the muted scheme colour. The action is not owned
    // here; buildSelectByTypeMenu gives it the menu as parent.
    GroupRow(QWidgetAction* action, const PropGroupCount& group, QWidget* parent)
        : QWidget(parent), m_action(action)
    {
        // Hover events must arrive so that event() can repaint and paintEvent can add or drop the
        // veil.
        setMouseTracking(true);
        setAttribute(Qt::WA_Hover);
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(12, 6, 16, 6);
        row->setSpacing(12);
        auto* label = new QLabel(group.group.label, this);
        label->setObjectName(QStringLiteral("groupLabel"));
        auto* count = new QLabel(QString::number(group.count), this);
        count->setObjectName(QStringLiteral("groupCount"));
        QFont small = count->font();
        small.setPixelSize(11);
        count->setFont(small);
        QPalette muted = count->palette();
        muted.setColor(QPalette::WindowText, currentColorScheme().onSurfaceVariant);
        count->setPalette(muted);
        row->addWidget(label);
        row->addWidget(count);
        row->addStretch(1);
    }

protected:
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        // Triggers only when the release lands inside the row, so a press that is dragged off the
        // row selects nothing.
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
            m_action->trigger();
    }

    void paintEvent(QPaintEvent*) override
    {
        // Only the hovered row is painted, with an 8% veil of onSurface; the others leave the
        // menu's background showing.
        if (!underMouse())
            return;
        QPainter p(this);
        QColor veil = currentColorScheme().onSurface;
        veil.setAlphaF(0.08f);
        p.fillRect(rect(), veil);
    }

    bool event(QEvent* e) override
    {
        // Repaints on entering and leaving, because paintEvent's result depends on underMouse().
        if (e->type() == QEvent::HoverEnter || e->type() == QEvent::HoverLeave)
            update();
        return QWidget::event(e);
    }

private:
    QWidgetAction* m_action;
};

// "Resize Bay?": whether to go on when props must move into the new bay.
QCoro::Task<bool> confirmResize(QWidget* parent, int outside)
{
    // Held by QPointer because the dialog can be destroyed while the coroutine waits on it, so
    // deleteLater runs only when the dialog still exists. A dismissal with no result code compares
    // unequal to Accepted and counts as Cancel.
    QPointer<AppDialog> dialog = new AppDialog(parent);
    dialog->setObjectName(QStringLiteral("resizeBayDialog"));
    dialog->setHeading(QStringLiteral("Resize Bay?"));
    auto* text = new QLabel(resizeBayQuestion(outside), dialog);
    text->setObjectName(QStringLiteral("resizeBayText"));
    text->setWordWrap(true);
    text->setMinimumWidth(320);
    dialog->content()->addWidget(text);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), dialog);
    cancel->setObjectName(QStringLiteral("dismiss"));
    cancel->setAutoDefault(false);
    styleButton(cancel, ButtonTone::text);
    auto* go = new QPushButton(QStringLiteral("Continue"), dialog);
    go->setObjectName(QStringLiteral("confirm"));
    // Continue is the default button, so Enter continues; Cancel is kept from becoming an
    // auto-default.
    go->setDefault(true);
    styleButton(go, ButtonTone::filled);
    dialog->buttons()->addWidget(cancel);
    dialog->buttons()->addWidget(go);
    QObject::connect(cancel, &QPushButton::clicked, dialog.data(), &QDialog::reject);
    QObject::connect(go, &QPushButton::clicked, dialog.data(), &QDialog::accept);
    const std::optional<int> code = co_await openModal(dialog.data());
    if (dialog)
        dialog->deleteLater();
    co_return code == QDialog::Accepted;
}

// Toggle entries name the step a click would take: while labels are shown the entry reads "Hide
// labels". The grid spacing entry appends the current unit's text. Values outside the enum fall
// through to an empty title.
QString stageActionTitle(StageAction action, const StageEditorScreen& screen, bool gridShown, GridUnit unit)
{
    switch (action) {
    case StageAction::changeBay:
        return QStringLiteral("Change Bay");
    case StageAction::toggleLabels:
        return screen.areLabelsShown() ? QStringLiteral("Hide labels") : QStringLiteral("Show labels");
    case StageAction::toggleGrid:
        return gridShown ? QStringLiteral("Hide grid") : QStringLiteral("Show grid");
    case StageAction::gridSpacing:
        return QStringLiteral("Grid spacing (") + gridUnitText(unit) + QStringLiteral(")");
    case StageAction::exportStage:
        return QStringLiteral("Export stage");
    case StageAction::stageInfo:
        return QStringLiteral("Stage info");
    case StageAction::toggleViewpoints:
        return screen.areViewpointsShown() ? QStringLiteral("Hide viewpoints") : QStringLiteral("Show viewpoints");
    }
    return {};
}

// Follows the same cases as the titles, so each toggle's icon shows the state a click would bring
// about.
LineIcon stageActionIcon(StageAction action, const StageEditorScreen& screen, bool gridShown)
{
    switch (action) {
    case StageAction::changeBay:
        return LineIcon::swap;
    case StageAction::toggleLabels:
        return screen.areLabelsShown() ? LineIcon::labelOff : LineIcon::label;
    case StageAction::toggleGrid:
        return gridShown ? LineIcon::gridOff : LineIcon::grid;
    case StageAction::gridSpacing:
        return LineIcon::ruler;
    case StageAction::exportStage:
        return LineIcon::share;
    case StageAction::stageInfo:
        return LineIcon::info;
    case StageAction::toggleViewpoints:
        return screen.areViewpointsShown() ? LineIcon::cameraFilled : LineIcon::cameraOutlined;
    }
    return LineIcon::info;
}

} // namespace

// The controller is read from the container once and kept for the toolbar's whole life. Buttons
// are added to the row in the order they appear.
EditorToolbar::EditorToolbar(StageEditorScreen& screen, ProviderContainer& container, QHBoxLayout* row, QWidget* bar)
    : QObject(bar), m_screen(screen), m_container(container), m_controller(container.read(editorControllerProvider))
{
    setObjectName(QStringLiteral("editorToolbar"));
    // Each button has a fixed height but a Preferred width with a minimum of kNarrowestButton, so
    // a narrow row squeezes the buttons down to 28 pixels.
    auto button = [bar, row](LineIcon icon, const char* name) {
        auto* b = new IconButton(icon, QString(), bar);
        b->setObjectName(QString::fromLatin1(name));
        b->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        b->setMinimumWidth(kNarrowestButton);
        row->addWidget(b);
        return b;
    };
    auto gap = [row](int pixels) {
        row->addItem(new QSpacerItem(pixels, 0, QSizePolicy::Preferred, QSizePolicy::Minimum));
    };

    // Only buttons whose tip never changes get one here; refresh sets the tips that depend on
    // state.
    m_stageInfo = button(LineIcon::info, "stageInfoButton");
    setTip(m_stageInfo, QStringLiteral("Stage info"));
    m_undo = button(LineIcon::undo, "undoButton");
    setTip(m_undo, QStringLiteral("Undo"));
    m_redo = button(LineIcon::redo, "redoButton");
    setTip(m_redo, QStringLiteral("Redo"));
    m_duplicate = button(LineIcon::copy, "duplicateButton");
    gap(kGroupGap);
    m_cameraMode = button(LineIcon::rotate3d, "cameraModeButton");
    gap(kGroupGap);
    m_snap = button(LineIcon::navigation, "snapButton");
    gap(kGroupGap);
    m_multiSelect = button(LineIcon::boxSelect, "multiSelectButton");
    m_selectAll = button(LineIcon::doubleCheck, "selectAllButton");
    setTip(m_selectAll, QStringLiteral("Select all props"));
    m_selectByType = button(LineIcon::category, "selectByTypeButton");
    setTip(m_selectByType, QStringLiteral("Select by type"));
    gap(kGroupGap);
    m_faultLine = button(LineIcon::polyline, "faultLineButton");
    m_wall = button(LineIcon::wall, "wallButton");
    gap(kGroupGap);
    m_viewpoints = button(LineIcon::cameraOutlined, "viewpointsButton");
    gap(kGroupGap);
    m_settings = button(LineIcon::settings, "settingsButton");
    setTip(m_settings, QStringLiteral("Stage settings"));
    gap(kRowEndGap);

    connect(m_stageInfo, &QAbstractButton::clicked, this, [this] { showStageInfo(); });
    connect(m_undo, &QAbstractButton::clicked, this, [this] { m_controller->undo(); });
    connect(m_redo, &QAbstractButton::clicked, this, [this] { m_controller->redo(); });
    // The duplicate button toggles: clicking it while a duplicate is pending cancels that
    // duplicate instead of starting another.
    connect(m_duplicate, &QAbstractButton::clicked, this, [this] {
        if (m_controller->state().pendingDuplicate)
            m_controller->clearPendingDuplicate();
        else
            m_controller->startDuplicate();
    });
    connect(m_cameraMode, &QAbstractButton::clicked, this, &EditorToolbar::switchCameraMode);
    connect(m_snap, &QAbstractButton::clicked, this, [this] {
        // Only the provider is flipped here; the listener on snapEnabledProvider then refreshes
        // the button.
        auto& snap = m_container.get(snapEnabledProvider);
        snap.setState(!snap.state());
    });
    connect(m_multiSelect, &QAbstractButton::clicked, this, [this] {
        auto& mode = m_container.get(selectionModeProvider);
        mode.setState(!mode.state());
    });
    connect(m_selectAll, &QAbstractButton::clicked, this, [this] { m_controller->selectAll(); });
    connect(m_selectByType, &QAbstractButton::clicked, this, &EditorToolbar::popUpSelectByTypeMenu);
    connect(m_faultLine, &QAbstractButton::clicked, this, [this] { toggleRunTool(faultLineKitId()); });
    connect(m_wall, &QAbstractButton::clicked, this, [this] { toggleRunTool(wallKitId()); });
    connect(m_viewpoints, &QAbstractButton::clicked, this,
            [this] { m_screen.setViewpointsShown(!m_screen.areViewpointsShown()); });
    connect(m_settings, &QAbstractButton::clicked, this, &EditorToolbar::popUpStageMenu);

    // The Command and Control chords alike: on macOS Qt calls Command
    // "Control" and Control "Meta", so both spellings cover both keyboards.
    addShortcut(QKeySequence(Qt::Key_L), ShortcutIntent::toggleLibrary);
    // Three chords for each of the two modifiers make six shortcuts, and the L shortcut added
    // above brings the total to seven.
    for (const Qt::KeyboardModifier chord : {Qt::ControlModifier, Qt::MetaModifier}) {
        addShortcut(QKeySequence(QKeyCombination(chord, Qt::Key_Z)), ShortcutIntent::undo);
        addShortcut(QKeySequence(QKeyCombination(chord | Qt::ShiftModifier, Qt::Key_Z)), ShortcutIntent::redo);
        addShortcut(QKeySequence(QKeyCombination(chord, Qt::Key_A)), ShortcutIntent::selectAll);
    }

    // The controller, the camera, snap, selection mode, compact mode and viewpoints are the
    // sources refresh reads, and each of them triggers a full refresh.
    m_controller->listen(this, [this](const EditorState&) { refresh(); });
    m_container.get(cameraStateProvider).listen(this, [this](const CameraState&) { refresh(); });
    m_container.get(snapEnabledProvider).listen(this, [this](bool) { refresh(); });
    m_container.get(selectionModeProvider).listen(this, [this](bool) { refresh(); });
    connect(&m_screen, &StageEditorScreen::compactChanged, this, [this](bool) { refresh(); });
    connect(&m_screen, &StageEditorScreen::viewpointsShownChanged, this, [this](bool) { refresh(); });
    // The filter is application-wide because ShortcutOverride goes to the focused widget, not to
    // the toolbar. The destructor removes it.
    qApp->installEventFilter(this);
    // The first refresh sets the state-dependent tips, icons and visibility before any change is
    // published.
    refresh();
}

EditorToolbar::~EditorToolbar()
{
    qApp->removeEventFilter(this);
}

// Example: the focus is in a QLineEdit inside the screen with nothing to undo, and Ctrl+Z is
// pressed. isUndoAvailable() is false, so the override is ignored and swallowed, and the screen's
// QShortcut runs the controller's undo. If the field does have typing to undo, or the widget is
// not one of the three text classes, the filter returns false and the field keeps the key.
bool EditorToolbar::eventFilter(QObject* watched, QEvent* event)
{
    // Text fields claim the undo and redo keys even with nothing of theirs
    // to undo; then the keys are the stage's.
    if (event->type() != QEvent::ShortcutOverride)
        return false;
    auto* field = qobject_cast<QWidget*>(watched);
    // Widgets outside the screen, such as those in other windows, are never touched.
    if (!field || !m_screen.isAncestorOf(field))
        return false;
    // ShortcutOverride events are delivered as QKeyEvents.
    const auto* key = static_cast<QKeyEvent*>(event);
    const bool undo = key->matches(QKeySequence::Undo);
    const bool redo = key->matches(QKeySequence::Redo);
    if (!undo && !redo)
        return false;
    std::optional<bool> available;
    if (const auto* line = qobject_cast<const QLineEdit*>(field))
        available = undo ? line->isUndoAvailable() : line->isRedoAvailable();
    else if (const auto* plain = qobject_cast<const QPlainTextEdit*>(field))
        available = undo ? plain->document()->isUndoAvailable() : plain->document()->isRedoAvailable();
    else if (const auto* rich = qobject_cast<const QTextEdit*>(field))
        available = undo ? rich->document()->isUndoAvailable() : rich->document()->isRedoAvailable();
    if (!available || *available)
        return false;
    // The ignored, consumed override tells the shortcut system that the field does not want the
    // key.
    event->ignore();
    return true;
}

// Each shortcut is parented to the screen, so the screen owns it. m_shortcuts keeps the pointers
// only for the shortcuts() accessor.
void EditorToolbar::addShortcut(const QKeySequence& keys, ShortcutIntent intent)
{
    // Only while the focus is inside the screen; a text field that takes
    // the keys itself (typing "l", its own undo) keeps them.
    auto* shortcut = new QShortcut(keys, &m_screen);
    shortcut->setContext(Qt::WidgetWithChildrenShortcut);
    // The Command and Control chords fire again while held; L, held,
    // toggles the panel once.
    shortcut->setAutoRepeat(intent != ShortcutIntent::toggleLibrary);
    // The intent is captured by value, so every shortcut keeps its own intent.
    connect(shortcut, &QShortcut::activated, this, [this, intent] { runShortcut(intent); });
    m_shortcuts.push_back(shortcut);
}

void EditorToolbar::runShortcut(ShortcutIntent intent)
{
    switch (intent) {
    case ShortcutIntent::toggleLibrary:
        m_screen.setPanelShown(!m_screen.isPanelShown());
        break;
    case ShortcutIntent::undo:
        m_controller->undo();
        break;
    case ShortcutIntent::redo:
        m_controller->redo();
        break;
    case ShortcutIntent::selectAll:
        m_controller->selectAll();
        break;
    }
}

// When the kit id has not changed, the refresh is skipped.
void EditorToolbar::setRunDraftKitId(std::optional<QString> kitId)
{
    if (kitId == m_runDraftKitId)
        return;
    m_runDraftKitId = std::move(kitId);
    refresh();
}

void EditorToolbar::refresh()
{
    // Every input is read fresh on each call, so the order in which the listeners fire does not
    // matter.
    const EditorState& state = m_controller->state();
    const bool compact = m_screen.isCompact();
    const CameraState& camera = m_container.get(cameraStateProvider).state();
    const bool snapOn = m_container.get(snapEnabledProvider).state();
    const bool multi = m_container.get(selectionModeProvider).state();

    // In compact mode the stage info and viewpoints buttons are hidden, and stageMenuEntries adds
    // matching entries to the settings menu.
    m_stageInfo->setVisible(!compact);
    m_stageInfo->setBadge(stageBriefIncomplete(state.document()));

    m_undo->setEnabled(m_controller->canUndo());
    m_redo->setEnabled(m_controller->canRedo());

    // Duplicating needs a selected prop, so the button appears only while one is selected.
    m_duplicate->setVisible(state.selectedPropId().has_value());
    const bool pending = state.pendingDuplicate.has_value();
    m_duplicate->setSelected(pending);
    setTip(m_duplicate, pending ? QStringLiteral("Cancel duplicate (D)") : QStringLiteral("Duplicate prop (D)"));

    // The icon shows the current camera mode, and the tip names both that mode and the one a click
    // switches to.
    const bool orbit = camera.mode == CameraMode::orbit;
    m_cameraMode->setLineIcon(orbit ? LineIcon::rotate3d : LineIcon::walk);
    setTip(m_cameraMode, orbit ? QString::fromUtf8("Orbit mode \u2014 switch to Walk")
                               : QString::fromUtf8("Walk mode \u2014 switch to Orbit"));

    m_snap->setLineIcon(snapOn ? LineIcon::navigation : LineIcon::navigationOff);
    m_snap->setSelected(snapOn);
    setTip(m_snap, snapOn ? QStringLiteral("Snap on") : QStringLiteral("Snap off"));

    m_multiSelect->setLineIcon(multi ? LineIcon::selectAll : LineIcon::boxSelect);
    m_multiSelect->setSelected(multi);
    setTip(m_multiSelect, multi ? QString::fromUtf8("Multi-select on \u2014 tap props to add, drag to box")
                                : QStringLiteral("Multi-select (or hold Shift)"));
    // Select all and select by type are shown only while multi-select is on.
    m_selectAll->setVisible(multi);
    m_selectByType->setVisible(multi);
    // Every prop falls in a group; the groups themselves are counted when
    // the menu opens, not on every state (a live drag publishes many).
    m_selectByType->setEnabled(!state.document().objects.empty());

    // Comparing the optional with a kit id is false when no run is being drawn, so neither tool
    // button shows as selected then.
    const bool drawingFaultLine = m_runDraftKitId == faultLineKitId();
    m_faultLine->setSelected(drawingFaultLine);
    setTip(m_faultLine, drawingFaultLine ? QStringLiteral("Exit fault-line tool") : QStringLiteral("Draw fault line"));
    const bool drawingWall = m_runDraftKitId == wallKitId();
    m_wall->setSelected(drawingWall);
    setTip(m_wall, drawingWall ? QStringLiteral("Exit wall tool") : QStringLiteral("Draw wall"));

    const bool viewpoints = m_screen.areViewpointsShown();
    m_viewpoints->setVisible(!compact);
    m_viewpoints->setLineIcon(viewpoints ? LineIcon::cameraFilled : LineIcon::cameraOutlined);
    m_viewpoints->setSelected(viewpoints);
    setTip(m_viewpoints, viewpoints ? QStringLiteral("Hide viewpoints") : QStringLiteral("Show viewpoints"));
}

std::vector<PropGroupCount> EditorToolbar::propGroups() const
{
    // The groups are counted here over the whole document, using the prop library's lookup to
    // place each object.
    const PropLookup lookup = m_container.get(propLibraryRepositoryProvider).lookup();
    return groupCounts(m_controller->state().document().objects, lookup);
}

void EditorToolbar::switchCameraMode()
{
    auto& camera = m_container.get(cameraStateProvider);
    // The document's bay is passed along with the camera state, so the switched camera can take
    // the bay into account.
    camera.setState(cameraWithSwitchedMode(camera.state(), m_controller->state().document().bay));
}

void EditorToolbar::toggleRunTool(const QString& kitId)
{
    // The same kit clicked again asks to cancel; a click with another kit or with no run asks to
    // start. The button's selected state changes only after the run tools call setRunDraftKitId.
    if (m_runDraftKitId == kitId)
        Q_EMIT runDrawCancelRequested();
    else
        Q_EMIT runDrawStartRequested(kitId);
}

// --- Stage settings menu ---------------------------------------------------------

std::vector<StageMenuEntry> EditorToolbar::stageMenuEntries() const
{
    // The grid state and unit are read once for all the titles. A wide window gives six entries
    // (four, a divider, export); compact mode adds a divider, stage info and viewpoints, for nine.
    const bool gridShown = m_container.get(showGridProvider).state();
    const GridUnit unit = m_container.get(gridUnitProvider).state();
    std::vector<StageMenuEntry> entries;
    auto add = [&](StageAction action) {
        entries.push_back({action, stageActionTitle(action, m_screen, gridShown, unit)});
    };
    add(StageAction::changeBay);
    add(StageAction::toggleLabels);
    add(StageAction::toggleGrid);
    add(StageAction::gridSpacing);
    // A default entry has no action, and buildStageMenu turns it into a separator.
    entries.push_back({});
    add(StageAction::exportStage);
    if (m_screen.isCompact()) {
        entries.push_back({});
        add(StageAction::stageInfo);
        add(StageAction::toggleViewpoints);
    }
    return entries;
}

QMenu* EditorToolbar::buildStageMenu(QWidget* parent) const
{
    auto* menu = new QMenu(parent);
    menu->setObjectName(QStringLiteral("stageSettingsMenu"));
    const bool gridShown = m_container.get(showGridProvider).state();
    const QColor iconColor = currentColorScheme().onSurfaceVariant;
    // QPointer needs a non-const object. It lets the queued call below find out whether the
    // toolbar has been deleted since the entry was clicked.
    QPointer<EditorToolbar> self(const_cast<EditorToolbar*>(this));
    for (const StageMenuEntry& entry : stageMenuEntries()) {
        if (!entry.action) {
            menu->addSeparator();
            continue;
        }
        const StageAction action = *entry.action;
        QAction* item = menu->addAction(lineIcon(stageActionIcon(action, m_screen, gridShown), iconColor),
                                        entry.title);
        // Each item stores its StageAction as an int, so an item can be found by its action.
        item->setData(int(action));
        // Queued: the flows open dialogs, which must not start inside the
        // menu's own event handling.
        connect(item, &QAction::triggered, menu, [self, action] {
            if (self)
                QMetaObject::invokeMethod(self, [self, action] {
                    if (self)
                        self->runStageAction(action);
                }, Qt::QueuedConnection);
        });
    }
    return menu;
}

void EditorToolbar::popUpStageMenu()
{
    QMenu* menu = buildStageMenu(m_settings);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    // The x position is the button width minus the menu width, so the menu's right edge lines up
    // with the button's right edge, just below it. Example: a 28-pixel button and a 200-pixel menu
    // give x = -172. WA_DeleteOnClose disposes of each menu, and the next click builds a new one.
    menu->popup(m_settings->mapToGlobal(QPoint(m_settings->width() - menu->sizeHint().width(), m_settings->height())));
}

void EditorToolbar::runStageAction(StageAction action)
{
    // The flow methods return tasks that are not awaited here; each flow checks m_flowRunning
    // itself.
    switch (action) {
    case StageAction::changeBay:
        changeBay();
        break;
    case StageAction::toggleLabels:
        m_screen.setLabelsShown(!m_screen.areLabelsShown());
        break;
    case StageAction::toggleGrid: {
        auto& grid = m_container.get(showGridProvider);
        grid.setState(!grid.state());
        break;
    }
    case StageAction::gridSpacing:
        chooseGridSpacing();
        break;
    case StageAction::exportStage:
        Q_EMIT exportRequested();
        break;
    case StageAction::stageInfo:
        showStageInfo();
        break;
    case StageAction::toggleViewpoints:
        m_screen.setViewpointsShown(!m_screen.areViewpointsShown());
        break;
    }
}

// --- Select by type ----------------------------------------------------------------

QMenu* EditorToolbar::buildSelectByTypeMenu(QWidget* parent) const
{
    auto* menu = new QMenu(parent);
    menu->setObjectName(QStringLiteral("selectByTypeMenu"));
    // The controller is copied into each lambda as a shared_ptr, so the lambda does not depend on
    // the toolbar staying alive.
    const std::shared_ptr<EditorController> controller = m_controller;
    for (const PropGroupCount& group : propGroups()) {
        auto* action = new QWidgetAction(menu);
        action->setText(group.group.label);
        action->setDefaultWidget(new GroupRow(action, group, menu));
        const PropCategory category = group.group.category;
        const std::optional<bool> scored = group.group.scored;
        // Selects by the group's category and scored flag, then closes the menu. The menu was
        // popped up with WA_DeleteOnClose, so closing it deletes it.
        connect(action, &QAction::triggered, menu, [controller, menu, category, scored] {
            controller->selectByCategory(category, scored);
            menu->close();
        });
        menu->addAction(action);
    }
    return menu;
}

void EditorToolbar::popUpSelectByTypeMenu()
{
    // With no objects there are no groups to list; this matches the condition refresh uses to
    // disable the button.
    if (m_controller->state().document().objects.empty())
        return;
    QMenu* menu = buildSelectByTypeMenu(m_selectByType);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    // Opens left-aligned, directly under the button.
    menu->popup(m_selectByType->mapToGlobal(QPoint(0, m_selectByType->height())));
}

// --- Flows -------------------------------------------------------------------------------

QCoro::Task<void> EditorToolbar::changeBay()
{
    // The bay wizard runs first, and the resize question appears only if props fall outside the
    // chosen bay. Example: three props outside bring up the question with 3, and Cancel leaves
    // everything as it was. After each await the QPointer check returns without touching members
    // if the toolbar has been destroyed.
    if (!m_screen.isLoaded() || m_flowRunning)
        co_return;
    QPointer<EditorToolbar> self(this);
    m_flowRunning = true;
    const std::optional<Bay> bay = co_await BayWizardDialog::ask(m_screen.window());
    if (!self)
        co_return;
    m_flowRunning = false;
    // A dismissed wizard, or a screen hidden while the dialog was open, ends the flow.
    if (!bay || !m_screen.isVisible())
        co_return;
    const int outside = propsOutsideBay(m_controller->state().document(), *bay);
    if (outside > 0) {
        m_flowRunning = true;
        const bool go = co_await confirmResize(m_screen.window(), outside);
        if (!self)
            co_return;
        m_flowRunning = false;
        if (!go || !m_screen.isVisible())
            co_return;
    }
    // Built from the document of this moment, so that the undo restores the
    // positions the props have now.
    const StageScene& scene = m_controller->state().document();
    // The command receives the new bay, the old bay and the current scene.
    m_controller->executeCommand(std::make_shared<ChangeBayCommand>(*bay, scene.bay, scene));
    auto& camera = m_container.get(cameraStateProvider);
    // The camera is adjusted only after the command has run.
    camera.setState(cameraAfterBayChange(camera.state(), *bay));
}

QCoro::Task<void> EditorToolbar::chooseGridSpacing()
{
    if (m_flowRunning)
        co_return;
    QPointer<EditorToolbar> self(this);
    m_flowRunning = true;
    // The dialog opens on the current unit. A dismissal gives no unit, and the unit stays as it
    // was.
    const std::optional<GridUnit> unit =
        co_await GridSpacingDialog::ask(m_screen.window(), m_container.get(gridUnitProvider).state());
    if (!self)
        co_return;
    m_flowRunning = false;
    if (unit)
        m_container.get(gridUnitProvider).setState(*unit);
}

QCoro::Task<void> EditorToolbar::showStageInfo()
{
    if (!m_screen.isLoaded() || m_flowRunning)
        co_return;
    QPointer<EditorToolbar> self(this);
    m_flowRunning = true;
    // The dialog's outcome is not used; the flag is cleared only if the toolbar still exists.
    co_await showStageInfoDialog(m_screen.window(), m_container);
    if (self)
        m_flowRunning = false;
}

} // namespace vellomar
