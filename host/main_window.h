#pragma once

#include <QMainWindow>

#include <memory>

#include "app_entry.h"
#include "core/platform/platform_registry.h"
#include "plugins/host_plugins.h"

namespace vellomar::host {

// The frame the window opens at, as a desktop interface file would set it.
inline constexpr QRect kInitialFrame{96, 72, 1280, 800};

// The program's one window. Its content is App's root; it keeps the frame it
// was given rather than the root's preferred size, and it owns the platform
// registry that App talks to.
class MainWindow : public QMainWindow, public AppEmbedding {
    Q_OBJECT
public:
    explicit MainWindow(HostPluginOptions plugins = {}, StartOptions start = {});
    ~MainWindow() override;

    PlatformRegistry& platformRegistry() override { return m_registry; }
    void setRootWidget(QWidget* root) override;
    void setTitle(const QString& title) override;

    AppInstance* app() const { return m_app.get(); }

    // Shows the window over the others and gives it the focus (a second
    // start of the program asked for it).
    void comeForward();

protected:
    // Closing waits until App has finished what must end first (a stage
    // edited a moment ago is written); App may also keep the window open.
    void closeEvent(QCloseEvent* event) override;

private:
    QCoro::Task<void> closeWhenSettled();

    PlatformRegistry m_registry;
    QWidget* m_pendingRoot = nullptr;
    bool m_contentPlaced = false;
    std::unique_ptr<AppInstance> m_app;
    bool m_settling = false;
    bool m_settled = false;
};

} // namespace vellomar::host
