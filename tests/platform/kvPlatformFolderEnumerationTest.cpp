// Folder listing: the platform's pattern rules, ".." and ".", kinds, end and errors.
#include <gtest/gtest.h>

#include <map>

#include "kvPlatformTestFolder.h"
#include "platform/kvPlatformError.h"
#include "platform/kvPlatformFolderEnumeration.h"

using namespace KV::kvnPlatform;
namespace fs = std::filesystem;

// Checks name patterns first on plain strings, then through real folder listings. The listing
// tests fill a temporary folder, open an enumeration with a pattern and call next until it returns
// false. That false stands for the end as well as for an error, so the last error decides which
// one it was. Opening and reading fail separately: a pattern without matches still opens.
TEST(FolderPattern, MatchesLikeThePlatformListing)
{
    struct Case {
        const wchar_t* pattern;
        const wchar_t* name;
        bool expected;
    };
    const Case cases[] = {
        {L"*", L"anything.txt", true},
        {L"*", L".", true},
        {L"*.*", L"noDot", true},
        {L"*.*", L"..", true},
        {L"*.txt", L"readme.TXT", true},
        {L"*.txt", L"readme.txt.bak", false},
        {L"READ?E.*", L"readme.md", true},
        {L"?", L"", false},
        {L"?", L"ab", false},
        {L"a*b*c", L"aXbYbZc", true},
        {L"a*b*c", L"aXbYbZ", false},
        {L"**x", L"x", true},
        {L"[ab]", L"a", false},
        {L"[ab]", L"[AB]", true},
        {L"\u00e9*", L"\u00c9t\u00e9", false},
        {L"", L"", true},
    };
    for (const Case& testCase : cases)
        EXPECT_EQ(testCase.expected, kvMatchFolderPattern(testCase.pattern, testCase.name))
            << testCase.pattern << " / " << testCase.name;
}

TEST(FolderPattern, ManyStarsStayFast)
{
    // The name holds no b, so the match must fail. A matcher that retried every star against every
    // position would try an enormous number of splits before it found out; the test would then
    // appear to hang.
    const std::wstring pattern = L"*a*a*a*a*a*a*a*a*a*a*a*b";
    const std::wstring name(5000, L'a');
    EXPECT_FALSE(kvMatchFolderPattern(pattern, name));
}

// Adds a helper that drains one listing into a map, so that tests can compare whole listings
// without depending on the order the system returns.
class FolderEnumeration : public KV::kvnTest::kvcTempFolderTest {
protected:
    std::map<std::wstring, bool> list(const std::wstring& pattern)
    {
        std::map<std::wstring, bool> entries;
        kvcFolderEnumeration enumeration;
        EXPECT_TRUE(enumeration.open(folder_, pattern));
        kvFolderEntry entry;
        while (enumeration.next(entry))
            entries[entry.name] = entry.isFolder;
        // Checked right after the loop, since a read error would end it in the same way and leave
        // a partial map.
        EXPECT_TRUE(kvIsErrorCondition(kvLastError(), kvErrorCondition::noMoreEntries));
        return entries;
    }
};

TEST_F(FolderEnumeration, ListsDotEntriesFilesFoldersAndLinkKinds)
{
    writeFile("file.TXT", "x");
    writeFile(".hidden", "x");
    fs::create_directory(native("sub"));
    fs::create_directory_symlink(native("sub"), native("linkToSub"));
    fs::create_symlink(native("file.TXT"), native("linkToFile"));
    fs::create_symlink(native("nowhere"), native("dangling"));
    // The folder flag of a link comes from its target: linkToSub is a folder, linkToFile is not,
    // and dangling has no target and counts as a non-folder.
    const std::map<std::wstring, bool> expected = {
        {L".", true},          {L"..", true},        {L"file.TXT", false},  {L".hidden", false},
        {L"sub", true},        {L"linkToSub", true}, {L"linkToFile", false}, {L"dangling", false},
    };
    EXPECT_EQ(expected, list(L"*"));
    // The same full set is expected, including sub, whose name has no dot.
    EXPECT_EQ(expected, list(L"*.*"));
}

TEST_F(FolderEnumeration, PatternLimitsFoldersToo)
{
    writeFile("a.txt", "x");
    writeFile("b.TXT", "x");
    writeFile("c.dat", "x");
    fs::create_directory(native("dir.txt"));
    fs::create_directory(native("other"));
    // The pattern applies to folders and to the dot entries as well, so other, "." and ".." are
    // absent, while b.TXT stays because case is ignored.
    const std::map<std::wstring, bool> expected = {{L"a.txt", false}, {L"b.TXT", false}, {L"dir.txt", true}};
    EXPECT_EQ(expected, list(L"*.txt"));
}

TEST_F(FolderEnumeration, EndOfListingStaysAtTheEnd)
{
    kvcFolderEnumeration enumeration;
    // Opening succeeds although no name fits; the first next reports that.
    ASSERT_TRUE(enumeration.open(folder_, L"nothing*"));
    kvFolderEntry entry;
    EXPECT_FALSE(enumeration.next(entry));
    // A repeated call must neither restart the listing nor change the reported end.
    EXPECT_FALSE(enumeration.next(entry));
    EXPECT_TRUE(kvIsErrorCondition(kvLastError(), kvErrorCondition::noMoreEntries));
    enumeration.close();
    EXPECT_FALSE(enumeration.isOpen());
    EXPECT_FALSE(enumeration.next(entry));
    // Reading a closed enumeration has to give another error, or a caller would take it for a
    // listing that was completed.
    EXPECT_FALSE(kvIsErrorCondition(kvLastError(), kvErrorCondition::noMoreEntries));
}

TEST_F(FolderEnumeration, MissingOrNonFolderPathsFailToOpen)
{
    writeFile("file", "x");
    kvcFolderEnumeration enumeration;
    EXPECT_FALSE(enumeration.open(path(L"missing"), L"*"));
    EXPECT_TRUE(kvIsErrorCondition(kvLastError(), kvErrorCondition::notFound));
    // The same object is opened again after a failure, so a failed open must leave it usable and
    // closed.
    EXPECT_FALSE(enumeration.open(path(L"file"), L"*"));
    EXPECT_TRUE(kvIsErrorCondition(kvLastError(), kvErrorCondition::notFolder));
    EXPECT_FALSE(enumeration.isOpen());
}
