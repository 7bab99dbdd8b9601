// Grip methods: container layout, LZMA and crypt dictionary round trips, and the refusals of ungrip.
#include "package/kvCryptMethodDictionary.h"
#include "package/kvLzmaStringCodec.h"
#include "package/kvPkgGripMethodCryptMethodDictionnared.h"
#include "package/kvPkgGripMethodLZMAUltra.h"
#include "package/kvPkgItemHeader.h"

#include <gtest/gtest.h>

#include <string>

using namespace KV::kvnPkg;
using KV::kvnPkg::kvnPkgGrip::kvnPkgGripMethodCryptMethodDictionnared::kvcPkgGripMethodCryptMethodDictionnared;
using KV::kvnPkg::kvnPkgGrip::kvnPkgGripMethodLZMAUltra::kvcPkgGripMethodLZMAUltra;

namespace KV {
namespace kvnPkg {
namespace kvnTest {
// The empty entry alone and no current entry, as at start-up; defined beside the dictionary's tests.
void kvResetCryptMethodDictionary();
} // namespace kvnTest
} // namespace kvnPkg
} // namespace KV

namespace {

// A toy cipher: "ENC:" + key id + ":" + key + ":" + the input reversed; the decrypter undoes it.
const std::string cipherPrefix = "ENC:";

bool toyEncrypt(const std::string& input, std::size_t offset, const std::string& keyId, const std::string& key,
                std::string& output)
{
    output = cipherPrefix + keyId + ":" + key + ":" + std::string(input.rbegin(), input.rend() - offset);
    return true;
}

bool toyCheck(const std::string& data, std::size_t offset, const std::string& keyId)
{
    return data.compare(offset, cipherPrefix.size() + keyId.size(), cipherPrefix + keyId) == 0;
}

bool toyDecrypt(const std::string& data, std::size_t offset, const std::string& keyId, const std::string& key,
                std::string& output)
{
    output.clear();
    const std::string header = cipherPrefix + keyId + ":" + key + ":";
    if (data.compare(offset, header.size(), header) != 0)
        return false;
    output.assign(data.rbegin(), data.rend() - offset - header.size());
    return true;
}

bool failingCrypt(const std::string&, std::size_t, const std::string&, const std::string&, std::string&)
{
    return false;
}

void toyKeyId(std::string& keyId) { keyId = "kid"; }

kvcCryptMethod encryptingEntry()
{
    return kvcCryptMethod(nullptr, toyEncrypt, toyKeyId, "", nullptr, "secret", 25, 0);
}

kvcCryptMethod decryptingEntry()
{
    return kvcCryptMethod(toyCheck, toyDecrypt, toyKeyId, "", nullptr, "secret", 25, 0);
}

class GripMethodTest : public ::testing::Test {
protected:
    kvcCryptMethodDictionary& dictionary = kvGetCryptMethodDictionary();
    kvcPkgGripMethodLZMAUltra lzma_;
    kvcPkgGripMethodCryptMethodDictionnared crypt_;

    void SetUp() override { reset(); }
    void TearDown() override { reset(); }

    void reset() { kvnTest::kvResetCryptMethodDictionary(); }
};

} // namespace

TEST_F(GripMethodTest, MethodIdsAreOneAndFour)
{
    EXPECT_EQ(lzma_.methodId(), 1u);
    EXPECT_EQ(crypt_.methodId(), 4u);
}

TEST_F(GripMethodTest, LzmaGripOfEmptyInputIsSeventeenBytes)
{
    std::string container;
    ASSERT_EQ(lzma_.grip(true, "", container), 0);
    EXPECT_EQ(container, kvPkgMarker(0) + std::string("\x01\0\0\0\x01\0\0\0\x01", 9));
    std::string output = "junk";
    ASSERT_EQ(lzma_.ungrip(true, container, output), 0);
    EXPECT_TRUE(output.empty());
}

