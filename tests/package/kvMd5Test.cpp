// MD5: the RFC 1321 test suite, agreement with OpenSSL on many lengths and piece sizes, the digest
// conversions, and file digests with their failures.
#include "package/kvMd5.h"

#include "filemanager/kvFileBytes.h"
#include "platform/kvPlatformSystem.h"
#include "platform/kvPlatformTestFolder.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <random>
#include <string>

namespace KV {
namespace kvnPkg {
namespace {

// The high half of each byte comes first and the letters are lower case, so the result can be
// compared directly with the digests written out in the tests.
std::string hexOf(const unsigned char* bytes, std::size_t length)
{
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    for (std::size_t index = 0; index < length; ++index) {
        hex += digits[bytes[index] >> 4];
        hex += digits[bytes[index] & 0xF];
    }
    return hex;
}

// Our digest of the bytes, fed in pieces of the given sizes (cycled; 0 means all at once).
std::string md5Of(const std::string& bytes, const std::vector<std::size_t>& pieces = {0})
{
    kvcMd5Context context;
    kvcMd5Context::init(context);
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    std::size_t position = 0;
    for (std::size_t piece = 0; position < bytes.size(); ++piece) {
        std::size_t length = pieces[piece % pieces.size()];
        // A size of 0 takes everything that is left, and a piece longer than the rest is cut to
        // it. With pieces {55, 56}, 100 bytes are fed as 55 and then 45.
        if (length == 0 || length > bytes.size() - position)
            length = bytes.size() - position;
        kvcMd5Context::update(context, data + position, length);
        position += length;
    }
    unsigned char digest[kvMd5DigestLength];
    kvcMd5Context::final(context, digest);
    return hexOf(digest, sizeof digest);
}

std::string opensslMd5Of(const std::string& bytes)
{
    // EVP_MAX_MD_SIZE is large enough for every digest OpenSSL has; length then says how many
    // bytes MD5 filled. If the call fails, length stays 0 and the empty text matches no digest.
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EXPECT_EQ(EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_md5(), nullptr), 1);
    return hexOf(digest, length);
}

// Takes the generator by reference, so each call continues the sequence and gives new bytes,
// unlike a helper that starts again from a seed.
std::string randomBytes(std::mt19937& random, std::size_t size)
{
    std::string bytes(size, '\0');
    for (char& byte : bytes)
        byte = static_cast<char>(random() & 0xFF);
    return bytes;
}

TEST(Md5, RfcTestSuite)
{
    // The last two messages need two blocks: 62 bytes leave no room in 64 for the padding byte and
    // the 8-byte length, and 80 bytes are longer than one block. Up to 55 bytes fit into one.
    const struct {
        std::string message;
        const char* digest;
    } cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    for (const auto& testCase : cases) {
        EXPECT_EQ(md5Of(testCase.message), testCase.digest) << testCase.message;
        // Single bytes make the context collect each block across many calls instead of taking it
        // whole.
        EXPECT_EQ(md5Of(testCase.message, {1}), testCase.digest) << testCase.message;
    }
}

TEST(Md5, AgreesWithOpenSslOnEveryLengthUpTo300)
{
    std::mt19937 random(1321);
    for (std::size_t length = 0; length <= 300; ++length) {
        const std::string bytes = randomBytes(random, length);
        const std::string expected = opensslMd5Of(bytes);
        EXPECT_EQ(md5Of(bytes), expected) << length;
        // Piece sizes from 1 to 70 lie on both sides of the 64-byte block, so pieces end before,
        // at and behind a block boundary.
        EXPECT_EQ(md5Of(bytes, {1 + random() % 70, 1 + random() % 70}), expected) << length;
    }
}

TEST(Md5, AgreesWithOpenSslOnMebibytesFedInOddPieces)
{
    std::mt19937 random(64);
    // The 17 extra bytes leave an incomplete block at the end for final to pad.
    const std::string bytes = randomBytes(random, (3 << 20) + 17);
    const std::string expected = opensslMd5Of(bytes);
    // The sizes aim at block edges. 1 and 63 fill a block exactly, 4097 is 64 blocks and one byte,
    // so the buffered rest grows by one with each call, and 55 to 57 and 119 to 121 surround the
    // lengths at which padding needs another block.
    for (const std::vector<std::size_t>& pieces :
         {std::vector<std::size_t>{0}, {1, 63, 64, 65}, {4097}, {55, 56, 57, 119, 120, 121}, {65537, 3}})
        EXPECT_EQ(md5Of(bytes, pieces), expected) << pieces.front();
}

TEST(Md5, FinalZeroesTheContextAndASecondFinalHashesFromZero)
{
    kvcMd5Context context;
    kvcMd5Context::init(context);
    kvcMd5Context::update(context, reinterpret_cast<const unsigned char*>("secret"), 6);
    unsigned char digest[kvMd5DigestLength];
    kvcMd5Context::final(context, digest);
    const auto* bytes = reinterpret_cast<const unsigned char*>(&context);
    // Compares the raw memory of the context, so the test also fixes its size at 88 bytes. That is
    // the sum of 16 bytes of state, an 8-byte length and a 64-byte block.
    EXPECT_EQ(std::string(bytes, bytes + sizeof context), std::string(88, '\0'));

    // The zeroed context lacks MD5's starting values, so this call hashes no bytes from a state of
    // zeros. A context must go through init again before it can give a real MD5 digest.
    kvcMd5Context::final(context, digest);
    EXPECT_EQ(hexOf(digest, sizeof digest), "b0e641c998cc3eae6fa2f8726d98cddd");  // not the digest of ""
}

TEST(Md5, DigestBytesRoundTrip)
{
    unsigned char digest[kvMd5DigestLength];
    ASSERT_TRUE(kvMd5DigestFromHex("900150983cd24fb0d6963f7d28e17f72", digest));
    std::string bytes;
    kvMd5DigestToString(digest, bytes);
    EXPECT_EQ(bytes.size(), 16u);
    EXPECT_EQ(static_cast<unsigned char>(bytes[0]), 0x90);
    // Zeroed first, so the digest compared below can only come from the conversion.
    unsigned char back[kvMd5DigestLength] = {};
    ASSERT_TRUE(kvMd5DigestFromString(bytes, back));
    EXPECT_EQ(hexOf(back, 16), "900150983cd24fb0d6963f7d28e17f72");
    // The raw form must have exactly 16 bytes; 15 and 17 are both refused.
    EXPECT_FALSE(kvMd5DigestFromString(bytes.substr(1), back));
    EXPECT_FALSE(kvMd5DigestFromString(bytes + "x", back));
}

TEST(Md5, DigestFromHexReadsPairsAsAHexExtractionDoes)
{
    const std::string digits = "900150983cd24fb0d6963f7d28e17f72";
    // Each pair of characters is read as a number of its own. " 9" and "9z" both give 9, "+f"
    // gives 15 and "-0" gives 0, while "-1", "zz" and two spaces are refused. Junk is thus
    // accepted after a digit but not in place of one, and the whole text must have 32 characters.
    const struct {
        const char* name;
        std::string text;
        bool accepted;
        int firstBytes[3];  // the first three bytes when accepted
    } cases[] = {
        {"Lower", digits, true, {0x90, 0x01, 0x50}},
        {"Upper", "900150983CD24FB0D6963F7D28E17F72", true, {0x90, 0x01, 0x50}},
        {"LeadingSpace", " 90150983cd24fb0d6963f7d28e17f72", true, {0x09, 0x01, 0x50}},
        {"PlusSign", "+f0150983cd24fb0d6963f7d28e17f72", true, {0x0F, 0x01, 0x50}},
        {"DigitThenJunk", "9z0150983cd24fb0d6963f7d28e17f72", true, {0x09, 0x01, 0x50}},
        {"MinusZero", "-00150983cd24fb0d6963f7d28e17f72", true, {0x00, 0x01, 0x50}},
        {"Negative", "-10150983cd24fb0d6963f7d28e17f72", false, {}},
        {"NoDigitAtFourAndFive", "9001zz983cd24fb0d6963f7d28e17f72", false, {}},
        {"TwoSpaces", "  0150983cd24fb0d6963f7d28e17f72", false, {}},
        {"Short", digits.substr(1), false, {}},
        {"Long", digits + "0", false, {}},
    };
    for (const auto& testCase : cases) {
        unsigned char digest[kvMd5DigestLength] = {};
        EXPECT_EQ(kvMd5DigestFromHex(testCase.text, digest), testCase.accepted) << testCase.name;
        // For refused text only the return value is checked, so callers should not count on what
        // the digest then holds.
        if (testCase.accepted) {
            for (int index = 0; index < 3; ++index)
                EXPECT_EQ(digest[index], testCase.firstBytes[index]) << testCase.name << index;
        }
    }
}

class Md5FileTest : public kvnTest::kvcTempFolderTest {};

TEST_F(Md5FileTest, DigestOfAFileIsTheDigestOfItsBytes)
{
    std::mt19937 random(7);
    // Lengths of nothing, one byte below 16 KiB, exactly 16 KiB, and 50000 = 3 * 16384 + 848. The
    // casts give the list one common type, which the loop needs to deduce it.
    for (const std::size_t size : {std::size_t(0), std::size_t(16383), std::size_t(16384), std::size_t(50000)}) {
        const std::string bytes = randomBytes(random, size);
        writeFile("data.bin", bytes);
        kvcMd5Context context;
        kvcMd5Context::init(context);
        // The call only feeds the file into the context and returns 0 on success. The caller has
        // to run init before it and final after it.
        EXPECT_EQ(kvMd5File(context, nativeFolder_.string() + "/data.bin"), 0);
        unsigned char digest[kvMd5DigestLength];
        kvcMd5Context::final(context, digest);
        EXPECT_EQ(hexOf(digest, sizeof digest), opensslMd5Of(bytes)) << size;
    }
}

TEST_F(Md5FileTest, MissingFileThrowsTheOpenText)
{
    const std::string path = nativeFolder_.string() + "/missing.bin";
    kvcMd5Context context;
    kvcMd5Context::init(context);
    try {
        kvMd5File(context, path);
        FAIL() << "no exception";
    } catch (const std::string& text) {
        const std::string ending = "Cannot open input file : " + path;
        // There must be something in front of the ending. An empty prefix would be found at
        // position 0 of the program below and fail the last check for the wrong reason.
        ASSERT_GT(text.size(), ending.size());
        EXPECT_EQ(text.substr(text.size() - ending.size()), ending);

        // The prefix in front of it is put together at run time.
        const std::string prefix = text.substr(0, text.size() - ending.size());
        std::wstring executable;
        ASSERT_TRUE(kvnPlatform::kvExecutablePath(executable));
        std::string program;
        ASSERT_TRUE(kvReadWholeFile(executable, program, L"rb"));
        // The test reads its own executable and expects the prefix not to be in it as plain text.
        // For the same reason the prefix must not be written out in this test: the literal would
        // end up in the program and be found.
        EXPECT_EQ(program.find(prefix), std::string::npos) << prefix;
    }
}

TEST(Md5File, ReadErrorIsReportedNotTakenForTheEnd)
{
    // Reading this process's memory at offset 0 fails with an I/O error on Linux.
    kvcMd5Context context;
    kvcMd5Context::init(context);
    try {
        // Opening this path works and only the read fails, as nothing is mapped at address 0. A
        // loop that took the failed read for the end of the file would return 0 and leave the
        // context as if the file were empty.
        kvMd5File(context, "/proc/self/mem");
        FAIL() << "no exception";
    } catch (const std::string& text) {
        // Searched for anywhere in the text and not only at its start, so a prefix in front of it
        // is allowed. What stands between the brackets is left open, apart from the closing one.
        EXPECT_NE(text.find("Cannot read input file : /proc/self/mem ("), std::string::npos) << text;
        EXPECT_EQ(text.back(), ')');
    }
}

} // namespace
} // namespace kvnPkg
} // namespace KV
