#pragma once

#include <qcoro/qcorotask.h>

#include <optional>

#include "core/ui/app_dialog.h"
#include "features/stages/domain/stage_scene.h"

class QPushButton;

namespace vellomar {

class BayChooser;

// Asks for a bay only (the editor's Change Bay). Starts from the standard
// 25 × 40 yd template, not from the stage's current bay. Writes nothing.
class BayWizardDialog : public AppDialog {
    Q_OBJECT
public:
    explicit BayWizardDialog(QWidget* parent = nullptr);

    // Shows the dialog modally over `parent` and gives the chosen bay; none
    // when it is cancelled or dismissed, or `parent` goes while it is open.
    static QCoro::Task<std::optional<Bay>> ask(QWidget* parent);

    // Set once the dialog was confirmed.
    const std::optional<Bay>& chosenBay() const { return m_bay; }
    BayChooser* bayChooser() const { return m_chooser; }
    QPushButton* confirmButton() const { return m_select; }

    // "Select": checks a custom bay and closes with the bay of the shown tab.
    void confirm();

private:
    BayChooser* m_chooser;
    QPushButton* m_select;
    std::optional<Bay> m_bay;
};

} // namespace vellomar
