// kvcThread and kvcThreadStoppable: start, joins with and without time-out, the registry and its
// report, priorities and affinity, the thread-local current record, and the mended lifetimes.
#include "System/kvThread.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "Base/kvStringPool.h"
#include "Log/kvLogCapture.h"
#include "platform/kvPlatformError.h"
#include "platform/kvPlatformSystem.h"

namespace {

using KV::kvcThread;
using KV::kvcThreadStoppable;
using KV::kvnTest::kvcLogCapture;

// A latch the routines wait on, so a test decides when a thread may end.
class kvcGate {
public:
    // Sets the flag under the mutex and only then notifies, so a waiter either finds it set or is
    // woken. Nothing sets it back: a gate opened once lets later waiters straight through.
    void open()
    {
        std::lock_guard<std::mutex> guard(mutex_);
        open_ = true;
        condition_.notify_all();
    }
    void wait()
    {
        // The predicate is tested before sleeping and after each wake-up, so a thread arriving
        // after the gate opened does not block, and a spurious wake-up does not let it out early.
        std::unique_lock<std::mutex> guard(mutex_);
        condition_.wait(guard, [this] { return open_; });
    }

private:
    std::mutex mutex_;
    std::condition_variable condition_;
    bool open_ = false;
};

// The fixed result 7 differs from the 0 and 99 the tests preset, so a join that wrote no exit code
// is noticed.
std::uint32_t waitAtGate(void* gate)
{
    static_cast<kvcGate*>(gate)->wait();
    return 7;
}

// The pointer itself is the value: tests cast an integer to a pointer, so 42 comes back as exit
// code 42. Nothing is dereferenced, which is why a null argument is fine here.
std::uint32_t returnArgument(void* argument)
{
    return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(argument));
}

// Log captures are installed before threads start: the log manager pointer is set while no other
// thread runs. With the slot allocated, threads log nothing of their own while they start.
class kvThreadWithSlot : public ::testing::Test {
protected:
    // Without the slot a starting thread logs a TLSSETVALUE failure, and the tests below that
    // compare the whole message list would find an extra line.
    void SetUp() override { ASSERT_EQ(0, KV::kvInitThreading()); }
    // A second shutdown gives -2, so a test on this fixture must not shut threading down itself.
    void TearDown() override { EXPECT_EQ(0, KV::kvShutdownThreading()); }
};

// Polls the finished flag instead of joining, so the thread has ended but its record still counts
// as unjoined. The loop has no limit: use it only for routines that end by themselves.
void waitUntilFinished(const kvcThread& thread)
{
    while ((thread.getFlags() & kvcThread::kvFlagFinished) == 0)
        kvcThread::yield();
}

TEST(kvThread, JoinGivesTheRoutinesResultAndTheRecordStartsAgain)
{
    kvcThread thread;
    ASSERT_EQ(0, thread.start("answer", &returnArgument, reinterpret_cast<void*>(std::uintptr_t {42})));
    EXPECT_NE(0u, thread.getThreadId());
    std::uint32_t exitCode = 0;
    ASSERT_EQ(0, thread.join(&exitCode));
    EXPECT_EQ(42u, exitCode);
    // Joining clears neither flag. A set finished flag therefore does not prevent the new start
    // below.
    EXPECT_EQ(kvcThread::kvFlagStarted | kvcThread::kvFlagFinished, thread.getFlags());
    EXPECT_EQ(nullptr, KV::kvFindThreadByName("answer"));

    // The same record under the same name must start again, and 43 must replace the 42 still held
    // in exitCode.
    ASSERT_EQ(0, thread.start("answer", &returnArgument, reinterpret_cast<void*>(std::uintptr_t {43})));
    ASSERT_EQ(0, thread.join(&exitCode));
    EXPECT_EQ(43u, exitCode);
}

