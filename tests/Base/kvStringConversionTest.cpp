// Tests of the byte-for-byte and UTF-8 conversions.
#include "Base/kvStringConversion.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using KV::kvNarrowFromWide;
using KV::kvUtf8ToWide;
using KV::kvWideFromNarrow;
using KV::kvWideToUtf8;

TEST(kvStringConversion, NarrowAndWideConvertByteForByte)
{
    struct Row {
        std::string narrow;
        std::wstring wide;
    };
    // Bytes from 0x80 up are negative where char is signed. They must widen to the code of the
    // same value, "\xe9" to U+00E9, and not be sign-extended.
    const Row rows[] = {
        {"abc", L"abc"},
        {"\xe9", L"\u00e9"},
        {"\xfc\xff\x80", L"\u00fc\u00ff\u0080"},
        {"", L""},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(row.wide, kvWideFromNarrow(row.narrow));
        EXPECT_EQ(row.wide, KV::kvToWide(row.narrow));
        EXPECT_EQ(row.narrow, kvNarrowFromWide(row.wide));
    }
}

TEST(kvStringConversion, EveryNonZeroByteRoundTrips)
{
    // Starts at 1 because a zero ends the conversion; that leaves 255 characters, with byte value
    // v at index v - 1.
    std::string allBytes;
    for (int value = 1; value < 256; ++value)
        allBytes += static_cast<char>(value);
    const std::wstring wide = kvWideFromNarrow(allBytes);
    ASSERT_EQ(255u, wide.size());
    for (int value = 1; value < 256; ++value)
        EXPECT_EQ(static_cast<wchar_t>(value), wide[value - 1]);
    EXPECT_EQ(allBytes, kvNarrowFromWide(wide));
}

TEST(kvStringConversion, WideCharactersWithoutNarrowFormBecomeQuestionMarks)
{
    EXPECT_EQ("a?b", kvNarrowFromWide(L"a\u20acb"));
    // One question mark stands for one wchar_t. The emoji fits in a single one here because
    // wchar_t holds UTF-32.
    EXPECT_EQ("?", kvNarrowFromWide(L"\U0001F600"));
    // 0x100 is the first value with no byte of its own. Cutting it to its low byte would give 0
    // and not a question mark.
    EXPECT_EQ("?", kvNarrowFromWide(std::wstring(1, static_cast<wchar_t>(0x100))));
}

TEST(kvStringConversion, ZeroEndsTheResultInEveryConversion)
{
    // The length of 5 is given because a string built from the bare literal would already stop at
    // the zero.
    const std::string narrow("ab\0cd", 5);
    const std::wstring wide(L"ab\0cd", 5);
    EXPECT_EQ(L"ab", kvWideFromNarrow(narrow));
    EXPECT_EQ("ab", kvNarrowFromWide(wide));
    EXPECT_EQ("ab", kvWideToUtf8(wide));
    EXPECT_EQ(L"ab", kvUtf8ToWide(narrow));
    // kvNormalizeAnsi() changes its argument in place, so it gets a copy.
    std::string normalized = narrow;
    KV::kvNormalizeAnsi(normalized);
    EXPECT_EQ("ab", normalized);
}

TEST(kvStringConversion, WideToUtf8Encodes)
{
    struct Row {
        std::wstring wide;
        std::string utf8;
    };
    // U+07FF is the last two-byte code and U+0800 the first three-byte one. The surrogate pair
    // D83D DE00 joins as 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, and what has no valid code
    // becomes U+FFFD, EF BF BD.
    const Row rows[] = {
        {L"abc", "abc"},
        {L"\u00e9", "\xc3\xa9"},
        {L"\u07ff\u0800", "\xdf\xbf\xe0\xa0\x80"},
        {L"\u20ac", "\xe2\x82\xac"},
        {L"\U0001F600", "\xf0\x9f\x98\x80"},
        {L"\U0010FFFF", "\xf4\x8f\xbf\xbf"},
        // Surrogate pairs from UTF-16 data join; lone halves and values beyond Unicode do not.
        {std::wstring {static_cast<wchar_t>(0xD83D), static_cast<wchar_t>(0xDE00)}, "\xf0\x9f\x98\x80"},
        {std::wstring {static_cast<wchar_t>(0xD800), L'x'}, "\xef\xbf\xbdx"},
        {std::wstring {L'x', static_cast<wchar_t>(0xDC00)}, "x\xef\xbf\xbd"},
        {std::wstring {static_cast<wchar_t>(0x110000)}, "\xef\xbf\xbd"},
        {L"", ""},
    };
    for (const Row& row : rows)
        EXPECT_EQ(row.utf8, kvWideToUtf8(row.wide));
}

TEST(kvStringConversion, Utf8ToWideReplacesEachBadSequence)
{
    struct Row {
        std::string utf8;
        std::wstring wide;
    };
    // How many replacements appear depends on where a sequence goes wrong. In ED A0 80 the second
    // byte is already not allowed after ED, so each of the three bytes counts alone; E2 82 is a
    // valid beginning that merely stops, so both bytes share one.
    const Row rows[] = {
        {"M\xc3\xbc\xc3\x9fig", L"M\u00fc\u00dfig"},
        {"\xf0\x9f\x98\x80", L"\U0001F600"},
        {"x", L"x"},
        {"\xff", L"\ufffd"},
        {"a\x80z", L"a\ufffdz"},
        // Overlong forms, encoded surrogates and values beyond U+10FFFF.
        {"\xc0\xaf", L"\ufffd\ufffd"},
        {"\xe0\x80\xaf", L"\ufffd\ufffd\ufffd"},
        {"\xed\xa0\x80", L"\ufffd\ufffd\ufffd"},
        {"\xf4\x90\x80\x80", L"\ufffd\ufffd\ufffd\ufffd"},
        // A cut sequence is one replacement, and the byte that ended it is kept.
        {"\xe2\x82", L"\ufffd"},
        {"\xe2\x82x", L"\ufffdx"},
        {"\xf0\x9f\x98", L"\ufffd"},
        {"", L""},
    };
    for (const Row& row : rows)
        EXPECT_EQ(row.wide, kvUtf8ToWide(row.utf8)) << row.utf8;
}

TEST(kvStringConversion, LongTextsComeBackWhole)
{
    // The lengths lie on both sides of 260 and go far beyond it, so a conversion through a fixed
    // buffer of about that size would show up as a cut text.
    const std::size_t utf8Lengths[] = {258, 259, 260, 300, 3000};
    for (const std::size_t length : utf8Lengths) {
        // Two-byte characters, plus one ASCII letter for odd lengths.
        std::wstring wide(length / 2, L'\u00e9');
        // For 259 there are 129 two-byte characters, 258 bytes, and this letter makes up the last
        // one.
        if (length % 2 != 0)
            wide += L'z';
        const std::string utf8 = kvWideToUtf8(wide);
        EXPECT_EQ(length, utf8.size());
        EXPECT_EQ(wide, kvUtf8ToWide(utf8));
    }
}

TEST(kvStringConversion, Utf8RoundTripsAnyWideTextWithoutZeros)
{
    // The texts cover one to four bytes per character; the last one is 1400 bytes long in UTF-8.
    const std::wstring texts[] = {
        L"plain",
        L"\u00c4rger \u20ac 5",
        L"\u65e5\u672c\u8a9e",
        L"\U0001F600\U00010000 end",
        std::wstring(700, L'\u0416'),
    };
    for (const std::wstring& text : texts)
        EXPECT_EQ(text, kvUtf8ToWide(kvWideToUtf8(text)));
}

} // namespace
