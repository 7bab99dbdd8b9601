// The crash reporter. The report's texts and paths live in fixed buffers filled when reporting
// starts; the handler only formats into a line buffer and writes it out.
#include "Base/kvException.h"

#include "Base/kvSafeFormat.h"
#include "Base/kvStringConversion.h"
#include "System/kvSystem.h"
#include "platform/kvPlatformCoreDump.h"
#include "platform/kvPlatformPrivateFile.h"
#include "platform/kvPlatformSystem.h"

#include <atomic>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <exception>

namespace KV {

namespace {

using kvnPlatform::kvCrashKind;

struct ExceptionEntry {
    std::uint32_t code;
    // The article belongs to the text, because the report's first line puts it straight after
    // "caused".
    const char* text;
};

// Compared in this order; the first match gives the text.
const ExceptionEntry exceptionTexts[] = {
    {0x40010005u, "a Control-C"},
    {0x40010008u, "a Control-Break"},
    {0x80000002u, "a Datatype Misalignment"},
    {0x80000003u, "a Breakpoint"},
    {0xC0000005u, "an Access Violation"},
    {0xC0000006u, "an In Page Error"},
    {0xC0000017u, "a No Memory"},
    {0xC000001Du, "an Illegal Instruction"},
    {0xC0000025u, "a Noncontinuable Exception"},
    {0xC0000026u, "an Invalid Disposition"},
    {0xC000008Cu, "a Array Bounds Exceeded"},
    {0xC000008Du, "a Float Denormal Operand"},
    {0xC000008Eu, "a Float Divide by Zero"},
    {0xC000008Fu, "a Float Inexact Result"},
    {0xC0000090u, "a Float Invalid Operation"},
    {0xC0000091u, "a Float Overflow"},
    {0xC0000092u, "a Float Stack Check"},
    {0xC0000093u, "a Float Underflow"},
    {0xC0000094u, "an Integer Divide by Zero"},
    {0xC0000095u, "an Integer Overflow"},
    {0xC0000096u, "a Privileged Instruction"},
    {0xC00000FDu, "a Stack Overflow"},
    {0xC0000142u, "a DLL Initialization Failed"},
    {0xE06D7363u, "an Uncaught C++ Exception"},
    {0x40000015u, "a Fatal Application Exit"},
};

// Has to equal what kvExceptionCodeOf gives for accessViolation; writeCrashReport compares the two
// to decide on the extra line about the faulting address.
constexpr std::uint32_t accessViolationCode = 0xC0000005u;
// What GetSystemInfo calls an x86-64 processor.
constexpr int processorTypeX8664 = 8664;
constexpr std::uint64_t mebibyte = 1048576;

// Everything a report needs that cannot be had inside a signal handler.
struct ReportSetup {
    // The initial values of these fields are what the report prints when the matching lookup in
    // prepareReports fails.
    char programName[300] = "xxxxxxxx.xxx";
    char programPath[300] = "Unknown";
    char userName[200] = "Unknown";
    int processorCount = 1;
    // Worked out beforehand because the C library's local time conversion may not be called from a
    // signal handler.
    long localOffset = 0;
    int folderHandle = -1;
    // Names relative to folderHandle. A program name cut to 299 bytes plus ".error.log" and ".dmp"
    // still fits both arrays.
    char logName[340] = "";
    char dumpName[350] = "";
    // Used for the report's own text; the file itself is created through folderHandle and logName.
    // The two fallback paths below serve for creating files as well.
    char logPath[700] = "";
    char fallbackLogPath[700] = "";
    char fallbackDumpPath[710] = "";
};

// Replaced as a whole by prepareReports and read by the handler, which therefore needs no
// allocation to reach its texts.
ReportSetup setup;
// The two folder strings are for getCrashReportFolder; the handler leaves them alone.
std::wstring reportFolder;
std::wstring fallbackFolder;
// Set once setup is filled; until then writeCrashReport returns without writing.
std::atomic<bool> reportPrepared {false};
std::atomic<bool> dumpWriterReady {false};
// Cleared by crashFilter alone. crashFilterEach just reads it, so it stops writing after a
// first-only report.
std::atomic<bool> firstException {true};
// Claimed by the thread that writes the report and not reset, which limits the process to one
// report whichever filter is in use.
std::atomic<bool> reportStarted {false};
std::atomic<bool> usedFallback {false};

// One thread at a time runs a filter; the others wait, since the first ends the process.
std::atomic<int> filterOwner {0};
// Polled in steps of 10 ms, this makes at most 6000 rounds before a waiting thread gives up.
constexpr int filterWaitMilliseconds = 60000;
bool filterFirstOnly = true;
std::terminate_handler previousTerminate = nullptr;

// Static storage keeps the mapping table and the line buffer off the handler's stack. Both are
// unguarded and rely on reportStarted letting a single writer in.
kvnPlatform::kvcMappingTable mappingTable;
char line[2048];

// Cuts the text to capacity - 1 bytes and terminates it: a 400-byte name keeps 299 bytes in a
// 300-byte field. The capacity must be at least 1, or the subtraction wraps.
void copyText(char* target, std::size_t capacity, const std::string& text)
{
    const std::size_t length = text.size() < capacity - 1 ? text.size() : capacity - 1;
    std::memcpy(target, text.data(), length);
    target[length] = '\0';
}

// Each call overwrites the shared line buffer and writes out the number of bytes the formatter
// reported.
void emit(int handle, const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    const std::size_t length = kvVSafeFormat(line, sizeof(line), format, arguments);
    va_end(arguments);
    kvnPlatform::kvSafeWrite(handle, line, length);
}

void prepareReports()
{
    ReportSetup fresh;
    std::wstring text;
    std::wstring programName;
    if (kvGetExecutableFileName(programName) == 0)
        copyText(fresh.programName, sizeof(fresh.programName), kvNarrowFromWide(programName));
    if (kvGetExecutablePath(text) == 0)
        copyText(fresh.programPath, sizeof(fresh.programPath), kvNarrowFromWide(text));
    std::string userName;
    if (kvnPlatform::kvUserName(userName))
        copyText(fresh.userName, sizeof(fresh.userName), userName);
    fresh.processorCount = kvnPlatform::kvProcessorCount();
    fresh.localOffset = kvnPlatform::kvLocalTimeOffsetSeconds();

    const std::string logName = std::string(fresh.programName) + ".error.log";
    copyText(fresh.logName, sizeof(fresh.logName), logName);
    copyText(fresh.dumpName, sizeof(fresh.dumpName), logName + ".dmp");

    // A folder of this user alone, never one that another user could have put there first.
    std::wstring folder;
    if (kvGetTempFolder(folder) == 0) {
        std::wstring logFolder = folder;
        if (kvMakeCoreFileFolder(logFolder, true, L"log") == 0) {
            fresh.folderHandle = kvnPlatform::kvOpenFolderHandle(logFolder);
            if (fresh.folderHandle >= 0) {
                copyText(fresh.logPath, sizeof(fresh.logPath), kvNarrowFromWide(logFolder) + logName);
                folder = logFolder;
            }
        }
    }
    std::string home;
    std::wstring homeFolder;
    if (kvnPlatform::kvHomeFolder(home)) {
        if (home.empty() || home.back() != '/')
            home += '/';
        homeFolder = kvWideFromNarrow(home);
        copyText(fresh.fallbackLogPath, sizeof(fresh.fallbackLogPath), home + "kverror.log");
        copyText(fresh.fallbackDumpPath, sizeof(fresh.fallbackDumpPath), home + "kverror.log.dmp");
    }

    kvnPlatform::kvCloseFolderHandle(setup.folderHandle);
    setup = fresh;
    reportFolder = fresh.folderHandle >= 0 ? folder : std::wstring();
    fallbackFolder = homeFolder;
    reportPrepared.store(true);
}

void writeHeader(int handle, const kvcCrashContext& context, std::uint32_t code)
{
    // Stays in use when no mapping holds the instruction pointer, as after a call through a null
    // function pointer.
    const char* moduleText = "**Failed to get Module name via /proc/self/maps**";
    const kvnPlatform::kvMapping* mapping = mappingTable.find(context.registers.rip);
    // A path starting with '/' is a mapped file. Anonymous memory and entries such as "[vdso]"
    // have no file to name.
    if (mapping != nullptr)
        moduleText = mapping->path[0] == '/' ? mapping->path : "**Failed to get Module name via the mapping's file**";
    emit(handle, "%s caused %s (0x%08x) \nin module %s at %04I64x:%08I64x.\n\n", setup.programName,
         kvExceptionText(code), code, moduleText, context.registers.cs, context.registers.rip);
}

void writeSystemSection(int handle)
{
    char timeText[64];
    // Adding the stored offset to the current time gives local seconds, which kvFormatCrashTime
    // turns into a date by arithmetic alone.
    kvFormatCrashTime(kvnPlatform::kvSafeNowSeconds() + setup.localOffset, timeText, sizeof(timeText));
    emit(handle, "Error occurred at %s\n", timeText);
    emit(handle, "%s, run by %s.\n", setup.programPath, setup.userName);
    emit(handle, "%d processor(s), type %d.\n", setup.processorCount, processorTypeX8664);
    kvnPlatform::kvMemoryStatus memory;
    kvnPlatform::kvReadMemoryStatus(memory);
    emit(handle, "%u%% memory in use.\n", memory.loadPercent);
    emit(handle, "%I64u MBytes physical memory.\n", kvMebibytesRoundedUp(memory.totalPhysical));
    emit(handle, "%I64u MBytes physical memory free.\n", kvMebibytesRoundedUp(memory.availablePhysical));
    emit(handle, "%I64u MBytes paging file.\n", kvMebibytesRoundedUp(memory.totalSwap));
    emit(handle, "%I64u MBytes paging file free.\n", kvMebibytesRoundedUp(memory.availableSwap));
    emit(handle, "%I64u MBytes user address space.\n", kvMebibytesRoundedUp(memory.totalAddressSpace));
    emit(handle, "%I64u MBytes user address space free.\n", kvMebibytesRoundedUp(memory.availableAddressSpace));
}

void writeRegisterSection(int handle, const kvnPlatform::kvCrashRegisters& r)
{
    emit(handle, "\nContext:\n");
    emit(handle, "RDI:    0x%016I64x  RSI: 0x%016I64x  RAX:   0x%016I64x\n", r.rdi, r.rsi, r.rax);
    emit(handle, "RBX:    0x%016I64x  RCX: 0x%016I64x  RDX:   0x%016I64x\n", r.rbx, r.rcx, r.rdx);
    emit(handle, "RIP:    0x%016I64x  RBP: 0x%016I64x  SegCs: 0x%08I64x\n", r.rip, r.rbp, r.cs);
    emit(handle, "EFlags: 0x%08I64x  RSP: 0x%016I64x  SegSs: 0x%08I64x\n", r.eflags, r.rsp, r.ss);
    emit(handle, "R8:     0x%016I64x  R9:  0x%016I64x  R10:   0x%016I64x\n", r.r8, r.r9, r.r10);
    emit(handle, "R11:    0x%016I64x  R12: 0x%016I64x  R13:   0x%016I64x\n", r.r11, r.r12, r.r13);
    emit(handle, "R14:    0x%016I64x  R15: 0x%016I64x\n", r.r14, r.r15);
}

// One entry per file mapped into the process: consecutive mappings of one file make one module.
void writeModuleList(int handle)
{
    emit(handle, "** Module List **\n");
    int moduleNumber = 1;
    // The loop header has no increment: index moves to next, which may lie several mappings
    // further on.
    for (std::size_t index = 0; index < mappingTable.count_;) {
        const kvnPlatform::kvMapping& first = mappingTable.mappings_[index];
        std::size_t next = index + 1;
        // Mappings without a file are left out, and they also end a run: a file with anonymous
        // memory between its mappings appears as two modules.
        if (first.path[0] != '/') {
            index = next;
            continue;
        }
        // Extended to the end of the run's last mapping. Mappings 0x1000-0x2000 and 0x2000-0x5000
        // of one file give base 0x1000 and size 0x4000.
        std::uint64_t end = first.end;
        while (next < mappingTable.count_ && std::strcmp(mappingTable.mappings_[next].path, first.path) == 0)
            end = mappingTable.mappings_[next++].end;
        std::uint64_t fileSize = 0;
        std::int64_t writeTime = 0;
        // Stays empty when the file cannot be examined, for instance because it was deleted after
        // being mapped.
        char timeText[64] = "";
        if (kvnPlatform::kvSafeFileStatus(first.path, fileSize, writeTime))
            kvFormatCrashTime(writeTime + setup.localOffset, timeText, sizeof(timeText));
        else
            fileSize = 0;
        emit(handle, "Module %d\n%s\n", moduleNumber++, first.path);
        emit(handle, "Image Base: 0x%08I64x  Image Size: 0x%08I64x\n", first.start, end - first.start);
        // The checksum is a constant 0. The time stamp is the low 32 bits of the write time,
        // without the local offset that the readable time has.
        emit(handle, "Checksum:   0x%08x  Time Stamp: 0x%08x\n", 0u, static_cast<unsigned>(writeTime));
        emit(handle, "File Size:  %-10I64u  File Time:  %s\n", fileSize, timeText);
        emit(handle, "Version Information:\n   Company:    \n   Product:    \n   FileDesc:   \n");
        emit(handle, "   FileVer:    %d.%d.%d.%d\n   ProdVer:    %d.%d.%d.%d\n\n", 0, 0, 0, 0, 0, 0, 0, 0);
        index = next;
    }
}

int runFilter(const kvcCrashContext& context)
{
    return filterFirstOnly ? kvcExceptionManager::crashFilter(context) : kvcExceptionManager::crashFilterEach(context);
}

// Serialises the filters of threads that fail together; a fault inside this thread's own
// report ends the process at once.
int onCrash(const kvcCrashContext& context)
{
    // A failed exchange stores the current owner in expected, which is how the next test learns
    // who holds the filter. 0 means that nobody does.
    int expected = 0;
    if (!filterOwner.compare_exchange_strong(expected, context.threadId)) {
        // This thread is already inside its own report, so waiting for the owner would mean
        // waiting for itself.
        if (expected == context.threadId)
            return 1;
        // Ends early when the owner's filter answered 0 and gave the slot back.
        for (int waited = 0; filterOwner.load() != 0 && waited < filterWaitMilliseconds; waited += 10)
            kvnPlatform::kvSafeSleepMilliseconds(10);
        // The failed exchange above changed expected, so it is reset before the second try. If
        // another thread still owns the filter, this one answers 1 without a report.
        expected = 0;
        if (!filterOwner.compare_exchange_strong(expected, context.threadId))
            return 1;
    }
    const int answer = runFilter(context);
    // A report that ends the process keeps the others waiting until it is gone.
    if (answer == 0)
        filterOwner.store(0);
    return answer;
}

void reportUncaughtException(const kvcCrashContext& context)
{
    // The answer is dropped because onTerminate ends the process whatever the filter decided.
    onCrash(context);
}

void onTerminate()
{
    kvnPlatform::kvWithCurrentContext(kvCrashKind::uncaughtException, reportUncaughtException);
    // A terminate handler is not supposed to return; abort covers one that does, and the case of
    // no previous handler. If abort's signal reaches onCrash after a report, this thread still
    // owns the filter and no second report starts.
    if (previousTerminate != nullptr)
        previousTerminate();
    std::abort();
}

} // namespace

// Gives each crash kind the Windows exception code that stands for it. The switch has no default,
// so a compiler can warn about a newly added kind that has no case.
std::uint32_t kvExceptionCodeOf(kvCrashKind kind)
{
    switch (kind) {
    case kvCrashKind::accessViolation:
        return 0xC0000005u;
    case kvCrashKind::stackOverflow:
        return 0xC00000FDu;
    case kvCrashKind::datatypeMisalignment:
        return 0x80000002u;
    case kvCrashKind::inPageError:
        return 0xC0000006u;
    case kvCrashKind::illegalInstruction:
        return 0xC000001Du;
    case kvCrashKind::privilegedInstruction:
        return 0xC0000096u;
    case kvCrashKind::integerDivideByZero:
        return 0xC0000094u;
    case kvCrashKind::integerOverflow:
        return 0xC0000095u;
    case kvCrashKind::floatDivideByZero:
        return 0xC000008Eu;
    case kvCrashKind::floatOverflow:
        return 0xC0000091u;
    case kvCrashKind::floatUnderflow:
        return 0xC0000093u;
    case kvCrashKind::floatInexactResult:
        return 0xC000008Fu;
    case kvCrashKind::floatInvalidOperation:
        return 0xC0000090u;
    case kvCrashKind::arrayBoundsExceeded:
        return 0xC000008Cu;
    case kvCrashKind::breakpoint:
        return 0x80000003u;
    case kvCrashKind::abort:
        return 0x40000015u;
    case kvCrashKind::uncaughtException:
        return 0xE06D7363u;
    case kvCrashKind::unknown:
        break;
    }
    // 0 has no entry in exceptionTexts, so an unknown kind is reported as "an Unknown exception
    // type".
    return 0;
}

std::uint64_t kvMebibytesRoundedUp(std::uint64_t bytes)
{
    // 1048577 bytes give 1 + 1 = 2. Adding mebibyte - 1 before dividing would overflow for amounts
    // near the 64-bit limit.
    return bytes / mebibyte + (bytes % mebibyte != 0 ? 1 : 0);
}

const char* kvExceptionText(std::uint32_t code)
{
    for (const ExceptionEntry& entry : exceptionTexts)
        if (entry.code == code)
            return entry.text;
    return "an Unknown exception type";
}

void kvFormatCrashTime(std::int64_t localSeconds, char* buffer, std::size_t capacity)
{
    if (capacity == 0)
        return;
    // Emptied first, so the early return for a year out of range leaves a valid empty text.
    buffer[0] = '\0';
    // Division truncates towards zero, so times before 1970 need the correction below: -1 gives
    // day 0 and second -1, which becomes day -1 and second 86399.
    std::int64_t days = localSeconds / 86400;
    std::int64_t secondOfDay = localSeconds % 86400;
    if (secondOfDay < 0) {
        secondOfDay += 86400;
        --days;
    }
    // Days since 1970 to a civil date (proleptic Gregorian calendar).
    const std::int64_t shifted = days + 719468;
    // An era is 400 years or 146097 days, counted from 1 March of year 0 so that a leap day ends
    // its year. Subtracting 146096 makes the division round down for negative values. Day 19782
    // gives shifted 739250, era 5 and dayOfEra 8765.
    const std::int64_t era = (shifted >= 0 ? shifted : shifted - 146096) / 146097;
    const std::int64_t dayOfEra = shifted - era * 146097;
    // The three corrections take out the leap days before dividing by 365: (8765 - 6 + 0 - 0) /
    // 365 = 23. The day of the year is then 8765 - (8395 + 5 - 0) = 365.
    const std::int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const std::int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    // Months run from March, and five of them in a row have 153 days. Day 365 gives month index 11
    // and day 365 - 337 + 1 = 29.
    const std::int64_t monthIndex = (5 * dayOfYear + 2) / 153;
    const int day = static_cast<int>(dayOfYear - (153 * monthIndex + 2) / 5 + 1);
    const int month = static_cast<int>(monthIndex < 10 ? monthIndex + 3 : monthIndex - 9);
    // January and February belong to the next calendar year: month index 11 is February, so 23 +
    // 2000 + 1 makes 2/29/2024.
    const std::int64_t year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);
    if (year < 1980 || year > 2107)
        return;
    const int hour = static_cast<int>(secondOfDay / 3600);
    const int minute = static_cast<int>(secondOfDay / 60 % 60);
    // Clearing the lowest bit gives the even second: 59 becomes 58.
    const int second = static_cast<int>(secondOfDay % 60) & ~1;
    kvSafeFormat(buffer, capacity, "%d/%d/%d %02d:%02d:%02d", month, day, static_cast<int>(year), hour, minute, second);
}

