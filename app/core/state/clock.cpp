/*
 * Two clocks behind one interface, each handing out ids from 1 upward so that 0 can mean none.
 * SystemClock keeps one heap QTimer per id, and ManualClock keeps due times in a map that advance
 * walks in time order. ClockTimer holds one id on a shared clock, cancels the old timer before
 * each start, and clears its id when a one-shot fires.
 */
#include "core/state/clock.h"

#include <QTimer>

#include <vector>

namespace vellomar {

SystemClock::~SystemClock()
{
    for (auto& [id, timer] : m_timers)
        delete timer;
}

Clock::TimerId SystemClock::start(int ms, bool repeating, std::function<void()> callback)
{
    const TimerId id = m_next++;
    auto* timer = new QTimer;
    timer->setSingleShot(!repeating);
    timer->setTimerType(Qt::PreciseTimer);
    timer->setInterval(ms);
    // The timer is the connection's context, so deleting it also drops this lambda. A one-shot is
    // cancelled before its callback runs, so the callback already sees the id gone and may start
    // new timers.
    QObject::connect(timer, &QTimer::timeout, timer, [this, id, repeating, callback = std::move(callback)] {
        if (!repeating)
            cancel(id);
        callback();
    });
    m_timers.emplace(id, timer);
    timer->start();
    return id;
}

void SystemClock::cancel(TimerId id)
{
    auto it = m_timers.find(id);
    if (it == m_timers.end())
        return;
    it->second->stop();
    // The timer may be inside its own timeout: delete it later.
    it->second->deleteLater();
    m_timers.erase(it);
}

Clock::TimerId ManualClock::start(int ms, bool repeating, std::function<void()> callback)
{
    const TimerId id = m_next++;
    // A repeating zero-ms timer gets an interval of 1, so advance cannot fire it endlessly:
    // started at 0 and advanced by 3, it fires at 0, 1, 2 and 3.
    m_timers.emplace(id, Entry{m_now + std::max(ms, 0), std::max(ms, 1), repeating, std::move(callback)});
    return id;
}

void ManualClock::cancel(TimerId id)
{
    m_timers.erase(id);
}

void ManualClock::advance(int ms)
{
    const std::int64_t end = m_now + ms;
    for (;;) {
        // The earliest due timer; ties fire in the order they were started.
        TimerId next = 0;
        std::int64_t due = end + 1;
        for (const auto& [id, e] : m_timers) {
            if (e.due < due) {
                due = e.due;
                next = id;
            }
        }
        if (next == 0)
            break;
        m_now = due;
        auto it = m_timers.find(next);
        // The callback is copied and the entry updated before the call, because the callback may
        // cancel or start timers and so change the map.
        std::function<void()> callback = it->second.callback;
        if (it->second.repeating)
            it->second.due += it->second.interval;
        else
            m_timers.erase(it);
        callback();
    }
    m_now = end;
}

void ClockTimer::setClock(std::shared_ptr<Clock> clock)
{
    stop();
    m_clock = std::move(clock);
}

void ClockTimer::start(int ms, bool repeating, std::function<void()> callback)
{
    stop();
    if (!m_clock)
        return;
    Clock::TimerId* slot = &m_id;
    if (repeating) {
        m_id = m_clock->start(ms, true, std::move(callback));
    } else {
        // A one-shot is over once it fired.
        m_id = m_clock->start(ms, false, [slot, callback = std::move(callback)] {
            *slot = 0;
            callback();
        });
    }
}

void ClockTimer::stop()
{
    if (m_clock && m_id != 0)
        m_clock->cancel(m_id);
    m_id = 0;
}

const Provider<Clock> clockProvider{"clockProvider",
                                    [](ProviderContainer&) { return std::make_shared<SystemClock>(); }};

} // namespace vellomar
