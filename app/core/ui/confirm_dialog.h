#pragma once

#include "core/ui/app_dialog.h"
#include "core/ui/button_styles.h"

class QPushButton;

namespace vellomar {

// A question in the application's dialog layout: a heading, one line of
// message, "Cancel" (answers kNo) and a confirming button (answers kYes);
// dismissing the dialog gives neither. "Cancel" has the focus, so Enter
// does not confirm by accident. Object names: "message", "cancel" and, for
// the confirming button, "confirm" unless the caller renames it.
class ConfirmDialog : public AppDialog {
    Q_OBJECT
public:
    static constexpr int kNo = 2;
    static constexpr int kYes = 3;

    ConfirmDialog(const QString& heading, const QString& message, const QString& confirmText, ButtonTone confirmTone,
                  QWidget* parent = nullptr);

    QPushButton* confirmButton() const { return m_confirm; }
    QPushButton* cancelButton() const { return m_cancel; }

private:
    QPushButton* m_confirm;
    QPushButton* m_cancel;
};

} // namespace vellomar
