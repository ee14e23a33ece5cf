#include <gtest/gtest.h>

#include <QProcess>

namespace vellomar {
namespace {

// As the application ends, a pool's running task is waited for and its
// queued one dropped; a pool left to itself has its task cut off mid-way,
// still running while Qt is torn down.
TEST(BackgroundThreads, APoolEndsItsWorkBeforeTheApplication)
{
    const struct {
        const char* name;
        QStringList arguments;
        QByteArray printed;
    } cases[] = {
        {"made to end before the application", {}, "ran\n"},
        {"left to itself", {QStringLiteral("--unregistered")}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QProcess child;
        child.start(QStringLiteral(POOL_AT_EXIT), c.arguments);
        ASSERT_TRUE(child.waitForFinished(10000)) << child.errorString().toStdString();
        EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(child.exitCode(), 0);
        EXPECT_EQ(child.readAllStandardOutput(), c.printed);
    }
}

} // namespace
} // namespace vellomar
