// Tests of the built-in listeners' outputs: the debugger lines, the log file lines and the console.
#include "Log/kvLogListener.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "Log/kvConsoleLogListener.h"
#include "Log/kvFileListener.h"
#include "Log/kvLogManager.h"
#include "Log/kvOutputDebugLogListener.h"
#include "platform/kvPlatformDebugOutput.h"
#include "platform/kvPlatformFileSystem.h"

namespace {

namespace fs = std::filesystem;

// Builds a record for the narrow and the wide helper alike. CharT is deduced from both string
// parameters, so they must already be std::basic_string objects of one character type; a bare
// literal would not deduce, which is why the two wrappers take std::string and std::wstring.
// Members other than the five set here keep what default construction gives them.
template <typename CharT>
KV::kvcBasicLogRecord<CharT> record(KV::kvLogLevel level, std::uint32_t category,
                                    const std::basic_string<CharT>& message, const std::basic_string<CharT>& sourceFile,
                                    int line)
{
    KV::kvcBasicLogRecord<CharT> result;
    result.category = category;
    result.level = level;
    result.line = line;
    result.message = message;
    result.sourceFile = sourceFile;
    return result;
}

// The default source file has backslash folders and no extension, so an expected text holding just
// "kvSharedMemoryLogListener" and 42 also proves that the folders were cut off.
KV::kvcLogRecord narrowRecord(KV::kvLogLevel level, std::uint32_t category, const std::string& message,
                              const std::string& sourceFile = ".\\Log\\kvSharedMemoryLogListener", int line = 42)
{
    return record(level, category, message, sourceFile, line);
}

// Has the same defaults as narrowRecord, so a test can write one record of each kind and compare
// both lines with a single expected text.
KV::kvcLogRecordWide wideRecord(KV::kvLogLevel level, std::uint32_t category, const std::wstring& message,
                                const std::wstring& sourceFile = L".\\Log\\kvSharedMemoryLogListener", int line = 42)
{
    return record(level, category, message, sourceFile, line);
}

// A manager with the categories "net" (1) and "disk" (2), the process-wide one while it lives.
class kvLogListenerTest : public ::testing::Test {
protected:
    // The order of registration fixes the ids the cases use: "NET" becomes 1 and "disk" becomes 2.
    // The listeners in these tests are built without being given a manager, so the category names
    // in their lines have to come through the process-wide one installed here.
    void SetUp() override
    {
        manager_.registerCategory("NET");
        manager_.registerCategory("disk");
        previous_ = KV::kvSetLogManager(&manager_);
        ASSERT_TRUE(KV::kvnPlatform::kvCreateUniqueTempFolder(L"kvLogListenerTest", folder_));
    }
    // The process-wide pointer has to go back before the fixture is destroyed, because manager_ is
    // a member and would otherwise be left behind as a dangling global. Removal of the folder
    // reports into an error code that is ignored, so a failed clean-up does not fail the test.
    void TearDown() override
    {
        KV::kvSetLogManager(previous_);
        std::error_code ignored;
        fs::remove_all(native(L""), ignored);
    }
    // Appends without adding a separator, so folder_ must already end in one. The path is narrowed
    // character by character, which is right for ASCII names and no others.
    fs::path native(const std::wstring& relative) const
    {
        const std::wstring path = folder_ + relative;
        return fs::path(std::string(path.begin(), path.end()));
    }
    // Reads in binary so that the bytes are compared as written. A file that cannot be opened
    // reads as an empty string, so a comparison with expected text still fails as it should.
    std::string contents(const std::wstring& relative) const
    {
        std::ifstream file(native(relative), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    }

    KV::kvcLogManager manager_;
    KV::kvcLogManager* previous_ = nullptr;
    // Wide because the file listener takes a wide path. It ends in a separator, so tests can
    // append a file name directly.
    std::wstring folder_;
};

TEST_F(kvLogListenerTest, SourceBaseNameFollowsTheLastSeparatorOfEitherKind)
{
    struct Case {
        const char* sourceFile;
        const char* baseName;
    };
    // The mixed path "a\b/c.h" shows that the later separator wins whichever kind it is. A path
    // ending in a separator has an empty base name, and one without any separator is returned
    // whole.
    const Case cases[] = {
        {".\\Log\\kvSharedMemoryLogListener", "kvSharedMemoryLogListener"},
        {"/src/Log/kvLog.cpp", "kvLog.cpp"},
        {"a\\b/c.h", "c.h"},
        {"plain.cpp", "plain.cpp"},
        {"folder/", ""},
        {"", ""},
    };
    for (const Case& testCase : cases) {
        EXPECT_EQ(testCase.baseName, KV::kvLogSourceBaseName(std::string(testCase.sourceFile)));
        const std::string source = testCase.sourceFile;
        const std::string base = testCase.baseName;
        // Widening character by character is enough here because the paths are plain ASCII.
        EXPECT_EQ(std::wstring(base.begin(), base.end()),
                  KV::kvLogSourceBaseName(std::wstring(source.begin(), source.end())));
    }
}

TEST_F(kvLogListenerTest, DebuggerLinesCarryTheLevelAndCategoryTheyHave)
{
    std::vector<std::string> lines;
    // The sink holds a reference to the local vector, so the previous sink has to be put back
    // before this test returns. Each sink call adds one element, which lets the test check how the
    // output is split into calls as well as its text.
    const KV::kvnPlatform::kvDebugOutputSink previous =
        KV::kvnPlatform::kvSetDebugOutputSink([&lines](const std::string& text) { lines.push_back(text); });
    KV::kvcOutputDebugLogListener listener;
    struct Case {
        KV::kvLogLevel level;
        std::uint32_t category;
        const char* expected;
    };
    // Category 0 leaves its bracket out, while level 3, which has no name, keeps an empty one: "[]
    // x %d". The "%d" in the message must come out unchanged, which shows that a finished message
    // is not used as a format again.
    const Case cases[] = {
        {KV::kvLogLevelError, 0, "kvSharedMemoryLogListener(42) : [error] x %d\n"},
        {KV::kvLogLevelWarning, 1, "kvSharedMemoryLogListener(42) : [warning] [net] x %d\n"},
        // Level 0 drops every bracket part, even with a category.
        {KV::kvLogLevelNone, 2, "kvSharedMemoryLogListener(42) : x %d\n"},
        {KV::kvLogLevelNone, 0, "kvSharedMemoryLogListener(42) : x %d\n"},
        {3, 0, "kvSharedMemoryLogListener(42) : [] x %d\n"},
    };
    for (const Case& testCase : cases) {
        lines.clear();
        listener.writeRecord(narrowRecord(testCase.level, testCase.category, "x %d"));
        listener.writeRecord(wideRecord(testCase.level, testCase.category, L"x %d"));
        // Exactly two elements are expected, one for the narrow and one for the wide record, so a
        // record must reach the sink as one complete string with its newline.
        EXPECT_EQ((std::vector<std::string> {testCase.expected, testCase.expected}), lines) << testCase.expected;
    }
    lines.clear();
    // Raw text, unlike a record, arrives in two sink calls: the text, then the newline.
    listener.writeText(std::string("raw"));
    listener.writeText(std::wstring(L"wide"));
    EXPECT_EQ((std::vector<std::string> {"raw", "\n", "wide", "\n"}), lines);
    KV::kvnPlatform::kvSetDebugOutputSink(previous);
}

TEST_F(kvLogListenerTest, FileLinesHaveTheirFieldsInOrder)
{
    struct Case {
        std::uint32_t flags;
        KV::kvLogLevel level;
        std::uint32_t category;
        const char* expected;
    };
    // The patterns show what the flags add: 0x2 a date, 0x4 a time and 0x8 the category. Date and
    // time together share one bracket with three time fields, while 0x4 alone gives two fields.
    // Unlike the debugger lines, a record of level none keeps its category here: flag 0x8 with
    // category 2 gives "[disk] x %". The unregistered id 9 gives an empty bracket.
    const Case cases[] = {
        {0, KV::kvLogLevelError, 0, "\\[error\\] x % \\[kvSharedMemoryLogListener:42\\]\n"},
        // No category unless its flag is set.
        {0, KV::kvLogLevelInfo, 1, "\\[info\\] x % \\[kvSharedMemoryLogListener:42\\]\n"},
        {0x8, KV::kvLogLevelInfo, 1, "\\[info\\] \\[net\\] x % \\[kvSharedMemoryLogListener:42\\]\n"},
        {0x8, KV::kvLogLevelInfo, 0, "\\[info\\] x % \\[kvSharedMemoryLogListener:42\\]\n"},
        {0x8, KV::kvLogLevelNone, 2, "\\[disk\\] x % \\[kvSharedMemoryLogListener:42\\]\n"},
        {0x8, KV::kvLogLevelInfo, 9, "\\[info\\] \\[\\] x % \\[kvSharedMemoryLogListener:42\\]\n"},
        {0, KV::kvLogLevelNone, 0, "x % \\[kvSharedMemoryLogListener:42\\]\n"},
        {0x2 | 0x4, KV::kvLogLevelTrace, 0,
         "\\[[0-9]{4}/[0-9]{2}/[0-9]{2}-[0-9]{2}:[0-9]{2}:[0-9]{2}\\] \\[trace\\] x % "
         "\\[kvSharedMemoryLogListener:42\\]\n"},
        {0x2, KV::kvLogLevelTrace, 0,
         "\\[[0-9]{4}/[0-9]{2}/[0-9]{2}\\] \\[trace\\] x % \\[kvSharedMemoryLogListener:42\\]\n"},
        {0x4 | 0x8, KV::kvLogLevelDebug, 1,
         "\\[[0-9]{2}:[0-9]{2}\\] \\[debug\\] \\[net\\] x % \\[kvSharedMemoryLogListener:42\\]\n"},
    };
    for (const Case& testCase : cases) {
        {
            // The inner block destroys the listener before the file is read back. The cases share
            // one file name, so the match below holds only if opening the listener starts the file
            // afresh instead of appending to the previous case's lines.
            KV::kvcFileListener listener(folder_ + L"case.log");
            ASSERT_TRUE(listener.isOpen());
            listener.setFlags(testCase.flags);
            listener.writeRecord(narrowRecord(testCase.level, testCase.category, "x %"));
            listener.writeRecord(wideRecord(testCase.level, testCase.category, L"x %"));
        }
        // The group is repeated with {2} and regex_match must cover the whole file, so the narrow
        // and the wide record have to give two lines of the same form with nothing before, between
        // or after them.
        const std::string line = std::string("(") + testCase.expected + ")";
        EXPECT_TRUE(std::regex_match(contents(L"case.log"), std::regex(line + "{2}"))) << contents(L"case.log");
    }
}

TEST_F(kvLogListenerTest, FileKeepsNegativeLinesAndWritesWideTextAsUtf8)
{
    {
        KV::kvcFileListener listener(folder_ + L"wide.log");
        ASSERT_TRUE(listener.isOpen());
        // An empty source file still gives the closing bracket, so line -1 ends as "[:-1]".
        listener.writeRecord(narrowRecord(KV::kvLogLevelNone, 0, "new", "", -1));
        // The message and the source name are converted separately, and both must become UTF-8: é
        // takes two bytes and the euro sign three. The folder is cut from the wide source name
        // too.
        listener.writeRecord(wideRecord(KV::kvLogLevelInfo, 0, L"caf\u00e9 \u20ac", L"/src/\u00e9t\u00e9.cpp", 7));
        listener.writeText(std::string("raw"));
        listener.writeText(std::wstring(L"\u00e9"));
    }
    EXPECT_EQ("new [:-1]\n[info] caf\xc3\xa9 \xe2\x82\xac [\xc3\xa9t\xc3\xa9.cpp:7]\nraw\n\xc3\xa9\n",
              contents(L"wide.log"));
}

// Covers three ways to fail: the path is a folder, the path is a symbolic link, and the parent
// folder does not exist. In each the constructor returns normally, isOpen() is false and later
// writes must do nothing.
TEST_F(kvLogListenerTest, FileThatCannotBeOpenedMakesAListenerThatWritesNothing)
{
    fs::create_directory(native(L"folder.log"));
    // The temporary stream closes at the end of this statement, so "keep" is on disk before the
    // link to it is tried.
    std::ofstream(native(L"victim")) << "keep";
    fs::create_symlink(native(L"victim"), native(L"link.log"));
    const wchar_t* const paths[] = {L"folder.log", L"link.log", L"missing/a.log"};
    for (const wchar_t* relative : paths) {
        KV::kvcFileListener listener(folder_ + relative);
        EXPECT_FALSE(listener.isOpen());
        listener.writeRecord(narrowRecord(KV::kvLogLevelError, 0, "x"));
        listener.writeText(std::string("x"));
    }
    // The link's target must be neither truncated when the listener is made nor written to
    // afterwards.
    EXPECT_EQ("keep", contents(L"victim"));
}

TEST_F(kvLogListenerTest, NarrowAndWideLinesFromTwoThreadsNeverInterleave)
{
    const int lineCount = 2000;
    {
        // Both threads share this listener, one through the narrow overload and the other through
        // the wide one, so the two overloads have to exclude each other and not just themselves.
        KV::kvcFileListener listener(folder_ + L"threads.log");
        ASSERT_TRUE(listener.isOpen());
        const std::string narrowMessage(300, 'n');
        const std::wstring wideMessage(300, L'w');
        std::thread narrowWriter([&] {
            for (int index = 0; index < lineCount; ++index)
                listener.writeRecord(narrowRecord(KV::kvLogLevelInfo, 0, narrowMessage, "n.cpp", index));
        });
        std::thread wideWriter([&] {
            for (int index = 0; index < lineCount; ++index)
                listener.writeRecord(wideRecord(KV::kvLogLevelInfo, 0, wideMessage, L"w.cpp", index));
        });
        narrowWriter.join();
        wideWriter.join();
    }
    std::ifstream file(native(L"threads.log"));
    // A line must be wholly narrow or wholly wide, with a matching source name. Mixed letters, a
    // cut line or two joined lines fail here, while a line that is lost altogether shows up in the
    // count below.
    const std::regex wellFormed("\\[info\\] (n{300} \\[n\\.cpp|w{300} \\[w\\.cpp):[0-9]+\\]");
    std::string line;
    int lines = 0;
    while (std::getline(file, line)) {
        ASSERT_TRUE(std::regex_match(line, wellFormed)) << line;
        ++lines;
    }
    EXPECT_EQ(2 * lineCount, lines);
}

TEST_F(kvLogListenerTest, ConsoleShowsOnlyMessagesAndWideTextAsUtf8)
{
    std::FILE* stream = std::tmpfile();
    ASSERT_NE(nullptr, stream);
    {
        // The listener goes away at the end of this block but the stream is read afterwards, so
        // the listener must leave a stream it was given open.
        KV::kvcConsoleLogListener listener(stream);
        listener.writeRecord(narrowRecord(KV::kvLogLevelError, 1, "only the message"));
        listener.writeRecord(wideRecord(KV::kvLogLevelWarning, 0, L"\u00e9\u20ac"));
        listener.writeText(std::string("text"));
        listener.writeText(std::wstring(L"wide text"));
        // The console drops the category just as it drops the level and source of a record: no
        // "[disk]" appears in the expected text.
        listener.writeCategoryText(2, std::string("category text"));
    }
    std::rewind(stream);
    char buffer[256] = {};
    const std::size_t length = std::fread(buffer, 1, sizeof buffer - 1, stream);
    std::fclose(stream);
    EXPECT_EQ("only the message\n\xc3\xa9\xe2\x82\xac\ntext\nwide text\ncategory text\n", std::string(buffer, length));
}

TEST_F(kvLogListenerTest, ConsoleLinesFromTwoThreadsNeverInterleave)
{
    std::FILE* stream = std::tmpfile();
    ASSERT_NE(nullptr, stream);
    const int lineCount = 5000;
    {
        KV::kvcConsoleLogListener listener(stream);
        std::thread narrowWriter([&] {
            for (int index = 0; index < lineCount; ++index)
                listener.writeRecord(narrowRecord(KV::kvLogLevelInfo, 0, std::string(200, 'n')));
        });
        std::thread wideWriter([&] {
            // This thread sends wide raw text while the other sends narrow records, so the test
            // covers two different entry points writing to one stream.
            for (int index = 0; index < lineCount; ++index)
                listener.writeText(std::wstring(200, L'w'));
        });
        narrowWriter.join();
        wideWriter.join();
    }
    std::rewind(stream);
    std::string line;
    int lines = 0;
    // The character is kept in an int so that EOF stays distinct from every byte value.
    for (int character = std::fgetc(stream); character != EOF; character = std::fgetc(stream)) {
        if (character != '\n') {
            line.push_back(static_cast<char>(character));
            continue;
        }
        // A line must be 200 equal letters from one writer. A newline written apart from its text
        // could let two lines run together and would fail here.
        ASSERT_TRUE(line == std::string(200, 'n') || line == std::string(200, 'w')) << line;
        line.clear();
        ++lines;
    }
    std::fclose(stream);
    EXPECT_EQ(2 * lineCount, lines);
}

} // namespace
