// Platform threads: the start gate, waits and their time-outs, names, slots, and no use of an
// ended thread's id.
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/kvPlatformError.h"
#include "platform/kvPlatformThread.h"

#include <pthread.h>

using namespace KV::kvnPlatform;

namespace {

// Counts the runs of countRun across the whole program, so tests that look at it set it to 0
// first. It is atomic because the new threads write it while the test thread reads it.
std::atomic<int> routineRuns{0};

// The argument is not a pointer to anything: it carries the wanted exit code as a number. A thread
// created with 5 returns 5, and there is no memory to own or free.
std::uint32_t countRun(void* argument)
{
    ++routineRuns;
    return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(argument));
}

// Reads the name the kernel holds, so it needs the kernel's thread id and a thread that has not
// ended yet. If the entry cannot be opened, the result is an empty string.
std::string threadNameOf(std::uint32_t threadId)
{
    std::ifstream comm("/proc/self/task/" + std::to_string(threadId) + "/comm");
    std::string name;
    std::getline(comm, name);
    return name;
}

// Returns a thread that has not begun to run. The caller has to resume it and close the handle.
kvThreadHandle createThread(std::uint32_t exitCode, std::uint32_t& threadId)
{
    kvThreadHandle handle = nullptr;
    EXPECT_TRUE(
        kvCreateSuspendedThread(&countRun, reinterpret_cast<void*>(std::uintptr_t{exitCode}), handle, threadId));
    return handle;
}

} // namespace

TEST(PlatformThread, ACreatedThreadRunsOnlyOnceResumed)
{
    routineRuns = 0;
    std::uint32_t threadId = 0;
    kvThreadHandle handle = createThread(5, threadId);
    ASSERT_NE(nullptr, handle);
    EXPECT_NE(0u, threadId);
    EXPECT_NE(kvCurrentThreadId(), threadId);
    // The wait gives a thread that started too early the time to run, so the zero count on the
    // next line means something.
    EXPECT_EQ(kvWaitResult::timedOut, kvWaitForThread(handle, 30));
    EXPECT_EQ(0, routineRuns.load());
    std::uint32_t exitCode = 0;
    ASSERT_TRUE(kvGetThreadExitCode(handle, exitCode));
    // Asking for the exit code before the end succeeds and gives the marker value, not an error.
    EXPECT_EQ(kvStillActive, exitCode);

    ASSERT_TRUE(kvResumeThread(handle));
    EXPECT_EQ(kvWaitResult::ended, kvWaitForThread(handle, kvInfiniteWait));
    EXPECT_EQ(kvWaitResult::ended, kvWaitForThread(handle, 0)) << "an end stays seen";
    ASSERT_TRUE(kvGetThreadExitCode(handle, exitCode));
    // The 5 has gone through the argument of countRun and come back as its return value.
    EXPECT_EQ(5u, exitCode);
    EXPECT_EQ(1, routineRuns.load());
    EXPECT_TRUE(kvCloseThreadHandle(handle));
}

TEST(PlatformThread, SeveralThreadsMayWaitForOneEnd)
{
    std::uint32_t threadId = 0;
    kvThreadHandle handle = createThread(1, threadId);
    std::atomic<int> ended{0};
    std::vector<std::thread> waiters;
    // The waiters are made while the thread is still suspended, so it cannot end before all three
    // exist.
    for (int index = 0; index < 3; ++index)
        waiters.emplace_back([&] {
            if (kvWaitForThread(handle, kvInfiniteWait) == kvWaitResult::ended)
                ++ended;
        });
    ASSERT_TRUE(kvResumeThread(handle));
    // The waiters use the handle and the counter by reference, so they are joined before the count
    // is read and the handle closed.
    for (std::thread& waiter : waiters)
        waiter.join();
    EXPECT_EQ(3, ended.load());
    EXPECT_TRUE(kvCloseThreadHandle(handle));
}

TEST(PlatformThread, WaitsThatCouldNeverEndFail)
{
    // A thread that waits for itself could never see its own end, so this must fail at once, even
    // with a zero time-out.
    EXPECT_EQ(kvWaitResult::failed, kvWaitForThread(kvCurrentThreadHandle(), 0));
    EXPECT_EQ(kvWaitResult::failed, kvWaitForThread(nullptr, 0));
    EXPECT_TRUE(kvIsErrorCondition(kvLastError(), kvErrorCondition::invalidArgument));
    EXPECT_TRUE(kvCloseThreadHandle(kvCurrentThreadHandle())) << "the pseudo handle is never released";
}

