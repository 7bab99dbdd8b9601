// LZMA string codec: stream layout, round trips, streams of other LzmaRam writers, and refused input.
#include "package/kvLzmaStringCodec.h"

#include <gtest/gtest.h>
#include <lzma.h>

#include <cstdint>
#include <cstdlib>
#include <new>
#include <random>
#include <string>
#include <thread>

using namespace KV::kvnPkg;

// The largest single allocation made through operator new, to see what a decoder reserves.
namespace {
// Raised by the replaced operator new below and set back to zero by the test that measures. It is
// a plain variable, so threads that allocate at the same time would race on it; the test that
// starts threads joins each one before it goes on.
std::size_t largestAllocation = 0;
}

// Replaces the global operator new for the whole program this file is linked into, not just for
// these tests. Memory that C code takes straight from malloc does not pass through here and is not
// measured.
void* operator new(std::size_t size)
{
    if (size > largestAllocation)
        largestAllocation = size;
    // A request for zero bytes becomes one byte: malloc(0) may return null, which would be taken
    // for a lack of memory, while operator new has to return a real pointer.
    if (void* block = std::malloc(size ? size : 1))
        return block;
    throw std::bad_alloc();
}

void operator delete(void* block) noexcept
{
    std::free(block);
}

// The compiler may pick this sized form when it knows the size of the object. Both forms must end
// in free, because the blocks come from malloc.
void operator delete(void* block, std::size_t) noexcept
{
    std::free(block);
}

