// Threads, thread-local slots, priorities, affinity and names on the system's threads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace KV { namespace kvnPlatform {

using kvThreadRoutine = std::uint32_t (*)(void* argument);

// A started thread, or the calling thread's pseudo handle. Opaque; null is no thread.
struct kvThreadControl;
using kvThreadHandle = kvThreadControl*;

// Acts on whichever thread uses it; closing it does nothing and it cannot be waited for.
kvThreadHandle kvCurrentThreadHandle();

// Creates a thread that waits for kvResumeThread before it calls the routine. The thread's id is
// known when this returns. False (last error set) when the system cannot start a thread: EAGAIN for
// want of threads, ENOMEM for want of memory. Every thread of the core is made here.
bool kvCreateSuspendedThread(kvThreadRoutine routine, void* argument, kvThreadHandle& handle, std::uint32_t& threadId);
bool kvResumeThread(kvThreadHandle handle);

// Test seam: the next count threads are made, every later one fails with EAGAIN, as at the system's
// limit; kvNoThreadCreationLimit lifts the limit.
constexpr std::size_t kvNoThreadCreationLimit = SIZE_MAX;
void kvSetThreadCreationLimit(std::size_t count);

// A thread that runs one function and is joined by its owner. Destroying it joins the thread.
class kvcJoinableThread {
public:
    kvcJoinableThread() = default;
    ~kvcJoinableThread() { join(); }
    kvcJoinableThread(kvcJoinableThread&& other) noexcept;
    kvcJoinableThread& operator=(kvcJoinableThread&& other) noexcept;
    kvcJoinableThread(const kvcJoinableThread&) = delete;
    kvcJoinableThread& operator=(const kvcJoinableThread&) = delete;

    bool joinable() const { return handle_ != nullptr; }
    // Waits until the function has returned; nothing for a thread not started or joined already.
    void join() noexcept;

private:
    friend bool kvStartThread(std::function<void()> work, kvcJoinableThread& thread);
    kvThreadHandle handle_ = nullptr;
};

// Starts a thread running work, which must not throw, into thread (joined first when it holds one).
// False (last error set, nothing started) when the system cannot make a thread; never throws.
bool kvStartThread(std::function<void()> work, kvcJoinableThread& thread);

constexpr std::uint32_t kvInfiniteWait = 0xFFFFFFFFu;
enum class kvWaitResult { ended, timedOut, failed };
// Waits until the routine has returned; failed (last error set) for no handle or the calling thread.
kvWaitResult kvWaitForThread(kvThreadHandle handle, std::uint32_t timeoutMilliseconds);

// The routine's result once it has returned, kvStillActive before.
constexpr std::uint32_t kvStillActive = 259;
bool kvGetThreadExitCode(kvThreadHandle handle, std::uint32_t& exitCode);

// Releases the handle; a thread still running goes on by itself.
bool kvCloseThreadHandle(kvThreadHandle handle);

// The thread priority levels the core uses; each maps onto a nice value of the thread.
enum kvThreadPriorityLevel {
    kvThreadPriorityIdle = -15,
    kvThreadPriorityLowest = -2,
    kvThreadPriorityBelowNormal = -1,
    kvThreadPriorityNormal = 0,
    kvThreadPriorityAboveNormal = 1,
    kvThreadPriorityHighest = 2,
    kvThreadPriorityTimeCritical = 15
};
// The level nearest to the thread's nice value; false (last error set) once the thread has ended.
bool kvGetThreadPriority(kvThreadHandle handle, int& level);
// False (last error set) once the thread has ended, or when the user may not raise its priority.
bool kvSetThreadPriority(kvThreadHandle handle, int level);

// Sets the processors the thread may run on (the first 64) and gives the previous mask;
// false (last error set) when the system refuses, for instance for processors it does not have.
bool kvSetThreadAffinityMask(kvThreadHandle handle, std::uint64_t mask, std::uint64_t& previousMask);

// The processors the calling thread may run on (its affinity mask, as nproc counts them), which a
// process started under taskset or in a container limited to some processors has fewer of; at least 1.
// The count of threads worth running at once.
int kvUsableProcessorCount();

// The address space the stack of each new thread takes: the system's default stack size (which follows
// the stack limit) and its guard.
std::size_t kvThreadStackSize();

std::uint32_t kvCurrentThreadId();
void kvYieldThread();
void kvSleepMilliseconds(std::uint32_t milliseconds);

// Names a thread of this process (kvCurrentThreadId() for the calling one); the system keeps
// 15 bytes, so a longer name is cut.
constexpr std::size_t kvMaxThreadNameLength = 15;
bool kvSetThreadName(std::uint32_t threadId, const std::string& name);

// Thread-local slots; kvInvalidThreadSlot is never passed on to the system.
constexpr std::uint32_t kvInvalidThreadSlot = 0xFFFFFFFFu;
bool kvAllocateThreadSlot(std::uint32_t& slot);
bool kvFreeThreadSlot(std::uint32_t slot);
bool kvSetThreadSlotValue(std::uint32_t slot, void* value);
// Null for an invalid slot or a thread that stored nothing.
void* kvGetThreadSlotValue(std::uint32_t slot);

} }
