/*
 * Builds the sign-in and sign-up forms on a shared base screen that lays out the header, error box
 * and fields and runs one request at a time. The submit button or Enter in the last field calls
 * submit, which validates locally, marks the form busy, clears the error and starts run. run
 * awaits the subclass's request, then either navigates to the stage list or shows a message the
 * subclass picks for the failure. Busy state from this form and from elsewhere is reflected in the
 * submit and sign-out buttons. The login screen also shows, once, a notice left by a session that
 * ended because the keychain could not be read.
 */
#include "features/auth/presentation/login_screen.h"

#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QVBoxLayout>

#include <utility>

#include "core/log/dev_log.h"
#include "core/routing/app_router.h"
#include "core/ui/failure_text.h"
#include "core/ui/form_column.h"
#include "core/ui/progress_circle.h"
#include "core/ui/title_bar.h"
#include "features/auth/data/auth_repository.h"
#include "features/auth/domain/password_rule.h"
#include "features/auth/presentation/code_field.h"
#include "features/auth/presentation/session_notice.h"
#include "features/auth/presentation/sign_out.h"

namespace vellomar {

// Stacks a caption, the field and an optional hint in their own box; the caption is the field's
// buddy, so its mnemonic focuses the field. Widgets are created with `parent`, and the layout only
// places them.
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

QLineEdit* addEmailField(QVBoxLayout* column, QWidget* parent)
{
    QLineEdit* field = addLabeledField(column, QStringLiteral("Email"), parent, QStringLiteral("email"));
    // These hints ask an on-screen keyboard for e-mail characters without auto-capitalisation;
    // they do not restrict typed text.
    field->setInputMethodHints(Qt::ImhEmailCharactersOnly | Qt::ImhNoAutoUppercase);
    return field;
}

namespace {

struct FormHeader {
    QLabel* subtitle;
    QSpacerItem* gap;
    AuthErrorBanner* banner;
};

// The heading (none when empty), subtitle and error box every account form
// starts with.
FormHeader addFormHeader(QVBoxLayout* column, QWidget* parent, const QString& subtitle, const QString& heading)
{
    if (!heading.isEmpty()) {
        auto* title = new QLabel(heading, parent);
        title->setObjectName(QStringLiteral("title"));
        applyTextRole(title, TextRole::headlineMedium);
        column->addWidget(title);
    }
    auto* sub = new QLabel(subtitle, parent);
    sub->setObjectName(QStringLiteral("subtitle"));
    sub->setWordWrap(true);
    sub->setTextFormat(Qt::PlainText);
    applyTextRole(sub, TextRole::body);
    applyTextColor(sub, ColorRole::outline);
    column->addWidget(sub);
    // A fixed 12-pixel gap below the subtitle, kept in FormHeader so setColumnSpacing can take it
    // out later.
    auto* gap = new QSpacerItem(0, 12, QSizePolicy::Minimum, QSizePolicy::Fixed);
    column->addSpacerItem(gap);
    auto* banner = new AuthErrorBanner(QString(), parent);
    // Stays hidden until setError gets a non-empty message.
    banner->hide();
    column->addWidget(banner);
    return {sub, gap, banner};
}

} // namespace

AccountFormScreen::AccountFormScreen(ProviderContainer& container, const QString& objectName, const QString& subtitle,
                                     QWidget* parent, const QString& titleBar, const QString& heading)
    : QWidget(parent), m_container(container)
{
    setObjectName(objectName);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    // With a title bar the heading is passed as empty below, so the screen's title is not shown
    // twice.
    if (!titleBar.isEmpty())
        addRouterTitleBar(outer, this, titleBar, container);
    auto* form = new FormColumn(400, this);
    outer->addWidget(form, 1);
    m_column = form->column();
    // Fields and buttons are parented to the column's own widget, not to this screen, so they
    // belong to the FormColumn.
    m_body = m_column->parentWidget();
    const FormHeader header = addFormHeader(m_column, m_body, subtitle, titleBar.isEmpty() ? heading : QString());
    m_subtitle = header.subtitle;
    m_headerGap = header.gap;
    m_banner = header.banner;
}

void AccountFormScreen::setColumnSpacing(int spacing)
{
    m_column->setSpacing(spacing);
    // The fixed gap is removed once because uniform column spacing replaces it; a later call only
    // sets the spacing.
    if (m_headerGap) {
        m_column->removeItem(m_headerGap);
        delete m_headerGap;
        m_headerGap = nullptr;
    }
}

void AccountFormScreen::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // m_firstFocus is set by subclasses through setFirstFocus, and only the first show moves focus
    // to it.
    if (!m_shownOnce && m_firstFocus)
        m_firstFocus->setFocus(Qt::OtherFocusReason);
    m_shownOnce = true;
}