namespace {

std::string randomBytes(std::size_t size, unsigned seed)
{
    // The standard fixes the output of mt19937, so one seed gives the same bytes on every run and
    // platform, and a failing case can be repeated.
    std::mt19937 generator(seed);
    std::string bytes(size, '\0');
    for (char& byte : bytes)
        byte = static_cast<char>(generator() & 0xFF);
    return bytes;
}

// Text, runs, x86-like call instructions and some noise.
std::string mixedBytes(std::size_t size, unsigned seed)
{
    std::mt19937 generator(seed);
    std::string bytes;
    bytes.reserve(size);
    // The pieces differ in length and the last one usually overshoots the size, so the resize
    // after the loop cuts the result to the exact length, perhaps in the middle of a piece.
    while (bytes.size() < size) {
        switch (generator() % 4) {
        case 0:
            bytes += "<scene name=\"marker\" tracking=\"on\"/>\n";
            break;
        case 1:
            // A run of 0 to 199 equal bytes with a value from 0 to 3. A length of 0 adds nothing
            // and the loop simply draws again.
            bytes.append(generator() % 200, static_cast<char>(generator() % 4));
            break;
        case 2: {
            // The target stays below 65536, so the top byte of the operand is 0. The x86 converter
            // only rewrites operands whose top byte is 0x00 or 0xFF, so these calls give it work.
            // A target of 0x1234 is written as E8 34 12 00 00.
            const std::uint32_t target = generator() % 65536;
            bytes += '\xE8';
            for (int shift = 0; shift < 32; shift += 8)
                bytes += static_cast<char>((target >> shift) & 0xFF);
            break;
        }
        default:
            bytes += randomBytes(16, generator());
        }
    }
    bytes.resize(size);
    return bytes;
}

// Offset plus count must lie inside the string, as nothing is checked here, and count may be at
// most 8. The bytes 00 00 80 00 give 0x800000, which is 8 MiB. The cast to unsigned char comes
// before the widening, because a negative char would otherwise set all the higher bits of the
// value.
std::uint64_t readLittleEndian(const std::string& bytes, std::size_t offset, int count)
{
    std::uint64_t value = 0;
    for (int index = 0; index < count; ++index)
        value |= static_cast<std::uint64_t>(static_cast<unsigned char>(bytes[offset + index])) << (8 * index);
    return value;
}

// Overwrites bytes in place and never grows the string, so the field must already exist. Bits of
// the value above the field are dropped.
void writeLittleEndian(std::string& bytes, std::size_t offset, int count, std::uint64_t value)
{
    for (int index = 0; index < count; ++index)
        bytes[offset + index] = static_cast<char>((value >> (8 * index)) & 0xFF);
}

// The defaults match the header fields of this codec's own streams: converter on, lc 3, lp 0, pb 2
// and 8 MiB. A test therefore changes only what it is about. The preset sets the effort of the
// encoder and is not recorded in the header.
struct ForeignSettings {
    bool branchConverter = true;
    bool endMarker = false;
    std::uint32_t lc = 3, lp = 0, pb = 2;
    std::uint32_t dictionarySize = 8u << 20;
    std::uint32_t preset = 1;
};

// A codec stream as another LzmaRam writer could make it, straight from liblzma.
std::string foreignStream(const std::string& input, const ForeignSettings& settings)
{
    lzma_options_lzma options;
    // The preset fills the whole structure, so it has to come before the single fields are
    // overwritten.
    lzma_lzma_preset(&options, settings.preset);
    options.lc = settings.lc;
    options.lp = settings.lp;
    options.pb = settings.pb;
    options.dict_size = settings.dictionarySize;
    options.ext_flags = settings.endMarker ? LZMA_LZMA1EXT_ALLOW_EOPM : 0;
    // Room for the converter, LZMA and the terminator. The encoder passes data through the filters
    // in array order, so the converter has to stand before LZMA, which must be last.
    lzma_filter filters[3];
    int count = 0;
    if (settings.branchConverter)
        filters[count++] = {LZMA_FILTER_X86, nullptr};
    // In liblzma the plain LZMA1 raw encoder ends its data with a marker, while LZMA1EXT leaves it
    // out unless ext_flags allows it. That is why the choice of marker changes the filter id.
    filters[count++] = {settings.endMarker ? LZMA_FILTER_LZMA1 : LZMA_FILTER_LZMA1EXT, &options};
    filters[count] = {LZMA_VLI_UNKNOWN, nullptr};
    // The one-call encoder fails when its output does not fit, so the buffer has room for data
    // that grows. An input of 200000 bytes gets 304096, and an empty one still gets 4096.
    std::string encoded(input.size() + input.size() / 2 + 4096, '\0');
    std::size_t position = 0;
    // EXPECT is used because ASSERT returns without a value and does not compile in a function
    // that returns a string.
    EXPECT_EQ(lzma_raw_buffer_encode(filters, nullptr, reinterpret_cast<const std::uint8_t*>(input.data()),
                                     input.size(), reinterpret_cast<std::uint8_t*>(&encoded[0]), &position,
                                     encoded.size()),
              LZMA_OK);
    encoded.resize(position);
    std::string stream(15, '\0');
    stream[1] = settings.branchConverter ? 1 : 0;
    // Packs the three settings into one byte. With pb 2, lp 0 and lc 3 this is (2 * 5 + 0) * 9 + 3
    // = 93; with pb 0, lp 2 and lc 0 it is 18.
    stream[2] = static_cast<char>((settings.pb * 5 + settings.lp) * 9 + settings.lc);
    writeLittleEndian(stream, 3, 4, settings.dictionarySize);
    writeLittleEndian(stream, 7, 8, input.size());
    return stream + encoded;
}

// Decodes the LZMA data of one of our streams strictly: no end marker allowed.
bool decodesWithoutEndMarker(const std::string& stream, std::string& output)
{
    lzma_options_lzma options;
    // Preset 6 means lc 3, lp 0, pb 2 and an 8 MiB dictionary, the values this codec writes. The
    // header's own properties are not read here, so this helper suits only streams made with those
    // settings.
    lzma_lzma_preset(&options, 6);
    const std::uint64_t size = readLittleEndian(stream, 7, 8);
    // Without a marker the decoder knows the end only from this size. Clearing ext_flags then
    // makes it refuse a marker if one follows.
    lzma_set_ext_size(options, size);
    options.ext_flags = 0;
    // liblzma wants the filters in encoder order for decoding too, so the converter is listed
    // first although it is undone last.
    const lzma_filter filters[] = {
        {LZMA_FILTER_X86, nullptr}, {LZMA_FILTER_LZMA1EXT, &options}, {LZMA_VLI_UNKNOWN, nullptr}};
    output.assign(size, '\0');
    std::size_t inPosition = 0;
    std::size_t outPosition = 0;
    const lzma_ret result = lzma_raw_buffer_decode(
        filters, nullptr, reinterpret_cast<const std::uint8_t*>(stream.data()) + 15, &inPosition,
        stream.size() - 15, reinterpret_cast<std::uint8_t*>(&output[0]), &outPosition, output.size());
    // All input must be used up as well, so that stray bytes behind the data count as a failure.
    return result == LZMA_OK && outPosition == size && inPosition == stream.size() - 15;
}

} // namespace

