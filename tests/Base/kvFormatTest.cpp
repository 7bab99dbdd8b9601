// Tests of the formatter: Windows conventions, bounded buffers, growing strings, failures.
#include "Base/kvFormat.h"

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

using KV::kvFormatString;
using KV::kvSprintf;

// Checks a printf-style formatter with Windows conventions in narrow and wide form, through its
// three ways out: a fixed buffer, a growing string and a stream. Tests of single conversions go
// through two small variadic helpers and compare strings, while the rest call the public functions
// and check the returned length too. The results follow one scheme: the length on success, -1 when
// a fixed buffer is too small, and a fallback text of 20 characters in place of the output when
// the format is refused. The stream variant differs, giving a negative result and writing nothing.
std::string format(const char* formatText, ...)
{
    va_list arguments;
    va_start(arguments, formatText);
    std::string out;
    KV::kvVFormatString(out, formatText, arguments);
    va_end(arguments);
    return out;
}

// The returned length is dropped, because a refused format shows in the text itself and the
// callers only compare strings.
std::wstring formatWide(const wchar_t* formatText, ...)
{
    va_list arguments;
    va_start(arguments, formatText);
    std::wstring out;
    KV::kvVFormatString(out, formatText, arguments);
    va_end(arguments);
    return out;
}

// The actual text is made while the table is being built, so all the conversions have run before
// the first comparison.
struct NarrowCase {
    const char* expected;
    std::string actual;
};

// The less obvious rows: a precision switches off zero padding, so %05.3d of 7 is two spaces and
// 007; a precision of 0 prints the value 0 as nothing; # adds no prefix to a zero. A negative
// width passed for * means left-justified, so -5 acts like the flag - with width 5.
TEST(kvFormat, NarrowConversionsFollowWindowsConventions)
{
    // Short sizes cut the value first: 65535 as %hd keeps 16 bits and reads as -1, and 257 as %hhu
    // keeps 8 bits and reads as 1. The value for %zu is above 32 bits, so it comes out whole only
    // if all 64 are read.
    const NarrowCase cases[] = {
        {"42", format("%d", 42)},
        {"   42|42   |", format("%5d|%-5d|", 42, 42)},
        {"-0042", format("%05d", -42)},
        {"+5 5", format("%+d% d", 5, 5)},
        {"007", format("%.3d", 7)},
        {"[]", format("[%.0d]", 0)},
        {"  007", format("%05.3d", 7)},
        {"ff FF 0xff 0XFF 0", format("%x %X %#x %#X %#x", 255, 255, 255, 255, 0)},
        {"10 010 0", format("%o %#o %#o", 8, 8, 0)},
        {"4294967295", format("%u", 0xFFFFFFFFu)},
        // "l" is 32 bits wide, as on Windows.
        {"4294967295 -1 deadbeef", format("%lu %ld %lx", 0xFFFFFFFFu, -1, 0xDEADBEEFu)},
        {"-9223372036854775808", format("%I64d", INT64_MIN)},
        {"18446744073709551615", format("%I64u", UINT64_MAX)},
        {"123456789abcdef", format("%I64x", 0x123456789ABCDEFull)},
        {"-5 7", format("%lld %I32d", -5ll, 7)},
        {"-1 1", format("%hd %hhu", 65535, 257)},
        {"12345678901", format("%zu", static_cast<std::size_t>(12345678901ull))},
        {"   42|42   |", format("%*d|%*d|", 5, 42, -5, 42)},
        {"3.14", format("%.*f", 2, 3.14159)},
        {"1.500000 2.000000", format("%f %lf", 1.5, 2.0)},
        {"    -1.250|1.25e+02|0.0001", format("%10.3f|%.2e|%g", -1.25, 125.0, 0.0001)},
        {"1.250000", format("%Lf", 1.25L)},
        {"0000000000001234", format("%p", reinterpret_cast<void*>(0x1234))},
        {"100%", format("%d%%", 100)},
        {"abc|  abc|abc  |ab", format("%s|%5s|%-5s|%.2s", "abc", "abc", "abc", "abc")},
        {"(null)", format("%s", static_cast<const char*>(nullptr))},
        // "%S" and "%ls" take wide strings in a narrow format; "%hs" stays narrow.
        {"wide x y n", format("%S %ls %ws %hs", L"wide", L"x", L"y", "n")},
        {"\xe9", format("%S", L"\u00e9")},
        {"a b c", format("%c %C %lc", 'a', L'b', L'c')},
        {"  z", format("%3c", 'z')},
        // A char above 0x7F arrives sign-extended and is still one byte.
        {"\xe9", format("%c", '\xe9')},
        // The Windows run time pads strings with zeros too.
        {"000ab", format("%05s", "ab")},
    };
    for (const NarrowCase& testCase : cases)
        EXPECT_EQ(testCase.expected, testCase.actual);
}

