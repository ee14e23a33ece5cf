#include "features/library/presentation/first_run_sync_screen.h"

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
#include "features/auth/presentation/code_field.h"
#include "features/auth/presentation/sign_out.h"
#include "features/library/data/library_catalog_controller.h"

namespace vellomar {

FirstRunSyncScreen::FirstRunSyncScreen(ProviderContainer& container, QWidget* parent)
    : QWidget(parent), m_container(container)
{
    setObjectName(QStringLiteral("firstRunScreen"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* form = new FormColumn(400, this);
    outer->addWidget(form);
    QVBoxLayout* column = form->column();
    QWidget* body = column->parentWidget();
    column->setSpacing(32);

    auto* heading = new QLabel(QStringLiteral("Setting up Vellomar"), body);
    applyTextRole(heading, TextRole::headlineMedium);
    column->addWidget(heading);
    auto* explanation = new QLabel(
        QStringLiteral("Vellomar downloads the prop library once, so you can design stages offline afterwards."), body);
    explanation->setWordWrap(true);
    applyTextRole(explanation, TextRole::body);
    applyTextColor(explanation, ColorRole::outline);
    column->addWidget(explanation);

    m_progress = new ProgressCircle(36, body);
    m_progress->setMinimumSize(40, 40);
    column->addWidget(m_progress, 0, Qt::AlignHCenter);
    m_banner = new AuthErrorBanner(QString(), body);
    column->addWidget(m_banner);
    auto* buttons = new QVBoxLayout;
    buttons->setSpacing(8);
    m_tryAgain = new BusyButton(QStringLiteral("Try Again"), body);
    m_tryAgain->setObjectName(QStringLiteral("tryAgain"));
    m_signOut = new LinkButton(QStringLiteral("Sign out"), body);
    m_signOut->setObjectName(QStringLiteral("signOut"));
    buttons->addWidget(m_tryAgain);
    buttons->addWidget(m_signOut);
    column->addLayout(buttons);

    connect(m_tryAgain, &BusyButton::clicked, this, &FirstRunSyncScreen::tryAgain);
    connect(m_signOut, &QPushButton::clicked, this, &FirstRunSyncScreen::signOut);
    refresh();
}

void FirstRunSyncScreen::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (m_started)
        return;
    m_started = true;
    // Right after the first frame, without a tap.
    QTimer::singleShot(0, this, [this] { sync(); });
}

void FirstRunSyncScreen::refresh()
{
    m_progress->setVisible(m_busy);
    m_banner->setMessage(m_error);
    m_banner->setVisible(!m_busy && !m_error.isEmpty());
    m_tryAgain->setVisible(!m_busy);
    m_signOut->setVisible(!m_busy);
}

void FirstRunSyncScreen::tryAgain()
{
    if (!m_busy)
        sync();
}

QCoro::Task<void> FirstRunSyncScreen::sync()
{
    QPointer<FirstRunSyncScreen> self = this;
    m_busy = true;
    m_error.clear();
    refresh();
    auto catalog = m_container.read(libraryCatalogProvider);
    std::exception_ptr failure;
    try {
        co_await catalog->refresh();
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure) {
        if (self)
            navigate(m_container, QStringLiteral("stageList"));
        co_return;
    }
    devLog(QStringLiteral("[Vellomar] first-run library sync failed: ") + describeFailure(failure).description);
    if (!self)
        co_return;
    m_busy = false;
    m_error = QStringLiteral("Could not reach Vellomar. Check your connection and try again.");
    refresh();
}

void FirstRunSyncScreen::signOut()
{
    if (!m_busy)
        signOutToLogin(m_container, this);
}

} // namespace vellomar
