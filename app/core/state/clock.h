#pragma once

#include <QObject>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>

#include "core/state/provider_container.h"

class QTimer;

namespace vellomar {

// Where screens get their timers from, so behaviour that depends on time
// (the autosave delay, the resend countdown) is driven by a manual clock in
// tests instead of by waiting.
class Clock {
public:
    using TimerId = std::uint64_t;
    virtual ~Clock() = default;
    // Runs `callback` after `ms` milliseconds, again every `ms` when
    // `repeating`, until cancelled. Returns a non-zero id.
    virtual TimerId start(int ms, bool repeating, std::function<void()> callback) = 0;
    virtual void cancel(TimerId id) = 0;
};

// Qt's timers.
class SystemClock : public Clock {
public:
    ~SystemClock() override;
    TimerId start(int ms, bool repeating, std::function<void()> callback) override;
    void cancel(TimerId id) override;

private:
    std::map<TimerId, QTimer*> m_timers;
    TimerId m_next = 1;
};

// A clock that only moves when told to, for tests.
class ManualClock : public Clock {
public:
    TimerId start(int ms, bool repeating, std::function<void()> callback) override;
    void cancel(TimerId id) override;
    // Moves time on by `ms`, firing every timer that falls due, in order.
    void advance(int ms);
    std::int64_t now() const { return m_now; }
    int pendingCount() const { return int(m_timers.size()); }

private:
    struct Entry {
        std::int64_t due;
        int interval;
        bool repeating;
        std::function<void()> callback;
    };
    std::map<TimerId, Entry> m_timers;
    std::int64_t m_now = 0;
    TimerId m_next = 1;
};

// One timer on a clock; stops itself when it goes. The clock must outlive it.
class ClockTimer {
public:
    ClockTimer() = default;
    explicit ClockTimer(std::shared_ptr<Clock> clock) : m_clock(std::move(clock)) {}
    ~ClockTimer() { stop(); }
    ClockTimer(const ClockTimer&) = delete;
    ClockTimer& operator=(const ClockTimer&) = delete;

    void setClock(std::shared_ptr<Clock> clock);
    // Restarts the timer.
    void start(int ms, bool repeating, std::function<void()> callback);
    void stop();
    bool isActive() const { return m_id != 0; }

private:
    std::shared_ptr<Clock> m_clock;
    Clock::TimerId m_id = 0;
};

extern const Provider<Clock> clockProvider;

} // namespace vellomar
