// The LZMA string codec on liblzma's raw coder: the x86 branch converter followed by LZMA1, framed in the
// LzmaRam layout (branch-converter flag, 5 property bytes, 64-bit uncompressed size, LZMA data).
#include "package/kvLzmaStringCodec.h"

#include <lzma.h>

#include <algorithm>
#include <cstdint>
#include <exception>

namespace KV {
namespace kvnPkg {

namespace {

constexpr std::size_t kvPropertiesSize = 5;
constexpr std::size_t kvLzmaRamHeaderSize = 1 + kvPropertiesSize + 8;
constexpr std::uint32_t kvDictionarySize = 8u << 20;
constexpr std::uint32_t kvNiceLength = 64;
constexpr std::uint32_t kvLiteralContextBits = 3;
constexpr std::uint32_t kvLiteralPositionBits = 0;
constexpr std::uint32_t kvPositionBits = 2;
constexpr unsigned char kvBranchConverterX86 = 1;
// The decoder's dictionary starts at this size and grows only when decoded data asks for more.
constexpr std::uint64_t kvFirstDecoderDictionary = kvDictionarySize;
constexpr std::size_t kvFirstOutputChunk = 64u << 10;

unsigned char* bytesOf(std::string& text, std::size_t offset)
{
    return reinterpret_cast<unsigned char*>(&text[0]) + offset;
}

const unsigned char* bytesOf(const std::string& text, std::size_t offset)
{
    return reinterpret_cast<const unsigned char*>(text.data()) + offset;
}

// Ends a liblzma stream on every path.
class kvcLzmaStream {
public:
    lzma_stream stream_ = LZMA_STREAM_INIT;
    ~kvcLzmaStream() { lzma_end(&stream_); }
};

void writeHeader(unsigned char* header, std::uint64_t uncompressedSize)
{
    header[0] = kvBranchConverterX86;
    header[1] = static_cast<unsigned char>((kvPositionBits * 5 + kvLiteralPositionBits) * 9 + kvLiteralContextBits);
    for (int index = 0; index < 4; ++index)
        header[2 + index] = static_cast<unsigned char>(kvDictionarySize >> (8 * index));
    for (int index = 0; index < 8; ++index)
        header[6 + index] = static_cast<unsigned char>(uncompressedSize >> (8 * index));
}

enum class kvEncodeResult { encoded, noRoom, failed };

// The encoder's filter chain, the x86 branch converter and LZMA1 with options; false when liblzma has no
// preset to start from.
bool encoderFilters(lzma_options_lzma& options, lzma_filter (&filters)[3])
{
    if (lzma_lzma_preset(&options, 6))
        return false;
    options.dict_size = kvDictionarySize;
    options.lc = kvLiteralContextBits;
    options.lp = kvLiteralPositionBits;
    options.pb = kvPositionBits;
    options.mode = LZMA_MODE_NORMAL;
    options.nice_len = kvNiceLength;
    options.mf = LZMA_MF_BT4;
    options.depth = 0;
    // The size stands in the header, so the LZMA data ends without an end marker, as LzmaRam writes it.
    options.ext_flags = 0;
    filters[0] = {LZMA_FILTER_X86, nullptr};
    filters[1] = {LZMA_FILTER_LZMA1EXT, &options};
    filters[2] = {LZMA_VLI_UNKNOWN, nullptr};
    return true;
}

// Encodes into capacity bytes at out.
kvEncodeResult encodeRaw(const unsigned char* in, std::size_t inSize, unsigned char* out, std::size_t capacity,
                         std::size_t& encodedSize)
{
    lzma_options_lzma options;
    lzma_filter filters[3];
    if (!encoderFilters(options, filters))
        return kvEncodeResult::failed;
    // The encoder's tables (about 94 MiB at these settings) are kept for the thread's next call: liblzma
    // sets a raw encoder of the same filters up again in the memory it already has.
    thread_local kvcLzmaStream kept;
    kvcLzmaStream& coder = kept;
    if (lzma_raw_encoder(&coder.stream_, filters) != LZMA_OK)
        return kvEncodeResult::failed;
    coder.stream_.next_in = in;
    coder.stream_.avail_in = inSize;
    coder.stream_.next_out = out;
    coder.stream_.avail_out = capacity;
    for (;;) {
        const lzma_ret result = lzma_code(&coder.stream_, LZMA_FINISH);
        if (result == LZMA_STREAM_END)
            break;
        if (result == LZMA_BUF_ERROR || (result == LZMA_OK && coder.stream_.avail_out == 0))
            return kvEncodeResult::noRoom;
        if (result != LZMA_OK)
            return kvEncodeResult::failed;
    }
    encodedSize = capacity - coder.stream_.avail_out;
    return kvEncodeResult::encoded;
}

enum class kvDecodeResult { decoded, failed, dictionaryTooSmall };

// Decodes exactly uncompressedSize bytes into output, growing it with what comes out.
kvDecodeResult decodeRaw(const unsigned char* in, std::size_t inSize, bool branchConverted,
                         lzma_options_lzma options, std::uint64_t uncompressedSize, std::string& output)
{
    output.clear();
    lzma_set_ext_size(options, uncompressedSize);
    // LzmaRam data may or may not end with an end marker after the announced size.
    options.ext_flags = LZMA_LZMA1EXT_ALLOW_EOPM;
    lzma_filter filters[3];
    std::size_t filterCount = 0;
    if (branchConverted)
        filters[filterCount++] = {LZMA_FILTER_X86, nullptr};
    filters[filterCount++] = {LZMA_FILTER_LZMA1EXT, &options};
    filters[filterCount] = {LZMA_VLI_UNKNOWN, nullptr};

    kvcLzmaStream coder;
    if (lzma_raw_decoder(&coder.stream_, filters) != LZMA_OK)
        return kvDecodeResult::failed;
    coder.stream_.next_in = in;
    coder.stream_.avail_in = inSize;
    unsigned char overflow = 0;
    for (;;) {
        const std::size_t produced = output.size();
        const std::uint64_t missing = uncompressedSize - produced;
        if (missing > 0) {
            const std::size_t chunk = static_cast<std::size_t>(
                std::min<std::uint64_t>(missing, std::max(kvFirstOutputChunk, produced)));
            output.resize(produced + chunk);
            coder.stream_.next_out = bytesOf(output, produced);
            coder.stream_.avail_out = chunk;
        } else {
            // Room for one byte more than announced, to tell a longer stream from the end.
            coder.stream_.next_out = &overflow;
            coder.stream_.avail_out = 1;
        }
        const std::size_t room = coder.stream_.avail_out;
        const lzma_ret result = lzma_code(&coder.stream_, LZMA_FINISH);
        const std::size_t written = room - coder.stream_.avail_out;
        if (missing > 0) {
            output.resize(produced + written);
        } else if (written > 0) {
            return kvDecodeResult::failed;
        }
        if (result == LZMA_STREAM_END)
            return output.size() == uncompressedSize ? kvDecodeResult::decoded : kvDecodeResult::failed;
        // When a match reaches beyond the dictionary, the output stands a few bytes short of the failing
        // position, so any failure after half the dictionary may be the dictionary's limit. The half keeps
        // the next, larger dictionary within a few times what has decoded.
        if (result == LZMA_DATA_ERROR && output.size() > options.dict_size / 2)
            return kvDecodeResult::dictionaryTooSmall;
        if (result != LZMA_OK)
            return kvDecodeResult::failed;
    }
}

} // namespace

bool kvCompressString(const std::string& input, std::string& output, std::size_t offset)
{
    output.clear();
    if (offset > input.size())
        return false;
    const std::size_t length = input.size() - offset;
    // Longer data would never come back.
    if (length > kvCodecMaxInputSize)
        return false;
    try {
        // Compressed data is kept only when strictly smaller than the input, so the whole LzmaRam stream
        // gets length - 1 bytes at most; an encoder that needs more means "store".
        const std::size_t capacity = length > 0 ? length - 1 : 0;
        // Room for the stored form too, so that falling back to it never reallocates.
        output.reserve(1 + length);
        if (capacity > kvLzmaRamHeaderSize) {
            output.resize(1 + capacity);
            output[0] = static_cast<char>(kvCodecFlagCompressed);
            writeHeader(bytesOf(output, 1), length);
            std::size_t encodedSize = 0;
            const kvEncodeResult result = encodeRaw(bytesOf(input, offset), length,
                                                    bytesOf(output, 1 + kvLzmaRamHeaderSize),
                                                    capacity - kvLzmaRamHeaderSize, encodedSize);
            if (result == kvEncodeResult::failed) {
                output.clear();
                return false;
            }
            if (result == kvEncodeResult::encoded) {
                output.resize(1 + kvLzmaRamHeaderSize + encodedSize);
                return true;
            }
        }
        output.assign(1, static_cast<char>(kvCodecFlagStored));
        output.append(input, offset, length);
        return true;
    } catch (const std::exception&) {
        output.clear();
        return false;
    }
}

std::uint64_t kvCompressionMemoryUsage()
{
    lzma_options_lzma options;
    lzma_filter filters[3];
    if (!encoderFilters(options, filters))
        return 0;
    const std::uint64_t usage = lzma_raw_encoder_memusage(filters);
    return usage != UINT64_MAX ? usage : 0;
}

bool kvDecompressString(const std::string& stream, std::string& output)
{
    output.clear();
    bool stored = false;
    if (!kvReadCompressionFlag(stream, stored))
        return false;
    try {
        if (stored) {
            output.assign(stream, 1, std::string::npos);
            return true;
        }
        if (stream.size() < 1 + kvLzmaRamHeaderSize)
            return false;
        const unsigned char* header = bytesOf(stream, 1);
        // 0: plain LZMA data, 1: x86-converted; LzmaRam knows no other converter.
        if (header[0] > kvBranchConverterX86)
            return false;
        unsigned int properties = header[1];
        if (properties >= 9 * 5 * 5)
            return false;
        lzma_options_lzma options;
        if (lzma_lzma_preset(&options, 6))
            return false;
        options.lc = properties % 9;
        properties /= 9;
        options.lp = properties % 5;
        options.pb = properties / 5;
        std::uint64_t uncompressedSize = 0;
        for (int index = 0; index < 8; ++index)
            uncompressedSize |= static_cast<std::uint64_t>(header[6 + index]) << (8 * index);
        if (uncompressedSize > UINT32_MAX)
            return false;

        // LzmaRam decoders ignore the dictionary field: a match may reach back over all the data decoded so
        // far, so the announced size is the only bound. Memory follows what really decodes: start small, and
        // try again with a larger dictionary only after the data has outgrown the present one.
        const std::uint64_t neededDictionary = std::max<std::uint64_t>(LZMA_DICT_SIZE_MIN, uncompressedSize);
        std::uint64_t decoderDictionary = std::min(neededDictionary, kvFirstDecoderDictionary);
        const unsigned char* data = header + kvLzmaRamHeaderSize;
        const std::size_t dataSize = stream.size() - 1 - kvLzmaRamHeaderSize;
        for (;;) {
            options.dict_size = static_cast<std::uint32_t>(decoderDictionary);
            const kvDecodeResult result =
                decodeRaw(data, dataSize, header[0] == kvBranchConverterX86, options, uncompressedSize, output);
            if (result == kvDecodeResult::decoded)
                return true;
            if (result == kvDecodeResult::failed || decoderDictionary >= neededDictionary)
                break;
            // Doubled, and at least what has come out, so each try reaches further than the one before.
            decoderDictionary = std::min(neededDictionary,
                                         std::max<std::uint64_t>(decoderDictionary * 2, output.size()));
        }
        output.clear();
        return false;
    } catch (const std::exception&) {
        output.clear();
        return false;
    }
}

bool kvReadCompressionFlag(const std::string& stream, bool& stored)
{
    if (stream.empty())
        return false;
    const unsigned char flag = static_cast<unsigned char>(stream[0]);
    if (flag != kvCodecFlagCompressed && flag != kvCodecFlagStored)
        return false;
    stored = flag == kvCodecFlagStored;
    return true;
}

bool kvHasCompressionFlag(const std::string& stream)
{
    bool stored = false;
    return kvReadCompressionFlag(stream, stored);
}

} // namespace kvnPkg
} // namespace KV
