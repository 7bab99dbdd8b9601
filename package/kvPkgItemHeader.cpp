// Package item header and markers: layout, marker texts and the bounds-checked parser.
#include "package/kvPkgItemHeader.h"

#include <cstring>
#include <exception>

namespace KV {
namespace kvnPkg {

namespace {

// The markers are never stored whole: each is two masked halves, put together when asked for.
constexpr unsigned char kvMarkerMask[4] = {0xA5, 0xF3, 0xB4, 0x97};
// Rows are indexed by marker kind, in both tables. A new kind needs a row in each and a wider
// range check in kvPkgMarker.
constexpr unsigned char kvMarkerFrontHalves[3][4] = {
    {0x59, 0x16, 0xDD, 0xD9},
    {0xEF, 0xA3, 0xC7, 0x7E},
    {0x7D, 0x1B, 0x2F, 0x83},
};
constexpr unsigned char kvMarkerBackHalves[3][4] = {
    {0x27, 0x31, 0xC6, 0xD2},
    {0x59, 0x25, 0x30, 0xF8},
    {0x28, 0xD5, 0x37, 0xA1},
};

// The caller must have checked that four bytes exist at the offset. The inner cast matters where
// char is signed: byte 0x80 would otherwise widen to 0xFFFFFF80 and overwrite the higher bytes.
// Bytes 10 02 00 00 (hexadecimal) give 0x210, which is 528.
std::uint32_t readLittleEndian32(const std::string& data, std::size_t offset)
{
    return static_cast<std::uint32_t>(static_cast<unsigned char>(data[offset])) |
           static_cast<std::uint32_t>(static_cast<unsigned char>(data[offset + 1])) << 8 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(data[offset + 2])) << 16 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(data[offset + 3])) << 24;
}

// Emits the lowest byte first, the order readLittleEndian32 expects, whatever the byte order of
// the machine.
void appendLittleEndian32(std::string& output, std::uint32_t value)
{
    for (int shift = 0; shift < 32; shift += 8)
        output.push_back(static_cast<char>((value >> shift) & 0xFF));
}

std::size_t identifierOffset(bool withMarker)
{
    return withMarker ? kvPkgMarkerSize : 0;
}

// Equals identifierOffset plus 8, for the identifier and the length: 16 with a marker, 8 without.
// The bounds checks below rely on this relation.
std::uint32_t headerSizeFor(bool withMarker)
{
    return withMarker ? kvPkgItemHeaderSizeWithMarker : kvPkgItemHeaderSizeWithoutMarker;
}

} // namespace

std::string kvPkgMarker(int kind)
{
    // The kind becomes a table index below, so anything outside 0 to 2 has to be turned away here.
    if (kind < kvPkgMarkerKindGrip || kind > kvPkgMarkerKindSecondItem)
        return std::string();
    std::string marker(kvPkgMarkerSize, '\0');
    for (std::size_t index = 0; index < 4; ++index) {
        marker[index] = static_cast<char>(kvMarkerFrontHalves[kind][index] ^ kvMarkerMask[index]);
        // The back half uses the mask in reverse: byte 4 takes mask byte 3 and byte 7 takes mask
        // byte 0. The tables hold values masked this way, so both must change together.
        marker[4 + index] = static_cast<char>(kvMarkerBackHalves[kind][index] ^ kvMarkerMask[3 - index]);
    }
    return marker;
}

int kvDetectPkgMarker(const std::string& data, int& kind)
{
    // Without this check memcmp could read past the end of short data.
    if (data.size() < kvPkgMarkerSize)
        return -1;
    for (int candidate = kvPkgMarkerKindGrip; candidate <= kvPkgMarkerKindSecondItem; ++candidate) {
        if (std::memcmp(data.data(), kvPkgMarker(candidate).data(), kvPkgMarkerSize) == 0) {
            kind = candidate;
            return 0;
        }
    }
    return -1;
}

static bool isMarkerKind(const std::string& data, int wanted)
{
    int kind = -1;
    return kvDetectPkgMarker(data, kind) == 0 && kind == wanted;
}

bool kvIsPkgMarkerKind0(const std::string& data) { return isMarkerKind(data, 0); }
bool kvIsPkgMarkerKind1(const std::string& data) { return isMarkerKind(data, 1); }
bool kvIsPkgMarkerKind2(const std::string& data) { return isMarkerKind(data, 2); }

