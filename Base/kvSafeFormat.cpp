// The signal-safe formatter: one pass over the format, digits built backwards in a local array.
#include "Base/kvSafeFormat.h"

#include <cstdint>

namespace KV {

namespace {

// Turns a printf-style format into text in the caller's buffer. kvVSafeFormat copies plain
// characters and parses each '%' as flags, width, size and conversion letter; numbers become
// digits in a local array through unsignedDigits. All text then passes through Output, whose
// one-character put is the single place that checks the capacity. finish has to come last, as it
// writes the terminator.
class Output {
public:
    Output(char* buffer, std::size_t capacity)
        : buffer_(buffer)
        , capacity_(capacity)
    {
    }

    void put(char c)
    {
        // One place is kept for the terminator: with capacity 4 the indexes 0, 1 and 2 are filled,
        // and further characters are dropped silently.
        if (length_ + 1 < capacity_)
            buffer_[length_++] = c;
    }
    void put(const char* text, std::size_t length)
    {
        for (std::size_t index = 0; index < length; ++index)
            put(text[index]);
    }
    void padded(const char* text, std::size_t length, std::size_t width, bool leftAlign, char fill)
    {
        // Width is a minimum: a longer text is not shortened, and the test keeps the unsigned
        // subtraction from wrapping.
        const std::size_t padding = width > length ? width - length : 0;
        if (!leftAlign)
            for (std::size_t index = 0; index < padding; ++index)
                put(fill);
        put(text, length);
        if (leftAlign)
            for (std::size_t index = 0; index < padding; ++index)
                put(' ');
    }
    std::size_t finish()
    {
        buffer_[length_] = '\0';
        // This counts the characters kept, so a cut text reports capacity - 1, not the length it
        // would have needed, as snprintf does.
        return length_;
    }

private:
    char* buffer_;
    std::size_t capacity_;
    std::size_t length_ = 0;
};

std::size_t textLength(const char* text)
{
    std::size_t length = 0;
    while (text[length] != '\0')
        ++length;
    return length;
}

// Digits of value in the base, written at the end of digits; returns where they start.
char* unsignedDigits(std::uint64_t value, unsigned base, bool upperCase, char* end)
{
    const char* symbols = upperCase ? "0123456789ABCDEF" : "0123456789abcdef";
    char* cursor = end;
    // The body runs once even for 0, which gives "0". For 255 in base 16 it writes 'f' and then
    // another 'f' in front of it.
    do {
        *--cursor = symbols[value % base];
        value /= base;
    } while (value != 0);
    return cursor;
}

} // namespace

std::size_t kvVSafeFormat(char* buffer, std::size_t capacity, const char* format, va_list arguments)
{
    Output out(buffer, capacity);
    for (const char* cursor = format; *cursor != '\0'; ++cursor) {
        if (*cursor != '%') {
            out.put(*cursor);
            continue;
        }
        const char* start = cursor++;
        bool leftAlign = false;
        char fill = ' ';
        for (;; ++cursor) {
            if (*cursor == '-')
                leftAlign = true;
            else if (*cursor == '0')
                fill = '0';
            else
                break;
        }
        std::size_t width = 0;
        while (*cursor >= '0' && *cursor <= '9')
            width = width * 10 + static_cast<std::size_t>(*cursor++ - '0');
        bool wide = false;
        if (cursor[0] == 'I' && cursor[1] == '6' && cursor[2] == '4') {
            wide = true;
            cursor += 3;
        }
        // Room for the longest case, the 20 decimal digits of a 64-bit value, and a sign. Width
        // does not matter here, because padding goes straight to the output.
        char digits[24];
        char* const digitsEnd = digits + sizeof(digits);
        switch (*cursor) {
        case '%':
            out.put('%');
            break;
        case 's': {
            const char* text = va_arg(arguments, const char*);
            if (text == nullptr)
                text = "(null)";
            out.padded(text, textLength(text), width, leftAlign, ' ');
            break;
        }
        case 'c': {
            const char c = static_cast<char>(va_arg(arguments, int));
            out.padded(&c, 1, width, leftAlign, ' ');
            break;
        }
        case 'd': {
            const std::int64_t value = wide ? va_arg(arguments, std::int64_t) : va_arg(arguments, int);
            // The negation is done unsigned, since the most negative value has no positive
            // counterpart in int64_t.
            const std::uint64_t magnitude =
                value < 0 ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
            char* first = unsignedDigits(magnitude, 10, false, digitsEnd);
            if (value < 0) {
                // Zeros belong between sign and digits: "%05d" with -42 puts '-' and pads "42" to
                // width 4, giving "-0042". In the other cases the sign joins the digits and is
                // padded with them.
                if (fill == '0' && !leftAlign) {
                    out.put('-');
                    out.padded(first, static_cast<std::size_t>(digitsEnd - first), width > 0 ? width - 1 : 0, false,
                               '0');
                    break;
                }
                *--first = '-';
            }
            out.padded(first, static_cast<std::size_t>(digitsEnd - first), width, leftAlign, leftAlign ? ' ' : fill);
            break;
        }
        case 'u':
        case 'x':
        case 'X': {
            const std::uint64_t value = wide ? va_arg(arguments, std::uint64_t) : va_arg(arguments, unsigned int);
            const unsigned base = *cursor == 'u' ? 10 : 16;
            char* first = unsignedDigits(value, base, *cursor == 'X', digitsEnd);
            out.padded(first, static_cast<std::size_t>(digitsEnd - first), width, leftAlign, leftAlign ? ' ' : fill);
            break;
        }
        // No argument is taken for an unknown letter, so the next conversion reads the one meant
        // for it.
        default:
            // Not a conversion this formatter knows: the text stands as it is.
            out.put(start, static_cast<std::size_t>(cursor - start) + (*cursor != '\0' ? 1 : 0));
            // A format that ends inside a conversion must return here, because the loop's own step
            // would carry cursor past the terminator.
            if (*cursor == '\0')
                return out.finish();
            break;
        }
    }
    return out.finish();
}

std::size_t kvSafeFormat(char* buffer, std::size_t capacity, const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    const std::size_t length = kvVSafeFormat(buffer, capacity, format, arguments);
    va_end(arguments);
    return length;
}

} // namespace KV
