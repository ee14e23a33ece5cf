#pragma once

// How long the window's thread went without turning its event loop, for the
// benchmarks that run a real screen.

#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <ctime>

namespace vellomar::bench {

// How long the window's thread went without turning its event loop: a
// 1 ms timer notes the longest gap between two of its ticks, and the CPU
// time all of the program's threads spent in it (which other programs on
// the machine do not lengthen, as they do the gap).
class WindowBlocks {
public:
    WindowBlocks()
    {
        m_tick.setTimerType(Qt::PreciseTimer);
        m_tick.setInterval(1);
        QObject::connect(&m_tick, &QTimer::timeout, [this] { note(); });
    }
    void start()
    {
        m_longest = 0;
        m_longestCpu = 0.0;
        m_clock.start();
        m_last = 0;
        m_lastCpu = processCpuSeconds();
        m_tick.start();
    }
    // The longest gap since `start`, in seconds.
    double stop()
    {
        m_tick.stop();
        note();
        return double(m_longest) / 1e9;
    }
    // When the longest gap ended, on the monotonic clock (which a profiler
    // can be told to stamp its samples with), in seconds.
    double longestEndedAt() const { return m_longestEnd; }
    // The CPU time of the program's threads during the longest gap, in
    // seconds.
    double longestCpu() const { return m_longestCpu; }

    static double processCpuSeconds()
    {
        timespec t{};
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
        return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
    }

private:
    void note()
    {
        const qint64 now = m_clock.nsecsElapsed();
        const double cpu = processCpuSeconds();
        if (now - m_last > m_longest) {
            m_longest = now - m_last;
            m_longestCpu = cpu - m_lastCpu;
            m_longestEnd = std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
        }
        m_last = now;
        m_lastCpu = cpu;
    }

    QTimer m_tick;
    QElapsedTimer m_clock;
    qint64 m_last = 0;
    qint64 m_longest = 0;
    double m_lastCpu = 0.0;
    double m_longestCpu = 0.0;
    double m_longestEnd = 0.0;
};

} // namespace vellomar::bench