struct WideCase {
    const wchar_t* expected;
    std::wstring actual;
};

// In a wide format %s and %c take wide arguments and %S and %C narrow ones, the reverse of the
// narrow format, while %hs and %ls mean the same in both. A narrow byte becomes the wide character
// of the same number: 0xE9 gives U+00E9, even when the char arrives as a negative int.
TEST(kvFormat, WideConversionsSwapStringWidths)
{
    const WideCase cases[] = {
        {L"wide", formatWide(L"%s", L"wide")},
        {L"narrow", formatWide(L"%S", "narrow")},
        {L"\u00e9", formatWide(L"%S", "\xe9")},
        {L"n w", formatWide(L"%hs %ls", "n", L"w")},
        {L"\u20ac x", formatWide(L"%c %C", L'\u20ac', 'x')},
        {L"\u00e9\u00e9", formatWide(L"%C%hc", '\xe9', '\xe9')},
        {L"-42 ff 18446744073709551615", formatWide(L"%d %lx %I64u", -42, 255u, UINT64_MAX)},
        {L"1.500000|      3.14", formatWide(L"%f|%10.2f", 1.5, 3.14159)},
        {L"0000000000ABCDEF", formatWide(L"%p", reinterpret_cast<void*>(0xABCDEF))},
        {L"a.c(12) : [error] [none] \u00e9t\u00e9\n",
         formatWide(L"%s(%d) : [%S] [%S] %s\n", L"a.c", 12, "error", "none", L"\u00e9t\u00e9")},
    };
    for (const WideCase& testCase : cases)
        EXPECT_EQ(testCase.expected, testCase.actual);
}

// Integer conversions are our own code; where the conventions agree, C's snprintf is the oracle.
TEST(kvFormat, IntegerConversionsAgreeWithTheCLibrary)
{
    // The lists multiply to 10 * 4 * 5 * 6 * 10 = 12000 combinations, each checked as a narrow
    // int, a narrow long long and a wide long long. Only forms on which both libraries agree
    // belong here, which is why "l" is absent.
    const char* const flagSets[] = {"", "-", "+", " ", "#", "0", "-0", "+0", "#0", "- #"};
    const char* const widths[] = {"", "1", "5", "25"};
    const char* const precisions[] = {"", ".0", ".1", ".3", ".22"};
    const char types[] = {'d', 'i', 'u', 'o', 'x', 'X'};
    const long long values[] = {0, 1, -1, 42, 255, -4096, INT32_MIN, INT32_MAX, INT64_MIN, INT64_MAX};
    for (const char* flags : flagSets)
        for (const char* width : widths)
            for (const char* precision : precisions)
                for (const char type : types)
                    for (const long long value : values) {
                        // The brackets make padding at either end visible. Flags "-", width "5",
                        // precision ".3" and type d give [%-5.3d].
                        const std::string spec = std::string("[%") + flags + width + precision;
                        const std::string shortSpec = spec + type + "]";
                        const std::string longSpec = spec + "ll" + type + "]";
                        // The longest text is 25 columns plus two brackets and the terminator,
                        // since the longest number, 22 octal digits with a prefix, stays below
                        // that width.
                        char expected[128];
                        // The cast keeps the low 32 bits, so INT64_MIN is tested as 0 and
                        // INT64_MAX as -1. The same cast goes to both sides.
                        std::snprintf(expected, sizeof(expected), shortSpec.c_str(), static_cast<int>(value));
                        EXPECT_EQ(expected, format(shortSpec.c_str(), static_cast<int>(value)))
                            << shortSpec << " " << value;
                        std::snprintf(expected, sizeof(expected), longSpec.c_str(), value);
                        EXPECT_EQ(expected, format(longSpec.c_str(), value)) << longSpec << " " << value;
                        // Copying char by char is enough to widen these strings because they hold
                        // nothing but ASCII.
                        const std::wstring wideSpec(longSpec.begin(), longSpec.end());
                        const std::string narrowExpected = expected;
                        EXPECT_EQ(std::wstring(narrowExpected.begin(), narrowExpected.end()),
                                  formatWide(wideSpec.c_str(), value))
                            << longSpec;
                    }
}

