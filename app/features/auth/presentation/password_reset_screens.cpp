/*
 * Two account forms built on AccountFormScreen's submit flow: each checks its fields in
 * validate(), calls one repository method in request(), maps a failure to a message in
 * failureMessage(), and moves on in succeeded(). ForgotPasswordScreen asks for a reset code for an
 * address and then opens the reset screen with the address it sent to. ResetPasswordScreen takes
 * that address (or a typed one), the code and a new password, sends them, and on success shows a
 * notice and returns to sign-in. The two link to each other by route name only; the address is
 * carried in the navigation query.
 */
#include "features/auth/presentation/password_reset_screens.h"

#include <QLineEdit>
#include <QTimer>
#include <QVBoxLayout>

#include "core/routing/app_router.h"
#include "core/state/clock.h"
#include "core/ui/failure_text.h"
#include "core/ui/form_column.h"
#include "core/ui/short_notice.h"
#include "features/auth/data/auth_repository.h"
#include "features/auth/domain/password_rule.h"
#include "features/auth/presentation/code_field.h"

namespace vellomar {

namespace {

// An empty address adds no "email" entry, so the reset screen is opened with no address rather
// than an empty one.
QMap<QString, QString> emailQuery(const QString& email)
{
    QMap<QString, QString> query;
    if (!email.isEmpty())
        query.insert(QStringLiteral("email"), email);
    return query;
}

// The link is owned by `parent` and appended to the column; it is returned so the caller can
// connect its click.
LinkButton* addLink(QVBoxLayout* column, QWidget* parent, const QString& text, const QString& objectName)
{
    auto* link = new LinkButton(text, parent);
    link->setObjectName(objectName);
    column->addWidget(link);
    return link;
}

} // namespace

ForgotPasswordScreen::ForgotPasswordScreen(ProviderContainer& container, QWidget* parent)
    : AccountFormScreen(container, QStringLiteral("forgotPasswordScreen"),
                        QStringLiteral("Enter your email address and we will send you a 6-digit code to set a new "
                                       "password."),
                        parent, QStringLiteral("Reset password"))
{
    // Rows are added in screen order: the address, the submit button, then the two links below it.
    m_email = addEmailField(m_column, m_body);
    setFirstFocus(m_email);
    setLastField(m_email);
    addSubmit(QStringLiteral("Send code"));
    auto* back = addLink(m_column, m_body, QStringLiteral("Back to sign in"), QStringLiteral("backToSignIn"));
    auto* haveCode = addLink(m_column, m_body, QStringLiteral("I already have a code"), QStringLiteral("haveCode"));
    connect(back, &QPushButton::clicked, this, [this] { navigate(m_container, QStringLiteral("login")); });
    // This skips validation and sending, so a user who already has a code reaches the reset screen
    // with whatever address is typed, or none.
    connect(haveCode, &QPushButton::clicked, this, &ForgotPasswordScreen::openReset);
}

// The address is trimmed, so a field of only spaces opens the reset screen with no address.
void ForgotPasswordScreen::openReset()
{
    navigate(m_container, QStringLiteral("resetPassword"), {}, emailQuery(m_email->text().trimmed()));
}

// Only emptiness is checked here; the address format is left to the server.
std::optional<QString> ForgotPasswordScreen::validate()
{
    if (m_email->text().trimmed().isEmpty())
        return QStringLiteral("Enter your email address.");
    return std::nullopt;
}

// The address is stored before the await, so succeeded() uses the address actually sent even if
// the field is edited while the request runs.
QCoro::Task<void> ForgotPasswordScreen::request()
{
    auto repository = m_container.read(authRepositoryProvider);
    const QString email = m_email->text().trimmed();
    m_sentTo = email;
    co_await repository->forgotPassword(email);
}

QString ForgotPasswordScreen::failureMessage(const FailureInfo&) const
{
    // Whatever went wrong, the user can only try again.
    return QStringLiteral("Could not reach Vellomar. Check your connection and try again.");
}

// Uses m_sentTo rather than the field, which may have changed since the request started.
void ForgotPasswordScreen::succeeded()
{
    navigate(m_container, QStringLiteral("resetPassword"), {}, emailQuery(m_sentTo));
}

ResetPasswordScreen::ResetPasswordScreen(ProviderContainer& container, std::optional<QString> email, QWidget* parent)
    : AccountFormScreen(container, QStringLiteral("resetPasswordScreen"),
                        QStringLiteral("If that address has an account, a 6-digit code is on its way. Enter it below "
                                       "with your new password."),
                        parent, QStringLiteral("Set a new password"))
{
    m_email = addEmailField(m_column, m_body);
    // A missing or empty address leaves the field blank for the user to fill in.
    m_email->setText(email.value_or(QString()));
    const bool haveAddress = email && !email->isEmpty();
    // With the address given the code field takes the focus itself.
    m_code = new CodeField({}, haveAddress, m_body);
    // Without an address the cursor starts in the email field instead.
    if (!haveAddress)
        setFirstFocus(m_email);
    m_code->setObjectName(QStringLiteral("code"));
    m_column->addWidget(m_code);
    m_password = addLabeledField(m_column, QStringLiteral("New password"), m_body, QStringLiteral("password"),
                                 QStringLiteral("At least 8 characters"));
    m_password->setEchoMode(QLineEdit::Password);
    setLastField(m_password);
    addSubmit(QStringLiteral("Set password"));
    auto* newCode = addLink(m_column, m_body, QStringLiteral("Send a new code"), QStringLiteral("sendNewCode"));
    // Return in the email field moves on to the code's own line edit rather than submitting.
    connect(m_email, &QLineEdit::returnPressed, this, [this] { m_code->lineEdit()->setFocus(); });
    // Goes back to the forgot screen without carrying the typed address along.
    connect(newCode, &QPushButton::clicked, this, [this] { navigate(m_container, QStringLiteral("forgotPassword")); });
}

QString ResetPasswordScreen::changedNotice()
{
    return QStringLiteral("Password changed. Sign in with your new password.");
}

// The missing-field message wins over the length one: an empty code with a 5-character password
// reports the missing code. The length rule itself is isPasswordLongEnough's.
std::optional<QString> ResetPasswordScreen::validate()
{
    if (m_email->text().trimmed().isEmpty() || m_code->text().trimmed().isEmpty())
        return QStringLiteral("Enter your email address and the code.");
    if (!isPasswordLongEnough(m_password->text()))
        return QStringLiteral("Password must be at least 8 characters.");
    return std::nullopt;
}

// Email and code are trimmed, the password is sent exactly as typed, so leading or trailing spaces
// are part of it.
QCoro::Task<void> ResetPasswordScreen::request()
{
    auto repository = m_container.read(authRepositoryProvider);
    const QString email = m_email->text().trimmed();
    const QString code = m_code->text().trimmed();
    const QString password = m_password->text();
    co_await repository->resetPassword(email, code, password);
}

// Only HTTP failures that carry a status get a fixed text. Any other case, e.g. an HTTP 500 or a
// failure from outside the client, gets the generic prefix followed by the failure's description.
QString ResetPasswordScreen::failureMessage(const FailureInfo& failure) const
{
    if (failure.fromHttpClient && failure.status) {
        switch (*failure.status) {
        case 400:
            return QStringLiteral("That code is not right, or it has expired.");
        case 429:
            return QStringLiteral("Too many attempts. Request a new code.");
        case 501:
            return QStringLiteral("Password reset is not available right now.");
        default:
            break;
        }
    }
    return QStringLiteral("Could not reset your password: ") + failure.description;
}

// The notice is shown on this screen with the container's clock, and the move to sign-in happens
// right after it.
void ResetPasswordScreen::succeeded()
{
    showShortNotice(this, changedNotice(), 4000, m_container.read(clockProvider));
    navigate(m_container, QStringLiteral("login"));
}

} // namespace vellomar
