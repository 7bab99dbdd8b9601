// Puts key material together from its masked pieces.
#include "package/kvKeyFragments.h"

namespace KV {
namespace kvnPkg {

void kvAssembleKeyFragments(const kvcKeyFragment* pieces, std::size_t count, std::size_t totalLength, unsigned salt,
                         std::string& output)
{
    output.assign(totalLength, '\0');
    // Read through volatile so that the compiler cannot fold the value into one constant.
    const volatile kvcKeyFragment* piece = pieces;
    for (std::size_t i = 0; i < count; ++i, ++piece) {
        const std::size_t position = piece->position;
        const std::size_t length = piece->length;
        for (std::size_t j = 0; j < length && position + j < totalLength; ++j)
            output[position + j] = static_cast<char>(piece->bytes[j] ^ kvKeyPieceMask(salt, position + j));
    }
}

} // namespace kvnPkg
} // namespace KV
