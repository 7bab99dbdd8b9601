// Tests of the worker pool: every item is worked on once, by more than one thread when the count allows,
// also with calls from several threads at once and calls made from inside work.
#include "Base/kvWorkerPool.h"
#include "platform/kvPlatformThread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace {

using KV::kvRunInParallel;

class kvWorkerPool : public ::testing::Test {
protected:
    void TearDown() override
    {
        KV::kvnPlatform::kvSetThreadCreationLimit(KV::kvnPlatform::kvNoThreadCreationLimit);
        KV::kvSetParallelThreadCount(0);
        KV::kvSetParallelThreadLimit(0);
    }
};

unsigned usableProcessors()
{
    return static_cast<unsigned>(KV::kvnPlatform::kvUsableProcessorCount());
}

// Counts how often each item of [0, count) was handed to work, and checks the runs' bounds.
std::vector<int> timesWorkedOn(std::size_t count, std::size_t minimumRun)
{
    std::vector<std::atomic<int>> times(count);
    std::atomic<bool> badRun{false};
    kvRunInParallel(count, minimumRun, [&](std::size_t first, std::size_t last) {
        if (first >= last || last > count || (last - first < minimumRun && last != count))
            badRun = true;
        for (std::size_t index = first; index < last; ++index)
            ++times[index];
    });
    EXPECT_FALSE(badRun);
    return std::vector<int>(times.begin(), times.end());
}

TEST_F(kvWorkerPool, EveryItemIsWorkedOnOnceForEveryThreadCount)
{
    struct Case {
        unsigned threads;
        std::size_t count;
        std::size_t minimumRun;
    };
    const Case cases[] = {{1, 1000, 1}, {2, 1, 1},     {2, 1000, 1},   {2, 1000, 999}, {7, 10000, 16},
                          {7, 33, 16},  {7, 17, 16},   {7, 5, 1},      {3, 1000, 0},   {0, 4096, 8}};
    for (const Case& test : cases) {
        KV::kvSetParallelThreadCount(test.threads);
        EXPECT_EQ(timesWorkedOn(test.count, test.minimumRun), std::vector<int>(test.count, 1))
            << test.threads << " threads, " << test.count << " items";
    }
}

TEST_F(kvWorkerPool, NothingIsCalledForAnEmptyRange)
{
    KV::kvSetParallelThreadCount(4);
    bool called = false;
    kvRunInParallel(0, 1, [&](std::size_t, std::size_t) { called = true; });
    EXPECT_FALSE(called);
}

TEST_F(kvWorkerPool, ThreadCountIsOnePerUsableProcessorUnlessSet)
{
    EXPECT_EQ(KV::kvParallelThreadCount(), usableProcessors());
    KV::kvSetParallelThreadCount(7);
    EXPECT_EQ(KV::kvParallelThreadCount(), 7u);
    KV::kvSetParallelThreadCount(0);
    EXPECT_EQ(KV::kvParallelThreadCount(), usableProcessors());
}

// A caller that can afford only so many threads (their stacks) bounds the pool whatever its count, and
// gives the bound back afterwards.
TEST_F(kvWorkerPool, TheLimitBoundsTheThreadsWhateverTheirCount)
{
    KV::kvSetParallelThreadCount(8);
    EXPECT_EQ(KV::kvSetParallelThreadLimit(3), 0u);
    EXPECT_EQ(KV::kvParallelThreadCount(), 3u);
    std::mutex mutex;
    std::set<std::thread::id> seen;
    kvRunInParallel(64, 1, [&](std::size_t, std::size_t) {
        {
            std::lock_guard<std::mutex> lock(mutex);
            seen.insert(std::this_thread::get_id());
        }
        // Long enough for every worker there is to take a run.
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    });
    EXPECT_LE(seen.size(), 3u);
    EXPECT_EQ(KV::kvSetParallelThreadLimit(20), 3u);
    EXPECT_EQ(KV::kvParallelThreadCount(), 8u) << "a bound above the count changes nothing";
    EXPECT_EQ(KV::kvSetParallelThreadLimit(0), 20u);
    EXPECT_EQ(KV::kvParallelThreadCount(), 8u);
}

