// The core's own printf-style formatter. It follows the Windows run-time conventions (string
// and character widths, 32-bit "l", "I64"), which glibc's printf family does not, and converts
// string arguments byte for byte instead of through the C locale. Only floating-point
// conversions go to snprintf, one conversion at a time, in the classic locale.
#include "Base/kvFormat.h"

#include <climits>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/kvPlatformLocale.h"

namespace KV {

namespace {

// The difference decides about a retry: didNotFit succeeds with a larger buffer, failed does not
// with any size.
enum class kvFormatOutcome { fitted, didNotFit, failed };

// Both spellings need the same number of characters, 20, because kvFallbackLength is taken from
// the narrow one and used for both.
const char kvFallbackText[] = "kvSprintf failed ...";
const wchar_t kvFallbackTextWide[] = L"kvSprintf failed ...";
constexpr std::size_t kvFallbackLength = sizeof(kvFallbackText) - 1;
constexpr std::size_t kvFirstBufferSize = 2048;

// Lets the templates below pick the literal of their own character type.
template <typename CharT>
const CharT* kvFallback();
template <>
const char* kvFallback<char>()
{
    return kvFallbackText;
}
template <>
const wchar_t* kvFallback<wchar_t>()
{
    return kvFallbackTextWide;
}

// Writes at most capacity - 1 characters and keeps counting past that, so that a later
// failing conversion is still seen and the caller learns the length it needs.
template <typename CharT>
class kvcFormatWriter {
public:
    // One place is set aside for the terminator, so capacity must be at least 1. kvVSprintfAny
    // turns 0 away before it gets here.
    kvcFormatWriter(CharT* buffer, std::size_t capacity)
        : buffer_(buffer)
        , limit_(capacity - 1)
    {
    }

    // Stops at the limit while total_ goes on. With capacity 4, putting "hello" stores "hel"; the
    // count is then 5, the position 3 and the room 0.
    std::size_t position() const { return total_ < limit_ ? total_ : limit_; }
    std::size_t room() const { return limit_ - position(); }
    std::size_t count() const { return total_; }
    bool overflowed() const { return total_ > limit_; }
    // The position is at most capacity - 1, so the terminator has a place even after an overflow.
    void terminate() { buffer_[position()] = CharT(0); }

    void put(const CharT* text, std::size_t length)
    {
        const std::size_t copied = length < room() ? length : room();
        std::char_traits<CharT>::copy(buffer_ + position(), text, copied);
        total_ += length;
    }

    // A huge width costs no more than filling the buffer, since the rest is only counted.
    void putRepeated(CharT character, std::size_t length)
    {
        const std::size_t copied = length < room() ? length : room();
        std::char_traits<CharT>::assign(buffer_ + position(), copied, character);
        total_ += length;
    }

    // Narrow digits and signs into either width.
    void putNarrow(const char* text, std::size_t length)
    {
        // The copy goes through unsigned char so that a byte above 127 does not turn into a
        // negative value in the wider type.
        const std::size_t copied = length < room() ? length : room();
        CharT* target = buffer_ + position();
        for (std::size_t index = 0; index < copied; ++index)
            target[index] = static_cast<CharT>(static_cast<unsigned char>(text[index]));
        total_ += length;
    }

