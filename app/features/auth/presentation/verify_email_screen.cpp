#include "features/auth/presentation/verify_email_screen.h"

#include <QFrame>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "core/log/dev_log.h"
#include "core/routing/app_router.h"
#include "core/ui/failure_text.h"
#include "core/ui/form_column.h"
#include "core/ui/progress_circle.h"
#include "features/auth/data/auth_repository.h"
#include "features/auth/data/auth_token_storage.h"
#include "features/auth/presentation/code_field.h"
#include "features/auth/presentation/sign_out.h"

namespace vellomar {

VerifyEmailScreen::VerifyEmailScreen(ProviderContainer& container, QWidget* parent)
    : QWidget(parent), m_container(container), m_countdownTimer(container.read(clockProvider))
{
    setObjectName(QStringLiteral("verifyEmailScreen"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* form = new FormColumn(400, this);
    outer->addWidget(form);
    QVBoxLayout* column = form->column();
    QWidget* body = column->parentWidget();

    auto* title = new QLabel(QStringLiteral("Confirm your email"), body);
    applyTextRole(title, TextRole::headlineMedium);
    column->addWidget(title);
    m_prompt = new QLabel(body);
    m_prompt->setObjectName(QStringLiteral("prompt"));
    m_prompt->setWordWrap(true);
    m_prompt->setTextFormat(Qt::PlainText);
    applyTextRole(m_prompt, TextRole::body);
    applyTextColor(m_prompt, ColorRole::outline);
    column->addWidget(m_prompt);
    column->addSpacing(12);
    m_banner = new AuthErrorBanner(QString(), body);
    column->addWidget(m_banner);
    m_infoLabel = new QLabel(body);
    m_infoLabel->setObjectName(QStringLiteral("info"));
    m_infoLabel->setWordWrap(true);
    applyTextRole(m_infoLabel, TextRole::bodySmall);
    applyTextColor(m_infoLabel, ColorRole::outline);
    column->addWidget(m_infoLabel);
    m_code = new CodeField({}, true, body);
    column->addWidget(m_code);
    m_verify = new BusyButton(QStringLiteral("Verify"), body);
    m_verify->setObjectName(QStringLiteral("verify"));
    column->addWidget(m_verify);
    m_resend = new LinkButton(QString(), body);
    m_resend->setObjectName(QStringLiteral("resend"));
    column->addWidget(m_resend);
    auto* divider = new QFrame(body);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Plain);
    column->addWidget(divider);
    m_signOut = new LinkButton(QStringLiteral("Sign out"), body);
    m_signOut->setObjectName(QStringLiteral("signOut"));
    column->addWidget(m_signOut);

    connect(m_verify, &BusyButton::clicked, this, &VerifyEmailScreen::verify);
    connect(m_resend, &QPushButton::clicked, this, &VerifyEmailScreen::resend);
    connect(m_signOut, &QPushButton::clicked, this, &VerifyEmailScreen::signOut);
    refresh();
}

void VerifyEmailScreen::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (m_opened)
        return;
    m_opened = true;
    // After the first frame: read the address and send the first code, side by side.
    QTimer::singleShot(0, this, [this] {
        readEmail();
        sendCode(true);
    });
}

QString VerifyEmailScreen::resendText() const
{
    return m_countdown > 0 ? QStringLiteral("Resend code in %1s").arg(m_countdown) : QStringLiteral("Resend code");
}

void VerifyEmailScreen::refresh()
{
    m_prompt->setText(m_email ? QStringLiteral("Enter the 6-digit code we emailed to ") + *m_email + QLatin1Char('.')
                              : QStringLiteral("Enter the 6-digit code we emailed you."));
    m_banner->setMessage(m_error);
    m_banner->setVisible(!m_error.isEmpty());
    m_infoLabel->setText(m_info);
    m_infoLabel->setVisible(!m_info.isEmpty() && m_error.isEmpty());
    const bool busy = isBusy();
    m_code->setOnSubmit(busy ? std::function<void()>() : [this] { verify(); });
    m_verify->setActionEnabled(!busy);
    m_verify->setBusy(m_verifying);
    m_resend->setText(resendText());
    m_resend->setEnabled(m_countdown == 0 && !busy);
    m_signOut->setEnabled(!busy);
}

void VerifyEmailScreen::setError(const QString& message)
{
    m_error = message;
    refresh();
}

void VerifyEmailScreen::setInfo(const QString& message)
{
    m_info = message;
    refresh();
}

QCoro::Task<void> VerifyEmailScreen::readEmail()
{
    QPointer<VerifyEmailScreen> self = this;
    auto storage = m_container.read(authTokenStorageProvider);
    std::optional<QString> email;
    try {
        email = co_await storage->email();
    } catch (const std::exception&) {
        // The prompt without the address is still right.
    }
    if (!self)
        co_return;
    m_email = email;
    refresh();
}

void VerifyEmailScreen::resend()
{
    if (isBusy() || m_countdown > 0)
        return;
    sendCode(false);
}

QCoro::Task<void> VerifyEmailScreen::sendCode(bool first)
{
    QPointer<VerifyEmailScreen> self = this;
    m_sending = true;
    m_error.clear();
    m_info.clear();
    refresh();
    auto repository = m_container.read(authRepositoryProvider);
    std::exception_ptr failure;
    try {
        co_await repository->sendVerificationCode();
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    if (!failure) {
        m_info = first ? QStringLiteral("We sent a code to your email address.") : QStringLiteral("A new code is on its way.");
        startCountdown();
    } else {
        const FailureInfo info = describeFailure(failure);
        if (info.fromHttpClient && info.status == 409) {
            // Already verified: record it and carry on.
            auto storage = m_container.read(authTokenStorageProvider);
            std::exception_ptr storeFailure;
            try {
                co_await storage->setEmailVerified(true);
            } catch (...) {
                storeFailure = std::current_exception();
            }
            if (!self)
                co_return;
            m_sending = false;
            refresh();
            if (!storeFailure) {
                navigate(m_container, QStringLiteral("stageList"));
                co_return;
            }
            setError(QStringLiteral("Could not send the code: ") + describeFailure(storeFailure).description);
            co_return;
        }
        if (info.fromHttpClient && info.status == 429) {
            m_info = QStringLiteral("A code was sent recently. Check your email.");
            startCountdown();
        } else if (info.fromHttpClient && info.status == 501) {
            m_error = QStringLiteral("Email verification is not available right now. Please try again later.");
        } else {
            if (!info.fromHttpClient)
                devLog(QStringLiteral("[Vellomar] verification send failed: ") + info.description);
            m_error = QStringLiteral("Could not send the code: ") + info.description;
        }
    }
    m_sending = false;
    refresh();
}

void VerifyEmailScreen::startCountdown()
{
    m_countdownTimer.stop();
    m_countdown = 60;
    QPointer<VerifyEmailScreen> self = this;
    m_countdownTimer.start(1000, true, [this, self] {
        if (!self || !isVisible()) {
            m_countdownTimer.stop();
            return;
        }
        --m_countdown;
        if (m_countdown <= 0) {
            m_countdown = 0;
            m_countdownTimer.stop();
        }
        refresh();
    });
    refresh();
}

void VerifyEmailScreen::verify()
{
    if (isBusy())
        return;
    const QString code = m_code->text().trimmed();
    if (code.size() != 6) {
        setError(QStringLiteral("Enter the 6-digit code from your email."));
        return;
    }
    runVerify(code);
}

QCoro::Task<void> VerifyEmailScreen::runVerify(QString code)
{
    QPointer<VerifyEmailScreen> self = this;
    m_verifying = true;
    m_error.clear();
    m_info.clear();
    refresh();
    auto repository = m_container.read(authRepositoryProvider);
    std::exception_ptr failure;
    try {
        co_await repository->verifyEmail(code);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    m_verifying = false;
    if (!failure) {
        refresh();
        navigate(m_container, QStringLiteral("stageList"));
        co_return;
    }
    const FailureInfo info = describeFailure(failure);
    if (info.fromHttpClient && info.status == 400) {
        m_error = QStringLiteral("That code is not right, or it has expired.");
    } else if (info.fromHttpClient && info.status == 429) {
        m_error = QStringLiteral("Too many attempts. Request a new code.");
    } else {
        if (!info.fromHttpClient)
            devLog(QStringLiteral("[Vellomar] verification failed: ") + info.description);
        m_error = QStringLiteral("Could not verify: ") + info.description;
    }
    refresh();
}

void VerifyEmailScreen::signOut()
{
    if (isBusy())
        return;
    runSignOut();
}

QCoro::Task<void> VerifyEmailScreen::runSignOut()
{
    co_await signOutToLogin(m_container, this);
}

} // namespace vellomar