TEST(kvFormat, RefusedConversionsGiveTheFallbackText)
{
    int written = 0;
    // The fallback replaces the whole output: "abc%y" must not leave "abc" behind. L is refused
    // before d although it is accepted before f, and a % at the end of the format counts as an
    // error, not as text.
    const std::vector<std::string> results = {
        format("%n", &written),
        format("abc%y"),
        format("abc%"),
        format("%1$d", 5),
        format("%Ld", 5),
        // A wide character the narrow output cannot hold.
        format("%S", L"a\u20acb"),
        format("%C", L'\u20ac'),
    };
    for (const std::string& result : results)
        EXPECT_EQ("kvSprintf failed ...", result);
    // %n must be refused outright, not carried out and then reported, so the variable keeps its
    // value.
    EXPECT_EQ(0, written);
}

// The 40 characters overrun the 24-byte buffer before %n is reached. The rest of the format still
// has to be examined, so the result is the failure's 20 and not the -1 of a text that is too long.
TEST(kvFormat, FailureAfterTheBufferIsFullIsStillAFailure)
{
    char buffer[24];
    const std::string longText(40, 'x');
    EXPECT_EQ(20, kvSprintf(buffer, sizeof(buffer), "%s%n", longText.c_str(), static_cast<int*>(nullptr)));
    EXPECT_STREQ("kvSprintf failed ...", buffer);
}

// The capacity counts the terminator, so a text fits when it is at least one character shorter.
struct BufferCase {
    std::size_t capacity;
    int expectedResult;
    std::string expectedText;
};

TEST(kvFormat, SprintfTellsTooLongFromFailed)
{
    struct Row {
        BufferCase expected;
        const char* formatText;
        int number;
        const wchar_t* wideText;
    };
    // Seven digits fill 8 chars exactly and return 7; eight digits are cut to seven and return -1.
    // The fallback text obeys the same limit: it needs 21 chars to return 20, and in 10 it is cut
    // to its first nine characters and returns -1.
    const Row rows[] = {
        {{8, 7, "1234567"}, "%d", 1234567, nullptr},
        {{8, -1, "1234567"}, "%d", 12345678, nullptr},
        {{1, 0, ""}, "", 0, nullptr},
        {{1, -1, ""}, "x", 0, nullptr},
        {{21, 20, "kvSprintf failed ..."}, "%S", 0, L"\u20ac"},
        {{10, -1, "kvSprintf"}, "%S", 0, L"\u20ac"},
    };
    for (const Row& row : rows) {
        // Filled with '#', so there is no terminator unless the formatter writes one, even into a
        // buffer of a single char.
        std::vector<char> buffer(row.expected.capacity, '#');
        // A null wideText selects the number as the argument. The formats "" and "x" use no
        // argument and simply ignore it.
        const int result = row.wideText != nullptr
            ? kvSprintf(buffer.data(), buffer.size(), row.formatText, row.wideText)
            : kvSprintf(buffer.data(), buffer.size(), row.formatText, row.number);
        EXPECT_EQ(row.expected.expectedResult, result) << row.formatText;
        EXPECT_EQ(row.expected.expectedText, std::string(buffer.data())) << row.formatText;
    }
}

