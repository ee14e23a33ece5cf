#include <QApplication>

#include "main_window.h"

#ifdef Q_OS_MACOS
#include "macos/mac_host.h"
#endif

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Vellomar"));
    QApplication::setOrganizationName(QStringLiteral("Vellomar"));
    QApplication::setDesktopFileName(QStringLiteral("vellomar"));
    // Closing the last window quits with status 0.
    QApplication::setQuitOnLastWindowClosed(true);

    vellomar::host::HostPluginOptions plugins;
#ifdef Q_OS_MACOS
    vellomar::host::installMacApplicationDelegateAnswers();
    plugins.sharePresenter = vellomar::host::makeMacSharePresenter();
#endif
    vellomar::host::MainWindow window(plugins);
    window.show();
    return app.exec();
}
