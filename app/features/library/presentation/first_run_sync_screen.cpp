/*
 * Runs the one-time download of the prop catalogue as the request of an account form. The
 * constructor lays out a progress circle above Try Again and sign-out buttons. The first show
 * starts the request on the next event-loop turn, and formStateChanged shows either the circle or
 * the buttons as the busy state changes.
 */
#include "features/library/presentation/first_run_sync_screen.h"

#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "core/log/dev_log.h"
#include "core/ui/failure_text.h"
#include "core/ui/progress_circle.h"
#include "features/library/data/library_catalog_controller.h"

namespace vellomar {

FirstRunSyncScreen::FirstRunSyncScreen(ProviderContainer& container, QWidget* parent)
    : AccountFormScreen(container, QStringLiteral("firstRunScreen"),
                        QStringLiteral("Vellomar downloads the prop library once, so you can design stages offline "
                                       "afterwards."),
                        parent, QString(), QStringLiteral("Setting up Vellomar"))
{
    setColumnSpacing(32);
    m_progress = new ProgressCircle(36, m_body);
    m_progress->setMinimumSize(40, 40);
    m_column->addWidget(m_progress, 0, Qt::AlignHCenter);
    auto* buttons = new QVBoxLayout;
    buttons->setSpacing(8);
    m_column->addLayout(buttons);
    m_tryAgain = addSubmit(QStringLiteral("Try Again"), buttons);
    m_tryAgain->setObjectName(QStringLiteral("tryAgain"));
    m_signOut = addSignOut(buttons);
    // The download is about to start.
    setBusyElsewhere(true);
}

void FirstRunSyncScreen::showEvent(QShowEvent* event)
{
    AccountFormScreen::showEvent(event);
    // Only the first show starts the download; a later show leaves retries to Try Again.
    if (m_started)
        return;
    m_started = true;
    // Right after the first frame, without a tap.
    QTimer::singleShot(0, this, [this] {
        // Clears the constructor's flag in the same callback that calls submit, so no frame falls
        // between them.
        setBusyElsewhere(false);
        submit();
    });
}

void FirstRunSyncScreen::formStateChanged()
{
    const bool busy = isBusy();
    m_progress->setVisible(busy);
    m_tryAgain->setVisible(!busy);
    m_signOut->setVisible(!busy);
}

QCoro::Task<void> FirstRunSyncScreen::request()
{
    const QString prefix = logPrefix();
    auto catalog = m_container.read(libraryCatalogProvider);
    try {
        co_await catalog->refresh();
    } catch (...) {
        devLog(prefix + describeFailure(std::current_exception()).description);
        throw;
    }
}

QString FirstRunSyncScreen::failureMessage(const FailureInfo&) const
{
    // The same text for every kind of failure.
    return QStringLiteral("Could not reach Vellomar. Check your connection and try again.");
}

} // namespace vellomar
