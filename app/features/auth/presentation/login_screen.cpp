#include "features/auth/presentation/login_screen.h"

#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QVBoxLayout>

#include "core/log/dev_log.h"
#include "core/routing/app_router.h"
#include "core/ui/failure_text.h"
#include "core/ui/form_column.h"
#include "core/ui/progress_circle.h"
#include "features/auth/data/auth_repository.h"
#include "features/auth/presentation/code_field.h"

namespace vellomar {

QLineEdit* addLabeledField(QVBoxLayout* column, const QString& label, QWidget* parent, const QString& objectName,
                           const QString& hint)
{
    auto* box = new QVBoxLayout;
    box->setSpacing(4);
    auto* caption = new QLabel(label, parent);
    applyTextRole(caption, TextRole::label);
    auto* field = new QLineEdit(parent);
    field->setObjectName(objectName);
    field->setMinimumHeight(36);
    caption->setBuddy(field);
    box->addWidget(caption);
    box->addWidget(field);
    if (!hint.isEmpty()) {
        auto* hintLabel = new QLabel(hint, parent);
        applyTextRole(hintLabel, TextRole::bodySmall);
        applyTextColor(hintLabel, ColorRole::onSurfaceVariant);
        box->addWidget(hintLabel);
    }
    column->addLayout(box);
    return field;
}

namespace {

// The heading, subtitle and error box every account form starts with.
AuthErrorBanner* addFormHeader(QVBoxLayout* column, QWidget* parent, const QString& subtitle)
{
    auto* title = new QLabel(QStringLiteral("Vellomar"), parent);
    title->setObjectName(QStringLiteral("title"));
    applyTextRole(title, TextRole::headlineMedium);
    column->addWidget(title);
    auto* sub = new QLabel(subtitle, parent);
    sub->setObjectName(QStringLiteral("subtitle"));
    applyTextRole(sub, TextRole::body);
    applyTextColor(sub, ColorRole::outline);
    column->addWidget(sub);
    column->addSpacing(12);
    auto* banner = new AuthErrorBanner(QString(), parent);
    banner->hide();
    column->addWidget(banner);
    return banner;
}

} // namespace

LoginScreen::LoginScreen(ProviderContainer& container, QWidget* parent) : QWidget(parent), m_container(container)
{
    setObjectName(QStringLiteral("loginScreen"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* form = new FormColumn(400, this);
    outer->addWidget(form);
    QVBoxLayout* column = form->column();
    QWidget* body = column->parentWidget();

    m_banner = addFormHeader(column, body, QStringLiteral("Sign in to continue"));
    m_email = addLabeledField(column, QStringLiteral("Email"), body, QStringLiteral("email"));
    m_email->setInputMethodHints(Qt::ImhEmailCharactersOnly | Qt::ImhNoAutoUppercase);
    m_password = addLabeledField(column, QStringLiteral("Password"), body, QStringLiteral("password"));
    m_password->setEchoMode(QLineEdit::Password);
    m_submit = new BusyButton(QStringLiteral("Sign In"), body);
    m_submit->setObjectName(QStringLiteral("submit"));
    column->addWidget(m_submit);
    auto* forgot = new LinkButton(QStringLiteral("Forgot password?"), body);
    forgot->setObjectName(QStringLiteral("forgotPassword"));
    auto* signUp = new LinkButton(QStringLiteral("Don't have an account? Sign up"), body);
    signUp->setObjectName(QStringLiteral("signUpLink"));
    column->addWidget(forgot);
    column->addWidget(signUp);

    connect(m_email, &QLineEdit::returnPressed, this, [this] { m_password->setFocus(); });
    connect(m_password, &QLineEdit::returnPressed, this, [this] {
        if (!m_busy)
            submit();
    });
    connect(m_submit, &BusyButton::clicked, this, &LoginScreen::submit);
    connect(forgot, &QPushButton::clicked, this, [this] { navigate(m_container, QStringLiteral("forgotPassword")); });
    connect(signUp, &QPushButton::clicked, this, [this] { navigate(m_container, QStringLiteral("signUp")); });

    // A session that was ended because the keychain could not be read says so.
    const QString notice = m_container.get(sessionNoticeProvider).state();
    if (!notice.isEmpty()) {
        setError(notice);
        m_container.get(sessionNoticeProvider).setState(QString());
    }
}

void LoginScreen::submit()
{
    if (m_busy)
        return;
    const QString email = m_email->text().trimmed();
    const QString password = m_password->text();
    if (email.isEmpty() || password.isEmpty()) {
        setError(QStringLiteral("Email and password are required."));
        return;
    }
    setBusy(true);
    setError(QString());
    signIn(email, password);
}

QCoro::Task<void> LoginScreen::signIn(QString email, QString password)
{
    QPointer<LoginScreen> self = this;
    auto repository = m_container.read(authRepositoryProvider);
    std::exception_ptr failure;
    try {
        co_await repository->login(email, password);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return; // a success still stored the session
    if (!failure) {
        setBusy(false);
        navigate(m_container, QStringLiteral("stageList"));
        co_return;
    }
    const FailureInfo info = describeFailure(failure);
    devLog(QStringLiteral("[Vellomar] login failed: ") + info.description);
    if (info.fromHttpClient && info.status == 401)
        setError(QStringLiteral("Incorrect email or password."));
    else
        setError(QStringLiteral("Sign-in failed: ") + info.description);
    setBusy(false);
}

void LoginScreen::setBusy(bool busy)
{
    m_busy = busy;
    m_submit->setBusy(busy);
}

void LoginScreen::setError(const QString& message)
{
    m_error = message;
    m_banner->setMessage(message);
    m_banner->setVisible(!message.isEmpty());
}

SignUpScreen::SignUpScreen(ProviderContainer& container, QWidget* parent) : QWidget(parent), m_container(container)
{
    setObjectName(QStringLiteral("signUpScreen"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* form = new FormColumn(400, this);
    outer->addWidget(form);
    QVBoxLayout* column = form->column();
    QWidget* body = column->parentWidget();

    m_banner = addFormHeader(column, body, QStringLiteral("Create an account"));
    m_displayName = addLabeledField(column, QStringLiteral("Display name"), body, QStringLiteral("displayName"));
    m_email = addLabeledField(column, QStringLiteral("Email"), body, QStringLiteral("email"));
    m_email->setInputMethodHints(Qt::ImhEmailCharactersOnly | Qt::ImhNoAutoUppercase);
    m_password = addLabeledField(column, QStringLiteral("Password"), body, QStringLiteral("password"),
                                 QStringLiteral("At least 8 characters"));
    m_password->setEchoMode(QLineEdit::Password);
    m_submit = new BusyButton(QStringLiteral("Create Account"), body);
    m_submit->setObjectName(QStringLiteral("submit"));
    column->addWidget(m_submit);
    auto* signIn = new LinkButton(QStringLiteral("Already have an account? Sign in"), body);
    signIn->setObjectName(QStringLiteral("signInLink"));
    column->addWidget(signIn);

    connect(m_displayName, &QLineEdit::returnPressed, this, [this] { m_email->setFocus(); });
    connect(m_email, &QLineEdit::returnPressed, this, [this] { m_password->setFocus(); });
    connect(m_password, &QLineEdit::returnPressed, this, [this] {
        if (!m_busy)
            submit();
    });
    connect(m_submit, &BusyButton::clicked, this, &SignUpScreen::submit);
    connect(signIn, &QPushButton::clicked, this, [this] { navigate(m_container, QStringLiteral("login")); });
}

void SignUpScreen::submit()
{
    if (m_busy)
        return;
    const QString displayName = m_displayName->text().trimmed();
    const QString email = m_email->text().trimmed();
    const QString password = m_password->text();
    if (email.isEmpty() || password.isEmpty()) {
        setError(QStringLiteral("Email and password are required."));
        return;
    }
    if (password.size() < 8) {
        setError(QStringLiteral("Password must be at least 8 characters."));
        return;
    }
    setBusy(true);
    setError(QString());
    signUp(email, password, displayName);
}

QCoro::Task<void> SignUpScreen::signUp(QString email, QString password, QString displayName)
{
    QPointer<SignUpScreen> self = this;
    auto repository = m_container.read(authRepositoryProvider);
    std::optional<QString> name;
    if (!displayName.isEmpty())
        name = displayName;
    std::exception_ptr failure;
    try {
        co_await repository->registerAccount(email, password, name);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    if (!failure) {
        setBusy(false);
        navigate(m_container, QStringLiteral("stageList"));
        co_return;
    }
    const FailureInfo info = describeFailure(failure);
    devLog(QStringLiteral("[Vellomar] signup failed: ") + info.description);
    if (info.fromHttpClient && info.status == 409)
        setError(QStringLiteral("An account with that email already exists."));
    else
        setError(QStringLiteral("Sign up failed: ") + info.description);
    setBusy(false);
}

void SignUpScreen::setBusy(bool busy)
{
    m_busy = busy;
    m_submit->setBusy(busy);
}

void SignUpScreen::setError(const QString& message)
{
    m_error = message;
    m_banner->setMessage(message);
    m_banner->setVisible(!message.isEmpty());
}

} // namespace vellomar
