// The once-only guard: one construction under contention, visible whole to every caller;
// a throwing constructor does not leave the marker behind.
#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>
#include <vector>

#include <QString>

#include "runtime/core/once.h"

namespace {

// Races threads on cor::Once and checks that one object is built, that the callers share its
// address and that an exception from the builder leaves the guard ready for another try. Built
// carries two numbers, so a caller handed an unfinished object could be told by values other than
// 7 and 11. get() runs the builder when nothing is there yet, while peek() looks without building.
// onceNonEmpty() adds a rule on top: an empty text is returned but not kept.
struct Built {
    int a = 0;
    int b = 0;
    Built(int x, int y) : a(x), b(y) {}
};

} // namespace

TEST(OnceGuard, SixtyFourThreadsReleasedAtOnceBuildOnceAndSeeTheWholeObject)
{
    for (int round = 0; round < 200; ++round) {
        // A new guard per round gives the race 200 chances to show itself; a guard already filled
        // would have nothing left to race for.
        cor::Once<Built> once;
        std::atomic<int> constructions{0};
        std::atomic<bool> go{false};
        std::atomic<int> wrong{0};
        // Sized before the threads start and written by each thread in its own slot, so it needs
        // no lock.
        std::vector<const Built*> seen(64, nullptr);
        std::vector<std::thread> threads;
        for (int t = 0; t < 64; ++t) {
            // t is copied because the loop goes on changing it; the rest is captured by reference
            // and outlives the threads, which are joined in the same round.
            threads.emplace_back([&, t] {
                // Holds the threads back until all 64 exist, so that their calls to get() overlap.
                // The acquire load pairs with the release store below.
                while (!go.load(std::memory_order_acquire))
                    std::this_thread::yield();
                const Built* p = once.get([&] {
                    constructions.fetch_add(1);
                    return new Built(7, 11);
                });
                if (!p || p->a != 7 || p->b != 11)
                    wrong.fetch_add(1);
                seen[size_t(t)] = p;
            });
        }
        go.store(true, std::memory_order_release);
        for (auto& th : threads)
            th.join();
        // Read after the joins, when no thread can change the counts any more.
        ASSERT_EQ(constructions.load(), 1) << "round " << round;
        ASSERT_EQ(wrong.load(), 0) << "round " << round;
        for (const Built* p : seen)
            ASSERT_EQ(p, seen.front());
    }
}

TEST(OnceGuard, AThrowingConstructorLetsTheNextCallerBuild)
{
    cor::Once<Built> once;
    // The return type is spelled out because a body that only throws would be deduced as void. The
    // exception has to reach the caller.
    EXPECT_THROW(once.get([]() -> Built* { throw std::runtime_error("no"); }), std::runtime_error);
    EXPECT_EQ(once.peek(), nullptr);
    // Without the reset this call would spin for ever on the marker.
    const Built* p = once.get([] { return new Built(1, 2); });
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->b, 2);
}

TEST(OnceGuard, AThrowingConstructorUnderContentionStillEndsWithOneObject)
{
    cor::Once<Built> once;
    std::atomic<int> attempts{0};
    std::atomic<int> thrown{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 16; ++t) {
        threads.emplace_back([&] {
            try {
                once.get([&]() -> Built* {
                    // fetch_add gives the count before the addition, so only the first attempt
                    // sees 0 and throws. The second builds, and the remaining callers get that
                    // object: two attempts, one exception.
                    if (attempts.fetch_add(1) == 0)
                        throw std::runtime_error("first build fails");
                    return new Built(3, 4);
                });
            } catch (const std::runtime_error&) {
                thrown.fetch_add(1);
            }
        });
    }
    for (auto& th : threads)
        th.join();
    EXPECT_EQ(thrown.load(), 1);
    ASSERT_NE(once.peek(), nullptr);
    EXPECT_EQ(attempts.load(), 2);
}

TEST(OnceGuard, AnEmptyTextIsAnsweredButBuiltAgainNextTime)
{
    cor::Once<QString> once;
    int builds = 0;
    QString answer;
    // Calls 1 and 2 give an empty text and call 3 gives "found". The fourth question is answered
    // from the guard, so builds stays at 3.
    const auto make = [&] { return ++builds < 3 ? QString() : QStringLiteral("found"); };
    EXPECT_EQ(cor::onceNonEmpty(once, make), QString());
    EXPECT_EQ(cor::onceNonEmpty(once, make), QString());
    EXPECT_EQ(cor::onceNonEmpty(once, make), QStringLiteral("found"));
    EXPECT_EQ(cor::onceNonEmpty(once, make), QStringLiteral("found"));
    EXPECT_EQ(builds, 3);
}
