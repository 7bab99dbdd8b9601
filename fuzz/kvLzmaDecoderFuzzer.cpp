// Fuzzes the LZMA string codec's decoder, on the bytes as they come and behind a plausible LzmaRam header
// whose announced size comes from the input.
#include "package/kvLzmaStringCodec.h"

#include <cstddef>
#include <cstdint>
#include <string>

using namespace KV::kvnPkg;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size)
{
    const std::string data(reinterpret_cast<const char*>(bytes), size);
    std::string output;
    if (!kvDecompressString(data, output) && !output.empty())
        __builtin_trap();

    if (size < 3)
        return 0;
    // Flag, converter flag, properties lc 3 lp 0 pb 2, an 8 MiB dictionary, a size of up to 64 KiB.
    std::string stream("\x00\x01\x5D\x00\x00\x80\x00", 7);
    stream += static_cast<char>(bytes[0]);
    stream += static_cast<char>(bytes[1]);
    stream.append(6, '\0');
    stream.append(data, 2, std::string::npos);
    const bool decoded = kvDecompressString(stream, output);
    if (decoded && output.size() != (static_cast<std::size_t>(bytes[0]) | static_cast<std::size_t>(bytes[1]) << 8))
        __builtin_trap();
    if (!decoded && !output.empty())
        __builtin_trap();
    return 0;
}
