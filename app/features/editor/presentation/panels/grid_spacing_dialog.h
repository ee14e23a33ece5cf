#pragma once

#include "features/editor/domain/camera_state.h"

#include "core/ui/app_dialog.h"

#include <qcoro/qcorotask.h>

#include <array>
#include <optional>

class QRadioButton;

namespace vellomar {

// "Grid spacing": one row per unit ("1 ft", "1 yd", "1 m"), the present
// unit marked; choosing a row closes the dialog with that unit.
class GridSpacingDialog : public AppDialog {
    Q_OBJECT
public:
    GridSpacingDialog(GridUnit present, QWidget* parent = nullptr);

    // Shows the dialog modally over `parent`; the chosen unit, or none when
    // it was closed any other way or `parent` went meanwhile.
    static QCoro::Task<std::optional<GridUnit>> ask(QWidget* parent, GridUnit present);

    const std::optional<GridUnit>& chosenUnit() const { return m_chosen; }
    // The rows in the order feet, yards, metres.
    QRadioButton* row(GridUnit unit) const { return m_rows[std::size_t(unit)]; }

private:
    std::array<QRadioButton*, 3> m_rows{};
    std::optional<GridUnit> m_chosen;
};

} // namespace vellomar