void AccountFormScreen::succeeded()
{
    navigate(m_container, QStringLiteral("stageList"));
}

BusyButton* AccountFormScreen::addSubmit(const QString& text, QBoxLayout* into)
{
    // The button goes into `into` when one is given, else at the end of the column, and clicking
    // it runs the same submit path as Enter.
    m_submit = new BusyButton(text, m_body);
    m_submit->setObjectName(QStringLiteral("submit"));
    (into ? into : m_column)->addWidget(m_submit);
    connect(m_submit, &BusyButton::clicked, this, &AccountFormScreen::submit);
    return m_submit;
}

QPushButton* AccountFormScreen::addSignOut(QBoxLayout* into)
{
    m_signOut = new LinkButton(QStringLiteral("Sign out"), m_body);
    m_signOut->setObjectName(QStringLiteral("signOut"));
    (into ? into : m_column)->addWidget(m_signOut);
    connect(m_signOut, &QPushButton::clicked, this, &AccountFormScreen::signOut);
    // Starts disabled if the form already counts as busy when the link is added.
    m_signOut->setEnabled(!isBusy());
    return m_signOut;
}

void AccountFormScreen::signOut()
{
    if (!isBusy())
        signOutToLogin(m_container, this);
}

void AccountFormScreen::setLastField(QLineEdit* field)
{
    m_lastField = field;
    // Enter in the last field submits, and does nothing while a request runs.
    connect(field, &QLineEdit::returnPressed, this, [this] {
        if (!isBusy())
            submit();
    });
}

void AccountFormScreen::submit()
{
    if (isBusy())
        return;
    // A validation message is shown without setting busy or sending anything.
    if (auto problem = validate()) {
        setError(*problem);
        return;
    }
    setBusy(true);
    // The previous error is cleared before the new attempt, so a stale message does not stay
    // beside the spinner.
    setError(QString());
    run();
}

QCoro::Task<void> AccountFormScreen::run()
{
    QPointer<AccountFormScreen> self = this;
    std::exception_ptr failure;
    try {
        co_await request();
    } catch (...) {
        failure = std::current_exception();
    }
    // The screen may have been destroyed while the request was awaited; then no member is touched.
    if (!self)
        co_return; // a success still stored the session
    // Busy ends before the screen navigates or shows the error, so the buttons are usable again in
    // either case.
    setBusy(false);
    if (!failure) {
        succeeded();
        co_return;
    }
    const FailureInfo info = describeFailure(failure);
    // logsFailure decides for each failure whether the detail goes to the development log; the
    // user sees only failureMessage.
    if (logsFailure(info))
        devLog(logPrefix() + info.detail);
    setError(failureMessage(info));
}

void AccountFormScreen::setBusy(bool busy)
{
    m_busy = busy;
    showBusy();
}

void AccountFormScreen::setBusyElsewhere(bool busy)
{
    m_busyElsewhere = busy;
    showBusy();
}

void AccountFormScreen::showBusy()
{
    if (m_submit) {
        m_submit->setBusy(m_busy);
        // Busy elsewhere only disables the submit action and shows no spinner; sign-out below
        // follows isBusy.
        m_submit->setActionEnabled(!m_busyElsewhere);
    }
    if (m_signOut)
        m_signOut->setEnabled(!isBusy());
    formStateChanged();
}

void AccountFormScreen::setError(const QString& message)
{
    m_error = message;
    m_banner->setMessage(message);
    m_banner->setVisible(!message.isEmpty());
    formStateChanged();
}