TEST(kvThread, AThreadThatEndsAtOnceKeepsBothItsFlags)
{
    // A thread may end before start returns; its finished flag must survive start's own flag.
    kvcThread thread;
    // Whether the thread ends before start returns is up to the scheduler, so one round could miss
    // the overlap; a hundred make it likely to occur.
    for (int round = 0; round < 100; ++round) {
        ASSERT_EQ(0, thread.start("quick", &returnArgument, nullptr));
        ASSERT_EQ(0, thread.join());
        EXPECT_EQ(kvcThread::kvFlagStarted | kvcThread::kvFlagFinished, thread.getFlags()) << round;
    }
}

TEST(kvThread, StartWhileTheThreadRunsIsRefusedAndChangesNothing)
{
    kvcGate gate;
    kvcThread thread;
    // The closed gate guarantees that the thread is still running when the second start comes.
    ASSERT_EQ(0, thread.start("busy", &waitAtGate, &gate));
    const std::uint32_t threadId = thread.getThreadId();
    // The refusal is -9. The checks after it show that the id and the registry entry are as before
    // and that the refused name was not registered.
    EXPECT_EQ(-9, thread.start("other", &returnArgument, nullptr));
    EXPECT_EQ(threadId, thread.getThreadId());
    EXPECT_EQ(&thread, KV::kvFindThreadByName("busy"));
    EXPECT_EQ(nullptr, KV::kvFindThreadByName("other"));
    gate.open();
    std::uint32_t exitCode = 0;
    EXPECT_EQ(0, thread.join(&exitCode));
    EXPECT_EQ(7u, exitCode);
}

TEST(kvThread, StartAfterAnUnjoinedEndReleasesTheOldThread)
{
    kvcThread thread;
    ASSERT_EQ(0, thread.start("first", &returnArgument, reinterpret_cast<void*>(std::uintptr_t {1})));
    // The second start must meet a thread that has ended but was not joined. Without this wait it
    // could come while the routine still runs and be refused with -9.
    waitUntilFinished(thread);
    ASSERT_EQ(0, thread.start("second", &returnArgument, reinterpret_cast<void*>(std::uintptr_t {2})));
    std::uint32_t exitCode = 0;
    ASSERT_EQ(0, thread.join(&exitCode));
    // An exit code of 1 here would mean that the join had waited on the first thread's handle.
    EXPECT_EQ(2u, exitCode);
}

TEST(kvThread, TimedJoinOfARunningThreadTimesOutAndKeepsTheHandle)
{
    kvcGate gate;
    kvcThread thread;
    ASSERT_EQ(0, thread.start("slow", &waitAtGate, &gate));
    // The routine cannot return 99, so finding it again after the timed-out joins shows that they
    // left the output alone.
    std::uint32_t exitCode = 99;
    // A time-out of 0 only asks for the state, one of 20 really waits; both give -14 while the
    // gate is closed.
    EXPECT_EQ(-14, thread.join(&exitCode, 0));
    EXPECT_EQ(-14, thread.join(&exitCode, 20));
    EXPECT_EQ(99u, exitCode);
    gate.open();
    // The large time-out is only a ceiling: the join returns when the thread ends, and a slow
    // machine does not fail the test.
    EXPECT_EQ(0, thread.join(&exitCode, 60000));
    EXPECT_EQ(7u, exitCode);
    // The handle is gone: there is nothing left to wait for.
    kvcLogCapture capture;
    EXPECT_EQ(-2, thread.join(nullptr, 0));
    EXPECT_TRUE(capture.contains(KV::kvLogLevelError, "system call failed: WAITFORSINGLEOBJECT"));
}

TEST(kvThread, JoinOfARecordNeverStartedFailsAndIsLogged)
{
    kvcLogCapture capture;
    kvcThread thread;
    // With no handle to wait on the join fails with -2, which keeps it distinct from the -14 of a
    // time-out.
    EXPECT_EQ(-2, thread.join());
    EXPECT_TRUE(capture.contains(KV::kvLogLevelError, "system call failed: WAITFORSINGLEOBJECT"));
}