TEST_F(GripMethodTest, LzmaContainerHoldsTheCodecStream)
{
    const std::string input(20000, 'k');
    std::string stream;
    ASSERT_TRUE(kvCompressString(input, stream, 0));
    for (bool withMarker : {true, false}) {
        std::string container;
        ASSERT_EQ(lzma_.grip(withMarker, input, container), 0);
        // The item header (its bytes are checked with the header's own tests), then the codec stream.
        std::string header;
        ASSERT_EQ(kvAppendPkgItemHeader(header, withMarker, kvPkgMarkerKindGrip, 1, stream.size()), 0);
        EXPECT_EQ(container, header + stream);
    }
}

TEST_F(GripMethodTest, EveryInputRoundTripsThroughBothMethods)
{
    const std::string inputs[] = {"", "x", std::string(5000, '\0'), "grip me\n", std::string(300, '\xE8')};
    dictionary.registerMethod(encryptingEntry());
    for (const std::string& input : inputs) {
        for (bool withMarker : {true, false}) {
            std::string container;
            std::string output;
            ASSERT_EQ(lzma_.grip(withMarker, input, container), 0);
            ASSERT_EQ(lzma_.ungrip(withMarker, container, output), 0);
            EXPECT_EQ(output, input);

            dictionary.registerMethod(encryptingEntry());
            container.clear();
            ASSERT_EQ(crypt_.grip(withMarker, input, container), 0);
            dictionary.registerMethod(decryptingEntry());
            ASSERT_EQ(crypt_.ungrip(withMarker, container, output), 0);
            EXPECT_EQ(output, input);
        }
    }
}

TEST_F(GripMethodTest, GripAppendsSoContainersFollowEachOther)
{
    std::string output = "front";
    ASSERT_EQ(lzma_.grip(true, "first", output), 0);
    const std::size_t firstEnd = output.size();
    ASSERT_EQ(lzma_.grip(true, "second", output), 0);
    EXPECT_EQ(output.compare(0, 5, "front"), 0);
    std::string decoded;
    ASSERT_EQ(lzma_.ungrip(true, output.substr(5), decoded), 0);
    EXPECT_EQ(decoded, "first");
    ASSERT_EQ(lzma_.ungrip(true, output.substr(firstEnd), decoded), 0);
    EXPECT_EQ(decoded, "second");
}

TEST_F(GripMethodTest, UngripRefusesForeignOrDamagedContainers)
{
    std::string lzmaContainer;
    ASSERT_EQ(lzma_.grip(true, std::string(1000, 'a'), lzmaContainer), 0);
    std::string tooLong = lzmaContainer;
    tooLong[12] = static_cast<char>(tooLong[12] + 1);
    std::string withExtra = lzmaContainer + "trailing";
    std::string badPayload = lzmaContainer;
    badPayload[16] = '\x07';   // codec flag 7

    struct Case {
        const char* name;
        const KV::kvnPkg::kvnPkgGrip::kvnPkgGripMethod::kvcPkgGripMethodInterface& method;
        bool withMarker;
        std::string container;
        int result;
    };
    const Case cases[] = {
        {"lzma container through the crypt method", crypt_, true, lzmaContainer, -1},
        {"marker read as id and length", lzma_, false, lzmaContainer, -1},
        {"length beyond the data", lzma_, true, tooLong, -1},
        {"extra bytes after the payload", lzma_, true, withExtra, 0},
        {"payload that does not decode", lzma_, true, badPayload, -1},
        {"too short for a header", lzma_, true, lzmaContainer.substr(0, 15), -1},
    };
    for (const Case& testCase : cases) {
        std::string output;
        EXPECT_EQ(testCase.method.ungrip(testCase.withMarker, testCase.container, output), testCase.result)
            << testCase.name;
    }
}

TEST_F(GripMethodTest, FailedGripLeavesOutputUnchanged)
{
    std::string output = "kept";
    EXPECT_EQ(crypt_.grip(true, "data", output), -1);   // no current entry
    dictionary.registerMethod(kvcCryptMethod(nullptr, failingCrypt, toyKeyId, "", nullptr, "", 25, 0));
    EXPECT_EQ(crypt_.grip(true, "data", output), -1);
    EXPECT_EQ(output, "kept");
}

