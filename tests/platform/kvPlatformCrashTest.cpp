// Fatal-signal classification and the mapping parser, on made-up records.
#include "platform/kvPlatformCrash.h"

#include <gtest/gtest.h>

#include <csignal>
#include <memory>
#include <string>
#include <thread>

namespace KV {
namespace kvnPlatform {

namespace {

// One fixed stack pointer serves every row, so among the SIGSEGV rows only the code and the fault
// address can tip the answer between a stack overflow and a plain access violation.
TEST(kvPlatformCrash, SignalsAreClassifiedByNumberAndCode)
{
    const std::uint64_t stackPointer = 0x7ffd00010000ull;
    struct Case {
        int signalNumber;
        int signalCode;
        std::uint64_t faultAddress;
        kvCrashKind kind;
    };
    // The SIGSEGV rows fix a window around the stack pointer 0x7ffd00010000: 40000 bytes below it
    // (0x7ffd000063c0) and 4096 above it still count as an overflow, 0x100000 above does not. A
    // code of SI_USER switches the window off, because the signal was then sent by a process and
    // its address describes no fault.
    const Case cases[] = {
        {SIGSEGV, SEGV_MAPERR, 16, kvCrashKind::accessViolation},
        {SIGSEGV, SEGV_ACCERR, 0x555500001000ull, kvCrashKind::accessViolation},
        {SIGSEGV, SEGV_MAPERR, stackPointer - 8, kvCrashKind::stackOverflow},
        {SIGSEGV, SEGV_ACCERR, stackPointer - 40000, kvCrashKind::stackOverflow},
        {SIGSEGV, SEGV_MAPERR, stackPointer + 4096, kvCrashKind::stackOverflow}, // a store into the new frame
        {SIGSEGV, SEGV_MAPERR, stackPointer + 0x100000, kvCrashKind::accessViolation},
        {SIGSEGV, SI_USER, stackPointer - 8, kvCrashKind::accessViolation}, // sent, not a fault
        {SIGBUS, BUS_ADRALN, 0x1001, kvCrashKind::datatypeMisalignment},
        {SIGBUS, BUS_ADRERR, 0x7f0000000000ull, kvCrashKind::inPageError},
        {SIGBUS, BUS_OBJERR, 0x7f0000000000ull, kvCrashKind::inPageError},
        {SIGILL, ILL_ILLOPN, 0, kvCrashKind::illegalInstruction},
        {SIGILL, ILL_PRVOPC, 0, kvCrashKind::privilegedInstruction},
        {SIGILL, ILL_PRVREG, 0, kvCrashKind::privilegedInstruction},
        {SIGFPE, FPE_INTDIV, 0, kvCrashKind::integerDivideByZero},
        {SIGFPE, FPE_INTOVF, 0, kvCrashKind::integerOverflow},
        {SIGFPE, FPE_FLTDIV, 0, kvCrashKind::floatDivideByZero},
        {SIGFPE, FPE_FLTOVF, 0, kvCrashKind::floatOverflow},
        {SIGFPE, FPE_FLTUND, 0, kvCrashKind::floatUnderflow},
        {SIGFPE, FPE_FLTRES, 0, kvCrashKind::floatInexactResult},
        {SIGFPE, FPE_FLTINV, 0, kvCrashKind::floatInvalidOperation},
        {SIGFPE, FPE_FLTSUB, 0, kvCrashKind::arrayBoundsExceeded},
        {SIGFPE, SI_USER, 0, kvCrashKind::unknown},
        {SIGTRAP, TRAP_BRKPT, 0, kvCrashKind::breakpoint},
        {SIGTRAP, SI_KERNEL, 0, kvCrashKind::breakpoint},
        {SIGABRT, SI_TKILL, 0, kvCrashKind::abort},
        {SIGTERM, SI_USER, 0, kvCrashKind::unknown},
    };
    // A failed row does not stop the loop, so one run shows every misclassified signal. The
    // numbers are printed before std::hex takes effect and stay decimal; only the address is in
    // hexadecimal.
    for (const Case& entry : cases)
        EXPECT_EQ(entry.kind, kvClassifySignal(entry.signalNumber, entry.signalCode, entry.faultAddress, stackPointer))
            << entry.signalNumber << "/" << entry.signalCode << " at " << std::hex << entry.faultAddress;
}

TEST(kvPlatformCrash, MappingLinesAreParsed)
{
    auto table = std::make_unique<kvcMappingTable>();
    // The path is the rest of the line, not its next word: the blank inside the name and the
    // trailing mark must both survive.
    EXPECT_TRUE(
        kvParseMappingLine("55d0c8a00000-55d0c8a22000 r-xp 00002000 fd:01 1311 /usr/bin/my tool (deleted)", *table));
    // The run of blanks before the name is padding and must not end up in the path.
    EXPECT_TRUE(
        kvParseMappingLine("7ffc1a2f0000-7ffc1a311000 rw-p 00000000 00:00 0                          [stack]", *table));
    // An anonymous mapping has no path column at all; it is still accepted and gets an empty path.
    EXPECT_TRUE(kvParseMappingLine("7f0000000000-7f0000001000 rw-s 00000000 00:00 0", *table));
    // Three ways to be refused: no address range at all, an end below its start, and a line that
    // breaks off inside the permissions.
    EXPECT_FALSE(kvParseMappingLine("not a mapping", *table));
    EXPECT_FALSE(kvParseMappingLine("2000-1000 r--p 00000000 00:00 0", *table));
    EXPECT_FALSE(kvParseMappingLine("1000-2000 r-", *table));
    // Still three, so a refused line leaves no half-filled entry behind. The check is fatal
    // because the lines below index the table.
    ASSERT_EQ(3u, table->count_);

    const kvMapping& program = table->mappings_[0];
    EXPECT_EQ(0x55d0c8a00000ull, program.start);
    EXPECT_EQ(0x55d0c8a22000ull, program.end);
    EXPECT_EQ(0x2000u, program.offset);
    EXPECT_TRUE(program.readable && program.executable);
    EXPECT_FALSE(program.writable || program.shared);
    EXPECT_STREQ("/usr/bin/my tool (deleted)", program.path);
    EXPECT_STREQ("[stack]", table->mappings_[1].path);
    EXPECT_TRUE(table->mappings_[2].shared);
    EXPECT_STREQ("", table->mappings_[2].path);

    // A mapping holds its start but not its end: 0x7ffc1a310fff is the last address inside, and
    // 0x7ffc1a311000 already belongs to nothing.
    EXPECT_EQ(&table->mappings_[1], table->find(0x7ffc1a2f0000ull));
    EXPECT_EQ(&table->mappings_[1], table->find(0x7ffc1a310fffull));
    EXPECT_EQ(nullptr, table->find(0x7ffc1a311000ull));
}

// Unlike find, findStack must also answer for a stack pointer that has run out of its mapping,
// which is where it stands after an overflow.
TEST(kvPlatformCrash, StackOfAThreadIsFoundFromItsStackPointerEvenBelowIt)
{
    auto table = std::make_unique<kvcMappingTable>();
    const char* const lines[] = {
        "7f0000000000-7f0000001000 ---p 00000000 00:00 0", // a thread stack's guard page
        "7f0000001000-7f0000801000 rw-p 00000000 00:00 0", // the thread stack
        "7f0000900000-7f0000910000 rw-p 00000000 00:00 0",
        "7ffc00000000-7ffc00021000 rw-p 00000000 00:00 0                          [stack]",
    };
    // Fatal on failure, since a skipped line would shift the entries that the indexes 1, 2 and 3
    // below rely on.
    for (const char* line : lines)
        ASSERT_TRUE(kvParseMappingLine(line, *table)) << line;
    const kvMapping* const threadStack = &table->mappings_[1];
    const kvMapping* const mainStack = &table->mappings_[3];
    struct Case {
        std::uint64_t stackPointer;
        const kvMapping* stack;
    };
    // The reach below a mapping is exactly 1 MiB: 0x7ffc00000000 less 0x100000 is 0x7ffbfff00000,
    // which still finds the main stack, and one byte lower finds nothing. 0x7f0000801000 is the
    // exclusive end of the thread stack, so it goes to the next mapping up, 0xff000 bytes away and
    // within that reach.
    const Case cases[] = {
        {0x7ffc00010000ull, mainStack},
        {0x7ffc00000000ull, mainStack},
        {0x7ffbfffff7c8ull, mainStack}, // an overflow: in the gap below the growing stack
        {0x7ffbfff00000ull, mainStack}, // 1 MiB below
        {0x7ffbffefffffull, nullptr}, // farther: no stack
        {0x7f0000400000ull, threadStack},
        {0x7f0000000ff8ull, threadStack}, // an overflow: in the guard page
        {0x7f0000801000ull, &table->mappings_[2]}, // between two mappings: the one above
        {0x7ffc00021000ull, nullptr}, // above every mapping
    };
    for (const Case& entry : cases)
        EXPECT_EQ(entry.stack, table->findStack(entry.stackPointer)) << std::hex << entry.stackPointer;
}

// Runs on a thread of its own, so the test may take away and put back its alternate stack.
void checkAlternateStackInstallAndRemove()
{
    // Kept so that the last step can give the thread back the state it started with.
    stack_t existing;
    ASSERT_EQ(0, sigaltstack(nullptr, &existing));
    stack_t disabled {};
    disabled.ss_flags = SS_DISABLE;
    ASSERT_EQ(0, sigaltstack(&disabled, nullptr)); // a sanitizer's run time may have set one

    ASSERT_TRUE(kvInstallAlternateSignalStack());
    stack_t made;
    ASSERT_EQ(0, sigaltstack(nullptr, &made));
    EXPECT_EQ(0, made.ss_flags & SS_DISABLE);
    EXPECT_EQ(256u * 1024, made.ss_size);
    // A second install succeeds without making another stack: the address compared below must be
    // the same as after the first.
    ASSERT_TRUE(kvInstallAlternateSignalStack());
    stack_t again;
    ASSERT_EQ(0, sigaltstack(nullptr, &again));
    EXPECT_EQ(made.ss_sp, again.ss_sp);

    // Allocated ahead of the remove, because memory mapped after it could land on the address just
    // given up, and the lookup below would then find that instead.
    auto table = std::make_unique<kvcMappingTable>();
    kvRemoveAlternateSignalStack();
    stack_t removed;
    ASSERT_EQ(0, sigaltstack(nullptr, &removed));
    EXPECT_NE(0, removed.ss_flags & SS_DISABLE);
    ASSERT_TRUE(kvReadMappings(*table));
    EXPECT_EQ(nullptr, table->find(reinterpret_cast<std::uint64_t>(made.ss_sp))) << "the stack stays mapped";
    // Called again with nothing installed, so a remove without a matching install has to be
    // harmless as well.
    kvRemoveAlternateSignalStack();

    // A stack that was there before is kept, and the remove leaves it alone.
    static char ownStack[64 * 1024];
    stack_t own {};
    own.ss_sp = ownStack;
    own.ss_size = sizeof(ownStack);
    ASSERT_EQ(0, sigaltstack(&own, nullptr));
    ASSERT_TRUE(kvInstallAlternateSignalStack());
    kvRemoveAlternateSignalStack();
    stack_t kept;
    ASSERT_EQ(0, sigaltstack(nullptr, &kept));
    EXPECT_EQ(static_cast<void*>(ownStack), kept.ss_sp);
    EXPECT_EQ(0, kept.ss_flags & SS_DISABLE);

    // Ends the use of ownStack as well, so the thread leaves with the alternate stack, or the lack
    // of one, that it had on entry.
    ASSERT_EQ(0, sigaltstack((existing.ss_flags & SS_DISABLE) != 0 ? &disabled : &existing, nullptr));
}

TEST(kvPlatformCrash, AlternateStackIsMadeOnceAndOnlyTheOneMadeIsFreed)
{
    // An alternate signal stack belongs to a single thread, so the changes never touch the test
    // runner's own. The join keeps the helper's failures inside this test.
    std::thread(checkAlternateStackInstallAndRemove).join();
}

// Runs the readers on the live process, where exact numbers are unknown; only relations that hold
// on any machine are checked.
TEST(kvPlatformCrash, ThisProcessHasItsStackAndProgramMapped)
{
    auto table = std::make_unique<kvcMappingTable>();
    ASSERT_TRUE(kvReadMappings(*table));
    int local = 0;
    const kvMapping* stack = table->find(reinterpret_cast<std::uint64_t>(&local));
    ASSERT_NE(nullptr, stack);
    EXPECT_TRUE(stack->readable && stack->writable);
    // The address of a function lies in the program's code, which must be mapped executable and
    // come from a file with an absolute path.
    const kvMapping* code = table->find(reinterpret_cast<std::uint64_t>(&kvClassifySignal));
    ASSERT_NE(nullptr, code);
    EXPECT_TRUE(code->executable);
    EXPECT_EQ('/', code->path[0]);

    kvMemoryStatus memory;
    ASSERT_TRUE(kvReadMemoryStatus(memory));
    EXPECT_GT(memory.totalPhysical, 0u);
    EXPECT_LE(memory.availablePhysical, memory.totalPhysical);
    EXPECT_LE(memory.loadPercent, 100u);
    // Strictly less, because the running process already occupies part of its address space.
    EXPECT_LT(memory.availableAddressSpace, memory.totalAddressSpace);
}

} // namespace

} // namespace kvnPlatform
} // namespace KV
