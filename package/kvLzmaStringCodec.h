// The LZMA string codec: a flag byte (0x00 compressed, 0x01 stored) followed by an LzmaRam stream
// (x86 branch converter, LZMA properties, 64-bit size, LZMA data) or by the input unchanged.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace KV {
namespace kvnPkg {

constexpr unsigned char kvCodecFlagCompressed = 0x00;
constexpr unsigned char kvCodecFlagStored = 0x01;
// The longest input the codec takes: a decoder accepts sizes of 32 bits only.
constexpr std::uint64_t kvCodecMaxInputSize = UINT32_MAX;

// Encodes input[offset..] into output (cleared first). False when the offset lies beyond the input, when
// the part to compress is longer than the 32-bit size a decoder accepts, or when the encoder fails.
bool kvCompressString(const std::string& input, std::string& output, std::size_t offset = 0);
// The memory that the encoder of a thread holds from its first call on (about 94 MiB); 0 when unknown.
std::uint64_t kvCompressionMemoryUsage();
// Decodes a codec stream into output (cleared first; empty after any failure).
bool kvDecompressString(const std::string& stream, std::string& output);
// True when the stream has at least one byte and its flag is 0 or 1; stored = (flag is 1).
bool kvReadCompressionFlag(const std::string& stream, bool& stored);
bool kvHasCompressionFlag(const std::string& stream);

} // namespace kvnPkg
} // namespace KV
