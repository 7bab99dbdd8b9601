// Fatal signals for crash reports: handlers on an alternate stack, the processor state at the
// fault, the process's mappings, and the few system calls a report makes from inside the handler.
// Everything marked signal-safe allocates nothing and takes no lock.
#pragma once

#include <cstddef>
#include <cstdint>

namespace KV {
namespace kvnPlatform {

// What went wrong, in the terms of the core's exception codes.
enum class kvCrashKind {
    unknown,
    accessViolation,
    stackOverflow,
    datatypeMisalignment,
    inPageError,
    illegalInstruction,
    privilegedInstruction,
    integerDivideByZero,
    integerOverflow,
    floatDivideByZero,
    floatOverflow,
    floatUnderflow,
    floatInexactResult,
    floatInvalidOperation,
    arrayBoundsExceeded,
    breakpoint,
    abort,
    uncaughtException
};

// The x86-64 general registers at the fault.
struct kvCrashRegisters {
    std::uint64_t rax, rbx, rcx, rdx, rsi, rdi, rbp, rsp;
    std::uint64_t r8, r9, r10, r11, r12, r13, r14, r15;
    std::uint64_t rip, eflags, cs, ss;
};

struct kvCrashContext {
    kvCrashKind kind = kvCrashKind::unknown;
    int signalNumber = 0; // 0 for an uncaught exception
    int signalCode = 0;
    bool hasAccess = false; // a memory access failed: faultAddress and isWrite hold
    bool isWrite = false;
    std::uint64_t faultAddress = 0;
    kvCrashRegisters registers {};
    int threadId = 0;
    const void* machineContext = nullptr; // the system's full context, for the core file
};

// The kind of a fatal signal (signal number, its si_code, the fault address and the stack
// pointer at the fault); the handler classifies real signals with it, tests made-up ones.
kvCrashKind kvClassifySignal(int signalNumber, int signalCode, std::uint64_t faultAddress, std::uint64_t stackPointer);

// Answers 1 to end the process with the signal, 0 to pass it on to the handler installed before.
typedef int (*kvCrashHandler)(const kvCrashContext& context);

// Catches segmentation faults, bus errors, illegal instructions, arithmetic errors, traps and
// aborts, on an alternate stack for the calling thread. False (last error set) on failure.
bool kvInstallCrashHandler(kvCrashHandler handler);
// Puts back the handlers found by the install.
void kvRemoveCrashHandler();
// Each thread needs its own alternate stack to report its stack overflow; idempotent, and a
// thread that already has one (set by its own code or a sanitizer's run time) keeps it.
bool kvInstallAlternateSignalStack();
// Takes away and frees the calling thread's alternate stack if the install made it; a thread
// calls it before it ends. Idempotent; a stack made elsewhere stays.
void kvRemoveAlternateSignalStack();

// Calls the routine with the registers of this call, taken so that the stack above them stays
// intact while the routine runs (an uncaught exception has no signal context).
void kvWithCurrentContext(kvCrashKind kind, void (*routine)(const kvCrashContext& context));

// The process's mappings, read from /proc/self/maps into fixed storage. Signal-safe.
struct kvMapping {
    std::uint64_t start = 0;
    std::uint64_t end = 0;
    std::uint64_t offset = 0;
    bool readable = false;
    bool writable = false;
    bool executable = false;
    bool shared = false;
    const char* path = ""; // "" for anonymous memory, "[stack]"-like names for special ones
};

class kvcMappingTable {
public:
    static constexpr std::size_t capacity = 8192;
    static constexpr std::size_t nameCapacity = 1 << 20;

    std::size_t count_ = 0;
    kvMapping mappings_[capacity];
    char names_[nameCapacity];
    std::size_t namesUsed_ = 0;

    // The mapping holding the address, or nullptr.
    const kvMapping* find(std::uint64_t address) const;
    // The stack a thread runs on: the readable mapping holding its stack pointer, else (an
    // overflow left the pointer in a guard page or in the gap below a growing stack) the
    // nearest readable one above it within 1 MiB; nullptr when there is none.
    const kvMapping* findStack(std::uint64_t stackPointer) const;
};

// Parses one line of /proc/self/maps (ended by its zero, not its newline); the path is copied
// into the table's names. False for a line that is not a mapping or when the table is full.
bool kvParseMappingLine(const char* line, kvcMappingTable& table);
// Signal-safe; false when /proc/self/maps cannot be read (what was read stays).
bool kvReadMappings(kvcMappingTable& table);

// Memory figures in bytes. Signal-safe.
struct kvMemoryStatus {
    std::uint64_t totalPhysical = 0;
    std::uint64_t availablePhysical = 0;
    std::uint64_t totalSwap = 0;
    std::uint64_t availableSwap = 0;
    std::uint64_t totalAddressSpace = 0;
    std::uint64_t availableAddressSpace = 0;
    std::uint32_t loadPercent = 0;
};
bool kvReadMemoryStatus(kvMemoryStatus& status);

// Signal-safe system calls for the report. Handles are file descriptors; -1 is none.
constexpr int kvStandardErrorHandle = 2;
int kvSafeThreadId();
std::int64_t kvSafeNowSeconds();
bool kvSafeWrite(int handle, const void* data, std::size_t size);
bool kvSafeWriteAt(int handle, const void* data, std::size_t size, std::uint64_t offset);
void kvSafeClose(int handle);
void kvSafeSleepMilliseconds(int milliseconds);
// Size and last-write time (seconds since 1970) of a file; false when it cannot be queried.
bool kvSafeFileStatus(const char* path, std::uint64_t& size, std::int64_t& writeTime);
// Reads up to capacity bytes of a file; the bytes read, -1 when it cannot be opened.
long kvSafeReadFile(const char* path, char* buffer, std::size_t capacity);

// The local time's offset from UTC in seconds, now; not signal-safe (read it beforehand).
long kvLocalTimeOffsetSeconds();

} // namespace kvnPlatform
} // namespace KV
