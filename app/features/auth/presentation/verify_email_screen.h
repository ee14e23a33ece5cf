#pragma once

#include <QWidget>

#include <qcoro/qcorotask.h>

#include <optional>

#include "core/state/clock.h"
#include "core/state/provider_container.h"

class QLabel;
class QPushButton;

namespace vellomar {

class AuthErrorBanner;
class BusyButton;
class CodeField;

// "/verify-email": holds a signed-in user whose address is not verified yet.
// Asks the server for a code on opening; a verified code leads to the stage
// list. A new code can be asked for after a 60 s countdown.
class VerifyEmailScreen : public QWidget {
    Q_OBJECT
public:
    explicit VerifyEmailScreen(ProviderContainer& container, QWidget* parent = nullptr);

    void verify();
    void resend();
    void signOut();

    bool isBusy() const { return m_sending || m_verifying; }
    int countdown() const { return m_countdown; }
    QString errorMessage() const { return m_error; }
    QString infoMessage() const { return m_info; }
    QString resendText() const;

protected:
    void showEvent(QShowEvent* event) override;

private:
    QCoro::Task<void> readEmail();
    QCoro::Task<void> sendCode(bool first);
    QCoro::Task<void> runVerify(QString code);
    QCoro::Task<void> runSignOut();
    void startCountdown();
    void setError(const QString& message);
    void setInfo(const QString& message);
    void refresh();

    ProviderContainer& m_container;
    QLabel* m_prompt;
    AuthErrorBanner* m_banner;
    QLabel* m_infoLabel;
    CodeField* m_code;
    BusyButton* m_verify;
    QPushButton* m_resend;
    QPushButton* m_signOut;
    ClockTimer m_countdownTimer;

    bool m_sending = false;
    bool m_verifying = false;
    bool m_opened = false;
    int m_countdown = 0;
    QString m_error;
    QString m_info;
    std::optional<QString> m_email;
};

} // namespace vellomar
