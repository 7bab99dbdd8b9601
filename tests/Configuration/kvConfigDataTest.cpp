// Binders, entries, enumerations and the text forms of the values.
#include <gtest/gtest.h>

#include "Configuration/kvConfigData.h"
#include "Configuration/kvConfigSection.h"
#include "Log/kvLogCapture.h"
#include "include/kvParser.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>

namespace KV {
namespace {

// An entry bound to storage of the test's own.
template <typename T>
struct kvcBoundEntry {
    // Member order matters: entry is built first, then cells, and the constructor body hands the
    // address of cells to entry once both exist. The entry therefore points into this very object,
    // and a bitwise idea of copying it would be wrong: a copy's entry would still have to be bound
    // to the copy's cells.
    kvcBoundEntry(int typeCode, int count = 1)
        : entry("VALUE", typeCode)
    {
        entry.bindStorage(cells, count);
    }
    // A count of 1 means one element for a scalar type, but a float vector entry made with the
    // default count still reads and writes three numbers.
    kvcConfigEntry entry;
    // Eight zeroed cells leave room behind the counted elements. An entry of three elements can be
    // checked by looking at cells[3], which must still be zero.
    T cells[8] = {};
};

// ---- Reading texts into one element, per type

struct kvIntCase {
    const char* text;
    // Put into the cell before parsing, so a text without a number can be seen to leave the cell
    // alone: "abc" with 5 before still gives 5.
    int before;
    int expected;
};

TEST(kvConfigEntryText, IntTakesTheFirstWordInCForm)
{
    // The prefix picks the base, so "0x1F" is 31 and "010" is octal 8. "0x" alone stores 0 over
    // the earlier 3, because its leading zero already counts as a number. Values beyond 32 bits
    // stop at the nearest limit. The lowest int is written as -2147483647 - 1 because the literal
    // 2147483648 does not fit an int.
    const kvIntCase cases[] = {
        {"  42 junk", 0, 42}, {"0x1F", 0, 31},   {"010", 0, 8},      {"-17", 0, -17}, {"abc", 5, 5},
        {"", 5, 5},           {"   ", 5, 5},     {"+7", 0, 7},       {"0x", 3, 0},    {"99999999999", 0, 2147483647},
        {"-99999999999", 0, -2147483647 - 1},
    };
    for (const kvIntCase& testCase : cases) {
        kvcBoundEntry<int> bound(kvConfigTypeInt);
        bound.cells[0] = testCase.before;
        // The result is true even for "abc" and for empty text: finding no number is not a
        // failure, it just keeps the old value.
        EXPECT_TRUE(bound.entry.parseConfigValue(testCase.text, 0)) << testCase.text;
        EXPECT_EQ(bound.cells[0], testCase.expected) << testCase.text;
    }
}

TEST(kvConfigEntryText, RealsReadLikeAtofWithoutTheLocale)
{
    // Unlike an int entry, a real entry stores 0.0 when the text holds no number, so "abc" and ""
    // replace the earlier 7.0. Reading stops at the first character that cannot continue the
    // number: "1,5" gives 1.0, whatever decimal sign the locale uses. "+-1" has two signs and
    // counts as no number, and "1e-400" is too small for a double and becomes zero.
    const struct {
        const char* text;
        double expected;
    } cases[] = {
        {"abc", 0.0}, {"2.5e1", 25.0}, {"  1.5  2", 1.5}, {"-0.25", -0.25}, {"+3", 3.0}, {"1,5", 1.0}, {"0x10", 16.0},
        {"", 0.0},    {"3.", 3.0},     {".5", 0.5},       {"+-1", 0.0},     {"1e-400", 0.0},
    };
    for (const auto& testCase : cases) {
        kvcBoundEntry<double> doubleEntry(kvConfigTypeDouble);
        // 7.0 is the expected result of no case, so a parse that stores nothing cannot pass by
        // accident.
        doubleEntry.cells[0] = 7.0;
        EXPECT_TRUE(doubleEntry.entry.parseConfigValue(testCase.text, 0));
        EXPECT_EQ(doubleEntry.cells[0], testCase.expected) << testCase.text;
        kvcBoundEntry<float> floatEntry(kvConfigTypeFloat);
        floatEntry.cells[0] = 7.0f;
        EXPECT_TRUE(floatEntry.entry.parseConfigValue(testCase.text, 0));
        EXPECT_EQ(floatEntry.cells[0], static_cast<float>(testCase.expected)) << testCase.text;
    }
}

// The limits differ by type. "1e400" is beyond the largest double, about 1.8e308. "-1e300" is a
// valid double but lies beyond the float range of about 3.4e38, so it turns infinite when it is
// narrowed, and it keeps its sign.
TEST(kvConfigEntryText, RealsBeyondTheirRangeBecomeInfinite)
{
    kvcBoundEntry<double> doubleEntry(kvConfigTypeDouble);
    EXPECT_TRUE(doubleEntry.entry.parseConfigValue("1e400", 0));
    EXPECT_TRUE(std::isinf(doubleEntry.cells[0]) && doubleEntry.cells[0] > 0);
    kvcBoundEntry<float> floatEntry(kvConfigTypeFloat);
    EXPECT_TRUE(floatEntry.entry.parseConfigValue("-1e300", 0));
    EXPECT_TRUE(std::isinf(floatEntry.cells[0]) && floatEntry.cells[0] < 0);
}

TEST(kvConfigEntryText, BooleanAcceptsExactlyFourWords)
{
    // Only the all-lower and all-upper spellings count, so "True", "1" and "yes" leave the byte as
    // it was. " true x" works because the first word alone is looked at. "yes" starts from 1 and
    // the others from the opposite of their result or from 0, which tells a kept byte from a
    // written one.
    const struct {
        const char* text;
        unsigned char before;
        unsigned char expected;
    } cases[] = {
        {"true", 0, 1}, {"TRUE", 0, 1}, {"false", 1, 0}, {"FALSE", 1, 0}, {"True", 0, 0},
        {"1", 0, 0},    {"yes", 1, 1},  {" true x", 0, 1},
    };
    for (const auto& testCase : cases) {
        kvcBoundEntry<bool> bound(kvConfigTypeBool);
        // The byte is copied in and out with memcpy, so the comparison sees the stored byte itself
        // and not a value already converted to bool.
        std::memcpy(bound.cells, &testCase.before, 1);
        EXPECT_TRUE(bound.entry.parseConfigValue(testCase.text, 0));
        unsigned char stored = 0;
        std::memcpy(&stored, bound.cells, 1);
        EXPECT_EQ(stored, testCase.expected) << testCase.text;
    }
}

TEST(kvConfigEntryText, UnsignedTypesReadDecimalHexAndBooleanWordsInto32Bits)
{
    // A minus sign wraps within 32 bits: "-1" becomes 4294967295 and "-4294967295" becomes 1. A
    // magnitude beyond 32 bits is held at 4294967295 instead of wrapping, so "4294967296" does not
    // become 0. Text that is neither a number nor a boolean word keeps the 77 put there before.
    const struct {
        const char* text;
        std::uint32_t expected;
    } cases[] = {
        {"0x10", 16},        {"0X10", 16},        {"16", 16},          {"TRUE", 1},        {"false", 0},
        {"-1", 4294967295u}, {"0", 0},            {"4294967295", 4294967295u},           {"4294967296", 4294967295u},
        {"99999999999999999999", 4294967295u},     {"-4294967295", 1}, {"0xFFFFFFFFF", 4294967295u},
        {"junk", 77},        {"", 77},
    };
    // Both type codes use 32-bit storage, also on platforms where unsigned long has 64 bits.
    // Callers must bind 4-byte cells for either code.
    for (int typeCode : {kvConfigTypeUnsignedLong, kvConfigTypeUnsignedInt}) {
        for (const auto& testCase : cases) {
            // Each value has a guard cell behind it: nothing may be written past the 4 bytes.
            std::uint32_t cells[2] = {77, 0xA5A5A5A5u};
            kvcConfigEntry entry("VALUE", typeCode);
            entry.bindStorage(cells, 1);
            EXPECT_TRUE(entry.parseConfigValue(testCase.text, 0));
            EXPECT_EQ(cells[0], testCase.expected) << typeCode << " " << testCase.text;
            EXPECT_EQ(cells[1], 0xA5A5A5A5u) << testCase.text;
        }
    }
}

// String entries do not cut the text to its first word as the number types do, so leading and
// trailing spaces survive.
TEST(kvConfigEntryText, TextsAreTakenWholeAndWideTextsNarrowToQuestionMarks)
{
    kvcBoundEntry<std::string> text(kvConfigTypeString);
    EXPECT_TRUE(text.entry.parseConfigValue("  a b  ", 0));
    EXPECT_EQ(text.cells[0], "  a b  ");

    kvcBoundEntry<std::wstring> wide(kvConfigTypeWideString);
    // Each byte becomes the character with the same code: byte 0xE9 is stored as U+00E9.
    EXPECT_TRUE(wide.entry.parseConfigValue("caf\xe9", 0));
    EXPECT_EQ(wide.cells[0], L"caf\u00e9");
    // The euro sign is U+20AC, which does not fit in one byte, so the writing puts a question mark
    // in its place. Such a character is lost once the value has been saved and read back.
    wide.cells[0] = L"a\u20acb";
    std::string out;
    EXPECT_TRUE(wide.entry.formatConfigValue(out, 0));
    EXPECT_EQ(out, "a?b");
}

// The cell holds the position of the name, not the name: RIGFIT3_HIGH_DIST is 0 and OPENCV_0 is 1.
// The entry is given the address of models, which is declared before bound and so is destroyed
// after it.
TEST(kvConfigEntryText, EnumeratedValueMustBeAPermittedName)
{
    kvcConfigEnum models;
    ASSERT_TRUE(models.addName("RIGFIT3_HIGH_DIST"));
    ASSERT_TRUE(models.addName("OPENCV_0"));
    kvcBoundEntry<int> bound(kvConfigTypeEnum);
    bound.entry.setEnumeration(&models);

    EXPECT_TRUE(bound.entry.parseConfigValue("opencv_0", 0));
    EXPECT_EQ(bound.cells[0], 1);

    kvnTest::kvcLogCapture capture;
    // A refused name returns false, keeps the earlier index 1 and logs exactly one error. This
    // differs from the number types, where unusable text still returns true.
    EXPECT_FALSE(bound.entry.parseConfigValue("OPENCV_1", 0));
    EXPECT_EQ(bound.cells[0], 1);
    ASSERT_EQ(capture.records_.size(), 1u);
    EXPECT_EQ(capture.records_[0].level, kvLogLevelError);
    EXPECT_EQ(capture.records_[0].message, "ERR_CONFIGENUMVALUENOTVALID [name:VALUE] [value:OPENCV_1]");

    std::string out;
    EXPECT_TRUE(bound.entry.formatConfigValue(out, 0));
    EXPECT_EQ(out, "OPENCV_0");
    // No name stands at index 5, so there is nothing to write and formatting fails. A bad index in
    // the storage thus shows up when saving, not when it is set.
    bound.cells[0] = 5;
    EXPECT_FALSE(bound.entry.formatConfigValue(out, 0));
}

// A first word of 255 characters is still accepted and one of 300 is not. The overlong word is
// treated as empty rather than cut short, and each type then reacts as it does to empty text: the
// int keeps 9, the float becomes 0, and the enumeration refuses it because no name is empty.
TEST(kvConfigEntryText, AFirstWordTooLongForTheBufferCountsAsEmpty)
{
    const std::string longWord(300, 'a');
    kvcBoundEntry<int> integer(kvConfigTypeInt);
    integer.cells[0] = 9;
    EXPECT_TRUE(integer.entry.parseConfigValue(longWord, 0));
    EXPECT_EQ(integer.cells[0], 9);

    kvcBoundEntry<float> real(kvConfigTypeFloat);
    real.cells[0] = 9.0f;
    EXPECT_TRUE(real.entry.parseConfigValue(std::string(300, '1'), 0));
    EXPECT_EQ(real.cells[0], 0.0f);

    kvcConfigEnum names;
    names.addName(std::string(255, 'A').c_str());
    kvcBoundEntry<int> enumerated(kvConfigTypeEnum);
    enumerated.entry.setEnumeration(&names);
    // Exactly at the limit, and in lower case, so the word must be both kept whole and upper-cased
    // to match the stored name.
    EXPECT_TRUE(enumerated.entry.parseConfigValue(std::string(255, 'a'), 0));
    EXPECT_FALSE(enumerated.entry.parseConfigValue(longWord, 0));
}

// A vector is one value with one text: index 0 reads or writes all its numbers, separated by
// spaces, where a scalar array needs one call per index.
TEST(kvConfigEntryText, VectorsAreReadAndWrittenWhole)
{
    kvcBoundEntry<float> floats(kvConfigTypeFloatVector);
    EXPECT_TRUE(floats.entry.parseConfigValue("1 2 3", 0));
    EXPECT_EQ(floats.cells[0], 1.0f);
    EXPECT_EQ(floats.cells[2], 3.0f);
    std::string out;
    EXPECT_TRUE(floats.entry.formatConfigValue(out, 0));
    EXPECT_EQ(out, "1.000000 2.000000 3.000000");

    // An explicit count of 2 sets the vector's length, so two numbers are written and the other
    // six cells are ignored.
    kvcBoundEntry<double> doubles(kvConfigTypeDoubleVector, 2);
    doubles.cells[0] = 0.5;
    doubles.cells[1] = -2;
    EXPECT_TRUE(doubles.entry.formatConfigValue(out, 0));
    EXPECT_EQ(out, "0.500000 -2.000000");
}

// The number of decimals depends on the type: six for a float and for the elements of a vector,
// eight for a single double. A callback entry has no value to show, yet it succeeds and replaces
// the earlier text with an empty one.
TEST(kvConfigEntryText, WritingsPerType)
{
    std::string out;
    kvcBoundEntry<float> real(kvConfigTypeFloat);
    real.cells[0] = 1.5f;
    ASSERT_TRUE(real.entry.formatConfigValue(out, 0));
    EXPECT_EQ(out, "1.500000");

    kvcBoundEntry<double> precise(kvConfigTypeDouble);
    precise.cells[0] = 0.1;
    ASSERT_TRUE(precise.entry.formatConfigValue(out, 0));
    EXPECT_EQ(out, "0.10000000");

    kvcBoundEntry<std::uint32_t> unsignedLong(kvConfigTypeUnsignedLong);
    unsignedLong.cells[0] = 4294967295u;
    ASSERT_TRUE(unsignedLong.entry.formatConfigValue(out, 0));
    EXPECT_EQ(out, "4294967295");

    kvcBoundEntry<int> integer(kvConfigTypeInt);
    integer.cells[0] = -12;
    ASSERT_TRUE(integer.entry.formatConfigValue(out, 0));
    EXPECT_EQ(out, "-12");

    kvcConfigEntry callback("HOOK", kvConfigTypeCallback);
    out = "old";
    ASSERT_TRUE(callback.formatConfigValue(out, 0));
    EXPECT_EQ(out, "");
}

// Writing and reading judge the same byte differently. The text form knows just 0 and 1, so a 2
// gives empty text with a true result, while readBool takes any value other than zero as true.
TEST(kvConfigEntryText, ABooleanByteOtherThanZeroOrOneWritesEmpty)
{
    unsigned char cell = 2;
    kvcConfigEntry entry("FLAG", kvConfigTypeBool);
    entry.bindStorage(&cell, 1);
    std::string out = "x";
    ASSERT_TRUE(entry.formatConfigValue(out, 0));
    EXPECT_EQ(out, "");
    bool value = false;
    ASSERT_TRUE(entry.readBool(value));
    EXPECT_TRUE(value);
}

// The fixed form with eight decimals is used as long as it fits in 255 characters. 1e245 has 246
// digits, and with the point and decimals that makes 255. 1e246 would need 256, so it switches to
// an exponent with 17 significant digits, which is enough to recover any double exactly.
TEST(kvConfigEntryText, ADoubleTooLongForTheFixedFormIsWrittenWithAnExponent)
{
    const struct {
        double value;
        const char* text;    // nullptr: the fixed form, checked by its length
        std::size_t length;
    } cases[] = {
        {0.1, "0.10000000", 10},
        {-2.5, "-2.50000000", 11},
        {1e200, nullptr, 209},    // 9.99...e199 as a double: 200 digits, the point and 8 decimals
        {1e245, nullptr, 255},    // the longest fixed form that fits
        {1e246, "1.0000000000000001e+246", 23},
        {1e300, "1.0000000000000001e+300", 23},
        {-1e300, "-1.0000000000000001e+300", 24},
        {std::numeric_limits<double>::max(), "1.7976931348623157e+308", 23},
    };
    for (const auto& testCase : cases) {
        kvcBoundEntry<double> precise(kvConfigTypeDouble);
        precise.cells[0] = testCase.value;
        // The same number is set as the default, so both writing paths can be compared on one
        // text, including the switch to the exponent form.
        precise.entry.setDefault(&testCase.value);
        std::string out = "old";
        ASSERT_TRUE(precise.entry.formatConfigValue(out, 0)) << testCase.value;
        EXPECT_EQ(out.size(), testCase.length) << out;
        if (testCase.text != nullptr)
            EXPECT_EQ(out, testCase.text);
        else
            EXPECT_EQ(out.find('e'), std::string::npos) << out;
        std::string defaultText;
        ASSERT_TRUE(precise.entry.formatDefaultValue(defaultText, 0));
        EXPECT_EQ(defaultText, out) << "the default writes as the value does";
        // Every form reads back as the value written.
        precise.cells[0] = 0.0;
        // The exact comparison below works in the fixed form because these values need no more
        // than eight decimals. 1.0 / 3 would come back changed.
        ASSERT_TRUE(precise.entry.parseConfigValue(out, 0));
        EXPECT_EQ(precise.cells[0], testCase.value) << out;
    }
}

TEST(kvConfigEntryText, AFloatIsTheDoubleAtofReadsNarrowed)
{
    // Just below the midpoint between 1 + 2^-23 and 1 + 2^-22: the nearest double is the midpoint
    // itself, which narrows to the even neighbour 1 + 2^-22; a direct float reading gives 1 + 2^-23.
    kvcBoundEntry<float> bound(kvConfigTypeFloat);
    ASSERT_TRUE(bound.entry.parseConfigValue("1.00000017881393432617187499", 0));
    EXPECT_EQ(bound.cells[0], 1.0f + 0x1p-22f);
    // Just above the midpoint a direct float reading and a narrowed double agree, so this text is
    // the counterpart that gives the same result either way.
    ASSERT_TRUE(bound.entry.parseConfigValue("1.00000017881393432617187501", 0));
    EXPECT_EQ(bound.cells[0], 1.0f + 0x1p-22f);
    std::string out;
    ASSERT_TRUE(bound.entry.formatConfigValue(out, 0));
    // Six decimals cannot show the difference of about 0.00000024, so a float written and read
    // back may lose its last bits.
    EXPECT_EQ(out, "1.000000");
}

// Valid indexes run from 0 to count - 1, so with three elements both -1 and 3 are refused. The
// refusal comes before anything is touched: the output text stays "kept" and the fourth cell stays
// zero, although the array behind it has room.
TEST(kvConfigEntryText, IndexOutsideTheEntryIsRefused)
{
    kvcBoundEntry<int> array(kvConfigTypeInt, 3);
    array.cells[0] = 4;
    std::string out = "kept";
    for (int index : {-1, 3}) {
        EXPECT_FALSE(array.entry.parseConfigValue("9", index));
        EXPECT_FALSE(array.entry.formatConfigValue(out, index));
    }
    EXPECT_EQ(out, "kept");
    EXPECT_EQ(array.cells[0], 4);
    EXPECT_EQ(array.cells[3], 0);
}

bool calledWithText(const std::string& text, int index, int reserved);
std::string callbackText;
// Starts at a value that no test expects, so a callback that was not called can be noticed.
int callbackIndex = -5;

// Records its arguments in the two variables above, which keep their contents from one test to the
// next. Index and reserved are added together, so the expected 2 for index 2 holds when reserved
// is 0. The text "no" makes it return false, which stands for a refused value.
bool calledWithText(const std::string& text, int index, int reserved)
{
    callbackText = text;
    callbackIndex = index + reserved;
    return text != "no";
}

TEST(kvConfigEntryText, ACallbackEntryReceivesTheWholeText)
{
    kvcConfigEntry entry("HOOK", kvConfigTypeInt);
    // Setting a callback also changes the type code, here from int to callback. From then on the
    // entry passes its text on instead of storing a number, and it accepts index 2 without any
    // storage bound.
    entry.setParseCallback(calledWithText);
    EXPECT_EQ(entry.typeCode(), kvConfigTypeCallback);
    EXPECT_TRUE(entry.parseConfigValue("  x y ", 2));
    EXPECT_EQ(callbackText, "  x y ");
    EXPECT_EQ(callbackIndex, 2);
    // The callback's own result is what the parse returns, so a callback can refuse a value.
    EXPECT_FALSE(entry.parseConfigValue("no", 0));
}

// ---- Limits

TEST(kvConfigEntryLimits, ReadingsAreClampedToTheLimits)
{
    // The last case has its limits the wrong way round. The result for 3 is as if it were raised
    // to the minimum 5 first and then lowered to the maximum 1, so the maximum has the last word.
    const struct {
        int minimum;
        int maximum;
        const char* text;
        int expected;
    } cases[] = {{0, 10, "15", 10}, {0, 10, "-3", 0}, {0, 10, "7", 7}, {5, 1, "3", 1}};
    for (const auto& testCase : cases) {
        kvcBoundEntry<int> bound(kvConfigTypeInt);
        bound.entry.setRange(testCase.minimum, testCase.maximum);
        EXPECT_TRUE(bound.entry.parseConfigValue(testCase.text, 0));
        EXPECT_EQ(bound.cells[0], testCase.expected);
    }
}

// The limits are enforced over the whole entry, not just the element that was read. Parsing index
// 0 also pulls the neighbours 50 and -50 to 10 and 0, so a parse can change elements that the text
// never named.
TEST(kvConfigEntryLimits, LimitsApplyToEveryElementAfterEachParse)
{
    kvcBoundEntry<int> array(kvConfigTypeInt, 3);
    array.cells[1] = 50;
    array.cells[2] = -50;
    array.entry.setRange(0, 10);
    EXPECT_TRUE(array.entry.parseConfigValue("4", 0));
    EXPECT_EQ(array.cells[0], 4);
    EXPECT_EQ(array.cells[1], 10);
    EXPECT_EQ(array.cells[2], 0);

    kvcBoundEntry<float> vector(kvConfigTypeFloatVector);
    vector.entry.setRange(-1.0f, 1.0f);
    EXPECT_TRUE(vector.entry.parseConfigValue("-5 0.5 5", 0));
    EXPECT_EQ(vector.cells[0], -1.0f);
    EXPECT_EQ(vector.cells[1], 0.5f);
    EXPECT_EQ(vector.cells[2], 1.0f);
}

// The limits may be given in another number type than the entry's and are converted first. For the
// unsigned entry 2.5 becomes 2, so "1" is raised to 2. The upper limit 1e12 exceeds 32 bits and
// must not wrap to something small, which the unchanged 4294967295 shows.
TEST(kvConfigEntryLimits, IntegerLimitsOnRealEntriesAreConvertedToTheEntrysType)
{
    kvcConfigBinder binder;
    double precise = 0.0;
    float real = 0.0f;
    std::uint32_t count = 0;
    kvcConfigEntry* preciseEntry = binder.declareRangedEntry("P", kvConfigTypeDouble, &precise, 1, 2, 8);
    kvcConfigEntry* realEntry = binder.declareRangedEntry("R", kvConfigTypeFloat, &real, 1, -1, 1);
    kvcConfigEntry* countEntry = binder.declareRangedEntry("C", kvConfigTypeUnsignedInt, &count, 1, 2.5, 1e12);
    ASSERT_TRUE(preciseEntry && realEntry && countEntry);
    EXPECT_TRUE(preciseEntry->parseConfigValue("100", 0));
    EXPECT_EQ(precise, 8.0);
    EXPECT_TRUE(preciseEntry->parseConfigValue("-100", 0));
    EXPECT_EQ(precise, 2.0);
    EXPECT_TRUE(realEntry->parseConfigValue("0.25", 0));
    EXPECT_EQ(real, 0.25f);
    EXPECT_TRUE(realEntry->parseConfigValue("3", 0));
    EXPECT_EQ(real, 1.0f);
    EXPECT_TRUE(countEntry->parseConfigValue("1", 0));
    EXPECT_EQ(count, 2u);
    EXPECT_TRUE(countEntry->parseConfigValue("4294967295", 0));
    EXPECT_EQ(count, 4294967295u);
}

// Not-a-number compares false with both limits, so neither comparison moves it. A range therefore
// does not guarantee that the stored value lies within it.
TEST(kvConfigEntryLimits, NotANumberIsLeftAsItIs)
{
    kvcBoundEntry<double> bound(kvConfigTypeDouble);
    bound.entry.setRange(0.0, 1.0);
    EXPECT_TRUE(bound.entry.parseConfigValue("nan", 0));
    EXPECT_TRUE(std::isnan(bound.cells[0]));
}

// ---- Defaults

TEST(kvConfigEntryDefaults, ResetFillsScalarArraysAndVectors)
{
    kvcBoundEntry<int> array(kvConfigTypeInt, 3);
    const int five = 5;
    // For a scalar array the default is a single number, which the reset copies to each of the
    // three elements. A vector instead takes as many numbers as it has elements, so the pointer
    // given must lead to that many.
    array.entry.setDefault(&five);
    array.entry.resetToDefault();
    EXPECT_EQ(array.cells[0], 5);
    EXPECT_EQ(array.cells[1], 5);
    EXPECT_EQ(array.cells[2], 5);
    EXPECT_EQ(array.cells[3], 0);

    kvcBoundEntry<float> vector(kvConfigTypeFloatVector);
    const float axes[3] = {1, 2, 3};
    vector.entry.setDefault(axes);
    vector.entry.resetToDefault();
    EXPECT_EQ(vector.cells[0], 1.0f);
    EXPECT_EQ(vector.cells[2], 3.0f);
    EXPECT_EQ(vector.cells[3], 0.0f);

    kvcBoundEntry<std::string> text(kvConfigTypeString);
    text.entry.setDefault("hello");
    text.cells[0] = "changed";
    text.entry.resetToDefault();
    EXPECT_EQ(text.cells[0], "hello");
}

TEST(kvConfigEntryDefaults, AVectorWhoseCountGrowsAfterItsDefaultStaysInsideItsCells)
{
    kvcConfigEntry entry("AXES", kvConfigTypeDoubleVector);
    const double axes[3] = {1, 2, 3};
    // No storage is bound yet, so the default is taken at the length the vector has now, three
    // numbers.
    entry.setDefault(axes);
    double cells[6] = {9, 9, 9, 9, 9, 9};
    // The vector now has six elements while its default still has three. The reset copies just
    // those three and leaves the 9 in cells[3]; reading six from the default would run past its
    // end.
    entry.bindStorage(cells, 6);
    entry.resetToDefault();
    EXPECT_EQ(cells[2], 3.0);
    EXPECT_EQ(cells[3], 9.0);
    std::string out;
    // A default shorter than the vector has no complete text, so it is refused, while the current
    // value can still be written.
    EXPECT_FALSE(entry.formatDefaultValue(out, 0));
    EXPECT_TRUE(entry.formatConfigValue(out, 0));
    // A default set for the new length is made at that length.
    const double six[6] = {1, 2, 3, 4, 5, 6};
    entry.setDefault(six);
    entry.resetToDefault();
    EXPECT_EQ(cells[5], 6.0);
    EXPECT_TRUE(entry.formatDefaultValue(out, 0));
    EXPECT_EQ(out, "1.000000 2.000000 3.000000 4.000000 5.000000 6.000000");
}

// Without a default the call fails and leaves the text alone. Once set, the single default answers
// for each element, so index 1 gives "7", and index 2 lies outside the two elements.
TEST(kvConfigEntryDefaults, DefaultTextFollowsTheValueForms)
{
    kvcBoundEntry<int> array(kvConfigTypeInt, 2);
    std::string out = "kept";
    EXPECT_FALSE(array.entry.formatDefaultValue(out, 0));
    EXPECT_EQ(out, "kept");
    const int seven = 7;
    array.entry.setDefault(&seven);
    EXPECT_TRUE(array.entry.formatDefaultValue(out, 1));
    EXPECT_EQ(out, "7");
    EXPECT_FALSE(array.entry.formatDefaultValue(out, 2));
}

TEST(kvConfigEntry, ACopyOwnsCopiesOfItsOwnStorageAndSharesTheCallersStorage)
{
    kvcConfigEntry own("own", kvConfigTypeString);
    // Nothing was bound, so the text lives in the entry itself and the copy below gets its own.
    // The later "second" must not show up in the copy.
    own.writeString("first");
    kvcConfigEntry ownCopy(own);
    own.writeString("second");
    std::string text;
    ASSERT_TRUE(ownCopy.readString(text));
    EXPECT_EQ(text, "first");

    int cell = 3;
    kvcConfigEntry bound("bound", kvConfigTypeInt);
    bound.bindStorage(&cell, 1);
    // Bound storage belongs to the caller and is not duplicated: both entries now hold the address
    // of cell, and a write through either one changes it.
    kvcConfigEntry boundCopy(bound);
    EXPECT_EQ(boundCopy.storage(), &cell);
    EXPECT_EQ(boundCopy.name(), "BOUND");
}

// ---- Enumeration

TEST(kvConfigEnum, NamesAreIndexedInOrderAndLookedUpUpperCased)
{
    // Adding stores the name as it is given, but a lookup upper-cases the text searched for.
    // "beta" therefore takes index 1 and can be read back by index, yet no lookup by name can
    // reach it. Names meant to be read from text must be added in upper case.
    kvcConfigEnum names;
    EXPECT_TRUE(names.addName("ALPHA"));
    EXPECT_FALSE(names.addName("ALPHA"));
    EXPECT_TRUE(names.addName("beta"));
    EXPECT_TRUE(names.addName("GAMMA"));
    EXPECT_EQ(names.indexOf("alpha"), 0);
    EXPECT_EQ(names.indexOf("beta"), -1);
    EXPECT_EQ(names.indexOf("Gamma"), 2);
    EXPECT_STREQ(names.nameAt(1), "beta");
    EXPECT_EQ(names.nameAt(3), nullptr);
    EXPECT_EQ(names.nameAt(-1), nullptr);
    // -1 means that nothing has been chosen yet. A refused setIndex or setByName keeps the earlier
    // choice.
    EXPECT_EQ(names.getIndex(), -1);
    EXPECT_FALSE(names.setIndex(3));
    EXPECT_TRUE(names.setIndex(2));
    EXPECT_FALSE(names.setByName("DELTA"));
    EXPECT_EQ(names.getIndex(), 2);
    // Assigning a string chooses an existing name; it does not add one.
    names = std::string("alpha");
    EXPECT_EQ(names.getIndex(), 0);
}

// ---- Binder

TEST(kvConfigBinder, ANewBinderHoldsOnlyComments)
{
    kvcConfigBinder binder;
    ASSERT_EQ(binder.entries().size(), 1u);
    EXPECT_EQ(binder.entries()[0]->name(), "COMMENTS");
    EXPECT_TRUE(binder.entries()[0]->hasDefault());
    EXPECT_TRUE(binder.declareDefaults());
    EXPECT_EQ(binder.entries().size(), 1u);
}

TEST(kvConfigBinder, NamesAreFoundUpperCasedAndAliasesOnlyWhenUpperCase)
{
    kvcConfigBinder binder;
    // COMMENTS exists from the start, so this returns that entry instead of adding a second one.
    kvcConfigEntry* comments = binder.declareEntry("comments", kvConfigTypeString, nullptr);
    ASSERT_NE(comments, nullptr);
    EXPECT_EQ(binder.entries().size(), 1u);
    EXPECT_EQ(binder.findEntry("COMMENTS"), comments);
    comments->addAlias("Comments");
    comments->addAlias("NOTE");
    EXPECT_EQ(binder.findEntry("note"), comments);
    EXPECT_EQ(binder.findEntry("Comments"), comments);
    int value = 0;
    kvcConfigEntry* other = binder.declareEntry("other", kvConfigTypeInt, &value);
    // The text searched for is upper-cased and then compared with the alias as stored, so "Odd"
    // can never match. "Comments" above is found through the entry's name, not through its alias.
    other->addAlias("Odd");
    EXPECT_EQ(binder.findEntry("odd"), nullptr);
    EXPECT_EQ(binder.findEntryByStorage(&value), other);
}

// Name and aliases are tested entry by entry, not all names first. A stands before B in the list
// and carries the alias B, so the entry actually named B cannot be reached by name. Looking up
// other names in between guards against a remembered earlier hit changing the answer.
TEST(kvConfigBinder, AnEarlierAliasWinsOverALaterName)
{
    kvcConfigBinder binder;
    int cells[3] = {};
    kvcConfigEntry* first = binder.declareEntry("X", kvConfigTypeInt, &cells[0]);
    kvcConfigEntry* aliased = binder.declareEntry("A", kvConfigTypeInt, &cells[1]);
    kvcConfigEntry* named = binder.declareEntry("B", kvConfigTypeInt, &cells[2]);
    aliased->addAlias("B");
    // Whatever was looked up before, the first entry in order that answers wins.
    for (const char* before : {"X", "A", "B", "COMMENTS"}) {
        EXPECT_NE(binder.findEntry(before), nullptr);
        EXPECT_EQ(binder.findEntry("b"), aliased) << before;
    }
    EXPECT_EQ(binder.findEntry("x"), first);
    EXPECT_NE(named, aliased);
}

// Declaring a known name again with the same type keeps the entry, so pointers to it stay valid,
// and just moves it to the new storage. A different type gives a null result and leaves the
// earlier binding as it was.
TEST(kvConfigBinder, RedeclaringRebindsTheSameEntryAndAnotherTypeIsRefused)
{
    kvcConfigBinder binder;
    int first = 0;
    int second = 0;
    kvcConfigEntry* entry = binder.declareEntry("X", kvConfigTypeInt, &first);
    EXPECT_EQ(binder.declareEntry("x", kvConfigTypeInt, &second), entry);
    EXPECT_EQ(entry->storage(), &second);
    float real = 0;
    EXPECT_EQ(binder.declareEntry("X", kvConfigTypeFloat, &real), nullptr);
    EXPECT_EQ(entry->storage(), &second);
    EXPECT_EQ(binder.getEntryStorage("x"), &second);
    EXPECT_EQ(binder.getEntryStorage("missing"), nullptr);
}

TEST(kvConfigBinder, TypedSettersAndGettersTestTheType)
{
    kvcConfigBinder binder;
    int integer = 1;
    float real = 2.0f;
    bool flag = false;
    std::string text = "text";
    std::wstring wide;
    binder.declareEntry("I", kvConfigTypeInt, &integer);
    binder.declareEntry("F", kvConfigTypeFloat, &real);
    binder.declareEntry("B", kvConfigTypeBool, &flag);
    binder.declareEntry("S", kvConfigTypeString, &text);
    binder.declareEntry("W", kvConfigTypeWideString, &wide);

    EXPECT_TRUE(binder.setInt("i", 5));
    EXPECT_TRUE(binder.setFloat("F", 2.5f));
    EXPECT_TRUE(binder.setBool("B", true));
    // A null text is stored as an empty string.
    EXPECT_TRUE(binder.setString("S", nullptr));
    EXPECT_TRUE(binder.setWideString("W", L"wide"));
    EXPECT_EQ(integer, 5);
    EXPECT_EQ(real, 2.5f);
    EXPECT_TRUE(flag);
    EXPECT_EQ(text, "");
    EXPECT_EQ(wide, L"wide");

    // A setter whose type does not match the entry's returns false before writing, so there is no
    // conversion between types. The getters follow the same rule and leave the output variable as
    // it was.
    EXPECT_FALSE(binder.setInt("S", 3));
    EXPECT_FALSE(binder.setString("I", "x"));
    EXPECT_FALSE(binder.setInt("missing", 3));
    EXPECT_EQ(integer, 5);
    EXPECT_EQ(text, "");

    int outInt = -1;
    EXPECT_FALSE(binder.getInt("F", outInt));
    EXPECT_EQ(outInt, -1);
    EXPECT_TRUE(binder.getInt("I", outInt));
    EXPECT_EQ(outInt, 5);
    float outFloat = 0;
    EXPECT_TRUE(binder.getFloat("F", outFloat));
    EXPECT_EQ(outFloat, 2.5f);
    bool outBool = false;
    EXPECT_TRUE(binder.getBool("B", outBool));
    EXPECT_TRUE(outBool);
    std::string outText = "unchanged";
    EXPECT_FALSE(binder.getString("W", outText));
    EXPECT_EQ(outText, "unchanged");

    int other = 0;
    // The entry is moved to another variable. From here on setInt writes to other, and integer is
    // no longer reached.
    EXPECT_TRUE(binder.setStorage("I", &other));
    EXPECT_TRUE(binder.setInt("I", 8));
    EXPECT_EQ(other, 8);
    EXPECT_FALSE(binder.setStorage("none", &other));
}

// An entry may be declared before its storage is known. Until then reading, writing and parsing
// all fail, and the output variable keeps its 4.
TEST(kvConfigBinder, ASetterOnAnEntryWithoutStorageChangesNothing)
{
    kvcConfigBinder binder;
    binder.declareEntry("I", kvConfigTypeInt, nullptr);
    EXPECT_FALSE(binder.setInt("I", 3));
    int out = 4;
    EXPECT_FALSE(binder.getInt("I", out));
    EXPECT_FALSE(binder.setFromText("I", "3", 0));
}

TEST(kvConfigBinder, CallbackEntriesHaveNoStorageToHandOut)
{
    kvcConfigBinder binder;
    int cell = 0;
    binder.declareEntry("HOOK", kvConfigTypeInt, &cell);
    // Redeclares the existing int entry as a callback. Its storage is no longer handed out even
    // though cell was bound to it, and text given to it goes to the callback.
    EXPECT_TRUE(binder.declareCallbackEntry("hook", calledWithText));
    EXPECT_EQ(binder.getEntryStorage("HOOK"), nullptr);
    EXPECT_TRUE(binder.setFromText("HOOK", "value", 0));
    EXPECT_EQ(callbackText, "value");
    EXPECT_FALSE(binder.setFromText("nothing", "value", 0));
}

// A section element parsed from text, selected for reading.
struct kvcSelectedElement {
    explicit kvcSelectedElement(const std::string& text)
    {
        // The parser must end up standing on S, because readEntries looks for its elements below
        // the current selection. The empty path selects the document's top level, and ready stays
        // false if either step fails.
        ready = parser.selectNodeByPath(text, "") && parser.selectChild("S");
    }
    kvcXMLParser parser;
    bool ready = false;
};

// ONE comes first in the document, so taking elements in document order would be visible; the name
// still beats the alias and gives 6. The array has no element for index 1, so that cell keeps its
// 7 instead of being cleared.
TEST(kvConfigBinder, ReadEntriesTakesNameBeforeAliasAndKeepsMissingElements)
{
    kvcConfigBinder binder;
    int single = 1;
    int array[3] = {7, 7, 7};
    std::string text = "old";
    binder.declareEntry("SINGLE", kvConfigTypeInt, &single)->addAlias("ONE");
    binder.declareRangedEntry("ARRAY", kvConfigTypeInt, array, 3, 0, 100);
    binder.declareEntry("TEXT", kvConfigTypeString, &text)->addAlias("WORDS");

    kvcSelectedElement element("<S><ONE>5</ONE><SINGLE>6</SINGLE><ARRAY index=\"0\">1</ARRAY>"
                               "<ARRAY index=\"2\">3</ARRAY><WORDS>by alias</WORDS></S>");
    ASSERT_TRUE(element.ready);
    EXPECT_TRUE(binder.readEntries(element.parser));
    EXPECT_EQ(single, 6);
    EXPECT_EQ(array[0], 1);
    EXPECT_EQ(array[1], 7);
    EXPECT_EQ(array[2], 3);
    EXPECT_EQ(text, "by alias");
}

// Entries are read in the order of their declaration, and the first refusal ends the reading.
// Nothing is taken back: FIRST keeps its new 1, while LAST is never reached and stays 0.
TEST(kvConfigBinder, ReadEntriesStopsAtARefusedValue)
{
    kvcConfigEnum names;
    names.addName("GOOD");
    kvcConfigBinder binder;
    int first = 0;
    int model = 0;
    int last = 0;
    binder.declareEntry("FIRST", kvConfigTypeInt, &first);
    binder.declareEntry("MODEL", kvConfigTypeEnum, &model)->setEnumeration(&names);
    binder.declareEntry("LAST", kvConfigTypeInt, &last);
    kvcSelectedElement element("<S><FIRST>1</FIRST><MODEL>bad</MODEL><LAST>3</LAST></S>");
    ASSERT_TRUE(element.ready);
    EXPECT_FALSE(binder.readEntries(element.parser));
    EXPECT_EQ(first, 1);
    EXPECT_EQ(last, 0);
}

TEST(kvConfigBinder, WriteEntriesWritesArraysWithIndexesAndVectorsAsOneElement)
{
    kvcConfigSection section("S");
    kvcConfigBinder binder;
    int array[2] = {4, 5};
    float vector[3] = {1, 2, 3};
    binder.declareRangedEntry("ARRAY", kvConfigTypeInt, array, 2, 0, 10);
    binder.declareEntry("AXES", kvConfigTypeFloatVector, vector);
    binder.findEntry("AXES")->addAlias("VECTOR");
    binder.bindEntries(section);

    kvcXMLParser parser;
    parser.newXmlDocument("");
    // Makes S the element that the entries are written into; the expected text shows them one
    // level below it.
    parser.addElement("S");
    // Each array element becomes its own XML element with an index attribute, and the vector
    // becomes a single one. The entry's name is used, not the alias VECTOR, and an empty value is
    // written too.
    EXPECT_TRUE(binder.writeEntries(parser));
    std::string text;
    parser.printDocument(text);
    EXPECT_EQ(text, "<?xml version=\"1.0\" standalone=\"yes\" ?>\n"
                    "<S>\n"
                    "    <COMMENTS></COMMENTS>\n"
                    "    <ARRAY index=\"0\">4</ARRAY>\n"
                    "    <ARRAY index=\"1\">5</ARRAY>\n"
                    "    <AXES>1.000000 2.000000 3.000000</AXES>\n"
                    "</S>\n");
}

TEST(kvConfigBinder, WriteEntriesFailsOnAValueThatCannotBeWritten)
{
    kvcConfigBinder binder;
    double huge = 1e300;
    binder.declareEntry("HUGE", kvConfigTypeDouble, &huge);
    kvcXMLParser parser;
    parser.newXmlDocument("");
    parser.addElement("S");
    EXPECT_FALSE(binder.writeEntries(parser));
}

// printValues writes to a stream; a temporary file catches it.
std::string printedValues(kvcConfigBinder& binder)
{
    std::FILE* stream = std::tmpfile();
    if (stream == nullptr)
        return "no stream";
    binder.printValues(stream);
    // The stream was just written to, and C requires a repositioning call before reading from the
    // same stream.
    std::rewind(stream);
    std::string text;
    char buffer[256];
    std::size_t read = 0;
    while ((read = std::fread(buffer, 1, sizeof buffer, stream)) > 0)
        text.append(buffer, read);
    std::fclose(stream);
    return text;
}

TEST(kvConfigBinder, PrintValuesShowsOnlyValuesThatDifferFromTheirDefaults)
{
    // The entries cover the ways a value can be printed: array, single value, vector and one that
    // is excluded by its flag. HIDDEN has no default and a value of 1, yet it must not appear.
    kvcConfigBinder binder;
    int sizes[3] = {0, 0, 0};
    int maxX = 0;
    double ratio = 0;
    float axes[3] = {0, 0, 0};
    int hidden = 1;
    binder.declareRangedEntry("SIZES", kvConfigTypeInt, sizes, 3, 0, 10000);
    binder.declareEntry("MAXX", kvConfigTypeInt, &maxX);
    binder.declareEntry("RATIO", kvConfigTypeDouble, &ratio);
    binder.declareEntry("AXES", kvConfigTypeFloatVector, axes);
    binder.declareEntry("HIDDEN", kvConfigTypeInt, &hidden)->setFlags(kvConfigEntryNotPrinted);
    const int zero = 0;
    // A third cannot be written exactly with eight decimals. After the reset the value and its
    // default must still count as equal, so nothing is printed for it.
    const double third = 1.0 / 3;
    binder.findEntry("SIZES")->setDefault(&zero);
    binder.findEntry("MAXX")->setDefault(&zero);
    binder.findEntry("RATIO")->setDefault(&third);
    binder.findEntry("AXES")->setDefault(axes);
    binder.resetToDefaults();
    EXPECT_EQ(printedValues(binder), "\n");

    sizes[2] = 640;
    maxX = 640;
    axes[1] = 1;
    // Names are printed in lower case. For the array just the changed element appears, with its
    // index in brackets, while a vector that differs in one number is printed whole. The closing
    // empty line is there even when nothing differs.
    EXPECT_EQ(printedValues(binder), "sizes(2) 640\nmaxx 640\naxes 0.000000 1.000000 0.000000\n\n");
}

} // namespace
} // namespace KV
