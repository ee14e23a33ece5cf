#pragma once

#include <QWidget>

#include <qcoro/qcorotask.h>

#include "core/state/provider_container.h"

class QLabel;
class QPushButton;

namespace vellomar {

class AuthErrorBanner;
class BusyButton;
class ProgressCircle;

// "/first-run": downloads the prop catalogue once, right after the screen is
// first shown, and goes on to the stage list; a failure offers to try again
// or to sign out.
class FirstRunSyncScreen : public QWidget {
    Q_OBJECT
public:
    explicit FirstRunSyncScreen(ProviderContainer& container, QWidget* parent = nullptr);

    bool isBusy() const { return m_busy; }
    QString errorText() const { return m_error; }
    void tryAgain();
    void signOut();

protected:
    void showEvent(QShowEvent* event) override;

private:
    QCoro::Task<void> sync();
    void refresh();

    ProviderContainer& m_container;
    ProgressCircle* m_progress;
    AuthErrorBanner* m_banner;
    BusyButton* m_tryAgain;
    QPushButton* m_signOut;
    bool m_busy = true;
    bool m_started = false;
    QString m_error;
};

} // namespace vellomar