TEST(LzmaStringCodecTest, EveryInputComesBackFromItsStream)
{
    struct Case {
        const char* name;
        std::string input;
        bool stored;
    };
    // The stored form costs one byte more than the input, a compressed stream at least its 15
    // header bytes. Fourteen equal bytes are stored in 15, which no compressed stream can beat.
    // The short text has 47 bytes, so its compressed data may take at most 32 to stay below 48.
    const Case cases[] = {
        {"empty", "", true},
        {"one byte", "a", true},
        {"fourteen equal bytes", std::string(14, 'a'), true},
        {"short text", "hello hello hello hello hello hello hello hello", false},
        {"zeros", std::string(1000, '\0'), false},
        {"run", std::string(100000, 'x'), false},
        {"random", randomBytes(5000, 1), true},
        {"mixed", mixedBytes(300000, 2), false},
        {"larger than the dictionary", mixedBytes(9u << 20, 3), false},
    };
    for (const Case& testCase : cases) {
        std::string stream;
        ASSERT_TRUE(kvCompressString(testCase.input, stream, 0)) << testCase.name;
        bool stored = false;
        ASSERT_TRUE(kvReadCompressionFlag(stream, stored)) << testCase.name;
        EXPECT_EQ(stored, testCase.stored) << testCase.name;
        if (stored) {
            EXPECT_EQ(stream.size(), testCase.input.size() + 1) << testCase.name;
        } else {
            EXPECT_LT(stream.size(), testCase.input.size() + 1) << testCase.name;
        }
        // The old content shows that decoding replaces the output and does not append to it.
        std::string decoded = "junk";
        ASSERT_TRUE(kvDecompressString(stream, decoded)) << testCase.name;
        // Compared inside EXPECT_TRUE so that a mismatch does not print megabytes of binary data.
        EXPECT_TRUE(decoded == testCase.input) << testCase.name;
    }
}

TEST(LzmaStringCodecTest, AnEncoderKeptFromEarlierCallsWritesWhatAFreshOneWrites)
{
    // The random input runs the encoder out of room half-way, so the next call starts on a stopped stream.
    const std::string inputs[] = {mixedBytes(300000, 1), randomBytes(70000, 2), mixedBytes(2000, 3),
                                  std::string(5000, 'a'), mixedBytes(300000, 1)};
    // The last input repeats the first, so the kept encoder meets the same data again after a
    // stopped stream, a small input and a plain run.
    for (const std::string& input : inputs) {
        // Each thread starts with an encoder of its own.
        std::string fresh;
        // The join has to come before fresh is read. The thread's return value is not looked at,
        // but a failed call would show up in the comparison with kept.
        std::thread([&] { kvCompressString(input, fresh); }).join();
        std::string kept;
        ASSERT_TRUE(kvCompressString(input, kept));
        EXPECT_TRUE(kept == fresh) << input.size();
    }
}