TEST(kvThread, WhenEitherOfTwoRecordsOfOneNameEndsTheNameIsGone)
{
    for (const bool firstEndsFirst : {true, false}) {
        kvcGate gates[2];
        kvcThread records[2];
        ASSERT_EQ(0, records[0].start("shared", &waitAtGate, &gates[0]));
        ASSERT_EQ(0, records[1].start("shared", &waitAtGate, &gates[1]));
        EXPECT_EQ(&records[1], KV::kvFindThreadByName("shared")) << "the latest start names the entry";
        const int early = firstEndsFirst ? 0 : 1;
        gates[early].open();
        ASSERT_EQ(0, records[early].join());
        EXPECT_EQ(nullptr, KV::kvFindThreadByName("shared")) << "first ends first: " << firstEndsFirst;
        gates[1 - early].open();
        ASSERT_EQ(0, records[1 - early].join());
        EXPECT_EQ(nullptr, KV::kvFindThreadByName("shared"));
    }
}

TEST(kvThread, AnEndingRecordRemovesTheEntryOfALaterStartOfItsName)
{
    kvcGate olderGate;
    kvcGate laterGate;
    auto older = std::make_unique<kvcThread>();
    kvcThread later;
    ASSERT_EQ(0, older->start("shared", &waitAtGate, &olderGate));
    ASSERT_EQ(0, later.start("shared", &waitAtGate, &laterGate));
    olderGate.open();
    ASSERT_EQ(0, older->join());
    older.reset();
    EXPECT_EQ(nullptr, KV::kvFindThreadByName("shared")) << "the ended record's name stayed registered";
    // The later record runs on unregistered; a new start of the name registers again.
    kvcGate newestGate;
    kvcThread newest;
    ASSERT_EQ(0, newest.start("shared", &waitAtGate, &newestGate));
    EXPECT_EQ(&newest, KV::kvFindThreadByName("shared"));
    laterGate.open();
    ASSERT_EQ(0, later.join());
    EXPECT_EQ(nullptr, KV::kvFindThreadByName("shared"));
    newestGate.open();
    ASSERT_EQ(0, newest.join());
    EXPECT_EQ(nullptr, KV::kvFindThreadByName("shared"));
}

TEST(kvThread, NamesAreFoundExactly)
{
    kvcGate gate;
    kvcThread thread;
    ASSERT_EQ(0, thread.start("Worker", &waitAtGate, &gate));
    EXPECT_EQ(&thread, KV::kvFindThreadByName("Worker"));
    // The lookup distinguishes upper and lower case, and a null name finds nothing.
    EXPECT_EQ(nullptr, KV::kvFindThreadByName("worker"));
    EXPECT_EQ(nullptr, KV::kvFindThreadByName(nullptr));
    gate.open();
    ASSERT_EQ(0, thread.join());
}

std::uint32_t throwStandard(void*)
{
    // The "%s" is there on purpose: if the text were used as a format, the logged line would no
    // longer match the expected one.
    throw std::runtime_error("boom 100%s");
}

std::uint32_t throwOther(void*)
{
    // An int has no message text, so the logged line ends after the thread name.
    throw 5;
}

TEST(kvThread, AnExceptionInTheRoutineIsLoggedAndEndsTheThreadWithZero)
{
    struct Row {
        kvcThread::kvRoutine routine;
        const char* expectedLine;
    };
    const Row rows[] = {
        {&throwStandard, "Exception in thread [name:thrower]: boom 100%s"},
        {&throwOther, "Exception in thread [name:thrower]"},
    };
    for (const Row& row : rows) {
        // A new capture for each row keeps the lines of one row from satisfying the next.
        kvcLogCapture capture;
        kvcThread thread;
        ASSERT_EQ(0, thread.start("thrower", row.routine, nullptr));
        std::uint32_t exitCode = 99;
        ASSERT_EQ(0, thread.join(&exitCode));
        EXPECT_EQ(0u, exitCode);
        EXPECT_EQ(nullptr, KV::kvFindThreadByName("thrower"));
        // Whole lines are compared because the second expected line is also the beginning of the
        // first. They are searched for, not counted, since threads started without the slot log a
        // line of their own.
        const std::vector<std::string> messages = capture.messages();
        EXPECT_NE(messages.end(), std::find(messages.begin(), messages.end(), row.expectedLine)) << row.expectedLine;
    }
}

