// Tests of case folding, splitting, wildcard matching, slash conversion and line reading.
#include "Base/kvStringTools.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

using KV::kvSplit;
using KV::kvSplitFirst;
using KV::kvWildcardMatch;

TEST(kvStringTools, CaseFoldingChangesOnlyAsciiLetters)
{
    // The signs around z are the direct neighbours of the letter ranges: @ and [ enclose A to Z,
    // the backquote and { enclose a to z. A range check that is off by one would change one of
    // them.
    std::string upper = "abc-\xe9z@[`{";
    KV::kvToUpper(upper);
    EXPECT_EQ("ABC-\xe9Z@[`{", upper);
    std::string lower = "ABC-\xc9Z@[`{";
    KV::kvToLower(lower);
    EXPECT_EQ("abc-\xc9z@[`{", lower);
    // The umlaut and the Cyrillic letter have other-case forms, yet both stay, since wide text
    // follows the same ASCII-only rule.
    std::wstring wide = L"\u00c4B\u0416q";
    KV::kvToLower(wide);
    EXPECT_EQ(L"\u00c4b\u0416q", wide);
    KV::kvToUpper(wide);
    EXPECT_EQ(L"\u00c4B\u0416Q", wide);
}

TEST(kvStringTools, SplitFirstCases)
{
    struct Row {
        std::string input;
        char separator;
        bool skip;
        bool withRest;
        std::string head;
        std::string rest;
    };
    // With skip set, separators before the head and directly before the rest are dropped, but
    // those further inside stay: "beta  gamma" keeps its two spaces. Without it "a;;b" leaves
    // ";b", so the next call would give an empty head.
    const Row rows[] = {
        {"  alpha beta  gamma", ' ', true, true, "alpha", "beta  gamma"},
        {"   ", ' ', true, true, "", ""},
        {"", ' ', true, true, "", ""},
        {"a/b", '/', false, false, "a", ""},
        {";x", ';', false, true, "", "x"},
        {"a;;b", ';', false, true, "a", ";b"},
        {"a;;b", ';', true, true, "a", "b"},
        {"a;;", ';', true, true, "a", ""},
        {"whole", ';', false, true, "whole", ""},
    };
    for (const Row& row : rows) {
        // The old contents show that both outputs are overwritten even when the result is empty.
        std::string head = "old";
        std::string rest = "old";
        // A null pointer for the rest is allowed and means that only the head is wanted.
        kvSplitFirst(row.input, head, row.withRest ? &rest : nullptr, row.separator, row.skip);
        EXPECT_EQ(row.head, head) << row.input;
        if (row.withRest) {
            EXPECT_EQ(row.rest, rest) << row.input;
        }
    }
}

TEST(kvStringTools, SplitFirstWalksAListInPlace)
{
    std::string list = "  alpha beta  gamma";
    std::vector<std::string> words;
    while (!list.empty()) {
        std::string head;
        // The list is both the input and the place for the rest, so the function must not rely on
        // its input after writing the output. Each pass shortens the list, which ends the loop.
        kvSplitFirst(list, head, &list, ' ', true);
        words.push_back(head);
    }
    EXPECT_EQ((std::vector<std::string> {"alpha", "beta", "gamma"}), words);

    std::wstring path = L"/a//b";
    std::vector<std::wstring> parts;
    while (!path.empty()) {
        std::wstring head;
        kvSplitFirst(path, head, &path, '/', true);
        parts.push_back(head);
    }
    EXPECT_EQ((std::vector<std::wstring> {L"a", L"b"}), parts);
}

TEST(kvStringTools, WideSplitFirstSignExtendsHighSeparators)
{
    std::wstring head;
    std::wstring rest;
    // The separator is a char even for wide text. Where char is signed, '\xe9' is -23, in 16 bits
    // 0xFFE9, so U+00E9 does not split the text and U+FFE9 does.
    kvSplitFirst(std::wstring(L"a\u00e9b"), head, &rest, '\xe9', false);
    EXPECT_EQ(L"a\u00e9b", head);
    kvSplitFirst(std::wstring(L"a\uffe9b"), head, &rest, '\xe9', false);
    EXPECT_EQ(L"a", head);
    EXPECT_EQ(L"b", rest);
}

