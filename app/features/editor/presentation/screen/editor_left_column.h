#pragma once

// The editor's left column: a stack of pages, of which the first that
// applies shows: the run editing panel while a run is edited, the run
// drawing panel while one is drawn, the library drawer's place while nothing
// is selected, else the properties panel. A run tool shows the column even
// while the user has hidden the panel.
//
// The library drawer is made each time it comes into view and goes when it
// leaves, so that its search and filters start afresh and each appearance
// refreshes the catalogue once.

#include "core/state/provider_container.h"
#include "core/ui/surface.h"

#include <memory>

class QStackedWidget;

namespace vellomar {

class EditorController;
class LibraryDrawer;
class PropertiesPanel;
class RunDrawController;
class RunDrawPanel;
class RunEditController;
class RunEditPanel;

class EditorLeftColumn : public Surface {
public:
    explicit EditorLeftColumn(ProviderContainer& container, QWidget* parent = nullptr);

    QStackedWidget* pages() const { return m_pages; }
    QWidget* libraryDrawerPlace() const { return m_libraryDrawerPlace; }
    PropertiesPanel* propertiesPanel() const { return m_propertiesPanel; }
    // The library drawer while the column shows it; null otherwise.
    LibraryDrawer* libraryDrawer() const { return m_drawer; }
    RunDrawPanel* runDrawPanel() const { return m_runDrawPanel; }
    RunEditPanel* runEditPanel() const { return m_runEditPanel; }

    // Shows the page that applies now and the column when `panelShown` or a
    // run tool is active; the drawer is only made once `stageLoaded`.
    void showCurrentPage(bool panelShown, bool stageLoaded);

private:
    ProviderContainer& m_container;
    // Held here: the column may still hear from the editor while the
    // providers are being taken down.
    std::shared_ptr<EditorController> m_controller;
    std::shared_ptr<RunDrawController> m_runDraw;
    std::shared_ptr<RunEditController> m_runEdit;

    QStackedWidget* m_pages = nullptr;
    QWidget* m_libraryDrawerPlace = nullptr;
    PropertiesPanel* m_propertiesPanel = nullptr;
    LibraryDrawer* m_drawer = nullptr;
    RunEditPanel* m_runEditPanel = nullptr;
    RunDrawPanel* m_runDrawPanel = nullptr;
};

} // namespace vellomar