LoginScreen::LoginScreen(ProviderContainer& container, QWidget* parent)
    : AccountFormScreen(container, QStringLiteral("loginScreen"), QStringLiteral("Sign in to continue"), parent)
{
    m_email = addEmailField(m_column, m_body);
    setFirstFocus(m_email);
    m_password = addLabeledField(m_column, QStringLiteral("Password"), m_body, QStringLiteral("password"));
    m_password->setEchoMode(QLineEdit::Password);
    setLastField(m_password);
    addSubmit(QStringLiteral("Sign In"));
    auto* forgot = new LinkButton(QStringLiteral("Forgot password?"), m_body);
    forgot->setObjectName(QStringLiteral("forgotPassword"));
    auto* signUp = new LinkButton(QStringLiteral("Don't have an account? Sign up"), m_body);
    signUp->setObjectName(QStringLiteral("signUpLink"));
    m_column->addWidget(forgot);
    m_column->addWidget(signUp);

    // Enter in the e-mail field moves to the password instead of submitting; only the last field
    // submits.
    connect(m_email, &QLineEdit::returnPressed, this, [this] { m_password->setFocus(); });
    connect(forgot, &QPushButton::clicked, this, [this] { navigate(m_container, QStringLiteral("forgotPassword")); });
    connect(signUp, &QPushButton::clicked, this, [this] { navigate(m_container, QStringLiteral("signUp")); });

    // A session that was ended because the keychain could not be read says so.
    const QString notice = m_container.get(sessionNoticeProvider).state();
    if (!notice.isEmpty()) {
        setError(notice);
        // The notice is cleared after it is copied into the banner, so it shows once and not on
        // every later login screen.
        m_container.get(sessionNoticeProvider).setState(QString());
    }
}

std::optional<QString> LoginScreen::validate()
{
    // The e-mail is trimmed for the check and the request but the password never is, so spaces
    // count as password characters.
    if (m_email->text().trimmed().isEmpty() || m_password->text().isEmpty())
        return QStringLiteral("Email and password are required.");
    return std::nullopt;
}

QCoro::Task<void> LoginScreen::request()
{
    auto repository = m_container.read(authRepositoryProvider);
    const QString email = m_email->text().trimmed();
    const QString password = m_password->text();
    co_await repository->login(email, password);
}

QString LoginScreen::failureMessage(const FailureInfo& failure) const
{
    // Only a 401 from the HTTP client gets the wrong-credentials text; any other failure shows its
    // own description after the prefix.
    if (failure.fromHttpClient && failure.status == 401)
        return QStringLiteral("Incorrect email or password.");
    return QStringLiteral("Sign-in failed: ") + failure.description;
}

SignUpScreen::SignUpScreen(ProviderContainer& container, QWidget* parent)
    : AccountFormScreen(container, QStringLiteral("signUpScreen"), QStringLiteral("Create an account"), parent)
{
    m_displayName = addLabeledField(m_column, QStringLiteral("Display name"), m_body, QStringLiteral("displayName"));
    setFirstFocus(m_displayName);
    m_email = addEmailField(m_column, m_body);
    m_password = addLabeledField(m_column, QStringLiteral("Password"), m_body, QStringLiteral("password"),
                                 QStringLiteral("At least 8 characters"));
    m_password->setEchoMode(QLineEdit::Password);
    setLastField(m_password);
    addSubmit(QStringLiteral("Create Account"));
    auto* signIn = new LinkButton(QStringLiteral("Already have an account? Sign in"), m_body);
    signIn->setObjectName(QStringLiteral("signInLink"));
    m_column->addWidget(signIn);

    connect(m_displayName, &QLineEdit::returnPressed, this, [this] { m_email->setFocus(); });
    connect(m_email, &QLineEdit::returnPressed, this, [this] { m_password->setFocus(); });
    connect(signIn, &QPushButton::clicked, this, [this] { navigate(m_container, QStringLiteral("login")); });
}

std::optional<QString> SignUpScreen::validate()
{
    if (m_email->text().trimmed().isEmpty() || m_password->text().isEmpty())
        return QStringLiteral("Email and password are required.");
    // Runs after the required check, so an empty password gets the required message; "1234567" has
    // 7 characters and fails here.
    if (!isPasswordLongEnough(m_password->text()))
        return QStringLiteral("Password must be at least 8 characters.");
    return std::nullopt;
}

QCoro::Task<void> SignUpScreen::request()
{
    auto repository = m_container.read(authRepositoryProvider);
    const QString email = m_email->text().trimmed();
    const QString password = m_password->text();
    std::optional<QString> name;
    // A blank or all-space display name is sent as none, so the request carries no displayName
    // key.
    if (const QString displayName = m_displayName->text().trimmed(); !displayName.isEmpty())
        name = displayName;
    co_await repository->registerAccount(email, password, name);
}

QString SignUpScreen::failureMessage(const FailureInfo& failure) const
{
    // A 409 from the HTTP client is shown as an address already in use; any other failure shows
    // its description.
    if (failure.fromHttpClient && failure.status == 409)
        return QStringLiteral("An account with that email already exists.");
    return QStringLiteral("Sign up failed: ") + failure.description;
}

} // namespace vellomar
