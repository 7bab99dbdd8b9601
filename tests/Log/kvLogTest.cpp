// Tests of the log levels, the mask and the guarded log and print calls.
#include "Log/kvLog.h"

#include <gtest/gtest.h>

#include <string>

#include "Log/kvLogCapture.h"
#include "Log/kvLogManager.h"

namespace {

using KV::kvnTest::kvcLogCapture;

// Counts the calls of countedText, which shows whether a log or print macro evaluated its
// arguments. The count is shared by the whole file, so SetUp zeroes it before each test, and a
// test that loops over cases has to zero it again for each case.
int evaluations = 0;

// Hands its argument back unchanged, so it can stand wherever a format takes a narrow string; the
// raised count is the only trace it leaves.
const char* countedText(const char* text)
{
    ++evaluations;
    return text;
}

class kvLogTest : public ::testing::Test {
protected:
    void SetUp() override { evaluations = 0; }
};

TEST_F(kvLogTest, LevelNamesAndInitialMask)
{
    struct Row {
        KV::kvLogLevel level;
        const char* name;
    };
    const Row rows[] = {
        {KV::kvLogLevelNone, "none"},
        {KV::kvLogLevelDebug, "debug"},
        {KV::kvLogLevelTrace, "trace"},
        {KV::kvLogLevelError, "error"},
        {KV::kvLogLevelCritical, "critical"},
        {KV::kvLogLevelWarning, "warning"},
        {KV::kvLogLevelInfo, "info"},
        {3, ""},
        {128, ""},
    };
    // 3 and 128 are not levels of their own, and such values get an empty name rather than a null
    // pointer.
    for (const Row& row : rows)
        EXPECT_STREQ(row.name, KV::logLevelName(row.level)) << row.level;
    // The initial mask is 8 + 16 + 32 + 64 = 0x78. Debug (2) and trace (4) lie outside it.
    EXPECT_EQ(0x78u, KV::kvLogLevelMask);
    EXPECT_EQ(0x78u, KV::kvLogLevelError | KV::kvLogLevelCritical | KV::kvLogLevelWarning | KV::kvLogLevelInfo);
}

TEST_F(kvLogTest, WithoutManagerNothingIsEvaluated)
{
    // The zero count at the end means something only if no manager is installed, so the test stops
    // here when an earlier one has left its manager behind.
    ASSERT_FALSE(KV::kvHasLogManager());
    ASSERT_EQ(nullptr, KV::kvGetLogManager());
    EXPECT_EQ(nullptr, KV::kvGetMessagePool());
    const KV::kvLogLevel levels[] = {KV::kvLogLevelDebug,    KV::kvLogLevelTrace,   KV::kvLogLevelError,
                                     KV::kvLogLevelCritical, KV::kvLogLevelWarning, KV::kvLogLevelInfo};
    for (const KV::kvLogLevel level : levels) {
        KV_LOG(level, "%s", countedText("narrow"));
        KV_LOG_WIDE(level, L"%S", countedText("wide"));
    }
    KV_PRINT("%s", countedText("print"));
    KV_PRINT_WIDE(L"%S", countedText("print"));
    // Fourteen arguments were written above, two for each of six levels and two for the print
    // calls. None may run, so without a manager an argument's side effects do not happen either.
    EXPECT_EQ(0, evaluations);
    EXPECT_FALSE(KV_LOG_ENABLED(KV::kvLogLevelError));
}

TEST_F(kvLogTest, InitialMaskPassesErrorCriticalWarningAndInfoOnly)
{
    struct Row {
        KV::kvLogLevel level;
        bool reaches;
    };
    const Row rows[] = {
        {KV::kvLogLevelDebug, false},   {KV::kvLogLevelTrace, false},  {KV::kvLogLevelError, true},
        {KV::kvLogLevelCritical, true}, {KV::kvLogLevelWarning, true}, {KV::kvLogLevelInfo, true},
    };
    for (const Row& row : rows) {
        // A new capture for each row starts with empty record lists. It goes at the end of the
        // pass, so the next row does not see its records.
        kvcLogCapture capture;
        evaluations = 0;
        KV_LOG(row.level, "level %s", countedText(KV::logLevelName(row.level)));
        KV_LOG_WIDE(row.level, L"level %S", countedText(KV::logLevelName(row.level)));
        // A level that passes evaluates its argument once in the narrow call and once in the wide
        // one, hence 2. A level that is masked out evaluates neither.
        EXPECT_EQ(row.reaches ? 2 : 0, evaluations) << row.level;
        // The sizes are asserted, not just expected, because the element at index 0 is read below.
        ASSERT_EQ(row.reaches ? 1u : 0u, capture.records_.size()) << row.level;
        ASSERT_EQ(row.reaches ? 1u : 0u, capture.wideRecords_.size()) << row.level;
        if (row.reaches) {
            EXPECT_EQ(row.level, capture.records_[0].level);
            EXPECT_EQ(std::string("level ") + KV::logLevelName(row.level), capture.records_[0].message);
        }
    }
}

TEST_F(kvLogTest, MaskZeroStopsLogCallsButNotPrintCalls)
{
    kvcLogCapture capture(0);
    EXPECT_FALSE(KV_LOG_ENABLED(KV::kvLogLevelError));
    KV_LOG(KV::kvLogLevelError, "%s", countedText("error"));
    // This call logs at error level, so a mask of 0 stops it like the KV_LOG call above. Print
    // calls have no level and are not measured against the mask; their text lands in texts_ and
    // wideTexts_, not among the records.
    KV_LOG_SYSTEM_ERROR("CopyFile", 2);
    KV_PRINT("line %d", 1);
    KV_PRINT_WIDE(L"wide %s", L"line");
    EXPECT_EQ(0, evaluations);
    EXPECT_TRUE(capture.records_.empty());
    EXPECT_EQ((std::vector<std::string> {"line 1"}), capture.texts_);
    EXPECT_EQ((std::vector<std::wstring> {L"wide line"}), capture.wideTexts_);
}

TEST_F(kvLogTest, FullMaskEnablesEveryLevel)
{
    kvcLogCapture capture(0xFFFFFFFFu);
    EXPECT_TRUE(KV_LOG_ENABLED(KV::kvLogLevelDebug));
    const KV::kvLogLevel levels[] = {KV::kvLogLevelDebug,    KV::kvLogLevelTrace,   KV::kvLogLevelError,
                                     KV::kvLogLevelCritical, KV::kvLogLevelWarning, KV::kvLogLevelInfo};
    for (const KV::kvLogLevel level : levels)
        KV_LOG(level, "%d", static_cast<int>(level));
    // Each level prints its own value, so the list proves both that all six came through and that
    // they arrived in call order. The values are single bits, from 2 for debug to 64 for info.
    EXPECT_EQ((std::vector<std::string> {"2", "4", "8", "16", "32", "64"}), capture.messages());
}

TEST_F(kvLogTest, RecordCarriesCategoryLineAndSourceFile)
{
    kvcLogCapture capture;
    // The narrow call has to stay on the line directly below this one and the wide call on the
    // line after that. The checks expect line and line + 1, so anything put between them, even a
    // comment, makes the test fail.
    const int line = __LINE__ + 1;
    KV_LOG(KV::kvLogLevelWarning, "%s : %s", KV::kvMessageText("WARN_SHAREDMEMFCTNOTFOUND"), "kvSetError");
    KV_LOG_WIDE(KV::kvLogLevelInfo, L"path %s", L"/tmp/\u00e9");
    ASSERT_EQ(1u, capture.records_.size());
    const KV::kvcLogRecord& record = capture.records_[0];
    EXPECT_EQ(0u, record.category);
    EXPECT_EQ(KV::kvLogLevelWarning, record.level);
    EXPECT_EQ(line, record.line);
    EXPECT_EQ(__FILE__, record.sourceFile);
    // Without a message pool the id is its own text.
    EXPECT_EQ("WARN_SHAREDMEMFCTNOTFOUND : kvSetError", record.message);
    ASSERT_EQ(1u, capture.wideRecords_.size());
    EXPECT_EQ(L"path /tmp/\u00e9", capture.wideRecords_[0].message);
    EXPECT_EQ(line + 1, capture.wideRecords_[0].line);
    const std::string sourceFile = __FILE__;
    // The wide record's file name is compared with __FILE__ widened character by character.
    EXPECT_EQ(std::wstring(sourceFile.begin(), sourceFile.end()), capture.wideRecords_[0].sourceFile);
}

TEST_F(kvLogTest, MessageIdWithoutPoolIsTheIdItself)
{
    const char* const messageId = "ERR_FAILEDCONVERTUTF8";
    // Both sides are plain character pointers, so EXPECT_EQ compares addresses: the very pointer
    // passed in must come back, and an equal copy would not do.
    EXPECT_EQ(messageId, KV::kvMessageText(messageId));
}

TEST_F(kvLogTest, SystemErrorLineNamesCallCodeAndText)
{
    kvcLogCapture capture;
    int errorCode = 2;
    // The increment checks that the macro evaluates its code argument exactly once. The message
    // must show 2, the value before the increment, and the variable must end at 3; a second
    // evaluation would leave 4.
    KV_LOG_SYSTEM_ERROR("CopyFile", errorCode++);
    EXPECT_EQ(3, errorCode);
    ASSERT_EQ(1u, capture.records_.size());
    EXPECT_EQ(KV::kvLogLevelError, capture.records_[0].level);
    EXPECT_EQ("system call failed: CopyFile [2:" + KV::kvSystemErrorText(2) + "]", capture.records_[0].message);
}

TEST_F(kvLogTest, CategoryNamesAreFoundWithoutRegardToCase)
{
    kvcLogCapture capture;
    // The first registered category gets number 1. Number 0 is the answer for an unknown or empty
    // name, so it cannot tell a caller that a category exists.
    EXPECT_EQ(1u, capture.manager_.registerCategory("NET"));
    EXPECT_EQ(1u, capture.manager_.findCategory("Net"));
    EXPECT_EQ(0u, capture.manager_.findCategory("disk"));
    EXPECT_EQ(0u, capture.manager_.findCategory(""));
    // A second entry of the capture, for category net; its first entry still takes category 0.
    capture.manager_.addLogListener(&capture, "Net");
    capture.manager_.log("net", KV::kvLogLevelInfo, 7, "f.cpp", "%d", 1);
    capture.manager_.log("disk", KV::kvLogLevelInfo, 8, "f.cpp", "%d", 2);
    // The capture is now listed twice, yet two log calls give two records: each reaches just the
    // entry for its category. The unknown name disk falls back to category 0 and so to the first
    // entry.
    ASSERT_EQ(2u, capture.records_.size());
    EXPECT_EQ(1u, capture.records_[0].category);
    EXPECT_EQ(0u, capture.records_[1].category);
}

TEST_F(kvLogTest, CaptureRestoresManagerAndMask)
{
    {
        // The inner block ends the capture's life before the last two checks, which look at what
        // its destructor put back.
        kvcLogCapture capture(0x02);
        EXPECT_EQ(&capture.manager_, KV::kvGetLogManager());
        EXPECT_EQ(0x02u, KV::kvLogLevelMask);
    }
    EXPECT_EQ(nullptr, KV::kvGetLogManager());
    EXPECT_EQ(0x78u, KV::kvLogLevelMask);
}

} // namespace
