// Fuzzes the package item header parser and marker test: no read outside the data, consistent bounds.
#include "package/kvPkgItemHeader.h"

#include <cstddef>
#include <cstdint>
#include <string>

using namespace KV::kvnPkg;

// Runs the header functions on the same bytes, with and without the marker, and traps when their
// answers disagree.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size)
{
    const std::string data(reinterpret_cast<const char*>(bytes), size);
    int kind = -1;
    // The range test comes first, so kvPkgMarker is only asked for kinds 0 to 2.
    if (kvDetectPkgMarker(data, kind) == 0 && (kind < 0 || kind > 2 || data.compare(0, 8, kvPkgMarker(kind)) != 0))
        __builtin_trap();
    for (bool withMarker : {true, false}) {
        std::uint32_t id = 0;
        std::uint32_t length = 0;
        std::uint32_t headerSize = 0;
        const int parsed = kvParsePkgItemHeader(withMarker, data, id, length, headerSize);
        std::uint32_t total = 0;
        const int totalResult = kvPkgItemTotalSize(withMarker, data, total);
        if (parsed != totalResult)
            __builtin_trap();
        // The sum is widened to 64 bits: a headerSize of 16 and a length of 0xFFFFFFF0 would wrap
        // to 0 in 32 bits and pass as fitting.
        if (parsed == 0 && (static_cast<std::uint64_t>(headerSize) + length > size || total != headerSize + length))
            __builtin_trap();
        std::uint32_t type = 0;
        if (kvReadPkgItemType(withMarker, data, type) == 0 && parsed == 0 && type != id)
            __builtin_trap();
        // The expected answer depends on size alone: 8 marker bytes plus 4 type bytes make 12, or
        // 4 without the marker.
        if (kvIsPkgItemType(id, withMarker, data) != (size >= (withMarker ? 12u : 4u)))
            __builtin_trap();
    }
    return 0;
}