bool toyEncryptTaking(std::string& input, const std::string& keyId, const std::string& key, std::string& output)
{
    std::string encrypted;
    toyEncrypt(input, 0, keyId, key, encrypted);
    std::string().swap(input);
    output += encrypted;
    return true;
}

bool failingTaking(std::string& input, const std::string&, const std::string&, std::string& output)
{
    std::string().swap(input);
    output += "half";
    return false;
}

// The taking grip gives grip's container, with or without a taking form of the entry, and empties the
// input; a failure leaves no container behind.
TEST_F(GripMethodTest, TakingGripMakesGripsContainerAndEmptiesTheInput)
{
    kvcCryptMethod taking = encryptingEntry();
    taking.takingCryptFunction_ = toyEncryptTaking;
    kvcCryptMethod failing(nullptr, failingCrypt, toyKeyId, "", nullptr, "", 25, 0);
    failing.takingCryptFunction_ = failingTaking;
    const struct {
        const char* name;
        kvcCryptMethod entry;
        bool succeeds;
    } cases[] = {
        {"taking form", taking, true},
        {"no taking form", encryptingEntry(), true},
        {"failing taking form", failing, false},
        {"failing crypt function", kvcCryptMethod(nullptr, failingCrypt, toyKeyId, "", nullptr, "", 25, 0), false},
        {"decrypting entry", decryptingEntry(), false},
    };
    for (const auto& testCase : cases) {
        dictionary.registerMethod(testCase.entry);
        for (const bool withMarker : {true, false}) {
            std::string expected;
            const std::string content = "scenario bytes";
            const int gripped = crypt_.grip(withMarker, content, expected);
            std::string input = content;
            std::string output = "stale";
            EXPECT_EQ(crypt_.gripTaking(withMarker, input, output), testCase.succeeds ? 0 : -1) << testCase.name;
            EXPECT_EQ(gripped, testCase.succeeds ? 0 : -1) << testCase.name;
            EXPECT_TRUE(input.empty()) << testCase.name;
            EXPECT_EQ(output, testCase.succeeds ? expected : std::string()) << testCase.name;
        }
    }
}

TEST_F(GripMethodTest, DictionaryEncodeNeedsAnEncryptingCurrentEntry)
{
    struct Case {
        const char* name;
        kvcCryptMethod entry;
        bool encodes;
    };
    const Case cases[] = {
        {"encrypting entry", encryptingEntry(), true},
        {"entry with a check function", decryptingEntry(), false},
        {"entry without crypt function", kvcCryptMethod(nullptr, nullptr, toyKeyId, "", nullptr, "", 25, 0),
         false},
    };
    for (const Case& testCase : cases) {
        reset();
        dictionary.registerMethod(testCase.entry);
        std::string output;
        EXPECT_EQ(crypt_.encode("plain", output), testCase.encodes) << testCase.name;
    }
}

TEST_F(GripMethodTest, EncodePassesKeyTextsOfTheCurrentEntry)
{
    dictionary.registerMethod(encryptingEntry());
    std::string output;
    ASSERT_TRUE(crypt_.encode("abc", output));
    EXPECT_EQ(output, "ENC:kid:secret:cba");
}

TEST_F(GripMethodTest, AnyDecodeEndsEncodingUntilAnEncrypterIsCurrentAgain)
{
    dictionary.registerMethod(decryptingEntry());
    dictionary.registerMethod(encryptingEntry());
    std::string encrypted;
    ASSERT_TRUE(crypt_.encode("payload", encrypted));
    std::string output;
    ASSERT_TRUE(crypt_.decode(encrypted, output));
    EXPECT_EQ(output, "payload");
    EXPECT_FALSE(crypt_.encode("payload", output));

    dictionary.registerMethod(encryptingEntry());
    output = "untouched";
    EXPECT_FALSE(crypt_.decode("not encrypted", output));   // no entry accepts it
    EXPECT_EQ(output, "untouched");
    EXPECT_EQ(dictionary.current_, nullptr);
    EXPECT_FALSE(crypt_.encode("payload", output));
}
