/*
 * Starts the program: sets up the application, then lets InstanceGuard decide whether this copy
 * may run on the documents folder. A start that handed over exits with 0. An unreachable running
 * copy gets a message on stderr and in a dialog, then exits with 1. An unguarded start only warns
 * on stderr. Only after that are the shared threads started and the main window built, and the
 * guard's activation requests bring that window forward.
 */
#include <QApplication>
#include <QMessageBox>
#include <QStandardPaths>

#include <cstdio>

#include "core/platform/background_threads.h"
#include "core/platform/freed_memory.h"
#include "instance_guard.h"
#include "main_window.h"

#ifdef Q_OS_MACOS
#include "macos/mac_host.h"
#endif

int main(int argc, char** argv)
{
    // Before the window's first buffers are made.
    vellomar::keepFreedBuffersForReuse();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Vellomar"));
    QApplication::setOrganizationName(QStringLiteral("Vellomar"));
    QApplication::setDesktopFileName(QStringLiteral("vellomar"));
    // Closing the last window quits with status 0.
    QApplication::setQuitOnLastWindowClosed(true);

    // Before anything reads or writes a stage: a second start hands over to
    // the copy that runs on this documents folder.
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    // An empty runtime folder makes the guard use the platform's. Declared before the window, so
    // it outlives the connection made to it below.
    vellomar::host::InstanceGuard guard({.documentsFolder = documents, .runtimeFolder = {}});
    switch (guard.start()) {
    case vellomar::host::InstanceGuard::Outcome::handedOver:
        return 0;
    case vellomar::host::InstanceGuard::Outcome::unreachable: {
        const QString text = QStringLiteral("Vellomar is already running for the documents folder %1, but it cannot "
                                            "be reached (%2). Close it, or end it if it does not respond, and start "
                                            "Vellomar again.")
                                 .arg(documents, guard.problem());
        // Written to stderr as well as shown in a dialog.
        std::fprintf(stderr, "%s\n", qPrintable(text));
        QMessageBox::critical(nullptr, QStringLiteral("Vellomar"), text);
        return 1;
    }
    case vellomar::host::InstanceGuard::Outcome::unguarded:
        std::fprintf(stderr, "[Vellomar] starting without the single-copy guard: %s\n", qPrintable(guard.problem()));
        break;
    case vellomar::host::InstanceGuard::Outcome::first:
        break;
    }

    // Only after the guard, so a copy that hands over or ends never starts them.
    vellomar::startSharedThreadsAtNormalPriority();

    vellomar::host::HostPluginOptions plugins;
#ifdef Q_OS_MACOS
    vellomar::host::installMacApplicationDelegateAnswers();
    plugins.sharePresenter = vellomar::host::makeMacSharePresenter();
#endif
    vellomar::host::MainWindow window(plugins);
    // A later copy's ask arrives on the guard's local server while app.exec() runs the event loop.
    QObject::connect(&guard, &vellomar::host::InstanceGuard::activationRequested, &window,
                     &vellomar::host::MainWindow::comeForward);
    window.show();
    return app.exec();
}
