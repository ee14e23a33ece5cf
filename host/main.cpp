#include <QApplication>

#include "main_window.h"

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Vellomar"));
    QApplication::setOrganizationName(QStringLiteral("Vellomar"));
    QApplication::setDesktopFileName(QStringLiteral("vellomar"));
    // Closing the last window quits with status 0.
    QApplication::setQuitOnLastWindowClosed(true);

    vellomar::host::MainWindow window;
    window.show();
    return app.exec();
}
