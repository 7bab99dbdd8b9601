// Crash reports: the code and time tables, and real crashes in child processes whose report
// the parent reads (and whose dump gdb loads).
#include "Base/kvException.h"

#include "Base/kvStringConversion.h"
#include "Base/kvWorkerPool.h"
#include "System/kvSharedLibrary.h"
#include "System/kvSystem.h"
#include "System/kvThread.h"
#include "platform/kvPlatformEnvironment.h"
#include "platform/kvPlatformSystem.h"
#include "platform/kvPlatformTestEnvironment.h"
#include "platform/kvPlatformTestFolder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace KV {

namespace {

using kvnPlatform::kvCrashKind;

// Checks two lookups in a chain: from the kind to its code, then from the row's expected code to
// the text. Since the second does not use the first one's result, a wrong code and a wrong text
// show up as separate failures.
TEST(kvExceptionCodes, EachKindHasTheCodeAndTextOfItsTableRow)
{
    struct Case {
        kvCrashKind kind;
        std::uint32_t code;
        const char* text;
    };
    const Case cases[] = {
        {kvCrashKind::accessViolation, 0xC0000005u, "an Access Violation"},
        {kvCrashKind::stackOverflow, 0xC00000FDu, "a Stack Overflow"},
        {kvCrashKind::datatypeMisalignment, 0x80000002u, "a Datatype Misalignment"},
        {kvCrashKind::inPageError, 0xC0000006u, "an In Page Error"},
        {kvCrashKind::illegalInstruction, 0xC000001Du, "an Illegal Instruction"},
        {kvCrashKind::privilegedInstruction, 0xC0000096u, "a Privileged Instruction"},
        {kvCrashKind::integerDivideByZero, 0xC0000094u, "an Integer Divide by Zero"},
        {kvCrashKind::integerOverflow, 0xC0000095u, "an Integer Overflow"},
        {kvCrashKind::floatDivideByZero, 0xC000008Eu, "a Float Divide by Zero"},
        {kvCrashKind::floatOverflow, 0xC0000091u, "a Float Overflow"},
        {kvCrashKind::floatUnderflow, 0xC0000093u, "a Float Underflow"},
        {kvCrashKind::floatInexactResult, 0xC000008Fu, "a Float Inexact Result"},
        {kvCrashKind::floatInvalidOperation, 0xC0000090u, "a Float Invalid Operation"},
        {kvCrashKind::arrayBoundsExceeded, 0xC000008Cu, "a Array Bounds Exceeded"},
        {kvCrashKind::breakpoint, 0x80000003u, "a Breakpoint"},
        {kvCrashKind::abort, 0x40000015u, "a Fatal Application Exit"},
        {kvCrashKind::uncaughtException, 0xE06D7363u, "an Uncaught C++ Exception"},
        {kvCrashKind::unknown, 0u, "an Unknown exception type"},
    };
    for (const Case& entry : cases) {
        EXPECT_EQ(entry.code, kvExceptionCodeOf(entry.kind)) << entry.text;
        EXPECT_STREQ(entry.text, kvExceptionText(entry.code));
    }
    // These codes belong to no row above, yet the first two have texts of their own. A code the
    // table does not know gets the same text as the unknown kind.
    EXPECT_STREQ("a Control-C", kvExceptionText(0x40010005u));
    EXPECT_STREQ("a DLL Initialization Failed", kvExceptionText(0xC0000142u));
    EXPECT_STREQ("an Unknown exception type", kvExceptionText(0x12345678u));
}

// The seconds count from 1970 in UTC. For example, 951782399 is 23:59:59 on 28 February 2000 and
// is shown as 23:59:58, while 951868800 is one day and one second later and falls on 1 March,
// because 29 February lies between them.
TEST(kvExceptionCodes, CrashTimeIsMonthDayYearWithAnEvenSecond)
{
    struct Case {
        std::int64_t seconds;
        const char* text;
    };
    const Case cases[] = {
        {0, ""}, // 1970: before the packed date's range
        {315532800, "1/1/1980 00:00:00"},
        {951782399, "2/28/2000 23:59:58"}, // odd second rounded down
        {951868800, "3/1/2000 00:00:00"}, // after the leap day of 2000
        {1766361601, "12/22/2025 00:00:00"},
        {4354819199, "12/31/2107 23:59:58"},
        {4354819200, ""}, // 2108
    };
    for (const Case& entry : cases) {
        // The buffer is left unset on purpose of the check: for a time out of range the function
        // must still write the terminator, or the comparison with "" would read leftover bytes.
        char text[64];
        kvFormatCrashTime(entry.seconds, text, sizeof(text));
        EXPECT_STREQ(entry.text, text) << entry.seconds;
    }
}

// A single byte over a whole mebibyte counts as another one: 512 * 1048576 + 1 gives 513. The last
// row is 4096 bytes short of 2 to the power of 47, which rounds up to 134217728, a result that
// needs the whole sum in 64 bits.
TEST(kvExceptionCodes, MemoryAmountsAreRoundedUpToWholeMebibytesIn64Bits)
{
    const std::uint64_t mebibyte = 1048576;
    struct Case {
        std::uint64_t bytes;
        std::uint64_t mebibytes;
    };
    const Case cases[] = {
        {0, 0},
        {1, 1},
        {512 * mebibyte, 512},
        {512 * mebibyte + 1, 513},
        {4096 * mebibyte - 1, 4096}, // + 1048575 would wrap in 32 bits
        {5121 * mebibyte + 1, 5122},
        {0x7ffffffff000ull, 134217728},
    };
    for (const Case& entry : cases)
        EXPECT_EQ(entry.mebibytes, kvMebibytesRoundedUp(entry.bytes)) << entry.bytes;
}

// The crashes, kept out of line so that the report and the dump show them by name.
__attribute__((noinline)) void kvCrashTestWriteLowAddress()
{
    // Read from a volatile so the compiler cannot see the constant address.
    volatile std::uintptr_t address = 16;
    *reinterpret_cast<volatile int*>(address) = 1;
}

// Divides in assembly because a division by zero in C++ is undefined, and the compiler could drop
// or change it. The dividend 7 sits in eax and cltd extends its sign into edx, which is why edx is
// listed as clobbered and cannot hold the divisor.
__attribute__((noinline)) int kvCrashTestDivideByZero(int divisor)
{
    int quotient;
    asm volatile("cltd\n\tidivl %1" : "=a"(quotient) : "r"(divisor), "a"(7) : "edx");
    return quotient;
}

// The breakpoint instruction raises SIGTRAP; with no debugger attached the signal reaches the
// process itself.
__attribute__((noinline)) void kvCrashTestTrap()
{
    asm volatile("int3");
}

// The processor defines ud2 as an invalid instruction, so it raises SIGILL on each x86-64 machine.
__attribute__((noinline)) void kvCrashTestIllegalInstruction()
{
    asm volatile("ud2");
}

// Volatile, so the compiler has to read it at each level and cannot conclude that the recursion
// has no end.
volatile bool keepRecursing = true;

// Each level takes at least the 512 bytes of its array. The array is volatile and read again after
// the deeper call, so the call cannot become a jump that reuses the frame, and the stack really
// runs out.
__attribute__((noinline)) int kvCrashTestRecurse(int depth)
{
    volatile char frame[512];
    frame[0] = static_cast<char>(depth);
    const int deeper = keepRecursing ? kvCrashTestRecurse(depth + 1) : 0;
    return frame[0] + deeper;
}

__attribute__((noinline)) void kvCrashTestAbort()
{
    std::abort();
}

// An exception that leaves a thread's function ends in std::terminate, which aborts the process.
// Thrown on the calling thread it would be caught by GoogleTest's death test before it could count
// as uncaught.
__attribute__((noinline)) void kvCrashTestUncaughtException()
{
    std::thread([] { throw std::runtime_error("crash test"); }).join();
}

std::string narrow(const std::wstring& text)
{
    return kvNarrowFromWide(text);
}

// A file that cannot be opened gives an empty string, so a report that was not written fails the
// checks on its text.
std::string readText(const std::filesystem::path& path)
{
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// The sizes are compared first because the unsigned subtraction would wrap for a text shorter than
// the ending.
bool endsWith(const std::string& text, const std::string& ending)
{
    return text.size() >= ending.size() && text.compare(text.size() - ending.size(), ending.size(), ending) == 0;
}

// Inside single quotes the shell takes all characters literally except the quote itself. That one
// closes the string, adds an escaped quote and opens the string again: it's becomes 'it'\''s'.
std::string shellQuoted(const std::string& text)
{
    std::string quoted = "'";
    for (char c : text)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

// The children of the death tests start afresh (threadsafe style), so they find the parent's
// folder through the environment; the sanitizers' own fault handlers stay out of their way.
constexpr const char* folderVariable = "KV_CRASH_TEST_FOLDER";
// The sanitizer reads these options when a process starts, so they act on the children and not on
// the parent that sets them. Zero for a handler leaves that signal to the crash filter under test.
const std::string childSanitizerOptions =
    "handle_segv=0:handle_sigbus=0:handle_sigfpe=0:handle_sigill=0:handle_abort=0:detect_leaks=0";

// Runs in the parent and again in each child, since the threadsafe style starts the program afresh
// and repeats the test up to its death statement. The parent makes the folder and publishes its
// path in the environment before any child starts; a child finds the variable and uses the same
// folder. Both therefore compute the same report paths, and the parent can read what the child
// wrote.
class kvCrashReportTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        std::string shared;
        if (kvnPlatform::kvGetEnvironmentVariable(std::string(folderVariable), shared)) {
            folder_ = shared;
        } else {
            std::wstring created;
            ASSERT_TRUE(kvnPlatform::kvCreateUniqueTempFolder(L"kvCrashTest", created));
            folder_ = narrow(created);
            // Set in the process that made the folder and in no child, so it decides who deletes
            // it.
            owner_ = true;
            folderSetting_ = std::make_unique<kvnTest::kvcScopedEnvironment>(folderVariable, folder_);
        }
        // Paths are made by plain appending here and below, so folder_ has to end with a slash.
        std::filesystem::create_directories(folder_ + "home");
        // Set before the crash filter is installed, so that the report goes below the test's
        // folder and not into the user's real temporary or home folder.
        tempSetting_ = std::make_unique<kvnTest::kvcScopedEnvironment>("TMPDIR", folder_ + "temp");
        homeSetting_ = std::make_unique<kvnTest::kvcScopedEnvironment>("HOME", folder_ + "home");
        sanitizerSetting_ = std::make_unique<kvnTest::kvcScopedEnvironment>("ASAN_OPTIONS", childSanitizerOptions);
        std::error_code ignored; // a case may have made it a file
        std::filesystem::create_directories(folder_ + "temp", ignored);
        std::wstring programName;
        ASSERT_EQ(0, kvGetExecutableFileName(programName));
        // Must match the path the crash report builds: the effective user id is part of the
        // folder's name, so user 1000 gets a folder ending in "-1000" with "log" inside it.
        logFolder_ = folder_ + "temp/Brenmoor-" + std::to_string(kvnPlatform::kvEffectiveUserId()) + "/log/";
        logPath_ = logFolder_ + narrow(programName) + ".error.log";
        fallbackPath_ = folder_ + "home/kverror.log";
    }

    // Gives the settings up in the reverse order of SetUp, before the folder they point to is
    // removed.
    void TearDown() override
    {
        sanitizerSetting_.reset();
        homeSetting_.reset();
        tempSetting_.reset();
        folderSetting_.reset();
        // A child must leave the folder alone, because the parent reads the report after the child
        // has ended.
        if (owner_) {
            std::error_code ignored;
            std::filesystem::remove_all(folder_, ignored);
        }
    }

    // The body of each death test, run in the child. The dump writer is set up before the filter
    // that may need it. The exit codes tell which step went wrong: 3 when the filter cannot be
    // installed, 4 when the crash function returns, and 5 from crash functions whose own
    // preparation fails. None of them is a death by signal, so each one fails the test.
    static void crashWith(void (*crash)(), bool withDump = true, bool firstOnly = true)
    {
        if (withDump)
            kvInitExceptionManager();
        if (kvInstallCrashFilter(firstOnly) != 0)
            std::exit(3);
        crash();
        std::exit(4);
    }

    std::string folder_;
    std::string logFolder_;
    std::string logPath_;
    std::string fallbackPath_;
    bool owner_ = false;
    std::unique_ptr<kvnTest::kvcScopedEnvironment> folderSetting_;
    std::unique_ptr<kvnTest::kvcScopedEnvironment> tempSetting_;
    std::unique_ptr<kvnTest::kvcScopedEnvironment> homeSetting_;
    std::unique_ptr<kvnTest::kvcScopedEnvironment> sanitizerSetting_;
};

// The header is the text expected right after the program's name at the start of the report, up to
// the beginning of the module line.
struct CrashCase {
    const char* name;
    void (*crash)();
    int signalNumber;
    const char* header;
};

void writeLowAddress()
{
    kvCrashTestWriteLowAddress();
}
// Supplies the divisor 0 and drops the result, so that the crash fits the parameterless pointer in
// the tables.
void divideByZero()
{
    kvCrashTestDivideByZero(0);
}
void trap()
{
    kvCrashTestTrap();
}
void illegalInstruction()
{
    kvCrashTestIllegalInstruction();
}
void abortProgram()
{
    kvCrashTestAbort();
}
void stackOverflow()
{
    kvCrashTestRecurse(0);
}
void uncaughtException()
{
    kvCrashTestUncaughtException();
}
// Installs no crash stack itself, unlike the std::thread case below, so the report can only
// succeed if a thread started through kvcThread has one already.
void stackOverflowInAThread()
{
    kvcThread thread;
    if (thread.start("overflow", [](void*) -> std::uint32_t { return static_cast<std::uint32_t>(kvCrashTestRecurse(0)); },
                     nullptr) != 0)
        std::exit(5);
    // The overflow kills the whole process while this waits, so the join does not return.
    thread.join();
}
// Overflows the stack of a pool thread and not the caller's. The caller's id is taken before the
// parallel run and handed to the work by value, so each run can tell which thread it is on.
void stackOverflowInAWorker()
{
    kvSetParallelThreadCount(2);
    const std::thread::id caller = std::this_thread::get_id();
    // The caller keeps its run, so the other run is the worker's.
    kvRunInParallel(2, 1, [caller](std::size_t, std::size_t) {
        if (std::this_thread::get_id() != caller)
            kvCrashTestRecurse(0);
        // Holds the caller in its run until the worker's signal ends the process. If it returned,
        // it could go on to take the other run itself, and no worker would crash.
        for (;;)
            std::this_thread::sleep_for(std::chrono::seconds(1));
    });
}
// A signal handler cannot run on a stack that is used up, so a thread made directly with
// std::thread has to install its own crash stack before it overflows. The removal is the matching
// last step for a thread that ends normally; here the process dies first.
void stackOverflowInAThreadOfTheProgram()
{
    std::thread([] {
        if (kvInstallThreadCrashStack() != 0)
            std::exit(5);
        kvCrashTestRecurse(0);
        kvRemoveThreadCrashStack();
    }).join();
}

// Several rows share a signal, so the header has to tell them apart: a stack overflow arrives as
// SIGSEGV just like a bad write, and an uncaught exception as SIGABRT just like a plain abort. The
// names become parts of test names, which GoogleTest requires to be unique and free of spaces and
// punctuation.
const CrashCase crashCases[] = {
    {"WriteToLowAddress", writeLowAddress, SIGSEGV, " caused an Access Violation (0xc0000005) \nin module "},
    {"IntegerDivisionByZero", divideByZero, SIGFPE, " caused an Integer Divide by Zero (0xc0000094) \nin module "},
    {"Trap", trap, SIGTRAP, " caused a Breakpoint (0x80000003) \nin module "},
    {"IllegalInstruction", illegalInstruction, SIGILL, " caused an Illegal Instruction (0xc000001d) \nin module "},
    {"StackOverflow", stackOverflow, SIGSEGV, " caused a Stack Overflow (0xc00000fd) \nin module "},
    {"StackOverflowInAThread", stackOverflowInAThread, SIGSEGV, " caused a Stack Overflow (0xc00000fd) \nin module "},
    {"StackOverflowInAWorker", stackOverflowInAWorker, SIGSEGV, " caused a Stack Overflow (0xc00000fd) \nin module "},
    {"StackOverflowInAThreadOfTheProgram", stackOverflowInAThreadOfTheProgram, SIGSEGV,
     " caused a Stack Overflow (0xc00000fd) \nin module "},
    {"Abort", abortProgram, SIGABRT, " caused a Fatal Application Exit (0x40000015) \nin module "},
    {"UncaughtException", uncaughtException, SIGABRT, " caused an Uncaught C++ Exception (0xe06d7363) \nin module "},
};

class kvCrashKindTest : public kvCrashReportTest, public ::testing::WithParamInterface<CrashCase> { };

// Death by the original signal shows that the filter passes the crash on after reporting it
// instead of exiting. EXPECT_EXIT returns once the child has ended, so the files read afterwards
// are complete.
TEST_P(kvCrashKindTest, ChildDiesWithItsSignalAndLeavesAWholeReport)
{
    const CrashCase& entry = GetParam();
    EXPECT_EXIT(crashWith(entry.crash), ::testing::KilledBySignal(entry.signalNumber), "");
    const std::string report = readText(logPath_);
    std::wstring programName;
    kvGetExecutableFileName(programName);
    EXPECT_EQ(0u, report.find(narrow(programName) + entry.header)) << report.substr(0, 200);
    EXPECT_NE(std::string::npos, report.find("\n\nError occurred at "));
    EXPECT_NE(std::string::npos, report.find(" processor(s), type 8664.\n"));
    EXPECT_NE(std::string::npos, report.find(" MBytes user address space free.\n"));
    EXPECT_NE(std::string::npos, report.find("\n\nContext:\nRDI:    0x"));
    EXPECT_NE(std::string::npos, report.find("\nEFlags: 0x"));
    EXPECT_NE(std::string::npos, report.find("\n\n** Module List **\nModule 1\n"));
    // The closing line comes last in the report, so finding it at the very end shows that all
    // sections before it were written and nothing was added after.
    const std::string ending = "MiniDump: " + logPath_ + ".dmp\n===== [end of " + logPath_ + "] =====";
    EXPECT_TRUE(endsWith(report, ending)) << report;
    // The literal is split because a hex escape takes all hex digits that follow: written in one
    // piece, the E of ELF would become part of the escape.
    EXPECT_EQ("\x7f"
              "ELF",
              readText(logPath_ + ".dmp").substr(0, 4));
    // The report is readable and writable for its owner alone, mode 0600, and its folder is open
    // to the owner alone, mode 0700. The mask on the folder drops special bits such as
    // set-group-id, which can be inherited from the parent folder.
    EXPECT_EQ(std::filesystem::perms::owner_read | std::filesystem::perms::owner_write,
              std::filesystem::status(logPath_).permissions());
    EXPECT_EQ(std::filesystem::perms::owner_all,
              std::filesystem::status(logFolder_).permissions() & std::filesystem::perms::all);
}

INSTANTIATE_TEST_SUITE_P(Crashes, kvCrashKindTest, ::testing::ValuesIn(crashCases),
                         [](const ::testing::TestParamInfo<CrashCase>& info) { return info.param.name; });

TEST_F(kvCrashReportTest, WriteToAddressSixteenNamesTheWriteAndTheAddress)
{
    EXPECT_EXIT(crashWith(writeLowAddress), ::testing::KilledBySignal(SIGSEGV), "");
    const std::string report = readText(logPath_);
    std::wstring programPath;
    kvGetExecutablePath(programPath);
    EXPECT_NE(std::string::npos, report.find("\nin module " + narrow(programPath) + " at 0033:"));
    // The address 16 is shown as eight hex digits, 00000010. The sentence stands between the
    // memory line and the registers.
    EXPECT_NE(std::string::npos,
              report.find("MBytes user address space free.\n\nWrite to location 00000010 caused an access violation.\n"
                          "\nContext:\n"));
}

TEST_F(kvCrashReportTest, WithoutTheDumpWriterNoDumpIsMade)
{
    // With false the exception manager is not started, while the filter is still installed: the
    // report must be whole without a dump.
    EXPECT_EXIT(crashWith(writeLowAddress, false), ::testing::KilledBySignal(SIGSEGV), "");
    const std::string report = readText(logPath_);
    const std::string ending = "MiniDump: not available\n===== [end of " + logPath_ + "] =====";
    EXPECT_TRUE(endsWith(report, ending)) << report;
    EXPECT_FALSE(std::filesystem::exists(logPath_ + ".dmp"));
}

// Each row makes the usual report folder unusable in a different way and expects both the report
// and its dump in the home folder instead. A child repeats the loop from its start, so for a later
// row it also runs the earlier rows' preparations; that works because each round first rebuilds
// the temporary folder.
TEST_F(kvCrashReportTest, UnusableTempFolderSendsTheReportToTheHomeFolder)
{
    // The temporary folder is a file; then a folder another user could read; then a planted link.
    struct Case {
        const char* name;
        void (*prepare)(const std::string& folder, const std::string& logFolder, const std::string& logPath);
    };
    const Case cases[] = {
        {"temp is a file",
         [](const std::string& folder, const std::string&, const std::string&) {
             // The folder has to go first, since a file cannot be created under the name of an
             // existing folder.
             std::filesystem::remove_all(folder + "temp");
             std::ofstream(folder + "temp") << "not a folder";
         }},
        {"report folder open to others",
         [](const std::string&, const std::string& logFolder, const std::string&) {
             std::filesystem::create_directories(logFolder);
             // The path ends with a slash, so the first parent_path only removes that slash and
             // the second gives the folder above "log". That folder gets mode 0775.
             std::filesystem::permissions(std::filesystem::path(logFolder).parent_path().parent_path(),
                                          std::filesystem::perms::owner_all | std::filesystem::perms::group_all |
                                              std::filesystem::perms::others_read |
                                              std::filesystem::perms::others_exec);
         }},
        {"log name is a link",
         [](const std::string& folder, const std::string& logFolder, const std::string& logPath) {
             std::filesystem::create_directories(logFolder);
             // Both folders are closed to others here, so that the link is the one reason left for
             // refusing the place. With open folders the row would pass without testing the link.
             std::filesystem::permissions(std::filesystem::path(logFolder).parent_path().parent_path(),
                                          std::filesystem::perms::owner_all);
             std::filesystem::permissions(std::filesystem::path(logFolder).parent_path(),
                                          std::filesystem::perms::owner_all);
             std::ofstream(folder + "target") << "kept";
             std::filesystem::create_symlink(folder + "target", logPath);
         }},
    };
    for (const Case& entry : cases) {
        SCOPED_TRACE(entry.name);
        std::filesystem::remove_all(folder_ + "temp");
        // Removes the previous round's report, which would otherwise satisfy the checks even if
        // this round's child wrote none.
        std::filesystem::remove(fallbackPath_);
        std::filesystem::create_directories(folder_ + "temp");
        entry.prepare(folder_, logFolder_, logPath_);
        EXPECT_EXIT(crashWith(writeLowAddress), ::testing::KilledBySignal(SIGSEGV), "");
        const std::string report = readText(fallbackPath_);
        const std::string ending = "MiniDump: " + fallbackPath_ + ".dmp\n===== [end of " + fallbackPath_ + "] =====";
        EXPECT_TRUE(endsWith(report, ending)) << report;
        EXPECT_EQ("\x7f"
                  "ELF",
                  readText(fallbackPath_ + ".dmp").substr(0, 4));
    }
    // The link's target still has its old content, so nothing was written through the link.
    EXPECT_EQ("kept", readText(folder_ + "target"));
}

TEST_F(kvCrashReportTest, ModuleWhoseFileIsGoneIsListedWithSizeZeroAndNoTime)
{
    const std::string libraryPath = folder_ + "gone.so";
    // The child runs this line again and finds the parent's copy in place; without
    // overwrite_existing the copy would throw.
    std::filesystem::copy_file(KV_TEST_LIBRARY_A, libraryPath, std::filesystem::copy_options::overwrite_existing);
    // Static, because a lambda passed as a plain function pointer cannot capture and so cannot
    // reach a local variable.
    static std::string mappedPath;
    mappedPath = libraryPath;
    EXPECT_EXIT(crashWith([] {
                    static kvcSharedLibrary library;
                    if (library.load(kvWideFromNarrow(mappedPath)) != 0)
                        std::exit(5);
                    // On Linux a loaded library stays mapped after its file is deleted, and the
                    // system then lists its path with " (deleted)" added. The report can no longer
                    // ask for the file's size and time.
                    std::filesystem::remove(mappedPath);
                    kvCrashTestWriteLowAddress();
                }),
                ::testing::KilledBySignal(SIGSEGV), "");
    const std::string report = readText(logPath_);
    const std::size_t entry = report.find("\n" + libraryPath + " (deleted)\nImage Base: 0x");
    ASSERT_NE(std::string::npos, entry) << report;
    // Searching from the module's own entry skips the size lines of modules listed before it.
    const std::size_t sizeLine = report.find("\nFile Size:  ", entry);
    const std::string expected = "\nFile Size:  0           File Time:  \nVersion Information:\n";
    EXPECT_EQ(expected, report.substr(sizeLine, expected.size()));
}

void twoThreadsCrashTogether();

TEST_F(kvCrashReportTest, FilterForEveryCrashWritesOneReportToo)
{
    EXPECT_EXIT(crashWith(twoThreadsCrashTogether, true, false), ::testing::KilledBySignal(SIGSEGV), "");
    const std::string report = readText(logPath_);
    EXPECT_NE(std::string::npos, report.find(" caused an Access Violation (0xc0000005) \nin module "));
    EXPECT_TRUE(endsWith(report, "===== [end of " + logPath_ + "] =====")) << report;
}

// Each thread counts itself in and spins until both have arrived, so the two bad writes happen as
// close together as possible. The counter starts at zero in each child because the child is a new
// process.
void twoThreadsCrashTogether()
{
    static std::atomic<int> ready {0};
    auto crasher = [] {
        ready.fetch_add(1);
        while (ready.load() < 2) { }
        kvCrashTestWriteLowAddress();
    };
    std::thread first(crasher);
    std::thread second(crasher);
    first.join();
    second.join();
}

TEST_F(kvCrashReportTest, TwoThreadsCrashingTogetherGiveOneWholeReport)
{
    EXPECT_EXIT(crashWith(twoThreadsCrashTogether), ::testing::KilledBySignal(SIGSEGV), "");
    const std::string report = readText(logPath_);
    std::wstring programName;
    kvGetExecutableFileName(programName);
    // Three checks together rule out mixed output: the header stands at the very start, it occurs
    // exactly once, and the closing line is the last text.
    EXPECT_EQ(0u, report.find(narrow(programName) + " caused an Access Violation"));
    std::size_t headers = 0;
    for (std::size_t at = report.find(" caused an Access Violation ("); at != std::string::npos;
         at = report.find(" caused an Access Violation (", at + 1))
        ++headers;
    EXPECT_EQ(1u, headers);
    const std::string ending = "===== [end of " + logPath_ + "] =====";
    EXPECT_TRUE(endsWith(report, ending)) << report;
}

// What the debugger must show for a crash: the function in frame 0, another one below it, and a
// minimum of recursive frames, with 0 for a crash without recursion.
struct DumpCase {
    const char* name;
    void (*crash)();
    const char* crashing; // the function of frame 0
    const char* caller; // a function below it
    int recursionFrames; // frames of the recursion at least
    bool innermostPastTheStack; // frame 0's variables may lie where the stack could not grow
};

const DumpCase dumpCases[] = {
    {"WriteToLowAddress", writeLowAddress, "kvCrashTestWriteLowAddress", "crashWith", 0, false},
    // The stack pointer lies below the main stack's mapping, or in a thread stack's guard page.
    // The main stack starts at a random place within a page, so in some runs the overflowing
    // frame's own slots lie below the mapping, where no dump can read them.
    {"StackOverflow", stackOverflow, "kvCrashTestRecurse", "kvCrashTestRecurse", 12, true},
    {"StackOverflowInAThread", stackOverflowInAThread, "kvCrashTestRecurse", "kvCrashTestRecurse", 12, false},
};

class kvCrashDumpTest : public kvCrashReportTest, public ::testing::WithParamInterface<DumpCase> { };

// Proves the dump usable by letting gdb load it together with this program, so gdb has to be
// installed where the tests run. Init files and debug info downloads are switched off to keep the
// output independent of the machine's settings. The backtrace stops after 16 frames, which leaves
// room for the 12 recursive ones the overflow rows ask for.
TEST_P(kvCrashDumpTest, GdbLoadsTheDumpAndWalksTheStack)
{
    const DumpCase& entry = GetParam();
    EXPECT_EXIT(crashWith(entry.crash), ::testing::KilledBySignal(SIGSEGV), "");
    std::wstring programPath;
    ASSERT_EQ(0, kvGetExecutablePath(programPath));
    const std::string output = folder_ + "gdb.txt";
    // An overflow leaves some hundred thousand frames: the innermost ones show the walk.
    const std::string command = "gdb -batch -nx -iex \"set debuginfod enabled off\" -ex \"bt 16\" " +
        shellQuoted(narrow(programPath)) + " " + shellQuoted(logPath_ + ".dmp") + " > " + shellQuoted(output) + " 2>&1";
    // The error output goes into the same file, so that gdb's complaints are part of the text
    // checked below and are shown when a check fails.
    ASSERT_EQ(0, std::system(command.c_str())) << readText(output);
    const std::string backtrace = readText(output);
    const std::size_t frame0 = backtrace.find("#0 ");
    const std::size_t frame1 = backtrace.find("#1 ");
    ASSERT_NE(std::string::npos, frame0) << backtrace;
    ASSERT_NE(std::string::npos, frame1) << backtrace;
    // Only the text between the first two frame marks counts, so the crashing function has to be
    // in frame 0 itself and not merely somewhere in the trace.
    EXPECT_NE(std::string::npos, backtrace.substr(frame0, frame1 - frame0).find(entry.crashing)) << backtrace;
    // The search starts at frame 1. For the recursion, where both names are equal, this demands a
    // second frame of it.
    EXPECT_NE(std::string::npos, backtrace.find(entry.caller, frame1)) << backtrace;
    int recursionFrames = 0;
    std::string unreadable;
    std::istringstream lines(backtrace);
    for (std::string line; std::getline(lines, line);) {
        const bool frame = line.compare(0, 1, "#") == 0;
        if (frame && line.find("kvCrashTestRecurse") != std::string::npos)
            ++recursionFrames;
        const bool innermost = line.compare(0, 3, "#0 ") == 0;
        // A frame with unreadable memory means the dump lacks a part of the stack. It is excused
        // only for frame 0, and only in the row whose innermost variables may lie below the mapped
        // stack; all others are collected and fail the test.
        if (line.find("Cannot access memory") != std::string::npos && !(innermost && entry.innermostPastTheStack))
            unreadable += line + "\n";
    }
    EXPECT_LE(entry.recursionFrames, recursionFrames) << backtrace;
    EXPECT_EQ("", unreadable) << backtrace;
}

INSTANTIATE_TEST_SUITE_P(Dumps, kvCrashDumpTest, ::testing::ValuesIn(dumpCases),
                         [](const ::testing::TestParamInfo<DumpCase>& info) { return info.param.name; });

} // namespace

} // namespace KV
