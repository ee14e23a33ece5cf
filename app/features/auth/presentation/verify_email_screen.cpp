/*
 * Confirms the address of a signed-in user. On first show it reads the stored address for the
 * prompt and asks for a first code. Sending a code marks the form busy elsewhere, and a success or
 * a 429 starts a 60-second countdown that keeps the resend link disabled. Verifying is the base
 * form's request: validate() wants six characters and request() calls verifyEmail. refresh()
 * redraws the prompt, info line and resend link from m_email, m_info, m_countdown and the busy
 * state, and runs on every form state change. Each coroutine re-checks a QPointer after awaiting,
 * because the screen can be destroyed meanwhile.
 */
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

namespace vellomar {

// The subtitle is left empty and the heading is the screen title; refresh() fills the subtitle
// label with the prompt.
VerifyEmailScreen::VerifyEmailScreen(ProviderContainer& container, QWidget* parent)
    : AccountFormScreen(container, QStringLiteral("verifyEmailScreen"), QString(), parent, QString(),
                        QStringLiteral("Confirm your email")),
      m_countdownTimer(container.read(clockProvider))
{
    subtitleLabel()->setObjectName(QStringLiteral("prompt"));
    m_infoLabel = new QLabel(m_body);
    m_infoLabel->setObjectName(QStringLiteral("info"));
    m_infoLabel->setWordWrap(true);
    applyTextRole(m_infoLabel, TextRole::bodySmall);
    applyTextColor(m_infoLabel, ColorRole::outline);
    m_column->addWidget(m_infoLabel);
    m_code = new CodeField({}, true, m_body);
    m_column->addWidget(m_code);
    setLastField(m_code->lineEdit());
    addSubmit(QStringLiteral("Verify"))->setObjectName(QStringLiteral("verify"));
    m_resend = new LinkButton(QString(), m_body);
    m_resend->setObjectName(QStringLiteral("resend"));
    m_column->addWidget(m_resend);
    auto* divider = new QFrame(m_body);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Plain);
    m_column->addWidget(divider);
    addSignOut();

    connect(m_resend, &QPushButton::clicked, this, &VerifyEmailScreen::resend);
    // Draws the start state before anything is known: the prompt without an address, and "Resend
    // code" enabled because the countdown is 0.
    refresh();
}

// The base handler runs first; m_opened makes sure that hiding and showing the screen again does
// not send another code.
void VerifyEmailScreen::showEvent(QShowEvent* event)
{
    AccountFormScreen::showEvent(event);
    if (m_opened)
        return;
    m_opened = true;
    // After the first frame: read the address and send the first code, side by side.
    QTimer::singleShot(0, this, [this] {
        readEmail();
        sendCode(true);
    });
}

// For example, a countdown of 42 gives "Resend code in 42s"; at 0 the plain label returns.
QString VerifyEmailScreen::resendText() const
{
    return m_countdown > 0 ? QStringLiteral("Resend code in %1s").arg(m_countdown) : QStringLiteral("Resend code");
}

void VerifyEmailScreen::refresh()
{
    subtitleLabel()->setText(m_email
                                 ? QStringLiteral("Enter the 6-digit code we emailed to ") + *m_email + QLatin1Char('.')
                                 : QStringLiteral("Enter the 6-digit code we emailed you."));
    m_infoLabel->setText(m_info);
    // An error replaces the info line, so the two are never shown together.
    m_infoLabel->setVisible(!m_info.isEmpty() && errorMessage().isEmpty());
    const bool busy = isBusy();
    m_resend->setText(resendText());
    // Busy includes a code being sent, so the link cannot fire a second send while one is in
    // flight.
    m_resend->setEnabled(m_countdown == 0 && !busy);
}

// Only std::exception failures are caught; a read that fails or gives no address leaves m_email
// empty and the prompt generic.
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

