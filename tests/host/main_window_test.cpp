#include <gtest/gtest.h>

#include <QApplication>
#include <QTimer>

#include "main_window.h"
#include "vellomar_app.h"

namespace vellomar::host {
namespace {

TEST(MainWindow, OpensAtTheHostFrameNotTheRootsPreferredSize)
{
    MainWindow window({}, StartOptions{QStringLiteral("https://api.example.test"), true});
    window.show();
    ASSERT_NE(window.app()->root(), nullptr);
    EXPECT_EQ(window.geometry().size(), kInitialFrame.size());
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Vellomar"));
    EXPECT_EQ(window.platformRegistry().names().size(), 7);
}

TEST(MainWindow, ClosingTheLastWindowQuitsWithStatusZero)
{
    const bool quitOnClose = QApplication::quitOnLastWindowClosed();
    QApplication::setQuitOnLastWindowClosed(true);
    auto* window = new MainWindow({}, StartOptions{QStringLiteral("https://api.example.test"), true});
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->show();
    QTimer::singleShot(50, window, &QWidget::close);
    // A stuck close would hang the test; fail it instead.
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(99); });
    guard.start(10000);
    EXPECT_EQ(QApplication::exec(), 0);
    QApplication::setQuitOnLastWindowClosed(quitOnClose);
}

} // namespace
} // namespace vellomar::host
