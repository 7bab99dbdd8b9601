// Tests of kv-keytool, the build's key folder maker: owner-only files, the usual PEM forms, pairs kept
// once made, and the checks it runs on a folder given to the build.
#include "package/kvRsaBlockCipher.h"
#include "package/kvTestRsaKeys.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>

namespace KV {
namespace kvnPkg {
namespace {

namespace fs = std::filesystem;

std::string readFile(const fs::path& path)
{
    std::ifstream stream(path, std::ios::binary);
    std::ostringstream contents;
    contents << stream.rdbuf();
    return contents.str();
}

void writeFile(const fs::path& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary) << text;
}

class KeyTool : public ::testing::Test {
protected:
    void SetUp() override
    {
        const char* binaryFolder = std::getenv("KV_TEST_BINARY_DIR");
        if (binaryFolder == nullptr)
            GTEST_SKIP() << "KV_TEST_BINARY_DIR is not set (run the tests through ctest)";
        tool_ = fs::path(binaryFolder) / "package" / "kv-keytool";
        ASSERT_TRUE(fs::exists(tool_)) << tool_;
        folder_ = fs::temp_directory_path() / ("kv-keytool-" + std::to_string(std::random_device{}()));
        fs::create_directory(folder_);
    }
    void TearDown() override
    {
        if (!folder_.empty())
            fs::remove_all(folder_);
    }
    int run(const std::string& arguments) const
    {
        const std::string command = "\"" + tool_.string() + "\" " + arguments + " > \"" +
                                    (folder_ / "tool.log").string() + "\" 2>&1";
        return std::system(command.c_str());
    }
    std::string keys() const { return "\"" + (folder_ / "keys").string() + "\""; }

    fs::path tool_;
    fs::path folder_;
};

TEST_F(KeyTool, GeneratesOwnerOnlyPairsInTheUsualForms)
{
    ASSERT_EQ(run("generate " + keys() + " crypt25 aux"), 0);
    const fs::path folder = folder_ / "keys";
    EXPECT_EQ(fs::status(folder).permissions(), fs::perms::owner_all);
    for (const char* set : {"crypt25", "aux"}) {
        const fs::path privatePath = folder / (std::string("kv_") + set + "_private_key.pem");
        const fs::path publicPath = folder / (std::string("kv_") + set + "_public_key.pem");
        EXPECT_EQ(fs::status(privatePath).permissions(), fs::perms::owner_read | fs::perms::owner_write);
        EXPECT_EQ(fs::status(publicPath).permissions(), fs::perms::owner_read | fs::perms::owner_write);
        const std::string privateText = readFile(privatePath);
        const std::string publicText = readFile(publicPath);
        EXPECT_EQ(privateText.size(), 887u) << "886 characters and the final line feed";
        EXPECT_EQ(publicText.size(), 251u) << "250 characters and the final line feed";
        EXPECT_EQ(privateText.rfind("-----BEGIN RSA PRIVATE KEY-----\n", 0), 0u);
        EXPECT_EQ(publicText.rfind("-----BEGIN RSA PUBLIC KEY-----\n", 0), 0u);

        kvRsaKey* privateKey = kvReadRsaPrivateKeyPem(privateText);
        std::string blocks;
        ASSERT_TRUE(kvRsaPrivateEncryptBlocks(privateKey, "pair", blocks, 0, std::string::npos, false)) << set;
        kvRsaKey* publicKey = kvReadRsaPublicKeyPem(publicText);
        std::string plain;
        ASSERT_TRUE(kvRsaPublicDecryptBlocks(publicKey, blocks, plain, 0, std::string::npos, false)) << set;
        EXPECT_EQ(plain, "pair");
    }
    EXPECT_NE(readFile(folder / "kv_crypt25_public_key.pem"), readFile(folder / "kv_aux_public_key.pem"));
}

TEST_F(KeyTool, KeepsAPairOnceMadeAndRemakesAnIncompleteOne)
{
    ASSERT_EQ(run("generate " + keys() + " crypt25 aux"), 0);
    const fs::path folder = folder_ / "keys";
    const std::string crypt25 = readFile(folder / "kv_crypt25_private_key.pem");
    const std::string aux = readFile(folder / "kv_aux_public_key.pem");
    fs::remove(folder / "kv_aux_private_key.pem");
    ASSERT_EQ(run("generate " + keys() + " crypt25 aux"), 0);
    EXPECT_EQ(readFile(folder / "kv_crypt25_private_key.pem"), crypt25);
    EXPECT_TRUE(fs::exists(folder / "kv_aux_private_key.pem"));
    EXPECT_NE(readFile(folder / "kv_aux_public_key.pem"), aux);
}

TEST_F(KeyTool, EmbedChecksTheFolderItIsGiven)
{
    const fs::path folder = folder_ / "keys";
    fs::create_directory(folder);
    const std::string output = "\"" + (folder_ / "pieces.inc").string() + "\"";
    const kvnTest::kvcTestKeyPair& pair = kvnTest::kvTestKeyPair();

    EXPECT_NE(run("embed " + keys() + " " + output + " crypt25"), 0) << "no public key";

    writeFile(folder / "kv_crypt25_public_key.pem", kvnTest::kvSubjectPublicKeyInfoText(pair.privateKeyText));
    EXPECT_NE(run("embed " + keys() + " " + output + " crypt25"), 0) << "not the PKCS #1 form";

    writeFile(folder / "kv_crypt25_public_key.pem", pair.publicKeyText);
    writeFile(folder / "kv_crypt25_private_key.pem", kvnTest::kvOtherTestKeyPair().privateKeyText);
    EXPECT_NE(run("embed " + keys() + " " + output + " crypt25"), 0) << "private key of another pair";

    writeFile(folder / "kv_crypt25_private_key.pem", pair.privateKeyText);
    ASSERT_EQ(run("embed " + keys() + " " + output + " crypt25"), 0);
    fs::remove(folder / "kv_crypt25_private_key.pem");
    ASSERT_EQ(run("embed " + keys() + " " + output + " crypt25"), 0) << "a reading machine has no private key";

    const std::string pieces = readFile(folder_ / "pieces.inc");
    EXPECT_NE(pieces.find("crypt25PublicKeyLength = 250;"), std::string::npos);
    // The text is there only in masked pieces.
    const std::string modulusLine = pair.publicKeyText.substr(pair.publicKeyText.find('\n') + 1, 16);
    EXPECT_EQ(pieces.find(modulusLine), std::string::npos);
}

} // namespace
} // namespace kvnPkg
} // namespace KV