TEST(kvFormat, WideSprintfFailureLeavesTheWideFallbackText)
{
    struct Row {
        std::size_t capacity;
        int expectedResult;
        const wchar_t* expectedText;
    };
    // 21 is the smallest capacity that holds the 20 characters and the terminator. With 20 the
    // last dot is lost and the result turns into -1.
    const Row rows[] = {{21, 20, L"kvSprintf failed ..."}, {20, -1, L"kvSprintf failed .."}, {10, -1, L"kvSprintf"}};
    for (const Row& row : rows) {
        std::vector<wchar_t> buffer(row.capacity, L'#');
        EXPECT_EQ(row.expectedResult, kvSprintf(buffer.data(), buffer.size(), L"ab%n", static_cast<int*>(nullptr)))
            << row.capacity;
        EXPECT_EQ(std::wstring(row.expectedText), std::wstring(buffer.data())) << row.capacity;
    }
}

TEST(kvFormat, SprintfCutsFloatsAtTheCapacityInBothWidths)
{
    struct Row {
        std::size_t capacity;
        int expectedResult;
        const wchar_t* expectedText;
    };
    // "ab" and 1.500000 make 10 characters, so 11 is the first capacity that fits, and 12 must
    // give the same result. Below that the number itself is cut: a capacity of 9 leaves room for 8
    // characters, ab1.5000.
    const Row rows[] = {
        {5, -1, L"ab1."}, {9, -1, L"ab1.5000"}, {11, 10, L"ab1.500000"}, {12, 10, L"ab1.500000"}, {1, -1, L""},
    };
    for (const Row& row : rows) {
        std::vector<wchar_t> wideBuffer(row.capacity, L'#');
        EXPECT_EQ(row.expectedResult, kvSprintf(wideBuffer.data(), wideBuffer.size(), L"ab%f", 1.5)) << row.capacity;
        EXPECT_EQ(std::wstring(row.expectedText), std::wstring(wideBuffer.data())) << row.capacity;
        std::vector<char> buffer(row.capacity, '#');
        EXPECT_EQ(row.expectedResult, kvSprintf(buffer.data(), buffer.size(), "ab%f", 1.5)) << row.capacity;
        std::string expectedNarrow;
        // The narrow expectation is derived from the wide one, which works because the texts are
        // plain ASCII.
        for (const wchar_t* cursor = row.expectedText; *cursor != 0; ++cursor)
            expectedNarrow += static_cast<char>(*cursor);
        EXPECT_EQ(expectedNarrow, std::string(buffer.data())) << row.capacity;
    }
}

TEST(kvFormat, WideFloatsOfAnyLengthComeBackWhole)
{
    const std::wstring text = formatWide(L"<%.300f>", 1.0);
    // One bracket, "1.", 300 zeros and the other bracket make 304. The first six characters use up
    // three of the zeros, which leaves 297 for the last check.
    ASSERT_EQ(304u, text.size());
    EXPECT_EQ(L"<1.000", text.substr(0, 6));
    EXPECT_EQ(std::wstring(297, L'0') + L">", text.substr(6));
}

TEST(kvFormat, FormatStringGrowsUntilTheTextFits)
{
    // Zero, one, and lengths just below and at 2048 and 4096, where a text of n characters needs n
    // + 1 with its terminator, then two well beyond.
    const std::size_t lengths[] = {0, 1, 2047, 2048, 4095, 4096, 5000, 20000};
    for (const std::size_t length : lengths) {
        const std::string text(length, 'q');
        // Old contents must be replaced, not appended to, and that includes the empty text of
        // length 0.
        std::string out = "old";
        EXPECT_EQ(static_cast<int>(length), kvFormatString(out, "%s", text.c_str()));
        EXPECT_EQ(text, out);
        const std::wstring wideText(length, L'\u0444');
        std::wstring wideOut;
        EXPECT_EQ(static_cast<int>(length), kvFormatString(wideOut, L"%s", wideText.c_str()));
        EXPECT_EQ(wideText, wideOut);
    }
}

