// Fatal signals on Linux x86-64: sigaction with SA_ONSTACK, registers from the ucontext, and
// /proc reads done with open and read only, so the handler may use them.
#include "platform/kvPlatformCrash.h"

#include "platform/kvPlatformError.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <ucontext.h>
#include <unistd.h>

namespace KV {
namespace kvnPlatform {

namespace {

// Turns a fatal Linux signal into a kvCrashContext, runs one process-wide callback on it, then
// ends the process or chains to the action that was there before. Installing gives the calling
// thread an alternate stack, publishes the callback and saves the replaced actions. A signal then
// flows through onFatalSignal, which copies the registers, classifies the fault, calls the
// callback and leaves the outcome to passOn. The callback can draw on the mapping table, memory
// figures and raw file helpers below. The /proc readers fill static buffers, so two threads must
// not run them at once.
constexpr int fatalSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGTRAP, SIGABRT};
constexpr int fatalSignalCount = sizeof(fatalSignals) / sizeof(fatalSignals[0]);

// Slot i holds the action that fatalSignals[i] had before the install. The install fills it,
// passOn chains through it and the removal restores from it, so both arrays must keep the same
// order.
struct sigaction previousActions[fatalSignalCount];
// Set once every sigaction call has succeeded. It guards the saved actions: running the install
// loop twice would save onFatalSignal as its own predecessor, and passOn would call it without
// end.
bool handlersInstalled = false;
// Atomic because a signal on one thread may read it while another thread installs or removes.
std::atomic<kvCrashHandler> crashHandler {nullptr};

// Instrumented code needs room: the report runs on this stack.
constexpr std::size_t alternateStackSize = 256 * 1024;
// The calling thread's alternate stack when this layer made it, so that only that one is freed.
thread_local void* madeAlternateStack = nullptr;

// The kernel sets this flag when the saved segment word holds SS in its top 16 bits.
constexpr unsigned long sigcontextHasSs = 0x2;
// The user-mode segments of 64-bit Linux, for contexts without a saved segment word.
constexpr std::uint64_t userCodeSegment = 0x33;
constexpr std::uint64_t userStackSegment = 0x2b;

// Page-fault error code: bit 1 is set for a write.
constexpr greg_t pageFaultWriteBit = 2;

// The kernel keeps this much free below a growing stack (256 pages); a thread's guard page is
// smaller.
constexpr std::uint64_t stackGuardGap = 1u << 20;

// A fault this near the stack pointer (a push, or a store into the frame just made) is the
// stack running into its guard.
constexpr std::uint64_t stackOverflowReach = 64 * 1024;

// Gives the slot shared by fatalSignals and previousActions, for example 1 for SIGBUS. The answer
// is -1 for a signal outside the list, so check it before indexing.
int signalIndex(int signalNumber)
{
    for (int index = 0; index < fatalSignalCount; ++index)
        if (fatalSignals[index] == signalNumber)
            return index;
    return -1;
}

// fromSignal says whether the kernel filled the context; only then is its segment word used.
void fillRegisters(const ucontext_t& machineContext, bool fromSignal, kvCrashRegisters& registers)
{
    const greg_t* general = machineContext.uc_mcontext.gregs;
    registers.rax = general[REG_RAX];
    registers.rbx = general[REG_RBX];
    registers.rcx = general[REG_RCX];
    registers.rdx = general[REG_RDX];
    registers.rsi = general[REG_RSI];
    registers.rdi = general[REG_RDI];
    registers.rbp = general[REG_RBP];
    registers.rsp = general[REG_RSP];
    registers.r8 = general[REG_R8];
    registers.r9 = general[REG_R9];
    registers.r10 = general[REG_R10];
    registers.r11 = general[REG_R11];
    registers.r12 = general[REG_R12];
    registers.r13 = general[REG_R13];
    registers.r14 = general[REG_R14];
    registers.r15 = general[REG_R15];
    registers.rip = general[REG_RIP];
    registers.eflags = general[REG_EFL];
    // One word packs four 16-bit selectors, CS lowest and SS highest: 0x002b000000000033 gives cs
    // 0x33 and ss 0x2b.
    const std::uint64_t segments = static_cast<std::uint64_t>(general[REG_CSGSFS]);
    if (fromSignal) {
        registers.cs = segments & 0xffff;
        registers.ss = (machineContext.uc_flags & sigcontextHasSs) != 0 ? (segments >> 48) & 0xffff : userStackSegment;
    } else {
        registers.cs = userCodeSegment;
        registers.ss = userStackSegment;
    }
}

// Hands the signal on: to the handler found at install time, or to the default action, which
// ends the process with this signal once the handler returns.
void passOn(int signalNumber, siginfo_t* info, void* machineContext, bool toPrevious)
{
    const int index = signalIndex(signalNumber);
    if (toPrevious && index >= 0) {
        const struct sigaction& previous = previousActions[index];
        // The two handler members may share storage, so SA_SIGINFO decides which one to read and
        // how many arguments the handler takes.
        if ((previous.sa_flags & SA_SIGINFO) != 0 && previous.sa_sigaction != nullptr) {
            previous.sa_sigaction(signalNumber, info, machineContext);
            return;
        }
        // SIG_DFL and SIG_IGN are markers, not functions to call. An ignored signal also goes on
        // to the default action, since returning to a faulting instruction would only fault again.
        if ((previous.sa_flags & SA_SIGINFO) == 0 && previous.sa_handler != SIG_DFL && previous.sa_handler != SIG_IGN) {
            previous.sa_handler(signalNumber);
            return;
        }
    }
    struct sigaction defaultAction;
    std::memset(&defaultAction, 0, sizeof(defaultAction));
    defaultAction.sa_handler = SIG_DFL;
    sigemptyset(&defaultAction.sa_mask);
    // Must come before the raise: with onFatalSignal still in place, the pending signal would
    // start it again instead of ending the process.
    sigaction(signalNumber, &defaultAction, nullptr);
    // Blocked while this handler runs: delivered, with the default action, as it returns.
    raise(signalNumber);
}

// Runs on the alternate stack when the thread has one. The three-argument form comes with
// SA_SIGINFO, which makes machineContext a ucontext_t.
void onFatalSignal(int signalNumber, siginfo_t* info, void* machineContext)
{
    const int savedErrno = errno;
    const ucontext_t& context = *static_cast<const ucontext_t*>(machineContext);
    kvCrashContext crash;
    fillRegisters(context, true, crash.registers);
    crash.signalNumber = signalNumber;
    crash.signalCode = info->si_code;
    const std::uint64_t faultAddress = reinterpret_cast<std::uint64_t>(info->si_addr);
    // Needs the registers filled first, because the stack pointer separates a stack overflow from
    // other bad accesses.
    crash.kind = kvClassifySignal(signalNumber, info->si_code, faultAddress, crash.registers.rsp);
    // A positive si_code means the kernel raised the signal. One sent by kill or raise has a code
    // of zero or less and carries no fault address.
    if ((signalNumber == SIGSEGV || signalNumber == SIGBUS) && info->si_code > 0) {
        crash.hasAccess = true;
        crash.faultAddress = faultAddress;
        // An error code of 6 (user mode, write, page not present) has the bit set; 4, the same
        // fault on a read, does not.
        crash.isWrite = (context.uc_mcontext.gregs[REG_ERR] & pageFaultWriteBit) != 0;
    }
    crash.threadId = kvSafeThreadId();
    // Points into the signal frame, so it is valid only until this handler returns.
    crash.machineContext = machineContext;
    const kvCrashHandler handler = crashHandler.load();
    // Without a callback the answer counts as 1 and the default action ends the process; an
    // earlier handler runs only on 0.
    const int answer = handler != nullptr ? handler(crash) : 1;
    passOn(signalNumber, info, machineContext, answer == 0);
    errno = savedErrno;
}

// Moves the cursor past the hex digits and stops at the first other character: "7f00-" gives
// 0x7f00 and leaves the cursor on the dash. False when there was no digit; a "0x" prefix is not
// understood.
bool parseHex(const char*& cursor, std::uint64_t& value)
{
    const char* start = cursor;
    value = 0;
    for (;; ++cursor) {
        const char c = *cursor;
        int digit;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        else
            break;
        value = value * 16 + static_cast<std::uint64_t>(digit);
    }
    return cursor != start;
}

void skipBlanks(const char*& cursor)
{
    while (*cursor == ' ' || *cursor == '\t')
        ++cursor;
}

// False when no word is left, which is how the mapping parser notices a line that ends early.
bool skipWord(const char*& cursor)
{
    const char* start = cursor;
    while (*cursor != '\0' && *cursor != ' ' && *cursor != '\t')
        ++cursor;
    return cursor != start;
}

// "MemTotal:       16314248 kB": the figure after the label, in bytes when given in kB.
bool findField(const char* text, const char* label, std::uint64_t& value)
{
    const std::size_t labelLength = std::strlen(label);
    for (const char* line = text; *line != '\0';) {
        // Matches only at the start of a line, so callers pass the label with its colon to keep a
        // longer label from matching.
        if (std::strncmp(line, label, labelLength) == 0) {
            const char* cursor = line + labelLength;
            skipBlanks(cursor);
            value = 0;
            const char* digits = cursor;
            while (*cursor >= '0' && *cursor <= '9')
                value = value * 10 + static_cast<std::uint64_t>(*cursor++ - '0');
            if (cursor == digits)
                return false;
            skipBlanks(cursor);
            // 16314248 kB becomes 16705789952 bytes; a figure without the unit is returned as it
            // stands.
            if (cursor[0] == 'k' && cursor[1] == 'B')
                value *= 1024;
            return true;
        }
        const char* next = std::strchr(line, '\n');
        if (next == nullptr)
            break;
        line = next + 1;
    }
    return false;
}

// The user half of the x86-64 address space (47 bits, less the top page).
constexpr std::uint64_t userAddressSpace = 0x7ffffffff000ull;

// The system calls themselves: a sanitizer's write would refuse to copy guarded memory.
bool writeAll(int handle, const void* data, std::size_t size, bool atOffset, std::uint64_t offset)
{
    const char* bytes = static_cast<const char*>(data);
    while (size > 0) {
        // write uses and moves the file position, while pwrite64 leaves it alone and takes the
        // offset, which therefore advances with the bytes below.
        const ssize_t written = atOffset ? syscall(SYS_pwrite64, handle, bytes, size, static_cast<off_t>(offset))
                                         : syscall(SYS_write, handle, bytes, size);
        if (written < 0 && errno == EINTR)
            continue;
        // Zero bytes written counts as a failure too; retrying it could loop forever.
        if (written <= 0)
            return false;
        bytes += written;
        size -= static_cast<std::size_t>(written);
        offset += static_cast<std::uint64_t>(written);
    }
    return true;
}

// Static, so that its 64 KiB do not come out of the 256 KiB alternate stack. Each read overwrites
// the one before.
char procReadBuffer[64 * 1024];

} // namespace

// The signal picks the group and si_code the kind within it. Codes without their own case get the
// signal's general kind, except under SIGFPE, where they give unknown.
kvCrashKind kvClassifySignal(int signalNumber, int signalCode, std::uint64_t faultAddress, std::uint64_t stackPointer)
{
    switch (signalNumber) {
    case SIGSEGV:
        // With the stack pointer at 0x7ffe00001000, a push faulting at 0x7ffe00000ff8 lies within
        // 64 KiB and counts as an overflow; a read at address 0x10 does not. Both sides add the
        // reach, so a small fault address cannot wrap below zero.
        if ((signalCode == SEGV_MAPERR || signalCode == SEGV_ACCERR) &&
            faultAddress + stackOverflowReach > stackPointer && faultAddress < stackPointer + stackOverflowReach)
            return kvCrashKind::stackOverflow;
        return kvCrashKind::accessViolation;
    case SIGBUS:
        return signalCode == BUS_ADRALN ? kvCrashKind::datatypeMisalignment : kvCrashKind::inPageError;
    case SIGILL:
        return signalCode == ILL_PRVOPC || signalCode == ILL_PRVREG ? kvCrashKind::privilegedInstruction
                                                                    : kvCrashKind::illegalInstruction;
    case SIGFPE:
        switch (signalCode) {
        // On x86 the smallest integer divided by -1 raises the same processor exception, so it is
        // reported here as well.
        case FPE_INTDIV:
            return kvCrashKind::integerDivideByZero;
        case FPE_INTOVF:
            return kvCrashKind::integerOverflow;
        case FPE_FLTDIV:
            return kvCrashKind::floatDivideByZero;
        case FPE_FLTOVF:
            return kvCrashKind::floatOverflow;
        case FPE_FLTUND:
            return kvCrashKind::floatUnderflow;
        case FPE_FLTRES:
            return kvCrashKind::floatInexactResult;
        case FPE_FLTINV:
            return kvCrashKind::floatInvalidOperation;
        case FPE_FLTSUB:
            return kvCrashKind::arrayBoundsExceeded;
        default:
            return kvCrashKind::unknown;
        }
    case SIGTRAP:
        return kvCrashKind::breakpoint;
    case SIGABRT:
        return kvCrashKind::abort;
    default:
        return kvCrashKind::unknown;
    }
}

bool kvInstallAlternateSignalStack()
{
    stack_t current;
    // Only asks for the current stack, so that one set up elsewhere is found before anything is
    // mapped.
    if (sigaltstack(nullptr, &current) != 0) {
        kvCaptureErrno();
        return false;
    }
    if ((current.ss_flags & SS_DISABLE) == 0)
        return true;
    void* memory = mmap(nullptr, alternateStackSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED) {
        kvCaptureErrno();
        return false;
    }
    stack_t alternate;
    alternate.ss_sp = memory;
    alternate.ss_size = alternateStackSize;
    alternate.ss_flags = 0;
    if (sigaltstack(&alternate, nullptr) != 0) {
        kvCaptureErrno();
        munmap(memory, alternateStackSize);
        return false;
    }
    // Recorded only after the kernel accepted the stack; from here on kvRemoveAlternateSignalStack
    // owns the unmapping.
    madeAlternateStack = memory;
    return true;
}

void kvRemoveAlternateSignalStack()
{
    if (madeAlternateStack == nullptr)
        return;
    stack_t current;
    if (sigaltstack(nullptr, &current) != 0)
        return;
    // The thread may have switched to another alternate stack since. That one stays in force, and
    // only the memory made here is unmapped.
    if ((current.ss_flags & SS_DISABLE) == 0 && current.ss_sp == madeAlternateStack) {
        stack_t disabled;
        std::memset(&disabled, 0, sizeof(disabled));
        disabled.ss_flags = SS_DISABLE;
        // Refused while a handler runs on it: then it must stay mapped.
        if (sigaltstack(&disabled, nullptr) != 0)
            return;
    }
    munmap(madeAlternateStack, alternateStackSize);
    madeAlternateStack = nullptr;
}

bool kvInstallCrashHandler(kvCrashHandler handler)
{
    // Runs on repeated installs too, so a second thread calling this gets its own alternate stack.
    if (!kvInstallAlternateSignalStack())
        return false;
    // Stored before the handlers go in, so a signal arriving during the loop already finds it. On
    // a repeated install this swap is the only other change.
    crashHandler.store(handler);
    if (handlersInstalled)
        return true;
    struct sigaction action;
    std::memset(&action, 0, sizeof(action));
    action.sa_sigaction = onFatalSignal;
    // SA_ONSTACK lets the handler start when the normal stack has no room left. SA_NODEFER must
    // stay out: passOn relies on the signal being blocked until the handler returns.
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    // Other fatal signals stay unblocked, so a SIGSEGV during the report of a SIGABRT enters
    // onFatalSignal again.
    sigemptyset(&action.sa_mask);
    for (int index = 0; index < fatalSignalCount; ++index) {
        if (sigaction(fatalSignals[index], &action, &previousActions[index]) != 0) {
            kvCaptureErrno();
            // All or nothing: the slots before the failing one are put back, the last one replaced
            // being index - 1.
            for (int undo = 0; undo < index; ++undo)
                sigaction(fatalSignals[undo], &previousActions[undo], nullptr);
            return false;
        }
    }
    handlersInstalled = true;
    return true;
}

void kvRemoveCrashHandler()
{
    if (!handlersInstalled)
        return;
    // Restored before the callback is cleared; in the other order a signal in between would end
    // the process without a report. Alternate stacks are left to their threads.
    for (int index = 0; index < fatalSignalCount; ++index)
        sigaction(fatalSignals[index], &previousActions[index], nullptr);
    handlersInstalled = false;
    crashHandler.store(nullptr);
}

void kvWithCurrentContext(kvCrashKind kind, void (*routine)(const kvCrashContext& context))
{
    // In this frame, so that the routine's frames lie below the captured stack pointer.
    ucontext_t machineContext;
    std::memset(&machineContext, 0, sizeof(machineContext));
    kvCrashContext crash;
    crash.kind = kind;
    // If this fails, the routine still runs, with zero registers and a null machineContext.
    if (getcontext(&machineContext) == 0) {
        fillRegisters(machineContext, false, crash.registers);
        crash.machineContext = &machineContext;
    }
    crash.threadId = kvSafeThreadId();
    // The context and the machine context it points to live in this frame, so the routine must not
    // keep pointers to them.
    routine(crash);
}

// The end is exclusive: a mapping 0x1000-0x2000 holds 0x1fff but not 0x2000.
const kvMapping* kvcMappingTable::find(std::uint64_t address) const
{
    for (std::size_t index = 0; index < count_; ++index)
        if (address >= mappings_[index].start && address < mappings_[index].end)
            return &mappings_[index];
    return nullptr;
}

const kvMapping* kvcMappingTable::findStack(std::uint64_t stackPointer) const
{
    // A guard page is itself a mapping, only an unreadable one, so finding a holder is not enough.
    const kvMapping* holder = find(stackPointer);
    if (holder != nullptr && holder->readable)
        return holder;
    const kvMapping* above = nullptr;
    for (std::size_t index = 0; index < count_; ++index) {
        const kvMapping& mapping = mappings_[index];
        // A pointer at 0x7ffc00000f00 under a mapping starting at 0x7ffc00002000 leaves a gap of
        // 0x1100, well within 0x100000. Testing start > stackPointer first keeps the unsigned
        // subtraction from wrapping.
        if (mapping.readable && mapping.start > stackPointer && mapping.start - stackPointer <= stackGuardGap &&
            (above == nullptr || mapping.start < above->start))
            above = &mapping;
    }
    return above;
}

bool kvParseMappingLine(const char* line, kvcMappingTable& table)
{
    if (table.count_ >= kvcMappingTable::capacity)
        return false;
    kvMapping mapping;
    const char* cursor = line;
    // For "1000-3000 r-xp ..." this reads start 0x1000 and end 0x3000, stepping over the dash in
    // between. Empty or reversed ranges are refused.
    if (!parseHex(cursor, mapping.start) || *cursor++ != '-' || !parseHex(cursor, mapping.end) ||
        mapping.end <= mapping.start)
        return false;
    skipBlanks(cursor);
    // Makes the four permission characters below safe to index.
    if (std::strlen(cursor) < 4)
        return false;
    mapping.readable = cursor[0] == 'r';
    mapping.writable = cursor[1] == 'w';
    mapping.executable = cursor[2] == 'x';
    mapping.shared = cursor[3] == 's';
    cursor += 4;
    skipBlanks(cursor);
    if (!parseHex(cursor, mapping.offset))
        return false;
    skipBlanks(cursor);
    if (!skipWord(cursor)) // device
        return false;
    skipBlanks(cursor);
    if (!skipWord(cursor)) // inode
        return false;
    skipBlanks(cursor);
    // The rest of the line is the path, so spaces inside it survive; anonymous memory gives length
    // 0 and stores just the terminator.
    const std::size_t pathLength = std::strlen(cursor);
    if (table.namesUsed_ + pathLength + 1 > kvcMappingTable::nameCapacity)
        return false;
    char* name = table.names_ + table.namesUsed_;
    std::memcpy(name, cursor, pathLength + 1);
    table.namesUsed_ += pathLength + 1;
    // Points into this table's own name storage, so a copied table would still refer to the names
    // of the original.
    mapping.path = name;
    // The count grows last, so a refused line leaves no half-filled entry.
    table.mappings_[table.count_++] = mapping;
    return true;
}

bool kvReadMappings(kvcMappingTable& table)
{
    // Paths handed out from an earlier read are overwritten from here on.
    table.count_ = 0;
    table.namesUsed_ = 0;
    const int handle = open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
    if (handle < 0)
        return false;
    // A line is gathered whole before it is parsed; longer lines than the buffer are dropped.
    static char line[8192];
    std::size_t lineLength = 0;
    bool lineTooLong = false;
    for (;;) {
        const ssize_t got = read(handle, procReadBuffer, sizeof(procReadBuffer));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        // A line may straddle two reads, so its text and the too-long flag carry over to the next
        // buffer.
        for (ssize_t index = 0; index < got; ++index) {
            const char c = procReadBuffer[index];
            if (c == '\n') {
                line[lineLength] = '\0';
                // A refused line is skipped and reading goes on, so one odd line does not cost the
                // rest.
                if (!lineTooLong)
                    kvParseMappingLine(line, table);
                lineLength = 0;
                lineTooLong = false;
            } else if (lineLength + 1 < sizeof(line)) {
                line[lineLength++] = c;
            } else {
                lineTooLong = true;
            }
        }
    }
    close(handle);
    return table.count_ > 0;
}

bool kvReadMemoryStatus(kvMemoryStatus& status)
{
    status = kvMemoryStatus();
    // One byte is held back for the terminator that findField needs.
    const long got = kvSafeReadFile("/proc/meminfo", procReadBuffer, sizeof(procReadBuffer) - 1);
    if (got <= 0)
        return false;
    procReadBuffer[got] = '\0';
    if (!findField(procReadBuffer, "MemTotal:", status.totalPhysical))
        return false;
    // Kernels without MemAvailable get MemFree, a lower figure as a rule because it leaves out
    // reclaimable caches.
    if (!findField(procReadBuffer, "MemAvailable:", status.availablePhysical))
        findField(procReadBuffer, "MemFree:", status.availablePhysical);
    findField(procReadBuffer, "SwapTotal:", status.totalSwap);
    findField(procReadBuffer, "SwapFree:", status.availableSwap);
    // With 16 GB in total and 4 GB available the load is 12 * 100 / 16 = 75. The tests keep out a
    // division by zero and an unsigned wrap.
    if (status.totalPhysical > 0 && status.availablePhysical <= status.totalPhysical)
        status.loadPercent =
            static_cast<std::uint32_t>((status.totalPhysical - status.availablePhysical) * 100 / status.totalPhysical);
    status.totalAddressSpace = userAddressSpace;
    status.availableAddressSpace = userAddressSpace;
    // Reuses the buffer, so the meminfo figures must all be taken before this. A failure here
    // leaves the whole address space as available and the call still succeeds.
    const long statusGot = kvSafeReadFile("/proc/self/status", procReadBuffer, sizeof(procReadBuffer) - 1);
    if (statusGot > 0) {
        procReadBuffer[statusGot] = '\0';
        std::uint64_t used = 0;
        // A VmSize of 1 GiB leaves 0x7ffffffff000 - 0x40000000 = 0x7fffbffff000; a larger size
        // than the limit gives 0 instead of wrapping.
        if (findField(procReadBuffer, "VmSize:", used))
            status.availableAddressSpace = used < userAddressSpace ? userAddressSpace - used : 0;
    }
    return true;
}

int kvSafeThreadId()
{
    return static_cast<int>(syscall(SYS_gettid));
}

std::int64_t kvSafeNowSeconds()
{
    timespec now;
    // Answers 0, the start of 1970, when the clock cannot be read.
    if (clock_gettime(CLOCK_REALTIME, &now) != 0)
        return 0;
    return now.tv_sec;
}

bool kvSafeWrite(int handle, const void* data, std::size_t size)
{
    return writeAll(handle, data, size, false, 0);
}

bool kvSafeWriteAt(int handle, const void* data, std::size_t size, std::uint64_t offset)
{
    return writeAll(handle, data, size, true, offset);
}

void kvSafeClose(int handle)
{
    if (handle >= 0)
        close(handle);
}

void kvSafeSleepMilliseconds(int milliseconds)
{
    timespec pause;
    pause.tv_sec = milliseconds / 1000;
    pause.tv_nsec = static_cast<long>(milliseconds % 1000) * 1000000L;
    // nanosleep writes the time left back into pause, so an interrupted 1500 ms sleep (1 s and
    // 500000000 ns) resumes instead of starting over.
    while (nanosleep(&pause, &pause) != 0 && errno == EINTR) { }
}

bool kvSafeFileStatus(const char* path, std::uint64_t& size, std::int64_t& writeTime)
{
    struct stat status;
    if (stat(path, &status) != 0)
        return false;
    size = static_cast<std::uint64_t>(status.st_size);
    writeTime = status.st_mtime;
    return true;
}

long kvSafeReadFile(const char* path, char* buffer, std::size_t capacity)
{
    const int handle = open(path, O_RDONLY | O_CLOEXEC);
    if (handle < 0)
        return -1;
    std::size_t total = 0;
    // Files under /proc may come in short pieces, so reading goes on until the end or a full
    // buffer. No terminator is added.
    while (total < capacity) {
        const ssize_t got = read(handle, buffer + total, capacity - total);
        if (got < 0 && errno == EINTR)
            continue;
        // A read error ends the loop as the end of the file does, so the caller gets the bytes
        // read so far and not -1.
        if (got <= 0)
            break;
        total += static_cast<std::size_t>(got);
    }
    close(handle);
    return static_cast<long>(total);
}

long kvLocalTimeOffsetSeconds()
{
    const std::time_t now = std::time(nullptr);
    std::tm local;
    // May load time zone data and take a lock, which is why a signal handler needs the figure in
    // advance.
    if (localtime_r(&now, &local) == nullptr)
        return 0;
    // Positive east of Greenwich and with daylight saving included: 3600 at UTC+1.
    return local.tm_gmtoff;
}

} // namespace kvnPlatform
} // namespace KV
