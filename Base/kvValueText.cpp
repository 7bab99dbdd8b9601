// Value texts: classic-locale number reading and writing, booleans, lists and vectors.
#include "Base/kvValueText.h"

#include <cmath>
#include <cstdlib>
#include <limits>
#include <locale>
#include <sstream>
#include <vector>

#include "Base/kvFormat.h"
#include "Base/kvStringTools.h"
#include "platform/kvPlatformLocale.h"

namespace KV {

namespace {

// Reads and writes numbers, booleans, value lists and four-part vectors as text. Floating-point
// reading goes through kvTextToNumber, which holds a locale scope around the C library call. The
// list readers step through one string with it, while the vector readers strip braces and blanks,
// split at commas and convert piece by piece. Most integer reading uses digit loops that clamp
// values out of range, whereas kvParseInt reads from a stream and refuses them.
constexpr std::size_t kvValueBufferSize = 256;

template <typename ValueT>
ValueT kvReadNumber(const char* text, char** end);

template <>
double kvReadNumber<double>(const char* text, char** end)
{
    return std::strtod(text, end);
}

template <>
float kvReadNumber<float>(const char* text, char** end)
{
    return std::strtof(text, end);
}

template <typename ValueT>
ValueT kvTextToNumber(const char* text, const char** end)
{
    // Must live until the number has been read; it ends when the function returns.
    const kvnPlatform::kvcClassicLocaleScope classicNumbers;
    char* numberEnd = nullptr;
    const ValueT value = kvReadNumber<ValueT>(text, &numberEnd);
    // When no number can be read, this equals text, which is how kvParseValues notices the
    // failure.
    if (end != nullptr)
        *end = numberEnd;
    return value;
}

template <typename ValueT>
bool kvValuesToString(std::string& out, const ValueT* values, int count, const char* format)
{
    out.clear();
    char buffer[kvValueBufferSize];
    for (int index = 0; index < count; ++index) {
        // On this failure out keeps the values written before, followed by their blank. A count of
        // 0 gives an empty text and true.
        if (kvSprintf(buffer, sizeof buffer, format, static_cast<double>(values[index])) < 2)
            return false;
        out += buffer;
        if (index + 1 < count)
            out += ' ';
    }
    return true;
}

template <typename ValueT>
bool kvParseValues(const std::string& text, ValueT* values, int count)
{
    // Like every reader here, the text ends at its first zero byte.
    const char* cursor = text.c_str();
    for (int index = 0; index < count; ++index) {
        const char* end = nullptr;
        const ValueT value = kvTextToNumber<ValueT>(cursor, &end);
        if (end == cursor)
            return false;
        values[index] = value;
        if (index + 1 == count)
            return true;
        // The next value starts after the first blank behind this one, so a value is never read
        // twice. Only a blank separates: a tab is part of the value's text.
        cursor = end;
        while (*cursor != '\0' && *cursor != ' ')
            ++cursor;
        if (*cursor == '\0')
            return false;
        ++cursor;
    }
    return true;
}

// Each piece is read as a double; the float form narrows it.
template <typename ValueT>
void kvParseVector4(const std::string& text, ValueT* components[4])
{
    // "{1, 2}" is stripped to "1,2", which sets the first two components and leaves the other two
    // at their initial values. Pieces beyond the fourth are ignored, and one that holds no number
    // gives 0.
    std::string stripped = text;
    kvStripChars(stripped, "{ }");
    std::vector<std::string> pieces;
    kvSplit(stripped, ',', pieces);
    for (std::size_t index = 0; index < 4 && index < pieces.size(); ++index)
        *components[index] = static_cast<ValueT>(kvTextToNumber<double>(pieces[index].c_str(), nullptr));
}

} // namespace

bool kvParseInt(const std::string& text, int& value)
{
    // Going through c_str ends the text at its first zero byte. White space before the number is
    // skipped by the stream.
    std::istringstream stream(text.c_str());
    stream.imbue(std::locale::classic());
    int number = 0;
    if (!(stream >> number))
        return false;
    // Stored before the check below, so "12x" returns false but leaves 12 in value.
    value = number;
    // Anything after the number, white space included, makes the text more than one int.
    char following = 0;
    return !stream.get(following);
}

bool kvIsDottedQuad(const std::string& text)
{
    int ignored = 0;
    std::size_t partStart = 0;
    for (int dot = 0; dot < 3; ++dot) {
        const std::size_t found = text.find('.', partStart);
        if (found == std::string::npos || !kvParseInt(text.substr(partStart, found - partStart), ignored))
            return false;
        partStart = found + 1;
    }
    // The last part takes everything after the third dot, so "1.2.3.4.5" fails: "4.5" is not a
    // single int.
    return kvParseInt(text.substr(partStart), ignored);
}

bool kvIsDottedQuad(const char* text)
{
    // The null test has to come first, as a std::string cannot be built from null.
    return text != nullptr && kvIsDottedQuad(std::string(text));
}

int kvParseBool(const std::string& text, bool& value)
{
    const std::size_t first = text.find_first_not_of(' ');
    if (first == std::string::npos)
        return -1;
    // For " true " first is 1 and the last non-blank is at 4, giving a length of 4. Only blanks
    // are trimmed, so a tab makes the word unknown.
    const std::string word = text.substr(first, text.find_last_not_of(' ') - first + 1);
    // The pattern holds no wildcards, so this is an exact, case-sensitive comparison. On any other
    // word value is left unchanged.
    if (kvWildcardMatch(word, "true")) {
        value = true;
        return 0;
    }
    if (kvWildcardMatch(word, "false")) {
        value = false;
        return 0;
    }
    return -1;
}

const char* kvBoolToString(bool value)
{
    return value ? "true" : "false";
}

bool kvFloatsToString(std::string& out, const float* values, int count)
{
    return kvValuesToString(out, values, count, "%f");
}

bool kvDoublesToString(std::string& out, const double* values, int count)
{
    return kvValuesToString(out, values, count, "%lf");
}

bool kvParseFloats(const std::string& text, float* values, int count)
{
    return kvParseValues(text, values, count);
}

bool kvParseDoubles(const std::string& text, double* values, int count)
{
    return kvParseValues(text, values, count);
}

std::string kvDoubleVector4ToString(const kvcDoubleVector4& vector)
{
    std::string text;
    kvFormatString(text, "{%f, %f, %f, %f}", vector.x, vector.y, vector.z, vector.w);
    return text;
}

std::string kvFloatVector4ToString(const kvcFloatVector4& vector)
{
    std::string text;
    kvFormatString(text, "{%f, %f, %f, %f}", static_cast<double>(vector.x), static_cast<double>(vector.y),
                   static_cast<double>(vector.z), static_cast<double>(vector.w));
    return text;
}

kvcDoubleVector4 kvParseDoubleVector4(const std::string& text)
{
    kvcDoubleVector4 vector;
    // The order of these pointers decides which piece of the text goes to which component.
    double* components[4] = {&vector.x, &vector.y, &vector.z, &vector.w};
    kvParseVector4(text, components);
    return vector;
}

kvcFloatVector4 kvParseFloatVector4(const std::string& text)
{
    kvcFloatVector4 vector;
    float* components[4] = {&vector.x, &vector.y, &vector.z, &vector.w};
    kvParseVector4(text, components);
    return vector;
}

double kvTextToDouble(const char* text, const char** end)
{
    return kvTextToNumber<double>(text, end);
}

float kvTextToFloat(const char* text, const char** end)
{
    return kvTextToNumber<float>(text, end);
}

// ---- C-style integer texts

namespace {

int digitValue(char character)
{
    if (character >= '0' && character <= '9')
        return character - '0';
    if (character >= 'a' && character <= 'f')
        return character - 'a' + 10;
    if (character >= 'A' && character <= 'F')
        return character - 'A' + 10;
    // Larger than any base used here, so the digit loop stops at every other character, the final
    // zero included.
    return 99;
}

bool hasHexPrefix(const char* text)
{
    // The second character is read only after a '0', so an empty text is not read past its end.
    return text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
}

// Skips white space and one sign; tells whether the sign was a minus.
const char* skipSpaceAndSign(const char* text, bool& negative)
{
    while (kvIsCSpace(*text))
        ++text;
    negative = false;
    // Only one sign is taken; in "--5" the second one is no digit, and the readers return false.
    if (*text == '+' || *text == '-') {
        negative = *text == '-';
        ++text;
    }
    return text;
}

// Reads digits of the base; the magnitude stops growing once it is beyond any 32-bit value.
const char* readMagnitude(const char* text, int base, std::uint64_t& magnitude, bool& anyDigit)
{
    // Checked before each step, the magnitude stays below 2^44 even in base 16, so 64 bits cannot
    // overflow. The remaining digits are still consumed.
    constexpr std::uint64_t ceiling = std::uint64_t(1) << 40;
    magnitude = 0;
    anyDigit = false;
    while (digitValue(*text) < base) {
        anyDigit = true;
        if (magnitude < ceiling)
            magnitude = magnitude * static_cast<std::uint64_t>(base) + static_cast<std::uint64_t>(digitValue(*text));
        ++text;
    }
    return text;
}

} // namespace

bool kvReadCInteger(const std::string& text, int& out)
{
    bool negative = false;
    const char* position = skipSpaceAndSign(text.c_str(), negative);
    int base = 10;
    // The prefix counts only when a hexadecimal digit follows. Otherwise "0x" is read as octal and
    // its "0" gives the value 0.
    if (hasHexPrefix(position) && digitValue(position[2]) < 16) {
        base = 16;
        position += 2;
    } else if (*position == '0') {
        // The leading zero is not skipped, so a plain "0" still supplies a digit. "010" gives 8.
        base = 8;
    }
    std::uint64_t magnitude = 0;
    bool anyDigit = false;
    readMagnitude(position, base, magnitude, anyDigit);
    // Without digits out is not touched.
    if (!anyDigit)
        return false;
    constexpr std::uint64_t largest = static_cast<std::uint64_t>(std::numeric_limits<int>::max());
    // A magnitude of 2147483648 with a minus is beyond largest and gives the minimum, its exact
    // value. Smaller ones can be negated without overflow.
    if (negative)
        out = magnitude > largest ? std::numeric_limits<int>::min() : -static_cast<int>(magnitude);
    else
        out = magnitude > largest ? std::numeric_limits<int>::max() : static_cast<int>(magnitude);
    return true;
}

bool kvReadUnsigned32(const std::string& text, bool hexadecimal, std::uint32_t& out)
{
    bool negative = false;
    const char* position = skipSpaceAndSign(text.c_str(), negative);
    // The prefix is optional: "0x1F" and "1F" both give 31.
    if (hexadecimal && hasHexPrefix(position) && digitValue(position[2]) < 16)
        position += 2;
    std::uint64_t magnitude = 0;
    bool anyDigit = false;
    readMagnitude(position, hexadecimal ? 16 : 10, magnitude, anyDigit);
    if (!anyDigit)
        return false;
    constexpr std::uint64_t largest = std::numeric_limits<std::uint32_t>::max();
    // Too large a magnitude gives the maximum whatever the sign. Otherwise a minus wraps around
    // modulo 2^32, so "-1" gives 4294967295.
    if (magnitude > largest)
        out = std::numeric_limits<std::uint32_t>::max();
    else
        out = negative ? static_cast<std::uint32_t>(0u - static_cast<std::uint32_t>(magnitude))
                       : static_cast<std::uint32_t>(magnitude);
    return true;
}

int kvSaturatedInt(double value)
{
    // NaN fails every comparison below and would reach the cast, whose result is undefined for it.
    if (std::isnan(value))
        return 0;
    // Both limits are tested before the cast, since converting a double outside the int range is
    // undefined. Values between them lose their fraction toward zero: -3.9 gives -3.
    if (value <= static_cast<double>(std::numeric_limits<int>::min()))
        return std::numeric_limits<int>::min();
    if (value >= static_cast<double>(std::numeric_limits<int>::max()))
        return std::numeric_limits<int>::max();
    return static_cast<int>(value);
}

std::uint32_t kvSaturatedUnsigned32(double value)
{
    // Negative values give 0 instead of wrapping, unlike a minus sign in kvReadUnsigned32.
    if (std::isnan(value) || value <= 0.0)
        return 0;
    if (value >= static_cast<double>(std::numeric_limits<std::uint32_t>::max()))
        return std::numeric_limits<std::uint32_t>::max();
    return static_cast<std::uint32_t>(value);
}

} // namespace KV
