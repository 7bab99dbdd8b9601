// Value texts: integers, dotted quads, booleans, value lists and four-component vectors, and
// their independence from the process locale.
#include "Base/kvValueText.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <locale>
#include <string>
#include <vector>

#include "Base/kvFormat.h"

using namespace KV;

namespace {

TEST(ValueText, ParseIntTakesOneWholeDecimalInt)
{
    struct Row {
        const char* text;
        bool whole;
        int value;    // what the out int holds afterwards; it starts at -99
    };
    // There are three outcomes. A whole number gives true and its value. A number followed by
    // other text gives false but still stores what was read, so "0x10" leaves 0, as decimal
    // reading stops at the x. No digits or a value out of range gives false and leaves the int
    // alone. The smallest int is written as a subtraction because 2147483648 by itself does not
    // fit an int.
    const Row rows[] = {
        {"42", true, 42},
        {" 42", true, 42},
        {"\t\n42", true, 42},
        {"+7", true, 7},
        {"-2147483648", true, -2147483647 - 1},
        {"2147483647", true, 2147483647},
        {"42 ", false, 42},     // the blank after the number counts
        {"42\t", false, 42},
        {"4x", false, 4},
        {"0x10", false, 0},
        {"", false, -99},
        {"   ", false, -99},
        {"x4", false, -99},
        {"2147483648", false, -99},    // one above the largest int: out is not touched
        {"-2147483649", false, -99},
        {"99999999999999999999", false, -99},
    };
    for (const Row& row : rows) {
        // The start value is set anew for every row, so a result left over from the row before
        // cannot pass for a write.
        int value = -99;
        EXPECT_EQ(row.whole, kvParseInt(row.text, value)) << '"' << row.text << '"';
        EXPECT_EQ(row.value, value) << '"' << row.text << '"';
    }
    int value = -99;
    // The length 7 is given explicitly so that the string really holds the zero byte and "junk"
    // behind it; built from the literal alone it would end after "12".
    EXPECT_TRUE(kvParseInt(std::string("12\0junk", 7), value)) << "the text ends at its first zero byte";
    EXPECT_EQ(12, value);
}

TEST(ValueText, DottedQuadNeedsFourInts)
{
    struct Row {
        const char* text;
        bool expected;
    };
    // Only the form is checked: four ints with single dots between them and nothing after the
    // last. The parts are not limited to 0 to 255, so "-1.300.99999.0" passes, while 99999999999
    // fails because it does not fit an int.
    const Row rows[] = {
        {"192.168.0.1", true}, {"-1.300.99999.0", true}, {"1.2.3", false},   {"1..2.3", false},
        {"1.2.3.4.5", false},  {"1.2.3.", false},        {".1.2.3", false},  {"1.2.3.4 ", false},
        {"", false},           {"a.b.c.d", false},       {"1.2.3.99999999999", false},
    };
    for (const Row& row : rows) {
        // The string and the pointer form have to agree on every row.
        EXPECT_EQ(row.expected, kvIsDottedQuad(std::string(row.text))) << row.text;
        EXPECT_EQ(row.expected, kvIsDottedQuad(row.text)) << row.text;
    }
    // Null can reach only the pointer form, which answers false for it.
    EXPECT_FALSE(kvIsDottedQuad(static_cast<const char*>(nullptr)));
}

TEST(ValueText, BooleansAreTheTwoLowerCaseWords)
{
    struct Row {
        const char* text;
        int result;
        bool value;    // starts opposite to what a match would give, so a wrong write shows
    };
    // The result is 0 for a match and -1 for a refusal. Blanks around the word are dropped but a
    // tab is not, and '*' and '?' are ordinary characters, not wildcards.
    const Row rows[] = {
        {"true", 0, true},   {" true  ", 0, true}, {"false", 0, false}, {"  false", 0, false},
        {"True", -1, false}, {"\ttrue", -1, false}, {"", -1, false},     {"   ", -1, false},
        {"tru", -1, false},  {"t*", -1, false},     {"t?ue", -1, false}, {"true false", -1, false},
    };
    for (const Row& row : rows) {
        // For a refused row both the start and the expected value are false, so only a wrong write
        // of true would show. The check after the loop starts from true and covers the other
        // direction.
        bool value = row.result == 0 ? !row.value : false;
        EXPECT_EQ(row.result, kvParseBool(row.text, value)) << '"' << row.text << '"';
        EXPECT_EQ(row.value, value) << '"' << row.text << '"';
    }
    bool value = true;
    EXPECT_EQ(-1, kvParseBool("FALSE", value));
    EXPECT_TRUE(value) << "a refused text leaves the value";
    EXPECT_STREQ("true", kvBoolToString(true));
    EXPECT_STREQ("false", kvBoolToString(false));
}

TEST(ValueText, ValueListsWriteSixDecimalsWithOneBlankBetween)
{
    std::string text = "old";
    const float floats[] = {1.5f, -2.0f, 0.0f};
    // The text starts as "old" to show that the writer replaces the content and does not append.
    // The count of 2 leaves the third array element out.
    EXPECT_TRUE(kvFloatsToString(text, floats, 2));
    EXPECT_EQ("1.500000 -2.000000", text);
    // A count of zero or less is a success with an empty text; the array is not at fault and the
    // former content is still cleared.
    EXPECT_TRUE(kvFloatsToString(text, floats, 0));
    EXPECT_EQ("", text);
    EXPECT_TRUE(kvFloatsToString(text, floats, -3));
    EXPECT_EQ("", text);

    const double doubles[] = {0.1, 1e6, -0.0000004};
    EXPECT_TRUE(kvDoublesToString(text, doubles, 3));
    // The last value rounds to zero at six decimals but keeps its minus sign.
    EXPECT_EQ("0.100000 1000000.000000 -0.000000", text);

    // A value whose text needs more than 255 characters stops the writer after the values before it.
    const double huge[] = {2.5, 1e300, 3.0};
    // 1e300 needs 301 digits, a point and six decimals, 308 characters in all. The blank after 2.5
    // was already written when the writer gave up, so it stays at the end of the text, and 3.0 is
    // never reached.
    EXPECT_FALSE(kvDoublesToString(text, huge, 3));
    EXPECT_EQ("2.500000 ", text);
    const double largestThatFits[] = {1e246};
    EXPECT_TRUE(kvDoublesToString(text, largestThatFits, 1));
    // 1e246 has 247 digits, and with the point and six decimals that makes 254 characters, just
    // inside the limit of 255.
    EXPECT_EQ(254u, text.size());
}

TEST(ValueText, ValueListsReadEachValueOnce)
{
    struct Row {
        const char* text;
        int count;
        bool result;
        std::vector<double> values;    // the values stored (the rest keep 99)
    };
    // After each value the reader moves on to the next blank and reads the following value from
    // there. In "1x 2" the x is passed over this way, while "1,2" has no blank and ends after the
    // first value. A failure keeps the values already stored, and a count of zero or less succeeds
    // without reading.
    const Row rows[] = {
        {"1.500000 -2.000000", 2, true, {1.5, -2.0}},
        {"1.500000 -2.000000", 3, false, {1.5, -2.0}},
        {"1.0  2.0", 2, true, {1.0, 2.0}},
        {" 1 2 3", 3, true, {1.0, 2.0, 3.0}},    // a leading blank must not read 1 twice
        {"  1 2", 2, true, {1.0, 2.0}},
        {"1.0\t2.0", 2, false, {1.0}},          // only a blank separates, never a tab
        {"1\t2 3", 2, true, {1.0, 3.0}},        // the tab does not separate: "2" is passed over
        {"1 \t 2", 2, true, {1.0, 2.0}},         // white space before a value is skipped
        {"1\t 2", 2, true, {1.0, 2.0}},
        {"1 2 3 4", 2, true, {1.0, 2.0}},        // text after the last value is ignored
        {"1x 2", 2, true, {1.0, 2.0}},
        {"1,2", 2, false, {1.0}},
        {"1 x", 2, false, {1.0}},
        {"", 1, false, {}},
        {"abc", 1, false, {}},
        {"", 0, true, {}},
        {"5", -1, true, {}},
        {"2.5e1", 1, true, {25.0}},
    };
    for (const Row& row : rows) {
        // There are four slots, more than any row stores, all preset to 99. A write beyond the
        // values a row lists therefore shows up in the loop below.
        std::vector<double> doubles(4, 99.0);
        EXPECT_EQ(row.result, kvParseDoubles(row.text, doubles.data(), row.count)) << '"' << row.text << '"';
        std::vector<float> floats(4, 99.0f);
        EXPECT_EQ(row.result, kvParseFloats(row.text, floats.data(), row.count)) << '"' << row.text << '"';
        for (std::size_t index = 0; index < 4; ++index) {
            const double expected = index < row.values.size() ? row.values[index] : 99.0;
            EXPECT_EQ(expected, doubles[index]) << '"' << row.text << "\" value " << index;
            EXPECT_EQ(static_cast<float>(expected), floats[index]) << '"' << row.text << "\" value " << index;
        }
    }
}

TEST(ValueText, FourComponentVectorsInBraces)
{
    EXPECT_EQ("{1.000000, 2.000000, 3.000000, 4.000000}", kvDoubleVector4ToString({1.0, 2.0, 3.0, 4.0}));
    EXPECT_EQ("{-0.500000, 0.000000, 1.250000, 1000.000000}", kvFloatVector4ToString({-0.5f, 0.0f, 1.25f, 1000.0f}));

    struct Row {
        const char* text;
        double x, y, z, w;
    };
    // The braces are optional and pieces after the fourth are ignored. In "{a, 2x, , 4}" a gives 0
    // and 2x gives 2; the empty piece is dropped, so 4 moves up into z and w is left at 0.
    const Row rows[] = {
        {"{1.5, 2, 3, 4}", 1.5, 2, 3, 4},
        {"1,2,3,4,5", 1, 2, 3, 4},
        {"{1.000000, 2.000000, 3.000000, 4.000000}", 1, 2, 3, 4},
        {"{ 1 , 2 , 3 , 4 }", 1, 2, 3, 4},
        {"{a, 2x, , 4}", 0, 2, 4, 0},   // empty pieces are dropped by the split; a piece without a number is 0
        {"{1, 2}", 1, 2, 0, 0},         // missing pieces give 0, never a read past the pieces
        {"", 0, 0, 0, 0},
        {"{}", 0, 0, 0, 0},
    };
    for (const Row& row : rows) {
        const kvcDoubleVector4 doubles = kvParseDoubleVector4(row.text);
        EXPECT_EQ(row.x, doubles.x) << row.text;
        EXPECT_EQ(row.y, doubles.y) << row.text;
        EXPECT_EQ(row.z, doubles.z) << row.text;
        EXPECT_EQ(row.w, doubles.w) << row.text;
        const kvcFloatVector4 floats = kvParseFloatVector4(row.text);
        EXPECT_EQ(static_cast<float>(row.x), floats.x) << row.text;
        EXPECT_EQ(static_cast<float>(row.w), floats.w) << row.text;
    }
}

TEST(ValueText, TextToNumberReadsAsFarAsANumberGoes)
{
    struct Row {
        const char* text;
        double value;
        std::size_t consumed;
    };
    // The consumed length includes skipped leading blanks: "  -1.5abc" is two blanks plus four
    // characters, 6. When no number is found the end pointer stays at the start of the text, which
    // tells "abc" apart from a real zero.
    const Row rows[] = {
        {"2.5e1", 25.0, 5}, {"  -1.5abc", -1.5, 6}, {"abc", 0.0, 0}, {"", 0.0, 0}, {"1,5", 1.0, 1},
    };
    for (const Row& row : rows) {
        const char* end = nullptr;
        EXPECT_EQ(row.value, kvTextToDouble(row.text, &end)) << row.text;
        EXPECT_EQ(row.consumed, static_cast<std::size_t>(end - row.text)) << row.text;
        EXPECT_EQ(static_cast<float>(row.value), kvTextToFloat(row.text)) << row.text;
    }
}

// Sets a comma-decimal locale for the C library and the C++ global locale while it lives.
class CommaDecimalLocale : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Locale names differ between systems, so the first one the C library accepts is used and
        // the search stops there.
        for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "de_DE", "fr_FR.UTF-8", "fr_FR.utf8"}) {
            if (std::setlocale(LC_ALL, name) != nullptr) {
                try {
                    // The std::locale constructor throws when the C++ library does not know the
                    // name. In that case only the C locale has changed and changedGlobal_ stays
                    // false, so TearDown leaves the C++ global locale alone.
                    previousGlobal_ = std::locale::global(std::locale(name));
                    changedGlobal_ = true;
                } catch (const std::runtime_error&) {
                }
                break;
            }
        }
        char probe[32];
        // The plain library snprintf shows whether the comma is really in force. Without it the
        // test would pass under the classic locale and prove nothing, so it is skipped instead.
        std::snprintf(probe, sizeof probe, "%.1f", 1.5);
        if (std::string(probe) != "1,5")
            GTEST_SKIP() << "no comma-decimal locale is installed (de_DE.UTF-8 comes from the locales package)";
    }
    void TearDown() override
    {
        // GoogleTest calls TearDown even after a skip in SetUp, so a locale that was set but
        // failed the probe is undone too. Both locales are process-wide and would otherwise carry
        // over into later tests.
        std::setlocale(LC_ALL, "C");
        if (changedGlobal_)
            std::locale::global(previousGlobal_);
    }