    // Characters the caller already stored at position() (by snprintf, widened in place).
    void advance(std::size_t length) { total_ += length; }
    // Direct access to the output for callers that store characters themselves. They must keep
    // within room() and then report the full length through advance().
    CharT* cursor() { return buffer_ + position(); }

private:
    CharT* buffer_;
    std::size_t limit_;
    std::size_t total_ = 0;
};

enum class kvSizeModifier { none, hh, h, l, ll, I32, I64, I, j, z, t, L, w };

// The parsed form of one conversion. Width 0 means none, while precision needs -1 for that because
// an explicit 0 has a meaning of its own.
struct kvcConversion {
    bool leftAlign = false;
    bool plusSign = false;
    bool spaceSign = false;
    bool alternate = false;
    bool zeroPad = false;
    int width = 0;
    int precision = -1; // none
    kvSizeModifier size = kvSizeModifier::none;
};

template <typename CharT>
bool kvReadNumber(const CharT*& cursor, int& value)
{
    // Wider than int, so the test against INT_MAX comes before anything can overflow. No digits at
    // all is no error and gives 0, which makes "%.f" a precision of 0.
    long long number = 0;
    while (*cursor >= '0' && *cursor <= '9') {
        number = number * 10 + (*cursor - '0');
        if (number > INT_MAX)
            return false;
        ++cursor;
    }
    value = static_cast<int>(number);
    return true;
}

// Called before and after the text with the same length; the alignment decides which of the two
// calls writes. Width 5 and length 3 give two characters on one side. Zeros appear on the left
// only.
template <typename CharT>
void kvPad(kvcFormatWriter<CharT>& writer, const kvcConversion& conversion, std::size_t length, bool before)
{
    if (conversion.width <= 0 || static_cast<std::size_t>(conversion.width) <= length)
        return;
    const std::size_t padding = static_cast<std::size_t>(conversion.width) - length;
    if (before && !conversion.leftAlign)
        writer.putRepeated(conversion.zeroPad ? CharT('0') : CharT(' '), padding);
    else if (!before && conversion.leftAlign)
        writer.putRepeated(CharT(' '), padding);
}

template <typename CharT>
void kvPutInteger(kvcFormatWriter<CharT>& writer, const kvcConversion& conversion, std::uint64_t magnitude,
                  bool negative, bool isSigned, unsigned base, bool upperCase)
{
    const char* const digitSet = upperCase ? "0123456789ABCDEF" : "0123456789abcdef";
    // Filled from the back, as digits come out lowest first. The longest case, 64 bits in octal,
    // takes 22 digits.
    char digits[24];
    char* digitCursor = digits + sizeof(digits);
    if (base == 10) {
        // A value of 0 produces no digit in either loop; the zero it may need is added through
        // zeros below.
        for (std::uint64_t rest = magnitude; rest != 0; rest /= 10)
            *--digitCursor = static_cast<char>('0' + rest % 10);
    } else {
        // Bases 16 and 8 take 4 or 3 bits at a time, and base - 1 is the matching mask.
        const unsigned shift = base == 16 ? 4 : 3;
        for (std::uint64_t rest = magnitude; rest != 0; rest >>= shift)
            *--digitCursor = digitSet[rest & (base - 1)];
    }
    const std::size_t digitCount = static_cast<std::size_t>(digits + sizeof(digits) - digitCursor);
    const char* const digitText = digitCursor;

    // Leading zeros ahead of the digits. Without a precision the value 0 gets one; "%.0d" of 0
    // prints no digit, and "%.5d" of 42 gets three.
    std::size_t zeros = 0;
    if (conversion.precision < 0) {
        if (digitCount == 0)
            zeros = 1;
    } else if (static_cast<std::size_t>(conversion.precision) > digitCount) {
        zeros = static_cast<std::size_t>(conversion.precision) - digitCount;
    }
    // The octal "#" form promises a leading zero and adds one if none is there: 8 prints as "010",
    // and 0 stays "0".
    if (conversion.alternate && base == 8 && zeros == 0 && (digitCount == 0 || digitText[0] != '0'))
        zeros = 1;

    // Holds a sign or "0x", not both, because the signed conversions are the decimal ones.
    char prefix[3];
    std::size_t prefixLength = 0;
    if (isSigned) {
        if (negative)
            prefix[prefixLength++] = '-';
        else if (conversion.plusSign)
            prefix[prefixLength++] = '+';
        else if (conversion.spaceSign)
            prefix[prefixLength++] = ' ';
    }
    // As in C, zero takes no prefix: "%#x" of 0 prints "0".
    if (conversion.alternate && base == 16 && magnitude != 0) {
        prefix[prefixLength++] = '0';
        prefix[prefixLength++] = upperCase ? 'X' : 'x';
    }

    const std::size_t length = prefixLength + zeros + digitCount;
    // A precision or left alignment switches zero padding off. "%05d" of -42 gives "-0042", with
    // the padding after the sign, but "%05.3d" gives " -042".
    const bool padWithZeros = conversion.zeroPad && !conversion.leftAlign && conversion.precision < 0;
    if (!padWithZeros) {
        // A copy without the zero flag, so that kvPad fills with spaces in front of the sign.
        kvcConversion spaces = conversion;
        spaces.zeroPad = false;
        kvPad(writer, spaces, length, true);
    }
    writer.putNarrow(prefix, prefixLength);
    // Padding joins the zeros here rather than going through kvPad, which would put it before the
    // sign.
    if (padWithZeros && conversion.width > 0 && static_cast<std::size_t>(conversion.width) > length)
        zeros += static_cast<std::size_t>(conversion.width) - length;
    writer.putRepeated(CharT('0'), zeros);
    writer.putNarrow(digitText, digitCount);
    kvPad(writer, conversion, length, false);
}

// One floating-point conversion through snprintf, written straight into the buffer. The wide
// form lets snprintf fill the bytes of the remaining wide characters, then widens them from the
// back, so no other buffer is needed.
template <typename ValueT>
bool kvSnprintfFloat(char* target, std::size_t byteRoom, const kvcConversion& conversion, char type, ValueT value,
                     std::size_t& length)
{
    // With every flag, both stars, "L", the type and the terminator the specification takes 12
    // characters.
    char spec[16];
    std::size_t specLength = 0;
    spec[specLength++] = '%';
    if (conversion.leftAlign)
        spec[specLength++] = '-';
    if (conversion.plusSign)
        spec[specLength++] = '+';
    if (conversion.spaceSign)
        spec[specLength++] = ' ';
    if (conversion.alternate)
        spec[specLength++] = '#';
    if (conversion.zeroPad)
        spec[specLength++] = '0';
    // Width and precision travel as arguments, so no numbers need to be spelled out. To snprintf,
    // width 0 means none and a negative precision counts as omitted, which fits the values in
    // conversion.
    spec[specLength++] = '*';
    spec[specLength++] = '.';
    spec[specLength++] = '*';
    // The two instantiations are double and long double; the second needs the "L".
    if (sizeof(ValueT) != sizeof(double))
        spec[specLength++] = 'L';
    spec[specLength++] = type;
    spec[specLength] = '\0';
    // The decimal point is "." whatever locale the process has set.
    const kvnPlatform::kvcClassicLocaleScope classicNumbers;
    // snprintf returns the length of the whole text even when it had to cut it, which is the count
    // the writer keeps.
    const int result = std::snprintf(target, byteRoom, spec, conversion.width, conversion.precision, value);
    if (result < 0)
        return false;
    length = static_cast<std::size_t>(result);
    return true;
}

template <typename ValueT>
bool kvPutFloat(kvcFormatWriter<char>& writer, const kvcConversion& conversion, char type, ValueT value)
{
    std::size_t length = 0;
    // The extra one is the place held back for the terminator, which snprintf writes too.
    if (!kvSnprintfFloat(writer.cursor(), writer.room() + 1, conversion, type, value, length))
        return false;
    writer.advance(length);
    return true;
}

template <typename ValueT>
bool kvPutFloat(kvcFormatWriter<wchar_t>& writer, const kvcConversion& conversion, char type, ValueT value)
{
    wchar_t* const target = writer.cursor();
    char* const bytes = reinterpret_cast<char*>(target);
    std::size_t length = 0;
    // The remaining wide characters are lent to snprintf as bytes. With 4-byte characters and room
    // for 10, that is 44 bytes.
    if (!kvSnprintfFloat(bytes, (writer.room() + 1) * sizeof(wchar_t), conversion, type, value, length))
        return false;
    // snprintf may have stored more bytes than there are wide places, so only those with a place
    // are widened; length still counts the whole text.
    const std::size_t stored = length < writer.room() ? length : writer.room();
    // Wide character i covers the bytes from sizeof(wchar_t) * i on, never below byte i: widen
    // from the last one down, so each byte is read before it is overwritten.
    for (std::size_t index = stored; index-- > 0;)
        target[index] = static_cast<wchar_t>(static_cast<unsigned char>(bytes[index]));
    writer.advance(length);
    return true;
}

// Puts a string of either width into the output; a wide character above 255 has no narrow form
// and makes the conversion fail.
template <typename CharT, typename SourceT>
bool kvPutString(kvcFormatWriter<CharT>& writer, const kvcConversion& conversion, const SourceT* text)
{
    // Stands in for a null pointer and obeys the precision like other text: "%.3s" prints "(nu".
    static const SourceT nullText[] = {'(', 'n', 'u', 'l', 'l', ')', 0};
    if (text == nullptr)
        text = nullText;
    std::size_t length = 0;
    if (conversion.precision < 0) {
        length = std::char_traits<SourceT>::length(text);
    } else {
        // Looks at no more than precision characters, so a text with a precision need not be
        // terminated.
        while (length < static_cast<std::size_t>(conversion.precision) && text[length] != 0)
            ++length;
    }
    // Checked over the whole length, beyond what fits too, so the outcome does not depend on the
    // buffer's size. Characters cut off by the precision do not count.
    if (sizeof(CharT) < sizeof(SourceT)) {
        for (std::size_t index = 0; index < length; ++index)
            if (static_cast<std::uint32_t>(text[index]) > 0xFF)
                return false;
    }
    // The zero flag applies to strings as well: "%05s" of "ab" gives "000ab".
    kvPad(writer, conversion, length, true);
    if (sizeof(CharT) == sizeof(SourceT)) {
        // With equal sizes the types are the same; the cast is there because this branch is
        // compiled for the other pairs as well.
        writer.put(reinterpret_cast<const CharT*>(text), length);
    } else {
        // Characters change width one by one, without the C locale: byte 0xE9 becomes wide
        // character 0xE9 and the reverse.
        const std::size_t copied = length < writer.room() ? length : writer.room();
        CharT* const target = writer.cursor();
        for (std::size_t index = 0; index < copied; ++index)
            target[index] = static_cast<CharT>(sizeof(SourceT) == 1 ? static_cast<unsigned char>(text[index])
                                                                    : static_cast<std::uint32_t>(text[index]));
        writer.advance(length);
    }
    kvPad(writer, conversion, length, false);
    return true;
}

template <typename CharT>
bool kvPutCharacter(kvcFormatWriter<CharT>& writer, const kvcConversion& conversion, std::uint32_t value,
                    bool wideArgument)
{
    // A negative char arrives sign-extended, 0xE9 as 0xFFFFFFE9, so only its low byte is kept.
    if (!wideArgument)
        value &= 0xFF;
    if (sizeof(CharT) == 1 && value > 0xFF)
        return false;
    kvPad(writer, conversion, 1, true);
    const CharT character = static_cast<CharT>(value);
    // A zero character is stored and counted like any other, which can put a terminator in the
    // middle of the text.
    writer.put(&character, 1);
    kvPad(writer, conversion, 1, false);
    return true;
}

// Reads an integer argument of the modifier's size; false for a modifier integers do not take.
bool kvReadInteger(va_list& arguments, kvSizeModifier size, bool isSigned, std::uint64_t& magnitude, bool& negative)
{
    std::int64_t signedValue = 0;
    std::uint64_t unsignedValue = 0;
    switch (size) {
    // "l" reads 32 bits here, even where long has 64. A 64-bit argument needs "ll", "I64" or one
    // of the pointer-sized modifiers.
    case kvSizeModifier::none:
    case kvSizeModifier::l:
    case kvSizeModifier::I32:
        if (isSigned)
            signedValue = static_cast<std::int32_t>(va_arg(arguments, int));
        else
            unsignedValue = static_cast<std::uint32_t>(va_arg(arguments, unsigned int));
        break;
    // Small types are passed as int and cut down after reading: 300 with "%hhd" prints 44.
    case kvSizeModifier::hh:
        if (isSigned)
            signedValue = static_cast<signed char>(va_arg(arguments, int));
        else
            unsignedValue = static_cast<unsigned char>(va_arg(arguments, unsigned int));
        break;
    case kvSizeModifier::h:
        if (isSigned)
            signedValue = static_cast<short>(va_arg(arguments, int));
        else
            unsignedValue = static_cast<unsigned short>(va_arg(arguments, unsigned int));
        break;
    case kvSizeModifier::ll:
    case kvSizeModifier::I64:
        if (isSigned)
            signedValue = va_arg(arguments, long long);
        else
            unsignedValue = va_arg(arguments, unsigned long long);
        break;
    case kvSizeModifier::I:
    case kvSizeModifier::t:
        if (isSigned)
            signedValue = va_arg(arguments, std::ptrdiff_t);
        else
            unsignedValue = static_cast<std::uint64_t>(va_arg(arguments, std::ptrdiff_t));
        break;
    case kvSizeModifier::z:
        if (isSigned)
            signedValue = static_cast<std::int64_t>(va_arg(arguments, std::size_t));
        else
            unsignedValue = va_arg(arguments, std::size_t);
        break;
    case kvSizeModifier::j:
        if (isSigned)
            signedValue = va_arg(arguments, std::intmax_t);
        else
            unsignedValue = va_arg(arguments, std::uintmax_t);
        break;
    // Refused before an argument is read; the whole format then counts as failed.
    case kvSizeModifier::L:
    case kvSizeModifier::w:
        return false;
    }
    if (isSigned) {
        negative = signedValue < 0;
        // Negated in unsigned arithmetic, because the lowest 64-bit value has no positive
        // counterpart: it gives 9223372036854775808 without overflow.
        magnitude = negative ? 0 - static_cast<std::uint64_t>(signedValue) : static_cast<std::uint64_t>(signedValue);
    } else {
        negative = false;
        magnitude = unsignedValue;
    }
    return true;
}

// Parses the size modifier at cursor, if any.
template <typename CharT>
kvSizeModifier kvReadSizeModifier(const CharT*& cursor)
{
    switch (*cursor) {
    case 'h':
        ++cursor;
        // The doubled letter is tested before settling for the single one, otherwise the second
        // "h" would be taken for the conversion type. "l" works the same way.
        if (*cursor == 'h') {
            ++cursor;
            return kvSizeModifier::hh;
        }
        return kvSizeModifier::h;
    case 'l':
        ++cursor;
        if (*cursor == 'l') {
            ++cursor;
            return kvSizeModifier::ll;
        }
        return kvSizeModifier::l;
    case 'I':
        ++cursor;
        // The second character is looked at only if the first one matched, so the test does not
        // run past the terminator. In "%Ix" neither pair matches, and "I" stands alone.
        if (cursor[0] == '6' && cursor[1] == '4') {
            cursor += 2;
            return kvSizeModifier::I64;
        }
        if (cursor[0] == '3' && cursor[1] == '2') {
            cursor += 2;
            return kvSizeModifier::I32;
        }
        return kvSizeModifier::I;
    case 'j':
        ++cursor;
        return kvSizeModifier::j;
    case 'z':
        ++cursor;
        return kvSizeModifier::z;
    case 't':
        ++cursor;
        return kvSizeModifier::t;
    case 'L':
        ++cursor;
        return kvSizeModifier::L;
    case 'w':
        ++cursor;
        return kvSizeModifier::w;
    // Nothing is consumed, so the caller finds the conversion type at the cursor.
    default:
        return kvSizeModifier::none;
    }
}

// One "%..." conversion; cursor stands after the "%" and is left after the conversion.
template <typename CharT>
bool kvFormatConversion(kvcFormatWriter<CharT>& writer, const CharT*& cursor, va_list& arguments)
{
    // Parsed in the order flags, width, precision, modifier, type. Star arguments are fetched on
    // the way, ahead of the value, and kvArgumentKinds has to follow the same order.
    kvcConversion conversion;
    // Flags may come in any order and repeat. Conflicts are settled later, where left alignment
    // wins over zero padding.
    for (;; ++cursor) {
        if (*cursor == '-')
            conversion.leftAlign = true;
        else if (*cursor == '+')
            conversion.plusSign = true;
        else if (*cursor == ' ')
            conversion.spaceSign = true;
        else if (*cursor == '#')
            conversion.alternate = true;
        else if (*cursor == '0')
            conversion.zeroPad = true;
        else
            break;
    }
    if (*cursor == '*') {
        ++cursor;
        const int width = va_arg(arguments, int);
        // A negative width means left alignment, so -5 acts like "%-5". INT_MIN is refused because
        // its negation does not fit an int.
        if (width < 0) {
            if (width == INT_MIN)
                return false;
            conversion.leftAlign = true;
            conversion.width = -width;
        } else {
            conversion.width = width;
        }
    } else if (!kvReadNumber(cursor, conversion.width)) {
        return false;
    }
    if (*cursor == '.') {
        ++cursor;
        if (*cursor == '*') {
            ++cursor;
            const int precision = va_arg(arguments, int);
            // A negative precision counts as not given.
            conversion.precision = precision < 0 ? -1 : precision;
        } else if (!kvReadNumber(cursor, conversion.precision)) {
            return false;
        }
    }
    conversion.size = kvReadSizeModifier(cursor);
    const CharT type = *cursor;
    // The text ended inside the conversion, as in "100%". The cursor stays on the terminator and
    // is not moved past it.
    if (type == 0)
        return false;
    ++cursor;

    const kvSizeModifier size = conversion.size;
    switch (type) {
    // Flags and width are accepted but have no effect: "%5%" prints a single "%".
    case '%': {
        const CharT percent = CharT('%');
        writer.put(&percent, 1);
        return true;
    }
    case 'd':
    case 'i':
    case 'u':
    case 'o':
    case 'x':
    case 'X': {
        const bool isSigned = type == 'd' || type == 'i';
        std::uint64_t magnitude = 0;
        bool negative = false;
        if (!kvReadInteger(arguments, size, isSigned, magnitude, negative))
            return false;
        const unsigned base = (type == 'o') ? 8 : (type == 'x' || type == 'X') ? 16 : 10;
        kvPutInteger(writer, conversion, magnitude, negative, isSigned, base, type == 'X');
        return true;
    }
    case 'p': {
        if (size != kvSizeModifier::none)
            return false;
        const auto address = reinterpret_cast<std::uintptr_t>(va_arg(arguments, void*));
        // One digit pair for each byte of a pointer: on a 64-bit platform 16 upper-case digits
        // without "0x", a null pointer as 16 zeros. A precision from the format is replaced.
        conversion.precision = 2 * static_cast<int>(sizeof(void*));
        conversion.alternate = false;
        kvPutInteger(writer, conversion, address, false, false, 16, true);
        return true;
    }
    case 'e':
    case 'E':
    case 'f':
    case 'F':
    case 'g':
    case 'G':
    case 'a':
    case 'A': {
        const char narrowType = static_cast<char>(type);
        if (size == kvSizeModifier::L)
            return kvPutFloat(writer, conversion, narrowType, va_arg(arguments, long double));
        // "l" is accepted without effect, since float and double both arrive as double. Other
        // modifiers besides "L" are refused.
        if (size != kvSizeModifier::none && size != kvSizeModifier::l)
            return false;
        return kvPutFloat(writer, conversion, narrowType, va_arg(arguments, double));
    }
    case 'c':
    case 'C':
    case 's':
    case 'S': {
        // Without a modifier the lower-case letter takes the format's own width and the capital
        // the other: "%S" is wide in a narrow format and narrow in a wide one. "h", "l" and "w"
        // fix the width whatever the case of the letter.
        bool wideArgument = false;
        if (size == kvSizeModifier::h)
            wideArgument = false;
        else if (size == kvSizeModifier::l || size == kvSizeModifier::w)
            wideArgument = true;
        else if (size == kvSizeModifier::none)
            wideArgument = (sizeof(CharT) == 1) == (type == 'C' || type == 'S');
        else
            return false;
        if (type == 'c' || type == 'C')
            return kvPutCharacter(writer, conversion, static_cast<std::uint32_t>(va_arg(arguments, int)), wideArgument);
        if (wideArgument)
            return kvPutString(writer, conversion, va_arg(arguments, const wchar_t*));
        return kvPutString(writer, conversion, va_arg(arguments, const char*));
    }
    default:
        // "%n" and anything unknown.
        return false;
    }
}

template <typename CharT>
kvFormatOutcome kvFormatInto(CharT* buffer, std::size_t capacity, const CharT* format, va_list arguments,
                             std::size_t& length)
{
    kvcFormatWriter<CharT> writer(buffer, capacity);
    // A null format fails before the loop reads it, and the buffer still receives its terminator.
    bool failed = format == nullptr;
    va_list work;
    // Works on a copy, so the caller's list stays at its start and kvFormatGrowing can format a
    // second time from the same arguments.
    va_copy(work, arguments);
    const CharT* cursor = format;
    while (!failed && *cursor != 0) {
        const CharT* const literal = cursor;
        while (*cursor != 0 && *cursor != '%')
            ++cursor;
        // Ordinary text is put in whole runs up to the next "%"; a run may be empty when two
        // conversions touch.
        writer.put(literal, static_cast<std::size_t>(cursor - literal));
        if (*cursor == '%') {
            ++cursor;
            failed = !kvFormatConversion(writer, cursor, work);
        }
    }
    va_end(work);
    // Done for every outcome, so even a failed or cut text is terminated.
    writer.terminate();
    length = writer.count();
    // A text longer than INT_MAX could not be returned as an int, so it is a failure and not a
    // reason to grow.
    if (failed || length > static_cast<std::size_t>(INT_MAX))
        return kvFormatOutcome::failed;
    return writer.overflowed() ? kvFormatOutcome::didNotFit : kvFormatOutcome::fitted;
}

template <typename CharT>
int kvVSprintfAny(CharT* buffer, std::size_t capacity, const CharT* format, va_list arguments)
{
    if (buffer == nullptr || capacity == 0)
        return -1;
    std::size_t length = 0;
    switch (kvFormatInto(buffer, capacity, format, arguments, length)) {
    case kvFormatOutcome::fitted:
        return static_cast<int>(length);
    // The buffer keeps the beginning of the text, terminated, and -1 tells the caller that it was
    // cut.
    case kvFormatOutcome::didNotFit:
        return -1;
    case kvFormatOutcome::failed:
        break;
    }
    // The failure text replaces whatever was written so far and is cut to the buffer: capacity 10
    // leaves "kvSprintf" and gives -1, capacity 21 or more gives 20.
    const std::size_t copied = kvFallbackLength < capacity ? kvFallbackLength : capacity - 1;
    std::char_traits<CharT>::copy(buffer, kvFallback<CharT>(), copied);
    buffer[copied] = CharT(0);
    return copied == kvFallbackLength ? static_cast<int>(kvFallbackLength) : -1;
}

// Formats into firstBuffer, or into buffer grown until the whole text fits; text and length tell
// where the result stands (length counts zero characters from "%c" too).
template <typename CharT>
kvFormatOutcome kvFormatGrowing(CharT (&firstBuffer)[kvFirstBufferSize], std::unique_ptr<CharT[]>& buffer,
                                const CharT* format, va_list arguments, const CharT*& text, std::size_t& length)
{
    // Most short texts end here without an allocation. text points into the caller's storage, so
    // both buffers must outlive its use.
    kvFormatOutcome outcome = kvFormatInto(firstBuffer, kvFirstBufferSize, format, arguments, length);
    text = firstBuffer;
    // The first attempt counted the whole text: go straight to the doubled size that holds it.
    std::size_t capacity = kvFirstBufferSize;
    while (outcome == kvFormatOutcome::didNotFit) {
        // The buffer must exceed length by one for the terminator, hence "<=". A length of 5000
        // takes 2048 over 4096 to 8192, and the second attempt then fits.
        while (capacity <= length)
            capacity *= 2;
        buffer.reset(new CharT[capacity]);
        outcome = kvFormatInto(buffer.get(), capacity, format, arguments, length);
        text = buffer.get();
    }
    return outcome;
}

template <typename CharT>
int kvVFormatStringAny(std::basic_string<CharT>& out, const CharT* format, va_list arguments)
{
    CharT firstBuffer[kvFirstBufferSize];
    std::unique_ptr<CharT[]> buffer;
    const CharT* text = nullptr;
    std::size_t length = 0;
    if (kvFormatGrowing(firstBuffer, buffer, format, arguments, text, length) == kvFormatOutcome::failed) {
        // The caller gets the failure text and its length, not an error value.
        out.assign(kvFallback<CharT>());
        return static_cast<int>(kvFallbackLength);
    }
    // The string ends at the first zero character, while the returned length counts past it; with
    // "%c" of 0 the two can differ.
    out.assign(text);
    return static_cast<int>(length);
}

// The kinds of argument a narrow format's conversions take, in order.
enum class kvArgumentKind { int32, int64, pointerSized, size, intmax, real, longReal, pointer, narrowText, wideText };

// False for a format the formatter refuses ("%n", an unknown conversion, a modifier a
// conversion does not take, a "%" at the end).
bool kvArgumentKinds(const char* format, std::vector<kvArgumentKind>& kinds)
{
    // Cleared first, so kinds describes this format alone. After a false answer it may hold the
    // kinds read up to the refusal.
    kinds.clear();
    if (format == nullptr)
        return false;
    for (const char* cursor = format; *cursor != 0;) {
        if (*cursor++ != '%')
            continue;
        // Follows kvFormatConversion step by step without arguments. A change to what one accepts
        // belongs in the other as well.
        while (*cursor == '-' || *cursor == '+' || *cursor == ' ' || *cursor == '#' || *cursor == '0')
            ++cursor;
        int ignored = 0;
        if (*cursor == '*') {
            ++cursor;
            // A star takes an int of its own ahead of the value, so "%*d" and "%d" do not match.
            kinds.push_back(kvArgumentKind::int32);
        } else if (!kvReadNumber(cursor, ignored)) {
            // The number does not matter for the kinds, but one above INT_MAX would be refused
            // when formatting.
            return false;
        }
        if (*cursor == '.') {
            ++cursor;
            if (*cursor == '*') {
                ++cursor;
                kinds.push_back(kvArgumentKind::int32);
            } else if (!kvReadNumber(cursor, ignored)) {
                return false;
            }
        }
        const kvSizeModifier size = kvReadSizeModifier(cursor);
        const char type = *cursor;
        if (type == 0)
            return false;
        ++cursor;
        switch (type) {
        case '%':
            break;
        case 'd':
        case 'i':
        case 'u':
        case 'o':
        case 'x':
        case 'X':
            // Signedness and base make no difference to how an argument is passed: "%d", "%u" and
            // "%hx" are one kind.
            switch (size) {
            case kvSizeModifier::none:
            case kvSizeModifier::l:
            case kvSizeModifier::I32:
            case kvSizeModifier::hh:
            case kvSizeModifier::h:
                kinds.push_back(kvArgumentKind::int32);
                break;
            case kvSizeModifier::ll:
            case kvSizeModifier::I64:
                kinds.push_back(kvArgumentKind::int64);
                break;
            case kvSizeModifier::I:
            case kvSizeModifier::t:
                // Both are read as ptrdiff_t, so they share a kind; "z" and "j" have their own,
                // even where the sizes agree.
                kinds.push_back(kvArgumentKind::pointerSized);
                break;
            case kvSizeModifier::z:
                kinds.push_back(kvArgumentKind::size);
                break;
            case kvSizeModifier::j:
                kinds.push_back(kvArgumentKind::intmax);
                break;
            case kvSizeModifier::L:
            case kvSizeModifier::w:
                return false;
            }
            break;
        case 'c':
        case 'C':
            // Characters of either width travel as an int.
            if (size != kvSizeModifier::none && size != kvSizeModifier::h && size != kvSizeModifier::l &&
                size != kvSizeModifier::w)
                return false;
            kinds.push_back(kvArgumentKind::int32);
            break;
        case 'p':
            if (size != kvSizeModifier::none)
                return false;
            kinds.push_back(kvArgumentKind::pointer);
            break;
        case 'e':
        case 'E':
        case 'f':
        case 'F':
        case 'g':
        case 'G':
        case 'a':
        case 'A':
            if (size == kvSizeModifier::L)
                kinds.push_back(kvArgumentKind::longReal);
            else if (size == kvSizeModifier::none || size == kvSizeModifier::l)
                kinds.push_back(kvArgumentKind::real);
            else
                return false;
            break;
        case 's':
        case 'S':
            // A modifier outweighs the letter, so "%hS" is narrow and "%ls" wide. The last choice
            // holds for narrow formats, the only ones checked here.
            if (size == kvSizeModifier::h)
                kinds.push_back(kvArgumentKind::narrowText);
            else if (size == kvSizeModifier::l || size == kvSizeModifier::w)
                kinds.push_back(kvArgumentKind::wideText);
            else if (size == kvSizeModifier::none)
                kinds.push_back(type == 'S' ? kvArgumentKind::wideText : kvArgumentKind::narrowText);
            else
                return false;
            break;
        default:
            return false;
        }
    }
    return true;
}

} // namespace

// The narrow and wide overloads share one template and differ only in the character type.
int kvVSprintf(char* buffer, std::size_t capacity, const char* format, va_list arguments)
{
    return kvVSprintfAny(buffer, capacity, format, arguments);
}

int kvVSprintf(wchar_t* buffer, std::size_t capacity, const wchar_t* format, va_list arguments)
{
    return kvVSprintfAny(buffer, capacity, format, arguments);
}

int kvSprintf(char* buffer, std::size_t capacity, const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    const int result = kvVSprintf(buffer, capacity, format, arguments);
    va_end(arguments);
    return result;
}

int kvSprintf(wchar_t* buffer, std::size_t capacity, const wchar_t* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    const int result = kvVSprintf(buffer, capacity, format, arguments);
    va_end(arguments);
    return result;
}

int kvVFormatString(std::string& out, const char* format, va_list arguments)
{
    return kvVFormatStringAny(out, format, arguments);
}

int kvVFormatString(std::wstring& out, const wchar_t* format, va_list arguments)
{
    return kvVFormatStringAny(out, format, arguments);
}

int kvFormatString(std::string& out, const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    const int result = kvVFormatString(out, format, arguments);
    va_end(arguments);
    return result;
}

int kvFormatString(std::wstring& out, const wchar_t* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    const int result = kvVFormatString(out, format, arguments);
    va_end(arguments);
    return result;
}

bool kvFormatConversionsMatch(const char* format, const char* reference)
{
    std::vector<kvArgumentKind> formatKinds;
    std::vector<kvArgumentKind> referenceKinds;
    // Kinds are compared in order: "%s: %5d" matches "%s %x" but not "%d %s". If either format is
    // refused, the answer is false, even when both are the same text.
    return kvArgumentKinds(format, formatKinds) && kvArgumentKinds(reference, referenceKinds) &&
           formatKinds == referenceKinds;
}

int kvFprintf(std::FILE* stream, const char* format, ...)
{
    if (stream == nullptr)
        return -1;
    va_list arguments;
    va_start(arguments, format);
    char firstBuffer[kvFirstBufferSize];
    std::unique_ptr<char[]> buffer;
    const char* text = nullptr;
    std::size_t length = 0;
    // Formats completely before touching the stream, so a refused format writes nothing. Unlike
    // kvVSprintf, it puts out no failure text.
    const kvFormatOutcome outcome = kvFormatGrowing(firstBuffer, buffer, format, arguments, text, length);
    va_end(arguments);
    if (outcome == kvFormatOutcome::failed)
        return -1;
    // The whole formatted count, zero characters from "%c" included.
    if (std::fwrite(text, 1, length, stream) != length)
        return -1;
    // The cast keeps the value, as kvFormatInto fails for lengths above INT_MAX.
    return static_cast<int>(length);
}

} // namespace KV
