// The message pool: languages and labels, lookups through the current and default language,
// loading pool files, and the process-wide pool behind the log calls' message texts.
#include "Base/kvStringPool.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "Base/kvStringConversion.h"
#include "Log/kvLog.h"
#include "Log/kvLogCapture.h"
#include "platform/kvPlatformFileSystem.h"

using namespace KV;
using KV::kvnTest::kvcLogCapture;

namespace {

// The name is joined to the folder without a separator, so KV_TEST_POOL_FOLDER has to end in one.
// An empty name gives the folder itself, which a row in the bad-file test uses as something that
// cannot be read as a pool.
std::wstring fixture(const char* name)
{
    return kvWideFromNarrow(std::string(KV_TEST_POOL_FOLDER) + name);
}

TEST(StringPool, CurrentLanguageFirstThenDefaultThenTheIdItself)
{
    kvcStringPool pool;
    const char* const unknown = "ERR_UNKNOWN";
    // EXPECT_EQ on two char pointers compares addresses, so this demands the caller's own pointer
    // back and not an equal copy. EXPECT_STREQ, used for stored texts, compares characters.
    EXPECT_EQ(unknown, pool.getMessageText(unknown)) << "an empty pool gives the very id";

    ASSERT_TRUE(pool.addLanguage("en"));
    ASSERT_TRUE(pool.addLanguage("fr"));
    ASSERT_TRUE(pool.addLabel("en", "ERR_BOTH", "both, English"));
    ASSERT_TRUE(pool.addLabel("en", "ERR_EN", "English only"));
    ASSERT_TRUE(pool.addLabel("fr", "ERR_BOTH", "both, French"));
    EXPECT_EQ(unknown, pool.getMessageText(unknown)) << "no language chosen yet";

    ASSERT_TRUE(pool.setDefaultLanguage("en"));
    EXPECT_STREQ("both, English", pool.getMessageText("ERR_BOTH")) << "a default and no current";
    ASSERT_TRUE(pool.setCurrentLanguage("fr"));

    struct Row {
        const char* id;
        const char* text;
    };
    // French is current and English the default. ERR_BOTH is found in French at once, ERR_EN is
    // missing there and comes from English, and an id found in neither comes back as its own text.
    const Row rows[] = {
        {"ERR_BOTH", "both, French"},
        {"ERR_EN", "English only"},
        {"err_both", "err_both"},    // ids are case-sensitive
        {"", ""},
    };
    for (const Row& row : rows) {
        EXPECT_STREQ(row.text, pool.getMessageText(row.id)) << row.id;
        const std::string text = row.text;
        // Widening char by char is correct only because the row texts are plain ASCII; a text with
        // multi-byte characters would need a real conversion here.
        EXPECT_EQ(std::wstring(text.begin(), text.end()), pool.getMessageTextWide(row.id)) << row.id;
    }
    EXPECT_EQ(unknown, pool.getMessageText(unknown));
    EXPECT_EQ(nullptr, pool.getMessageText(nullptr));
}

TEST(StringPool, LanguagesAndLabelsAreAddedOnce)
{
    kvcStringPool pool;
    EXPECT_EQ(0, pool.getLanguageCount());
    EXPECT_TRUE(pool.addLanguage("en"));
    EXPECT_TRUE(pool.addLabel("en", "ERR_A", "first"));
    EXPECT_FALSE(pool.addLanguage("en")) << "an existing language stays as it is";
    // The first text must survive the refused call. The last line of this test reads the label
    // back and still expects "first".
    EXPECT_FALSE(pool.addLabel("en", "ERR_A", "second"));
    EXPECT_FALSE(pool.addLabel("xx", "ERR_A", "no such language"));
    EXPECT_TRUE(pool.addLanguage("EN")) << "language names are case-sensitive";
    // Three addLanguage calls were made, but the repeated "en" was refused, so only "en" and "EN"
    // count.
    EXPECT_EQ(2, pool.getLanguageCount());
    EXPECT_TRUE(pool.hasLanguage("en"));
    EXPECT_FALSE(pool.hasLanguage("xx"));

    EXPECT_FALSE(pool.setCurrentLanguage("xx"));
    EXPECT_FALSE(pool.setDefaultLanguage("xx"));
    ASSERT_TRUE(pool.setCurrentLanguage("en"));
    EXPECT_FALSE(pool.setCurrentLanguage("xx")) << "a failed choice keeps the current language";
    EXPECT_STREQ("first", pool.getMessageText("ERR_A"));
}

TEST(StringPool, SetLabelWorksOnTheCurrentLanguageOnly)
{
    kvcStringPool pool;
    EXPECT_FALSE(pool.setLabel("ERR_A", "text", true)) << "no current language";
    pool.addLanguage("en");
    pool.addLanguage("fr");
    pool.setDefaultLanguage("en");
    EXPECT_FALSE(pool.setLabel("ERR_A", "text", true)) << "a default language is not the current one";
    pool.setCurrentLanguage("fr");

    struct Row {
        const char* text;
        bool replace;
        bool result;
        const char* stored;
    };
    // The rows share one pool and depend on their order: "new" is stored without replace because
    // the id is absent, "again" is then refused because it is present, and "replaced" gets through
    // because replace is set.
    const Row rows[] = {
        {"new", false, true, "new"},
        {"again", false, false, "new"},
        {"replaced", true, true, "replaced"},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(row.result, pool.setLabel("ERR_A", row.text, row.replace)) << row.text;
        EXPECT_STREQ(row.stored, pool.getMessageText("ERR_A")) << row.text;
    }
    // ERR_X now exists in the default language, so a lookup from French would already find "x".
    // setLabel with replace off must still succeed, because that fallback text does not count as
    // an existing French label.
    ASSERT_TRUE(pool.addLabel("en", "ERR_X", "x"));
    EXPECT_TRUE(pool.setLabel("ERR_X", "y", false)) << "only the current language counts";
    EXPECT_STREQ("y", pool.getMessageText("ERR_X"));
    pool.setCurrentLanguage("en");
    EXPECT_STREQ("x", pool.getMessageText("ERR_X")) << "other languages are not touched";
}

TEST(StringPool, LoadsAPoolFileByItsRules)
{
    // All mask bits are set, so comparing the whole message list below also shows that loading
    // wrote no second line at some other level.
    kvcLogCapture capture(0xFFFFFFFFu);
    kvcStringPool pool;
    ASSERT_EQ(0, pool.loadFromFile(fixture("basic.xml")));
    EXPECT_EQ(3, pool.getLanguageCount());
    EXPECT_TRUE(pool.hasLanguage("de"));

    struct Row {
        const char* id;
        const char* text;
    };
    const Row rows[] = {
        {"ERR_A", "erreur A"},             // French is current; its first ERR_A stays
        {"WARN_ONLY_EN", "English only"},  // English is the default
        {"INF_ENTITY", "a & b <c>"},
        {"ERR_NOVALUE", "ERR_NOVALUE"},    // labels without id or value are skipped
        {"ERR_CASE", "ERR_CASE"},
        {"ERR_LOST", "ERR_LOST"},          // the language without a name is skipped
    };
    for (const Row& row : rows)
        EXPECT_STREQ(row.text, pool.getMessageText(row.id)) << row.id;

    // "True" and "yes" are no booleans: German became neither default nor current.
    const std::string path = kvNarrowFromWide(fixture("basic.xml"));
    EXPECT_EQ(std::vector<std::string>{"message Pool " + path + " : invalid language node with no value"},
              capture.messages());
    // The expectation above does not end the test when it fails, so at() is used: on an empty list
    // it throws, where an index would read past the end.
    EXPECT_EQ(kvLogLevelWarning, capture.records_.at(0).level);
}

TEST(StringPool, LoadingAgainMerges)
{
    kvcStringPool pool;
    // The order matters, since the first text of a label stays. Loaded alone, merge.xml gives
    // "replaced? no" for ERR_A, as the bad-file test shows; loaded after basic.xml it leaves
    // "error A" in place.
    ASSERT_EQ(0, pool.loadFromFile(fixture("basic.xml")));
    ASSERT_EQ(0, pool.loadFromFile(fixture("merge.xml")));
    // basic.xml brings three languages and merge.xml two, one of which the pool already has: 3 + 2
    // - 1 = 4.
    EXPECT_EQ(4, pool.getLanguageCount());
    struct Row {
        const char* id;
        const char* text;
    };
    const Row rows[] = {
        {"ERR_A", "error A"},             // English is current now, with its first text
        {"ERR_NEW", "new in English"},
        {"ERR_B", "errore B"},            // the second "it" element added to the same table and made it default
        {"WARN_ONLY_EN", "English only"},
    };
    for (const Row& row : rows)
        EXPECT_STREQ(row.text, pool.getMessageText(row.id)) << row.id;
}

TEST(StringPool, BadFilesGiveMinusOneTheirLineAndLeaveThePool)
{
    struct Row {
        const char* file;
        kvLogLevel level;
        std::string message;    // the path is put in front of it
        std::string before;
    };
    const std::string missing = kvNarrowFromWide(fixture("missing.xml"));
    const std::string broken = kvNarrowFromWide(fixture("broken.xml"));
    const std::string otherRoot = kvNarrowFromWide(fixture("otherroot.xml"));
    // The expected line is before, then the path, then message. Where the loader has no error text
    // to insert, two blanks remain side by side in " : error  returned", so they must not be
    // reduced to one.
    const Row rows[] = {
        {"missing.xml", kvLogLevelInfo, " : error  returned", "Cannot initialize message pool from file "},
        {"broken.xml", kvLogLevelInfo, " : error Error reading end tag. returned",
         "Cannot initialize message pool from file "},
        {"otherroot.xml", kvLogLevelError, " doesn't contain language information, or format is invalid",
         "Language file "},
        {"", kvLogLevelInfo, " : error  returned", "Cannot initialize message pool from file "},
    };
    for (const Row& row : rows) {
        kvcStringPool pool;
        // Each row starts from a pool in a known state, with two languages and a known ERR_A, so
        // that any change made by the failing load shows. The capture is created afterwards and
        // therefore holds lines of the failing load only.
        ASSERT_EQ(0, pool.loadFromFile(fixture("merge.xml")));
        kvcLogCapture capture;
        EXPECT_EQ(-1, pool.loadFromFile(fixture(row.file))) << row.file;
        // This has to be an ASSERT, because the lines below index the first record.
        ASSERT_EQ(1u, capture.records_.size()) << row.file;
        EXPECT_EQ(row.level, capture.records_[0].level) << row.file;
        EXPECT_EQ(row.before + kvNarrowFromWide(fixture(row.file)) + row.message, capture.records_[0].message);
        EXPECT_EQ(2, pool.getLanguageCount()) << row.file;
        EXPECT_STREQ("replaced? no", pool.getMessageText("ERR_A")) << row.file;
    }
}

TEST(StringPool, DeeplyNestedFileIsRefusedBeforeItIsParsed)
{
    struct Row {
        std::size_t depth;    // of the innermost element, messagepool at 1
        int result;
    };
    // The first two rows sit on either side of the limit: 256 levels load and 257 do not. The last
    // row goes far beyond it and must end in the same orderly refusal.
    const Row rows[] = {{256, 0}, {257, -1}, {100000, -1}};
    for (const Row& row : rows) {
        std::wstring folder;
        ASSERT_TRUE(kvnPlatform::kvCreateUniqueTempFolder(L"kvStringPoolTest", folder));
        const std::string nativeFolder = kvNarrowFromWide(folder);
        // messagepool is level 1, language level 2 and the label level 3. The label is closed at
        // once, so the filler elements also start at level 3: a depth of 256 takes 254 of them.
        std::string text = "<messagepool><language value=\"en\" current=\"true\"><label id=\"ERR_A\" value=\"a\"/>";
        for (std::size_t level = 3; level <= row.depth; ++level)
            text += "<n>";
        for (std::size_t level = 3; level <= row.depth; ++level)
            text += "</n>";
        text += "</language></messagepool>";
        {
            // The inner block closes the stream, which writes out its buffer before the pool opens
            // the file. The file name is appended directly, so the temp folder path has to end in
            // a separator.
            std::ofstream file(nativeFolder + "deep.xml", std::ios::binary);
            file << text;
        }
        kvcStringPool pool;
        kvcLogCapture capture;
        EXPECT_EQ(row.result, pool.loadFromFile(folder + L"deep.xml")) << row.depth;
        // The label stands in front of the deep part of the file. Getting the id back after a
        // refusal shows that not even the content before the excess level reached the pool.
        EXPECT_STREQ(row.result == 0 ? "a" : "ERR_A", pool.getMessageText("ERR_A")) << row.depth;
        if (row.result != 0) {
            ASSERT_EQ(1u, capture.records_.size());
            EXPECT_NE(std::string::npos, capture.records_[0].message.find(" : error Elements nested more than 256"))
                << capture.records_[0].message;
        }
        kvnPlatform::kvDeleteTree(folder);
    }
}

TEST(StringPool, LevelsHiddenInAnUnknownNodeAreCounted)
{
    // "<:" starts a node that ends at the first '>', inside what looks like a quoted value.
    std::wstring folder;
    ASSERT_TRUE(kvnPlatform::kvCreateUniqueTempFolder(L"kvStringPoolTest", folder));
    // A depth count that respected the quotes would take the 300 tags for value text and find no
    // nesting at all. Since the node already ends at the first '>', they are real elements, 300
    // levels against a limit of 256.
    std::string text = "<: a='>";
    for (int level = 0; level < 300; ++level)
        text += "<messagepool>";
    text += "'>";
    {
        std::ofstream file(kvNarrowFromWide(folder) + "hidden.xml", std::ios::binary);
        file << text;
    }
    kvcStringPool pool;
    kvcLogCapture capture;
    EXPECT_EQ(-1, pool.loadFromFile(folder + L"hidden.xml"));
    ASSERT_EQ(1u, capture.records_.size());
    // The elements are never closed either, so the text of the error matters: the depth has to be
    // reported, not a missing end tag.
    EXPECT_NE(std::string::npos, capture.records_[0].message.find(" : error Elements nested more than 256"))
        << capture.records_[0].message;
    kvnPlatform::kvDeleteTree(folder);
}

TEST(StringPool, FailureLinesFollowTheLevelMask)
{
    // The mask selects single levels and is not a threshold. broken.xml logs at info and
    // otherroot.xml at error, and neither is captured; the warning from basic.xml is.
    kvcLogCapture capture(kvLogLevelWarning);
    kvcStringPool pool;
    EXPECT_EQ(-1, pool.loadFromFile(fixture("broken.xml")));
    EXPECT_EQ(-1, pool.loadFromFile(fixture("otherroot.xml")));
    EXPECT_TRUE(capture.records_.empty());
    EXPECT_EQ(0, pool.loadFromFile(fixture("basic.xml")));
    EXPECT_EQ(1u, capture.records_.size());
}

TEST(StringPool, ByteOrderMarkAndWindowsLineBreaks)
{
    kvcStringPool pool;
    ASSERT_EQ(0, pool.loadFromFile(fixture("utf8crlf.xml")));
    // The two escaped bytes are one accented letter in UTF-8. The pool hands out narrow texts in
    // that encoding, and neither the mark nor the line breaks may get into the label.
    EXPECT_STREQ("caf\xc3\xa9", pool.getMessageText("INF_UTF8"));
}

// Installs a pool as the process-wide one for one test.
class ProcessPool : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The language must exist before it can be chosen, and it must be current because
        // setLabel, used by a test below, works on the current language only.
        pool_.addLanguage("en");
        pool_.setCurrentLanguage("en");
        previous_ = kvSetMessagePool(&pool_);
    }
    // TearDown runs before the fixture is destroyed, so the process-wide pointer is moved off
    // pool_ while pool_ still exists. Without this, later log calls would use a dead object.
    void TearDown() override { kvSetMessagePool(previous_); }

    kvcStringPool pool_;

