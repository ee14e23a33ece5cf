/*
 * Shows a viewpoint list: two built-in rows, the default viewpoint and an overhead view of the
 * bay, then one row per viewpoint saved in the document. Saving is done by a callback from the
 * owner, which both the header icon and the footer button run. Go buttons set the shared camera
 * state directly, while renaming and deleting go through editor commands. The rows are discarded
 * and rebuilt when the watched saved list differs from the one last shown, or when rename mode
 * starts or ends. A single line edit serves every rename and is moved into whichever row is being
 * renamed.
 */
#include "features/editor/presentation/panels/viewpoints_panel.h"

#include "features/editor/application/editor_controller.h"
#include "features/editor/application/stage_commands.h"
#include "features/editor/application/view_settings.h"
#include "features/editor/domain/camera_state.h"
#include "features/editor/domain/camera_viewpoints.h"

#include "core/theme/app_theme.h"
#include "core/ui/surface.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

namespace vellomar {

namespace {

constexpr int kHeaderHeight = 40;

QColor onSurface(const ColorScheme& c) { return c.onSurface; }
QColor onSurfaceVariant(const ColorScheme& c) { return c.onSurfaceVariant; }
QColor primaryColor(const ColorScheme& c) { return c.primary; }

} // namespace

ViewpointsPanel::ViewpointsPanel(ProviderContainer& container, std::function<void()> saveCurrentView, QWidget* parent)
    : QWidget(parent),
      m_controller(container.read(editorControllerProvider)),
      m_camera(container.read(cameraStateProvider)),
      m_saveCurrentView(std::move(saveCurrentView))
{
    setObjectName(QStringLiteral("viewpointsPanel"));
    buildLayout();
    // Each state that the controller reports goes to onState, which decides whether to rebuild the
    // rows.
    m_controller->watch(this, [this](const EditorState& state) { onState(state); });
}

void ViewpointsPanel::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    // The surface colour fills the whole panel and shows through the scroll viewport and list,
    // because neither of them fills its own background.
    p.fillRect(rect(), currentColorScheme().surface);
}

void ViewpointsPanel::buildLayout()
{
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);

    auto* header = new Surface(&ColorScheme::surfaceContainerHighest, Surface::noEdge, this);
    header->setObjectName(QStringLiteral("viewpointsHeader"));
    header->setFixedHeight(kHeaderHeight);
    auto* headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(12, 0, 4, 0);
    headerRow->addWidget(panelLabel(QStringLiteral("Viewpoints"), 14, false, onSurface, header), 1);
    auto* saveIcon =
        new PanelIconButton(LineIcon::viewCameraPlus, QStringLiteral("Save current view"), onSurfaceVariant, header);
    saveIcon->setObjectName(QStringLiteral("saveViewIcon"));
    // Both save buttons only run the constructor's callback, and do nothing when it is empty.
    connect(saveIcon, &QAbstractButton::clicked, this, [this] {
        if (m_saveCurrentView)
            m_saveCurrentView();
    });
    headerRow->addWidget(saveIcon);
    root->addWidget(header);

    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("viewpointsScroll"));
    // What it holds takes the focus; the area itself is no Tab stop.
    scroll->setFocusPolicy(Qt::NoFocus);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    // The list is resized to the viewport and there is no horizontal scrollbar, so long names are
    // cut to fit instead of scrolling sideways.
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    m_list = new QWidget(scroll);
    m_list->setAutoFillBackground(false);
    auto* listColumn = new QVBoxLayout(m_list);
    listColumn->setContentsMargins(4, 6, 4, 6);
    listColumn->setSpacing(0);
    // Rows live in their own layout ahead of the stretch, so rebuildRows can clear them while the
    // stretch keeps them packed at the top.
    m_rows = new QVBoxLayout;
    m_rows->setSpacing(0);
    listColumn->addLayout(m_rows);
    listColumn->addStretch(1);
    scroll->setWidget(m_list);
    root->addWidget(scroll, 1);

    // The one rename field, kept across rebuilds of the rows.
    m_renameField = new QLineEdit(this);
    m_renameField->setObjectName(QStringLiteral("renameField"));
    m_renameField->setMinimumHeight(28);
    m_renameField->hide();

    auto* footer = new QWidget(this);
    auto* footerRow = new QVBoxLayout(footer);
    footerRow->setContentsMargins(10, 8, 10, 10);
    auto* save = new PanelButton(QStringLiteral("Save Current View"), PanelButton::Look::outlined,
                                 LineIcon::viewCameraPlus, footer);
    save->setObjectName(QStringLiteral("saveCurrentView"));
    connect(save, &QAbstractButton::clicked, this, [this] {
        if (m_saveCurrentView)
            m_saveCurrentView();
    });
    footerRow->addWidget(save);
    root->addWidget(new PanelDivider(this));
    root->addWidget(footer);
}

