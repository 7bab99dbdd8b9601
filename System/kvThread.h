// kvcThread: a named thread (routine, argument, priority, affinity), registered under its name while
// it runs; kvcThreadStoppable: a thread with a cooperative stop flag and a run operation; the
// process-wide thread registry, the thread-local current record and the priority names.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "platform/kvPlatformThread.h"

namespace KV {

class kvcThread {
public:
    using kvRoutine = std::uint32_t (*)(void* argument);

    enum kvFlags : std::uint32_t {
        kvFlagMainThread = 0x2,
        kvFlagStarted = 0x4,
        kvFlagFinished = 0x8,
        kvFlagAdopted = 0x10 // the handle is not owned
    };

    kvcThread() = default;
    // Waits for a thread that still runs (the waiting is logged), then releases the handle: it
    // joins as std::jthread's does, with no stop request. Nothing can end a thread from outside,
    // so a routine that never returns holds its owner here for good; end the routine (a stop
    // flag, then join) before the record goes.
    virtual ~kvcThread();
    kvcThread(const kvcThread&) = delete;
    kvcThread& operator=(const kvcThread&) = delete;

    // 0; -9 while the record's thread still runs; -2 when a system call fails.
    int start(const char* name, kvRoutine routine, void* argument);
    // 0 (the handle released, the record may start again); -1; -2 when the wait fails.
    int join(std::uint32_t* exitCode = nullptr);
    // As join; -14 when the thread has not ended within the time-out.
    int join(std::uint32_t* exitCode, std::uint32_t timeoutMilliseconds);
    // This system cannot end a thread from outside safely: always -1, logged; nothing changes.
    int kill(std::uint32_t* exitCode = nullptr);

    // -3..3; -1 also for a failure.
    int getPriority() const;
    // The priority is clamped to -3..3; -2 when the system call fails.
    int setPriority(int priority);
    // The previous mask, 0 on failure; processor modulo 32.
    std::uint64_t setAffinity(unsigned int processor);
    // A zero mask does nothing and gives 0.
    std::uint64_t setAffinityMask(std::uint64_t mask);

    std::uint32_t getThreadId() const { return threadId_; }
    std::uint32_t getFlags() const { return flags_.load(std::memory_order_acquire); }
    const std::string& getName() const { return name_; }
    // Makes the record stand for an already running thread, whose handle it does not own.
    int adoptCurrent(kvnPlatform::kvThreadHandle handle, std::uint32_t threadId);

    // The same on the calling thread; getCurrentPriority never logs.
    static int getCurrentPriority();
    static int setCurrentPriority(int priority);
    static std::uint64_t setCurrentAffinity(unsigned int processor);
    static std::uint64_t setCurrentAffinityMask(std::uint64_t mask);

    // The calling thread's record (none before kvInitThreading or on a foreign thread).
    static kvcThread* getCurrent();
    static std::uint32_t getCurrentThreadId();
    static void yield();
    static void sleep(std::uint32_t milliseconds);

protected:
    // A handle is held and its routine has not finished.
    bool threadStillRuns() const;

private:
    friend int kvInitThreading();

    void markMainThread() { flags_.fetch_or(kvFlagMainThread, std::memory_order_acq_rel); }
    static std::uint32_t threadMain(void* record);
    int waitAndRelease(std::uint32_t* exitCode, std::uint32_t timeoutMilliseconds, int timeoutResult);

    kvnPlatform::kvThreadHandle handle_ = nullptr;
    std::uint32_t threadId_ = 0;
    std::atomic<std::uint32_t> flags_ {0};
    kvRoutine routine_ = nullptr;
    void* argument_ = nullptr;
    std::string name_;
};

// A thread whose work is run(value), which polls isRunning() and returns once it is false.
// A subclass calls stop() in its own destructor, so that run never outlives the members it
// uses; the base destructor stops a thread still running only as the last resort.
class kvcThreadStoppable : public kvcThread {
public:
    kvcThreadStoppable() = default;
    ~kvcThreadStoppable() override;

    // The result of kvcThread::start; a refused start leaves the running thread alone.
    int start(const char* name, void* value);
    virtual std::uint32_t run(void* value) = 0;
    bool isRunning() const { return running_.load(std::memory_order_acquire); }
    // Clears the running flag, then joins.
    int stop(std::uint32_t* exitCode = nullptr);
    int stop(std::uint32_t timeoutMilliseconds);

private:
    static std::uint32_t stoppableMain(void* record);

    void* value_ = nullptr;
    std::atomic<bool> running_ {false};
    kvcThreadStoppable* owner_ = nullptr;
};

// The main thread's record, adopted by kvInitThreading.
extern kvcThread kvMainThreadRecord;

// Allocates the thread-local slot and adopts the calling thread as the main thread: 0, or -2.
int kvInitThreading();
// Reports the threads still registered, then frees the slot: 0, or -2.
int kvShutdownThreading();
kvcThread* kvFindThreadByName(const char* name);
// Info lines: a count line, then "kvcThread\t- <name>" per registered thread in name order.
void kvReportRunningThreads();
bool kvIsMainThread();
bool kvThreadPriorityName(int priority, std::string& name);
bool kvThreadPriorityFromName(const char* name, int& priority);
// threadId 0xFFFFFFFF names the calling thread.
void nameThreadForDebugger(std::uint32_t threadId, const char* name);

} // namespace KV
