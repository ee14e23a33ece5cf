#pragma once

// How long the window's thread is kept from its events: a precise 1 ms timer
// on that thread notes each tick, and the longest gap between two ticks is
// the longest time an input event or a repaint would have waited.
//
//   WindowWatch watch;           // starts watching
//   ... run the event loop ...
//   watch.longestBlockSeconds();

#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>

namespace vellomar::bench {

class WindowWatch {
public:
    WindowWatch()
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(1);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { tick(); });
        restart();
    }

    // Forgets what was seen so far.
    void restart()
    {
        m_longest = 0;
        m_clock.start();
        m_last = 0;
        m_timer.start();
    }

    // The longest gap between two ticks so far, counting up to now, less the
    // timer's own interval.
    double longestBlockSeconds()
    {
        tick();
        return std::max<qint64>(0, m_longest - 1'000'000) / 1e9;
    }

private:
    void tick()
    {
        const qint64 now = m_clock.nsecsElapsed();
        m_longest = std::max(m_longest, now - m_last);
        m_last = now;
    }

    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_last = 0;
    qint64 m_longest = 0;
};

} // namespace vellomar::bench
