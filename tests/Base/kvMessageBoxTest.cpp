// Critical errors, the error box and its answers, the disabled-dialog warning, the file dialogs.
#include "Base/kvMessageBox.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Base/kvStringPool.h"
#include "Log/kvLogCapture.h"
#include "platform/kvPlatformMessageBox.h"

namespace {

using KV::kvnTest::kvcLogCapture;

// Wide text is enough for both kinds of call, because narrow texts are already converted when they
// reach the platform's box.
struct kvShownBox {
    std::wstring text;
    std::wstring title;
};

// Replaces the platform's box for one test: records each box and answers with a chosen button.
class kvMessageBoxTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The function keeps a pointer to this fixture, so it must be taken out again before the
        // fixture is destroyed; TearDown does that. It reads button_ at each call, so a test may
        // change the answer at any time.
        previousBox_ =
            KV::kvnPlatform::kvSetErrorBoxFunction([this](const std::wstring& text, const std::wstring& title) {
                shown_.push_back({text, title});
                return button_;
            });
    }
    void TearDown() override
    {
        KV::kvnPlatform::kvSetErrorBoxFunction(previousBox_);
        // The dialog mode is global. Without this reset, a test that disabled the dialogs would
        // keep the boxes of the following tests from being shown.
        KV::kvSetDialogMode(0);
    }

    std::vector<kvShownBox> shown_;
    int button_ = KV::kvnPlatform::kvMessageBoxOk;

private:
    KV::kvnPlatform::kvErrorBoxFunction previousBox_;
};

TEST_F(kvMessageBoxTest, ButtonsTranslateToTheCoreAnswers)
{
    struct Row {
        int button;
        KV::kvMessageBoxAnswer answer;
    };
    // A button that is not known, here 99, gives the same answer as a box that could not be shown.
    const Row rows[] = {
        {KV::kvnPlatform::kvMessageBoxFailed, KV::kvMessageBoxAnswerNone},
        {KV::kvnPlatform::kvMessageBoxOk, KV::kvMessageBoxAnswerOk},
        {KV::kvnPlatform::kvMessageBoxCancel, KV::kvMessageBoxAnswerCancel},
        {KV::kvnPlatform::kvMessageBoxAbort, KV::kvMessageBoxAnswerAbort},
        {KV::kvnPlatform::kvMessageBoxRetry, KV::kvMessageBoxAnswerRetry},
        {KV::kvnPlatform::kvMessageBoxIgnore, KV::kvMessageBoxAnswerIgnore},
        {KV::kvnPlatform::kvMessageBoxYes, KV::kvMessageBoxAnswerYes},
        {KV::kvnPlatform::kvMessageBoxNo, KV::kvMessageBoxAnswerNo},
        {99, KV::kvMessageBoxAnswerNone},
    };
    for (const Row& row : rows) {
        button_ = row.button;
        EXPECT_EQ(row.answer, KV::kvShowErrorBox("text", "title")) << row.button;
        EXPECT_EQ(row.answer, KV::kvShowErrorBox(L"text", L"title")) << row.button;
    }
    // Nine rows with a narrow and a wide call each make 18 boxes, so no answer was given without
    // asking the box.
    ASSERT_EQ(2 * (sizeof(rows) / sizeof(rows[0])), shown_.size());
    EXPECT_EQ(L"text", shown_.back().text);
    EXPECT_EQ(L"title", shown_.back().title);
}

