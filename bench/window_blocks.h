#pragma once

// How long the window's thread went without turning its event loop, for the
// benchmarks that run a real screen.

#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>

namespace vellomar::bench {

// How long the window's thread went without turning its event loop: a
// 1 ms timer notes the longest gap between two of its ticks.
class WindowBlocks {
public:
    WindowBlocks()
    {
        m_tick.setTimerType(Qt::PreciseTimer);
        m_tick.setInterval(1);
        QObject::connect(&m_tick, &QTimer::timeout, [this] {
            const qint64 now = m_clock.nsecsElapsed();
            m_longest = std::max(m_longest, now - m_last);
            m_last = now;
        });
    }
    void start()
    {
        m_longest = 0;
        m_clock.start();
        m_last = 0;
        m_tick.start();
    }
    // The longest gap since `start`, in seconds.
    double stop()
    {
        m_tick.stop();
        m_longest = std::max(m_longest, m_clock.nsecsElapsed() - m_last);
        return double(m_longest) / 1e9;
    }

private:
    QTimer m_tick;
    QElapsedTimer m_clock;
    qint64 m_last = 0;
    qint64 m_longest = 0;
};

} // namespace vellomar::bench