TEST(LzmaStringCodecTest, EmptyAndIncompressibleInputsAreStored)
{
    std::string stream;
    ASSERT_TRUE(kvCompressString("", stream, 0));
    EXPECT_EQ(stream, "\x01");
    const std::string random = randomBytes(3000, 7);
    ASSERT_TRUE(kvCompressString(random, stream, 0));
    EXPECT_EQ(stream, "\x01" + random);
}

TEST(LzmaStringCodecTest, CompressedStreamHasTheLzmaRamLayout)
{
    const std::string input = std::string(50000, 'q') + mixedBytes(20000, 4);
    std::string stream;
    ASSERT_TRUE(kvCompressString(input, stream, 0));
    // An ASSERT, because the lines below index into the header and must not run on a shorter
    // stream.
    ASSERT_GT(stream.size(), 15u);
    EXPECT_EQ(stream[0], '\x00');                          // compressed
    EXPECT_EQ(stream[1], '\x01');                          // x86 branch converter applied
    EXPECT_EQ(static_cast<unsigned char>(stream[2]), 93);  // lc 3, lp 0, pb 2
    EXPECT_EQ(readLittleEndian(stream, 3, 4), 8u << 20);   // dictionary
    EXPECT_EQ(readLittleEndian(stream, 7, 8), input.size());
    // LzmaRam data carries no end marker: a strict decoder reads it to the last byte.
    std::string decoded;
    // The decoder here is liblzma itself and not the codec under test, so an error made alike in
    // both directions of the codec would still be noticed.
    ASSERT_TRUE(decodesWithoutEndMarker(stream, decoded));
    EXPECT_TRUE(decoded == input);
}

TEST(LzmaStringCodecTest, OffsetSelectsTheTail)
{
    const std::string input = "12345" + std::string(4000, 'z');
    std::string stream;
    std::string decoded;
    ASSERT_TRUE(kvCompressString(input, stream, 5));
    ASSERT_TRUE(kvDecompressString(stream, decoded));
    EXPECT_EQ(decoded, std::string(4000, 'z'));
    // An offset equal to the size is valid and selects an empty tail, which is stored as the flag
    // byte alone. One position further is an error, and the output is emptied as well.
    ASSERT_TRUE(kvCompressString(input, stream, input.size()));
    EXPECT_EQ(stream, "\x01");
    stream = "junk";
    EXPECT_FALSE(kvCompressString(input, stream, input.size() + 1));
    EXPECT_TRUE(stream.empty());
}

TEST(LzmaStringCodecTest, StreamsOfOtherLzmaRamWritersDecode)
{
    const std::string input = mixedBytes(200000, 5);
    struct Case {
        const char* name;
        ForeignSettings settings;
    };
    ForeignSettings withEndMarker;
    withEndMarker.endMarker = true;
    ForeignSettings withoutConverter;
    withoutConverter.branchConverter = false;
    ForeignSettings otherProperties;
    // These settings give the properties byte 18 instead of 93, so a decoder that assumed the
    // usual values would fail. liblzma requires lc + lp to be at most 4.
    otherProperties.lc = 0;
    otherProperties.lp = 2;
    otherProperties.pb = 0;
    otherProperties.dictionarySize = 1u << 20;
    otherProperties.endMarker = true;
    ForeignSettings smallDictionary;
    // 4096 is the smallest dictionary liblzma accepts, far below the 200000 input bytes, so
    // matches in this stream reach back only a short way.
    smallDictionary.dictionarySize = 4096;
    const Case cases[] = {
        {"end marker", withEndMarker},
        {"no branch converter", withoutConverter},
        {"other properties", otherProperties},
        {"small dictionary", smallDictionary},
    };
    for (const Case& testCase : cases) {
        std::string decoded;
        ASSERT_TRUE(kvDecompressString(foreignStream(input, testCase.settings), decoded)) << testCase.name;
        EXPECT_TRUE(decoded == input) << testCase.name;
    }
}

