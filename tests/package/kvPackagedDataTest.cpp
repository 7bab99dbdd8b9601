// Packaged data: the header, encryption with the library's key pair, and every way a read can fail.
#include "package/kvPackagedData.h"

#include "filemanager/kvFileBytes.h"
#include "package/kvCryptMethod25.h"
#include "package/kvKeyMaterial.h"
#include "package/kvLzmaStringCodec.h"
#include "package/kvRsaBlockCipher.h"
#include "package/kvTestRsaKeys.h"
#include "platform/kvPlatformEnvironment.h"
#include "platform/kvPlatformTestFolder.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace KV {
namespace kvnPkg {
namespace {

std::string randomBytes(std::size_t size, unsigned seed)
{
    std::mt19937 random(seed);
    std::string bytes(size, '\0');
    for (char& byte : bytes)
        byte = static_cast<char>(random() & 0xFF);
    return bytes;
}

// A fresh string for each call, because the writer appends to what it is given.
std::string headerBytes()
{
    std::string header;
    kvPackagedDataWriteHeader(header);
    return header;
}

// Encryption needs the private key of the build's key folder, so the setting is cleared for each test
// and put back afterwards.
class PackagedDataTest : public kvnTest::kvcTempFolderTest {
protected:
    void SetUp() override
    {
        kvcTempFolderTest::SetUp();
        // The old value is saved before it is cleared. This has to happen before the skip below,
        // because TearDown also runs for skipped tests and puts back whatever was saved here.
        settingWasSet_ = kvnPlatform::kvGetEnvironmentVariable(std::string(kvPackagedDataPrivateKeySetting), setting_);
        kvnPlatform::kvUnsetEnvironmentVariable(kvPackagedDataPrivateKeySetting);
        // A trial load: without a key no test of this fixture could encrypt, so the test is
        // skipped and not failed. The key belongs to the caller and is freed again at once.
        kvRsaKey* key = kvPackagedDataPrivateKey();
        if (key == nullptr)
            GTEST_SKIP() << "this installation's key folder holds no packaged-data private key";
        kvFreeRsaKey(key);
    }
    void TearDown() override
    {
        // A setting that was absent must be removed and not set to an empty text, hence the
        // separate flag.
        if (settingWasSet_)
            kvnPlatform::kvSetEnvironmentVariable(kvPackagedDataPrivateKeySetting, setting_);
        else
            kvnPlatform::kvUnsetEnvironmentVariable(kvPackagedDataPrivateKeySetting);
        // The base class goes last, the reverse of SetUp.
        kvcTempFolderTest::TearDown();
    }

    // Header, then the library's blocks over any bytes (so the codec decoder sees them).
    static std::string packagedAround(const std::string& codecStream)
    {
        std::string data = headerBytes();
        kvRsaKey* key = kvPackagedDataPrivateKey();
        // The blocks are appended behind the header. The header has to be valid, because a failed
        // header check stops the decryption before the codec stream is looked at and leaves the
        // output as it was.
        EXPECT_TRUE(kvRsaPrivateEncryptBlocks(key, codecStream, data, 0, std::string::npos, true));
        return data;
    }

