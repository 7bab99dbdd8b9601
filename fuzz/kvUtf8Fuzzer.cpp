// Arbitrary bytes through the UTF-8 decoder: the result must re-encode to valid UTF-8 that
// decodes to the same text, and the byte-for-byte conversions must round-trip.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "Base/kvStringConversion.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    const std::wstring decoded = KV::kvUtf8ToWide(bytes);
    for (const wchar_t character : decoded) {
        const auto value = static_cast<std::uint32_t>(character);
        if (value == 0 || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
            std::abort();
    }
    const std::string encoded = KV::kvWideToUtf8(decoded);
    if (KV::kvUtf8ToWide(encoded) != decoded)
        std::abort();
    const std::string prefix = bytes.substr(0, bytes.find('\0'));
    if (KV::kvNarrowFromWide(KV::kvWideFromNarrow(bytes)) != prefix)
        std::abort();
    // Text without malformed sequences comes back byte for byte.
    if (decoded.find(static_cast<wchar_t>(0xFFFD)) == std::wstring::npos && encoded != prefix)
        std::abort();
    return 0;
}
