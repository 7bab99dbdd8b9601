// Native names and the lexical full-path resolution.
#include <gtest/gtest.h>

#include <cwchar>

#include <cerrno>

#include "platform/kvPlatformError.h"
#include "platform/kvPlatformPath.h"

using namespace KV::kvnPlatform;

namespace {

// Checks the translation between wide paths and native byte names, and the resolution of a path to
// a full one as pure text. The paths need not exist, and no file is created. This helper supplies
// the current folder, the base against which relative paths are expected to resolve. A resolution
// returns both the full path and the index where its file name starts, and leaves both alone when
// it fails.
std::wstring currentFolder()
{
    std::wstring folder;
    EXPECT_TRUE(kvCurrentFolder(folder));
    return folder;
}

}

TEST(PlatformPath, NativePathTurnsBackslashesIntoSlashes)
{
    EXPECT_EQ("a/b/c", kvNativePath(L"a\\b/c"));
    // Text that is not a path keeps its backslash; the separator rule belongs to the path
    // conversion.
    EXPECT_EQ("a\\b", kvNativeText(L"a\\b"));
}

TEST(PlatformPath, NativeNamesRoundTripByteForByte)
{
    std::string allBytes;
    // Zero is left out because it ends a native name, and the backslash because it would come back
    // as a slash.
    for (int byte = 1; byte < 256; ++byte) {
        if (byte != '\\')
            allBytes += static_cast<char>(byte);
    }
    EXPECT_EQ(allBytes, kvNativePath(kvWideFromNative(allBytes)));
    // Each byte becomes the wide character of the same value, here 0xE9 to U+00E9, whatever
    // encoding the name was written in.
    EXPECT_EQ(L"\u00e9", kvWideFromNative("\xe9"));
}

TEST(PlatformPath, NativePathNarrowsWideCharactersToQuestionMarks)
{
    // U+20AC is above 0xFF and has no single byte, so it is replaced and cannot be recovered from
    // the native name.
    EXPECT_EQ("a?b", kvNativePath(L"a\u20acb"));
}

TEST(PlatformPath, FullPathResolvesLexically)
{
    struct Case {
        const wchar_t* input;
        const wchar_t* expected;
        std::size_t fileNamePos;
    };
    const std::size_t none = std::wstring::npos;
    // The position is the index after the last separator: 3 for /a/b, 9 for /no/such/x, and none
    // when the result ends in a separator. Extra ".." steps stay at the root. A trailing slash is
    // kept, but one left over by a final "." or ".." is dropped, so /a/b/.. gives /a with position
    // 1.
    const Case cases[] = {
        {L"/a/b", L"/a/b", 3},
        {L"/a/./b", L"/a/b", 3},
        {L"/a/x/../b", L"/a/b", 3},
        {L"//a///b", L"/a/b", 3},
        {L"\\a\\b\\", L"/a/b/", none},
        {L"/a/b/", L"/a/b/", none},
        {L"/a/b/..", L"/a", 1},
        {L"/..", L"/", none},
        {L"/../../a", L"/a", 1},
        {L"/", L"/", none},
        {L"/a/b/.", L"/a/b", 3},
        {L"/no/such/link/../x", L"/no/such/x", 9},
    };
    for (const Case& testCase : cases) {
        std::wstring fullPath;
        std::size_t fileNamePos = 0;
        ASSERT_TRUE(kvFullPath(testCase.input, fullPath, fileNamePos)) << testCase.input;
        EXPECT_EQ(testCase.expected, fullPath) << testCase.input;
        EXPECT_EQ(testCase.fileNamePos, fileNamePos) << testCase.input;
    }
}

TEST(PlatformPath, FullPathResolvesRelativePathsAgainstTheCurrentFolder)
{
    const std::wstring current = currentFolder();
    // In the root folder the current path is already a slash, and adding /x to it would give two.
    const std::wstring prefix = current == L"/" ? L"" : current;
    std::wstring fullPath;
    std::size_t fileNamePos = 0;
    ASSERT_TRUE(kvFullPath(L"x\\y.txt", fullPath, fileNamePos));
    EXPECT_EQ(prefix + L"/x/y.txt", fullPath);
    EXPECT_EQ(L"y.txt", fullPath.substr(fileNamePos));
    ASSERT_TRUE(kvFullPath(L".", fullPath, fileNamePos));
    EXPECT_EQ(current, fullPath);
    // A drive is only text here.
    ASSERT_TRUE(kvFullPath(L"D:\\a\\b", fullPath, fileNamePos));
    EXPECT_EQ(prefix + L"/D:/a/b", fullPath);
}

TEST(PlatformPath, AbsoluteMeansALeadingSeparator)
{
    const struct {
        const wchar_t* path;
        bool absolute;
    } cases[] = {{L"/usr", true}, {L"\\share", true}, {L"C:\\x", false}, {L"x:y.txt", false}, {L"rel/x", false}, {L"", false}};
    // Both kinds of slash count at the start. A drive letter does not, so C:\x is relative, in
    // line with its resolution under the current folder.
    for (const auto& testCase : cases)
        EXPECT_EQ(kvIsAbsolutePath(testCase.path), testCase.absolute) << std::string(testCase.path, testCase.path + std::wcslen(testCase.path));
}

TEST(PlatformPath, FullPathRefusesEmptyAndOverlongPaths)
{
    // Marker values, so that a failing call which writes to its outputs can be noticed.
    std::wstring fullPath = L"unchanged";
    std::size_t fileNamePos = 7;
    EXPECT_FALSE(kvFullPath(L"", fullPath, fileNamePos));

    // One slash plus kvMaxFullPathLength - 1 letters is exactly the longest length accepted; one
    // more letter below is refused.
    const std::wstring longest = L"/" + std::wstring(kvMaxFullPathLength - 1, L'a');
    ASSERT_TRUE(kvFullPath(longest, fullPath, fileNamePos));
    EXPECT_EQ(kvMaxFullPathLength, fullPath.size());

    // The successful call has overwritten both markers, so they are set again.
    fullPath = L"unchanged";
    fileNamePos = 7;
    EXPECT_FALSE(kvFullPath(longest + L"a", fullPath, fileNamePos));
    EXPECT_TRUE(kvIsErrorCondition(kvLastError(), kvErrorCondition::nameTooLong));
    EXPECT_EQ(L"unchanged", fullPath);
    EXPECT_EQ(7u, fileNamePos);
    // Only the resolved length counts.
    EXPECT_TRUE(kvFullPath(longest + L"/../b", fullPath, fileNamePos));
}
