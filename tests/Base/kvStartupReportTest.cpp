// The start-up report: its line counts, labels and values, as the log listeners receive them.
#include "Base/kvStartupReport.h"

#include "Base/kvStringConversion.h"
#include "Log/kvLogListener.h"
#include "Log/kvLogManager.h"
#include "System/kvSystem.h"
#include "System/kvThread.h"
#include "System/kvTimer.h"
#include "platform/kvPlatformTestEnvironment.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace KV {

namespace {

// Keeps every text line in arrival order, narrow and wide alike.
class kvcTextLines : public kvcLogListener {
public:
    // From here on the process-wide log manager is this object's own, with this object as its
    // listener, so lines printed through kvSetLogManager's target arrive in lines_. The manager
    // found before is kept in previous_ for the destructor.
    kvcTextLines()
    {
        manager_.addLogListener(this);
        previous_ = kvSetLogManager(&manager_);
    }
    // Puts the earlier manager back before detaching the listener, so nothing can be logged into
    // manager_ while the object is being taken apart.
    ~kvcTextLines() override
    {
        kvSetLogManager(previous_);
        manager_.removeLogListener(this);
    }
    // Records are only counted, not kept: the build block is plain text, and its test demands a
    // count of zero.
    void writeRecord(const kvcLogRecord&) override { ++records_; }
    void writeRecord(const kvcLogRecordWide&) override { ++records_; }
    void writeText(const std::string& text) override { lines_.push_back(text); }
    void writeText(const std::wstring& text) override { lines_.push_back(kvNarrowFromWide(text)); }

