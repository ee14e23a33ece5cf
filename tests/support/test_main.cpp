// The gtest main of every test binary: picks the Qt platform before the
// application object exists (offscreen unless the binary needs X), so widget
// and coroutine tests run, and test discovery works without a display.
#include <QApplication>

#include <gtest/gtest.h>

#ifndef VELLOMAR_TEST_PLATFORM
#define VELLOMAR_TEST_PLATFORM "offscreen"
#endif

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", VELLOMAR_TEST_PLATFORM);
    // With a display at hand the offscreen platform draws GL through GLX,
    // which fails on Xvfb and then crashes inside Qt's flush; without one it
    // draws GL surfaceless, the same under CI and at a desk.
    if (qgetenv("QT_QPA_PLATFORM") == "offscreen")
        qunsetenv("DISPLAY");
    ::testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("vellomar-tests"));
    QApplication::setOrganizationName(QStringLiteral("Vellomar"));
    return RUN_ALL_TESTS();
}
