// kvcDirectoryParser: entries and kinds, patterns, restarts, and the error state beside false.
#include <gtest/gtest.h>

#include <map>

#include "Log/kvLogCapture.h"
#include "System/kvDirectoryParser.h"
#include "System/kvSystemError.h"
#include "platform/kvPlatformError.h"
#include "platform/kvPlatformTestFolder.h"

using KV::kvcDirectoryParser;
namespace fs = std::filesystem;

// Builds a folder with six direct entries: three files, two folders and a link to a folder. The
// capture member is in place before SetUp runs, so a test can check whether a listing logged
// anything.
class DirectoryParser : public KV::kvnTest::kvcTempFolderTest {
protected:
    void SetUp() override
    {
        kvcTempFolderTest::SetUp();
        writeFile("tree/a.txt", "a");
        writeFile("tree/B.TXT", "b");
        writeFile("tree/c.dat", "c");
        // This folder is named like a text file, to show that patterns apply to folders too. Its
        // inner file must never turn up in a listing of the tree, since listings do not go down
        // into folders.
        writeFile("tree/sub.txt/inner.txt", "i");
        fs::create_directory(native("tree/other"));
        fs::create_directory_symlink(native("tree/other"), native("tree/linkToOther"));
        tree_ = path(L"tree");
    }

    // Collects names until next answers false. The map sorts them, so tests do not depend on the
    // order in which the file system delivers entries. False means either the end or a failure, so
    // the caller has to ask hasError afterwards.
    std::map<std::wstring, int> listAll(kvcDirectoryParser& parser, bool withFolder = false)
    {
        std::map<std::wstring, int> entries;
        std::wstring name;
        int kind = 0;
        while (parser.next(name, withFolder, &kind))
            entries[name] = kind;
        return entries;
    }

    std::map<std::wstring, int> list(const std::wstring& folder, const char* pattern)
    {
        kvcDirectoryParser parser;
        // A result of 0 from open does not show that the folder exists; that comes out only at the
        // first next. This is why the error state is checked after the listing.
        EXPECT_EQ(0, parser.open(folder.c_str(), pattern));
        std::map<std::wstring, int> entries = listAll(parser);
        EXPECT_FALSE(parser.hasError());
        return entries;
    }

    std::wstring tree_;
    KV::kvnTest::kvcLogCapture log_;
};

TEST_F(DirectoryParser, ListsEveryEntryWithItsKindButNotTheDotEntries)
{
    // Kind 1 is a file and kind 2 a folder; a link to a folder counts as a folder.
    const std::map<std::wstring, int> expected = {
        {L"a.txt", 1},   {L"B.TXT", 1}, {L"c.dat", 1},
        {L"sub.txt", 2}, {L"other", 2}, {L"linkToOther", 2},
    };
    EXPECT_EQ(expected, list(tree_, nullptr));
    EXPECT_EQ(expected, list(tree_, "*"));
    EXPECT_EQ(expected, list(tree_, ""));
    // The pattern *.* takes every name, even other, which has no dot. A separator at the end of
    // the folder changes nothing.
    EXPECT_EQ(expected, list(tree_ + L"/", "*.*"));
    EXPECT_TRUE(log_.records_.empty());
}

TEST_F(DirectoryParser, PatternLimitsEntriesFoldersIncluded)
{
    const std::map<std::wstring, int> expected = {{L"a.txt", 1}, {L"B.TXT", 1}, {L"sub.txt", 2}};
    // Patterns ignore case both ways: *.txt finds B.TXT, and ?.DAT finds c.dat.
    EXPECT_EQ(expected, list(tree_, "*.txt"));
    EXPECT_EQ((std::map<std::wstring, int>{{L"c.dat", 1}}), list(tree_, "?.DAT"));
}

TEST_F(DirectoryParser, WithFolderNamesBeginWithTheFolderAndOneSeparator)
{
    const std::wstring forms[] = {tree_, tree_ + L"/", tree_ + L"\\"};
    for (const std::wstring& form : forms) {
        kvcDirectoryParser parser;
        parser.open(form.c_str(), "a*");
        std::wstring name;
        ASSERT_TRUE(parser.next(name, true, nullptr)) << form;
        // A separator is added only if the folder does not end in one, and a backslash counts as
        // one. The bare tree gives tree/a.txt, while a tree ending in a backslash keeps it and
        // gets no slash.
        const std::wstring separator = form == tree_ ? L"/" : L"";
        EXPECT_EQ(form + separator + L"a.txt", name);
        EXPECT_FALSE(parser.next(name, true, nullptr));
        EXPECT_FALSE(parser.hasError());
    }
}

TEST_F(DirectoryParser, NoFolderListsTheCurrentFolder)
{
    const fs::path previous = fs::current_path();
    fs::current_path(native("tree/other"));
    writeFile("tree/other/here.txt", "h");
    kvcDirectoryParser parser;
    parser.open(nullptr, nullptr);
    std::wstring name;
    const bool found = parser.next(name, true, nullptr);
    // The current folder belongs to the whole process, so it is put back before the assertion,
    // which would leave the test at once on failure.
    fs::current_path(previous);
    ASSERT_TRUE(found);
    EXPECT_EQ(L"./here.txt", name);
}

