#pragma once

#include <optional>

#include "core/ui/failure_text.h"
#include "features/auth/presentation/login_screen.h"

namespace vellomar {

class CodeField;

// "/forgot-password": asks the server to e-mail a reset code for an address,
// then opens the reset screen with that address.
class ForgotPasswordScreen : public AccountFormScreen {
    Q_OBJECT
public:
    explicit ForgotPasswordScreen(ProviderContainer& container, QWidget* parent = nullptr);

protected:
    std::optional<QString> validate() override;
    QCoro::Task<void> request() override;
    QString failureMessage(const FailureInfo& failure) const override;
    QString logPrefix() const override { return QStringLiteral("[Vellomar] forgot-password request failed: "); }
    void succeeded() override;

private:
    // Opens the reset screen, with the typed address when there is one.
    void openReset();

    QLineEdit* m_email;
    QString m_sentTo;
};

// "/reset-password": sets a new password with an e-mailed code. It does not
// sign in; after a reset the user signs in anew.
class ResetPasswordScreen : public AccountFormScreen {
    Q_OBJECT
public:
    ResetPasswordScreen(ProviderContainer& container, std::optional<QString> email, QWidget* parent = nullptr);

    // The notice shown on the window after a successful reset.
    static QString changedNotice();

protected:
    std::optional<QString> validate() override;
    QCoro::Task<void> request() override;
    QString failureMessage(const FailureInfo& failure) const override;
    QString logPrefix() const override { return QStringLiteral("[Vellomar] password reset failed: "); }
    // HTTP failures are answered on screen only.
    bool logsFailure(const FailureInfo& failure) const override { return !failure.fromHttpClient; }
    void succeeded() override;

private:
    QLineEdit* m_email;
    CodeField* m_code;
    QLineEdit* m_password;
};

} // namespace vellomar
