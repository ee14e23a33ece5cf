#pragma once

// Runs `work(i, onCaller)` for every i in [0, count): the calling thread and,
// from `worthSharing` items on, the threads of the global pool that are free
// now take the next item until none is left. Waits for all of them; only
// free threads are asked, so a pool busy elsewhere never holds the caller up.
// `onCaller` tells the calling thread's items from the others (for what may
// be used on one thread only, such as a font).

#include <QSemaphore>
#include <QThreadPool>

#include <atomic>

namespace vellomar {

template <class Work>
void runSideBySide(qsizetype count, qsizetype worthSharing, const Work& work)
{
    std::atomic<qsizetype> next{0};
    const auto take = [&](bool onCaller) {
        for (qsizetype i = next++; i < count; i = next++)
            work(i, onCaller);
    };
    QSemaphore finished;
    int helpers = 0;
    if (count >= worthSharing) {
        QThreadPool* pool = QThreadPool::globalInstance();
        for (int i = 1; i < pool->maxThreadCount() && i < count; ++i) {
            if (!pool->tryStart([&] {
                    take(false);
                    finished.release();
                }))
                break;
            ++helpers;
        }
    }
    take(true);
    finished.acquire(helpers);
}

} // namespace vellomar