TEST_F(DirectoryParser, EmptyFolderEndsCleanly)
{
    fs::create_directory(native("empty"));
    kvcDirectoryParser parser;
    parser.open(path(L"empty").c_str(), nullptr);
    // The marker text shows that a false answer leaves the caller's name as it was.
    std::wstring name = L"unchanged";
    EXPECT_FALSE(parser.next(name, false, nullptr));
    EXPECT_FALSE(parser.hasError());
    EXPECT_EQ(0, parser.errorCode());
    // Asking again after a clean end still answers false; the listing does not start over by
    // itself.
    EXPECT_FALSE(parser.next(name, false, nullptr));
    EXPECT_EQ(L"unchanged", name);
    EXPECT_TRUE(log_.records_.empty());
}

TEST_F(DirectoryParser, MissingFolderIsAnUnloggedError)
{
    kvcDirectoryParser parser;
    // Opening a missing folder still answers 0, because the folder is looked up only by the first
    // next.
    EXPECT_EQ(0, parser.open(path(L"missing").c_str(), "*"));
    std::wstring name;
    EXPECT_FALSE(parser.next(name, false, nullptr));
    EXPECT_TRUE(parser.hasError());
    EXPECT_TRUE(KV::kvnPlatform::kvIsErrorCondition(parser.errorCode(), KV::kvnPlatform::kvErrorCondition::notFound));
    EXPECT_TRUE(log_.records_.empty());

    // The next call tries again and finds the folder once it is there.
    writeFile("missing/late.txt", "l");
    // Unlike a clean end, a failed start is not final: the same parser looks again without a new
    // open, and success clears the error.
    ASSERT_TRUE(parser.next(name, false, nullptr));
    EXPECT_EQ(L"late.txt", name);
    EXPECT_FALSE(parser.hasError());
}

TEST_F(DirectoryParser, FileGivenAsFolderIsAnUnloggedError)
{
    writeFile("file.txt", "x");
    kvcDirectoryParser parser;
    parser.open(path(L"file.txt").c_str(), nullptr);
    std::wstring name;
    // A file is not a folder to list: an error, not an empty listing.
    EXPECT_FALSE(parser.next(name, false, nullptr));
    EXPECT_TRUE(parser.hasError());
    EXPECT_TRUE(KV::kvnPlatform::kvIsErrorCondition(parser.errorCode(), KV::kvnPlatform::kvErrorCondition::notFolder));
    EXPECT_TRUE(log_.records_.empty());

}

TEST_F(DirectoryParser, FailingListingIsALoggedError)
{
    // A link that points at itself cannot be opened, whoever asks.
    fs::create_directory_symlink(native("loop"), native("loop"));
    kvcDirectoryParser parser;
    parser.open(path(L"loop").c_str(), nullptr);
    std::wstring name;
    EXPECT_FALSE(parser.next(name, false, nullptr));
    EXPECT_TRUE(parser.hasError());
    EXPECT_NE(0, parser.errorCode());
    // A missing folder and a file given as folder stay out of the log, but other failures write
    // exactly one error record. The expected text is built from the parser's own code, so the test
    // does not fix its value.
    ASSERT_EQ(1u, log_.records_.size());
    EXPECT_EQ(KV::kvLogLevelError, log_.records_[0].level);
    EXPECT_EQ("system call failed: FindFirstFile [" + std::to_string(parser.errorCode()) + ":" +
                  KV::kvSystemErrorText(parser.errorCode()) + "]",
              log_.records_[0].message);
}

TEST_F(DirectoryParser, NotStartedOrClosedAnswersFalse)
{
    kvcDirectoryParser parser;
    std::wstring name;
    EXPECT_FALSE(parser.next(name, false, nullptr));
    EXPECT_FALSE(parser.hasError());
    parser.open(tree_.c_str(), nullptr);
    ASSERT_TRUE(parser.next(name, false, nullptr));
    // Closes after one of six entries; the next call must not carry on with the rest.
    parser.closeDirectory();
    EXPECT_FALSE(parser.next(name, false, nullptr));
    EXPECT_FALSE(parser.hasError());

    // Closing also ends the error of a failed listing: the next false is "not started".
    parser.open(path(L"missing").c_str(), nullptr);
    EXPECT_FALSE(parser.next(name, false, nullptr));
    ASSERT_TRUE(parser.hasError());
    parser.closeDirectory();
    EXPECT_FALSE(parser.next(name, false, nullptr));
    EXPECT_FALSE(parser.hasError());
    EXPECT_EQ(0, parser.errorCode());
}

TEST_F(DirectoryParser, OpenDuringAListingRestartsFromTheFirstEntry)
{
    kvcDirectoryParser parser;
    parser.open(tree_.c_str(), nullptr);
    std::wstring name;
    ASSERT_TRUE(parser.next(name, false, nullptr));
    ASSERT_TRUE(parser.next(name, false, nullptr));
    parser.open(tree_.c_str(), nullptr);
    // Two entries were already taken, so 6 here and not 4 proves that the listing began anew.
    EXPECT_EQ(6u, listAll(parser).size());

    // The parser has now run to its end, and open makes it usable again for another folder.
    parser.open(path(L"tree/sub.txt").c_str(), nullptr);
    EXPECT_EQ((std::map<std::wstring, int>{{L"inner.txt", 1}}), listAll(parser));
}