TEST(kvStringTools, SplitDropsEmptyPiecesExceptTheLast)
{
    struct Row {
        std::string text;
        std::vector<std::string> pieces;
    };
    // Empty pieces at the front and in the middle vanish, but what follows the last separator is
    // kept even if empty: "1,2," gives three pieces. The result therefore has at least one piece,
    // also for an empty text.
    const Row rows[] = {
        {"1,2,3,4", {"1", "2", "3", "4"}},
        {"1,2,", {"1", "2", ""}},
        {"a,,b", {"a", "b"}},
        {",a", {"a"}},
        {"", {""}},
        {",", {""}},
    };
    for (const Row& row : rows) {
        // The old entry must be gone afterwards: kvSplit() replaces the vector's contents and does
        // not append to them.
        std::vector<std::string> pieces = {"old"};
        kvSplit(row.text, ',', pieces);
        EXPECT_EQ(row.pieces, pieces) << row.text;
    }
    std::vector<std::wstring> wideFragments;
    kvSplit(std::wstring(L"x;;y;"), L';', wideFragments);
    EXPECT_EQ((std::vector<std::wstring> {L"x", L"y", L""}), wideFragments);
}

TEST(kvStringTools, WildcardMatchAnswersAsSpecified)
{
    struct Row {
        const char* text;
        const char* pattern;
        bool matches;
    };
    // For "a.b.txt" the star takes "a", the dot matches, "b" fails against "t", and the search
    // resumes after "b" at the next dot. In "a..txt" the character that fails is the second dot
    // itself; it is used up, and no further dot follows for the pattern.
    const Row rows[] = {
        {"", "*", true},
        {"anything", "*", true},
        {"", "", true},
        {"a", "", false},
        {"a", "a*", true},
        {"abc", "a*", true},
        {"abc", "a?c", true},
        {"ac", "a?c", false},
        {"", "?", false},
        // A star followed by more pattern takes at least one character.
        {"b", "*b", false},
        {"axb", "a*b", true},
        {"ab", "a*b", false},
        {"a.b.txt", "*.txt", true},
        // No backtracking: the failed character is not tried against the restart point.
        {"a..txt", "*.txt", false},
        {"xaa", "*a", true},
        {"xab", "*a", false},
        {"abc", "abc**", true},
        {"abcd", "abc", false},
        {"README.TXT", "*.txt", false},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(row.matches, kvWildcardMatch(std::string(row.text), std::string(row.pattern)))
            << row.text << " ~ " << row.pattern;
        // Widened one character at a time, which is enough for these ASCII rows and lets the wide
        // overload be held to the same table.
        std::wstring wideText(row.text, row.text + std::string(row.text).size());
        std::wstring widePattern(row.pattern, row.pattern + std::string(row.pattern).size());
        EXPECT_EQ(row.matches, kvWildcardMatch(wideText, widePattern)) << row.text << " ~ " << row.pattern;
    }
}

TEST(kvStringTools, WildcardNoCaseFoldsBothSides)
{
    EXPECT_TRUE(KV::kvWildcardMatchNoCase(std::string("README.TXT"), std::string("*.txt")));
    EXPECT_TRUE(KV::kvWildcardMatchNoCase(std::wstring(L"readme.txt"), std::wstring(L"READ*.T?T")));
    // Differs only in the case of the umlaut, which is not folded, so there is no match.
    EXPECT_FALSE(KV::kvWildcardMatchNoCase(std::wstring(L"\u00e4.txt"), std::wstring(L"\u00c4.txt")));
}

TEST(kvStringTools, WildcardRangeMatchesOnlyTheRange)
{
    const std::string text = "xxABCyy";
    EXPECT_TRUE(KV::kvWildcardMatchRange(text.begin() + 2, text.begin() + 5, std::string("ABC")));
    // Past the range the text goes on with "yy", which would satisfy "*y". The answer is no
    // because the match must stop at the end iterator.
    EXPECT_FALSE(KV::kvWildcardMatchRange(text.begin() + 2, text.begin() + 5, std::string("ABC*y")));
    EXPECT_FALSE(KV::kvWildcardMatchRange(text.begin() + 2, text.begin() + 5, std::string("abc")));
    // The variant that ignores case takes the text as well as the two iterators into it.
    EXPECT_TRUE(KV::kvWildcardMatchRangeNoCase(text, text.begin() + 2, text.begin() + 5, std::string("a?c")));
    const std::wstring wideText = L"--Name.TXT";
    EXPECT_TRUE(KV::kvWildcardMatchRangeNoCase(wideText, wideText.begin() + 2, wideText.end(), std::wstring(L"*.txt")));
    // An empty range behaves like an empty text and matches the empty pattern.
    EXPECT_TRUE(KV::kvWildcardMatchRange(wideText.begin() + 2, wideText.begin() + 2, std::wstring(L"")));
}