TEST_F(kvThreadWithSlot, ReportListsTheRegisteredThreadsInNameOrder)
{
    struct Row {
        std::vector<std::string> names;
        std::vector<std::string> lines;
    };
    // No thread gives no heading, one gives the singular label and several the plural one. The
    // names start in the order c, a, b, so a report in start order would fail.
    const Row rows[] = {
        {{}, {}},
        {{"solo"}, {"INF_THREADSTILLRUNNING", "kvcThread\t- solo"}},
        {{"c", "a", "b"}, {"INF_THREADSSTILLRUNNING", "kvcThread\t- a", "kvcThread\t- b", "kvcThread\t- c"}},
    };
    for (const Row& row : rows) {
        kvcLogCapture capture;
        kvcGate gate;
        std::vector<std::unique_ptr<kvcThread>> threads;
        for (const std::string& name : row.names) {
            // Each record is allocated separately so that its address stays the same while the
            // vector grows; the registry hands out pointers to the records.
            threads.push_back(std::make_unique<kvcThread>());
            ASSERT_EQ(0, threads.back()->start(name.c_str(), &waitAtGate, &gate));
        }
        // All threads are held at the gate here, so none can leave the registry while the report
        // is made.
        KV::kvReportRunningThreads();
        EXPECT_EQ(row.lines, capture.messages());
        // One gate releases every thread of the row. It must open before the joins, which would
        // otherwise wait on threads that cannot end.
        gate.open();
        for (auto& thread : threads)
            ASSERT_EQ(0, thread->join());
    }
}

TEST_F(kvThreadWithSlot, KillIsRefusedAndTheThreadGoesOn)
{
    kvcLogCapture capture;
    kvcGate gate;
    kvcThread thread;
    ASSERT_EQ(0, thread.start("victim", &waitAtGate, &gate));
    {
        std::uint32_t exitCode = 99;
        // The refusal returns -1 and leaves the exit code at 99.
        EXPECT_EQ(-1, thread.kill(&exitCode));
        EXPECT_EQ(99u, exitCode);
        EXPECT_TRUE(capture.contains(KV::kvLogLevelError, "kvcThread::kill refused"));
    }
    EXPECT_EQ(&thread, KV::kvFindThreadByName("victim"));
    gate.open();
    // The usual result of 7 after the gate opens shows that the refused kill did not disturb the
    // routine.
    std::uint32_t exitCode = 0;
    EXPECT_EQ(0, thread.join(&exitCode));
    EXPECT_EQ(7u, exitCode);
}

struct kvSlowRoutine {
    kvcGate gate;
    // Atomic because the routine's thread writes it and the test thread reads it after the record
    // is gone, without an explicit join.
    std::atomic<bool> ended {false};
};

std::uint32_t endSlowly(void* argument)
{
    kvSlowRoutine* const routine = static_cast<kvSlowRoutine*>(argument);
    routine->gate.wait();
    // Set only after the gate opened and just before returning, so a true value means the routine
    // got to its end.
    routine->ended = true;
    return 0;
}

TEST(kvThread, DestroyingARecordWhoseThreadRunsWaitsForIt)
{
    kvSlowRoutine routine;
    kvcLogCapture capture;
    auto thread = std::make_unique<kvcThread>();
    ASSERT_EQ(0, thread->start("outlived", &endSlowly, &routine));
    std::thread opener([&routine] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        routine.gate.open();
    });
    thread.reset();
    EXPECT_TRUE(routine.ended) << "the record went while its thread still ran";
    opener.join();
    EXPECT_EQ(nullptr, KV::kvFindThreadByName("outlived"));
    const std::vector<std::string> messages = capture.messages();
    EXPECT_EQ(1, std::count(messages.begin(), messages.end(), "ERR_THREADSTILLRUNNING"))
        << "without a pool the id alone is the line";
}

