// kvcCriticalSection: re-entrant for its holder, exclusive for others, not copyable.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <type_traits>
#include <vector>

#include "System/kvCriticalSection.h"

using KV::kvcCriticalSection;

static_assert(!std::is_copy_constructible<kvcCriticalSection>::value, "a copy would share the section");
static_assert(!std::is_copy_assignable<kvcCriticalSection>::value, "a copy would share the section");

class CriticalSection : public ::testing::Test {
protected:
    // The section is destroyed after each test, so a test must have left it as often as it entered
    // and joined its threads by then.
    void TearDown() override { section_.destroy(); }

    // Asks from a new thread because the section lets its holder in again, so a try from the
    // holding thread would prove nothing. A successful try is left at once, and the join makes the
    // captured result ready before it is returned.
    bool tryEnterFromOtherThread()
    {
        bool entered = false;
        std::thread([&] {
            entered = section_.tryEnter();
            if (entered)
                section_.leave();
        }).join();
        return entered;
    }

    kvcCriticalSection section_;
};

TEST_F(CriticalSection, TryEnterIsTrueForTheHolderAndFalseForOthers)
{
    section_.enter();
    EXPECT_TRUE(section_.tryEnter());
    EXPECT_FALSE(tryEnterFromOtherThread());
    // Two leaves are due: one for enter and one for the tryEnter that succeeded.
    section_.leave();
    section_.leave();
    EXPECT_TRUE(tryEnterFromOtherThread());
}

TEST_F(CriticalSection, HolderThatEnteredTwiceMustLeaveTwice)
{
    section_.enter();
    section_.enter();
    std::atomic<bool> otherEntered{false};
    std::thread other([&] {
        section_.enter();
        otherEntered = true;
        section_.leave();
    });
    section_.leave();
    // The other thread is still shut out after one leave.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // The pause gives the other thread time to slip in if one leave were enough. A slow start of
    // that thread cannot make this check fail.
    EXPECT_FALSE(otherEntered.load());
    section_.leave();
    // Joining before the second leave would hang, since the other thread waits for this one to let
    // go.
    other.join();
    EXPECT_TRUE(otherEntered.load());
}

TEST_F(CriticalSection, SerialisesUpdatesFromManyThreads)
{
    long counter = 0;
    std::vector<std::thread> threads;
    for (int thread = 0; thread < 4; ++thread) {
        threads.emplace_back([&] {
            for (int round = 0; round < 10000; ++round) {
                // Entering twice in each round tests re-entry while other threads compete for the
                // section.
                section_.enter();
                section_.enter();
                ++counter;
                section_.leave();
                section_.leave();
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    // 4 threads times 10000 rounds. The counter is a plain long, so only the section keeps updates
    // from being lost.
    EXPECT_EQ(40000, counter);
}

TEST(CriticalSectionFree, BareSectionInitialisesAndDeletes)
{
    KV::kvnPlatform::kvCriticalSectionData section;
    // A bare section is set up before its first enter and deleted only after its last leave.
    KV::kvInitializeCriticalSection(section);
    KV::kvnPlatform::kvEnterCriticalSection(section);
    KV::kvnPlatform::kvLeaveCriticalSection(section);
    KV::kvDeleteCriticalSection(section);
}
