// Named threads on the platform's threads, the registry of running threads, the thread-local
// current record and the priority names.
#include "System/kvThread.h"

#include <exception>
#include <map>

#include "Base/kvStringTools.h"
#include "Log/kvLog.h"
#include "System/kvCriticalSection.h"
#include "platform/kvPlatformCrash.h"
#include "platform/kvPlatformDebugOutput.h"
#include "platform/kvPlatformError.h"

namespace KV {

// Runs named threads whose records carry the thread's handle, flags, routine and name, and keeps a
// locked registry from name to record for threads that have not ended. Starting creates the thread
// suspended, fills in and registers its record, then resumes it; the thread's entry function
// stores the record in a thread-local slot, runs the routine, unregisters and sets the finished
// flag last. Joining waits and releases the handle, after which the record can start again. The
// stoppable variant layers a running flag on this, which its work polls and stopping clears before
// the join. Threading must be initialised first, because that allocates the slot.
kvcThread kvMainThreadRecord;

namespace {

// Never destroyed: a thread may still end, and unregister, while the process exits.
struct kvcThreadRegistry {
    kvcCriticalSection lock;
    std::map<std::string, kvcThread*> threads;
};

kvcThreadRegistry& threadRegistry()
{
    // Built by the first caller; the language makes concurrent first calls wait until the one
    // construction is done.
    static kvcThreadRegistry* const registry = new kvcThreadRegistry;
    return *registry;
}

// The map is reached through this holder, so each access happens with the lock held for the
// holder's lifetime. Keep it in a small scope, since starting and ending threads wait for the same
// lock.
class kvcThreadRegistryLock {
public:
    kvcThreadRegistryLock()
        : registry_(threadRegistry())
        , hold_(registry_.lock)
    {
    }

