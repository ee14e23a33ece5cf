#pragma once

// The program's window with the editor open on a stored stage, as the
// whole-program tests drive it: no server behind it (the editor needs none),
// in a home of the test's own.

#include <QApplication>
#include <QWidget>

#include "e2e/e2e_support.h"
#include "features/editor/presentation/screen/stage_editor_screen.h"
#include "main_window.h"
#include "vellomar_app.h"

namespace vellomar::host::e2e {

// The program's window, shown; closing it does not end the test.
struct OfflineWindow {
    OfflineWindow()
    {
        QApplication::setQuitOnLastWindowClosed(false);
        window.show();
    }
    ~OfflineWindow() { QApplication::setQuitOnLastWindowClosed(quitOnClose); }

    PrivateHome home;
    const bool quitOnClose = QApplication::quitOnLastWindowClosed();
    MainWindow window{{}, StartOptions{QStringLiteral("https://api.example.test"), true}};
};

// Opening the editor through the router needs a signed-in session: the
// screen is laid over the root instead, as the router would show it.
inline StageEditorScreen* openEditorOver(MainWindow& window, const QString& stageId)
{
    QWidget* root = window.app()->root();
    auto* editor = new StageEditorScreen(*window.app()->container(), stageId, root);
    editor->setGeometry(root->rect());
    editor->show();
    editor->raise();
    return editor;
}

} // namespace vellomar::host::e2e
