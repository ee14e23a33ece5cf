#include <gtest/gtest.h>

#include "features/editor/presentation/viewport/side_by_side.h"

#include "core/platform/background_threads.h"

#include <QImage>
#include <QThreadPool>

#include <atomic>
#include <mutex>
#include <set>
#include <thread>

#if defined(Q_OS_LINUX)
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

namespace vellomar {
namespace {

#if defined(Q_OS_LINUX)
int niceOfThisThread()
{
    return getpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)));
}

// A thread lowered for background work cannot be raised again, and the
// threads it starts inherit its priority. A picture drawn in the background
// keeps its side by side work to itself, and neither that nor Qt's own image
// work from it leaves a pool thread lowered to run the window's work later.
TEST(SideBySide, BackgroundWorkStaysBelowTheWindowAndLeavesThePoolAsItWas)
{
    startSharedThreadsAtNormalPriority(); // as the program does at start
    const int normal = niceOfThisThread();
    std::set<int> itemNices;
    std::mutex lock;
    std::thread background([&] {
        lowerThisThreadsPriority();
        EXPECT_TRUE(thisThreadRunsLowered());
        runSideBySide(64, 2, [&](bool) {
            return [&](qsizetype) {
                const std::lock_guard<std::mutex> hold(lock);
                itemNices.insert(niceOfThisThread());
            };
        });
        // Qt splits a large smooth scaling across the global pool.
        QImage big(4000, 3000, QImage::Format_ARGB32_Premultiplied);
        big.fill(Qt::red);
        EXPECT_FALSE(big.scaled(1000, 700, Qt::IgnoreAspectRatio, Qt::SmoothTransformation).isNull());
    });
    background.join();
    EXPECT_FALSE(thisThreadRunsLowered());
    ASSERT_EQ(itemNices.size(), 1u);
    EXPECT_GT(*itemNices.begin(), normal);

    // Every thread of the pool, each busy until all are, tells its priority.
    QThreadPool* pool = QThreadPool::globalInstance();
    const int threads = pool->maxThreadCount();
    std::set<int> poolNices;
    std::atomic<int> started{0};
    for (int i = 0; i < threads; ++i) {
        pool->start([&] {
            {
                const std::lock_guard<std::mutex> hold(lock);
                poolNices.insert(niceOfThisThread());
            }
            ++started;
            while (started.load() < threads)
                std::this_thread::yield();
        });
    }
    pool->waitForDone();
    EXPECT_EQ(poolNices, std::set<int>{normal});
}
#endif

} // namespace
} // namespace vellomar