private:
    std::locale previousGlobal_;
    bool changedGlobal_ = false;
};

TEST_F(CommaDecimalLocale, NumberTextsKeepTheClassicRules)
{
    std::string text;
    const float floats[] = {1.5f, -2.0f};
    EXPECT_TRUE(kvFloatsToString(text, floats, 2));
    // SetUp has shown that the library's own printf writes "1,5" at this moment, so the points
    // here prove that the writer does not follow the process locale.
    EXPECT_EQ("1.500000 -2.000000", text);
    const double doubles[] = {0.25, 1234567.5};
    EXPECT_TRUE(kvDoublesToString(text, doubles, 2));
    EXPECT_EQ("0.250000 1234567.500000", text);
    EXPECT_EQ("{1.500000, 2.000000, 3.000000, 4.000000}", kvDoubleVector4ToString({1.5, 2, 3, 4}));

    char buffer[64];
    // The ASSERT stops the test when formatting fails, before the buffer, which is not
    // initialized, is read as a string.
    ASSERT_GT(kvSprintf(buffer, sizeof buffer, "%f|%.2e|%g", 2.5, 1500.0, 0.125), 0);
    EXPECT_STREQ("2.500000|1.50e+03|0.125", buffer);
    std::wstring wide;
    kvFormatString(wide, L"%f", 2.5);
    EXPECT_EQ(L"2.500000", wide);

    float readFloats[2] = {0, 0};
    EXPECT_TRUE(kvParseFloats("1.5 -2.25", readFloats, 2));
    EXPECT_EQ(1.5f, readFloats[0]);
    EXPECT_EQ(-2.25f, readFloats[1]);
    double readDoubles[2] = {0, 0};
    EXPECT_TRUE(kvParseDoubles("0.125 3.5", readDoubles, 2));
    EXPECT_EQ(0.125, readDoubles[0]);
    EXPECT_EQ(3.5, readDoubles[1]);
    // Reading stops at the comma with 0, moves on to the blank and reads 3 up to the next comma. A
    // reader that followed the locale would give 0.125 and 3.5.
    EXPECT_TRUE(kvParseDoubles("0,125 3,5", readDoubles, 2));
    EXPECT_EQ(0.0, readDoubles[0]) << "a comma is no decimal point";
    EXPECT_EQ(3.0, readDoubles[1]);

    const kvcDoubleVector4 vector = kvParseDoubleVector4("{1.5, 2.25, 3, 4}");
    EXPECT_EQ(1.5, vector.x);
    EXPECT_EQ(2.25, vector.y);
    EXPECT_EQ(0.5, kvTextToDouble("0.5"));

    int value = 0;
    EXPECT_TRUE(kvParseInt("1234567", value));
    EXPECT_EQ(1234567, value);
    // In a German locale the point groups thousands, so a locale-aware reader could take this for
    // 1234.
    EXPECT_FALSE(kvParseInt("1.234", value)) << "no grouping separators";
}

} // namespace
