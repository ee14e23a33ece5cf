/*
 * Emits `tick` at a fixed precise interval with the seconds since `start()`, read from the given
 * clock or, when none is given, from a timer started here. `stop()` halts the timer, and `step()`
 * emits nothing while not running.
 */
#include "features/editor/presentation/frame_ticker.h"

namespace vellomar {

FrameTicker::FrameTicker(QObject* parent, Clock clock) : QObject(parent), m_clock(std::move(clock))
{
    if (!m_clock) {
        m_steady.start();
        m_clock = [this] { return double(m_steady.nsecsElapsed()) / 1e9; };
    }
    m_timer.setTimerType(Qt::PreciseTimer);
    m_timer.setInterval(kFrameIntervalMs);
    connect(&m_timer, &QTimer::timeout, this, &FrameTicker::step);
}

void FrameTicker::start()
{
    m_startedAt = m_clock();
    m_running = true;
    m_timer.start();
}

void FrameTicker::stop()
{
    m_running = false;
    m_timer.stop();
}

void FrameTicker::step()
{
    if (!m_running)
        return;
    Q_EMIT tick(m_clock() - m_startedAt);
}

} // namespace vellomar
