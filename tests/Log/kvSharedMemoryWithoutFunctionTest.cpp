// The shared-memory listener beside an error-watcher library that lacks its function.
#include "Log/kvSharedMemoryLogListener.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Log/kvLogManager.h"
#include "platform/kvPlatformDebugOutput.h"

namespace {

TEST(kvSharedMemoryWithoutFunction, TheMissingFunctionIsWarnedAboutAndNoListenerIsKept)
{
    std::vector<std::string> lines;
    // The sink's lambda refers to the local vector lines, so the previous sink is put back before
    // the test ends and the vector goes.
    const KV::kvnPlatform::kvDebugOutputSink previous =
        KV::kvnPlatform::kvSetDebugOutputSink([&lines](const std::string& text) { lines.push_back(text); });
    // The debugger listener comes first, so it hears what the shared-memory listener says.
    KV::kvLogListenerFlags = KV::kvLogListenerDebugOutput | KV::kvLogListenerSharedMemory;
    ASSERT_EQ(0, KV::kvInitLogManager());
    // A missing function does not make kvInitLogManager fail: it still answers 0, and only the
    // listener pointer stays null.
    EXPECT_EQ(nullptr, KV::kvGetLogManager()->getSharedMemoryListener());
    // The order counts: first the failed lookup's warning, then the system error behind it, then
    // the listener's own warning.
    ASSERT_EQ(3u, lines.size());
    EXPECT_NE(std::string::npos, lines[0].find(") : [warning] WARN_SHAREDLIBRARYFCTNOTFOUND : kvSetError\n"))
        << lines[0];
    EXPECT_NE(std::string::npos, lines[1].find(") : [error] system call failed: GetProcAddress [")) << lines[1];
    // Position 0 means that the line begins with the bare file name, with no folder before it.
    EXPECT_EQ(0u, lines[2].find("kvSharedMemoryLogListener.cpp(")) << lines[2];
    EXPECT_NE(std::string::npos, lines[2].find(") : [warning] WARN_SHAREDMEMFCTNOTFOUND : kvSetError\n")) << lines[2];
    EXPECT_EQ(0, KV::kvShutdownLogManager());
    KV::kvnPlatform::kvSetDebugOutputSink(previous);
}

} // namespace
