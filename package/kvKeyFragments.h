// Key material kept in pieces: each value is stored as masked fragments in scattered order and put
// together only at run time, so no value stands whole in the program. Shared with the key tool, which
// writes the public keys of the build in this form.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace KV {
namespace kvnPkg {

struct kvcKeyFragment {
    std::uint16_t position;  // where the fragment goes in the value
    std::uint8_t length;     // 1 to 16 bytes
    std::uint8_t bytes[16];  // the fragment, each byte masked with kvKeyPieceMask
};

// The mask of the byte at position of the value with that salt.
inline std::uint8_t kvKeyPieceMask(unsigned salt, std::size_t position)
{
    return static_cast<std::uint8_t>((0xA7u + 29u * position + 101u * salt) & 0xFFu);
}

// Puts a value of totalLength bytes together from its pieces into output (replaced).
void kvAssembleKeyFragments(const kvcKeyFragment* pieces, std::size_t count, std::size_t totalLength, unsigned salt,
                         std::string& output);

} // namespace kvnPkg
} // namespace KV
