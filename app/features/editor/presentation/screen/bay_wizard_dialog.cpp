/*
 * Builds a modal bay-choosing dialog around a BayChooser with Cancel and Select buttons, and
 * offers it as an awaitable coroutine. ask opens the dialog and awaits its modal result. Select
 * runs confirm, which takes the chooser's bay and accepts only when the chooser gives one, so
 * chosenBay is set before the dialog closes as accepted.
 */
#include "features/editor/presentation/screen/bay_wizard_dialog.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/ui/button_styles.h"
#include "features/stages/presentation/bay_chooser.h"

namespace vellomar {

BayWizardDialog::BayWizardDialog(QWidget* parent) : AppDialog(parent)
{
    setObjectName(QStringLiteral("bayWizardDialog"));
    setHeading(QStringLiteral("Choose Bay"));
    m_chooser = new BayChooser(this);
    m_chooser->setFixedSize(480, 340);
    content()->addWidget(m_chooser);

    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    cancel->setObjectName(QStringLiteral("dismiss"));
    cancel->setAutoDefault(false);
    styleButton(cancel, ButtonTone::text);
    m_select = new QPushButton(QStringLiteral("Select"), this);
    m_select->setObjectName(QStringLiteral("confirm"));
    m_select->setDefault(true);
    styleButton(m_select, ButtonTone::filled);
    buttons()->addWidget(cancel);
    buttons()->addWidget(m_select);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_select, &QPushButton::clicked, this, &BayWizardDialog::confirm);
}

QCoro::Task<std::optional<Bay>> BayWizardDialog::ask(QWidget* parent)
{
    // Held by a QPointer because the parent may delete the dialog while the coroutine is
    // suspended; the null check after the await then skips reading and deleting it.
    QPointer<BayWizardDialog> dialog = new BayWizardDialog(parent);
    const std::optional<int> code = co_await openModal(dialog.data());
    std::optional<Bay> bay;
    if (dialog) {
        if (code == QDialog::Accepted)
            bay = dialog->chosenBay();
        dialog->deleteLater();
    }
    co_return bay;
}

void BayWizardDialog::confirm()
{
    const std::optional<Bay> bay = m_chooser->confirm();
    // When the chooser gives no bay, the dialog stays open and m_bay is left as it was.
    if (!bay)
        return;
    m_bay = bay;
    accept();
}

} // namespace vellomar
