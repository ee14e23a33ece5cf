#pragma once

#include <qcoro/qcorotask.h>

#include <optional>

#include "core/state/provider_container.h"
#include "features/auth/presentation/login_screen.h"

class QPushButton;

namespace vellomar {

class BusyButton;
class ProgressCircle;

// "/first-run": downloads the prop catalogue once, right after the screen is
// first shown, and goes on to the stage list; a failure offers to try again
// or to sign out. An account form whose request is the download: busy from
// the start, and while busy it shows a progress circle and nothing else.
class FirstRunSyncScreen : public AccountFormScreen {
    Q_OBJECT
public:
    explicit FirstRunSyncScreen(ProviderContainer& container, QWidget* parent = nullptr);

    void tryAgain() { submit(); }

protected:
    void showEvent(QShowEvent* event) override;
    std::optional<QString> validate() override { return std::nullopt; }
    QCoro::Task<void> request() override;
    QString failureMessage(const FailureInfo& failure) const override;
    QString logPrefix() const override { return QStringLiteral("[Vellomar] first-run library sync failed: "); }
    // Logged by the request itself, also when the screen has gone meanwhile.
    bool logsFailure(const FailureInfo&) const override { return false; }
    void formStateChanged() override;

private:
    ProgressCircle* m_progress;
    BusyButton* m_tryAgain;
    QPushButton* m_signOut;
    bool m_started = false;
};

} // namespace vellomar
