// The per-file loop in the process: a source that stops being a regular file after its check.
#include "packager/kvPackagerTestFolder.h"
#include "packager/kvProtectionLoop.h"
#include "platform/kvPlatformPipeSwap.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

KV::kvcFileItem kvRelativeItem(const std::wstring& path)
{
    KV::kvcFileItem item;
    item.path_ = path;
    item.isRelative_ = true;
    return item;
}

TEST(kvProtectionLoopTest, ASourceSwappedForAPipeAfterItsCheckIsRefusedWithoutWaiting)
{
    kvPackagerTest::kvcTestFolder folder;
    folder.write("in/a.dat", "first");
    folder.write("in/b.dat", "second");
    fs::create_directory(folder.path() / "out");
    const std::vector<KV::kvcFileItem> items = {kvRelativeItem(L"a.dat"), kvRelativeItem(L"b.dat")};

    bool result = true;
    testing::internal::CaptureStdout();
    const testing::AssertionResult prompt =
        KV::kvnTest::kvEndsWithoutWaitingOnASwappedPipe(folder.path() / "in/a.dat", [&]() {
            result = KV::kvProcessScenarioFiles((folder.path() / "in/").wstring(), (folder.path() / "out/").wstring(),
                                                true, items);
            std::fflush(stdout);
        });
    const std::string printed = testing::internal::GetCapturedStdout();

    EXPECT_TRUE(prompt);
    EXPECT_FALSE(result);
    EXPECT_EQ(printed, "ERROR : a.dat is not written: its source is not a regular file.\n");
    EXPECT_FALSE(fs::exists(folder.path() / "out/a.dat"));
    EXPECT_EQ(kvPackagerTest::kvReadBytes(folder.path() / "out/b.dat"), "second");
}

} // namespace