int kvcExceptionManager::crashFilter(const kvcCrashContext& context)
{
    // The exchange lets exactly one caller see true, even when several threads fail at once.
    if (!firstException.exchange(false))
        return 0;
    writeCrashReport(context);
    return 1;
}

int kvcExceptionManager::crashFilterEach(const kvcCrashContext& context)
{
    // The flag is not cleared here; reportStarted is what keeps a second call from writing again.
    if (firstException.load())
        writeCrashReport(context);
    return 1;
}

void kvcExceptionManager::writeCrashReport(const kvcCrashContext& context)
{
    // The order matters: an unprepared call returns before the exchange and does not use up the
    // one report of the process.
    if (!reportPrepared.load() || reportStarted.exchange(true))
        return;
    // Everything below the handler reads comes from this snapshot.
    kvnPlatform::kvReadMappings(mappingTable);

    // Path, dump name and folder are switched together below, so the log and its dump end up side
    // by side.
    const char* logPath = setup.logPath;
    const char* dumpName = setup.dumpName;
    int dumpFolder = setup.folderHandle;
    int handle = setup.folderHandle >= 0 ? kvnPlatform::kvCreatePrivateFile(setup.folderHandle, setup.logName) : -1;
    if (handle < 0 && setup.fallbackLogPath[0] != '\0') {
        logPath = setup.fallbackLogPath;
        dumpName = setup.fallbackDumpPath;
        // No folder handle goes with the fallback, because its names are full paths.
        dumpFolder = -1;
        usedFallback.store(true);
        handle = kvnPlatform::kvCreatePrivateFile(-1, logPath);
    }
    if (handle < 0) {
        // The log manager is out of reach in a signal handler; standard error is not.
        emit(kvnPlatform::kvStandardErrorHandle, "Error while building crash report. Cannot create file %s\n", logPath);
        // reportStarted stays set, so no later crash tries again.
        return;
    }

    const std::uint32_t code = kvExceptionCodeOf(context.kind);
    writeHeader(handle, context, code);
    writeSystemSection(handle);
    // The extra line needs both the code and a known address; some access violations arrive
    // without one.
    if (code == accessViolationCode && context.hasAccess)
        emit(handle, "\n%s location %08I64x caused an access violation.\n", context.isWrite ? "Write to" : "Read from",
             context.faultAddress);
    writeRegisterSection(handle, context.registers);
    emit(handle, "\n");
    writeModuleList(handle);
    // Read once, so the line in the log and the attempt to write a dump agree even if the manager
    // shuts down in between.
    const bool withDump = dumpWriterReady.load();
    if (withDump)
        emit(handle, "MiniDump: %s.dmp\n", logPath);
    else
        emit(handle, "MiniDump: not available\n");
    // The log's text is finished before the dump is begun, so trouble while dumping does not cost
    // the log its contents.
    emit(handle, "===== [end of %s] =====", logPath);
    if (withDump) {
        const int dumpHandle = kvnPlatform::kvCreatePrivateFile(dumpFolder, dumpName);
        if (dumpHandle >= 0) {
            kvnPlatform::kvWriteCoreDump(dumpHandle, context, mappingTable, setup.programName);
            kvnPlatform::kvSafeClose(dumpHandle);
        }
    }
    kvnPlatform::kvSafeClose(handle);
}

