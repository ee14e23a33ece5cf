#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/state/async_value.h"
#include "core/state/notifier.h"
#include "core/state/provider_container.h"

namespace vellomar {
namespace {

struct Counter {
    int value = 0;
};

int g_created = 0;
const Provider<Counter> counterProvider{"counterProvider", [](ProviderContainer&) {
                                            ++g_created;
                                            return std::make_shared<Counter>();
                                        }};

struct Doubler {
    std::shared_ptr<Counter> counter;
};
const Provider<Doubler> doublerProvider{"doublerProvider", [](ProviderContainer& c) {
                                            return std::make_shared<Doubler>(Doubler{c.read(counterProvider)});
                                        }};

TEST(ProviderContainer, CreatesEachProviderOnceOnFirstRead)
{
    g_created = 0;
    ProviderContainer c;
    EXPECT_FALSE(c.has(counterProvider));
    auto a = c.read(counterProvider);
    auto b = c.read(doublerProvider);
    EXPECT_EQ(g_created, 1);
    EXPECT_EQ(a.get(), b->counter.get());
}

TEST(ProviderContainer, FreshContainersAreIndependentAndOverridesWin)
{
    ProviderContainer first;
    first.get(counterProvider).value = 7;
    ProviderContainer second;
    auto fake = std::make_shared<Counter>(Counter{42});
    second.overrideWith(counterProvider, fake);
    EXPECT_EQ(second.read(doublerProvider)->counter->value, 42);
    EXPECT_EQ(first.get(counterProvider).value, 7);
}

struct Loop;
extern const Provider<Loop> loopA;
extern const Provider<Loop> loopB;
struct Loop {
    std::shared_ptr<Loop> other;
};
const Provider<Loop> loopA{"loopA", [](ProviderContainer& c) { return std::make_shared<Loop>(Loop{c.read(loopB)}); }};
const Provider<Loop> loopB{"loopB", [](ProviderContainer& c) { return std::make_shared<Loop>(Loop{c.read(loopA)}); }};

TEST(ProviderContainer, CycleThrowsInsteadOfRecursingForever)
{
    ProviderContainer c;
    EXPECT_THROW(c.read(loopA), std::logic_error);
    // A failed creation leaves nothing half-made behind.
    EXPECT_FALSE(c.has(loopA));
}

TEST(ProviderContainer, DestroysInReverseCreationOrder)
{
    std::vector<std::string> order;
    struct Tracked {
        std::vector<std::string>* log;
        std::string name;
        ~Tracked() { log->push_back(name); }
    };
    const Provider<Tracked> first{"first", [&](ProviderContainer&) { return std::make_shared<Tracked>(&order, "first"); }};
    const Provider<Tracked> second{"second", [&](ProviderContainer& c) {
                                       c.read(first);
                                       return std::make_shared<Tracked>(&order, "second");
                                   }};
    {
        ProviderContainer c;
        c.read(second);
    }
    EXPECT_EQ(order, (std::vector<std::string>{"second", "first"}));
}

TEST(ProviderContainer, FamilyGivesOneInstancePerKey)
{
    const ProviderFamily<Counter, int> family{"family", [](ProviderContainer&, const int& key) {
                                                  return std::make_shared<Counter>(Counter{key});
                                              }};
    ProviderContainer c;
    EXPECT_EQ(c.read(family, 3)->value, 3);
    EXPECT_EQ(c.read(family, 3).get(), c.read(family, 3).get());
    EXPECT_NE(c.read(family, 3).get(), c.read(family, 4).get());
}

struct CollidingKey {
    int id;
    bool operator==(const CollidingKey&) const = default;
};

} // namespace
} // namespace vellomar

template <>
struct std::hash<vellomar::CollidingKey> {
    std::size_t operator()(const vellomar::CollidingKey&) const noexcept { return 7; }
};

namespace vellomar {
namespace {

TEST(ProviderContainer, FamilyKeysThatHashAlikeStayApart)
{
    const ProviderFamily<Counter, CollidingKey> family{
        "colliding", [](ProviderContainer&, const CollidingKey& key) { return std::make_shared<Counter>(Counter{key.id}); }};
    ProviderContainer c;
    EXPECT_EQ(c.read(family, CollidingKey{1})->value, 1);
    EXPECT_EQ(c.read(family, CollidingKey{2})->value, 2);
    EXPECT_EQ(c.read(family, CollidingKey{1}).get(), c.read(family, CollidingKey{1}).get());
}

TEST(Notifier, WatchCallsNowAndOnEveryReplacementWhileContextLives)
{
    Notifier<int> n(1);
    std::vector<int> seen;
    auto* context = new QObject;
    n.watch(context, [&](const int& v) { seen.push_back(v); });
    n.setState(2);
    n.setState(2);
    delete context;
    n.setState(3);
    EXPECT_EQ(seen, (std::vector<int>{1, 2, 2}));
    EXPECT_EQ(n.state(), 3);
}

TEST(AsyncValue, ReportsItsState)
{
    auto loading = AsyncValue<int>::loading();
    auto failed = AsyncValue<int>::error(QStringLiteral("offline"));
    auto loaded = AsyncValue<int>::data(5);
    EXPECT_TRUE(loading.isLoading());
    EXPECT_EQ(loading.value(), nullptr);
    EXPECT_TRUE(failed.hasError());
    EXPECT_EQ(failed.errorMessage(), QStringLiteral("offline"));
    ASSERT_TRUE(loaded.hasValue());
    EXPECT_EQ(*loaded.value(), 5);
    EXPECT_EQ(loaded, AsyncValue<int>::data(5));
    EXPECT_NE(loaded, loading);
}

} // namespace
} // namespace vellomar
