// MD5 after RFC 1321. The round functions use the equivalent forms with fewer operations
// (F = ((c ^ d) & b) ^ d, G = (b & d) + (c & ~d)); the results are the RFC's.
#include "package/kvMd5.h"

#include "Base/kvStringConversion.h"
#include "System/kvSystemError.h"
#include "package/kvKeyFragments.h"
#include "platform/kvPlatformFile.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <sstream>

namespace KV {
namespace kvnPkg {

// The 88 bytes are 16 of state, 8 of bit count and 64 of block buffer, with no padding between
// them. A changed or added member fails the build here.
static_assert(sizeof(kvcMd5Context) == 88, "the RFC 1321 context is 88 bytes");

namespace {

// One 0x80 byte, then zeros. The array has to hold 64 bytes because final takes that many when 56
// bytes are waiting in the buffer.
const unsigned char padding[64] = {0x80};

// The prefix of the texts kvMd5File throws.
const kvcKeyFragment messagePrefixFragments[] = {
    {11, 6, {0x36, 0x13, 0x11, 0xE9, 0x82, 0xF5}},
    {5, 6, {0xD0, 0xDA, 0xBC, 0x88, 0x2A, 0x42}},
    {0, 5, {0x6E, 0x54, 0x72, 0x38, 0x4C}},
};
// The sum of the piece lengths above, 5 + 6 + 6. The pieces cover positions 0 to 4, 5 to 10 and 11
// to 16 without a gap.
constexpr std::size_t messagePrefixLength = 17;
// Must stay the salt the pieces were masked with; another value unmasks to different text.
constexpr unsigned messagePrefixSalt = 6;
// A multiple of the 64-byte block, so full chunks leave no remainder in the context between reads.
constexpr std::size_t fileChunkSize = 16384;

// bits must be 1 to 31, since a shift by 32 is undefined. The rounds use 4 to 23.
inline std::uint32_t rotateLeft(std::uint32_t value, int bits)
{
    return (value << bits) | (value >> (32 - bits));
}

// Built byte by byte, so the result depends on neither the host's byte order nor the alignment: 01
// 02 03 04 gives 0x04030201. The casts come before the shifts so that a high top byte is not
// shifted into the sign of an int.
inline std::uint32_t loadLittleEndian(const unsigned char* bytes)
{
    return static_cast<std::uint32_t>(bytes[0]) | (static_cast<std::uint32_t>(bytes[1]) << 8) |
           (static_cast<std::uint32_t>(bytes[2]) << 16) | (static_cast<std::uint32_t>(bytes[3]) << 24);
}

inline void storeLittleEndian(std::uint32_t value, unsigned char* bytes)
{
    bytes[0] = static_cast<unsigned char>(value);
    bytes[1] = static_cast<unsigned char>(value >> 8);
    bytes[2] = static_cast<unsigned char>(value >> 16);
    bytes[3] = static_cast<unsigned char>(value >> 24);
}

// Expands to two statements, so it needs braces under an if or a loop. The first argument is
// changed in place, and the sums wrap modulo 2^32 as MD5 requires.
#define KV_MD5_STEP(function, a, b, c, d, word, shift, constant)                                                     \
    a += function(b, c, d) + (word) + (constant);                                                                    \
    a = rotateLeft(a, shift) + (b)

// Each bit of b picks the bit of c when set and the bit of d when clear.
#define KV_MD5_F(b, c, d) ((((c) ^ (d)) & (b)) ^ (d))
// The two terms never have the same bit set, so the addition carries nothing and equals the RFC's
// OR.
#define KV_MD5_G(b, c, d) (((b) & (d)) + ((c) & ~(d)))
#define KV_MD5_H(b, c, d) ((b) ^ (c) ^ (d))
#define KV_MD5_I(b, c, d) ((c) ^ ((b) | ~(d)))

std::string messagePrefix()
{
    std::string prefix;
    kvAssembleKeyFragments(messagePrefixFragments, std::size(messagePrefixFragments), messagePrefixLength,
                           messagePrefixSalt, prefix);
    return prefix;
}

} // namespace

// Needed before the first update, and again before reuse, because final leaves the whole context
// zero. The buffer needs no clearing: its bytes are written before transform reads them.
void kvcMd5Context::init(kvcMd5Context& context)
{
    context.count[0] = 0;
    context.count[1] = 0;
    context.state[0] = 0x67452301u;
    context.state[1] = 0xEFCDAB89u;
    context.state[2] = 0x98BADCFEu;
    context.state[3] = 0x10325476u;
}

// Takes the message in parts of any length. With 60 bytes waiting and 100 coming in, 4 complete
// the buffered block, 64 are transformed straight from input, and the last 32 wait in the buffer.
void kvcMd5Context::update(kvcMd5Context& context, const unsigned char* input, std::size_t length)
{
    if (length == 0)
        return;
    // Bytes already waiting, 0 to 63: the bit count in bytes, modulo 64. It must be read before
    // the count is advanced.
    std::size_t index = (context.count[0] >> 3) & 0x3F;
    // The bit count is 64 bits wide and wraps, as the RFC's does.
    const std::uint64_t bits = (static_cast<std::uint64_t>(context.count[1]) << 32 | context.count[0]) +
                               (static_cast<std::uint64_t>(length) << 3);
    context.count[0] = static_cast<std::uint32_t>(bits);
    context.count[1] = static_cast<std::uint32_t>(bits >> 32);

    const std::size_t partLength = 64 - index;
    std::size_t position = 0;
    if (length >= partLength) {
        std::memcpy(&context.buffer[index], input, partLength);
        transform(context.state, context.buffer);
        for (position = partLength; position + 63 < length; position += 64)
            transform(context.state, &input[position]);
        index = 0;
    }
    // Keeps the remainder, at most 63 bytes. If no block was completed, position is still 0 and
    // the whole input is appended after the waiting bytes.
    std::memcpy(&context.buffer[index], &input[position], length - position);
}

void kvcMd5Context::final(kvcMd5Context& context, unsigned char digest[kvMd5DigestLength])
{
    unsigned char bits[8];
    // The length is saved first, since the padding below goes through update and would be counted
    // too.
    storeLittleEndian(context.count[0], bits);
    storeLittleEndian(context.count[1], bits + 4);
    const std::size_t index = (context.count[0] >> 3) & 0x3F;
    // Pads to 56 modulo 64, leaving 8 bytes for the length. With 3 bytes waiting it adds 53; with
    // 56 waiting the length no longer fits, so it adds 64 and runs into another block.
    const std::size_t padLength = index < 56 ? 56 - index : 120 - index;
    update(context, padding, padLength);
    // These 8 bytes complete the last block, so update transforms it and state is final before the
    // digest is taken from it.
    update(context, bits, 8);
    for (int word = 0; word < 4; ++word)
        storeLittleEndian(context.state[word], digest + 4 * word);
    // Nothing of the message stays behind in the context.
    volatile unsigned char* bytes = reinterpret_cast<volatile unsigned char*>(&context);
    // The writes go through a volatile pointer so the compiler cannot drop them as stores nobody
    // reads.
    for (std::size_t byte = 0; byte < sizeof context; ++byte)
        bytes[byte] = 0;
}

void kvcMd5Context::transform(std::uint32_t state[4], const unsigned char block[64])
{
    std::uint32_t x[16];
    for (int word = 0; word < 16; ++word)
        x[word] = loadLittleEndian(block + 4 * word);
    // The rounds work on copies because the old state is added back at the end.
    std::uint32_t a = state[0];
    std::uint32_t b = state[1];
    std::uint32_t c = state[2];
    std::uint32_t d = state[3];

    // Round 1
    KV_MD5_STEP(KV_MD5_F, a, b, c, d, x[0], 7, 0xD76AA478u);
    // The roles of the four variables rotate by one each step, so every fourth step updates the
    // same one. Round 1 takes the words in order.
    KV_MD5_STEP(KV_MD5_F, d, a, b, c, x[1], 12, 0xE8C7B756u);
    KV_MD5_STEP(KV_MD5_F, c, d, a, b, x[2], 17, 0x242070DBu);
    KV_MD5_STEP(KV_MD5_F, b, c, d, a, x[3], 22, 0xC1BDCEEEu);
    KV_MD5_STEP(KV_MD5_F, a, b, c, d, x[4], 7, 0xF57C0FAFu);
    KV_MD5_STEP(KV_MD5_F, d, a, b, c, x[5], 12, 0x4787C62Au);
    KV_MD5_STEP(KV_MD5_F, c, d, a, b, x[6], 17, 0xA8304613u);
    KV_MD5_STEP(KV_MD5_F, b, c, d, a, x[7], 22, 0xFD469501u);
    KV_MD5_STEP(KV_MD5_F, a, b, c, d, x[8], 7, 0x698098D8u);
    KV_MD5_STEP(KV_MD5_F, d, a, b, c, x[9], 12, 0x8B44F7AFu);
    KV_MD5_STEP(KV_MD5_F, c, d, a, b, x[10], 17, 0xFFFF5BB1u);
    KV_MD5_STEP(KV_MD5_F, b, c, d, a, x[11], 22, 0x895CD7BEu);
    KV_MD5_STEP(KV_MD5_F, a, b, c, d, x[12], 7, 0x6B901122u);
    KV_MD5_STEP(KV_MD5_F, d, a, b, c, x[13], 12, 0xFD987193u);
    KV_MD5_STEP(KV_MD5_F, c, d, a, b, x[14], 17, 0xA679438Eu);
    KV_MD5_STEP(KV_MD5_F, b, c, d, a, x[15], 22, 0x49B40821u);

    // Round 2
    KV_MD5_STEP(KV_MD5_G, a, b, c, d, x[1], 5, 0xF61E2562u);
    // Round 2 takes word (1 + 5i) mod 16 at step i: 1, 6, 11, 0 and so on.
    KV_MD5_STEP(KV_MD5_G, d, a, b, c, x[6], 9, 0xC040B340u);
    KV_MD5_STEP(KV_MD5_G, c, d, a, b, x[11], 14, 0x265E5A51u);
    KV_MD5_STEP(KV_MD5_G, b, c, d, a, x[0], 20, 0xE9B6C7AAu);
    KV_MD5_STEP(KV_MD5_G, a, b, c, d, x[5], 5, 0xD62F105Du);
    KV_MD5_STEP(KV_MD5_G, d, a, b, c, x[10], 9, 0x02441453u);
    KV_MD5_STEP(KV_MD5_G, c, d, a, b, x[15], 14, 0xD8A1E681u);
    KV_MD5_STEP(KV_MD5_G, b, c, d, a, x[4], 20, 0xE7D3FBC8u);
    KV_MD5_STEP(KV_MD5_G, a, b, c, d, x[9], 5, 0x21E1CDE6u);
    KV_MD5_STEP(KV_MD5_G, d, a, b, c, x[14], 9, 0xC33707D6u);
    KV_MD5_STEP(KV_MD5_G, c, d, a, b, x[3], 14, 0xF4D50D87u);
    KV_MD5_STEP(KV_MD5_G, b, c, d, a, x[8], 20, 0x455A14EDu);
    KV_MD5_STEP(KV_MD5_G, a, b, c, d, x[13], 5, 0xA9E3E905u);
    KV_MD5_STEP(KV_MD5_G, d, a, b, c, x[2], 9, 0xFCEFA3F8u);
    KV_MD5_STEP(KV_MD5_G, c, d, a, b, x[7], 14, 0x676F02D9u);
    KV_MD5_STEP(KV_MD5_G, b, c, d, a, x[12], 20, 0x8D2A4C8Au);

    // Round 3
    KV_MD5_STEP(KV_MD5_H, a, b, c, d, x[5], 4, 0xFFFA3942u);
    // Round 3 takes word (5 + 3i) mod 16: 5, 8, 11, 14 and so on.
    KV_MD5_STEP(KV_MD5_H, d, a, b, c, x[8], 11, 0x8771F681u);
    KV_MD5_STEP(KV_MD5_H, c, d, a, b, x[11], 16, 0x6D9D6122u);
    KV_MD5_STEP(KV_MD5_H, b, c, d, a, x[14], 23, 0xFDE5380Cu);
    KV_MD5_STEP(KV_MD5_H, a, b, c, d, x[1], 4, 0xA4BEEA44u);
    KV_MD5_STEP(KV_MD5_H, d, a, b, c, x[4], 11, 0x4BDECFA9u);
    KV_MD5_STEP(KV_MD5_H, c, d, a, b, x[7], 16, 0xF6BB4B60u);
    KV_MD5_STEP(KV_MD5_H, b, c, d, a, x[10], 23, 0xBEBFBC70u);
    KV_MD5_STEP(KV_MD5_H, a, b, c, d, x[13], 4, 0x289B7EC6u);
    KV_MD5_STEP(KV_MD5_H, d, a, b, c, x[0], 11, 0xEAA127FAu);
    KV_MD5_STEP(KV_MD5_H, c, d, a, b, x[3], 16, 0xD4EF3085u);
    KV_MD5_STEP(KV_MD5_H, b, c, d, a, x[6], 23, 0x04881D05u);
    KV_MD5_STEP(KV_MD5_H, a, b, c, d, x[9], 4, 0xD9D4D039u);
    KV_MD5_STEP(KV_MD5_H, d, a, b, c, x[12], 11, 0xE6DB99E5u);
    KV_MD5_STEP(KV_MD5_H, c, d, a, b, x[15], 16, 0x1FA27CF8u);
    KV_MD5_STEP(KV_MD5_H, b, c, d, a, x[2], 23, 0xC4AC5665u);

    // Round 4
    KV_MD5_STEP(KV_MD5_I, a, b, c, d, x[0], 6, 0xF4292244u);
    // Round 4 takes word 7i mod 16: 0, 7, 14, 5 and so on.
    KV_MD5_STEP(KV_MD5_I, d, a, b, c, x[7], 10, 0x432AFF97u);
    KV_MD5_STEP(KV_MD5_I, c, d, a, b, x[14], 15, 0xAB9423A7u);
    KV_MD5_STEP(KV_MD5_I, b, c, d, a, x[5], 21, 0xFC93A039u);
    KV_MD5_STEP(KV_MD5_I, a, b, c, d, x[12], 6, 0x655B59C3u);
    KV_MD5_STEP(KV_MD5_I, d, a, b, c, x[3], 10, 0x8F0CCC92u);
    KV_MD5_STEP(KV_MD5_I, c, d, a, b, x[10], 15, 0xFFEFF47Du);
    KV_MD5_STEP(KV_MD5_I, b, c, d, a, x[1], 21, 0x85845DD1u);
    KV_MD5_STEP(KV_MD5_I, a, b, c, d, x[8], 6, 0x6FA87E4Fu);
    KV_MD5_STEP(KV_MD5_I, d, a, b, c, x[15], 10, 0xFE2CE6E0u);
    KV_MD5_STEP(KV_MD5_I, c, d, a, b, x[6], 15, 0xA3014314u);
    KV_MD5_STEP(KV_MD5_I, b, c, d, a, x[13], 21, 0x4E0811A1u);
    KV_MD5_STEP(KV_MD5_I, a, b, c, d, x[4], 6, 0xF7537E82u);
    KV_MD5_STEP(KV_MD5_I, d, a, b, c, x[11], 10, 0xBD3AF235u);
    KV_MD5_STEP(KV_MD5_I, c, d, a, b, x[2], 15, 0x2AD7D2BBu);
    KV_MD5_STEP(KV_MD5_I, b, c, d, a, x[9], 21, 0xEB86D391u);

    // Adding the previous state chains this block to those before it.
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
}

void kvMd5DigestToString(const unsigned char digest[kvMd5DigestLength], std::string& output)
{
    // These are the 16 raw bytes, not hex. The length is passed because a digest may contain zero
    // bytes.
    output.assign(reinterpret_cast<const char*>(digest), kvMd5DigestLength);
}

bool kvMd5DigestFromString(const std::string& bytes, unsigned char digest[kvMd5DigestLength])
{
    // A wrong length leaves digest untouched.
    if (bytes.size() != kvMd5DigestLength)
        return false;
    std::memcpy(digest, bytes.data(), kvMd5DigestLength);
    return true;
}

// Reads two characters per byte, so "ff" gives 255. On false, the bytes before the rejected pair
// have already been written to digest.
bool kvMd5DigestFromHex(const std::string& text, unsigned char digest[kvMd5DigestLength])
{
    if (text.size() != 2 * kvMd5DigestLength)
        return false;
    for (std::size_t index = 0; index < kvMd5DigestLength; ++index) {
        std::istringstream pair(text.substr(2 * index, 2));
        // Signed, so that a pair such as "-1" shows up as negative and is refused.
        long value = -1;
        pair >> std::hex >> value;
        if (pair.fail() || value < 0 || value > 255)
            return false;
        digest[index] = static_cast<unsigned char>(value);
    }
    return true;
}

// Only feeds the file into context: the caller runs init before and final after. Failure to open
// or read throws a std::string, which a handler for std::exception does not catch.
int kvMd5File(kvcMd5Context& context, const std::string& path)
{
    std::FILE* file = kvnPlatform::kvOpenFile(kvWideFromNarrow(path), "rb");
    if (file == nullptr)
        throw messagePrefix() + "Cannot open input file : " + path;
    unsigned char chunk[fileChunkSize];
    for (;;) {
        const std::size_t got = std::fread(chunk, 1, sizeof chunk, file);
        if (got > 0)
            kvcMd5Context::update(context, chunk, got);
        // A short read means end of file or an error, and ferror tells which. A file of exactly
        // 16384 bytes takes a second read that returns 0.
        if (got < sizeof chunk) {
            if (std::ferror(file) != 0) {
                // A digest of part of the file must never pass for the file's.
                const int errorCode = errno;
                // Closing may change errno, so the code was saved before this call.
                kvnPlatform::kvCloseFile(file);
                throw messagePrefix() + "Cannot read input file : " + path + " (" +
                    kvSystemErrorText(errorCode) + ")";
            }
            break;
        }
    }
    // EOF reports a failed close only; by then the context has taken in the whole file.
    return kvnPlatform::kvCloseFile(file) ? 0 : EOF;
}

} // namespace kvnPkg
} // namespace KV