    kvcLogManager manager_;
    kvcLogManager* previous_ = nullptr;
    std::vector<std::string> lines_;
    int records_ = 0;
};

TEST(kvStartupReport, BuildBlockHasItsTwentyFiveLinesWithTheBuildsFacts)
{
    kvcTextLines capture;
    kvPrintBuildConfiguration();
    const std::vector<std::string>& lines = capture.lines_;
    // An ASSERT, because the checks below index up to lines[24] and a shorter vector would be read
    // out of bounds.
    ASSERT_EQ(25u, lines.size());
    EXPECT_EQ(0, capture.records_);
    const std::vector<std::string> fixed = {
        "---------- CURRENT CONFIGURATION ----------", "Core Version       : 3.25.24177",   "Varnis SDK        : 100",
        "Varnis SDK Name   : \"Varnis SDK\"",          "Company name       : \"Brenmoor\"",
    };
    for (std::size_t index = 0; index < fixed.size(); ++index)
        EXPECT_EQ(fixed[index], lines[index]);
#if defined(__clang__)
    EXPECT_EQ(0u, lines[5].find("Compiler           : Clang ("));
#else
    EXPECT_EQ(0u, lines[5].find("Compiler           : GCC ("));
#endif
    // The text between the prefix and the closing bracket depends on the compiler in use, so only
    // the two ends of the line are compared.
    EXPECT_EQ(')', lines[5].back());
    EXPECT_EQ("Target             : \"KV_TARGET_LINUX\"", lines[7]);
    EXPECT_EQ("Target             : Linux", lines[8]);
    EXPECT_EQ("Processor          : \"KV_PROC_X86_64\"", lines[9]);
    EXPECT_EQ("Processor          : X86_64", lines[10]);
    EXPECT_EQ("WCHAR_T            : UTF32", lines[13]);
    EXPECT_EQ("Byte order         : LITTLE ENDIAN", lines[14]);
    EXPECT_EQ("NB BITS            : 64", lines[15]);
#if defined(NDEBUG)
    EXPECT_EQ("Configuration      : Release", lines[16]);
#else
    EXPECT_EQ("Configuration      : Debug", lines[16]);
#endif
    EXPECT_EQ("KV_MODULE_EXPORT   : ", lines[23]);
    EXPECT_EQ("KV_MODULE_IMPORT   : ", lines[24]);
    // The colons stand in one column, but for the two lines of the product's own layout.
    for (std::size_t index = 1; index < lines.size(); ++index) {
        if (index != 2 && index != 3) {
            EXPECT_EQ(19u, lines[index].find(':')) << lines[index];
        }
    }
}

TEST(kvStartupReport, SystemBlockHasSixteenLinesAndAFolderThatFailsSaysSo)
{
    // The test calls printSystemInfo() directly instead of kvStartSystem(), so it sets up the
    // timer itself for the two frequency lines. At 1e9 Hz the expected inverse is 1e-06, which is
    // 1000 / 1e9, milliseconds per tick.
    ASSERT_EQ(0, kvcTimer::initFrequency());
    // Folders under a home of more than 259 characters cannot be computed; application data
    // has a folder of its own.
    const std::string longHome = "/" + std::string(300, 'h');
    kvnTest::kvcScopedEnvironment home("HOME", longHome);
    kvnTest::kvcScopedEnvironment configHome("XDG_CONFIG_HOME", longHome + "/.config");
    kvnTest::kvcScopedEnvironment dataHome("XDG_DATA_HOME", "/tmp");
    kvcSystemInfo systemInfo;
    // Set by hand, so the expected lines do not depend on the machine running the test.
    systemInfo.processorCount_ = 3;
    systemInfo.osName_ = "Linux 6.1.0 (x86_64)";
    kvcTextLines capture;
    systemInfo.printSystemInfo();
    const std::vector<std::string>& lines = capture.lines_;
    ASSERT_EQ(16u, lines.size());
    EXPECT_EQ("---------- CURRENT SYSTEM -----------------", lines[0]);
    EXPECT_EQ("Processor(s)       : 3", lines[1]);
    EXPECT_EQ("Operating System   : Linux 6.1.0 (x86_64)", lines[2]);
    EXPECT_EQ("Operating Type     : 0", lines[3]);
    EXPECT_EQ("Frequency          : 1.000000e+09 Hz", lines[4]);
    EXPECT_EQ("Inverse frequency  : 1.000000e-06", lines[5]);
    std::wstring programFolder;
    ASSERT_EQ(0, kvGetExecutableFolder(programFolder));
    EXPECT_EQ("EXE directory      : " + kvNarrowFromWide(programFolder), lines[6]);
    // The temporary folder depends on the environment, so only the label is compared.
    EXPECT_EQ(0u, lines[9].find("Temp directory     : "));
    EXPECT_EQ("UserAppData directory  : /tmp/", lines[11]);
    // A folder that fails still gets its line, which keeps the block at 16 lines.
    EXPECT_EQ("UserMusic directory  : failed to compute", lines[14]);
    EXPECT_EQ("UserImage directory  : failed to compute", lines[15]);
}

TEST(kvStartupReport, WithoutALogManagerNothingIsPrintedAndTheStartSucceeds)
{
    kvcLogManager* previous = kvSetLogManager(nullptr);
    kvPrintBuildConfiguration();
    kvcSystemInfo systemInfo;
    EXPECT_EQ(0, kvStartSystem(systemInfo));
    EXPECT_GE(systemInfo.processorCount_, 1);
    EXPECT_FALSE(systemInfo.osName_.empty());
    // Only EXPECT checks stand before this line, so a failure cannot leave the process without its
    // log manager for later tests.
    kvSetLogManager(previous);
    EXPECT_EQ(0, kvShutdownThreading());
}

TEST(kvStartupReport, StartWritesBothBlocksAndTheClosingLine)
{
    kvcTextLines capture;
    kvcSystemInfo systemInfo;
    ASSERT_EQ(0, kvStartSystem(systemInfo));
    const std::vector<std::string>& lines = capture.lines_;
    ASSERT_EQ(25u + 16u + 1u, lines.size());
    // The build block fills indexes 0 to 24, so the system block's title is at 25, and the closing
    // line is number 42 at index 41.
    EXPECT_EQ("---------- CURRENT SYSTEM -----------------", lines[25]);
    EXPECT_EQ("Processor(s)       : " + std::to_string(systemInfo.processorCount_), lines[26]);
    // 43 dashes, the same width as the two title lines.
    EXPECT_EQ(std::string(43, '-'), lines.back());
    EXPECT_EQ(0, kvShutdownThreading());
}

} // namespace

} // namespace KV
