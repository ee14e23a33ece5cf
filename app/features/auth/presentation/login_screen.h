#pragma once

#include <QWidget>

#include <qcoro/qcorotask.h>

#include "core/state/provider_container.h"

class QLabel;
class QLineEdit;
class QVBoxLayout;

namespace vellomar {

class AuthErrorBanner;
class BusyButton;

// "/login": signs a user in through the account API and goes to the stage
// list; the router leads on to verification or the first run when needed.
class LoginScreen : public QWidget {
    Q_OBJECT
public:
    explicit LoginScreen(ProviderContainer& container, QWidget* parent = nullptr);

    void submit();
    bool isBusy() const { return m_busy; }
    QString errorMessage() const { return m_error; }

private:
    QCoro::Task<void> signIn(QString email, QString password);
    void setBusy(bool busy);
    void setError(const QString& message);

    ProviderContainer& m_container;
    QLineEdit* m_email;
    QLineEdit* m_password;
    AuthErrorBanner* m_banner;
    BusyButton* m_submit;
    bool m_busy = false;
    QString m_error;
};

// "/signup": creates an account and goes to the stage list.
class SignUpScreen : public QWidget {
    Q_OBJECT
public:
    explicit SignUpScreen(ProviderContainer& container, QWidget* parent = nullptr);

    void submit();
    bool isBusy() const { return m_busy; }
    QString errorMessage() const { return m_error; }

private:
    QCoro::Task<void> signUp(QString email, QString password, QString displayName);
    void setBusy(bool busy);
    void setError(const QString& message);

    ProviderContainer& m_container;
    QLineEdit* m_displayName;
    QLineEdit* m_email;
    QLineEdit* m_password;
    AuthErrorBanner* m_banner;
    BusyButton* m_submit;
    bool m_busy = false;
    QString m_error;
};

// Builds a labelled text field of the account screens: the label above the
// field. Gives the field.
QLineEdit* addLabeledField(QVBoxLayout* column, const QString& label, QWidget* parent,
                           const QString& objectName, const QString& hint = {});

} // namespace vellomar
