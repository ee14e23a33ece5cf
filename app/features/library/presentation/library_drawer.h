#pragma once

// The editor's side panel of placeable props: the catalogue's props (or its
// cached copy) in catalogue order, narrowed by a name search, a type and
// tags, with the catalogue's age and a refresh button. Every card is a drag
// source carrying its LibraryProp; the editor's drop target places it.
//
// Everything comes through providers. Showing the drawer starts one quiet
// catalogue refresh; the search, type and tags live as long as the drawer
// and start empty in a new one.

#include "features/library/domain/library_drawer_filter.h"
#include "features/library/domain/library_prop.h"

#include "core/state/provider_container.h"

#include <QWidget>

#include <qcoro/qcorotask.h>

#include <memory>
#include <set>
#include <vector>

class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QStackedWidget;
class QToolButton;
class QVBoxLayout;

namespace vellomar {

class FilteredProps;
class LibraryCatalogController;
class LibraryPropCard;
class ProgressCircle;

class LibraryDrawer : public QWidget {
    Q_OBJECT
public:
    explicit LibraryDrawer(ProviderContainer& container, QWidget* parent = nullptr);
    ~LibraryDrawer() override;

    DrawerFilter typeFilter() const { return m_filter; }
    void setTypeFilter(DrawerFilter filter);
    const QString& searchText() const { return m_search; }
    // As typed into the search field.
    void setSearchText(const QString& text);
    const std::set<QString>& activeTags() const { return m_activeTags; }
    void setActiveTags(std::set<QString> tags);
    // The tag facets of the last build, in order of first appearance.
    const std::vector<TagFacet>& facetCounts() const { return m_list.facets; }

    // The cards shown, top to bottom.
    std::vector<LibraryPropCard*> cards() const;
    // The body's message ("No props", "Failed to load props"), empty while
    // cards or the progress indicator show.
    QString bodyMessage() const;
    bool isBodyLoading() const;
    // The age line ("Updated 3h ago"), empty without a fetch time.
    QString freshnessText() const;
    QToolButton* refreshButton() const { return m_refresh; }
    QPushButton* typeMenuButton() const { return m_typeButton; }
    QPushButton* tagsButton() const { return m_tagsButton; }
    QLineEdit* searchField() const { return m_searchField; }

    // Opens the tag picker; "Done" replaces the active tags with its choice.
    QCoro::Task<void> openTagPicker();

protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void watchSearch();
    void rebuild();
    void rebuildPills();
    void refreshFreshness();
    void restyle();

    ProviderContainer& m_container;
    std::shared_ptr<LibraryCatalogController> m_catalog;
    std::shared_ptr<FilteredProps> m_filtered;
    QMetaObject::Connection m_filteredWatch;
    std::shared_ptr<void> m_refreshWatch;

    DrawerFilter m_filter = DrawerFilter::all;
    QString m_search;
    std::set<QString> m_activeTags;
    DrawerList m_list;

    QLabel* m_title = nullptr;
    QLabel* m_age = nullptr;
    QToolButton* m_refresh = nullptr;
    ProgressCircle* m_refreshBusy = nullptr;
    QLineEdit* m_searchField = nullptr;
    QPushButton* m_typeButton = nullptr;
    QPushButton* m_tagsButton = nullptr;
    QWidget* m_pills = nullptr;
    QWidget* m_divider = nullptr;
    QStackedWidget* m_body = nullptr;
    QLabel* m_message = nullptr;
    QScrollArea* m_scroll = nullptr;
    QWidget* m_listHolder = nullptr;
    QVBoxLayout* m_listLayout = nullptr;
};

} // namespace vellomar
