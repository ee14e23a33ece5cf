#pragma once

// What the whole-program tests share: a home of the test's own, where the
// pictures go, and finding the widgets a user would see.

#include <QDir>
#include <QTemporaryDir>
#include <QWidget>

#include <utility>
#include <vector>

#include "support/task_helpers.h"

#include <gtest/gtest.h>

namespace vellomar::host::e2e {

// Documents, settings, caches and data of the test's own, for as long as it
// lives; the environment is put back after.
class PrivateHome {
public:
    PrivateHome()
    {
        for (const char* name : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"})
            m_old.emplace_back(name, qgetenv(name));
        const QString home = m_dir.path();
        qputenv("HOME", home.toLocal8Bit());
        qputenv("XDG_CONFIG_HOME", (home + QStringLiteral("/.config")).toLocal8Bit());
        qputenv("XDG_DATA_HOME", (home + QStringLiteral("/.local/share")).toLocal8Bit());
        qputenv("XDG_CACHE_HOME", (home + QStringLiteral("/.cache")).toLocal8Bit());
    }
    ~PrivateHome()
    {
        for (const auto& [name, value] : m_old)
            qputenv(name, value);
    }
    QString path() const { return m_dir.path(); }

private:
    QTemporaryDir m_dir;
    std::vector<std::pair<const char*, QByteArray>> m_old;
};

// Where pictures for a person to look at go: VELLOMAR_PICTURE_DIR, or the
// working folder.
inline QString pictureDir()
{
    const QString dir = qEnvironmentVariableIsSet("VELLOMAR_PICTURE_DIR") ? qEnvironmentVariable("VELLOMAR_PICTURE_DIR")
                                                                           : QDir::currentPath();
    QDir().mkpath(dir);
    return dir;
}

// The visible widget of `type` named `name` inside `scope`, if any.
template <typename T = QWidget>
T* shown(QWidget& scope, const QString& name)
{
    for (T* widget : scope.findChildren<T*>(name))
        if (widget->isVisible())
            return widget;
    return nullptr;
}

// Waits for the visible widget; fails the test when it does not come.
template <typename T = QWidget>
T* awaitShown(QWidget& scope, const QString& name, int timeoutMs = 30000)
{
    T* found = nullptr;
    test::waitUntil([&] { return (found = shown<T>(scope, name)) != nullptr; }, timeoutMs);
    EXPECT_NE(found, nullptr) << "never shown: " << name.toStdString();
    // Screens come in with a short transition; act once it has played.
    test::spin(400);
    return found;
}

} // namespace vellomar::host::e2e