TEST_F(kvMessageBoxTest, DisabledDialogsLogOneWarningAndAnswerOk)
{
    kvcLogCapture capture;
    KV::kvSetDialogMode(KV::kvDialogModeDisabled);
    // Had the box been asked, this button would translate to kvMessageBoxAnswerNone. The Ok
    // answers below can therefore come only from the disabled path.
    button_ = KV::kvnPlatform::kvMessageBoxFailed;
    EXPECT_EQ(KV::kvMessageBoxAnswerOk, KV::kvShowErrorBox("disk 100% full", "Saving"));
    EXPECT_EQ(KV::kvMessageBoxAnswerOk, KV::kvShowErrorBox(L"wide \u0100 text", L"Wide title"));
    EXPECT_TRUE(shown_.empty());
    // The narrow call is logged as a narrow record and the wide call as a wide one, so one warning
    // in each list means one for each call. No pool is set by this test, and the label's id stands
    // as the text.
    ASSERT_EQ(1u, capture.records_.size());
    EXPECT_EQ(KV::kvLogLevelWarning, capture.records_[0].level);
    EXPECT_EQ("WARN_DIALOGDISABLED [title:Saving] [text:disk 100% full]", capture.records_[0].message);
    ASSERT_EQ(1u, capture.wideRecords_.size());
    EXPECT_EQ(KV::kvLogLevelWarning, capture.wideRecords_[0].level);
    EXPECT_EQ(L"WARN_DIALOGDISABLED [title:Wide title] [text:wide \u0100 text]", capture.wideRecords_[0].message);
}

TEST_F(kvMessageBoxTest, TheDisabledDialogTextOfThePoolIsNeverAFormat)
{
    KV::kvcStringPool pool;
    pool.addLanguage("en");
    pool.setCurrentLanguage("en");
    // Used as a format, this text would read arguments that were not passed, and %n would write
    // through one of them. It has to reach the log as plain text.
    pool.addLabel("en", "WARN_DIALOGDISABLED", "no dialog %s %n");
    KV::kvcStringPool* const previousPool = KV::kvSetMessagePool(&pool);
    kvcLogCapture capture;
    KV::kvSetDialogMode(KV::kvDialogModeDisabled);
    KV::kvShowErrorBox("text", "title");
    KV::kvShowErrorBox(L"wide", L"title");
    // The pool is a local object, so the global must stop pointing to it before the test ends.
    // This stands ahead of the first ASSERT, which could leave the test early.
    KV::kvSetMessagePool(previousPool);
    ASSERT_EQ(1u, capture.records_.size());
    EXPECT_EQ("no dialog %s %n [title:title] [text:text]", capture.records_[0].message);
    ASSERT_EQ(1u, capture.wideRecords_.size());
    EXPECT_EQ(L"no dialog %s %n [title:title] [text:wide]", capture.wideRecords_[0].message);
}

TEST_F(kvMessageBoxTest, OtherDialogModesShowTheBox)
{
    for (int mode : {0, 1, 3}) {
        KV::kvSetDialogMode(mode);
        EXPECT_EQ(KV::kvMessageBoxAnswerOk, KV::kvShowErrorBox("text", "title"));
    }
    // The count is the check that decides: a suppressed box would answer Ok as well, just as the
    // default button does.
    EXPECT_EQ(3u, shown_.size());
}

TEST_F(kvMessageBoxTest, CriticalErrorIsLoggedAndShownWithItsPercentSignsUnchanged)
{
    kvcLogCapture capture;
    // The format is applied once: %s takes "50%s%d", %d takes 7 and %% becomes one percent sign.
    // If the result were used as a format again by the log or the box, the percent signs that came
    // in with the argument would be read as conversions.
    KV::kvRaiseCriticalError("caller.cpp", "CRITICAL ERROR VARNIS", 42, false, "value %s in %d%%", "50%s%d", 7);
    const std::string expected = "value 50%s%d in 7%";
    ASSERT_EQ(1u, capture.records_.size());
    EXPECT_EQ(KV::kvLogLevelCritical, capture.records_[0].level);
    EXPECT_EQ(0u, capture.records_[0].category);
    EXPECT_EQ(42, capture.records_[0].line);
    EXPECT_EQ("caller.cpp", capture.records_[0].sourceFile);
    EXPECT_EQ(expected, capture.records_[0].message);
    ASSERT_EQ(1u, shown_.size());
    EXPECT_EQ(L"value 50%s%d in 7%", shown_[0].text);
    EXPECT_EQ(L"CRITICAL ERROR VARNIS", shown_[0].title);
}