// Works in stages, so a caller can tell from the outputs how far it got: headerSize is set even
// for empty data, and id as soon as its four bytes are present. Bytes after the payload are
// allowed.
int kvParsePkgItemHeader(bool withMarker, const std::string& data, std::uint32_t& id,
                         std::uint32_t& payloadLength, std::uint32_t& headerSize)
{
    const std::size_t offset = identifierOffset(withMarker);
    payloadLength = 0;
    headerSize = headerSizeFor(withMarker);
    if (data.size() < offset + 4)
        return -1;
    id = readLittleEndian32(data, offset);
    if (data.size() < offset + 8)
        return -1;
    payloadLength = readLittleEndian32(data, offset + 4);
    // The size check above guarantees at least headerSize bytes, so the subtraction cannot wrap.
    // With a marker and 30 bytes of data, a length of 14 passes and 15 fails.
    if (payloadLength > data.size() - headerSize)
        return -1;
    return 0;
}

int kvPkgItemTotalSize(bool withMarker, const std::string& data, std::uint32_t& total)
{
    const std::uint32_t headerSize = headerSizeFor(withMarker);
    total = 0;
    if (data.size() < headerSize)
        return -1;
    // The length is the last field of the header, hence headerSize - 4: offset 12 with a marker, 4
    // without.
    const std::uint32_t length = readLittleEndian32(data, headerSize - 4);
    if (length > data.size() - headerSize)
        return -1;
    // Only data beyond 4 GiB could hold an item whose end does not fit the 32-bit total.
    if (length > UINT32_MAX - headerSize)
        return -1;
    // Cannot wrap after the checks above. A marked item with a 5-byte payload gives 16 + 5 = 21,
    // the offset just past the item.
    total = headerSize + length;
    return 0;
}

int kvReadPkgItemType(bool withMarker, const std::string& data, std::uint32_t& type)
{
    const std::size_t offset = identifierOffset(withMarker);
    if (data.size() < offset + 4)
        return -1;
    type = readLittleEndian32(data, offset);
    return 0;
}

bool kvIsPkgItemType(std::uint32_t typeId, bool withMarker, const std::string& data)
{
    std::uint32_t type = 0;
    return kvReadPkgItemType(withMarker, data, type) == 0 && type == typeId;
}

// Generates one named test per identifier, each forwarding to kvIsPkgItemType. A new number needs
// a line here and a declaration in the header.
#define KV_PKG_ITEM_TYPE_TEST(number) \
    bool kvIsPkgItemType##number(bool withMarker, const std::string& data) \
    { \
        return kvIsPkgItemType(number, withMarker, data); \
    }
KV_PKG_ITEM_TYPE_TEST(0)
KV_PKG_ITEM_TYPE_TEST(1)
KV_PKG_ITEM_TYPE_TEST(2)
KV_PKG_ITEM_TYPE_TEST(3)
KV_PKG_ITEM_TYPE_TEST(4)
KV_PKG_ITEM_TYPE_TEST(5)
KV_PKG_ITEM_TYPE_TEST(6)
KV_PKG_ITEM_TYPE_TEST(7)
KV_PKG_ITEM_TYPE_TEST(8)
KV_PKG_ITEM_TYPE_TEST(9)
KV_PKG_ITEM_TYPE_TEST(10)
KV_PKG_ITEM_TYPE_TEST(11)
KV_PKG_ITEM_TYPE_TEST(12)
KV_PKG_ITEM_TYPE_TEST(13)
KV_PKG_ITEM_TYPE_TEST(14)
KV_PKG_ITEM_TYPE_TEST(15)
#undef KV_PKG_ITEM_TYPE_TEST

int kvAppendPkgItemHeader(std::string& output, bool withMarker, int markerKind, std::uint32_t id,
                          std::uint64_t payloadLength)
{
    if (payloadLength > UINT32_MAX)
        return -1;
    // The header is built in a local string and appended in one step, so an unknown kind or a
    // failed append leaves the output as it was.
    std::string header;
    if (withMarker) {
        header = kvPkgMarker(markerKind);
        if (header.empty())
            return -1;
    }
    appendLittleEndian32(header, id);
    appendLittleEndian32(header, static_cast<std::uint32_t>(payloadLength));
    try {
        output += header;
    } catch (const std::exception&) {
        return -1;
    }
    return 0;
}

} // namespace kvnPkg
} // namespace KV
