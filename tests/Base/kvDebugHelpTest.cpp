// Debug help: stack walks of this thread and symbols, files and lines of this program.
#include "Base/kvDebugHelp.h"

#include <gtest/gtest.h>
#include <lzma.h>

#include <string>

namespace KV {

namespace {

// Stands one call below kvDebugHelpTestOuter. Both functions are noinline, so each keeps a frame
// of its own and the first test can expect this name at index 0 and the outer one at index 1.
__attribute__((noinline)) kvcStackTrace kvDebugHelpTestInner(kvcDebugHelp& debugHelp, int framesToSkip)
{
    kvcStackTrace trace;
    // ASSERT_ macros return without a value and so cannot be used in a function with a result. A
    // failed capture is only recorded here, and callers check the size before they index the
    // trace.
    EXPECT_EQ(0, debugHelp.captureStackTrace(trace, framesToSkip));
    asm volatile("" ::: "memory"); // no tail call: this frame stays on the stack
    return trace;
}

__attribute__((noinline)) kvcStackTrace kvDebugHelpTestOuter(kvcDebugHelp& debugHelp, int framesToSkip)
{
    kvcStackTrace trace = kvDebugHelpTestInner(debugHelp, framesToSkip);
    asm volatile("" ::: "memory");
    return trace;
}

// An address that cannot be resolved gives an empty string, so a search for a name in it fails as
// a normal mismatch.
std::string symbolOf(kvcDebugHelp& debugHelp, std::uint64_t address)
{
    kvcStackFrameInfo info;
    return debugHelp.resolveStackFrame(info, address) == 0 ? info.symbol : "";
}

TEST(kvDebugHelp, TraceStartsAtTheCallerAndSkipsInnermostFrames)
{
    kvcDebugHelp debugHelp;
    ASSERT_EQ(0, debugHelp.initDebugHelp());
    const kvcStackTrace full = kvDebugHelpTestOuter(debugHelp, 0);
    // Three frames are the least this test needs: full[2] is compared with the shortened trace
    // below.
    ASSERT_GE(full.size(), 3u);
    EXPECT_LE(full.size(), static_cast<std::size_t>(kvcDebugHelp::maxFrames));
    EXPECT_NE(std::string::npos, symbolOf(debugHelp, full[0]).find("kvDebugHelpTestInner"))
        << symbolOf(debugHelp, full[0]);
    EXPECT_NE(std::string::npos, symbolOf(debugHelp, full[1]).find("kvDebugHelpTestOuter"))
        << symbolOf(debugHelp, full[1]);

    // Skipping 2 drops the inner and outer helper, so the first frame left is this test's body.
    // Symbols are compared and not addresses, because the two calls of the outer helper return to
    // different places in that body.
    const kvcStackTrace skipped = kvDebugHelpTestOuter(debugHelp, 2);
    ASSERT_EQ(full.size() - 2, skipped.size());
    EXPECT_EQ(symbolOf(debugHelp, full[2]), symbolOf(debugHelp, skipped[0]));
}

// Captures at the bottom of depth + 1 frames of its own, so depth 300 gives 301. The statement
// after the call keeps the recursion from becoming a loop, which would leave the stack too short
// to reach the limit.
__attribute__((noinline)) void kvDebugHelpTestRecurse(kvcDebugHelp& debugHelp, int depth, kvcStackTrace& trace)
{
    if (depth == 0)
        debugHelp.captureStackTrace(trace, 0);
    else
        kvDebugHelpTestRecurse(debugHelp, depth - 1, trace);
    asm volatile("" ::: "memory");
}

TEST(kvDebugHelp, WalkStopsAtItsFrameLimit)
{
    kvcDebugHelp debugHelp;
    ASSERT_EQ(0, debugHelp.initDebugHelp());
    kvcStackTrace trace;
    kvDebugHelpTestRecurse(debugHelp, 300, trace);
    // Equality shows that the walk fills the trace right up to the limit. The recursion has to
    // stay deeper than maxFrames, so a larger limit may need a larger depth.
    EXPECT_EQ(static_cast<std::size_t>(kvcDebugHelp::maxFrames), trace.size());
}

TEST(kvDebugHelp, AddressResolvesToModuleDemangledSymbolFileAndLine)
{
    kvcDebugHelp debugHelp;
    ASSERT_EQ(0, debugHelp.initDebugHelp());
    const std::uint64_t address = reinterpret_cast<std::uint64_t>(&kvDebugHelpTestOuter) + 4;
    kvcStackFrameInfo info;
    ASSERT_EQ(0, debugHelp.resolveStackFrame(info, address));
    EXPECT_EQ("KV::(anonymous namespace)::kvDebugHelpTestOuter(KV::kvcDebugHelp&, int)", info.symbol);
    // The displacement counts from the symbol's start, so the 4 added to the function's address
    // comes back here, and as "+ 0x4" in the formatted text.
    EXPECT_EQ(4u, info.displacement);
    EXPECT_EQ("kvDebugHelpTest.cpp", info.sourceFile);
    // The exact line is left open, so that edits higher up in this source do not break the test.
    EXPECT_GT(info.line, 0);
    EXPECT_EQ(std::string::npos, info.module.find('/'));
    EXPECT_FALSE(info.module.empty());

    // The text is not empty beforehand: the formatter must append to what the caller has already
    // written.
    std::string text = "frame: ";
    debugHelp.formatStackFrame(address, text);
    char expectedStart[64];
    std::snprintf(expectedStart, sizeof(expectedStart), "frame: 0x%08llX - ", static_cast<unsigned long long>(address));
    EXPECT_EQ(0u, text.find(expectedStart)) << text;
    const std::string expectedEnd =
        ", " + info.symbol + " + 0x4 : kvDebugHelpTest.cpp(" + std::to_string(info.line) + ")";
    EXPECT_EQ(text.size() - expectedEnd.size(), text.find(expectedEnd)) << text;
}

TEST(kvDebugHelp, AddressWithoutLineOrSymbolIsFormattedShorter)
{
    kvcDebugHelp debugHelp;
    ASSERT_EQ(0, debugHelp.initDebugHelp());
    // A function of a system library, which Debian ships without line information.
    const std::uint64_t inLibrary = reinterpret_cast<std::uint64_t>(&lzma_version_number) + 1;
    std::string text;
    debugHelp.formatStackFrame(inLibrary, text);
    EXPECT_NE(std::string::npos, text.find(" - liblzma.so.5")) << text;
    const std::string ending = ", lzma_version_number + 0x1";
    EXPECT_EQ(text.size() - ending.size(), text.find(ending)) << text;

    text.clear();
    // An address in no module gets the short form, still padded to eight hex digits: 0x10 becomes
    // 0x00000010.
    debugHelp.formatStackFrame(0x10, text);
    EXPECT_EQ("0x00000010 - Unknown", text);
}

TEST(kvDebugHelp, SymbolNamesCarryNoVersionSuffix)
{
    kvcDebugHelp debugHelp;
    ASSERT_EQ(0, debugHelp.initDebugHelp());
    // The test's own stack runs down to the C library's start, whose symbol table names
    // __libc_start_main with its version ("@@GLIBC_2.34").
    const kvcStackTrace trace = kvDebugHelpTestOuter(debugHelp, 0);
    bool startSeen = false;
    for (std::uint64_t address : trace) {
        const std::string symbol = symbolOf(debugHelp, address);
        EXPECT_EQ(std::string::npos, symbol.find('@')) << symbol;
        startSeen = startSeen || symbol == "__libc_start_main";
    }
    // Without this check the test would also pass for a trace that ends before it reaches the C
    // library.
    EXPECT_TRUE(startSeen);
}

// Reports success although one function is missing, so the loader has to find the gap itself and
// answer -1. A source that returns false gives -2 instead.
bool sourceWithoutModuleInfo(kvnPlatform::kvDebugHelpFunctions& functions)
{
    kvnPlatform::kvLoadDebugHelpFunctions(functions);
    functions.moduleFromAddress = nullptr;
    return true;
}

bool sourceWithNothing(kvnPlatform::kvDebugHelpFunctions&)
{
    return false;
}

TEST(kvDebugHelp, MissingFunctionOrLibraryFailsTheLoadAndTheStart)
{
    kvcDebugHelp incomplete(sourceWithoutModuleInfo);
    EXPECT_EQ(-1, incomplete.loadDebugHelp(false));
    EXPECT_NE(nullptr, incomplete.functions_.walkStack); // what was found stays
    incomplete.unloadDebugHelp();
    EXPECT_EQ(nullptr, incomplete.functions_.walkStack);
    // The start fails with the load's own code, and formatting a frame afterwards still works,
    // without a symbol.
    EXPECT_EQ(-1, incomplete.initDebugHelp());
    std::string text;
    incomplete.formatStackFrame(0x1234, text);
    EXPECT_EQ("0x00001234 - Unknown", text);

    kvcDebugHelp missing(sourceWithNothing);
    EXPECT_EQ(-2, missing.loadDebugHelp(true));
    EXPECT_EQ(-2, missing.initDebugHelp());
}

} // namespace

} // namespace KV