private:
    kvcStringPool* previous_ = nullptr;
};

TEST_F(ProcessPool, MessageTextsComeFromTheProcessPool)
{
    pool_.addLabel("en", "WARN_X", "warning text");
    EXPECT_EQ(&pool_, kvGetMessagePool());
    EXPECT_STREQ("warning text", kvMessageText("WARN_X"));
    EXPECT_EQ(L"warning text", kvMessageTextWide("WARN_X"));
    const char* const unknown = "WARN_UNKNOWN";
    EXPECT_EQ(unknown, kvMessageText(unknown));

    // With no process pool installed, the lookups behave as with an empty pool and give the id,
    // widened for the wide form.
    kvSetMessagePool(nullptr);
    EXPECT_STREQ("WARN_X", kvMessageText("WARN_X"));
    EXPECT_EQ(L"WARN_X", kvMessageTextWide("WARN_X"));
    kvSetMessagePool(&pool_);
}

TEST_F(ProcessPool, PoolTextsAreFormatsOnlyWhenTheirConversionsFit)
{
    // Pool texts come from files while the arguments are fixed in the code, and a printf-style
    // call whose conversions do not match its arguments is undefined. A text that does not fit is
    // therefore replaced by the id, which here has no conversion and so reads no argument.
    struct Row {
        const char* text;
        const char* expectedFormat;
        bool taken;
    };
    // What is compared is the sequence of argument types, not the wording. Flags, width and
    // precision are ignored, so "%-20s|%.3S" fits "%s %S". A '*' takes an int of its own, so "%*d"
    // needs "%d%d". "%%" takes nothing, and "%lf" equals "%f" because the l has no effect there.
    const Row rows[] = {
        {"thread %p (id %lu) still runs", "%p %lu", true},
        {"id %08lX, handle %p", "%p %lu", false},    // the same kinds in another order
        {"%s %s", "%p %lu", false},
        {"thread %p", "%p %lu", false},              // fewer conversions
        {"%p %lu %s", "%p %lu", false},              // more
        {"%n%p %lu", "%p %lu", false},
        {"100%% done", "", true},
        {"100% done", "", false},                    // "% d" takes an int
        {"cut %", "", false},
        {"%-20s|%.3S", "%s %S", true},
        {"%*d", "%d", false},
        {"%*d", "%d%d", true},
        {"%I64u", "%lu", false},
        {"%lf", "%f", true},
    };
    for (const Row& row : rows) {
        // Replace is on because all rows reuse one id; without it the first text would stay and
        // the later rows would test nothing.
        pool_.setLabel("ERR_F", row.text, true);
        EXPECT_STREQ(row.taken ? row.text : "ERR_F", kvMessageFormat("ERR_F", row.expectedFormat))
            << '"' << row.text << "\" for \"" << row.expectedFormat << '"';
    }
    EXPECT_STREQ("ERR_NONE", kvMessageFormat("ERR_NONE", "%p %lu"));
}

} // namespace