// Repeats the link's disabled rule, so a direct call during a send or the countdown does nothing.
void VerifyEmailScreen::resend()
{
    if (isBusy() || m_countdown > 0)
        return;
    sendCode(false);
}

// Marks the form busy elsewhere before awaiting, which blocks submit and resend. Every path that
// finds the screen still alive clears that flag again before returning.
QCoro::Task<void> VerifyEmailScreen::sendCode(bool first)
{
    QPointer<VerifyEmailScreen> self = this;
    m_info.clear();
    setBusyElsewhere(true);
    setError(QString());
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
        // A 409 is taken as already verified: the flag is stored and the user goes on to the stage
        // list; only if storing fails does the screen stay and show an error.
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
            setBusyElsewhere(false);
            if (!storeFailure) {
                navigate(m_container, QStringLiteral("stageList"));
                co_return;
            }
            setError(QStringLiteral("Could not send the code: ") + describeFailure(storeFailure).description);
            co_return;
        }
        // A 429 is answered like a sent code, with info and a countdown and no error, so the user
        // waits instead of retrying.
        if (info.fromHttpClient && info.status == 429) {
            m_info = QStringLiteral("A code was sent recently. Check your email.");
            startCountdown();
        } else if (info.fromHttpClient && info.status == 501) {
            setError(QStringLiteral("Email verification is not available right now. Please try again later."));
        } else {
            // Only failures from outside the HTTP client are logged, as in logsFailure().
            if (!info.fromHttpClient)
                devLog(QStringLiteral("[Vellomar] verification send failed: ") + info.description);
            setError(QStringLiteral("Could not send the code: ") + info.description);
        }
    }
    setBusyElsewhere(false);
}

// Stops any running countdown first, so a second success restarts at 60 instead of leaving two
// timers ticking.
void VerifyEmailScreen::startCountdown()
{
    m_countdownTimer.stop();
    m_countdown = 60;
    QPointer<VerifyEmailScreen> self = this;
    m_countdownTimer.start(1000, true, [this, self] {
        // `self` is checked before anything touches `this`; a hidden or destroyed screen stops
        // ticking.
        if (!self || !isVisible()) {
            m_countdownTimer.stop();
            return;
        }
        --m_countdown;
        // After 60 ticks the count reaches 0, is pinned there and the timer stops; the next
        // refresh() re-enables the link unless the form is busy.
        if (m_countdown <= 0) {
            m_countdown = 0;
            m_countdownTimer.stop();
        }
        refresh();
    });
    // Shows "Resend code in 60s" at once, without waiting for the first tick.
    refresh();
}

std::optional<QString> VerifyEmailScreen::validate()
{
    // Only the trimmed length is checked: " 12345 " has 5 characters and is refused; non-digits
    // are left to the server.
    if (m_code->text().trimmed().size() != 6)
        return QStringLiteral("Enter the 6-digit code from your email.");
    return std::nullopt;
}

QCoro::Task<void> VerifyEmailScreen::request()
{
    // The old info line is cleared and redrawn here, since changing m_info does not itself call
    // formStateChanged().
    m_info.clear();
    refresh();
    auto repository = m_container.read(authRepositoryProvider);
    const QString code = m_code->text().trimmed();
    co_await repository->verifyEmail(code);
}

// Only 400 and 429 from the HTTP client have fixed texts; anything else gets the generic prefix
// plus the failure's description.
QString VerifyEmailScreen::failureMessage(const FailureInfo& failure) const
{
    if (failure.fromHttpClient && failure.status == 400)
        return QStringLiteral("That code is not right, or it has expired.");
    if (failure.fromHttpClient && failure.status == 429)
        return QStringLiteral("Too many attempts. Request a new code.");
    return QStringLiteral("Could not verify: ") + failure.description;
}

bool VerifyEmailScreen::logsFailure(const FailureInfo& failure) const
{
    return !failure.fromHttpClient;
}

} // namespace vellomar
