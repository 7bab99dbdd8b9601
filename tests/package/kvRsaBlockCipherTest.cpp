// Tests of the RSA block cipher: block layout, ranges, key ownership, failures and the PEM readers.
#include "package/kvRsaBlockCipher.h"

#include "package/kvTestRsaKeys.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>

#include "Base/kvWorkerPool.h"

#include <cstdlib>
#include <map>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

namespace KV {
namespace kvnPkg {
namespace {

using kvnTest::kvOtherTestKeyPair;
using kvnTest::kvTestKeyPair;

constexpr std::size_t blockSize = 128;
constexpr std::size_t chunkSize = 117;
constexpr std::size_t whole = std::string::npos;

std::string patternBytes(std::size_t length, unsigned seed = 1)
{
    std::string bytes(length, '\0');
    for (std::size_t i = 0; i < length; ++i)
        bytes[i] = static_cast<char>((i * 131 + seed * 17 + (i >> 7)) & 0xFF);
    return bytes;
}

kvRsaKey* privateKey()
{
    return kvReadRsaPrivateKeyPem(kvTestKeyPair().privateKeyText);
}

kvRsaKey* publicKey()
{
    return kvReadRsaPublicKeyPem(kvTestKeyPair().publicKeyText);
}

// The padded message inside a block: the raw public-key operation without any padding check.
std::string rawPublicOperation(const std::string& block)
{
    kvRsaKey* key = publicKey();
    EVP_PKEY_CTX* context = EVP_PKEY_CTX_new_from_pkey(nullptr, key, nullptr);
    std::string message(blockSize, '\0');
    std::size_t length = message.size();
    const bool done = EVP_PKEY_verify_recover_init(context) == 1 &&
                      EVP_PKEY_CTX_set_rsa_padding(context, RSA_NO_PADDING) > 0 &&
                      EVP_PKEY_verify_recover(context, reinterpret_cast<unsigned char*>(&message[0]), &length,
                                              reinterpret_cast<const unsigned char*>(block.data()),
                                              block.size()) == 1;
    EVP_PKEY_CTX_free(context);
    kvFreeRsaKey(key);
    message.resize(done ? length : 0);
    return message;
}

struct BlockCountCase {
    std::size_t plainLength;
    std::size_t blocks;
};

class RsaBlockCount : public ::testing::TestWithParam<BlockCountCase> {};

TEST_P(RsaBlockCount, PrivateEncryptCutsIntoChunksOf117AndPublicDecryptJoinsThem)
{
    const std::string plain = patternBytes(GetParam().plainLength);
    kvRsaKey* key = privateKey();
    std::string encrypted;
    ASSERT_TRUE(kvRsaPrivateEncryptBlocks(key, plain, encrypted, 0, whole, false));
    EXPECT_EQ(key, nullptr);
    EXPECT_EQ(encrypted.size(), GetParam().blocks * blockSize);

    key = publicKey();
    std::string decrypted;
    ASSERT_TRUE(kvRsaPublicDecryptBlocks(key, encrypted, decrypted, 0, whole, false));
    EXPECT_EQ(key, nullptr);
    EXPECT_EQ(decrypted, plain);
}

INSTANTIATE_TEST_SUITE_P(Lengths, RsaBlockCount,
                         ::testing::Values(BlockCountCase{1, 1}, BlockCountCase{117, 1}, BlockCountCase{118, 2},
                                           BlockCountCase{234, 2}, BlockCountCase{235, 3},
                                           BlockCountCase{1000, 9}, BlockCountCase{70000, 599}));

TEST(RsaBlockCipher, EachBlockIsType1PaddingOverItsChunk)
{
    const std::string plain = patternBytes(2 * chunkSize + 5);
    kvRsaKey* key = privateKey();
    std::string encrypted;
    ASSERT_TRUE(kvRsaPrivateEncryptBlocks(key, plain, encrypted, 0, whole, false));
    ASSERT_EQ(encrypted.size(), 3 * blockSize);
    for (std::size_t i = 0; i < 3; ++i) {
        const std::string chunk = plain.substr(i * chunkSize, chunkSize);
        const std::string message = rawPublicOperation(encrypted.substr(i * blockSize, blockSize));
        ASSERT_EQ(message.size(), blockSize) << "block " << i;
        const std::size_t paddingEnd = blockSize - chunk.size() - 1;
        EXPECT_EQ(message[0], '\x00');
        EXPECT_EQ(message[1], '\x01');
        EXPECT_EQ(message.substr(2, paddingEnd - 2), std::string(paddingEnd - 2, '\xFF')) << "block " << i;
        EXPECT_EQ(message[paddingEnd], '\x00');
        EXPECT_EQ(message.substr(paddingEnd + 1), chunk) << "block " << i;
    }
}

TEST(RsaBlockCipher, PrivateEncryptionIsTheSameEveryTime)
{
    const std::string plain = patternBytes(300);
    std::string first;
    std::string second;
    kvRsaKey* key = privateKey();
    ASSERT_TRUE(kvRsaPrivateEncryptBlocks(key, plain, first, 0, whole, false));
    key = privateKey();
    ASSERT_TRUE(kvRsaPrivateEncryptBlocks(key, plain, second, 0, whole, false));
    EXPECT_EQ(first, second);
}

struct RangeCase {
    const char* name;
    std::size_t inputLength;
    std::size_t from;
    std::size_t to;
    bool succeeds;
    std::size_t start;  // expected plain range when it succeeds
    std::size_t end;
};

class RsaRange : public ::testing::TestWithParam<RangeCase> {};

TEST_P(RsaRange, SelectsTheClampedRange)
{
    const RangeCase& range = GetParam();
    const std::string input = patternBytes(range.inputLength);
    kvRsaKey* key = privateKey();
    std::string encrypted = "untouched";
    const bool encryptedOk = kvRsaPrivateEncryptBlocks(key, input, encrypted, range.from, range.to, false);
    EXPECT_EQ(key, nullptr) << "the key is released on every path";
    ASSERT_EQ(encryptedOk, range.succeeds);
    if (!range.succeeds) {
        EXPECT_TRUE(encrypted.empty());
        return;
    }
    key = publicKey();
    std::string decrypted;
    ASSERT_TRUE(kvRsaPublicDecryptBlocks(key, encrypted, decrypted, 0, whole, false));
    EXPECT_EQ(decrypted, input.substr(range.start, range.end - range.start));
}

INSTANTIATE_TEST_SUITE_P(
    Ranges, RsaRange,
    ::testing::Values(RangeCase{"Whole", 300, 0, whole, true, 0, 300},
                      RangeCase{"Middle", 300, 100, 250, true, 100, 250},
                      RangeCase{"ToBeyondEnd", 300, 10, 5000, true, 10, 300},
                      RangeCase{"FromAtEndTakesLastByte", 300, 300, whole, true, 299, 300},
                      RangeCase{"FromFarBeyondTakesLastByte", 300, 100000, whole, true, 299, 300},
                      RangeCase{"FromZeroToZero", 300, 0, 0, false, 0, 0},
                      RangeCase{"EmptyRange", 300, 50, 50, false, 0, 0},
                      RangeCase{"Reversed", 300, 50, 10, false, 0, 0},
                      RangeCase{"EmptyInput", 0, 0, whole, false, 0, 0},
                      RangeCase{"EmptyInputFromBeyond", 0, 7, whole, false, 0, 0}),
    [](const ::testing::TestParamInfo<RangeCase>& info) { return std::string(info.param.name); });

TEST(RsaBlockCipher, SlotIsEmptiedSoASecondCallWithItFails)
{
    kvRsaKey* key = privateKey();
    std::string output;
    ASSERT_TRUE(kvRsaPrivateEncryptBlocks(key, "abc", output, 0, whole, false));
    EXPECT_EQ(key, nullptr);
    EXPECT_FALSE(kvRsaPrivateEncryptBlocks(key, "abc", output, 0, whole, false));
    EXPECT_TRUE(output.empty());
}

TEST(RsaBlockCipher, AppendKeepsWhatTheOutputHeldOnSuccessAndOnEarlyFailure)
{
    const std::string header(36, 'H');
    std::string output = header;
    kvRsaKey* key = privateKey();
    ASSERT_TRUE(kvRsaPrivateEncryptBlocks(key, patternBytes(200), output, 0, whole, true));
    EXPECT_EQ(output.size(), 36 + 2 * blockSize);
    EXPECT_EQ(output.substr(0, 36), header);

    output = header;
    key = nullptr;
    EXPECT_FALSE(kvRsaPrivateEncryptBlocks(key, patternBytes(200), output, 0, whole, true));
    EXPECT_EQ(output, header) << "no key";
    key = privateKey();
    EXPECT_FALSE(kvRsaPrivateEncryptBlocks(key, patternBytes(200), output, 0, 0, true));
    EXPECT_EQ(output, header) << "empty range";
    EXPECT_EQ(key, nullptr);
}

TEST(RsaBlockCipher, PrivateOperationsRefuseAKeyWithoutItsPrivatePart)
{
    std::string output;
    kvRsaKey* key = publicKey();
    ASSERT_NE(key, nullptr);
    EXPECT_FALSE(kvRsaPrivateEncryptBlocks(key, "abc", output, 0, whole, false));
    EXPECT_EQ(key, nullptr);

    std::string encrypted;
    key = publicKey();
    ASSERT_TRUE(kvRsaPublicEncryptBlocks(key, "abc", encrypted, 0, whole, false));
    key = publicKey();
    EXPECT_FALSE(kvRsaPrivateDecryptBlocks(key, encrypted, output, 0, whole, false));
    EXPECT_EQ(key, nullptr);
}

struct DecryptFailureCase {
    const char* name;
    bool append;
    std::string (*makeInput)(const std::string& goodBlocks);
    bool outputEmptied;  // else untouched
};

std::string goodBlocks()
{
    kvRsaKey* key = privateKey();
    std::string encrypted;
    kvRsaPrivateEncryptBlocks(key, patternBytes(300), encrypted, 0, whole, false);
    return encrypted;
}

class RsaDecryptFailure : public ::testing::TestWithParam<DecryptFailureCase> {};

TEST_P(RsaDecryptFailure, FailsAndLeavesTheDocumentedOutput)
{
    const DecryptFailureCase& failure = GetParam();
    const std::string input = failure.makeInput(goodBlocks());
    std::string output = "held before";
    kvRsaKey* key = publicKey();
    EXPECT_FALSE(kvRsaPublicDecryptBlocks(key, input, output, 0, whole, failure.append));
    EXPECT_EQ(key, nullptr);
    if (failure.outputEmptied) {
        EXPECT_TRUE(output.empty()) << output.size();
    } else {
        EXPECT_EQ(output, "held before");
    }
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, RsaDecryptFailure,
    ::testing::Values(
        DecryptFailureCase{"NotAMultipleOfTheBlockSize", false,
                           [](const std::string&) { return patternBytes(255); }, true},
        DecryptFailureCase{"NotAMultipleWithAppendLeavesOutput", true,
                           [](const std::string& good) { return good.substr(0, 255); }, false},
        DecryptFailureCase{"EmptyInput", true, [](const std::string&) { return std::string(); }, false},
        DecryptFailureCase{"CorruptLastBlockClearsEvenWithAppend", true,
                           [](const std::string& good) {
                               std::string bad = good;
                               bad[bad.size() - 5] ^= 0x40;
                               return bad;
                           },
                           true},
        DecryptFailureCase{"BlocksOfAnotherKeyPair", false,
                           [](const std::string&) {
                               kvRsaKey* other = kvReadRsaPrivateKeyPem(kvOtherTestKeyPair().privateKeyText);
                               std::string encrypted;
                               kvRsaPrivateEncryptBlocks(other, patternBytes(50), encrypted, 0, whole, false);
                               return encrypted;
                           },
                           true},
        DecryptFailureCase{"PublicKeyBlocksAreNotSignatureBlocks", false,
                           [](const std::string&) {
                               kvRsaKey* key = publicKey();
                               std::string encrypted;
                               kvRsaPublicEncryptBlocks(key, patternBytes(50), encrypted, 0, whole, false);
                               return encrypted;
                           },
                           true}),
    [](const ::testing::TestParamInfo<DecryptFailureCase>& info) { return std::string(info.param.name); });

TEST(RsaBlockCipher, PublicEncryptAndPrivateDecryptRoundTrip)
{
    for (const std::size_t length : {1u, 117u, 118u, 500u}) {
        const std::string plain = patternBytes(length, 3);
        kvRsaKey* key = publicKey();
        std::string encrypted;
        ASSERT_TRUE(kvRsaPublicEncryptBlocks(key, plain, encrypted, 0, whole, false));
        EXPECT_EQ(encrypted.size(), (length + chunkSize - 1) / chunkSize * blockSize);
        key = privateKey();
        std::string decrypted = "prefix";
        ASSERT_TRUE(kvRsaPrivateDecryptBlocks(key, encrypted, decrypted, 0, whole, true));
        EXPECT_EQ(decrypted, "prefix" + plain) << length;
    }
}

TEST(RsaBlockCipher, BufferFormsRoundTripAndHandBackMallocBuffers)
{
    const std::string plain = patternBytes(400, 5);
    const auto* input = reinterpret_cast<const unsigned char*>(plain.data());
    kvRsaKey* key = publicKey();
    unsigned char* encrypted = nullptr;
    std::size_t encryptedLength = 99;
    ASSERT_TRUE(kvRsaPublicEncryptBlocks(key, input, encrypted, plain.size(), encryptedLength, 0, whole));
    EXPECT_EQ(key, nullptr);
    ASSERT_NE(encrypted, nullptr);
    EXPECT_EQ(encryptedLength, 4 * blockSize);

    key = privateKey();
    unsigned char* decrypted = nullptr;
    std::size_t decryptedLength = 0;
    ASSERT_TRUE(kvRsaPrivateDecryptBlocks(key, encrypted, decrypted, encryptedLength, decryptedLength, 0, whole));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(decrypted), decryptedLength), plain);
    std::free(encrypted);
    std::free(decrypted);
}

TEST(RsaBlockCipher, BufferFormsFailWithNoBufferAndLengthZero)
{
    const std::string blocks = goodBlocks();
    const auto* input = reinterpret_cast<const unsigned char*>(blocks.data());
    unsigned char* output = reinterpret_cast<unsigned char*>(&output);
    std::size_t outputLength = 7;
    kvRsaKey* key = privateKey();
    // Blocks of private-key encryption do not carry type 2 padding.
    EXPECT_FALSE(kvRsaPrivateDecryptBlocks(key, input, output, blocks.size(), outputLength, 0, whole));
    EXPECT_EQ(output, nullptr);
    EXPECT_EQ(outputLength, 0u);
    EXPECT_EQ(key, nullptr);

    key = publicKey();
    outputLength = 7;
    EXPECT_FALSE(kvRsaPublicEncryptBlocks(key, input, output, blocks.size(), outputLength, 0, 0));
    EXPECT_EQ(output, nullptr);
    EXPECT_EQ(outputLength, 0u);
    EXPECT_EQ(key, nullptr);
}

// The one-thread reference for private-key encryption: each chunk through its own EVP call, in order.
std::string referencePrivateEncryption(const std::string& plain)
{
    kvRsaKey* key = privateKey();
    EVP_PKEY_CTX* context = EVP_PKEY_CTX_new_from_pkey(nullptr, key, nullptr);
    std::string blocks;
    bool done = EVP_PKEY_sign_init(context) == 1 && EVP_PKEY_CTX_set_rsa_padding(context, RSA_PKCS1_PADDING) > 0;
    for (std::size_t offset = 0; done && offset < plain.size(); offset += chunkSize) {
        unsigned char block[blockSize];
        std::size_t written = blockSize;
        done = EVP_PKEY_sign(context, block, &written, reinterpret_cast<const unsigned char*>(plain.data()) + offset,
                             std::min(chunkSize, plain.size() - offset)) == 1 &&
               written == blockSize;
        blocks.append(reinterpret_cast<const char*>(block), blockSize);
    }
    EVP_PKEY_CTX_free(context);
    kvFreeRsaKey(key);
    return done ? blocks : std::string();
}

// Plain bytes that make the given number of blocks, the last one short.
std::string plainForBlocks(std::size_t blocks)
{
    return patternBytes(blocks == 0 ? 0 : blocks * chunkSize - 50, static_cast<unsigned>(blocks));
}

const std::string& referenceBlocks(std::size_t blocks)
{
    static std::map<std::size_t, std::string> references;
    auto found = references.find(blocks);
    if (found == references.end())
        found = references.emplace(blocks, referencePrivateEncryption(plainForBlocks(blocks))).first;
    return found->second;
}

std::string bufferText(unsigned char* buffer, std::size_t length)
{
    std::string text = buffer != nullptr ? std::string(reinterpret_cast<const char*>(buffer), length) : "(none)";
    std::free(buffer);
    return text;
}

// Runs each test with the worker pool at the given thread count, and one per core again afterwards.
class RsaParallelBlocks : public ::testing::TestWithParam<std::tuple<std::size_t, unsigned>> {
protected:
    void SetUp() override { kvSetParallelThreadCount(std::get<1>(GetParam())); }
    void TearDown() override { kvSetParallelThreadCount(0); }
    std::size_t blocks() const { return std::get<0>(GetParam()); }
};

TEST_P(RsaParallelBlocks, EveryFormGivesTheOneThreadBytes)
{
    const std::string plain = plainForBlocks(blocks());
    const std::string& reference = referenceBlocks(blocks());
    const bool succeeds = blocks() > 0;
    const std::string header(36, 'H');

    std::string encrypted = header;
    kvRsaKey* key = privateKey();
    EXPECT_EQ(kvRsaPrivateEncryptBlocks(key, plain, encrypted, 0, whole, true), succeeds);
    EXPECT_EQ(key, nullptr);
    EXPECT_TRUE(encrypted == (succeeds ? header + reference : header)) << "private encryption";

    std::string decrypted = header;
    key = publicKey();
    EXPECT_EQ(kvRsaPublicDecryptBlocks(key, reference, decrypted, 0, whole, true), succeeds);
    EXPECT_TRUE(decrypted == header + plain) << "public decryption";

    // Public-key padding is random: the blocks are checked by their count and by decrypting them.
    std::string publicBlocks;
    key = publicKey();
    EXPECT_EQ(kvRsaPublicEncryptBlocks(key, plain, publicBlocks, 0, whole, false), succeeds);
    EXPECT_EQ(publicBlocks.size(), blocks() * blockSize);
    decrypted = header;
    key = privateKey();
    EXPECT_EQ(kvRsaPrivateDecryptBlocks(key, publicBlocks, decrypted, 0, whole, true), succeeds);
    EXPECT_TRUE(decrypted == header + plain) << "private decryption";

    unsigned char* buffer = nullptr;
    std::size_t bufferLength = 0;
    key = publicKey();
    EXPECT_EQ(kvRsaPublicEncryptBlocks(key, reinterpret_cast<const unsigned char*>(plain.data()), buffer,
                                       plain.size(), bufferLength, 0, whole),
              succeeds);
    const std::string bufferBlocks = bufferText(buffer, bufferLength);
    key = privateKey();
    buffer = nullptr;
    EXPECT_EQ(kvRsaPrivateDecryptBlocks(key, reinterpret_cast<const unsigned char*>(bufferBlocks.data()), buffer,
                                        bufferBlocks.size(), bufferLength, 0, whole),
              succeeds);
    EXPECT_TRUE(bufferText(buffer, bufferLength) == (succeeds ? plain : "(none)")) << "buffer forms";
    EXPECT_EQ(key, nullptr);
}

INSTANTIATE_TEST_SUITE_P(
    BlockAndThreadCounts, RsaParallelBlocks,
    ::testing::Combine(::testing::Values(std::size_t{0}, std::size_t{1}, kvRsaParallelBlockThreshold - 1,
                                         kvRsaParallelBlockThreshold, kvRsaParallelBlockThreshold + 1,
                                         std::size_t{10000}),
                       ::testing::Values(1u, 2u, 7u)),
    [](const ::testing::TestParamInfo<std::tuple<std::size_t, unsigned>>& info) {
        return std::to_string(std::get<0>(info.param)) + "Blocks" + std::to_string(std::get<1>(info.param)) +
               "Threads";
    });

// A zero block decrypts to zero, which no padding check accepts, with either key.
std::string withZeroBlock(std::string blocks, std::size_t index)
{
    blocks.replace(index * blockSize, blockSize, blockSize, '\0');
    return blocks;
}

TEST_P(RsaParallelBlocks, AFailingBlockInTheMiddleFailsTheRange)
{
    if (blocks() < 3)
        return;
    const std::string plain = plainForBlocks(blocks());
    const std::string broken = withZeroBlock(referenceBlocks(blocks()), blocks() / 2);
    std::string output = "held before";
    kvRsaKey* key = publicKey();
    EXPECT_FALSE(kvRsaPublicDecryptBlocks(key, broken, output, 0, whole, true));
    EXPECT_EQ(key, nullptr);
    EXPECT_TRUE(output.empty()) << output.size();

    std::string publicBlocks;
    key = publicKey();
    ASSERT_TRUE(kvRsaPublicEncryptBlocks(key, plain, publicBlocks, 0, whole, false));
    const std::string brokenPublic = withZeroBlock(publicBlocks, blocks() / 2);
    output = "held before";
    key = privateKey();
    EXPECT_FALSE(kvRsaPrivateDecryptBlocks(key, brokenPublic, output, 0, whole, true));
    EXPECT_TRUE(output.empty()) << output.size();

    unsigned char* buffer = nullptr;
    std::size_t bufferLength = 7;
    key = privateKey();
    EXPECT_FALSE(kvRsaPrivateDecryptBlocks(key, reinterpret_cast<const unsigned char*>(brokenPublic.data()), buffer,
                                           brokenPublic.size(), bufferLength, 0, whole));
    EXPECT_EQ(buffer, nullptr);
    EXPECT_EQ(bufferLength, 0u);
    EXPECT_EQ(key, nullptr);
}

TEST(RsaBlockCipher, CallsFromSeveralThreadsAtOnceGiveTheOneThreadBytes)
{
    kvSetParallelThreadCount(7);
    const std::size_t counts[] = {1, kvRsaParallelBlockThreshold, 3 * kvRsaParallelBlockThreshold + 1, 500};
    for (const std::size_t count : counts)
        referenceBlocks(count);
    std::vector<std::string> outputs(2 * std::size(counts));
    std::vector<std::thread> callers;
    for (std::size_t index = 0; index < outputs.size(); ++index) {
        callers.emplace_back([&outputs, &counts, index] {
            kvRsaKey* key = privateKey();
            kvRsaPrivateEncryptBlocks(key, plainForBlocks(counts[index % std::size(counts)]), outputs[index], 0,
                                      whole, false);
        });
    }
    for (std::thread& caller : callers)
        caller.join();
    kvSetParallelThreadCount(0);
    for (std::size_t index = 0; index < outputs.size(); ++index)
        EXPECT_TRUE(outputs[index] == referenceBlocks(counts[index % std::size(counts)])) << index;
}

std::string withoutFinalLineFeed(std::string text)
{
    while (!text.empty() && text.back() == '\n')
        text.pop_back();
    return text;
}

struct PemCase {
    const char* name;
    std::string (*text)();
    bool readsAsPrivate;
    bool readsAsPublic;
};

class RsaPemReader : public ::testing::TestWithParam<PemCase> {};

TEST_P(RsaPemReader, ReadsOnlyItsForm)
{
    const std::string text = GetParam().text();
    kvRsaKey* asPrivate = kvReadRsaPrivateKeyPem(text);
    kvRsaKey* asPublic = kvReadRsaPublicKeyPem(text);
    EXPECT_EQ(asPrivate != nullptr, GetParam().readsAsPrivate);
    EXPECT_EQ(asPublic != nullptr, GetParam().readsAsPublic);
    if (asPrivate != nullptr) {
        EXPECT_EQ(kvRsaKeySize(asPrivate), blockSize);
    }
    if (asPublic != nullptr) {
        EXPECT_EQ(kvRsaKeySize(asPublic), blockSize);
    }
    kvFreeRsaKey(asPrivate);
    kvFreeRsaKey(asPublic);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, RsaPemReader,
    ::testing::Values(
        PemCase{"Pkcs1Private", [] { return kvTestKeyPair().privateKeyText; }, true, false},
        PemCase{"Pkcs1PrivateWithoutFinalLineFeed",
                [] { return withoutFinalLineFeed(kvTestKeyPair().privateKeyText); }, true, false},
        PemCase{"Pkcs8Private", [] { return kvnTest::kvPkcs8PrivateKeyText(kvTestKeyPair().privateKeyText); }, true,
                false},
        PemCase{"Pkcs1Public", [] { return kvTestKeyPair().publicKeyText; }, false, true},
        PemCase{"Pkcs1PublicWithoutFinalLineFeed",
                [] { return withoutFinalLineFeed(kvTestKeyPair().publicKeyText); }, false, true},
        PemCase{"SubjectPublicKeyInfoIsNotTheRsaPublicKeyForm",
                [] { return kvnTest::kvSubjectPublicKeyInfoText(kvTestKeyPair().privateKeyText); }, false, false},
        PemCase{"ZeroByteInTheMiddleEndsTheText",
                [] {
                    std::string text = kvTestKeyPair().privateKeyText;
                    text[text.size() / 2] = '\0';
                    return text;
                },
                false, false},
        PemCase{"Garbage", [] { return std::string("-----BEGIN RSA PRIVATE KEY-----\nAAAA\n"); }, false, false},
        PemCase{"Empty", [] { return std::string(); }, false, false}),
    [](const ::testing::TestParamInfo<PemCase>& info) { return std::string(info.param.name); });

TEST(RsaBlockCipher, KeyCheckNeedsTheWholePair)
{
    kvRsaKey* key = privateKey();
    EXPECT_TRUE(kvCheckRsaKey(key));
    kvFreeRsaKey(key);
    key = publicKey();
    EXPECT_FALSE(kvCheckRsaKey(key));
    kvFreeRsaKey(key);
    EXPECT_FALSE(kvCheckRsaKey(nullptr));
}

TEST(RsaBlockCipher, ARememberedPassCoversOnlyTheSameParameters)
{
    // The second key has the first one's modulus and public exponent, but another private exponent.
    const std::string good = kvTestKeyPair().privateKeyText;
    const struct {
        std::string text;
        bool passes;
    } keys[] = {{good, true},
                {kvnTest::kvInconsistentPrivateKeyText(good), false},
                {good, true},
                {kvnTest::kvPkcs8PrivateKeyText(good), true},
                {kvnTest::kvInconsistentPrivateKeyText(good), false}};
    for (const auto& test : keys) {
        kvRsaKey* key = kvReadRsaPrivateKeyPem(test.text);
        ASSERT_NE(key, nullptr);
        EXPECT_EQ(kvCheckRsaKey(key), test.passes);
        kvFreeRsaKey(key);
    }
}

TEST(RsaBlockCipher, PrivateOperationsRefuseAKeyWhosePartsDisagree)
{
    const std::string text = kvnTest::kvInconsistentPrivateKeyText(kvTestKeyPair().privateKeyText);
    kvRsaKey* key = kvReadRsaPrivateKeyPem(text);
    ASSERT_NE(key, nullptr);
    EXPECT_FALSE(kvCheckRsaKey(key));
    std::string output = "held before";
    EXPECT_FALSE(kvRsaPrivateEncryptBlocks(key, "abc", output, 0, whole, true));
    EXPECT_EQ(key, nullptr);
    EXPECT_EQ(output, "held before") << "refused before the first block";

    std::string encrypted;
    key = publicKey();
    ASSERT_TRUE(kvRsaPublicEncryptBlocks(key, "abc", encrypted, 0, whole, false));
    key = kvReadRsaPrivateKeyPem(text);
    EXPECT_FALSE(kvRsaPrivateDecryptBlocks(key, encrypted, output, 0, whole, false));
    EXPECT_EQ(key, nullptr);
    unsigned char* buffer = nullptr;
    std::size_t bufferLength = 0;
    key = kvReadRsaPrivateKeyPem(text);
    EXPECT_FALSE(kvRsaPrivateDecryptBlocks(key, reinterpret_cast<const unsigned char*>(encrypted.data()), buffer,
                                           encrypted.size(), bufferLength, 0, whole));
    EXPECT_EQ(buffer, nullptr);
    EXPECT_EQ(key, nullptr);
}

} // namespace
} // namespace kvnPkg
} // namespace KV