void ViewpointsPanel::onState(const EditorState& state)
{
    // Only the saved viewpoints change what the list shows.
    const std::vector<SavedViewpoint>& viewpoints = state.document().savedViewpoints;
    // The first state always builds, because nothing has been shown yet. Later states with an
    // equal list leave the rows, and any open rename, as they are.
    if (m_shownViewpoints && *m_shownViewpoints == viewpoints)
        return;
    m_shownViewpoints = viewpoints;
    // A viewpoint that went (undo of its save) takes its rename mode along.
    if (m_renameId) {
        const bool present = std::any_of(viewpoints.begin(), viewpoints.end(),
                                         [&](const SavedViewpoint& v) { return v.id == *m_renameId; });
        if (!present)
            m_renameId.reset();
    }
    rebuildRows();
}

void ViewpointsPanel::rebuildRows()
{
    m_renameField->hide();
    // The field may be a child of the rename row that is about to be deleted; reparenting it to
    // the panel keeps it alive through the rebuild.
    m_renameField->setParent(this);
    // Drops the Enter handler of the old rename row, so only the new rename row's handler commits.
    QObject::disconnect(m_renameField, &QLineEdit::returnPressed, nullptr, nullptr);
    // The rows go later: a row's own button may be what asked for this.
    while (QLayoutItem* item = m_rows->takeAt(0)) {
        if (QWidget* row = item->widget()) {
            row->hide();
            row->deleteLater();
        }
        // takeAt hands over only the layout item; the row widget is deleted later, as above.
        delete item;
    }
    // The two built-in rows always come first and get no rename or delete buttons.
    m_rows->addWidget(
        viewpointRow(LineIcon::viewCameraFilled, defaultViewpoint().name, [this] { goToDefault(); }, std::nullopt));
    // The bay is read when Go is clicked, so the overhead view follows the current document.
    m_rows->addWidget(viewpointRow(LineIcon::fitScreen, QStringLiteral("Overhead"),
                                   [this] { goToOverhead(m_controller->state().document().bay); }, std::nullopt));
    bool renaming = false;
    for (const SavedViewpoint& viewpoint : m_controller->state().document().savedViewpoints) {
        // Only the first saved viewpoint carrying the rename id becomes a rename row, since there
        // is only one field to place.
        if (m_renameId && viewpoint.id == *m_renameId && !renaming) {
            renaming = true;
            m_rows->addWidget(renameRow(viewpoint));
            continue;
        }
        m_rows->addWidget(viewpointRow(LineIcon::viewCameraOutlined, viewpoint.name,
                                       [this, viewpoint] { goToViewpoint(viewpoint); }, viewpoint));
    }
    // Shown now rather than on the layout's next turn, so that what the rows
    // offer is there at once.
    for (int i = 0; i < m_rows->count(); ++i)
        m_rows->itemAt(i)->widget()->show();
    // Focus goes to the field only after it is shown, so typing can start straight away.
    if (renaming) {
        m_renameField->show();
        m_renameField->setFocus(Qt::OtherFocusReason);
    }
}

QWidget* ViewpointsPanel::viewpointRow(LineIcon icon, const QString& label, std::function<void()> go,
                                       const std::optional<SavedViewpoint>& saved)
{
    auto* row = new QWidget(m_list);
    // The object name tells saved rows from built-in ones. The "label" property records the name
    // for rowLabels.
    row->setObjectName(saved ? QStringLiteral("viewpointRow") : QStringLiteral("builtInViewpointRow"));
    row->setProperty("label", label);
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(8, 2, 2, 2);
    line->setSpacing(6);
    line->addWidget(new IconSpot(icon, 16, primaryColor, row));
    // As much of the name as the row has room for: its buttons sit close
    // together, and the name takes up to three lines before it is cut. The
    // tooltip always holds the whole name.
    auto* text = new ElidedText(label, 13, row, 3);
    text->setToolTip(label);
    text->setObjectName(QStringLiteral("viewpointName"));
    line->addWidget(text, 1);
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(0);
    line->addLayout(buttons);
    auto* goButton = new PanelIconButton(LineIcon::arrowRight, QStringLiteral("Go"), onSurfaceVariant, row);
    goButton->setObjectName(QStringLiteral("go"));
    connect(goButton, &QAbstractButton::clicked, this, [go = std::move(go)] { go(); });
    buttons->addWidget(goButton);
    if (saved) {
        // This copy means each button's slot holds the viewpoint as it was when the row was built.
        const SavedViewpoint viewpoint = *saved;
        auto* rename = new PanelIconButton(LineIcon::pencil, QStringLiteral("Rename"), onSurfaceVariant, row);
        rename->setObjectName(QStringLiteral("rename"));
        connect(rename, &QAbstractButton::clicked, this, [this, viewpoint] { startRename(viewpoint); });
        buttons->addWidget(rename);
        auto* remove = new PanelIconButton(LineIcon::deleteBin, QStringLiteral("Delete"), onSurfaceVariant, row);
        remove->setObjectName(QStringLiteral("delete"));
        connect(remove, &QAbstractButton::clicked, this, [this, viewpoint] { deleteViewpoint(viewpoint); });
        buttons->addWidget(remove);
    }
    return row;
}

