// Tests of the key material: fixed values, the compiled-in public keys, the private-key settings and the
// auxiliary key set.
#include "package/kvKeyMaterial.h"

#include "filemanager/kvFileBytes.h"
#include "package/kvAuxKeySet.h"
#include "package/kvCryptMethod25.h"
#include "package/kvPackagedData.h"
#include "package/kvRsaBlockCipher.h"
#include "package/kvTestRsaKeys.h"
#include "platform/kvPlatformEnvironment.h"
#include "platform/kvPlatformSystem.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <random>
#include <string>

namespace KV {
namespace kvnPkg {
namespace {

using kvnTest::kvTestKeyPair;

std::string hexOf(const std::string& bytes)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string hex;
    for (const char byte : bytes) {
        hex += digits[(static_cast<unsigned char>(byte) >> 4) & 0xF];
        hex += digits[static_cast<unsigned char>(byte) & 0xF];
    }
    return hex;
}

template <void (*getter)(std::string&)>
std::string valueOf()
{
    std::string value = "stale";
    getter(value);
    return value;
}

// FNV-1a, so that the tests pin the values without holding them.
std::uint64_t fingerprintOf(const std::string& bytes)
{
    std::uint64_t hash = 0xCBF29CE484222325ull;
    for (const char byte : bytes) {
        hash ^= static_cast<unsigned char>(byte);
        hash *= 0x100000001B3ull;
    }
    return hash;
}

bool isKeyIdText(const std::string& keyId)
{
    for (const char character : keyId) {
        if (!((character >= 'A' && character <= 'Z') || (character >= '0' && character <= '9')))
            return false;
    }
    return true;
}

struct FixedValueCase {
    const char* name;
    std::string (*value)();
    std::size_t length;
    std::uint64_t fingerprint;  // pinned: every program that reads the data must have the same value
};

class FixedKeyMaterial : public ::testing::TestWithParam<FixedValueCase> {};

TEST_P(FixedKeyMaterial, IsTheSameInEveryBuild)
{
    const std::string value = GetParam().value();
    EXPECT_EQ(value.size(), GetParam().length);
    EXPECT_EQ(fingerprintOf(value), GetParam().fingerprint);
    EXPECT_EQ(GetParam().value(), value);
}

INSTANTIATE_TEST_SUITE_P(
    Values, FixedKeyMaterial,
    ::testing::Values(FixedValueCase{"Tag", valueOf<kvCryptTag>, 4, 0x8C5CB52C5403B4D6ull},
                      FixedValueCase{"Constant25", valueOf<kvCryptMethod25Constant>, 16, 0x171817D8D568A6BBull},
                      FixedValueCase{"KeyId25", valueOf<kvCryptMethod25KeyId>, 16, 0xBC109A92FB49381Cull},
                      FixedValueCase{"AuxKeyId", valueOf<kvAuxKeyIdText>, 16, 0x42FA48898C97E8E6ull},
                      FixedValueCase{"PackagedDataConstant", valueOf<kvPackagedDataConstant>, 16,
                                     0xBD5AF9788459DDB6ull}),
    [](const ::testing::TestParamInfo<FixedValueCase>& info) { return std::string(info.param.name); });

TEST(KeyMaterial, KeyIdsArePrintableText)
{
    EXPECT_TRUE(isKeyIdText(valueOf<kvCryptMethod25KeyId>()));
    EXPECT_TRUE(isKeyIdText(valueOf<kvAuxKeyIdText>()));
}

TEST(KeyMaterial, AuxKeyIdIsTheTextOfTheSet)
{
    EXPECT_EQ(valueOf<kvAuxKeyId>(), valueOf<kvAuxKeyIdText>());
    EXPECT_NE(valueOf<kvAuxKeyId>(), valueOf<kvCryptMethod25KeyId>());
}

TEST(KeyMaterial, PublicKeysAreRsaPublicKeyPemOf1024Bits)
{
    for (const std::string& text : {valueOf<kvCryptMethod25PublicKeyText>(), valueOf<kvAuxPublicKeyText>(),
                                    valueOf<kvPackagedDataPublicKeyText>()}) {
        EXPECT_EQ(text.size(), 250u);
        EXPECT_EQ(text.rfind("-----BEGIN RSA PUBLIC KEY-----\n", 0), 0u);
        kvRsaKey* key = kvReadRsaPublicKeyPem(text);
        ASSERT_NE(key, nullptr);
        EXPECT_EQ(kvRsaKeySize(key), 128u);
        kvFreeRsaKey(key);
    }
    EXPECT_NE(valueOf<kvCryptMethod25PublicKeyText>(), valueOf<kvAuxPublicKeyText>());
    EXPECT_NE(valueOf<kvPackagedDataPublicKeyText>(), valueOf<kvCryptMethod25PublicKeyText>());
    EXPECT_NE(valueOf<kvPackagedDataPublicKeyText>(), valueOf<kvAuxPublicKeyText>());
}

TEST(KeyMaterial, PackagedDataConstantDiffersFromTheCryptMethodConstant)
{
    EXPECT_NE(valueOf<kvPackagedDataConstant>(), valueOf<kvCryptMethod25Constant>());
}

TEST(KeyMaterial, NoValueStandsWholeInTheProgram)
{
    std::wstring executable;
    ASSERT_TRUE(kvnPlatform::kvExecutablePath(executable));
    std::string program;
    ASSERT_TRUE(kvReadWholeFile(executable, program, L"rb"));
    const std::string publicKey = valueOf<kvCryptMethod25PublicKeyText>();
    // The second line of the PEM is pure base64 of the modulus.
    const std::string modulusLine = publicKey.substr(publicKey.find('\n') + 1, 64);
    // (The 4-byte tag is left out: four bytes can turn up anywhere in a large program by chance.)
    for (const std::string& value :
         {valueOf<kvCryptMethod25Constant>(), valueOf<kvCryptMethod25KeyId>(), valueOf<kvAuxKeyIdText>(), modulusLine,
          valueOf<kvAuxPublicKeyText>().substr(31, 64), valueOf<kvPackagedDataConstant>(),
          valueOf<kvPackagedDataPublicKeyText>().substr(31, 64)})
        EXPECT_EQ(program.find(value), std::string::npos) << hexOf(value);
}

// A fresh folder with the test pair's key files and the settings pointed at them, restored afterwards.
class PrivateKeySetting : public ::testing::Test {
protected:
    void SetUp() override
    {
        folder_ = std::filesystem::temp_directory_path() / ("kv-keys-" + std::to_string(std::random_device{}()));
        std::filesystem::create_directory(folder_);
        for (const char* setting :
             {kvCryptMethod25PrivateKeySetting, kvAuxPrivateKeySetting, kvPackagedDataPrivateKeySetting}) {
            std::string value;
            saved_.push_back({setting, kvnPlatform::kvGetEnvironmentVariable(std::string(setting), value), value});
        }
        write("private.pem", kvTestKeyPair().privateKeyText);
        write("public.pem", kvTestKeyPair().publicKeyText);
        write("garbage.pem", "-----BEGIN RSA PRIVATE KEY-----\nnot base64\n-----END RSA PRIVATE KEY-----\n");
    }
    void TearDown() override
    {
        for (const Saved& saved : saved_) {
            if (saved.wasSet)
                kvnPlatform::kvSetEnvironmentVariable(saved.name, saved.value);
            else
                kvnPlatform::kvUnsetEnvironmentVariable(saved.name);
        }
        std::filesystem::remove_all(folder_);
    }
    void write(const char* name, const std::string& text)
    {
        ASSERT_TRUE(kvWriteBufferToFile((folder_ / name).wstring(), text.data(), text.size()));
    }
    void point(const char* setting, const char* name)
    {
        ASSERT_TRUE(kvnPlatform::kvSetEnvironmentVariable(setting, (folder_ / name).string()));
    }