    std::map<std::string, kvcThread*>& threads() { return registry_.threads; }

private:
    // Must stay declared before hold_: members are initialised in declaration order, and hold_
    // locks through this reference.
    kvcThreadRegistry& registry_;
    kvcCriticalSectionScope hold_;
};

// Removes the entry of that name whichever record it names by then: of two records started under
// one name, the first to end takes the name away. An entry never outlives the thread it names,
// since it is made only for a thread that runs and every thread removes its name at its end.
void unregisterName(const std::string& name)
{
    kvcThreadRegistryLock lock;
    lock.threads().erase(name);
}

// Holds the invalid value until kvInitThreading stores a real slot, and again after
// kvShutdownThreading. It is atomic because threads read it while start-up or shutdown may change
// it.
std::atomic<std::uint32_t> threadSlot {kvnPlatform::kvInvalidThreadSlot};

constexpr std::uint32_t callingThreadId = 0xFFFFFFFFu;

// Core priorities -3..3 and the levels they stand for.
constexpr int levelOfPriority[] = {
    kvnPlatform::kvThreadPriorityIdle,         kvnPlatform::kvThreadPriorityLowest,
    kvnPlatform::kvThreadPriorityBelowNormal,  kvnPlatform::kvThreadPriorityNormal,
    kvnPlatform::kvThreadPriorityAboveNormal,  kvnPlatform::kvThreadPriorityHighest,
    kvnPlatform::kvThreadPriorityTimeCritical,
};

int levelOfClampedPriority(int priority)
{
    const int clamped = priority < -3 ? -3 : (priority > 3 ? 3 : priority);
    // The offset 3 turns -3..3 into the indexes 0..6. A priority of 5 is clamped to 3 and takes
    // index 6, time critical; -1 takes index 2, below normal.
    return levelOfPriority[clamped + 3];
}

int priorityOfLevel(int level)
{
    // The inverse of levelOfClampedPriority: index 4 gives 1, above normal. The bound 7 must match
    // the length of levelOfPriority.
    for (int index = 0; index < 7; ++index) {
        if (levelOfPriority[index] == level)
            return index - 3;
    }
    // A level outside the table gives the same -1 as below normal, so callers cannot tell the two
    // apart.
    return -1;
}

int setPriorityOf(kvnPlatform::kvThreadHandle handle, int priority)
{
    if (!kvnPlatform::kvSetThreadPriority(handle, levelOfClampedPriority(priority))) {
        KV_LOG_SYSTEM_ERROR("SetThreadPriority", kvnPlatform::kvLastError());
        return -2;
    }
    return 0;
}

std::uint64_t setAffinityMaskOf(kvnPlatform::kvThreadHandle handle, std::uint64_t mask)
{
    std::uint64_t previousMask = 0;
    // A zero mask is turned away before the system call. As 0 is also the failure result, a caller
    // sees both cases alike.
    if (mask == 0 || !kvnPlatform::kvSetThreadAffinityMask(handle, mask, previousMask))
        return 0;
    return previousMask;
}

std::uint64_t maskOfProcessor(unsigned int processor)
{
    // The shifted one is 64 bits wide, but the modulo keeps the bit within 0..31: processor 3
    // gives mask 8, and processor 33 wraps to bit 1, mask 2.
    return std::uint64_t {1} << (processor % 32);
}

const std::map<std::string, int>& priorityNames()
{
    // -1 stands both for below normal and for a priority without a name.
    static const std::map<std::string, int> names = {
        {"THREAD_PRIORITY_UNKNOWN", -1},      {"THREAD_PRIORITY_IDLE", -3},         {"THREAD_PRIORITY_LOWEST", -2},
        {"THREAD_PRIORITY_BELOW_NORMAL", -1}, {"THREAD_PRIORITY_NORMAL", 0},        {"THREAD_PRIORITY_ABOVE_NORMAL", 1},
        {"THREAD_PRIORITY_HIGHEST", 2},       {"THREAD_PRIORITY_TIME_CRITICAL", 3},
    };
    return names;
}

} // namespace

kvcThread::~kvcThread()
{
    if (handle_ == nullptr || (getFlags() & kvFlagAdopted) != 0)
        return;
    if ((getFlags() & kvFlagFinished) == 0) {
        // The thread still uses this record: wait for it rather than leave it a freed one.
        KV_LOG(kvLogLevelError, kvMessageFormat("ERR_THREADSTILLRUNNING", "%p %u"), static_cast<void*>(handle_),
               threadId_);
        if (kvnPlatform::kvWaitForThread(handle_, kvnPlatform::kvInfiniteWait) == kvnPlatform::kvWaitResult::failed)
            KV_LOG_SYSTEM_ERROR("WAITFORSINGLEOBJECT", kvnPlatform::kvLastError());
    }
    if (!kvnPlatform::kvCloseThreadHandle(handle_))
        KV_LOG_SYSTEM_ERROR("CloseHandle", kvnPlatform::kvLastError());
    handle_ = nullptr;
}

bool kvcThread::threadStillRuns() const
{
    // The finished flag alone is not enough: a record that never started has it clear too, and the
    // null handle tells that case apart.
    return handle_ != nullptr && (getFlags() & kvFlagFinished) == 0;
}

int kvcThread::start(const char* name, kvRoutine routine, void* argument)
{
    if (handle_ != nullptr) {
        if (threadStillRuns())
            return -9;
        const bool closed = kvnPlatform::kvCloseThreadHandle(handle_);
        handle_ = nullptr;
        if (!closed) {
            KV_LOG_SYSTEM_ERROR("CloseHandle", kvnPlatform::kvLastError());
            return -2;
        }
    }
    name_ = name != nullptr ? name : "";
    routine_ = routine;
    argument_ = argument;
    flags_.fetch_and(~static_cast<std::uint32_t>(kvFlagFinished | kvFlagStarted), std::memory_order_acq_rel);

    kvnPlatform::kvThreadHandle handle = nullptr;
    std::uint32_t threadId = 0;
    if (!kvnPlatform::kvCreateSuspendedThread(&kvcThread::threadMain, this, handle, threadId)) {
        KV_LOG_SYSTEM_ERROR("CreateThread", kvnPlatform::kvLastError());
        return -2;
    }
    handle_ = handle;
    threadId_ = threadId;
    {
        kvcThreadRegistryLock lock;
        lock.threads()[name_] = this;
    }
    // Set while the thread still waits at its gate, so its end can never be overwritten.
    flags_.fetch_or(kvFlagStarted, std::memory_order_acq_rel);
    if (!kvnPlatform::kvResumeThread(handle_)) {
        const int errorCode = kvnPlatform::kvLastError();
        unregisterName(name_);
        flags_.fetch_and(~static_cast<std::uint32_t>(kvFlagStarted), std::memory_order_acq_rel);
        KV_LOG_SYSTEM_ERROR("ResumeThread", errorCode);
        return -2;
    }
    return 0;
}

std::uint32_t kvcThread::threadMain(void* parameter)
{
    kvcThread* const record = static_cast<kvcThread*>(parameter);
    // A stack overflow of this thread is reported only from a signal stack of its own.
    if (!kvnPlatform::kvInstallAlternateSignalStack())
        KV_LOG_SYSTEM_ERROR("sigaltstack", kvnPlatform::kvLastError());
    if (!kvnPlatform::kvSetThreadSlotValue(threadSlot.load(std::memory_order_acquire), record))
        KV_LOG_SYSTEM_ERROR("TLSSETVALUE", kvnPlatform::kvLastError());
    if (!record->name_.empty() && kvnPlatform::kvIsDebuggerAttached())
        nameThreadForDebugger(callingThreadId, record->name_.c_str());

    std::uint32_t exitCode = 0;
    try {
        exitCode = record->routine_(record->argument_);
    } catch (const std::exception& exception) {
        KV_LOG(kvLogLevelError, "Exception in thread [name:%s]: %s", record->name_.c_str(), exception.what());
    } catch (...) {
        KV_LOG(kvLogLevelError, "Exception in thread [name:%s]", record->name_.c_str());
    }
    kvnPlatform::kvRemoveAlternateSignalStack();
    record->routine_ = nullptr;
    record->argument_ = nullptr;
    unregisterName(record->name_);
    // The last touch of the record: once finished is seen, its owner may start or destroy it.
    record->flags_.fetch_or(kvFlagFinished, std::memory_order_acq_rel);
    return exitCode;
}

// Shared by both joins and through them by both stops. The handle is released just on the path
// that returns 0; after a time-out or a failure it is kept, so the caller can join again.
int kvcThread::waitAndRelease(std::uint32_t* exitCode, std::uint32_t timeoutMilliseconds, int timeoutResult)
{
    switch (kvnPlatform::kvWaitForThread(handle_, timeoutMilliseconds)) {
    case kvnPlatform::kvWaitResult::ended:
        break;
    case kvnPlatform::kvWaitResult::timedOut:
        return timeoutResult;
    case kvnPlatform::kvWaitResult::failed:
        KV_LOG_SYSTEM_ERROR("WAITFORSINGLEOBJECT", kvnPlatform::kvLastError());
        return -2;
    }
    // The exit code has to be read while the handle is still open.
    if (exitCode != nullptr && !kvnPlatform::kvGetThreadExitCode(handle_, *exitCode))
        return -1;
    // A failed close is logged but the join still counts as done, because the thread has ended.
    if (!kvnPlatform::kvCloseThreadHandle(handle_))
        KV_LOG_SYSTEM_ERROR("CloseHandle", kvnPlatform::kvLastError());
    handle_ = nullptr;
    return 0;
}

int kvcThread::join(std::uint32_t* exitCode)
{
    // The wait has no limit, so the time-out result is merely a filler.
    return waitAndRelease(exitCode, kvnPlatform::kvInfiniteWait, -1);
}

int kvcThread::join(std::uint32_t* exitCode, std::uint32_t timeoutMilliseconds)
{
    return waitAndRelease(exitCode, timeoutMilliseconds, -14);
}

int kvcThread::kill(std::uint32_t*)
{
    // Ending a thread from outside would leave its locks held and its memory half-changed.
    KV_LOG(kvLogLevelError, "kvcThread::kill refused: threads cannot be ended from outside here [name:%s]",
           name_.c_str());
    return -1;
}

int kvcThread::getPriority() const
{
    int level = 0;
    if (!kvnPlatform::kvGetThreadPriority(handle_, level)) {
        KV_LOG_SYSTEM_ERROR("GetThreadPriority", kvnPlatform::kvLastError());
        return -1;
    }
    return priorityOfLevel(level);
}

int kvcThread::setPriority(int priority)
{
    return setPriorityOf(handle_, priority);
}

std::uint64_t kvcThread::setAffinity(unsigned int processor)
{
    return setAffinityMaskOf(handle_, maskOfProcessor(processor));
}

std::uint64_t kvcThread::setAffinityMask(std::uint64_t mask)
{
    return setAffinityMaskOf(handle_, mask);
}

int kvcThread::adoptCurrent(kvnPlatform::kvThreadHandle handle, std::uint32_t threadId)
{
    // Set before the handle is stored, so the destructor never takes this handle for one it must
    // close.
    flags_.fetch_or(kvFlagAdopted, std::memory_order_acq_rel);
    handle_ = handle;
    threadId_ = threadId;
    // The slot belongs to the calling thread, so this must be called on the very thread that the
    // handle and id describe.
    if (!kvnPlatform::kvSetThreadSlotValue(threadSlot.load(std::memory_order_acquire), this)) {
        KV_LOG_SYSTEM_ERROR("TlsSetValue", kvnPlatform::kvLastError());
        return -2;
    }
    return 0;
}

int kvcThread::getCurrentPriority()
{
    int level = 0;
    if (!kvnPlatform::kvGetThreadPriority(kvnPlatform::kvCurrentThreadHandle(), level))
        return -1;
    return priorityOfLevel(level);
}

int kvcThread::setCurrentPriority(int priority)
{
    return setPriorityOf(kvnPlatform::kvCurrentThreadHandle(), priority);
}

std::uint64_t kvcThread::setCurrentAffinity(unsigned int processor)
{
    return setAffinityMaskOf(kvnPlatform::kvCurrentThreadHandle(), maskOfProcessor(processor));
}

std::uint64_t kvcThread::setCurrentAffinityMask(std::uint64_t mask)
{
    return setAffinityMaskOf(kvnPlatform::kvCurrentThreadHandle(), mask);
}

kvcThread* kvcThread::getCurrent()
{
    // Both places that fill the slot store a kvcThread pointer, so this cast back is exact for
    // derived records too.
    return static_cast<kvcThread*>(kvnPlatform::kvGetThreadSlotValue(threadSlot.load(std::memory_order_acquire)));
}

std::uint32_t kvcThread::getCurrentThreadId()
{
    return kvnPlatform::kvCurrentThreadId();
}

void kvcThread::yield()
{
    kvnPlatform::kvYieldThread();
}

void kvcThread::sleep(std::uint32_t milliseconds)
{
    kvnPlatform::kvSleepMilliseconds(milliseconds);
}

kvcThreadStoppable::~kvcThreadStoppable()
{
    // Too late for a subclass's members, which are gone by now; the record itself is still whole.
    if (threadStillRuns())
        stop();
}

int kvcThreadStoppable::start(const char* name, void* value)
{
    // Checked here as well as in the base start, because the writes below would otherwise change
    // the value and flag of a thread still at work.
    if (threadStillRuns())
        return -9;
    value_ = value;
    owner_ = this;
    // Raised before the thread exists. Raised afterwards, it could overwrite the false stored by a
    // run that had already returned, or make run see false on its first poll.
    running_.store(true, std::memory_order_release);
    const int result = kvcThread::start(name, &kvcThreadStoppable::stoppableMain, this);
    if (result != 0)
        running_.store(false, std::memory_order_release);
    return result;
}

std::uint32_t kvcThreadStoppable::stoppableMain(void* record)
{
    kvcThreadStoppable* const self = static_cast<kvcThreadStoppable*>(record);
    const std::uint32_t exitCode = self->owner_->run(self->value_);
    // Falls a little before the base sets its finished flag, so isRunning() being false does not
    // yet mean the record can start again; join or stop settles that.
    self->running_.store(false, std::memory_order_release);
    return exitCode;
}

int kvcThreadStoppable::stop(std::uint32_t* exitCode)
{
    // The flag must fall before the join, or a run that polls it would never return and the join
    // would wait forever.
    running_.store(false, std::memory_order_release);
    return join(exitCode);
}

int kvcThreadStoppable::stop(std::uint32_t timeoutMilliseconds)
{
    running_.store(false, std::memory_order_release);
    // After a time-out (-14) the flag stays down and the handle is kept, so stop can be called
    // again to go on waiting.
    return join(nullptr, timeoutMilliseconds);
}

int kvInitThreading()
{
    std::uint32_t slot = kvnPlatform::kvInvalidThreadSlot;
    if (!kvnPlatform::kvAllocateThreadSlot(slot)) {
        KV_LOG_SYSTEM_ERROR("TlsAlloc", kvnPlatform::kvLastError());
        return -2;
    }
    threadSlot.store(slot, std::memory_order_release);
    // Adoption needs the slot stored just above, as it writes this record into it.
    kvMainThreadRecord.adoptCurrent(kvnPlatform::kvCurrentThreadHandle(), kvnPlatform::kvCurrentThreadId());
    kvMainThreadRecord.markMainThread();
    if (kvnPlatform::kvIsDebuggerAttached())
        nameThreadForDebugger(kvMainThreadRecord.getThreadId(), "KV_MAIN_THREAD_STATIC");
    return 0;
}

int kvShutdownThreading()
{
    kvReportRunningThreads();
    // The slot is invalid before it is freed, so no thread reads a key that is gone.
    const std::uint32_t slot = threadSlot.exchange(kvnPlatform::kvInvalidThreadSlot, std::memory_order_acq_rel);
    if (!kvnPlatform::kvFreeThreadSlot(slot)) {
        const int errorCode = kvnPlatform::kvLastError();
        std::uint32_t expected = kvnPlatform::kvInvalidThreadSlot;
        // Puts the slot back after a failed free, but just if the variable is still invalid, so a
        // slot stored meanwhile by another initialisation is not overwritten.
        threadSlot.compare_exchange_strong(expected, slot, std::memory_order_acq_rel);
        KV_LOG_SYSTEM_ERROR("TlsFree", errorCode);
        return -2;
    }
    return 0;
}

kvcThread* kvFindThreadByName(const char* name)
{
    if (name == nullptr)
        return nullptr;
    // The lock covers the lookup alone. The returned record is not kept alive by it, so the caller
    // must know that its owner still holds it.
    kvcThreadRegistryLock lock;
    const auto entry = lock.threads().find(name);
    return entry != lock.threads().end() ? entry->second : nullptr;
}

void kvReportRunningThreads()
{
    // Held through the log calls, so the count and the list agree: no thread can register or
    // unregister in between.
    kvcThreadRegistryLock lock;
    const std::size_t count = lock.threads().size();
    if (count == 0)
        return;
    // Pool texts are arguments: a percent sign in a translation never reads an argument.
    KV_LOG(kvLogLevelInfo, "%s", kvMessageText(count == 1 ? "INF_THREADSTILLRUNNING" : "INF_THREADSSTILLRUNNING"));
    for (const auto& entry : lock.threads())
        KV_LOG(kvLogLevelInfo, "kvcThread\t- %s", entry.first.c_str());
}

bool kvIsMainThread()
{
    // A thread without a record, such as one not started through kvcThread, has a null slot value
    // and counts as not main.
    const kvcThread* const current = kvcThread::getCurrent();
    return current != nullptr && (current->getFlags() & kvcThread::kvFlagMainThread) != 0;
}

bool kvThreadPriorityName(int priority, std::string& name)
{
    return kvNameOfValue(priorityNames(), priority, name);
}

bool kvThreadPriorityFromName(const char* name, int& priority)
{
    return kvValueOfName(priorityNames(), name, priority);
}

void nameThreadForDebugger(std::uint32_t threadId, const char* name)
{
    if (name == nullptr)
        return;
    // The marker for the calling thread is replaced by its real id before the platform call.
    kvnPlatform::kvSetThreadName(threadId == callingThreadId ? kvnPlatform::kvCurrentThreadId() : threadId, name);
}

} // namespace KV