// Destroys a record while its thread still runs, with the given pool text for the destructor's
// line; gives the lines logged and the thread's id.
std::vector<std::string> linesOfARecordDestroyedWhileRunning(const char* stillRunningText, std::uint32_t& threadId)
{
    KV::kvcStringPool pool;
    pool.addLanguage("en");
    pool.setCurrentLanguage("en");
    pool.addLabel("en", "INF_THREADSTILLRUNNING", "one thread %s still runs %d%%");
    pool.addLabel("en", "ERR_THREADSTILLRUNNING", stillRunningText);
    KV::kvcStringPool* const previousPool = KV::kvSetMessagePool(&pool);
    kvcLogCapture capture;
    {
        kvSlowRoutine routine;
        auto thread = std::make_unique<kvcThread>();
        EXPECT_EQ(0, thread->start("pooled", &endSlowly, &routine));
        threadId = thread->getThreadId();
        KV::kvReportRunningThreads();
        std::thread opener([&routine] {
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            routine.gate.open();
        });
        thread.reset();
        opener.join();
    }
    KV::kvSetMessagePool(previousPool);
    return capture.messages();
}

TEST_F(kvThreadWithSlot, PoolTextsInThreadLinesAreNeverFormats)
{
    std::uint32_t threadId = 0;
    const std::vector<std::string> messages =
        linesOfARecordDestroyedWhileRunning("record %s of a running thread %n goes", threadId);
    ASSERT_EQ(3u, messages.size());
    EXPECT_EQ("one thread %s still runs %d%%", messages[0]);
    EXPECT_EQ("kvcThread\t- pooled", messages[1]);
    EXPECT_EQ("ERR_THREADSTILLRUNNING", messages[2]) << "a text whose conversions do not fit gives the id";
}

TEST_F(kvThreadWithSlot, TheStillRunningTextFormatsTheHandleAndTheThreadId)
{
    std::uint32_t threadId = 0;
    const std::vector<std::string> messages =
        linesOfARecordDestroyedWhileRunning("thread %p (id %u) still runs", threadId);
    ASSERT_EQ(3u, messages.size());
    const std::string& line = messages[2];
    const std::string ending = " (id " + std::to_string(threadId) + ") still runs";
    ASSERT_GT(line.size(), std::string("thread ").size() + ending.size()) << line;
    EXPECT_EQ(0u, line.find("thread ")) << line;
    EXPECT_EQ(line.size() - ending.size(), line.rfind(ending)) << line;
    EXPECT_EQ(std::string::npos, line.find('%')) << line;
    EXPECT_EQ(std::string::npos, line.find("[handle:")) << "nothing is added after the text: " << line;
}

// Returns the priority read back and gives the setter's result separately, since -1 from the
// getter can be a level or a failure. The gate keeps the thread alive throughout: a joined thread
// has no priority to read. EXPECT is used because a fatal assertion needs a function returning
// void.
int priorityOfAThreadSetTo(int priority, int& setResult)
{
    kvcGate gate;
    kvcThread thread;
    EXPECT_EQ(0, thread.start("prioritised", &waitAtGate, &gate));
    setResult = thread.setPriority(priority);
    const int reached = thread.getPriority();
    gate.open();
    EXPECT_EQ(0, thread.join());
    return reached;
}

TEST(kvThread, LoweredPrioritiesReadBack)
{
    // Lowering is always allowed. Below normal reads back as -1, the same value as a failure.
    const int rows[][2] = {{0, 0}, {-1, -1}, {-2, -2}, {-3, -3}, {-9, -3}};
    for (const auto& row : rows) {
        // Preset to 1, so that the expected 0 must come from the call.
        int setResult = 1;
        EXPECT_EQ(row[1], priorityOfAThreadSetTo(row[0], setResult)) << row[0];
        EXPECT_EQ(0, setResult) << row[0];
    }
}

