#pragma once

// The drawer's tag picker ("Filter by tag"): one filter chip per tag with its
// count, highest count first. A tag that leaves no prop together with the
// chosen ones cannot be added, only removed. "Done" accepts the choice.

#include "features/library/domain/library_drawer_filter.h"

#include "core/ui/app_dialog.h"

#include <set>
#include <vector>

class QPushButton;

namespace vellomar {

class Chip;

class LibraryTagPicker : public AppDialog {
    Q_OBJECT
public:
    static constexpr int kAreaWidth = 320;

    // `facets` in any order; the counts stay as given while the dialog is
    // open.
    LibraryTagPicker(const std::vector<TagFacet>& facets, std::set<QString> active, QWidget* parent = nullptr);

    // The working copy: what "Done" hands back.
    const std::set<QString>& chosen() const { return m_chosen; }
    // The chips in the order shown.
    const std::vector<Chip*>& chips() const { return m_chips; }
    QPushButton* clearButton() const { return m_clear; }
    QPushButton* doneButton() const { return m_done; }

private:
    void refresh();

    std::vector<TagFacet> m_facets;
    std::set<QString> m_chosen;
    std::vector<Chip*> m_chips;
    QPushButton* m_clear = nullptr;
    QPushButton* m_done = nullptr;
};

} // namespace vellomar
