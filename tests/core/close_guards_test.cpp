/*
 * Tests that CloseGuards runs its asynchronous guards in the order they were added and skips those
 * whose owner is destroyed. settle yields false at the first guard that answers no or throws, and
 * later guards do not run.
 */
#include <gtest/gtest.h>

#include "support/task_helpers.h"

#include "core/log/dev_log.h"
#include "core/state/close_guards.h"

#include <memory>
#include <stdexcept>

namespace vellomar {
namespace {

using test::runTask;

TEST(CloseGuards, RunInOrderOfLivingOwnersAndStopAtTheFirstNo)
{
    CloseGuards guards;
    EXPECT_FALSE(guards.hasGuards());
    // With no guards, settling yields true.
    EXPECT_TRUE(runTask(guards.settle()));

    QStringList ran;
    // Makes a guard coroutine that records its name and returns the given answer.
    auto guard = [&ran](const char* name, bool answer) {
        return [&ran, name, answer]() -> QCoro::Task<bool> {
            ran << QString::fromLatin1(name);
            co_return answer;
        };
    };
    QObject first;
    auto gone = std::make_unique<QObject>();
    QObject refusing;
    QObject last;
    guards.add(&first, guard("first", true));
    guards.add(gone.get(), guard("gone", false));
    guards.add(&refusing, guard("refusing", false));
    guards.add(&last, guard("last", true));
    // The owner is destroyed after adding, so its guard must be skipped.
    gone.reset();
    EXPECT_TRUE(guards.hasGuards());
    EXPECT_FALSE(runTask(guards.settle()));
    // "last" never runs, because "refusing" ended the settle.
    EXPECT_EQ(ran, QStringList({QStringLiteral("first"), QStringLiteral("refusing")}));
}

TEST(CloseGuards, AGuardThatThrowsKeepsTheWindowOpen)
{
    CloseGuards guards;
    QObject owner;
    guards.add(&owner, []() -> QCoro::Task<bool> {
        throw std::runtime_error("disk gone");
        // The co_return makes the lambda a coroutine, so the throw happens inside the task that
        // settle awaits.
        co_return true;
    });
    QStringList logged;
    DevLogCapture log([&](const QString& line) { logged << line; });
    EXPECT_FALSE(runTask(guards.settle()));
    EXPECT_EQ(logged, QStringList{QStringLiteral("[Vellomar] close guard failed: disk gone")});
}

} // namespace
} // namespace vellomar
