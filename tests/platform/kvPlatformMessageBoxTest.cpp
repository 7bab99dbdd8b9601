// The default error box: one titled line on standard error, answered OK, nothing on standard output.
#include <gtest/gtest.h>

#include "platform/kvPlatformMessageBox.h"

using namespace KV::kvnPlatform;

TEST(PlatformMessageBox, DefaultBoxIsOneTitledLineOnStandardError)
{
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    const int narrowButton = kvShowErrorBox(std::string("first 100%"), std::string("Title"));
    const int wideButton = kvShowErrorBox(std::wstring(L"second \u0100"), std::wstring(L"Wide"));
    const std::string standardError = testing::internal::GetCapturedStderr();
    const std::string standardOutput = testing::internal::GetCapturedStdout();
    EXPECT_EQ(kvMessageBoxOk, narrowButton);
    EXPECT_EQ(kvMessageBoxOk, wideButton);
    EXPECT_EQ("Title: first 100%\nWide: second ?\n", standardError);
    EXPECT_EQ("", standardOutput);
}
