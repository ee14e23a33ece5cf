// The gtest main of every test binary: picks the Qt platform before the
// application object exists (offscreen unless the binary needs X), so widget
// and coroutine tests run, and test discovery works without a display.
#include <QApplication>

#include <gtest/gtest.h>

#include <cstring>

#ifndef VELLOMAR_TEST_PLATFORM
#define VELLOMAR_TEST_PLATFORM "offscreen"
#endif

#if defined(__SANITIZE_ADDRESS__)
#define VELLOMAR_TEST_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VELLOMAR_TEST_SANITIZED 1
#endif
#endif

#ifdef VELLOMAR_TEST_SANITIZED
// In a sanitized build undefined behaviour fails the test. Leaks are checked
// in the binaries that load no GL driver: the driver's own allocations
// outlive its unloading and show as leaks of an unknown module. Qt's test
// touch devices live until the process ends, by design.
extern "C" const char* __asan_default_options()
{
    return std::strcmp(VELLOMAR_TEST_PLATFORM, "xcb") == 0 ? "detect_leaks=0" : "";
}

extern "C" const char* __ubsan_default_options()
{
    return "print_stacktrace=1:halt_on_error=1";
}

extern "C" const char* __lsan_default_suppressions()
{
    return "leak:QTest::createTouchDevice\n";
}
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
