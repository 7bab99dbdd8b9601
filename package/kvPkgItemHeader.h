// Package item header and markers: the optional 8-byte marker, the 32-bit identifier and the 32-bit payload
// length that start every package item and grip container, with the bounds-checked parser.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace KV {
namespace kvnPkg {

constexpr std::size_t kvPkgMarkerSize = 8;
constexpr std::uint32_t kvPkgItemHeaderSizeWithMarker = 16;
constexpr std::uint32_t kvPkgItemHeaderSizeWithoutMarker = 8;

// Marker kinds: 0 a grip container, 1 a package item, 2 a package item of the second kind.
constexpr int kvPkgMarkerKindGrip = 0;
constexpr int kvPkgMarkerKindItem = 1;
constexpr int kvPkgMarkerKindSecondItem = 2;

// The 8 bytes of the marker of that kind, put together at run time; empty for any other kind.
std::string kvPkgMarker(int kind);

// 0 with kind 0, 1 or 2 when the data starts with that marker; -1 otherwise (kind untouched).
int kvDetectPkgMarker(const std::string& data, int& kind);
bool kvIsPkgMarkerKind0(const std::string& data);
bool kvIsPkgMarkerKind1(const std::string& data);
bool kvIsPkgMarkerKind2(const std::string& data);

// 0, or -1 when the header is incomplete or the payload length exceeds the bytes after the header.
// The marker bytes are skipped, never compared. Outputs written before the failing check keep their values.
int kvParsePkgItemHeader(bool withMarker, const std::string& data, std::uint32_t& id,
                         std::uint32_t& payloadLength, std::uint32_t& headerSize);
// 0 with total = header size + payload length; -1 (total 0) when out of bounds.
int kvPkgItemTotalSize(bool withMarker, const std::string& data, std::uint32_t& total);
// 0, or -1 when the data is too short for the identifier; the length is not examined.
int kvReadPkgItemType(bool withMarker, const std::string& data, std::uint32_t& type);

// kvReadPkgItemType succeeds and the identifier equals typeId.
bool kvIsPkgItemType(std::uint32_t typeId, bool withMarker, const std::string& data);
bool kvIsPkgItemType0(bool withMarker, const std::string& data);
bool kvIsPkgItemType1(bool withMarker, const std::string& data);
bool kvIsPkgItemType2(bool withMarker, const std::string& data);
bool kvIsPkgItemType3(bool withMarker, const std::string& data);
bool kvIsPkgItemType4(bool withMarker, const std::string& data);
bool kvIsPkgItemType5(bool withMarker, const std::string& data);
bool kvIsPkgItemType6(bool withMarker, const std::string& data);
bool kvIsPkgItemType7(bool withMarker, const std::string& data);
bool kvIsPkgItemType8(bool withMarker, const std::string& data);
bool kvIsPkgItemType9(bool withMarker, const std::string& data);
bool kvIsPkgItemType10(bool withMarker, const std::string& data);
bool kvIsPkgItemType11(bool withMarker, const std::string& data);
bool kvIsPkgItemType12(bool withMarker, const std::string& data);
bool kvIsPkgItemType13(bool withMarker, const std::string& data);
bool kvIsPkgItemType14(bool withMarker, const std::string& data);
bool kvIsPkgItemType15(bool withMarker, const std::string& data);

// Appends a header: the marker of markerKind (only with withMarker), id and payloadLength, little-endian.
// -1 with the output unchanged when the kind is unknown or the length does not fit the 32-bit field.
int kvAppendPkgItemHeader(std::string& output, bool withMarker, int markerKind, std::uint32_t id,
                          std::uint64_t payloadLength);

} // namespace kvnPkg
} // namespace KV
