// Tests of the shared-memory listener against a stand-in error-watcher library beside the test
// program, which writes down every call it gets.
#include "Log/kvSharedMemoryLogListener.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "Log/kvLogManager.h"
#include "platform/kvPlatformFileSystem.h"
#include "platform/kvPlatformTestEnvironment.h"

namespace {

namespace fs = std::filesystem;

class kvSharedMemoryLogListenerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(KV::kvnPlatform::kvCreateUniqueTempFolder(L"kvErrorWatcherTest", folder_));
        // The folder name is narrowed one character at a time, which keeps it intact as long as it
        // is plain ASCII.
        callsFile_ = fs::path(std::string(folder_.begin(), folder_.end())) / "calls.txt";
        environment_.reset(new KV::kvnTest::kvcScopedEnvironment("KV_ERROR_WATCHER_CALLS", callsFile_.string()));
    }
    void TearDown() override
    {
        std::error_code ignored;
        // The overload with an error code does not throw, so a folder that cannot be removed does
        // not fail the test.
        fs::remove_all(callsFile_.parent_path(), ignored);
    }
    // The calls written down since the last look.
    std::string takeCalls()
    {
        // If nothing was written there is no file; the stream then fails to open and reads as an
        // empty string, which is what the unwatched levels expect.
        std::ifstream file(callsFile_, std::ios::binary);
        const std::string calls((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        file.close();
        // Removing the file makes the next look start from nothing. It is closed first because
        // some platforms refuse to remove an open file.
        fs::remove(callsFile_);
        return calls;
    }

    std::wstring folder_;
    fs::path callsFile_;
    std::unique_ptr<KV::kvnTest::kvcScopedEnvironment> environment_;
};

TEST_F(kvSharedMemoryLogListenerTest, OnlyErrorAndCriticalRecordsReachTheErrorWatcher)
{
    KV::kvcSharedMemoryLogListener listener;
    ASSERT_TRUE(listener.isReady());
    struct Case {
        KV::kvLogLevel level;
        const char* calls;
    };
    // A call is written as level, message, line, source file and a last field, parted by bars.
    // Error and critical give two lines, one for the narrow record and one for the wide. The last
    // row joins both bits (8 + 16 = 24) and expects nothing, so the listener must compare whole
    // levels and not test bits.
    const Case cases[] = {
        {KV::kvLogLevelError,
         "8|x|42|.\\Log\\kvSharedMemoryLogListener|null\n"
         "8|caf\xe9 ?|42|.\\Log\\kvSharedMemoryLogListener|null\n"},
        {KV::kvLogLevelCritical,
         "16|x|42|.\\Log\\kvSharedMemoryLogListener|null\n"
         "16|caf\xe9 ?|42|.\\Log\\kvSharedMemoryLogListener|null\n"},
        {KV::kvLogLevelWarning, ""},
        {KV::kvLogLevelInfo, ""},
        {KV::kvLogLevelDebug, ""},
        {KV::kvLogLevelTrace, ""},
        {KV::kvLogLevelNone, ""},
        {KV::kvLogLevelError | KV::kvLogLevelCritical, ""},
    };
    for (const Case& testCase : cases) {
        KV::kvcLogRecord narrow;
        narrow.level = testCase.level;
        narrow.line = 42;
        narrow.message = "x";
        narrow.sourceFile = ".\\Log\\kvSharedMemoryLogListener";
        listener.writeRecord(narrow);
        KV::kvcLogRecordWide wide;
        wide.level = testCase.level;
        wide.line = 42;
        // Narrowed byte for byte: the euro sign has no narrow form.
        wide.message = L"caf\u00e9 \u20ac";
        wide.sourceFile = L".\\Log\\kvSharedMemoryLogListener";
        listener.writeRecord(wide);
        listener.writeText(std::string("text is never passed on"));
        listener.writeText(std::wstring(L"text is never passed on"));
        EXPECT_EQ(testCase.calls, takeCalls()) << testCase.level;
    }
}

TEST_F(kvSharedMemoryLogListenerTest, TheManagerMakesItAndLetsItGo)
{
    // The flags choose which listeners the manager makes, so they are set before kvInitLogManager.
    KV::kvLogListenerFlags = KV::kvLogListenerSharedMemory;
    ASSERT_EQ(0, KV::kvInitLogManager());
    ASSERT_NE(nullptr, KV::kvGetLogManager()->getSharedMemoryListener());
    // Holds the line number of the KV_LOG call directly below; nothing may come between the two.
    const int line = __LINE__ + 1;
    KV_LOG(KV::kvLogLevelError, "failed %d", 1);
    KV_LOG(KV::kvLogLevelWarning, "not watched");
    // The warning passes the initial mask but is not for the error watcher, so only the error is
    // written down.
    EXPECT_EQ("8|failed 1|" + std::to_string(line) + "|" + __FILE__ + "|null\n", takeCalls());
    EXPECT_EQ(0, KV::kvShutdownLogManager());
    EXPECT_EQ(nullptr, KV::kvGetLogManager());
}

} // namespace