TEST(kvThread, RaisedPrioritiesReadBackWhereRightsAllow)
{
    int setResult = 0;
    const int reached = priorityOfAThreadSetTo(3, setResult);
    // A result of -2 alone does not skip the test: the platform error must also say access denied,
    // so other failures still count.
    if (setResult == -2 &&
        KV::kvnPlatform::kvIsErrorCondition(KV::kvnPlatform::kvLastError(),
                                            KV::kvnPlatform::kvErrorCondition::accessDenied))
        GTEST_SKIP() << "this user may not raise a thread's priority";
    EXPECT_EQ(3, reached);
    // Values above the range are held at its top, so 7 reads back as 3, just as -9 reads back as
    // -3 above.
    const int rows[][2] = {{1, 1}, {2, 2}, {3, 3}, {7, 3}};
    for (const auto& row : rows) {
        EXPECT_EQ(row[1], priorityOfAThreadSetTo(row[0], setResult)) << row[0];
        EXPECT_EQ(0, setResult) << row[0];
    }
}

TEST(kvThread, PriorityOfAJoinedThreadFailsAndIsLogged)
{
    kvcThread thread;
    ASSERT_EQ(0, thread.start("gone", &returnArgument, nullptr));
    ASSERT_EQ(0, thread.join());
    // Installed after the join, so the captured failures come from the two priority calls.
    kvcLogCapture capture;
    // A return of -1 is also the below-normal level; here it is the logged line that shows the
    // failure.
    EXPECT_EQ(-1, thread.getPriority());
    EXPECT_EQ(-2, thread.setPriority(0));
    EXPECT_TRUE(capture.contains(KV::kvLogLevelError, "system call failed: GetThreadPriority"));
    EXPECT_TRUE(capture.contains(KV::kvLogLevelError, "system call failed: SetThreadPriority"));
}

TEST(kvThread, AffinityTakesTheProcessorModulo32)
{
    kvcGate gate;
    kvcThread thread;
    ASSERT_EQ(0, thread.start("pinned", &waitAtGate, &gate));
    // Each successful call returns the mask that was in force before it, so asking for all
    // processors also reveals the original mask.
    const std::uint64_t allowed = thread.setAffinityMask(~std::uint64_t {0});
    if ((allowed & 0x3) != 0x3) {
        // The skip path must open the gate too, or this join would not return.
        gate.open();
        thread.join();
        GTEST_SKIP() << "processors 0 and 1 are not both available to this process";
    }
    EXPECT_EQ(0u, thread.setAffinityMask(0)) << "a zero mask does nothing";
    // 33 modulo 32 is 1, which sets mask 1 << 1 = 0x2. The next call returns that 0x2 as the
    // previous mask while setting 1 << 0 = 0x1, and the last one returns 0x1 while restoring the
    // original mask.
    EXPECT_NE(0u, thread.setAffinity(33));
    EXPECT_EQ(0x2u, thread.setAffinity(0)) << "processor 33 is processor 1";
    EXPECT_EQ(0x1u, thread.setAffinityMask(allowed));
    gate.open();
    ASSERT_EQ(0, thread.join());
    EXPECT_EQ(0u, thread.setAffinity(0)) << "a joined thread has no affinity";
}

struct kvSlotObservation {
    kvcThread* current = nullptr;
    // Starts as true so that the expected false must have been written by the observing thread.
    bool isMain = true;
};

// Has to run inside the started thread, because the current record is looked up for the calling
// thread. The test reads the results after the join.
std::uint32_t observeSlot(void* argument)
{
    kvSlotObservation* const observation = static_cast<kvSlotObservation*>(argument);
    observation->current = kvcThread::getCurrent();
    observation->isMain = KV::kvIsMainThread();
    return 0;
}