    struct Saved {
        std::string name;
        bool wasSet;
        std::string value;
    };
    std::filesystem::path folder_;
    std::vector<Saved> saved_;
};

TEST_F(PrivateKeySetting, ReadsTheFileTheVariableNamesWithoutItsFinalLineFeed)
{
    point(kvCryptMethod25PrivateKeySetting, "private.pem");
    std::string keyText;
    ASSERT_TRUE(kvCryptMethod25PrivateKeyText(keyText));
    std::string expected = kvTestKeyPair().privateKeyText;
    expected.pop_back();
    EXPECT_EQ(keyText, expected);
    EXPECT_EQ(keyText.size(), 886u);
    EXPECT_EQ(kvPrivateKeyPath(kvCryptMethod25PrivateKeySetting), (folder_ / "private.pem").wstring());

    std::string fromGetter;
    kvCryptMethod25PrivateKeyGetter(fromGetter);
    EXPECT_EQ(fromGetter, keyText);
}

struct BadFileCase {
    const char* name;
    const char* file;
};

class PrivateKeySettingFailure : public PrivateKeySetting, public ::testing::WithParamInterface<BadFileCase> {};

TEST_P(PrivateKeySettingFailure, FailsWithAnEmptyText)
{
    point(kvCryptMethod25PrivateKeySetting, GetParam().file);
    std::string keyText = "stale";
    EXPECT_FALSE(kvCryptMethod25PrivateKeyText(keyText));
    EXPECT_TRUE(keyText.empty());
    keyText = "stale";
    kvCryptMethod25PrivateKeyGetter(keyText);
    EXPECT_TRUE(keyText.empty());
}

INSTANTIATE_TEST_SUITE_P(Files, PrivateKeySettingFailure,
                         ::testing::Values(BadFileCase{"Missing", "missing.pem"},
                                           BadFileCase{"PublicKey", "public.pem"},
                                           BadFileCase{"Garbage", "garbage.pem"}, BadFileCase{"Folder", "."}),
                         [](const ::testing::TestParamInfo<BadFileCase>& info) {
                             return std::string(info.param.name);
                         });

TEST_F(PrivateKeySetting, UnsetOrEmptyVariableMeansTheFileInTheKeyFolder)
{
    kvnPlatform::kvUnsetEnvironmentVariable(kvCryptMethod25PrivateKeySetting);
    const std::wstring expected = kvPrivateKeyFolder() + L"kv_crypt25_private_key.pem";
    EXPECT_EQ(kvPrivateKeyPath(kvCryptMethod25PrivateKeySetting), expected);
    kvnPlatform::kvSetEnvironmentVariable(kvCryptMethod25PrivateKeySetting, "");
    EXPECT_EQ(kvPrivateKeyPath(kvCryptMethod25PrivateKeySetting), expected);
    EXPECT_EQ(kvPrivateKeyPath(kvAuxPrivateKeySetting), kvPrivateKeyFolder() + L"kv_aux_private_key.pem");
    kvnPlatform::kvUnsetEnvironmentVariable(kvPackagedDataPrivateKeySetting);
    EXPECT_EQ(kvPrivateKeyPath(kvPackagedDataPrivateKeySetting),
              kvPrivateKeyFolder() + L"kv_packaged_data_private_key.pem");
    EXPECT_EQ(kvPrivateKeyFolder().back(), L'/');
}

TEST_F(PrivateKeySetting, KeyFolderPairsMatchTheCompiledInPublicKeys)
{
    kvnPlatform::kvUnsetEnvironmentVariable(kvCryptMethod25PrivateKeySetting);
    kvnPlatform::kvUnsetEnvironmentVariable(kvAuxPrivateKeySetting);
    kvnPlatform::kvUnsetEnvironmentVariable(kvPackagedDataPrivateKeySetting);
    std::string privateText;
    if (!kvCryptMethod25PrivateKeyText(privateText))
        GTEST_SKIP() << "this installation's key folder holds no private key";
    const std::string content(5000, 'k');
    std::string encrypted;
    ASSERT_TRUE(kvCryptMethod25Encrypt(content, 0, valueOf<kvCryptMethod25KeyId>(), privateText, encrypted));
    std::string decrypted;
    ASSERT_TRUE(kvCryptMethod25Decrypt(encrypted, 0, valueOf<kvCryptMethod25KeyId>(),
                                       valueOf<kvCryptMethod25PublicKeyText>(), decrypted));
    EXPECT_EQ(decrypted, content);

    kvRsaKey* auxPrivate = kvAuxCheckedPrivateKey();
    ASSERT_NE(auxPrivate, nullptr);
    std::string blocks;
    ASSERT_TRUE(kvRsaPrivateEncryptBlocks(auxPrivate, content, blocks, 0, std::string::npos, false));
    kvRsaKey* auxPublic = kvAuxPublicKey();
    ASSERT_TRUE(kvRsaPublicDecryptBlocks(auxPublic, blocks, decrypted, 0, std::string::npos, false));
    EXPECT_EQ(decrypted, content);

    kvRsaKey* packagedPrivate = kvPackagedDataPrivateKey();
    ASSERT_NE(packagedPrivate, nullptr);
    ASSERT_TRUE(kvRsaPrivateEncryptBlocks(packagedPrivate, content, blocks, 0, std::string::npos, false));
    kvRsaKey* packagedPublic = kvPackagedDataPublicKey();
    ASSERT_TRUE(kvRsaPublicDecryptBlocks(packagedPublic, blocks, decrypted, 0, std::string::npos, false));
    EXPECT_EQ(decrypted, content);
}

TEST_F(PrivateKeySetting, PackagedDataPrivateKeyComesFromItsSetting)
{
    point(kvPackagedDataPrivateKeySetting, "private.pem");
    std::string keyText;
    ASSERT_TRUE(kvPackagedDataPrivateKeyText(keyText));
    EXPECT_EQ(keyText.size(), 886u);
    kvRsaKey* key = kvPackagedDataPrivateKey();
    EXPECT_NE(key, nullptr);
    kvFreeRsaKey(key);

    point(kvPackagedDataPrivateKeySetting, "missing.pem");
    EXPECT_EQ(kvPackagedDataPrivateKey(), nullptr);
}

TEST_F(PrivateKeySetting, CheckedKeyMustBeThePrivateHalfOfTheCompiledInPublicKey)
{
    std::string keyText = "stale";
    point(kvCryptMethod25PrivateKeySetting, "private.pem"); // a valid key of the tests' own pair
    EXPECT_EQ(kvReadCheckedCryptMethod25PrivateKey(keyText), kvPrivateKeyState::foreign);
    EXPECT_TRUE(keyText.empty());
    point(kvCryptMethod25PrivateKeySetting, "missing.pem");
    EXPECT_EQ(kvReadCheckedCryptMethod25PrivateKey(keyText), kvPrivateKeyState::unreadable);
    EXPECT_TRUE(keyText.empty());
    kvnPlatform::kvUnsetEnvironmentVariable(kvCryptMethod25PrivateKeySetting);
    std::string buildKeyText;
    if (!kvCryptMethod25PrivateKeyText(buildKeyText))
        GTEST_SKIP() << "this installation's key folder holds no private key";
    EXPECT_EQ(kvReadCheckedCryptMethod25PrivateKey(keyText), kvPrivateKeyState::usable);
    EXPECT_EQ(keyText, buildKeyText);
}

TEST_F(PrivateKeySetting, AuxPrivateKeyComesFromItsSetting)
{
    point(kvAuxPrivateKeySetting, "private.pem");
    kvRsaKey* key = kvAuxPrivateKey();
    EXPECT_NE(key, nullptr);
    kvFreeRsaKey(key);
    key = kvAuxCheckedPrivateKey();
    EXPECT_NE(key, nullptr);
    kvFreeRsaKey(key);

    point(kvAuxPrivateKeySetting, "public.pem");
    EXPECT_EQ(kvAuxPrivateKey(), nullptr);
    EXPECT_EQ(kvAuxCheckedPrivateKey(), nullptr);
    std::string text = "stale";
    EXPECT_FALSE(kvAuxPrivateKeyText(text));
    EXPECT_TRUE(text.empty());
}

TEST_F(PrivateKeySetting, AHoldReadsTheKeyFileOnceAndEncryptsAsAFreshRead)
{
    write("run.pem", kvTestKeyPair().privateKeyText);
    point(kvCryptMethod25PrivateKeySetting, "run.pem");
    std::string keyText;
    ASSERT_TRUE(kvCryptMethod25PrivateKeyText(keyText));
    const std::string keyId = valueOf<kvCryptMethod25KeyId>();
    const std::string content = std::string(3000, 'c') + "tail";
    std::string unheld;
    ASSERT_TRUE(kvCryptMethod25Encrypt(content, 0, keyId, keyText, unheld));
    {
        kvcCryptMethod25KeyHold hold(keyText);
        ASSERT_TRUE(hold.readable());
        std::filesystem::remove(folder_ / "run.pem");
        std::string fromGetter;
        kvCryptMethod25PrivateKeyGetter(fromGetter);
        EXPECT_EQ(fromGetter, keyText) << "the file is not read again";
        std::string held;
        ASSERT_TRUE(kvCryptMethod25Encrypt(content, 0, keyId, fromGetter, held));
        EXPECT_TRUE(held == unheld);

        // Another key's text is still read and used for its call.
        std::string other;
        ASSERT_TRUE(kvCryptMethod25Encrypt(content, 0, keyId, kvnTest::kvOtherTestKeyPair().privateKeyText, other));
        std::string decrypted;
        EXPECT_TRUE(kvCryptMethod25Decrypt(other, 0, keyId, kvnTest::kvOtherTestKeyPair().publicKeyText, decrypted));
        EXPECT_EQ(decrypted, content);
    }
    std::string afterwards = "stale";
    kvCryptMethod25PrivateKeyGetter(afterwards);
    EXPECT_TRUE(afterwards.empty()) << "the hold has ended and the file is gone";
}

TEST_F(PrivateKeySetting, AHoldOfATextThatIsNoPrivateKeyHoldsNothing)
{
    point(kvCryptMethod25PrivateKeySetting, "private.pem");
    for (const std::string& text : {std::string(), kvTestKeyPair().publicKeyText, std::string("garbage")}) {
        kvcCryptMethod25KeyHold hold(text);
        EXPECT_FALSE(hold.readable());
        EXPECT_EQ(kvHeldPrivateKey(text), nullptr);
        std::string keyText;
        kvCryptMethod25PrivateKeyGetter(keyText);
        EXPECT_FALSE(keyText.empty()) << "the file of the setting is read as without a hold";
    }
}

} // namespace
} // namespace kvnPkg
} // namespace KV