std::wstring kvcExceptionManager::getCrashReportFolder()
{
    // Which folder applies is known for certain after a crash; before one, this is the folder
    // prepared for the first attempt.
    return usedFallback.load() ? fallbackFolder : reportFolder;
}

int kvInitExceptionManager()
{
    // Paths come before the flag, so an enabled dump writer finds its names ready.
    prepareReports();
    dumpWriterReady.store(true);
    return 0;
}

int kvShutdownExceptionManager()
{
    dumpWriterReady.store(false);
    return 0;
}

int kvInstallCrashFilter(bool firstOnly)
{
    prepareReports();
    // Set before the handler is installed, because a crash may call runFilter from then on.
    filterFirstOnly = firstOnly;
    if (!kvnPlatform::kvInstallCrashHandler(onCrash))
        return -2;
    // Installing twice returns onTerminate itself as the previous handler. Storing that would make
    // onTerminate call itself without end.
    std::terminate_handler previous = std::set_terminate(onTerminate);
    if (previous != onTerminate)
        previousTerminate = previous;
    return 0;
}

void kvRemoveCrashFilter()
{
    kvnPlatform::kvRemoveCrashHandler();
    // Restores the earlier handler only while ours is still in place; one that other code set
    // later is left alone.
    if (std::get_terminate() == onTerminate)
        std::set_terminate(previousTerminate);
}

int kvInstallThreadCrashStack()
{
    return kvnPlatform::kvInstallAlternateSignalStack() ? 0 : -2;
}

void kvRemoveThreadCrashStack()
{
    kvnPlatform::kvRemoveAlternateSignalStack();
}

} // namespace KV
