// Threads on pthreads. A thread starts held at a gate, so that its creator can register it before
// it runs; its end is signalled on a monotonic condition, so waits can time out and any number of
// threads may wait. Priorities are nice values of the thread, affinity its processor set.
#include "platform/kvPlatformThread.h"

#include "platform/kvPlatformError.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <memory>
#include <new>
#include <utility>

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

namespace KV { namespace kvnPlatform {

// The state shared by a thread and the holder of its handle. The mutex guards the id, the flags
// and the exit code; routine and argument are set before the thread exists and not changed after.
// One condition announces all three events (id known, resumed, ended), so each waiter loops on its
// own flag.
struct kvThreadControl {
    explicit kvThreadControl(bool isPseudo) : pseudo(isPseudo) {}

    pthread_t thread{};
    pthread_mutex_t mutex = PTHREAD_MUTEX_INITIALIZER;
    // Initialised in kvCreateSuspendedThread, because the monotonic clock can only be chosen
    // through attributes.
    pthread_cond_t condition{};
    kvThreadRoutine routine = nullptr;
    void* argument = nullptr;
    pid_t threadId = 0;
    // Marks the one block that stands for whichever thread is calling. Its mutex, condition and
    // reference count are not used, so each function that takes a handle must test this before it
    // locks.
    const bool pseudo;
    bool idKnown = false;
    bool resumed = false;
    bool ended = false;
    // Holds the still-active value until the thread's routine has returned.
    std::uint32_t exitCode = kvStillActive;
    // The creator's handle and the thread itself each hold one reference.
    std::atomic<int> references{2};
};

namespace {

// One static block serves every thread, since the id is asked for at the time of use. It is never
// released; closing its handle does nothing.
kvThreadControl currentThreadControl(true);

// The largest-limit constant means no limit and is never counted down.
std::atomic<std::size_t> creationsLeft{kvNoThreadCreationLimit};

// Takes one creation from the test seam's limit; false once it is spent.
bool takeCreation()
{
    std::size_t left = creationsLeft.load(std::memory_order_relaxed);
    while (left != kvNoThreadCreationLimit) {
        if (left == 0)
            return false;
        // A failed exchange reloads left, and the loop tests it again for 0, so threads that race
        // for the last creation cannot push the count below zero. With a limit of 2, two calls
        // succeed and the third is refused.
        if (creationsLeft.compare_exchange_weak(left, left - 1, std::memory_order_relaxed))
            return true;
    }
    return true;
}

std::uint32_t runFunction(void* argument)
{
    // Takes over the function object that kvStartThread allocated. It is destroyed before this
    // routine returns, hence before the end is signalled, so whatever the work captured is gone
    // once a join has returned.
    const std::unique_ptr<std::function<void()>> work(static_cast<std::function<void()>*>(argument));
    (*work)();
    return 0;
}

void release(kvThreadControl* control)
{
    // Whichever side drops the last reference destroys the block. The acquire-release order makes
    // the other side's last writes visible before the delete.
    if (control->references.fetch_sub(1, std::memory_order_acq_rel) != 1)
        return;
    pthread_cond_destroy(&control->condition);
    pthread_mutex_destroy(&control->mutex);
    delete control;
}

void* threadEntry(void* parameter)
{
    kvThreadControl* const control = static_cast<kvThreadControl*>(parameter);
    pthread_mutex_lock(&control->mutex);
    // Only the new thread can ask for its own kernel id, so it publishes it here, and
    // kvCreateSuspendedThread waits for it.
    control->threadId = gettid();
    control->idKnown = true;
    pthread_cond_broadcast(&control->condition);
    // The gate. The loop is needed because the wait can wake without cause, and because broadcasts
    // on this condition also announce other events.
    while (!control->resumed)
        pthread_cond_wait(&control->condition, &control->mutex);
    const kvThreadRoutine routine = control->routine;
    void* const argument = control->argument;
    // The lock is given up before the routine runs; otherwise waiting, priority calls and reading
    // the exit code would block for the thread's whole life.
    pthread_mutex_unlock(&control->mutex);

    const std::uint32_t exitCode = routine(argument);

    pthread_mutex_lock(&control->mutex);
    // Stored under the same lock as the ended flag, so a waiter that sees the flag also sees the
    // final code.
    control->exitCode = exitCode;
    control->ended = true;
    pthread_cond_broadcast(&control->condition);
    pthread_mutex_unlock(&control->mutex);
    // Must be the last use of the block: if the handle was closed already, this call deletes it.
    release(control);
    return nullptr;
}

bool failWith(int errorCode)
{
    kvSetLastError(errorCode);
    return false;
}

// Runs action(threadId) for the calling thread, or for a started thread while it cannot end, so a
// finished thread's id (which the system may give to another thread) is never used.
template <typename Action>
bool withLiveThreadId(kvThreadHandle handle, Action action)
{
    if (handle == nullptr)
        return failWith(EINVAL);
    if (handle->pseudo)
        return action(gettid());
    pthread_mutex_lock(&handle->mutex);
    // The thread needs this mutex to mark itself ended, so while the action runs it cannot finish
    // and its id stays its own. The action must therefore not lock the same handle, for instance
    // by waiting on it or closing it.
    const bool result = handle->ended ? failWith(ESRCH) : action(handle->threadId);
    pthread_mutex_unlock(&handle->mutex);
    return result;
}

struct kvcNiceOfLevel {
    int level;
    int niceValue;
};

// kvSetThreadPriority accepts exactly the levels listed here; levelOfNice is the way back and has
// to keep each of these values within its level's range.
constexpr kvcNiceOfLevel niceOfLevels[] = {
    {kvThreadPriorityIdle, 19},       {kvThreadPriorityLowest, 10},  {kvThreadPriorityBelowNormal, 5},
    {kvThreadPriorityNormal, 0},      {kvThreadPriorityAboveNormal, -5}, {kvThreadPriorityHighest, -10},
    {kvThreadPriorityTimeCritical, -20},
};

// A value set from outside reads as a neighbouring level: 7 gives below normal (3 to 7), 8 gives
// lowest (8 to 14).
int levelOfNice(int niceValue)
{
    // Each level owns the nice values nearest to its own.
    if (niceValue >= 15)
        return kvThreadPriorityIdle;
    if (niceValue >= 8)
        return kvThreadPriorityLowest;
    if (niceValue >= 3)
        return kvThreadPriorityBelowNormal;
    if (niceValue >= -2)
        return kvThreadPriorityNormal;
    if (niceValue >= -7)
        return kvThreadPriorityAboveNormal;
    if (niceValue >= -15)
        return kvThreadPriorityHighest;
    return kvThreadPriorityTimeCritical;
}

bool isCallingThread(const kvThreadControl* control)
{
    // The pseudo handle means the caller by definition, and its thread field is never filled in,
    // so it must not be compared.
    return control->pseudo || pthread_equal(control->thread, pthread_self()) != 0;
}

}

kvThreadHandle kvCurrentThreadHandle() { return &currentThreadControl; }

// Creates the control block, starts the thread and waits until its id is known, leaving it held at
// the gate in threadEntry. The caller must resume it: a thread never resumed does not end and
// keeps its reference. The outputs are written only on success.
bool kvCreateSuspendedThread(kvThreadRoutine routine, void* argument, kvThreadHandle& handle, std::uint32_t& threadId)
{
    if (routine == nullptr)
        return failWith(EINVAL);
    // Counted before anything is allocated, so an attempt that fails later has still used up one
    // creation.
    if (!takeCreation())
        return failWith(EAGAIN);
    kvThreadControl* const control = new (std::nothrow) kvThreadControl(false);
    if (control == nullptr)
        return failWith(ENOMEM);
    pthread_condattr_t attributes;
    pthread_condattr_init(&attributes);
    // Timed waits measure against this clock, so setting the system's time neither shortens nor
    // stretches them. kvWaitForThread must read the same clock for its deadline.
    pthread_condattr_setclock(&attributes, CLOCK_MONOTONIC);
    const int conditionError = pthread_cond_init(&control->condition, &attributes);
    pthread_condattr_destroy(&attributes);
    if (conditionError != 0) {
        delete control;
        return failWith(conditionError);
    }
    // Filled in before pthread_create, which makes earlier writes visible to the new thread.
    control->routine = routine;
    control->argument = argument;
    const int createError = pthread_create(&control->thread, nullptr, threadEntry, control);
    if (createError != 0) {
        // No thread exists to drop the second reference, so the block is deleted directly; release
        // would only lower the count to 1 and leave it behind.
        pthread_cond_destroy(&control->condition);
        delete control;
        return failWith(createError);
    }
    pthread_mutex_lock(&control->mutex);
    // This wait is short, since the new thread publishes its id before it stops at the gate.
    while (!control->idKnown)
        pthread_cond_wait(&control->condition, &control->mutex);
    threadId = static_cast<std::uint32_t>(control->threadId);
    pthread_mutex_unlock(&control->mutex);
    handle = control;
    return true;
}

void kvSetThreadCreationLimit(std::size_t count)
{
    creationsLeft.store(count, std::memory_order_relaxed);
}

// The source is left empty, so exactly one object waits for the thread and closes its handle.
kvcJoinableThread::kvcJoinableThread(kvcJoinableThread&& other) noexcept
    : handle_(std::exchange(other.handle_, nullptr))
{
}

kvcJoinableThread& kvcJoinableThread::operator=(kvcJoinableThread&& other) noexcept
{
    // Without this test a self-assignment would join the thread and close its handle, though
    // nothing was to change.
    if (this != &other) {
        // The thread held so far is waited for first; overwriting its handle would lose the only
        // way to close it.
        join();
        handle_ = std::exchange(other.handle_, nullptr);
    }
    return *this;
}

void kvcJoinableThread::join() noexcept
{
    if (handle_ == nullptr)
        return;
    // When called on the thread itself, the wait fails at once with EDEADLK and the close below
    // detaches the thread, so this returns without waiting for the work to end.
    kvWaitForThread(handle_, kvInfiniteWait);
    kvCloseThreadHandle(handle_);
    handle_ = nullptr;
}

bool kvStartThread(std::function<void()> work, kvcJoinableThread& thread)
{
    // Blocks until earlier work held by this object has finished, even if the new start then
    // fails.
    thread.join();
    std::function<void()>* const body = new (std::nothrow) std::function<void()>(std::move(work));
    if (body == nullptr)
        return failWith(ENOMEM);
    kvThreadHandle handle = nullptr;
    std::uint32_t threadId = 0;
    if (!kvCreateSuspendedThread(&runFunction, body, handle, threadId)) {
        // runFunction never ran, so the body still belongs to this function. After a successful
        // creation the new thread owns it and it must not be touched here.
        delete body;
        return false;
    }
    // The work may be running, or even be over, before the next line stores the handle, so it must
    // not rely on the caller's thread object.
    kvResumeThread(handle);
    thread.handle_ = handle;
    return true;
}

bool kvResumeThread(kvThreadHandle handle)
{
    if (handle == nullptr || handle->pseudo)
        return failWith(EINVAL);
    pthread_mutex_lock(&handle->mutex);
    // A flag and not a count: resuming twice does the same as resuming once.
    handle->resumed = true;
    pthread_cond_broadcast(&handle->condition);
    pthread_mutex_unlock(&handle->mutex);
    return true;
}

kvWaitResult kvWaitForThread(kvThreadHandle handle, std::uint32_t timeoutMilliseconds)
{
    if (handle == nullptr) {
        kvSetLastError(EINVAL);
        return kvWaitResult::failed;
    }
    // A thread that waits for its own end would never wake. This also catches the pseudo handle
    // before its unused mutex is locked.
    if (isCallingThread(handle)) {
        kvSetLastError(EDEADLK);
        return kvWaitResult::failed;
    }
    timespec deadline{};
    if (timeoutMilliseconds != kvInfiniteWait) {
        clock_gettime(CLOCK_MONOTONIC, &deadline);
        deadline.tv_sec += static_cast<time_t>(timeoutMilliseconds / 1000);
        deadline.tv_nsec += static_cast<long>(timeoutMilliseconds % 1000) * 1000000L;
        // pthread_cond_timedwait rejects nanoseconds of a full second or more, so the excess is
        // carried over. 2500 ms from 10.7 s gives 12 s and 1200000000 ns, which becomes 13 s and
        // 200000000 ns.
        if (deadline.tv_nsec >= 1000000000L) {
            deadline.tv_nsec -= 1000000000L;
            ++deadline.tv_sec;
        }
    }
    pthread_mutex_lock(&handle->mutex);
    int waitError = 0;
    // The deadline is absolute, so waking early and waiting again does not lengthen the timeout. A
    // timeout of 0 only looks at the flag: the loop runs once without waiting.
    while (!handle->ended && waitError == 0) {
        if (timeoutMilliseconds == kvInfiniteWait)
            waitError = pthread_cond_wait(&handle->condition, &handle->mutex);
        else if (timeoutMilliseconds == 0)
            waitError = ETIMEDOUT;
        else
            waitError = pthread_cond_timedwait(&handle->condition, &handle->mutex, &deadline);
    }
    // The flag decides before the error does: a thread that ended just as the time ran out is
    // reported as ended.
    const bool ended = handle->ended;
    pthread_mutex_unlock(&handle->mutex);
    if (ended)
        return kvWaitResult::ended;
    if (waitError == ETIMEDOUT)
        return kvWaitResult::timedOut;
    kvSetLastError(waitError);
    return kvWaitResult::failed;
}

bool kvGetThreadExitCode(kvThreadHandle handle, std::uint32_t& exitCode)
{
    if (handle == nullptr || handle->pseudo)
        return failWith(EINVAL);
    pthread_mutex_lock(&handle->mutex);
    // While the thread runs this is the still-active value, which a routine could also return
    // itself; only kvWaitForThread tells the two apart.
    exitCode = handle->exitCode;
    pthread_mutex_unlock(&handle->mutex);
    return true;
}

bool kvCloseThreadHandle(kvThreadHandle handle)
{
    if (handle == nullptr)
        return failWith(EINVAL);
    // There is nothing to give back for the pseudo handle, so callers may close every handle
    // alike.
    if (handle->pseudo)
        return true;
    pthread_mutex_lock(&handle->mutex);
    // A thread may end right after this reading. It is then detached instead of joined, and the
    // system frees it either way.
    const bool ended = handle->ended;
    pthread_mutex_unlock(&handle->mutex);
    // An ended thread is about to return: joining frees it. A running one frees itself later.
    const int error = ended && !isCallingThread(handle) ? pthread_join(handle->thread, nullptr)
                                                        : pthread_detach(handle->thread);
    // Comes after the join or detach, which still read the block. The handle is invalid from here
    // on, even when the call reports an error.
    release(handle);
    return error == 0 ? true : failWith(error);
}

bool kvGetThreadPriority(kvThreadHandle handle, int& level)
{
    return withLiveThreadId(handle, [&level](pid_t threadId) {
        // -1 is also a valid nice value, so only errno, cleared beforehand, shows a failure.
        errno = 0;
        const int niceValue = getpriority(PRIO_PROCESS, static_cast<id_t>(threadId));
        if (niceValue == -1 && errno != 0) {
            kvCaptureErrno();
            return false;
        }
        level = levelOfNice(niceValue);
        return true;
    });
}

bool kvSetThreadPriority(kvThreadHandle handle, int level)
{
    const kvcNiceOfLevel* found = nullptr;
    for (const kvcNiceOfLevel& entry : niceOfLevels) {
        if (entry.level == level)
            found = &entry;
    }
    // Levels between the listed ones are refused, not rounded.
    if (found == nullptr)
        return failWith(EINVAL);
    const int niceValue = found->niceValue;
    return withLiveThreadId(handle, [niceValue](pid_t threadId) {
        // Linux keeps a nice value for each thread, so a thread id given here changes that thread
        // alone.
        if (setpriority(PRIO_PROCESS, static_cast<id_t>(threadId), niceValue) != 0) {
            kvCaptureErrno();
            return false;
        }
        return true;
    });
}

bool kvSetThreadAffinityMask(kvThreadHandle handle, std::uint64_t mask, std::uint64_t& previousMask)
{
    return withLiveThreadId(handle, [mask, &previousMask](pid_t threadId) {
        cpu_set_t previous;
        CPU_ZERO(&previous);
        // Read before the change, since the old set cannot be asked for afterwards.
        if (sched_getaffinity(threadId, sizeof(previous), &previous) != 0) {
            kvCaptureErrno();
            return false;
        }
        cpu_set_t wanted;
        CPU_ZERO(&wanted);
        // Bit n stands for processor n: a mask of 5 selects processors 0 and 2. Processors from 64
        // on cannot be named and are therefore left out of the new set.
        for (int processor = 0; processor < 64; ++processor) {
            if ((mask >> processor) & 1u)
                CPU_SET(processor, &wanted);
        }
        // A set without a usable processor, such as the one from mask 0, is refused by the system
        // with EINVAL, and previousMask stays unchanged.
        if (sched_setaffinity(threadId, sizeof(wanted), &wanted) != 0) {
            kvCaptureErrno();
            return false;
        }
        std::uint64_t previousBits = 0;
        for (int processor = 0; processor < 64; ++processor) {
            if (CPU_ISSET(processor, &previous))
                previousBits |= std::uint64_t{1} << processor;
        }
        previousMask = previousBits;
        return true;
    });
}

int kvUsableProcessorCount()
{
    // The mask grows until it holds every processor the kernel knows of (EINVAL while it is too small).
    for (int processors = 1024; processors <= (1 << 20); processors *= 2) {
        cpu_set_t* const mask = CPU_ALLOC(processors);
        if (mask == nullptr)
            break;
        const std::size_t size = CPU_ALLOC_SIZE(processors);
        const int result = sched_getaffinity(0, size, mask);
        // errno is read here, before CPU_FREE or any other call can change it.
        const bool tooSmall = result != 0 && errno == EINVAL;
        const int count = result == 0 ? CPU_COUNT_S(size, mask) : 0;
        CPU_FREE(mask);
        if (count > 0)
            return count;
        // Any other error would come again with a larger mask, so the search ends and the count of
        // processors online is used.
        if (!tooSmall)
            break;
    }
    // This count ignores the process's affinity, so it may be higher than the number the process
    // can run on; it is only the fallback.
    const long online = sysconf(_SC_NPROCESSORS_ONLN);
    return online > 0 ? static_cast<int>(online) : 1;
}

std::size_t kvThreadStackSize()
{
    // glibc's own fallback where the default cannot be read.
    constexpr std::size_t usualStackSize = 8u << 20;
    pthread_attr_t attributes;
    if (pthread_getattr_default_np(&attributes) != 0)
        return usualStackSize;
    std::size_t stackSize = 0;
    std::size_t guardSize = 0;
    const bool known = pthread_attr_getstacksize(&attributes, &stackSize) == 0 &&
                       pthread_attr_getguardsize(&attributes, &guardSize) == 0;
    pthread_attr_destroy(&attributes);
    // The guard area is added to the stack: 8 MiB with a guard of 4096 bytes gives 8392704. If
    // either size cannot be read, the usual size is returned without a guard.
    return known ? stackSize + guardSize : usualStackSize;
}

std::uint32_t kvCurrentThreadId() { return static_cast<std::uint32_t>(gettid()); }

void kvYieldThread() { sched_yield(); }

void kvSleepMilliseconds(std::uint32_t milliseconds)
{
    timespec remaining{static_cast<time_t>(milliseconds / 1000), static_cast<long>(milliseconds % 1000) * 1000000L};
    // nanosleep writes the time still left into the same variable, so a sleep broken by a signal
    // goes on for the rest instead of starting anew.
    while (nanosleep(&remaining, &remaining) != 0 && errno == EINTR) {
    }
}

bool kvSetThreadName(std::uint32_t threadId, const std::string& name)
{
    // Cut at the first null character, where the C string would end anyway, and then to the limit,
    // because pthread_setname_np refuses a longer name instead of shortening it.
    const std::string shortName = name.substr(0, name.find('\0')).substr(0, kvMaxThreadNameLength);
    if (threadId == kvCurrentThreadId()) {
        const int error = pthread_setname_np(pthread_self(), shortName.c_str());
        return error == 0 ? true : failWith(error);
    }
    // Another thread of this process: the system keeps its name in its task's comm file.
    std::ofstream comm("/proc/self/task/" + std::to_string(threadId) + "/comm");
    if (!comm)
        return failWith(ESRCH);
    comm << shortName;
    // The stream buffers the name, so a refused write shows in its state only after the flush.
    comm.flush();
    return comm ? true : failWith(EINVAL);
}

bool kvAllocateThreadSlot(std::uint32_t& slot)
{
    pthread_key_t key;
    // No destructor is given, so a value still set when its thread ends is not freed by the slot.
    const int error = pthread_key_create(&key, nullptr);
    if (error != 0)
        return failWith(error);
    // The system may hand out the very number that marks an invalid slot; the other slot functions
    // would reject it, so it is given back and reported as EAGAIN.
    if (static_cast<std::uint32_t>(key) == kvInvalidThreadSlot) {
        pthread_key_delete(key);
        return failWith(EAGAIN);
    }
    slot = static_cast<std::uint32_t>(key);
    return true;
}

bool kvFreeThreadSlot(std::uint32_t slot)
{
    if (slot == kvInvalidThreadSlot)
        return failWith(EINVAL);
    // Deleting the key frees none of the values that threads stored under it; their owners must do
    // that.
    const int error = pthread_key_delete(static_cast<pthread_key_t>(slot));
    return error == 0 ? true : failWith(error);
}

bool kvSetThreadSlotValue(std::uint32_t slot, void* value)
{
    if (slot == kvInvalidThreadSlot)
        return failWith(EINVAL);
    const int error = pthread_setspecific(static_cast<pthread_key_t>(slot), value);
    return error == 0 ? true : failWith(error);
}

void* kvGetThreadSlotValue(std::uint32_t slot)
{
    // Null also means that this thread has not set a value, and the last error is not touched, so
    // a caller cannot tell the cases apart.
    if (slot == kvInvalidThreadSlot)
        return nullptr;
    return pthread_getspecific(static_cast<pthread_key_t>(slot));
}

} }
