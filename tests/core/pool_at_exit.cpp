// Ends with one task of its own pool running and another queued; started by
// BackgroundThreads.APoolEndsItsWorkBeforeTheApplication.
#include "core/platform/background_threads.h"

#include <QCoreApplication>
#include <QSemaphore>
#include <QThread>
#include <QThreadPool>

#include <cstdio>
#include <string_view>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    auto* pool = new QThreadPool; // lives as long as the program, as the program's own do
    pool->setMaxThreadCount(1);
    if (argc < 2 || std::string_view(argv[1]) != "--unregistered")
        vellomar::endBeforeTheApplication(pool);
    QSemaphore started;
    pool->start([&started] {
        started.release();
        QThread::msleep(300);
        std::puts("ran");
        std::fflush(stdout);
    });
    pool->start([] {
        std::puts("queued ran");
        std::fflush(stdout);
    });
    started.acquire();
    return 0;
}