    // Says whether setting_ holds a value to put back. Both are filled in SetUp and read in
    // TearDown.
    bool settingWasSet_ = false;
    std::string setting_;
};

TEST(PackagedDataHeader, IsTheTagThenTheConstant)
{
    std::string tag;
    std::string constant;
    kvCryptTag(tag);
    kvPackagedDataConstant(constant);
    EXPECT_EQ(kvPackagedDataHeaderSize(), 20u);
    // The existing "ab" shows that the header is appended and the earlier content kept.
    std::string output = "ab";
    ASSERT_TRUE(kvPackagedDataWriteHeader(output));
    EXPECT_EQ(output, "ab" + tag + constant);
}

TEST(PackagedDataHeader, TagAndHeaderTests)
{
    const std::string header = headerBytes();
    std::string crypt25Header;
    std::string keyId;
    kvCryptMethod25KeyId(keyId);
    // This other format begins with the same tag but continues differently, which gives data that
    // passes the tag test and fails the full header test.
    kvCryptMethod25WriteHeader(crypt25Header, keyId);
    struct Case {
        const char* name;
        std::string data;
        bool hasTag;
        bool headerPasses;
    };
    // In "NoTag" the data is long enough but the tag starts one byte late, so it must be looked
    // for at the very start and not searched for.
    const Case cases[] = {
        {"HeaderAlone", header, false, false},  // exactly 20 bytes: the tag test needs more
        {"HeaderAndOneByte", header + "x", true, true},
        {"OtherConstant", crypt25Header + "x", true, false},
        {"NoTag", "x" + header, false, false},
        {"Empty", "", false, false},
    };
    for (const Case& testCase : cases) {
        EXPECT_EQ(kvPackagedDataHasTag(testCase.data), testCase.hasTag) << testCase.name;
        EXPECT_EQ(kvPackagedDataCheckHeader(testCase.data), testCase.headerPasses) << testCase.name;
    }
}

TEST_F(PackagedDataTest, EncryptedDataDecryptsToTheInput)
{
    const std::string inputs[] = {"", "a", std::string(116, 'q'), randomBytes(117, 1), randomBytes(118, 2),
                                  std::string(1000, '\0'), randomBytes(5000, 3)};
    for (const std::string& input : inputs) {
        // Old content in both outputs shows that encryption and decryption replace it, unlike the
        // header writer, which appends.
        std::string encrypted = "stale";
        ASSERT_TRUE(kvPackagedDataEncrypt(input, encrypted)) << input.size();
        EXPECT_TRUE(kvPackagedDataCheckHeader(encrypted));
        // Behind the 20 header bytes come whole blocks of 128, whatever the length of the input.
        EXPECT_EQ((encrypted.size() - 20) % 128, 0u);
        std::string decrypted = "stale";
        ASSERT_TRUE(kvPackagedDataDecrypt(encrypted, decrypted)) << input.size();
        EXPECT_EQ(decrypted, input);
    }
}

TEST_F(PackagedDataTest, EmptyInputIsHeaderAndOneBlock)
{
    std::string encrypted;
    ASSERT_TRUE(kvPackagedDataEncrypt("", encrypted));
    // 20 header bytes and one block of 128. Empty input still has a codec stream of one flag byte,
    // so there is something to encrypt.
    EXPECT_EQ(encrypted.size(), 148u);
}

TEST_F(PackagedDataTest, BadDataFailsWithAnEmptyOutput)
{
    // Compressible content, so that the codec stream announces its size (a stored stream has none).
    std::string good;
    // The random part keeps the codec stream above 300 bytes, so that it spans several blocks,
    // while the run of z makes compression pay.
    ASSERT_TRUE(kvPackagedDataEncrypt(randomBytes(300, 4) + std::string(5000, 'z'), good));
    // More than two blocks means at least three, so the case with one block missing still has
    // complete blocks and fails for the lost data, not for its length.
    ASSERT_GT(good.size(), 20u + 2 * 128);
    kvRsaKey* otherKey = kvReadRsaPrivateKeyPem(kvnTest::kvTestKeyPair().privateKeyText);
    std::string otherBlocks = headerBytes();
    ASSERT_TRUE(kvRsaPrivateEncryptBlocks(otherKey, std::string(50, 'x'), otherBlocks, 0, std::string::npos, true));
    std::string flipped = good;
    flipped[good.size() - 1] = static_cast<char>(flipped[good.size() - 1] ^ 1);
    struct Case {
        const char* name;
        std::string data;
    };
    // The cases fail at different depths. A length that is no multiple of 128, a changed bit and
    // blocks of another key pair are stopped at the blocks. The streams from packagedAround
    // decrypt well and are refused by the codec: an unknown flag, 6 bytes where the header alone
    // needs 15, and data cut by 3 bytes that still announces 5000.
    const Case cases[] = {
        {"TruncatedBlockPart", good.substr(0, good.size() - 1)},
        {"OneBlockMissing", good.substr(0, good.size() - 128)},
        {"BlockWithAFlippedBit", flipped},
        {"BlocksOfAnotherKeyPair", otherBlocks},
        {"CodecStreamWithAnUnknownFlag", packagedAround("\x02rest")},
        {"CompressedStreamTooShort", packagedAround(std::string(1, '\0') + "short")},
        {"CompressedStreamCut", packagedAround([] {
             std::string stream;
             kvCompressString(std::string(5000, 'z'), stream);
             return stream.substr(0, stream.size() - 3);
         }())},
    };
    for (const Case& testCase : cases) {
        std::string output = "stale";
        EXPECT_FALSE(kvPackagedDataDecrypt(testCase.data, output)) << testCase.name;
        EXPECT_TRUE(output.empty()) << testCase.name;
    }
}

TEST_F(PackagedDataTest, FailedHeaderCheckLeavesTheOutputUntouched)
{
    std::string crypt25;
    std::string keyId;
    kvCryptMethod25KeyId(keyId);
    kvCryptMethod25WriteHeader(crypt25, keyId);
    // One block's worth of bytes makes the data 148 long, a valid length, so only the wrong
    // constant behind the tag can cause the refusal.
    crypt25 += std::string(128, 'b');
    std::string output = "stale";
    EXPECT_FALSE(kvPackagedDataDecrypt(crypt25, output));
    // Other failures empty the output, but this one keeps the old content, so a caller must go by
    // the return value and not by the output.
    EXPECT_EQ(output, "stale");
}

TEST_F(PackagedDataTest, WithoutAPrivateKeyEncryptionFailsAfterTheHeader)
{
    // Points the setting at a file that does not exist, so that no key can be loaded. TearDown
    // puts the old value back.
    ASSERT_TRUE(kvnPlatform::kvSetEnvironmentVariable(kvPackagedDataPrivateKeySetting,
                                                      nativeFolder_.string() + "/missing.pem"));
    std::string output = "stale";
    EXPECT_FALSE(kvPackagedDataEncrypt("content", output));
    // The output is replaced by the header before the missing key is noticed, so after this
    // failure it holds 20 bytes and is not empty.
    EXPECT_EQ(output, headerBytes());
}

TEST_F(PackagedDataTest, FileFormsReadTheFileFirst)
{
    const std::string content = randomBytes(2000, 5) + std::string(3000, 'c');
    writeFile("plain.bin", content);
    std::string encrypted;
    ASSERT_TRUE(kvPackagedDataEncryptFile(path(L"plain.bin"), encrypted, L"rb"));
    writeFile("packed.bin", encrypted);
    std::string decrypted;
    ASSERT_TRUE(kvPackagedDataDecryptFile(path(L"packed.bin"), decrypted, L"rb"));
    EXPECT_EQ(decrypted, content);

    EXPECT_FALSE(kvPackagedDataEncryptFile(path(L"missing.bin"), encrypted, L"rb"));
    EXPECT_FALSE(kvPackagedDataDecryptFile(path(L"missing.bin"), decrypted, L"rb"));
    // This file exists and can be read, but it has no header, so here the refusal comes from the
    // content and not from opening it.
    EXPECT_FALSE(kvPackagedDataDecryptFile(path(L"plain.bin"), decrypted, L"rb"));
}

TEST_F(PackagedDataTest, DecryptAndDecompressTakesTheRange)
{
    std::string encrypted;
    ASSERT_TRUE(kvPackagedDataEncrypt("range", encrypted));
    // Three bytes in front, the blocks without their 20-byte header, and four bytes behind. This
    // function takes the bare blocks and needs no header.
    const std::string shifted = "123" + encrypted.substr(20) + "tail";
    std::string output;
    // The last argument is an end position, not a length. With one block the string has 3 + 128 +
    // 4 = 135 bytes and the range runs from 3 up to 131, exactly 128 bytes.
    ASSERT_TRUE(kvPackagedDataDecryptAndDecompress(shifted, output, 3, shifted.size() - 4));
    EXPECT_EQ(output, "range");
    // With npos the range runs to the end of the string and takes in the tail: 132 bytes, no whole
    // number of blocks, so the call fails and empties the output.
    EXPECT_FALSE(kvPackagedDataDecryptAndDecompress(shifted, output, 3, std::string::npos));
    EXPECT_TRUE(output.empty());
}

} // namespace
} // namespace kvnPkg
} // namespace KV