TEST_F(kvMessageBoxTest, WideCriticalErrorGoesThroughTheWideLog)
{
    kvcLogCapture capture;
    // In the wide form %s takes a wide string, and the percent sign inside it must survive here
    // too.
    KV::kvRaiseCriticalError(L"caller.cpp", L"Title", 7, false, L"%s 100%%", L"\u0100%d");
    ASSERT_EQ(1u, capture.wideRecords_.size());
    EXPECT_EQ(L"\u0100%d 100%", capture.wideRecords_[0].message);
    EXPECT_EQ(L"caller.cpp", capture.wideRecords_[0].sourceFile);
    EXPECT_EQ(7, capture.wideRecords_[0].line);
    EXPECT_EQ(KV::kvLogLevelCritical, capture.wideRecords_[0].level);
    ASSERT_EQ(1u, shown_.size());
    EXPECT_EQ(L"\u0100%d 100%", shown_[0].text);
}

TEST_F(kvMessageBoxTest, FatalCriticalErrorThrowsOnlyAfterTheBoxWasAnswered)
{
    bool thrownBeforeBox = false;
    bool caught = false;
    try {
        KV::kvRaiseCriticalError("caller.cpp", "Title", 1, true, "broken %d", 3);
        // Reached only when the call returns without throwing, so the flag stands for a missing
        // exception.
        thrownBeforeBox = true;
    } catch (const KV::kvcCriticalErrorException& exception) {
        caught = true;
        EXPECT_STREQ("broken 3", exception.what());
        // Checked inside the handler: the box is already recorded when the exception arrives, so
        // it was shown before the throw.
        EXPECT_EQ(1u, shown_.size());
    }
    EXPECT_TRUE(caught);
    EXPECT_FALSE(thrownBeforeBox);

    try {
        KV::kvRaiseCriticalError(L"caller.cpp", L"Title", 1, true, L"wide %s", L"\u0100");
        ADD_FAILURE() << "no exception";
    } catch (const KV::kvcCriticalErrorException& exception) {
        // The exception's text is narrow, so a character that cannot be converted arrives as a
        // question mark, while the box gets the wide text.
        EXPECT_STREQ("wide ?", exception.what());
    }
    EXPECT_EQ(2u, shown_.size());
}

TEST_F(kvMessageBoxTest, CriticalErrorWithoutLogOrDialogsLeavesOnlyTheException)
{
    KV::kvSetDialogMode(KV::kvDialogModeDisabled);
    EXPECT_NO_THROW(KV::kvRaiseCriticalError("caller.cpp", "Title", 1, false, "quiet"));
    // The fatal flag alone decides on the exception; neither disabled dialogs nor a missing log
    // capture may swallow it.
    EXPECT_THROW(KV::kvRaiseCriticalError("caller.cpp", "Title", 1, true, "quiet"), KV::kvcCriticalErrorException);
    EXPECT_TRUE(shown_.empty());
}

TEST_F(kvMessageBoxTest, CriticalBitClearedStillShowsTheBox)
{
    // Clears only the critical bit. Log and box are independent: the filtered record is dropped,
    // yet the user still sees the error.
    kvcLogCapture capture(KV::kvLogLevelMaskInitial & ~KV::kvLogLevelCritical);
    KV::kvRaiseCriticalError("caller.cpp", "Title", 1, false, "shown only");
    EXPECT_TRUE(capture.records_.empty());
    ASSERT_EQ(1u, shown_.size());
    EXPECT_EQ(L"shown only", shown_[0].text);
}

TEST_F(kvMessageBoxTest, FileDialogsAnswerCancelledAndKeepThePath)
{
    std::wstring chosenPath = L"previous";
    // The filter is a list of name and pattern divided by null characters and closed by an empty
    // entry, so it cannot be handled as an ordinary string that ends at the first null.
    EXPECT_FALSE(KV::kvShowOpenFileDialog(nullptr, L"All\0*.*\0\0", nullptr, "Open", nullptr, chosenPath));
    EXPECT_FALSE(KV::kvShowSaveFileDialog(nullptr, L"All\0*.*\0\0", L"name.txt", L"/tmp", L"txt", "Save", chosenPath));
    // A caller may pass its current path in: after the answer "cancelled" it is unchanged.
    EXPECT_EQ(L"previous", chosenPath);
}

} // namespace