QWidget* ViewpointsPanel::renameRow(const SavedViewpoint& viewpoint)
{
    auto* row = new QWidget(m_list);
    row->setObjectName(QStringLiteral("renameRow"));
    row->setProperty("label", viewpoint.name);
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(6, 2, 2, 2);
    line->setSpacing(2);
    // The shared field joins this row; rebuildRows takes it back before the row is deleted.
    m_renameField->setParent(row);
    // The row is the connection's context, so this handler also goes when the row is destroyed.
    connect(m_renameField, &QLineEdit::returnPressed, row, [this, viewpoint] { commitRename(viewpoint); });
    line->addWidget(m_renameField, 1);
    auto* confirm = new PanelIconButton(LineIcon::checkBold, QStringLiteral("Confirm"), onSurfaceVariant, row);
    confirm->setObjectName(QStringLiteral("confirmRename"));
    connect(confirm, &QAbstractButton::clicked, this, [this, viewpoint] { commitRename(viewpoint); });
    line->addWidget(confirm);
    auto* cancel = new PanelIconButton(LineIcon::closeSmall, QStringLiteral("Cancel"), onSurfaceVariant, row);
    cancel->setObjectName(QStringLiteral("cancelRename"));
    connect(cancel, &QAbstractButton::clicked, this, [this] { cancelRename(); });
    line->addWidget(cancel);
    return row;
}

QStringList ViewpointsPanel::rowLabels() const
{
    QStringList labels;
    // Lists the names in display order: the default viewpoint's name, "Overhead", then the saved
    // names, where a row being renamed shows its stored name.
    for (int i = 0; i < m_rows->count(); ++i)
        if (QWidget* row = m_rows->itemAt(i)->widget())
            labels << row->property("label").toString();
    return labels;
}

void ViewpointsPanel::goToViewpoint(const SavedViewpoint& viewpoint)
{
    m_camera->setState(cameraAtViewpoint(viewpoint));
}

void ViewpointsPanel::goToDefault()
{
    goToViewpoint(defaultViewpoint());
}

void ViewpointsPanel::goToOverhead(const Bay& bay)
{
    // The overhead camera for the bay's depth and width is combined with the current camera
    // through withOrbitHalfOf, then put in orbit mode.
    CameraState camera = withOrbitHalfOf(m_camera->state(), CameraState::overheadForBay(bay.depthYards, bay.widthYards));
    camera.mode = CameraMode::orbit;
    m_camera->setState(camera);
}

void ViewpointsPanel::startRename(const SavedViewpoint& viewpoint)
{
    // The text is set before rebuilding, so renameRow places a field that already holds the
    // current name, fully selected, and typing replaces it.
    m_renameId = viewpoint.id;
    m_renameField->setText(viewpoint.name);
    m_renameField->selectAll();
    rebuildRows();
}

void ViewpointsPanel::commitRename(const SavedViewpoint& viewpoint)
{
    const QString name = m_renameField->text().trimmed();
    // Leave rename mode first: the command's new state rebuilds the rows.
    m_renameId.reset();
    // An empty or unchanged name sends no command, so the rows are rebuilt here to leave rename
    // mode. A real rename changes the saved list, and onState then rebuilds.
    if (!name.isEmpty() && name != viewpoint.name)
        m_controller->executeCommand(std::make_shared<RenameViewpointCommand>(viewpoint.id, viewpoint.name, name));
    else
        rebuildRows();
}

void ViewpointsPanel::cancelRename()
{
    m_renameId.reset();
    rebuildRows();
}

void ViewpointsPanel::deleteViewpoint(const SavedViewpoint& viewpoint)
{
    // Rename mode for this viewpoint ends before its delete command runs, so no rebuild tries to
    // place a rename row for it.
    if (m_renameId == viewpoint.id)
        m_renameId.reset();
    // The command receives the whole viewpoint, not just its id.
    m_controller->executeCommand(std::make_shared<DeleteViewpointCommand>(viewpoint));
}

} // namespace vellomar