// The first part needs threading uninitialised, so every other test that initialises it must also
// shut it down.
TEST(kvThread, TheCurrentRecordNeedsThreadingInitialised)
{
    {
        // Before initialisation the slot is never touched: no record, a logged failure, no crash.
        kvcLogCapture capture;
        kvSlotObservation observation;
        kvcThread thread;
        ASSERT_EQ(0, thread.start("early", &observeSlot, &observation));
        ASSERT_EQ(0, thread.join());
        EXPECT_EQ(nullptr, observation.current);
        EXPECT_FALSE(observation.isMain);
        EXPECT_EQ(nullptr, kvcThread::getCurrent());
        // Without its record even the main thread is not recognised as such.
        EXPECT_FALSE(KV::kvIsMainThread());
        EXPECT_TRUE(capture.contains(KV::kvLogLevelError, "system call failed: TLSSETVALUE"));
    }
    ASSERT_EQ(0, KV::kvInitThreading());
    // Initialising binds the calling thread to the fixed main record.
    EXPECT_EQ(&KV::kvMainThreadRecord, kvcThread::getCurrent());
    EXPECT_TRUE(KV::kvIsMainThread());
    EXPECT_EQ(kvcThread::getCurrentThreadId(), KV::kvMainThreadRecord.getThreadId());
    {
        kvSlotObservation observation;
        kvcThread thread;
        ASSERT_EQ(0, thread.start("late", &observeSlot, &observation));
        ASSERT_EQ(0, thread.join());
        EXPECT_EQ(&thread, observation.current);
        EXPECT_FALSE(observation.isMain);
    }
    ASSERT_EQ(0, KV::kvShutdownThreading());
    EXPECT_EQ(nullptr, kvcThread::getCurrent());
    kvcLogCapture capture;
    // The first shutdown already gave the slot back, so the second has nothing to free and fails
    // with -2.
    EXPECT_EQ(-2, KV::kvShutdownThreading());
    EXPECT_TRUE(capture.contains(KV::kvLogLevelError, "system call failed: TlsFree"));
}

TEST(kvThread, ShutdownReportsTheThreadsStillRunning)
{
    ASSERT_EQ(0, KV::kvInitThreading());
    kvcLogCapture capture;
    kvcGate gate;
    kvcThread thread;
    ASSERT_EQ(0, thread.start("lingering", &waitAtGate, &gate));
    // Shutdown neither waits for the running thread nor fails because of it: it lists the thread
    // and returns 0, and the thread can still be joined afterwards.
    EXPECT_EQ(0, KV::kvShutdownThreading());
    EXPECT_EQ((std::vector<std::string> {"INF_THREADSTILLRUNNING", "kvcThread\t- lingering"}), capture.messages());
    gate.open();
    ASSERT_EQ(0, thread.join());
}

TEST(kvThread, PriorityNames)
{
    struct NameRow {
        int priority;
        const char* name;
        bool found;
    };
    const NameRow nameRows[] = {
        {3, "THREAD_PRIORITY_TIME_CRITICAL", true}, {-3, "THREAD_PRIORITY_IDLE", true},
        {-1, "THREAD_PRIORITY_BELOW_NORMAL", true}, {0, "THREAD_PRIORITY_NORMAL", true},
        {9, "THREAD_PRIORITY_UNKNOWN", false},
    };
    for (const NameRow& row : nameRows) {
        std::string name;
        EXPECT_EQ(row.found, KV::kvThreadPriorityName(row.priority, name)) << row.priority;
        // A miss still writes the output, with the UNKNOWN name.
        EXPECT_EQ(row.name, name) << row.priority;
    }
    struct ValueRow {
        const char* name;
        int priority;
        bool found;
    };
    const ValueRow valueRows[] = {
        {"THREAD_PRIORITY_HIGHEST", 2, true},        {"THREAD_PRIORITY_IDLE", -3, true},
        {"THREAD_PRIORITY_BELOW_NORMAL", -1, false}, {"THREAD_PRIORITY_UNKNOWN", -1, false},
        {"thread_priority_highest", -1, false},      {"", -1, false},
    };
    for (const ValueRow& row : valueRows) {
        // Preset to 77 to show that a failed lookup also writes its output, as -1.
        int priority = 77;
        EXPECT_EQ(row.found, KV::kvThreadPriorityFromName(row.name, priority)) << row.name;
        EXPECT_EQ(row.priority, priority) << row.name;
    }
}

// Counts its rounds into a member, and stops itself before that member goes.
class kvcCountingThread : public kvcThreadStoppable {
public:
    // Stopping in a base destructor would be too late: rounds_ would already be destroyed while
    // run might still append to it.
    ~kvcCountingThread() override { stop(); }
    std::uint32_t run(void* value) override
    {
        // The flag is read once per round, so a stop takes effect after at most the current round
        // and its short sleep.
        while (isRunning()) {
            rounds_.push_back(static_cast<int>(rounds_.size()));
            kvcThread::sleep(1);
        }
        return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(value));
    }
    std::size_t rounds() const { return rounds_.size(); }

