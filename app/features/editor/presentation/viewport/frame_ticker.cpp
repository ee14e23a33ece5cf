/*
 * Drives the 3D view's frames: a precise 16 ms timer calls step(), which emits the seconds since
 * start() read from the given or built-in clock.
 */
#include "features/editor/presentation/viewport/frame_ticker.h"

namespace vellomar {

FrameTicker::FrameTicker(QObject* parent, TimeSource now) : QObject(parent), m_now(std::move(now))
{
    if (!m_now) {
        m_steady.start();
        m_now = [this] { return double(m_steady.nsecsElapsed()) / 1e9; };
    }
    m_timer.setTimerType(Qt::PreciseTimer);
    m_timer.setInterval(kFrameIntervalMs);
    connect(&m_timer, &QTimer::timeout, this, &FrameTicker::step);
}

void FrameTicker::start()
{
    m_startedAt = m_now();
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
    // Tests call step() directly, bypassing the stopped timer, so the flag is what silences it.
    if (!m_running)
        return;
    Q_EMIT tick(m_now() - m_startedAt);
}

} // namespace vellomar