TEST(LzmaStringCodecTest, DictionaryLargerThanOursDecodesMatchesFarBack)
{
    // The second random block can only be copied from 9 MiB back, beyond the 8 MiB this encoder uses.
    const std::string block = randomBytes(64u << 10, 6);
    // The second block starts 9 MiB + 64 KiB = 9502720 bytes after the first. The zeros between
    // them shrink to almost nothing.
    const std::string input = block + std::string(9u << 20, '\0') + block;
    ForeignSettings settings;
    settings.dictionarySize = 16u << 20;
    const std::string stream = foreignStream(input, settings);
    // Without the far match both random blocks would be in the stream, at least 128 KiB. The limit
    // is 80 KiB.
    ASSERT_LT(stream.size(), block.size() + (16u << 10));   // the far match was used
    std::string decoded;
    ASSERT_TRUE(kvDecompressString(stream, decoded));
    EXPECT_TRUE(decoded == input);
    // LzmaRam decoders check distances against the data decoded so far, never against the dictionary
    // field, so the same data decodes whatever that field says.
    for (const std::uint32_t field : {0u, 4096u, 1u << 20}) {
        // Only the header field changes. The data still holds a match that reaches back further
        // than each of the three sizes.
        std::string understated = stream;
        writeLittleEndian(understated, 3, 4, field);
        decoded.clear();
        ASSERT_TRUE(kvDecompressString(understated, decoded)) << field;
        EXPECT_TRUE(decoded == input) << field;
    }
}

TEST(LzmaStringCodecTest, MatchJustBeyondOurDictionaryDecodes)
{
    // The decoder stops a few bytes short of the match that needs more than its first 8 MiB of dictionary;
    // that must still lead to a larger dictionary rather than to a failure.
    const std::string block = randomBytes(4096, 9);
    ForeignSettings settings;
    settings.dictionarySize = 16u << 20;
    for (const std::size_t beyond : {1u, 3u, 6u}) {
        // The zeros are counted so that the second block begins at exactly 8 MiB + beyond. Its
        // match distances are therefore 8388609, 8388611 and 8388614.
        const std::string input = block + std::string((8u << 20) + beyond - block.size(), '\0') + block;
        const std::string stream = foreignStream(input, settings);
        ASSERT_LT(stream.size(), 2 * block.size()) << beyond;   // the far match was used
        std::string decoded;
        ASSERT_TRUE(kvDecompressString(stream, decoded)) << beyond;
        EXPECT_TRUE(decoded == input) << beyond;
    }
}

TEST(LzmaStringCodecTest, BadStreamsAreRefusedWithEmptyOutput)
{
    std::string good;
    ASSERT_TRUE(kvCompressString(mixedBytes(100000, 8), good, 0));
    // The changes below need a compressed stream: a stored one has no properties or size field to
    // spoil.
    ASSERT_EQ(good[0], '\x00');
    const std::uint64_t size = readLittleEndian(good, 7, 8);

    std::string longerAnnounced = good;
    // One byte more than the data yields, so decoding runs out of input. The opposite case, one
    // byte less, leaves data over when the announced size is reached.
    writeLittleEndian(longerAnnounced, 7, 8, size + 1);
    std::string shorterAnnounced = good;
    writeLittleEndian(shorterAnnounced, 7, 8, size - 1);
    std::string beyondThirtyTwoBits = good;
    // The low four bytes of the field become 0 and the fifth becomes 1, so a reader that kept only
    // 32 bits would see a size of 0.
    writeLittleEndian(beyondThirtyTwoBits, 7, 8, 0x100000000ull);
    std::string otherConverter = good;
    otherConverter[1] = 2;
    std::string badProperties = good;
    // The largest valid properties byte is (4 * 5 + 4) * 9 + 8 = 224, so 225 is the first one out
    // of range.
    badProperties[2] = static_cast<char>(225);
    std::string corrupt = good;
    // Starts behind the 15 header bytes, so the header stays valid and the refusal has to come
    // from the LZMA data, whose first byte must be 0.
    for (std::size_t index = 15; index < corrupt.size(); ++index)
        corrupt[index] = '\xFF';
    std::string flipped = good;
    // The exclusive or always changes the byte, whatever its value. The layout has no checksum, so
    // the damage can only show in the decoding itself.
    flipped[good.size() / 2] = static_cast<char>(flipped[good.size() / 2] ^ 0x40);

    struct Case {
        const char* name;
        std::string stream;
    };
    // Literals with zero bytes need an explicit length, or the string would end at the first one.
    // "\x02" and "abc" are separate literals because a, b and c are hex digits and would be read
    // as part of the escape. The 14-byte stream is one byte short of a full header.
    const Case cases[] = {
        {"empty", ""},
        {"flag 2", "\x02" "abc"},
        {"flag 0xFF", "\xFF"},
        {"flag 0 and 13 bytes", std::string("\x00\x01\x5D\x00\x00\x80\x00\x00\x00\x00\x00\x00\x00\x00", 14)},
        {"flag 0 alone", std::string(1, '\0')},
        {"truncated", good.substr(0, good.size() - 10)},
        {"header only", good.substr(0, 15)},
        {"longer announced", longerAnnounced},
        {"shorter announced", shorterAnnounced},
        {"size beyond 32 bits", beyondThirtyTwoBits},
        {"unknown branch converter", otherConverter},
        {"bad properties", badProperties},
        {"corrupt data", corrupt},
        {"one flipped bit", flipped},
    };
    for (const Case& testCase : cases) {
        std::string output = "junk";
        EXPECT_FALSE(kvDecompressString(testCase.stream, output)) << testCase.name;
        EXPECT_TRUE(output.empty()) << testCase.name;
    }
}

