// MD5 message digests as RFC 1321 defines them (its context, initialisation, update, final and block
// transform), with conversions of a digest to and from bytes and hexadecimal text, and a file's digest.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace KV {
namespace kvnPkg {

constexpr std::size_t kvMd5DigestLength = 16;

// The RFC 1321 context. Its operations take the context as their argument, as the RFC's do.
struct kvcMd5Context {
    std::uint32_t state[4];     // A, B, C, D
    std::uint32_t count[2];     // bits hashed, low word first
    unsigned char buffer[64];   // the partial block

    static void init(kvcMd5Context& context);
    static void update(kvcMd5Context& context, const unsigned char* input, std::size_t length);
    // Pads, appends the bit count, writes the digest, then sets the whole context to zero.
    static void final(kvcMd5Context& context, unsigned char digest[kvMd5DigestLength]);
    static void transform(std::uint32_t state[4], const unsigned char block[64]);
};

// The output becomes the 16 digest bytes (binary).
void kvMd5DigestToString(const unsigned char digest[kvMd5DigestLength], std::string& output);
// False unless the bytes are exactly 16 long.
bool kvMd5DigestFromString(const std::string& bytes, unsigned char digest[kvMd5DigestLength]);
// 32 hexadecimal digits, each pair read as a formatted hexadecimal extraction reads it (leading white
// space skipped, a sign accepted, either case); false for another length or a pair that gives no value
// from 0 to 255 (the bytes written before it stay).
bool kvMd5DigestFromHex(const std::string& text, unsigned char digest[kvMd5DigestLength]);
// Feeds the file's bytes into the context (which the caller has initialised and finalises). Throws a
// std::string when the file cannot be opened or a read fails; otherwise returns the result of closing the
// file (0 on success).
int kvMd5File(kvcMd5Context& context, const std::string& path);

} // namespace kvnPkg
} // namespace KV
