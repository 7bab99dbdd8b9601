// Tests of crypt method version 25: header, round trips, the outputs after each failure, the size limit of
// its container, the file forms, and the layout of a protected blob as the packager grips it.
#include "package/kvCryptMethod25.h"

#include "filemanager/kvFileBytes.h"
#include "package/kvCryptMethodDictionary.h"
#include "package/kvKeyMaterial.h"
#include "package/kvLzmaStringCodec.h"
#include "package/kvPkgGripMethodCryptMethodDictionnared.h"
#include "package/kvPkgItemHeader.h"
#include "package/kvRsaBlockCipher.h"
#include "package/kvTestRsaKeys.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <random>
#include <string>

namespace KV {
namespace kvnPkg {
namespace {

using kvnTest::kvOtherTestKeyPair;
using kvnTest::kvTestKeyPair;

// Follows data through crypt method 25 in both directions: encrypting compresses the input, cuts
// the stream into RSA blocks made with the private key and puts a header in front, and decrypting
// checks the header, opens the blocks with the public key and decompresses. The header is 36
// bytes: a tag of 4, a constant of 16 and a key id of 16. Several tests damage one stage at a time
// and check what is left in the output string, which depends on how far the call got. The last
// test registers the method in the shared dictionary and checks the blob that the packager builds
// around it.
constexpr std::size_t headerSize = 36;
// Each encrypted block carries at most 117 bytes of the compressed stream, so the output grows in
// steps of 128.
constexpr std::size_t blockSize = 128;

std::string keyId()
{
    std::string id;
    kvCryptMethod25KeyId(id);
    return id;
}

// The generator's sequence is fixed by the C++ standard, so a seed gives the same bytes on every
// run. Such bytes hardly compress, which makes the stream span many blocks.
std::string randomBytes(std::size_t length, unsigned seed)
{
    std::mt19937 random(seed);
    std::string bytes(length, '\0');
    for (char& byte : bytes)
        byte = static_cast<char>(random() & 0xFF);
    return bytes;
}

// Repeats one sentence past the wanted length and then cuts it, which gives input that compresses
// very well.
std::string textBytes(std::size_t length)
{
    std::string text;
    while (text.size() < length)
        text += "The scenario shows a marker, a camera and a light. ";
    text.resize(length);
    return text;
}

// The input is a function and not a string, so large inputs are built when a test runs rather than
// when the table is registered.
struct RoundTripCase {
    const char* name;
    std::string (*input)();
    std::size_t expectedSize;  // 0: any whole number of blocks
};

class CryptMethod25RoundTrip : public ::testing::TestWithParam<RoundTripCase> {};

TEST_P(CryptMethod25RoundTrip, DecryptGivesTheInputBack)
{
    const std::string input = GetParam().input();
    std::string encrypted;
    ASSERT_TRUE(kvCryptMethod25Encrypt(input, 0, keyId(), kvTestKeyPair().privateKeyText, encrypted));
    ASSERT_GT(encrypted.size(), headerSize);
    EXPECT_EQ((encrypted.size() - headerSize) % blockSize, 0u);
    if (GetParam().expectedSize != 0) {
        EXPECT_EQ(encrypted.size(), GetParam().expectedSize);
    }

    // The old content shows that decrypting replaces the output instead of appending to it.
    std::string decrypted = "stale";
    ASSERT_TRUE(kvCryptMethod25Decrypt(encrypted, 0, keyId(), kvTestKeyPair().publicKeyText, decrypted));
    EXPECT_EQ(decrypted, input);
}

// Even an empty input takes one block, 36 + 128 = 164 bytes. A thousand zero bytes give the same
// size, because they compress to no more than 117 bytes.
INSTANTIATE_TEST_SUITE_P(
    Inputs, CryptMethod25RoundTrip,
    ::testing::Values(RoundTripCase{"Empty", [] { return std::string(); }, headerSize + blockSize},
                      RoundTripCase{"OneByte", [] { return std::string("x"); }, headerSize + blockSize},
                      RoundTripCase{"ThousandZeros", [] { return std::string(1000, '\0'); }, headerSize + blockSize},
                      RoundTripCase{"Random5000", [] { return randomBytes(5000, 7); }, 0},
                      RoundTripCase{"Text300k", [] { return textBytes(300000); }, 0},
                      RoundTripCase{"ZeroBytesInside", [] { return std::string("a\0b\0\0c", 6); }, 0}),
    [](const ::testing::TestParamInfo<RoundTripCase>& info) { return std::string(info.param.name); });

TEST(CryptMethod25, EmptyInputEncryptsTheOneByteStoredStream)
{
    std::string encrypted;
    ASSERT_TRUE(kvCryptMethod25Encrypt("", 0, keyId(), kvTestKeyPair().privateKeyText, encrypted));
    kvRsaKey* key = kvReadRsaPublicKeyPem(kvTestKeyPair().publicKeyText);
    std::string codecStream;
    // Opens the blocks directly, starting behind the header, to see the stream before it is
    // decompressed.
    ASSERT_TRUE(kvRsaPublicDecryptBlocks(key, encrypted, codecStream, headerSize, std::string::npos, false));
    EXPECT_EQ(codecStream, std::string(1, '\x01'));
}

TEST(CryptMethod25, OffsetSkipsTheFirstBytesOfTheInput)
{
    const std::string input = textBytes(2000);
    std::string encrypted;
    // The offset applies to the plain input only: the result still begins with its header, so it
    // is decrypted from offset 0.
    ASSERT_TRUE(kvCryptMethod25Encrypt(input, 5, keyId(), kvTestKeyPair().privateKeyText, encrypted));
    std::string decrypted;
    ASSERT_TRUE(kvCryptMethod25Decrypt(encrypted, 0, keyId(), kvTestKeyPair().publicKeyText, decrypted));
    EXPECT_EQ(decrypted, input.substr(5));
}

TEST(CryptMethod25, DecryptFindsTheDataAtItsOffset)
{
    const std::string input = randomBytes(700, 3);
    std::string encrypted;
    ASSERT_TRUE(kvCryptMethod25Encrypt(input, 0, keyId(), kvTestKeyPair().privateKeyText, encrypted));
    // Ten bytes in front move the header to offset 10, which is where decrypting is told to look.
    const std::string prefixed = "0123456789" + encrypted;
    std::string decrypted;
    ASSERT_TRUE(kvCryptMethod25Decrypt(prefixed, 10, keyId(), kvTestKeyPair().publicKeyText, decrypted));
    EXPECT_EQ(decrypted, input);
    // At offset 0 the check finds "0123" where the tag belongs.
    EXPECT_FALSE(kvCryptMethod25CheckHeader(prefixed, 0, keyId()));
}

TEST(CryptMethod25, HeaderHoldsTagConstantAndKeyId)
{
    // Text already in the string must survive, because writing the header appends to it.
    std::string header = "in front";
    ASSERT_TRUE(kvCryptMethod25WriteHeader(header, keyId()));
    std::string tag;
    std::string constant;
    kvCryptTag(tag);
    kvCryptMethod25Constant(constant);
    EXPECT_EQ(header, "in front" + tag + constant + keyId());
    EXPECT_EQ(kvCryptMethod25HeaderSize(), headerSize);
}

struct KeyIdCase {
    std::size_t length;
    bool accepted;
};

class CryptMethod25KeyIdLength : public ::testing::TestWithParam<KeyIdCase> {};

// The id here is a run of one letter and not the method's own, so writing and encrypting judge a
// key id by its length alone. Comparing it with the data is left to the check on the reading side.
TEST_P(CryptMethod25KeyIdLength, OnlySixteenBytesMakeAHeader)
{
    const std::string id(GetParam().length, 'k');
    std::string header = "kept";
    EXPECT_EQ(kvCryptMethod25WriteHeader(header, id), GetParam().accepted);
    // The 4 is the length of "kept": a refused id adds nothing, and an accepted one brings the
    // string to 40 bytes.
    EXPECT_EQ(header.size(), 4 + (GetParam().accepted ? headerSize : 0));

    std::string encrypted = "stale";
    EXPECT_EQ(kvCryptMethod25Encrypt("abc", 0, id, kvTestKeyPair().privateKeyText, encrypted), GetParam().accepted);
    if (!GetParam().accepted) {
        // Unlike the header writer, encrypting empties its output even when it refuses the id.
        EXPECT_TRUE(encrypted.empty());
    }
}

INSTANTIATE_TEST_SUITE_P(Lengths, CryptMethod25KeyIdLength,
                         ::testing::Values(KeyIdCase{0, false}, KeyIdCase{15, false}, KeyIdCase{16, true},
                                           KeyIdCase{17, false}));

// The row that cuts the blocks short calls this twice and takes the length from one result for the
// other, so both calls must give data of the same size.
std::string validData()
{
    std::string encrypted;
    kvCryptMethod25Encrypt(textBytes(3000), 0, keyId(), kvTestKeyPair().privateKeyText, encrypted);
    return encrypted;
}

// The tag and the whole header have separate expectations, because data can carry the right tag
// and still fail on the constant or the key id.
struct CheckCase {
    const char* name;
    std::string (*data)();
    bool hasTag;
    bool headerPasses;
};

class CryptMethod25Check : public ::testing::TestWithParam<CheckCase> {};

TEST_P(CryptMethod25Check, RecognisesOnlyItsOwnHeader)
{
    const std::string data = GetParam().data();
    EXPECT_EQ(kvCryptMethod25HasTag(data, 0), GetParam().hasTag);
    EXPECT_EQ(kvCryptMethod25CheckHeader(data, 0, keyId()), GetParam().headerPasses);
    if (!GetParam().headerPasses) {
        // Decrypting returns before it touches the output when the header does not pass, so the
        // caller's string keeps its content. Once the header has passed, a failure empties it
        // instead.
        std::string output = "untouched";
        EXPECT_FALSE(kvCryptMethod25Decrypt(data, 0, keyId(), kvTestKeyPair().publicKeyText, output));
        EXPECT_EQ(output, "untouched");
    }
}

// At least one byte must follow the header: 36 bytes fail even the tag test, while 37 pass both
// checks although they hold no complete block.
INSTANTIATE_TEST_SUITE_P(
    Data, CryptMethod25Check,
    ::testing::Values(CheckCase{"Valid", validData, true, true},
                      CheckCase{"HeaderAloneIsTooShort", [] { return validData().substr(0, headerSize); }, false,
                                false},
                      CheckCase{"HeaderAndOneByte", [] { return validData().substr(0, headerSize + 1); }, true,
                                true},
                      CheckCase{"Empty", [] { return std::string(); }, false, false},
                      CheckCase{"OtherTag",
                                [] {
                                    std::string data = validData();
                                    // Byte 1 lies within the tag at bytes 0 to 3, so both checks
                                    // fail.
                                    data[1] ^= 0x01;
                                    return data;
                                },
                                false, false},
                      CheckCase{"OtherConstant",
                                [] {
                                    std::string data = validData();
                                    // Index 19 is the last byte of the constant, which shows that
                                    // it is compared to its end.
                                    data[4 + 15] ^= 0x01;
                                    return data;
                                },
                                true, false},
                      CheckCase{"OtherKeyId",
                                [] {
                                    std::string data = validData();
                                    // Index 20 is the first byte of the key id, right behind the
                                    // constant.
                                    data[20] ^= 0x01;
                                    return data;
                                },
                                true, false}),
    [](const ::testing::TestParamInfo<CheckCase>& info) { return std::string(info.param.name); });

TEST(CryptMethod25, CheckRefusesAKeyIdOfAnotherLength)
{
    const std::string data = validData();
    // These 15 bytes agree with the start of the stored id, so only a test of the length can
    // refuse them.
    EXPECT_FALSE(kvCryptMethod25CheckHeader(data, 0, keyId().substr(0, 15)));
    EXPECT_FALSE(kvCryptMethod25CheckHeader(data, 0, keyId() + "x"));
}

struct DecryptFailureCase {
    const char* name;
    std::string (*data)();
    std::string (*publicKeyText)();
};

class CryptMethod25DecryptFailure : public ::testing::TestWithParam<DecryptFailureCase> {};

TEST_P(CryptMethod25DecryptFailure, LeavesAnEmptyOutputOnceTheHeaderPassed)
{
    // This text must be gone afterwards, which also proves that each row got past the header
    // check: a failure there would have left it in place.
    std::string output = "stale";
    EXPECT_FALSE(kvCryptMethod25Decrypt(GetParam().data(), 0, keyId(), GetParam().publicKeyText(), output));
    EXPECT_TRUE(output.empty());
}

// The rows fail at different stages: the first two at the key, the next two at the blocks, and the
// last at decompression after the blocks have opened correctly. Cutting one byte leaves a final
// block of 127 bytes, which cannot be opened.
INSTANTIATE_TEST_SUITE_P(
    Data, CryptMethod25DecryptFailure,
    ::testing::Values(
        DecryptFailureCase{"PublicKeyOfAnotherPair", validData, [] { return kvOtherTestKeyPair().publicKeyText; }},
        DecryptFailureCase{"NotAPublicKey", validData, [] { return std::string("not a key"); }},
        DecryptFailureCase{"BlocksCutShort", [] { return validData().substr(0, validData().size() - 1); },
                           [] { return kvTestKeyPair().publicKeyText; }},
        DecryptFailureCase{"BlockCorrupted",
                           [] {
                               std::string data = validData();
                               // Changes the fourth byte of the first block and leaves the header
                               // intact.
                               data[headerSize + 3] ^= 0x20;
                               return data;
                           },
                           [] { return kvTestKeyPair().publicKeyText; }},
        DecryptFailureCase{"BlocksHoldNoCodecStream",
                           [] {
                               std::string data;
                               kvCryptMethod25WriteHeader(data, keyId());
                               kvRsaKey* key = kvReadRsaPrivateKeyPem(kvTestKeyPair().privateKeyText);
                               // The blocks have to land behind the header already in data, or
                               // decrypting would stop at the header check. They are made with the
                               // matching key, so only their content is wrong: its first byte, 7,
                               // does not start a stream the codec accepts.
                               kvRsaPrivateEncryptBlocks(key, "\x07 no codec flag", data, 0, std::string::npos, true);
                               return data;
                           },
                           [] { return kvTestKeyPair().publicKeyText; }}),
    [](const ::testing::TestParamInfo<DecryptFailureCase>& info) { return std::string(info.param.name); });

TEST(CryptMethod25, EncryptFailuresLeaveHeaderOrNothing)
{
    // The string is reused for all three calls, and a size of exactly 36 after each shows that
    // every call starts afresh instead of appending to the header left by the one before.
    std::string output;
    EXPECT_FALSE(kvCryptMethod25Encrypt("abc", 0, keyId(), "not a key", output));
    EXPECT_EQ(output.size(), headerSize) << "unusable key: the header stays";
    EXPECT_FALSE(kvCryptMethod25Encrypt("abc", 0, keyId(), kvTestKeyPair().publicKeyText, output));
    EXPECT_EQ(output.size(), headerSize) << "public key: the header stays";
    // The input has 3 bytes, so offset 4 lies past its end. The header is written before
    // compression is tried, so it remains.
    EXPECT_FALSE(kvCryptMethod25Encrypt("abc", 4, keyId(), kvTestKeyPair().privateKeyText, output));
    EXPECT_EQ(output.size(), headerSize) << "offset beyond the input: compression fails";
}

struct SizeCase {
    std::uint64_t codecStreamLength;
    std::uint64_t dataSize;
    bool fits;
};

class CryptMethod25DataSize : public ::testing::TestWithParam<SizeCase> {};

// The size is the header plus 128 for each started group of 117 bytes: 117 gives 36 + 128 = 164,
// and 118 gives 36 + 256 = 292. For the largest 64-bit length the result stays at the maximum
// instead of wrapping round to a small size that would seem to fit.
TEST_P(CryptMethod25DataSize, RefusesWhatA32BitLengthCannotHold)
{
    EXPECT_EQ(kvCryptMethod25DataSize(GetParam().codecStreamLength, blockSize), GetParam().dataSize);
    // The largest size that fits is 4294967168 + 36 = 4294967204. One more stream byte starts
    // another block, and the blocks alone then reach 4294967296, which is 2 to the power of 32.
    EXPECT_EQ(kvCryptMethod25DataFits(GetParam().codecStreamLength, blockSize), GetParam().fits);
}

// 33554431 blocks of 128 bytes plus the header are the most that 32 bits hold.
INSTANTIATE_TEST_SUITE_P(Lengths, CryptMethod25DataSize,
                         ::testing::Values(SizeCase{1, 164, true}, SizeCase{117, 164, true},
                                           SizeCase{118, 292, true},
                                           SizeCase{33554431ull * 117, 36 + 33554431ull * 128, true},
                                           SizeCase{33554431ull * 117 + 1, 36 + 33554432ull * 128, false},
                                           SizeCase{UINT64_MAX, UINT64_MAX, false}));

class CryptMethod25File : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The random number keeps test processes that run at the same time out of each other's
        // folder.
        std::string name = "kv-crypt25-" + std::to_string(std::random_device{}());
        folder_ = std::filesystem::temp_directory_path() / name;
        std::filesystem::create_directory(folder_);
    }
    void TearDown() override { std::filesystem::remove_all(folder_); }
    std::wstring path(const char* name) const { return (folder_ / name).wstring(); }

