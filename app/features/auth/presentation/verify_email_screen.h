#pragma once

#include <qcoro/qcorotask.h>

#include <optional>

#include "core/state/clock.h"
#include "core/state/provider_container.h"
#include "features/auth/presentation/login_screen.h"

class QLabel;
class QPushButton;

namespace vellomar {

class CodeField;

// "/verify-email": holds a signed-in user whose address is not verified yet.
// Asks the server for a code on opening; a verified code leads to the stage
// list. A new code can be asked for after a 60 s countdown. An account form:
// verifying is its request, and sending a code keeps it busy too.
class VerifyEmailScreen : public AccountFormScreen {
    Q_OBJECT
public:
    explicit VerifyEmailScreen(ProviderContainer& container, QWidget* parent = nullptr);

    void verify() { submit(); }
    void resend();

    int countdown() const { return m_countdown; }
    QString infoMessage() const { return m_info; }
    QString resendText() const;

protected:
    void showEvent(QShowEvent* event) override;
    std::optional<QString> validate() override;
    QCoro::Task<void> request() override;
    QString failureMessage(const FailureInfo& failure) const override;
    QString logPrefix() const override { return QStringLiteral("[Vellomar] verification failed: "); }
    // HTTP failures are answered on screen only.
    bool logsFailure(const FailureInfo& failure) const override;
    void formStateChanged() override { refresh(); }

private:
    QCoro::Task<void> readEmail();
    QCoro::Task<void> sendCode(bool first);
    void startCountdown();
    void refresh();

    QLabel* m_infoLabel;
    CodeField* m_code;
    QPushButton* m_resend;
    ClockTimer m_countdownTimer;

    bool m_opened = false;
    int m_countdown = 0;
    QString m_info;
    std::optional<QString> m_email;
};

} // namespace vellomar