TEST(kvFormat, RetryReadsEveryArgumentAgain)
{
    const std::string longText(3000, 'a');
    std::string out;
    // The long string comes first, so a pass that runs out of room has already used up arguments.
    // A va_list can't be rewound, so another pass needs a fresh copy; without one the values after
    // the string would come out wrong.
    const int result = kvFormatString(out, "%s|%d|%S|%I64d|%.1f", longText.c_str(), -7, L"w", 1ll << 40, 2.5);
    EXPECT_EQ(longText + "|-7|w|1099511627776|2.5", out);
    EXPECT_EQ(static_cast<int>(out.size()), result);
    // Here the length comes from the width alone: 4999 spaces and one digit.
    EXPECT_EQ(5000u, format("%5000d", 1).size());
}

TEST(kvFormat, ZeroCharacterCutsTheStoredTextButIsCounted)
{
    std::string out;
    // The five characters are a, b, the zero, d and e. The string ends at the zero, so the
    // returned length can be greater than the size of the stored text.
    EXPECT_EQ(5, kvFormatString(out, "ab%cde", 0));
    EXPECT_EQ("ab", out);
    std::wstring wideOut;
    EXPECT_EQ(5, kvFormatString(wideOut, L"ab%cde", 0));
    EXPECT_EQ(L"ab", wideOut);
}

TEST(kvFormat, FormatStringFailureLeavesTheFallbackText)
{
    std::string out;
    // The refused %n comes after 5000 characters of good output, so the failure has to replace a
    // text that had already grown long.
    EXPECT_EQ(20, kvFormatString(out, "%s %n", std::string(5000, 'x').c_str(), static_cast<int*>(nullptr)));
    EXPECT_EQ("kvSprintf failed ...", out);
    std::wstring wideOut;
    EXPECT_EQ(20, kvFormatString(wideOut, L"%q"));
    EXPECT_EQ(L"kvSprintf failed ...", wideOut);
}

class kvFprintfTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        stream_ = std::tmpfile();
        ASSERT_NE(nullptr, stream_);
    }
    void TearDown() override { std::fclose(stream_); }
    // Flushes what was written, goes back to the start and reads byte by byte, which keeps zero
    // bytes in the text. Reading up to the end of the file also lets a test write again
    // afterwards, since C allows the change from reading to writing without a seek only there.
    std::string contents()
    {
        std::fflush(stream_);
        std::rewind(stream_);
        std::string text;
        for (int character = std::fgetc(stream_); character != EOF; character = std::fgetc(stream_))
            text += static_cast<char>(character);
        return text;
    }
    std::FILE* stream_ = nullptr;
};

TEST_F(kvFprintfTest, WritesTheWholeTextAndReturnsItsLength)
{
    // Three characters, "=", two digits, the zero and four more make 11. Unlike the growing
    // string, the stream receives what follows the zero.
    EXPECT_EQ(11, KV::kvFprintf(stream_, "%s=%lu%c%S", "key", 42u, 0, L"end!"));
    // The length is given explicitly because a string built from the bare literal would stop at
    // the zero.
    EXPECT_EQ(std::string("key=42\0end!", 11), contents());
    const std::string longText(10000, 'z');
    EXPECT_EQ(10001, KV::kvFprintf(stream_, "%s\n", longText.c_str()));
}

TEST_F(kvFprintfTest, FailureWritesNothing)
{
    // "abc" comes before the refused conversion and still must not reach the stream, so the whole
    // text has to be formatted before any of it is written.
    EXPECT_GT(0, KV::kvFprintf(stream_, "abc%n", static_cast<int*>(nullptr)));
    EXPECT_EQ("", contents());
}

} // namespace