    std::filesystem::path folder_;
};

TEST_F(CryptMethod25File, EncryptFileAndDecryptFileRoundTrip)
{
    const std::string content = textBytes(10000);
    ASSERT_TRUE(kvWriteBufferToFile(path("plain.txt"), content.data(), content.size()));
    std::string encrypted;
    ASSERT_TRUE(kvCryptMethod25EncryptFile(path("plain.txt"), keyId(), kvTestKeyPair().privateKeyText, encrypted,
                                           L"rb"));
    ASSERT_TRUE(kvWriteBufferToFile(path("plain.txt.kv"), encrypted.data(), encrypted.size()));
    std::string decrypted;
    // Encrypted data can hold any byte value, so it has to be read in binary mode: text mode on
    // Windows translates line ends and stops at a 0x1A byte.
    ASSERT_TRUE(kvCryptMethod25DecryptFile(path("plain.txt.kv"), keyId(), kvTestKeyPair().publicKeyText, decrypted,
                                           L"rb"));
    EXPECT_EQ(decrypted, content);
}

// Both file forms have to report an unreadable file as a failure.
TEST_F(CryptMethod25File, MissingFileFails)
{
    std::string output;
    EXPECT_FALSE(kvCryptMethod25EncryptFile(path("missing"), keyId(), kvTestKeyPair().privateKeyText, output, L"rb"));
    EXPECT_FALSE(kvCryptMethod25DecryptFile(path("missing"), keyId(), kvTestKeyPair().publicKeyText, output, L"rb"));
}

// The packager's encrypting entry, with the test pair's private key in place of the installation's.
void testPrivateKeyGetter(std::string& key)
{
    key = kvTestKeyPair().privateKeyText;
}

// The dictionary takes a function that supplies the key, so the reading side gets its own getter,
// which hands out the public half of the same pair.
void testPublicKeyGetter(std::string& key)
{
    key = kvTestKeyPair().publicKeyText;
}

// Reads four bytes with the lowest first, starting from the highest: 04 00 00 00 gives 4. The cast
// matters for bytes from 0x80 up, which would otherwise be sign-extended where char is signed and
// spoil the bits above them.
std::uint32_t readU32(const std::string& data, std::size_t offset)
{
    std::uint32_t value = 0;
    for (int i = 3; i >= 0; --i)
        value = (value << 8) | static_cast<unsigned char>(data[offset + i]);
    return value;
}

TEST(CryptMethod25, ProtectedBlobHasMarkerIdLengthHeaderAndWholeBlocks)
{
    // The dictionary is shared by the whole process and the test removes nothing from it, so its
    // registrations outlast this test.
    kvcCryptMethodDictionary& dictionary = kvGetCryptMethodDictionary();
    // This entry can only encrypt: it has no header check, and its getter supplies the private
    // key.
    dictionary.registerMethod(kvcCryptMethod(nullptr, kvCryptMethod25Encrypt, kvCryptMethod25KeyId, std::string(),
                                             testPrivateKeyGetter, std::string(), 25, 0));
    // Repetitive text followed by random bytes gives a stream that is compressed but still fills
    // many blocks.
    const std::string content = textBytes(5000) + randomBytes(3000, 11);
    std::string blob;
    kvnPkgGrip::kvnPkgGripMethodCryptMethodDictionnared::kvcPkgGripMethodCryptMethodDictionnared gripMethod;
    ASSERT_EQ(gripMethod.grip(true, content, blob), 0);

    std::string tag;
    std::string constant;
    kvCryptTag(tag);
    kvCryptMethod25Constant(constant);
    // The 16 bytes in front are the marker of 8, the method id of 4 and the length of 4. The crypt
    // header follows at 16 and the blocks start at 52.
    ASSERT_GT(blob.size(), 16 + headerSize);
    EXPECT_EQ(blob.substr(0, 8), kvPkgMarker(kvPkgMarkerKindGrip));
    EXPECT_EQ(readU32(blob, 8), 4u);
    // The length counts what follows these 16 bytes, that is the crypt header and the blocks, but
    // not the prefix itself.
    EXPECT_EQ(readU32(blob, 12), blob.size() - 16);
    EXPECT_EQ(blob.substr(16, 4), tag);
    EXPECT_EQ(blob.substr(20, 16), constant);
    EXPECT_EQ(blob.substr(36, 16), keyId());
    const std::size_t blocksLength = blob.size() - 16 - headerSize;
    ASSERT_EQ(blocksLength % blockSize, 0u);

    // The blocks hold exactly the codec stream of the content.
    kvRsaKey* key = kvReadRsaPublicKeyPem(kvTestKeyPair().publicKeyText);
    std::string codecStream;
    ASSERT_TRUE(kvRsaPublicDecryptBlocks(key, blob, codecStream, 16 + headerSize, std::string::npos, false));
    std::string expectedStream;
    // Compressing the content again must give identical bytes, so this comparison relies on the
    // codec being deterministic.
    ASSERT_TRUE(kvCompressString(content, expectedStream, 0));
    EXPECT_EQ(codecStream, expectedStream);
    // Adding 116 before dividing rounds up: 117 bytes give 233 / 117 = 1 block, and 118 give 234 /
    // 117 = 2.
    EXPECT_EQ(blocksLength / blockSize, (expectedStream.size() + 116) / 117);

    // A reading program's decrypting entry gives the content back.
    dictionary.registerMethod(kvcCryptMethod(kvCryptMethod25CheckHeader, kvCryptMethod25Decrypt,
                                             kvCryptMethod25KeyId, std::string(), testPublicKeyGetter,
                                             std::string(), 25, 0));
    // Ungripping depends on the second registration for 25 being the one in use, because the first
    // had no header check and supplied the private key.
    std::string ungripped;
    ASSERT_EQ(gripMethod.ungrip(true, blob, ungripped), 0);
    EXPECT_EQ(ungripped, content);
}

// The packager's form takes the input: the same bytes as the copying form, for every kind of input and
// around a container header already in the output, with the input emptied whether it succeeds or not.
TEST(CryptMethod25, TakingFormMakesTheSameBytesAndEmptiesTheInput)
{
    const std::string inputs[] = {std::string(), std::string("x"), textBytes(300000), randomBytes(40000, 3),
                                  std::string(1000, '\0')};
    for (const std::string& input : inputs) {
        std::string expected;
        ASSERT_TRUE(kvCryptMethod25Encrypt(input, 0, keyId(), kvTestKeyPair().privateKeyText, expected));
        std::string taken = input;
        std::string output = "head";
        ASSERT_TRUE(kvCryptMethod25EncryptTaking(taken, keyId(), kvTestKeyPair().privateKeyText, output))
            << input.size() << " bytes";
        EXPECT_TRUE(taken.empty());
        EXPECT_EQ(taken.capacity(), std::string().capacity()) << "the input's memory is released";
        EXPECT_EQ(output, "head" + expected) << input.size() << " bytes";
    }
    std::string taken = textBytes(1000);
    std::string output;
    EXPECT_FALSE(kvCryptMethod25EncryptTaking(taken, keyId(), "no key", output));
    EXPECT_TRUE(taken.empty());
}

TEST(CryptMethod25, TakingGripMakesTheSameContainerAsGrip)
{
    kvcCryptMethodDictionary& dictionary = kvGetCryptMethodDictionary();
    kvcCryptMethod entry(nullptr, kvCryptMethod25Encrypt, kvCryptMethod25KeyId, std::string(), testPrivateKeyGetter,
                         std::string(), 25, 0);
    entry.takingCryptFunction_ = kvCryptMethod25EncryptTaking;
    dictionary.registerMethod(entry);
    kvnPkgGrip::kvnPkgGripMethodCryptMethodDictionnared::kvcPkgGripMethodCryptMethodDictionnared gripMethod;
    for (const std::string& content : {std::string(), textBytes(5000) + randomBytes(3000, 11), randomBytes(60000, 5)}) {
        for (const bool withMarker : {true, false}) {
            std::string expected;
            ASSERT_EQ(gripMethod.grip(withMarker, content, expected), 0);
            std::string taken = content;
            std::string blob = "stale";
            ASSERT_EQ(gripMethod.gripTaking(withMarker, taken, blob), 0);
            EXPECT_TRUE(taken.empty());
            EXPECT_EQ(blob, expected) << content.size() << " bytes, marker " << withMarker;
        }
    }
}

} // namespace
} // namespace kvnPkg
} // namespace KV
