#include "core/platform/background_threads.h"

#include <QCoreApplication>
#include <QMutex>
#include <QThread>
#include <QThreadPool>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#if defined(Q_OS_LINUX)
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

namespace vellomar {

void endBeforeTheApplication(QThreadPool* pool)
{
    static QMutex mutex;
    static std::vector<QThreadPool*> pools;
    const QMutexLocker lock(&mutex);
    if (pools.empty()) {
        qAddPostRoutine([] {
            const QMutexLocker lock(&mutex);
            for (QThreadPool* p : pools) {
                p->clear();
                p->waitForDone();
            }
        });
    }
    pools.push_back(pool);
}

void lowerThisThreadsPriority()
{
    thread_local bool lowered = false;
    if (lowered)
        return;
    lowered = true;
#if defined(Q_OS_LINUX)
    // Under the ordinary scheduler Qt's priorities change nothing on Linux;
    // a nice value of its own per thread does: at 10 the window's thread
    // gets about nine tenths of a core the two share.
    setpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)), 10);
#else
    QThread::currentThread()->setPriority(QThread::LowPriority);
#endif
}

void startSharedThreadsAtNormalPriority()
{
    QThreadPool* pool = QThreadPool::globalInstance();
    pool->setExpiryTimeout(-1);
    const int count = pool->maxThreadCount();
    // Each task holds its thread until all have started (or a second has
    // passed, should the system give fewer threads), so that each is given a
    // thread of its own.
    auto started = std::make_shared<std::atomic<int>>(0);
    for (int i = 0; i < count; ++i) {
        pool->start([started, count] {
            ++*started;
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(1);
            while (started->load() < count && std::chrono::steady_clock::now() < until)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        });
    }
}

bool thisThreadRunsLowered()
{
#if defined(Q_OS_LINUX)
    // A nice value may be -1: errno tells a failure from it.
    errno = 0;
    const int own = getpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)));
    const int main = getpriority(PRIO_PROCESS, static_cast<id_t>(getpid()));
    return errno == 0 && own > main;
#else
    const QThread::Priority priority = QThread::currentThread()->priority();
    return priority == QThread::LowPriority || priority == QThread::LowestPriority
        || priority == QThread::IdlePriority;
#endif
}

} // namespace vellomar