// As under taskset -c or in a container limited to one processor: one thread, however many the machine has.
TEST_F(kvWorkerPool, ThreadCountFollowsTheAffinityMask)
{
    using namespace KV::kvnPlatform;
    std::uint64_t allowed = 0;
    ASSERT_TRUE(kvSetThreadAffinityMask(kvCurrentThreadHandle(), ~std::uint64_t{0}, allowed));
    ASSERT_NE(allowed, 0u);
    std::uint64_t ignored = 0;
    ASSERT_TRUE(kvSetThreadAffinityMask(kvCurrentThreadHandle(), allowed & (~allowed + 1), ignored));
    const int processors = kvUsableProcessorCount();
    const unsigned threads = KV::kvParallelThreadCount();
    ASSERT_TRUE(kvSetThreadAffinityMask(kvCurrentThreadHandle(), allowed, ignored));
    EXPECT_EQ(processors, 1);
    EXPECT_EQ(threads, 1u);
}

// Each run waits until the wanted number of threads have joined in (or a long time has passed), so the
// result says how many threads took part, whatever the machine's speed.
std::size_t threadsTakingPart(unsigned threads, std::size_t wanted)
{
    KV::kvSetParallelThreadCount(threads);
    std::mutex mutex;
    std::condition_variable joined;
    std::set<std::thread::id> seen;
    kvRunInParallel(threads * 4, 1, [&](std::size_t, std::size_t) {
        std::unique_lock<std::mutex> lock(mutex);
        seen.insert(std::this_thread::get_id());
        joined.notify_all();
        joined.wait_for(lock, std::chrono::seconds(20), [&] { return seen.size() >= wanted; });
    });
    return seen.size();
}

TEST_F(kvWorkerPool, WorkersShareTheRuns)
{
    EXPECT_EQ(threadsTakingPart(4, 4), 4u);
}

// Where the system makes fewer workers than the thread count asks for, or none, the threads that exist do
// every run, and nothing is thrown.
TEST_F(kvWorkerPool, WorkersThatCannotBeMadeAreDoneWithout)
{
    struct Case {
        unsigned threads;
        std::size_t creations;
    };
    for (const Case test : {Case{4, 0}, Case{8, 2}, Case{3, 1}}) {
        KV::kvSetParallelThreadCount(test.threads);
        KV::kvnPlatform::kvSetThreadCreationLimit(test.creations);
        std::mutex mutex;
        std::set<std::thread::id> seen;
        std::vector<std::atomic<int>> times(5000);
        kvRunInParallel(times.size(), 1, [&](std::size_t first, std::size_t last) {
            {
                std::lock_guard<std::mutex> lock(mutex);
                seen.insert(std::this_thread::get_id());
            }
            for (std::size_t index = first; index < last; ++index)
                ++times[index];
        });
        EXPECT_EQ(std::vector<int>(times.begin(), times.end()), std::vector<int>(times.size(), 1))
            << test.threads << " threads, " << test.creations << " made";
        EXPECT_LE(seen.size(), test.creations + 1) << test.threads << " threads, " << test.creations << " made";
        KV::kvnPlatform::kvSetThreadCreationLimit(KV::kvnPlatform::kvNoThreadCreationLimit);
        KV::kvSetParallelThreadCount(0);
    }
}

TEST_F(kvWorkerPool, OneThreadKeepsEverythingOnTheCaller)
{
    KV::kvSetParallelThreadCount(1);
    const std::thread::id caller = std::this_thread::get_id();
    bool elsewhere = false;
    kvRunInParallel(1000, 1, [&](std::size_t, std::size_t) { elsewhere |= std::this_thread::get_id() != caller; });
    EXPECT_FALSE(elsewhere);
}

TEST_F(kvWorkerPool, CallsFromSeveralThreadsAndFromInsideWorkAllFinish)
{
    KV::kvSetParallelThreadCount(3);
    std::atomic<std::size_t> total{0};
    std::vector<std::thread> callers;
    for (int caller = 0; caller < 6; ++caller) {
        callers.emplace_back([&] {
            // Every outer run makes a call of its own while the workers may all be busy with outer runs.
            kvRunInParallel(12, 1, [&](std::size_t first, std::size_t last) {
                for (std::size_t index = first; index < last; ++index)
                    kvRunInParallel(100, 10, [&](std::size_t innerFirst, std::size_t innerLast) {
                        total += innerLast - innerFirst;
                    });
            });
        });
    }
    for (std::thread& caller : callers)
        caller.join();
    EXPECT_EQ(total.load(), 6u * 12u * 100u);
}

} // namespace
