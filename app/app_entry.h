#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <memory>

#include "core/config/app_config.h"

namespace vellomar {

class PlatformRegistry;
class ProviderContainer;
class VellomarApp;

// What the host gives App: its platform registry and a place for the root.
class AppEmbedding {
public:
    virtual ~AppEmbedding() = default;
    virtual PlatformRegistry& platformRegistry() = 0;
    // Shows `root` as the window's content. The AppInstance deletes it when
    // it goes, unless the window has deleted it first.
    virtual void setRootWidget(QWidget* root) = 0;
    virtual void setTitle(const QString& title) = 0;
};

struct StartOptions {
    QString apiBaseUrl = AppConfig::apiBaseUrl();
    // Development builds skip the misconfigured-release check.
    bool checkMisconfigured = !AppConfig::isDevelopmentBuild();
};

// A started App: the app-wide provider container and the root. Destroying it
// releases the root before the providers the root uses.
class AppInstance {
public:
    AppInstance();
    ~AppInstance();
    // Null when the misconfigured screen is shown instead of the root.
    ProviderContainer* container() const { return m_container.get(); }
    VellomarApp* root() const;
    QWidget* rootWidget() const { return m_rootWidget; }

    // Whether something must be finished before the window may close (an
    // editor screen that may have unsaved changes).
    bool hasWorkBeforeClose() const;
    // Finishes that work (writes unsaved documents, asking the user when a
    // write fails) and gives whether the window may close now.
    QCoro::Task<bool> prepareToClose();

private:
    friend std::unique_ptr<AppInstance> appMain(AppEmbedding&, const StartOptions&);
    std::unique_ptr<ProviderContainer> m_container;
    QPointer<QWidget> m_rootWidget;
};

// App's entry point: shows the misconfigured screen when the build's API
// address names a development machine, otherwise starts the root inside the
// app-wide provider container. Returns once the first screen is scheduled.
std::unique_ptr<AppInstance> appMain(AppEmbedding& embedding, const StartOptions& options = {});

} // namespace vellomar