private:
    std::vector<int> rounds_;
};

TEST(kvThreadStoppable, StopEndsTheRunAndGivesItsResult)
{
    kvcCountingThread thread;
    ASSERT_EQ(0, thread.start("counter", reinterpret_cast<void*>(std::uintptr_t {5})));
    // The flag is already set when start returns, whether or not run has been entered yet.
    EXPECT_TRUE(thread.isRunning());
    std::uint32_t exitCode = 0;
    // Stop clears the flag, waits for run to return and passes on its result, here the 5 given to
    // start.
    EXPECT_EQ(0, thread.stop(&exitCode));
    EXPECT_EQ(5u, exitCode);
    EXPECT_FALSE(thread.isRunning());
    EXPECT_EQ(nullptr, KV::kvFindThreadByName("counter"));
}

TEST(kvThreadStoppable, ARefusedStartLeavesTheRunningThreadAlone)
{
    kvcCountingThread thread;
    ASSERT_EQ(0, thread.start("counter", nullptr));
    // The flag must be left alone when the start is refused; clearing it would end the loop of the
    // thread already running.
    EXPECT_EQ(-9, thread.start("counter", nullptr));
    EXPECT_TRUE(thread.isRunning()) << "the refused start stopped the running thread";
    EXPECT_EQ(0, thread.stop());
}

TEST(kvThreadStoppable, DestroyingARunningThreadStopsItFirst)
{
    auto thread = std::make_unique<kvcCountingThread>();
    ASSERT_EQ(0, thread->start("counter", nullptr));
    // The registry entry is gone as soon as the destructor returns, which shows that it waited for
    // the thread's end.
    thread.reset();
    EXPECT_EQ(nullptr, KV::kvFindThreadByName("counter"));
}

// Leaves the stop to the base destructor; tells through its value once run has begun.
class kvcUnstoppedThread : public kvcThreadStoppable {
public:
    std::uint32_t run(void* value) override
    {
        static_cast<std::atomic<bool>*>(value)->store(true);
        while (isRunning())
            kvcThread::sleep(1);
        return 0;
    }
};

TEST(kvThreadStoppable, TheBaseDestructorStopsARunningThreadWithoutALine)
{
    kvcLogCapture capture;
    std::atomic<bool> runBegan {false};
    auto thread = std::make_unique<kvcUnstoppedThread>();
    ASSERT_EQ(0, thread->start("unstopped", &runBegan));
    while (!runBegan.load())
        kvcThread::yield();
    thread.reset();
    EXPECT_EQ(nullptr, KV::kvFindThreadByName("unstopped"));
    for (const KV::kvcLogRecord& record : capture.records_)
        EXPECT_EQ(std::string::npos, record.message.find("unstopped")) << record.message;
    EXPECT_FALSE(capture.contains(KV::kvLogLevelError, "ERR_THREADSTILLRUNNING"));
}

// Ignores the stop flag until its gate opens.
class kvcStubbornThread : public kvcThreadStoppable {
public:
    // This stop waits for run, so a test has to open the gate before the object goes. The gate is
    // a member and still exists at this point.
    ~kvcStubbornThread() override { stop(); }
    std::uint32_t run(void*) override
    {
        gate_.wait();
        return 3;
    }
    kvcGate gate_;
};

TEST(kvThreadStoppable, TimedStopOfAThreadThatDoesNotListenTimesOut)
{
    kvcStubbornThread thread;
    ASSERT_EQ(0, thread.start("stubborn", nullptr));
    EXPECT_EQ(-14, thread.stop(10));
    // The stop request stands although the wait timed out and run is still at its gate.
    EXPECT_FALSE(thread.isRunning());
    thread.gate_.open();
    // A timed-out stop can be repeated: the thread is still there to be joined, and this call
    // completes it.
    EXPECT_EQ(0, thread.stop(60000));
}

} // namespace