TEST(kvStringTools, SlashConversionBothWays)
{
    // Both kinds of slash are mixed in the input, so those already in the wanted form must survive
    // as they are.
    std::wstring wide = L"D:/a/b\\c";
    KV::kvToBackslashes(wide);
    EXPECT_EQ(L"D:\\a\\b\\c", wide);
    KV::kvToSlashes(wide);
    EXPECT_EQ(L"D:/a/b/c", wide);
    std::string narrow = "a\\b/c";
    KV::kvToSlashes(narrow);
    EXPECT_EQ("a/b/c", narrow);
    KV::kvToBackslashes(narrow);
    EXPECT_EQ("a\\b\\c", narrow);
}

class kvReadLineTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        stream_ = std::tmpfile();
        ASSERT_NE(nullptr, stream_);
    }
    void TearDown() override { std::fclose(stream_); }
    // Fills the stream and goes back to its start. The rewind is also what C requires between
    // writing to and reading from the same update stream.
    void write(const std::string& contents)
    {
        std::fwrite(contents.data(), 1, contents.size(), stream_);
        std::rewind(stream_);
    }
    std::FILE* stream_ = nullptr;
};

TEST_F(kvReadLineTest, ReadsLinesLongerThanTheChunk)
{
    write("abcdefghij\nxy");
    std::string line;
    // The line has 11 characters with its line break and the chunk is 4, so several reads have to
    // be joined. The line break stays part of the result.
    ASSERT_NE(nullptr, KV::kvReadLine(line, 4, stream_));
    EXPECT_EQ("abcdefghij\n", line);
    // The last line has no line break and still counts as a line.
    ASSERT_NE(nullptr, KV::kvReadLine(line, 4, stream_));
    EXPECT_EQ("xy", line);
    EXPECT_EQ(nullptr, KV::kvReadLine(line, 4, stream_));
    // At the end of the stream the string keeps its last value, so callers must test the returned
    // pointer and not the text.
    EXPECT_EQ("xy", line);
}

TEST_F(kvReadLineTest, LinesOfExactlyTheChunkAndEmptyLines)
{
    // In the first line the chunk is full just before the line break, so reading must go on to
    // fetch it. The last line fills the chunk and then meets the end of the stream, which must not
    // lose it.
    write("abcd\n\nabcd");
    const std::vector<std::string> expected = {"abcd\n", "\n", "abcd"};
    for (const std::string& expectedLine : expected) {
        std::string line;
        const char* result = KV::kvReadLine(line, 4, stream_);
        ASSERT_NE(nullptr, result);
        EXPECT_EQ(expectedLine, line);
        // The result points into the caller's own string, so it is valid only until that string is
        // changed.
        EXPECT_EQ(line.c_str(), result);
    }
    std::string line;
    EXPECT_EQ(nullptr, KV::kvReadLine(line, 1, stream_));
}

TEST_F(kvReadLineTest, EmptyStreamGivesNone)
{
    std::string line = "kept";
    EXPECT_EQ(nullptr, KV::kvReadLine(line, 16, stream_));
    // The string is not cleared when there is nothing to read.
    EXPECT_EQ("kept", line);
}

} // namespace

TEST(kvStringTools, StripCharsRemovesEveryCharacterOfTheSet)
{
    struct Row {
        const char* text;
        const char* set;
        const char* expected;
    };
    // The set is a collection of single characters and not a substring: "{ }" removes braces and
    // spaces wherever they stand, so "{1.5, 2}" becomes "1.5,2". An empty set removes nothing.
    const Row rows[] = {
        {"{ a b }", "{ }", "ab"},
        {"{1.5, 2}", "{ }", "1.5,2"},
        {"abc", "{ }", "abc"},
        {"", "{ }", ""},
        {"aaa", "a", ""},
        {"a-b", "", "a-b"},
    };
    for (const Row& row : rows) {
        std::string text = row.text;
        KV::kvStripChars(text, row.set);
        EXPECT_EQ(row.expected, text) << row.text;
        // Taken from the narrow result after stripping, so the wide overload is compared with what
        // the narrow one produced.
        std::wstring wide(text.begin(), text.end());
        std::wstring wideText(row.text, row.text + std::char_traits<char>::length(row.text));
        const std::string set = row.set;
        KV::kvStripChars(wideText, std::wstring(set.begin(), set.end()));
        EXPECT_EQ(wide, wideText) << row.text;
    }
}