TEST(PlatformThread, AClosedRunningThreadGoesOnByItself)
{
    routineRuns = 0;
    std::uint32_t threadId = 0;
    kvThreadHandle handle = createThread(0, threadId);
    ASSERT_TRUE(kvResumeThread(handle));
    EXPECT_TRUE(kvCloseThreadHandle(handle));
    // With the handle closed there is nothing left to wait on, so the counter is polled. It is a
    // global, so the thread can still write to it after this test's locals are gone.
    while (routineRuns.load() == 0)
        kvYieldThread();
}

TEST(PlatformThread, AnEndedThreadsIdIsNeverUsed)
{
    std::uint32_t threadId = 0;
    kvThreadHandle handle = createThread(0, threadId);
    ASSERT_TRUE(kvResumeThread(handle));
    // The handle stays open after the end, but the system may give the thread's id to a new
    // thread. The three calls below must therefore fail, or they could change a stranger's
    // priority or processors.
    ASSERT_EQ(kvWaitResult::ended, kvWaitForThread(handle, kvInfiniteWait));
    int level = 0;
    std::uint64_t previousMask = 0;
    EXPECT_FALSE(kvGetThreadPriority(handle, level));
    EXPECT_FALSE(kvSetThreadPriority(handle, kvThreadPriorityLowest));
    EXPECT_FALSE(kvSetThreadAffinityMask(handle, 1, previousMask));
    EXPECT_TRUE(kvCloseThreadHandle(handle));
}

TEST(PlatformThread, NamesAreCutToWhatTheSystemKeeps)
{
    // Linux keeps 16 bytes for a thread name including the terminating zero, so 15 characters
    // remain. The second row fits exactly, and the third is cut after its fifteenth character.
    const struct {
        const char* name;
        const char* kept;
    } rows[] = {
        {"worker", "worker"},
        {"exactly15bytes!", "exactly15bytes!"},
        {"a-much-longer-thread-name", "a-much-longer-t"},
    };
    for (const auto& row : rows) {
        std::string ownName;
        std::uint32_t otherId = 0;
        // The thread reads its name itself before it ends, because its entry under /proc goes away
        // with it. The test thread looks at the copy only after joining.
        std::thread other([&] {
            ASSERT_TRUE(kvSetThreadName(kvCurrentThreadId(), row.name));
            ownName = threadNameOf(kvCurrentThreadId());
        });
        other.join();
        EXPECT_EQ(row.kept, ownName);

        kvThreadHandle handle = createThread(0, otherId);
        // Here the name is set from outside while the thread is still suspended, so naming must
        // not depend on its function having begun.
        ASSERT_TRUE(kvSetThreadName(otherId, row.name));
        EXPECT_EQ(row.kept, threadNameOf(otherId));
        ASSERT_TRUE(kvResumeThread(handle));
        ASSERT_EQ(kvWaitResult::ended, kvWaitForThread(handle, kvInfiniteWait));
        EXPECT_TRUE(kvCloseThreadHandle(handle));
    }
}

TEST(PlatformThread, SlotsHoldOneValuePerThreadAndTheInvalidSlotIsNeverUsed)
{
    // The address serves only as a value that is not null; nothing reads through it.
    EXPECT_FALSE(kvSetThreadSlotValue(kvInvalidThreadSlot, &routineRuns));
    EXPECT_EQ(nullptr, kvGetThreadSlotValue(kvInvalidThreadSlot));
    EXPECT_FALSE(kvFreeThreadSlot(kvInvalidThreadSlot));

    std::uint32_t slot = kvInvalidThreadSlot;
    ASSERT_TRUE(kvAllocateThreadSlot(slot));
    ASSERT_NE(kvInvalidThreadSlot, slot);
    int value = 0;
    ASSERT_TRUE(kvSetThreadSlotValue(slot, &value));
    // Starts as a non-null pointer, so a null result shows that the other thread really read its
    // own empty slot.
    void* seenByOther = &value;
    std::thread([&] { seenByOther = kvGetThreadSlotValue(slot); }).join();
    EXPECT_EQ(nullptr, seenByOther);
    EXPECT_EQ(&value, kvGetThreadSlotValue(slot));
    EXPECT_TRUE(kvFreeThreadSlot(slot));
}

