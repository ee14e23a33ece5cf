/*
 * Shows the facets reordered by tagPickerOrder, one checkable chip each, and keeps m_chosen as a
 * working copy of the active tags. Toggling a chip adds or removes its tag and then calls refresh.
 * refresh enables a chip only while it is checked or its count is above zero, and enables Clear
 * all only while something is chosen. m_chips and m_facets are filled in the same loop, so refresh
 * reads both by one index.
 */
#include "features/library/presentation/library_tag_picker.h"

#include "core/ui/button_styles.h"
#include "core/ui/chip.h"
#include "core/ui/flow_layout.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace vellomar {

LibraryTagPicker::LibraryTagPicker(const std::vector<TagFacet>& facets, std::set<QString> active, QWidget* parent)
    : AppDialog(parent), m_facets(tagPickerOrder(facets)), m_chosen(std::move(active))
{
    setObjectName(QStringLiteral("tagPicker"));
    setHeading(QStringLiteral("Filter by tag"));

    auto* area = new QScrollArea(this);
    area->setObjectName(QStringLiteral("tagPickerArea"));
    // What it holds takes the focus; the area itself is no Tab stop.
    area->setFocusPolicy(Qt::NoFocus);
    area->setFixedWidth(kAreaWidth);
    area->setMaximumHeight(360);
    area->setWidgetResizable(true);
    area->setFrameShape(QFrame::NoFrame);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* holder = new QWidget(area);
    auto* flow = new FlowLayout(holder, 8, 8);
    flow->setContentsMargins(0, 0, 0, 0);
    for (const auto& [tag, count] : m_facets) {
        auto* chip = new Chip(tag + QStringLiteral("  ") + QString::number(count), Chip::Kind::filter, 13, holder);
        chip->setObjectName(QStringLiteral("tagChip"));
        chip->setProperty("tag", tag);
        chip->setChecked(m_chosen.count(tag) != 0);
        flow->addWidget(chip);
        m_chips.push_back(chip);
        // A copy, so the lambda holds its own string rather than referring into the loop's
        // binding.
        const QString t = tag;
        connect(chip, &QAbstractButton::toggled, this, [this, t](bool on) {
            if (on)
                m_chosen.insert(t);
            else
                m_chosen.erase(t);
            refresh();
        });
    }
    area->setWidget(holder);
    content()->addWidget(area);

    m_clear = new QPushButton(QStringLiteral("Clear all"), this);
    m_clear->setObjectName(QStringLiteral("clearAllTags"));
    styleButton(m_clear, ButtonTone::text);
    m_done = new QPushButton(QStringLiteral("Done"), this);
    m_done->setObjectName(QStringLiteral("tagsDone"));
    m_done->setDefault(true);
    styleButton(m_done, ButtonTone::filled);
    buttons()->addWidget(m_clear);
    buttons()->addWidget(m_done);
    connect(m_clear, &QPushButton::clicked, this, [this] {
        m_chosen.clear();
        for (Chip* chip : m_chips) {
            // Blocking signals keeps each unchecked chip from running the toggled handler and
            // refresh once per chip; a single refresh follows the loop.
            const QSignalBlocker quiet(chip);
            chip->setChecked(false);
        }
        refresh();
    });
    connect(m_done, &QPushButton::clicked, this, &QDialog::accept);
    refresh();
}

void LibraryTagPicker::refresh()
{
    for (std::size_t i = 0; i < m_chips.size(); ++i) {
        Chip* chip = m_chips[i];
        // For example, a checked tag whose count is 0 stays enabled so it can be removed, while an
        // unchecked one with count 0 is greyed out. The counts never change while the dialog is
        // open.
        chip->setEnabled(chip->isChecked() || m_facets[i].second > 0);
        chip->updateGeometry();
    }
    m_clear->setEnabled(!m_chosen.empty());
}

} // namespace vellomar
