#include "main_window.h"

#include <QCloseEvent>
#include <QPointer>
#include <QTimer>

namespace vellomar::host {

MainWindow::MainWindow(HostPluginOptions plugins, StartOptions start)
{
    setGeometry(kInitialFrame);
    if (!plugins.sharePresenter)
        plugins.sharePresenter
            = std::make_shared<DialogSharePresenter>([this] { return static_cast<QWidget*>(this); }, plugins.opener);

    // The services exist before App starts: its first navigation already
    // reads the session from the keychain.
    registerPlatformServices(m_registry, std::move(plugins));
    m_app = appMain(*this, start);

    // Making the root the content may resize the window to the root's
    // preferred size: put the frame back.
    const QRect frame = geometry();
    if (m_pendingRoot)
        setCentralWidget(m_pendingRoot);
    m_pendingRoot = nullptr;
    m_contentPlaced = true;
    setGeometry(frame);
}

MainWindow::~MainWindow()
{
    // App's root uses the registry: release App while the registry lives.
    m_app.reset();
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    if (m_settled || !m_app || (!m_settling && !m_app->hasWorkBeforeClose())) {
        QMainWindow::closeEvent(event);
        return;
    }
    event->ignore();
    if (!m_settling)
        closeWhenSettled();
}

QCoro::Task<void> MainWindow::closeWhenSettled()
{
    m_settling = true;
    QPointer<MainWindow> self(this);
    const bool mayClose = co_await m_app->prepareToClose();
    if (!self)
        co_return;
    m_settling = false;
    if (!mayClose)
        co_return;
    m_settled = true;
    // Not from inside the close event that started this: a nested close is
    // ignored.
    QTimer::singleShot(0, this, &QWidget::close);
}

void MainWindow::setRootWidget(QWidget* root)
{
    // During start-up the content is placed once the frame is remembered.
    if (m_contentPlaced)
        setCentralWidget(root);
    else
        m_pendingRoot = root;
}

void MainWindow::comeForward()
{
    if (isMinimized())
        setWindowState(windowState() & ~Qt::WindowMinimized);
    show();
    raise();
    activateWindow();
}

void MainWindow::setTitle(const QString& title)
{
    setWindowTitle(title);
}

} // namespace vellomar::host
