/*
 * Builds the grid spacing dialog as one radio button per unit, with the unit passed in checked,
 * and a click on any row records that unit and accepts. The static ask creates the dialog, awaits
 * openModal, reads the chosen unit only when the dialog still exists and returned Accepted, and
 * then schedules its deletion.
 */
#include "features/editor/presentation/panels/grid_spacing_dialog.h"

#include "features/editor/domain/toolbar_actions.h"

#include <QRadioButton>
#include <QVBoxLayout>

namespace vellomar {

GridSpacingDialog::GridSpacingDialog(GridUnit present, QWidget* parent) : AppDialog(parent)
{
    setObjectName(QStringLiteral("gridSpacingDialog"));
    setHeading(QStringLiteral("Grid spacing"));
    content()->setSpacing(2);
    for (const GridUnit unit : {GridUnit::feet, GridUnit::yards, GridUnit::meters}) {
        auto* row = new QRadioButton(gridUnitText(unit), this);
        row->setObjectName(QStringLiteral("gridUnit_") + QString::number(int(unit)));
        row->setChecked(unit == present);
        row->setMinimumHeight(36);
        row->setMinimumWidth(220);
        row->setCursor(Qt::PointingHandCursor);
        content()->addWidget(row);
        // The array is indexed by the unit's value, the same index row() uses, so the two stay in
        // step.
        m_rows[std::size_t(unit)] = row;
        // The present unit's row too: choosing it closes with it.
        connect(row, &QRadioButton::clicked, this, [this, unit] {
            m_chosen = unit;
            accept();
        });
    }
}

QCoro::Task<std::optional<GridUnit>> GridSpacingDialog::ask(QWidget* parent, GridUnit present)
{
    // A QPointer, so the check after the await sees null if the dialog was destroyed in the
    // meantime, for example along with its parent.
    QPointer<GridSpacingDialog> dialog = new GridSpacingDialog(present, parent);
    const std::optional<int> code = co_await openModal(dialog.data());
    std::optional<GridUnit> unit;
    if (dialog) {
        if (code == QDialog::Accepted)
            unit = dialog->chosenUnit();
        dialog->deleteLater();
    }
    co_return unit;
}

} // namespace vellomar
