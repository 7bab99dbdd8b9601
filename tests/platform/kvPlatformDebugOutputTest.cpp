// Debugger output: the sink seam, and nothing on standard output.
#include <gtest/gtest.h>

#include <vector>

#include "platform/kvPlatformDebugOutput.h"

using namespace KV::kvnPlatform;

// Sends text to the debugger output, first through a replaced sink and then through the default
// one. Wide text reaches the sink as single bytes.
TEST(PlatformDebugOutput, SinkReceivesNarrowAndWideTexts)
{
    std::vector<std::string> received;
    const kvDebugOutputSink previous =
        kvSetDebugOutputSink([&](const std::string& text) { received.push_back(text); });
    kvWriteDebugOutput(std::string("narrow\n"));
    // U+00E9 fits in one byte and becomes E9; the euro sign does not and becomes a question mark.
    kvWriteDebugOutput(std::wstring(L"wide \u00e9\u20ac"));
    // The sink refers to a local vector, so it must be replaced before the test returns.
    kvSetDebugOutputSink(previous);
    EXPECT_EQ((std::vector<std::string>{"narrow\n", "wide \xe9?"}), received);
}

TEST(PlatformDebugOutput, DefaultWritesNothingOnStandardOutput)
{
    // The expected standard error text depends on this answer.
    const bool attached = kvIsDebuggerAttached();
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    kvWriteDebugOutput(std::string("for the debugger"));
    const std::string standardOutput = testing::internal::GetCapturedStdout();
    const std::string standardError = testing::internal::GetCapturedStderr();
    EXPECT_EQ("", standardOutput);
    EXPECT_EQ(attached ? "for the debugger" : "", standardError);
}