TEST(LzmaStringCodecTest, DecoderReservesOnlyWhatDecodes)
{
    // 4 GiB announced over a few hundred bytes of data: the output must never be sized for it.
    std::string stream;
    ASSERT_TRUE(kvCompressString(std::string(100000, 'a'), stream, 0));
    writeLittleEndian(stream, 3, 4, 0xFFFFFFFF);
    writeLittleEndian(stream, 7, 8, 0xFFFFFFFF);
    std::string output;
    // Reset only after the stream is built, so that the allocations of the encoder do not count.
    largestAllocation = 0;
    EXPECT_FALSE(kvDecompressString(stream, output));
    EXPECT_TRUE(output.empty());
    // The data really decodes to 100000 bytes before it runs out, so 1 MiB leaves room for a
    // growing buffer but not for one sized from the header.
    EXPECT_LT(largestAllocation, 1u << 20);
}

TEST(LzmaStringCodecTest, StoredStreamsGiveTheirBytes)
{
    std::string output = "junk";
    // The flag byte alone is a valid stream of an empty string. Only the return value tells this
    // empty output from that of a refused stream.
    ASSERT_TRUE(kvDecompressString("\x01", output));
    EXPECT_TRUE(output.empty());
    ASSERT_TRUE(kvDecompressString(std::string("\x01\x00z", 3), output));
    EXPECT_EQ(output, std::string("\x00z", 2));
}

TEST(LzmaStringCodecTest, FlagTestsAcceptOnlyZeroAndOne)
{
    struct Case {
        std::string stream;
        bool valid;
        bool stored;
    };
    // The flag tests look at the first byte and not at what follows: a lone zero byte passes here
    // although it is too short to decode.
    const Case cases[] = {
        {"", false, false},
        {std::string(1, '\0'), true, false},
        {"\x01", true, true},
        {"\x02", false, false},
        {"\x01" "abc", true, true},
    };
    for (const Case& testCase : cases) {
        // Starts as the opposite of the expected value, so the check below passes only if the call
        // really wrote it.
        bool stored = !testCase.stored;
        EXPECT_EQ(kvReadCompressionFlag(testCase.stream, stored), testCase.valid);
        if (testCase.valid) {
            EXPECT_EQ(stored, testCase.stored);
        }
        EXPECT_EQ(kvHasCompressionFlag(testCase.stream), testCase.valid);
    }
}
