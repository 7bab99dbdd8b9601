// Crypt method dictionary: the start-up state, registration, key texts and the selection for data.
#include "package/kvCryptMethodDictionary.h"

#include <gtest/gtest.h>

#include <string>

using namespace KV::kvnPkg;

namespace {

// What the dictionary held before main, read during static initialisation of this program.
struct StartupState {
    std::size_t entryCount;
    bool emptyEntry;
    bool noCurrent;
};

StartupState readStartupState()
{
    const kvcCryptMethodDictionary& dictionary = kvGetCryptMethodDictionary();
    const kvcCryptMethod& back = dictionary.entries_.back();
    return {dictionary.entries_.size(),
            back.checkFunction_ == nullptr && back.cryptFunction_ == nullptr && back.keyIdGetter_ == nullptr &&
                back.keyGetter_ == nullptr && back.keyId_.empty() && back.key_.empty() && back.version_ == 0 &&
                back.reserved_ == 0,
            dictionary.current_ == nullptr};
}

const StartupState startupState = readStartupState();

} // namespace

namespace KV {
namespace kvnPkg {
namespace kvnTest {

// Also used by the grip method tests of this suite.
void kvResetCryptMethodDictionary()
{
    kvcCryptMethodDictionary& dictionary = kvGetCryptMethodDictionary();
    dictionary.entries_.clear();
    dictionary.entries_.push_back(
        kvcCryptMethod(nullptr, nullptr, nullptr, std::string(), nullptr, std::string(), 0, 0));
    dictionary.current_ = nullptr;
}

} // namespace kvnTest
} // namespace kvnPkg
} // namespace KV

namespace {

std::string lastCheckedKeyId;

// Accepts data that starts with its own key id at offset.
bool acceptsOwnKeyId(const std::string& data, std::size_t offset, const std::string& keyId)
{
    lastCheckedKeyId = keyId;
    return data.compare(offset, keyId.size(), keyId) == 0;
}

bool acceptsEverything(const std::string&, std::size_t, const std::string& keyId)
{
    lastCheckedKeyId = keyId;
    return true;
}

bool copyInput(const std::string& input, std::size_t offset, const std::string&, const std::string&,
               std::string& output)
{
    output = input.substr(offset);
    return true;
}

void getterKeyId(std::string& output) { output = "getter-id"; }
void getterKey(std::string& output) { output = "getter-key"; }

kvcCryptMethod decrypting(const std::string& keyId, std::uint8_t version)
{
    return kvcCryptMethod(acceptsOwnKeyId, copyInput, nullptr, keyId, nullptr, "key of " + keyId, version, 0);
}

// Each test starts from the start-up state and leaves it behind.
class CryptMethodDictionaryTest : public ::testing::Test {
protected:
    kvcCryptMethodDictionary& dictionary = kvGetCryptMethodDictionary();

    void SetUp() override { reset(); }
    void TearDown() override { reset(); }

    void reset()
    {
        kvnTest::kvResetCryptMethodDictionary();
        lastCheckedKeyId.clear();
    }
};

} // namespace

TEST(CryptMethodDictionaryStartupTest, HoldsOneEmptyEntryAndNoCurrentBeforeMain)
{
    EXPECT_EQ(startupState.entryCount, 1u);
    EXPECT_TRUE(startupState.emptyEntry);
    EXPECT_TRUE(startupState.noCurrent);
}

TEST_F(CryptMethodDictionaryTest, WithoutCurrentEntryKeyTextsFailEmpty)
{
    std::string keyId = "junk";
    std::string key = "junk";
    EXPECT_FALSE(dictionary.getKeyId(keyId));
    EXPECT_FALSE(dictionary.getKey(key));
    EXPECT_TRUE(keyId.empty());
    EXPECT_TRUE(key.empty());
    EXPECT_FALSE(dictionary.selectForData("anything", 0));
    EXPECT_EQ(dictionary.current_, nullptr);
}

TEST_F(CryptMethodDictionaryTest, RegistrationPutsEntryInFrontAndMakesItCurrent)
{
    kvcCryptMethod& entry = dictionary.registerMethod(
        kvcCryptMethod(nullptr, copyInput, getterKeyId, "field-id", getterKey, "", 25, 0));
    EXPECT_EQ(dictionary.entries_.size(), 2u);
    EXPECT_EQ(&dictionary.entries_.front(), &entry);
    EXPECT_EQ(dictionary.current_, &entry);
    std::string keyId;
    std::string key;
    ASSERT_TRUE(dictionary.getKeyId(keyId));
    ASSERT_TRUE(dictionary.getKey(key));
    EXPECT_EQ(keyId, "getter-id");   // the getter wins over the field
    EXPECT_EQ(key, "getter-key");    // not the empty key field
}

TEST_F(CryptMethodDictionaryTest, FieldsServeWhenThereIsNoGetter)
{
    dictionary.registerMethod(decrypting("id-A", 25));
    std::string keyId;
    std::string key;
    ASSERT_TRUE(dictionary.getKeyId(keyId));
    ASSERT_TRUE(dictionary.getKey(key));
    EXPECT_EQ(keyId, "id-A");
    EXPECT_EQ(key, "key of id-A");
}

TEST_F(CryptMethodDictionaryTest, SelectionConsidersVersion25AndAboveOnly)
{
    struct Case {
        std::uint8_t version;
        bool selected;
    };
    const Case cases[] = {{0, false}, {24, false}, {25, true}, {26, true}, {255, true}};
    for (const Case& testCase : cases) {
        reset();
        kvcCryptMethod& entry = dictionary.registerMethod(
            kvcCryptMethod(acceptsEverything, copyInput, nullptr, "id", nullptr, "", testCase.version, 0));
        EXPECT_EQ(dictionary.selectForData("data", 0), testCase.selected) << int(testCase.version);
        EXPECT_EQ(dictionary.current_, testCase.selected ? &entry : nullptr) << int(testCase.version);
    }
}

TEST_F(CryptMethodDictionaryTest, NewestAcceptingEntryWinsAndSeesItsOwnKeyId)
{
    kvcCryptMethod& older = dictionary.registerMethod(decrypting("AB", 25));
    kvcCryptMethod& newer = dictionary.registerMethod(decrypting("A", 25));
    dictionary.registerMethod(decrypting("Z", 25));
    ASSERT_TRUE(dictionary.selectForData("ABC", 0));
    EXPECT_EQ(dictionary.current_, &newer);
    EXPECT_EQ(lastCheckedKeyId, "A");
    ASSERT_TRUE(dictionary.selectForData("xxABC", 2));
    EXPECT_EQ(dictionary.current_, &newer);
    dictionary.entries_.remove_if([&](const kvcCryptMethod& entry) { return &entry == &newer; });
    ASSERT_TRUE(dictionary.selectForData("ABC", 0));
    EXPECT_EQ(dictionary.current_, &older);
}

TEST_F(CryptMethodDictionaryTest, FailedSelectionLeavesNoCurrentEntry)
{
    dictionary.registerMethod(decrypting("id-A", 25));
    ASSERT_NE(dictionary.current_, nullptr);
    EXPECT_FALSE(dictionary.selectForData("other data", 0));
    EXPECT_EQ(dictionary.current_, nullptr);
    std::string keyId = "junk";
    EXPECT_FALSE(dictionary.getKeyId(keyId));
    EXPECT_TRUE(keyId.empty());
}
