// Links and one entry under two names, for tree walks that must not loop or copy onto themselves.
#include <gtest/gtest.h>

#include "kvPlatformTestFolder.h"
#include "platform/kvPlatformFileTree.h"

using namespace KV::kvnPlatform;
namespace fs = std::filesystem;
using FileTree = KV::kvnTest::kvcTempFolderTest;

// Builds small trees with links through std::filesystem and asks about them through wide paths.
// The questions differ in how far links are followed: the link check looks at the named entry
// itself, the comparison follows links, the identity query takes a flag for the last name, and the
// resolver follows links before it applies "..". A tree walk needs these differences to notice
// that two spellings lead to one entry.
TEST_F(FileTree, LinksAreToldApartWithoutFollowingThem)
{
    writeFile("file.txt", "x");
    fs::create_directory(native("folder"));
    fs::create_directory_symlink(native("folder"), native("linkToFolder"));
    fs::create_symlink(native("gone"), native("dangling"));
    struct Case {
        const wchar_t* relative;
        bool expected;
    };
    // A trailing slash normally makes the system follow a link, yet linkToFolder/ must still count
    // as one. A dangling link is a link although its target is absent, while a missing name is
    // simply not one.
    const Case cases[] = {
        {L"file.txt", false}, {L"folder", false},       {L"linkToFolder", true},
        {L"linkToFolder/", true}, {L"dangling", true}, {L"missing", false},
    };
    for (const Case& testCase : cases)
        EXPECT_EQ(testCase.expected, kvIsLink(path(testCase.relative))) << testCase.relative;
    EXPECT_FALSE(kvIsLink(L""));
}

TEST_F(FileTree, SameEntryFollowsLinksAndSpellings)
{
    writeFile("folder/file.txt", "x");
    // The content equals that of folder/file.txt, so a comparison by content or size would wrongly
    // match the two.
    writeFile("other.txt", "x");
    fs::create_directory_symlink(native("folder"), native("linkToFolder"));
    // One file is reached directly and through the folder link, the second time with a backslash
    // as separator.
    EXPECT_TRUE(kvIsSameEntry(path(L"folder/file.txt"), path(L"linkToFolder\\file.txt")));
    EXPECT_TRUE(kvIsSameEntry(path(L"folder"), path(L"folder/../folder/")));
    EXPECT_FALSE(kvIsSameEntry(path(L"folder/file.txt"), path(L"other.txt")));
    EXPECT_FALSE(kvIsSameEntry(path(L"folder/file.txt"), path(L"missing.txt")));
}

TEST_F(FileTree, IdentityFollowsTheLastLinkOnlyWhenAsked)
{
    writeFile("folder/file.txt", "x");
    fs::create_directory_symlink(native("folder"), native("linkToFolder"));
    fs::create_symlink(native("folder/file.txt"), native("linkToFile"));
    kvEntryIdentity file;
    kvEntryIdentity throughFolderLink;
    kvEntryIdentity followed;
    kvEntryIdentity link;
    ASSERT_TRUE(kvGetEntryIdentity(path(L"folder/file.txt"), false, file));
    // The flag concerns the last name alone: a folder link earlier in the path is followed even
    // when it is false.
    ASSERT_TRUE(kvGetEntryIdentity(path(L"linkToFolder/file.txt"), false, throughFolderLink));
    ASSERT_TRUE(kvGetEntryIdentity(path(L"linkToFile"), true, followed));
    ASSERT_TRUE(kvGetEntryIdentity(path(L"linkToFile"), false, link));
    EXPECT_EQ(file, throughFolderLink);
    EXPECT_EQ(file, followed);
    // Without following, the link is an entry of its own, with an identity apart from its
    // target's.
    EXPECT_FALSE(file == link);
    EXPECT_FALSE(kvGetEntryIdentity(path(L"missing"), true, link));
}

TEST_F(FileTree, ResolveLinksTakesDotDotWhereTheLinkLeads)
{
    writeFile("a/b/file.txt", "x");
    fs::create_directory_symlink(native("a/b"), native("link"));
    std::wstring resolved;
    std::wstring expected;
    // The expected path goes through the resolver too, because the temporary folder may itself lie
    // behind a link.
    ASSERT_TRUE(kvResolveLinks(path(L"a"), expected));
    // Treated as text, link/.. would be the test folder. The link leads to a/b, so its parent is
    // a.
    ASSERT_TRUE(kvResolveLinks(path(L"link/.."), resolved));
    EXPECT_EQ(resolved, expected);
    // The name before ".." has to exist, unlike in a purely textual resolution, which would just
    // drop it.
    EXPECT_FALSE(kvResolveLinks(path(L"missing/.."), resolved));
}
