#pragma once

#include <QWidget>

#include <optional>

#include <qcoro/qcorotask.h>

#include "core/state/provider_container.h"

class QBoxLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpacerItem;
class QVBoxLayout;

namespace vellomar {

class AuthErrorBanner;
class BusyButton;
struct FailureInfo;

// What the account forms share: a centred column with the heading and error
// box, a busy flag and one request at a time, and for a signed-in user a
// way out.
class AccountFormScreen : public QWidget {
    Q_OBJECT
public:
    void submit();
    // Signs out and goes to the sign-in screen; nothing while a request runs.
    void signOut();
    // A request runs: the form's own, or other work of the form.
    bool isBusy() const { return m_busy || m_busyElsewhere; }
    QString errorMessage() const { return m_error; }

protected:
    // With an empty `titleBar` the form starts with `heading` and
    // `subtitle`; otherwise a title bar of that title is above the form,
    // which starts with `subtitle` as its explanation.
    AccountFormScreen(ProviderContainer& container, const QString& objectName, const QString& subtitle,
                      QWidget* parent, const QString& titleBar = {},
                      const QString& heading = QStringLiteral("Vellomar"));

    // Checks the fields; gives the error to show, or none to send.
    virtual std::optional<QString> validate() = 0;
    // Starts the request of this form.
    virtual QCoro::Task<void> request() = 0;
    // The message for a failed request.
    virtual QString failureMessage(const FailureInfo& failure) const = 0;
    // The log line's start, e.g. "[Vellomar] login failed: ".
    virtual QString logPrefix() const = 0;
    // Whether a failure is logged; every one is unless a form says otherwise.
    virtual bool logsFailure(const FailureInfo&) const { return true; }
    // Runs after a request succeeded while the form is still shown; goes to
    // the stage list unless a form says otherwise.
    virtual void succeeded();

    // The submit button, at the end of the column or of `into`.
    BusyButton* addSubmit(const QString& text, QBoxLayout* into = nullptr);
    // The "Sign out" link (disabled while a request runs), at the end of the
    // column or of `into`.
    QPushButton* addSignOut(QBoxLayout* into = nullptr);
    // Spaces the column's rows by `spacing`, in place of the forms' 12 and
    // the extra gap above the error box.
    void setColumnSpacing(int spacing);
    // The field that takes the keyboard focus when the screen is first
    // shown.
    void setFirstFocus(QWidget* field) { m_firstFocus = field; }
    void showEvent(QShowEvent* event) override;
    QLineEdit* lastField() const { return m_lastField; }
    void setLastField(QLineEdit* field);
    void setError(const QString& message);
    // Marks the form busy with a request other than its own (the
    // verification screen sending a code): submit() does nothing and the
    // submit button is disabled meanwhile, without its progress circle.
    void setBusyElsewhere(bool busy);
    // Runs whenever the busy state or the error changes, for a form to
    // update controls of its own.
    virtual void formStateChanged() {}
    // The explanation under the heading.
    QLabel* subtitleLabel() const { return m_subtitle; }

    ProviderContainer& m_container;
    QVBoxLayout* m_column;
    QWidget* m_body;

private:
    QCoro::Task<void> run();
    void setBusy(bool busy);
    void showBusy();

    QLabel* m_subtitle = nullptr;
    QSpacerItem* m_headerGap = nullptr;
    AuthErrorBanner* m_banner = nullptr;
    BusyButton* m_submit = nullptr;
    QPushButton* m_signOut = nullptr;
    QLineEdit* m_lastField = nullptr;
    QWidget* m_firstFocus = nullptr;
    bool m_shownOnce = false;
    bool m_busy = false;
    bool m_busyElsewhere = false;
    QString m_error;
};

// "/login": signs a user in through the account API and goes to the stage
// list; the router leads on to verification or the first run when needed.
class LoginScreen : public AccountFormScreen {
    Q_OBJECT
public:
    explicit LoginScreen(ProviderContainer& container, QWidget* parent = nullptr);

protected:
    std::optional<QString> validate() override;
    QCoro::Task<void> request() override;
    QString failureMessage(const FailureInfo& failure) const override;
    QString logPrefix() const override { return QStringLiteral("[Vellomar] login failed: "); }

private:
    QLineEdit* m_email;
    QLineEdit* m_password;
};

// "/signup": creates an account and goes to the stage list.
class SignUpScreen : public AccountFormScreen {
    Q_OBJECT
public:
    explicit SignUpScreen(ProviderContainer& container, QWidget* parent = nullptr);

protected:
    std::optional<QString> validate() override;
    QCoro::Task<void> request() override;
    QString failureMessage(const FailureInfo& failure) const override;
    QString logPrefix() const override { return QStringLiteral("[Vellomar] signup failed: "); }

private:
    QLineEdit* m_displayName;
    QLineEdit* m_email;
    QLineEdit* m_password;
};

// Builds a labelled text field of the account screens: the label above the
// field. Gives the field.
QLineEdit* addLabeledField(QVBoxLayout* column, const QString& label, QWidget* parent,
                           const QString& objectName, const QString& hint = {});
// The "Email" field of the account screens, asking for an e-mail keyboard.
QLineEdit* addEmailField(QVBoxLayout* column, QWidget* parent);

} // namespace vellomar
