#pragma once

// Input through the X server, as a user's mouse and keyboard give it: each
// call runs xdotool, which sends the events with the XTEST extension to
// whatever window the server routes them to (grabs, popups and the keyboard
// focus decide, not the test). The program sees them once its event loop
// runs again.

#include <QPoint>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

namespace vellomar::host::e2e {

inline bool xdotool(const QStringList& arguments)
{
    QProcess run;
    run.start(QStringLiteral("xdotool"), arguments);
    const bool done = run.waitForFinished(10000) && run.exitStatus() == QProcess::NormalExit && run.exitCode() == 0;
    EXPECT_TRUE(done) << "xdotool " << arguments.join(u' ').toStdString() << ": "
                      << run.readAllStandardError().toStdString();
    return done;
}

inline void xMoveTo(QPoint global)
{
    xdotool({QStringLiteral("mousemove"), QString::number(global.x()), QString::number(global.y())});
}

// Buttons: 1 left, 2 middle, 3 right.
inline void xButtonDown(int button = 1)
{
    xdotool({QStringLiteral("mousedown"), QString::number(button)});
}

inline void xButtonUp(int button = 1)
{
    xdotool({QStringLiteral("mouseup"), QString::number(button)});
}

inline void xClickAt(QPoint global, int button = 1)
{
    xMoveTo(global);
    xdotool({QStringLiteral("click"), QString::number(button)});
}

// Keys by their X names: "Delete", "Return", "shift+Tab", "ctrl+z",
// "bracketright", "space".
inline void xKey(const QString& keys)
{
    xdotool({QStringLiteral("key"), keys});
}

inline void xKeyDown(const QString& key)
{
    xdotool({QStringLiteral("keydown"), key});
}

inline void xKeyUp(const QString& key)
{
    xdotool({QStringLiteral("keyup"), key});
}

} // namespace vellomar::host::e2e