TEST(PlatformThread, AStartedThreadRunsItsFunctionAndIsJoined)
{
    std::atomic<int> runs{0};
    {
        kvcJoinableThread thread;
        EXPECT_FALSE(thread.joinable());
        ASSERT_TRUE(kvStartThread([&runs] { ++runs; }, thread));
        EXPECT_TRUE(thread.joinable());
        // Moving hands over the duty to join: the source is no longer joinable, and only the new
        // object may be joined.
        kvcJoinableThread moved(std::move(thread));
        EXPECT_FALSE(thread.joinable());
        moved.join();
        EXPECT_FALSE(moved.joinable());
        EXPECT_EQ(1, runs.load());
        // A joined object can be used again for a new thread. This one is left unjoined on
        // purpose, so the end of the block has to join it. The counter is declared outside the
        // block and outlives the thread.
        ASSERT_TRUE(kvStartThread([&runs] { ++runs; }, moved));
    }
    EXPECT_EQ(2, runs.load()) << "destroying the thread joins it";
}

// The seam fails creations as the system does at its limit: a value and a last error, for every way of
// making a thread, and nothing is run.
TEST(PlatformThread, CreationsBeyondTheLimitFailAsValues)
{
    std::atomic<int> runs{0};
    // Two creations are let through and the third fails.
    kvSetThreadCreationLimit(2);
    kvcJoinableThread first;
    kvcJoinableThread second;
    kvcJoinableThread third;
    EXPECT_TRUE(kvStartThread([&runs] { ++runs; }, first));
    EXPECT_TRUE(kvStartThread([&runs] { ++runs; }, second));
    // Clearing the last error first ensures that a value found afterwards comes from the failed
    // creation.
    kvSetLastError(0);
    EXPECT_FALSE(kvStartThread([&runs] { ++runs; }, third));
    EXPECT_NE(0, kvLastError());
    EXPECT_FALSE(third.joinable());
    kvThreadHandle handle = nullptr;
    std::uint32_t threadId = 0;
    // The other way of making a thread must run into the same limit.
    EXPECT_FALSE(kvCreateSuspendedThread(&countRun, nullptr, handle, threadId));
    kvSetThreadCreationLimit(kvNoThreadCreationLimit);
    first.join();
    second.join();
    EXPECT_EQ(2, runs.load());
    // After the limit is lifted, the object from the failed attempt can still take a thread. The
    // final count of 3 is two early runs and this one, so the failed attempt ran nothing.
    EXPECT_TRUE(kvStartThread([&runs] { ++runs; }, third));
    third.join();
    EXPECT_EQ(3, runs.load());
}

// What a memory plan counts for each thread is what a thread made here really maps for its stack.
TEST(PlatformThread, StackSizeIsWhatAThreadsStackTakes)
{
    // Stays 0 if the thread cannot read its attributes, and the comparison at the end then fails.
    std::size_t taken = 0;
    kvcJoinableThread thread;
    ASSERT_TRUE(kvStartThread(
        [&taken] {
            pthread_attr_t attributes;
            std::size_t stackSize = 0;
            std::size_t guardSize = 0;
            if (pthread_getattr_np(pthread_self(), &attributes) != 0)
                return;
            pthread_attr_getstacksize(&attributes, &stackSize);
            pthread_attr_getguardsize(&attributes, &guardSize);
            pthread_attr_destroy(&attributes);
            // The guard area is counted along with the stack, because kvThreadStackSize has to
            // cover both.
            taken = stackSize + guardSize;
        },
        thread));
    thread.join();
    EXPECT_EQ(kvThreadStackSize(), taken);
}

TEST(PlatformThread, UsableProcessorsFollowTheAffinityMask)
{
    std::uint64_t allowed = 0;
    // Asks for all 64 processors of the mask and receives the previous mask in the same call. That
    // mask is needed later to put the thread back.
    ASSERT_TRUE(kvSetThreadAffinityMask(kvCurrentThreadHandle(), ~std::uint64_t{0}, allowed));
    const int all = kvUsableProcessorCount();
    std::uint64_t ignored = 0;
    // Keeps only the lowest set bit. For a mask of 1100 in binary, ~allowed + 1 ends in 0100, and
    // the AND gives 0100. The one processor chosen is thus one the thread was allowed to use.
    ASSERT_TRUE(kvSetThreadAffinityMask(kvCurrentThreadHandle(), allowed & (~allowed + 1), ignored));
    const int one = kvUsableProcessorCount();
    // The old mask is restored before the results are checked, since later tests may run on this
    // same thread.
    ASSERT_TRUE(kvSetThreadAffinityMask(kvCurrentThreadHandle(), allowed, ignored));
    EXPECT_GE(all, 1);
    EXPECT_EQ(one, 1);
}
