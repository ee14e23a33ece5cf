/*
 * Builds the editor's left column as a stacked widget of four pages and picks the current page
 * each time showCurrentPage is called. The run controllers' states and the editor controller's
 * selection choose the page in a fixed priority. The library drawer is created only while its
 * place is the current page, a stage is loaded and the panel is shown; otherwise it is hidden and
 * discarded.
 */
#include "features/editor/presentation/screen/editor_left_column.h"

#include "features/editor/application/editor_controller.h"
#include "features/editor/presentation/panels/multi_selection_panel.h"
#include "features/editor/presentation/panels/properties_panel.h"
#include "features/library/presentation/library_drawer.h"
#include "features/runs/application/run_draw_controller.h"
#include "features/runs/application/run_edit_controller.h"
#include "features/runs/presentation/run_draw_panel.h"
#include "features/runs/presentation/run_edit_panel.h"

#include "core/theme/app_theme.h"

#include <QStackedWidget>
#include <QVBoxLayout>

namespace vellomar {

EditorLeftColumn::EditorLeftColumn(ProviderContainer& container, QWidget* parent)
    : Surface(&ColorScheme::surfaceContainerLow, Surface::rightEdge, parent),
      m_container(container),
      m_controller(container.read(editorControllerProvider))
{
    setObjectName(QStringLiteral("leftColumn"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 1, 0);
    layout->setSpacing(0);
    m_pages = new QStackedWidget(this);
    m_pages->setObjectName(QStringLiteral("leftPages"));
    m_libraryDrawerPlace = new QWidget(m_pages);
    m_libraryDrawerPlace->setObjectName(QStringLiteral("libraryDrawerPlace"));
    (new QVBoxLayout(m_libraryDrawerPlace))->setContentsMargins(0, 0, 0, 0);
    m_pages->addWidget(m_libraryDrawerPlace);
    m_propertiesPanel = new PropertiesPanel(m_container, m_pages);
    m_propertiesPanel->setMultiSelectionPanel(new MultiSelectionPanel(m_container));
    m_pages->addWidget(m_propertiesPanel);
    layout->addWidget(m_pages);

    m_runDraw = container.read(runDrawControllerProvider);
    m_runEdit = container.read(runEditControllerProvider);
    m_runEditPanel = new RunEditPanel(m_container, m_pages);
    m_runDrawPanel = new RunDrawPanel(m_container, m_pages);
    m_pages->addWidget(m_runEditPanel);
    m_pages->addWidget(m_runDrawPanel);
    // Editing a run from the properties panel goes to the run edit controller; once it reports
    // editing, showCurrentPage picks the run edit panel.
    m_propertiesPanel->setEditRunHandler([this](const PropRun& run) { m_runEdit->edit(run); });
}

void EditorLeftColumn::showCurrentPage(bool panelShown, bool stageLoaded)
{
    const bool editing = m_runEdit->state().isEditing();
    const bool drawing = m_runDraw->state().tool == EditorTool::drawRun;
    QWidget* page = m_libraryDrawerPlace;
    // Editing beats drawing, which beats a selected prop, and with none of these the drawer place
    // shows. For example, a prop selected while a run is being drawn still shows the draw panel.
    if (editing)
        page = m_runEditPanel;
    else if (drawing)
        page = m_runDrawPanel;
    else if (m_controller->state().selectedPropId())
        page = m_propertiesPanel;
    m_pages->setCurrentWidget(page);
    // An active run tool keeps the column visible even when panelShown is false.
    setVisible(panelShown || drawing || editing);

    const bool drawerWanted = stageLoaded && page == m_libraryDrawerPlace && panelShown;
    if (drawerWanted && !m_drawer) {
        m_drawer = new LibraryDrawer(m_container, m_libraryDrawerPlace);
        m_libraryDrawerPlace->layout()->addWidget(m_drawer);
        // At once, not on the layout's next turn: showing starts the refresh.
        m_drawer->show();
    } else if (!drawerWanted && m_drawer) {
        // Later: this may run inside the drawer's own handlers.
        m_drawer->hide();
        m_drawer->deleteLater();
        // Cleared at once, so the next call that wants the drawer makes a fresh one instead of
        // reusing the one being deleted.
        m_drawer = nullptr;
    }
}

} // namespace vellomar
