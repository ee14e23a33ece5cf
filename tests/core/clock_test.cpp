/*
 * Tests that ManualClock fires ClockTimer callbacks only when advanced, in deadline order, and
 * that SystemClock fires them on real time.
 */
#include <gtest/gtest.h>

#include <vector>

#include "core/state/clock.h"
#include "support/task_helpers.h"

namespace vellomar {
namespace {

TEST(ManualClock, FiresDueTimersInOrderAndRepeatsUntilStopped)
{
    auto clock = std::make_shared<ManualClock>();
    std::vector<std::pair<char, std::int64_t>> fired;
    ClockTimer once(clock), every(clock);
    once.start(2000, false, [&] { fired.push_back({'o', clock->now()}); });
    every.start(1000, true, [&] { fired.push_back({'e', clock->now()}); });
    // At 1999 the repeating timer has fired once, at 1000, and the one-shot is still pending.
    clock->advance(1999);
    EXPECT_TRUE(once.isActive());
    clock->advance(1);
    EXPECT_FALSE(once.isActive()) << "a one-shot is over once it fired";
    // Both timers are due at 2000. The one-shot, started first, is recorded first; the repeating
    // timer then fires again at 3000.
    clock->advance(1000);
    every.stop();
    // After stop nothing fires, and pendingCount shows no timer left.
    clock->advance(5000);
    EXPECT_EQ(fired, (std::vector<std::pair<char, std::int64_t>>{{'e', 1000}, {'o', 2000}, {'e', 2000}, {'e', 3000}}));
    EXPECT_EQ(clock->pendingCount(), 0);
}

TEST(ManualClock, RestartingATimerReplacesItsDeadline)
{
    auto clock = std::make_shared<ManualClock>();
    int fired = 0;
    {
        ClockTimer t(clock);
        t.start(2000, false, [&] { ++fired; });
        clock->advance(1500);
        // The restart at 1500 moves the deadline to 3500, so nothing fires at 3000.
        t.start(2000, false, [&] { ++fired; });
        clock->advance(1500);
        EXPECT_EQ(fired, 0);
        clock->advance(500);
        EXPECT_EQ(fired, 1);
        // Armed for 100 and then destroyed at the end of the block, so the later advance fires
        // nothing.
        t.start(100, false, [&] { ++fired; });
    }
    // A timer that goes away stops.
    clock->advance(1000);
    EXPECT_EQ(fired, 1);
}

TEST(SystemClock, RunsOneShotAndRepeatingTimers)
{
    auto clock = std::make_shared<SystemClock>();
    int once = 0, every = 0;
    ClockTimer a(clock), b(clock);
    a.start(10, false, [&] { ++once; });
    // The repeating timer stops itself from its own callback on its third run. The spin afterwards
    // confirms it never runs a fourth time.
    b.start(5, true, [&] {
        if (++every == 3)
            b.stop();
    });
    ASSERT_TRUE(test::waitUntil([&] { return once == 1 && every == 3; }, 2000));
    test::spin(30);
    EXPECT_EQ(once, 1);
    EXPECT_EQ(every, 3);
    EXPECT_FALSE(a.isActive());
}

} // namespace
} // namespace vellomar
