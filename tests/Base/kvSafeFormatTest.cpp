// The signal-safe formatter against the texts the crash report needs.
#include "Base/kvSafeFormat.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace KV {

namespace {

std::string format(const char* pattern, ...)
{
    char buffer[256];
    va_list arguments;
    va_start(arguments, pattern);
    const std::size_t length = kvVSafeFormat(buffer, sizeof(buffer), pattern, arguments);
    va_end(arguments);
    // The returned length leaves out the terminating null. Expected texts must stay below 256
    // characters, or they would be cut.
    EXPECT_EQ(std::string(buffer).size(), length);
    return buffer;
}

TEST(kvSafeFormat, ConversionsFlagsAndWidths)
{
    EXPECT_EQ("0xc0000005", format("0x%08x", 0xC0000005u));
    EXPECT_EQ("0x00000010", format("0x%08x", 16u));
    // The I64 prefix makes the formatter fetch a 64-bit argument, so the argument's type has to
    // match it.
    EXPECT_EQ("00000010", format("%08I64x", std::uint64_t(16)));
    EXPECT_EQ("0x00007ffd12345678", format("0x%016I64x", std::uint64_t(0x7ffd12345678ull)));
    EXPECT_EQ("0033:0000555555554abc",
              format("%04I64x:%016I64x", std::uint64_t(0x33), std::uint64_t(0x555555554abcull)));
    EXPECT_EQ("FFFFFFFFFFFFFFFF", format("%I64X", ~std::uint64_t(0)));
    EXPECT_EQ("18446744073709551615", format("%I64u", ~std::uint64_t(0)));
    // The smallest value has no positive counterpart in its own type, so plain negation before
    // printing the digits would overflow.
    EXPECT_EQ("-9223372036854775808", format("%I64d", INT64_MIN));
    EXPECT_EQ("-2147483648 4294967295", format("%d %u", INT32_MIN, 0xFFFFFFFFu));
    EXPECT_EQ("0         |", format("%-10I64u|", std::uint64_t(0)));
    // The sign counts towards the width, and zeros go between sign and digits: width 5 gives
    // "-0042".
    EXPECT_EQ("     -42|-0042", format("%8d|%05d", -42, -42));
    EXPECT_EQ("[ab   ][   ab]", format("[%-5s][%5s]", "ab", "ab"));
    EXPECT_EQ("12/22/2025 07:05:04", format("%d/%d/%d %02d:%02d:%02d", 12, 22, 2025, 7, 5, 4));
    EXPECT_EQ("97% x", format("%u%% %c", 97u, 'x'));
    EXPECT_EQ("(null)", format("%s", static_cast<const char*>(nullptr)));
}

TEST(kvSafeFormat, UnknownConversionsStandAsTheyAre)
{
    // An unknown conversion is copied with its percent sign, width included, and a lone percent
    // sign at the end does not make the formatter read past the pattern.
    EXPECT_EQ("%f %n %", format("%f %n %"));
    EXPECT_EQ("a %5q b", format("a %5q b"));
}

TEST(kvSafeFormat, LongTextIsCutAndTerminated)
{
    char buffer[8];
    // The full text would have 12 characters. Seven fit beside the terminating null, and the
    // result is the length written, not the length needed as with snprintf.
    EXPECT_EQ(7u, kvSafeFormat(buffer, sizeof(buffer), "%s-%d", "abcdef", 12345));
    EXPECT_STREQ("abcdef-", buffer);
    // One byte has room for nothing but the terminating null.
    char tiny[1];
    EXPECT_EQ(0u, kvSafeFormat(tiny, sizeof(tiny), "%d", 5));
    EXPECT_STREQ("", tiny);
}

} // namespace

} // namespace KV
