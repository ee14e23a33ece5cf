#pragma once

#include <qcoro/qcorotask.h>

#include "core/state/provider_container.h"
#include "core/ui/app_dialog.h"
#include "features/settings/presentation/settings_row.h"

class QLineEdit;
class QPushButton;

namespace vellomar {

// Asks the user to type DELETE before the account is deleted.
class DeleteAccountDialog : public AppDialog {
    Q_OBJECT
public:
    explicit DeleteAccountDialog(QWidget* parent = nullptr);

    // Whether the typed text, without white space around it, is exactly
    // "DELETE".
    bool isConfirmed() const { return m_confirmed; }
    static bool confirms(const QString& typed);

private:
    void textChanged(const QString& text);

    QLineEdit* m_field;
    QPushButton* m_delete;
    bool m_confirmed = false;
};

// Shows the confirmation; true when the user confirmed, false when the
// dialog was cancelled or dismissed in any other way.
QCoro::Task<bool> showDeleteAccountConfirmation(QWidget* parent);

// The last row of the About screen: after the confirmation it deletes the
// account on the server (which clears the session), then every stage and
// thumbnail on this computer, and goes to the sign-in screen.
class DeleteAccountTile : public SettingsRow {
    Q_OBJECT
public:
    explicit DeleteAccountTile(ProviderContainer& container, QWidget* parent = nullptr);

    bool isDeleting() const { return m_deleting; }
    // Starts the deletion as a tap does; does nothing while one runs.
    void start();

private:
    QCoro::Task<void> run();
    void setDeleting(bool deleting);

    ProviderContainer& m_container;
    bool m_deleting = false;
    bool m_confirming = false;
};

} // namespace vellomar
