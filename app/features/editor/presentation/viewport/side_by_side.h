#pragma once

// Runs every item of [0, count) once: the calling thread and, from
// `worthSharing` items on, the threads of the global pool that are free now
// take the next item until none is left; returns when all are done. Only
// free threads are asked, so a pool busy elsewhere never holds the caller
// up. `worker(onCaller)` is called once on each thread taking part and gives
// what runs one item there (`void(qsizetype)`), so that what may be used on
// one thread only (such as a font) is set up once per thread.
//
// A caller running lowered (a picture drawn in the background) runs every
// item itself: pool threads it started would inherit its priority for good
// and later run the window's own work below the window.

#include "core/platform/background_threads.h"

#include <QSemaphore>
#include <QThreadPool>

#include <atomic>

namespace vellomar {

template <class Worker>
void runSideBySide(qsizetype count, qsizetype worthSharing, const Worker& worker)
{
    std::atomic<qsizetype> next{0};
    const auto take = [&](bool onCaller) {
        qsizetype i = next++;
        if (i >= count)
            return;
        const auto work = worker(onCaller);
        for (; i < count; i = next++)
            work(i);
    };
    QSemaphore finished;
    int helpers = 0;
    if (count >= worthSharing && !thisThreadRunsLowered()) {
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
