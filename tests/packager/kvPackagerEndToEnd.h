// The fixture and helpers of the end-to-end tests: a scenario folder and an output folder per test, runs of
// the built scenario-packager with the build's private key, and checks of the output tree.
#pragma once

#include "package/kvCryptMethod25.h"
#include "package/kvKeyMaterial.h"
#include "package/kvPkgItemHeader.h"
#include "packager/kvPackagerRunner.h"
#include "packager/kvPackagerTestFolder.h"
#include "platform/kvPlatformEnvironment.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace kvPackagerTest {

namespace fs = std::filesystem;

inline std::string kvNarrow(const std::wstring& wide)
{
    std::string narrow;
    for (wchar_t character : wide)
        narrow.push_back(static_cast<char>(character));
    return narrow;
}

// The private key file of the build's key folder for a setting (the variable itself is left out).
inline std::string kvBuildKeyFile(const char* setting)
{
    KV::kvnPlatform::kvUnsetEnvironmentVariable(setting);
    return kvNarrow(KV::kvnPkg::kvPrivateKeyPath(setting));
}

// Every regular file under folder, by relative path, with its bytes.
inline std::map<std::string, std::string> kvListTree(const fs::path& folder)
{
    std::map<std::string, std::string> files;
    if (!fs::is_directory(folder))
        return files;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(folder)) {
        if (entry.is_regular_file() && !entry.is_symlink())
            files[fs::relative(entry.path(), folder).generic_string()] = kvReadBytes(entry.path());
    }
    return files;
}

// Empty when the bytes are a grip container (kind-0 marker, method id 4, exact length) whose crypt
// method 25 payload decrypts with the build's public key to the plain bytes; else what is wrong.
inline std::string kvCheckEncrypted(const std::string& container, const std::string& plain)
{
    int kind = -1;
    if (KV::kvnPkg::kvDetectPkgMarker(container, kind) != 0 || kind != 0)
        return "no kind-0 marker";
    std::uint32_t id = 0;
    std::uint32_t length = 0;
    std::uint32_t headerSize = 0;
    if (KV::kvnPkg::kvParsePkgItemHeader(true, container, id, length, headerSize) != 0 || id != 4 ||
        headerSize + std::uint64_t(length) != container.size())
        return "not a grip container of method 4";
    std::string keyId;
    std::string publicKey;
    KV::kvnPkg::kvCryptMethod25KeyId(keyId);
    KV::kvnPkg::kvCryptMethod25PublicKeyText(publicKey);
    std::string decrypted;
    if (!KV::kvnPkg::kvCryptMethod25Decrypt(container.substr(headerSize), 0, keyId, publicKey, decrypted))
        return "does not decrypt with the public key";
    return decrypted == plain ? std::string() : "decrypts to other bytes";
}

enum class kvStored { plain, encrypted };

class kvPackagerEndToEndTest : public testing::Test {
protected:
    fs::path in() const { return root_.path() / "in"; }
    fs::path out() const { return root_.path() / "out"; }
    std::string inText(const std::string& relative) const { return (in() / relative).string(); }
    std::string outText(const std::string& relative) const { return (out() / relative).string(); }

    void writeScenario(const std::map<std::string, std::string>& files) const
    {
        for (const auto& [path, bytes] : files)
            root_.write("in/" + path, bytes);
    }
    void writeParameters(const std::string& body) const { root_.write("in/parameters.xml", body); }

    kvcRunResult run(const std::vector<std::string>& arguments, const kvcInput& input = kvcInput::ended(),
                     std::map<std::string, std::string> environment = {}, fs::path workingFolder = {},
                     bool unprivileged = false, const std::string& shellLimits = std::string()) const
    {
        if (environment.find(KV::kvnPkg::kvCryptMethod25PrivateKeySetting) == environment.end())
            environment[KV::kvnPkg::kvCryptMethod25PrivateKeySetting] =
                kvBuildKeyFile(KV::kvnPkg::kvCryptMethod25PrivateKeySetting);
        const kvcRunResult result = kvPackagerTest::kvRunExecutable(
            KV_PACKAGER_EXECUTABLE, arguments, input, workingFolder.empty() ? root_.path() : workingFolder,
            environment, runFiles_, unprivileged, shellLimits);
        EXPECT_EQ(result.errorOutput, "") << "the packager writes to standard output only";
        return result;
    }

    // The output folder holds exactly these files, each plain or encrypted from its source in in/.
    void expectOutputTree(const std::map<std::string, kvStored>& expected, const fs::path& source) const
    {
        const std::map<std::string, std::string> written = kvListTree(out());
        std::vector<std::string> writtenNames;
        std::vector<std::string> expectedNames;
        for (const auto& entry : written)
            writtenNames.push_back(entry.first);
        for (const auto& entry : expected)
            expectedNames.push_back(entry.first);
        EXPECT_EQ(writtenNames, expectedNames);
        for (const auto& [name, stored] : expected) {
            const auto found = written.find(name);
            if (found == written.end())
                continue;
            const std::string plain = kvReadBytes(source / name);
            if (stored == kvStored::plain)
                EXPECT_EQ(found->second, plain) << name << " is not a plain copy";
            else
                EXPECT_EQ(kvCheckEncrypted(found->second, plain), "") << name;
        }
    }

    kvcTestFolder root_;
    kvcTestFolder runFiles_;
};
// Bytes that LZMA cannot shrink, so that a file of them makes many RSA blocks.
inline std::string kvNoiseBytes(std::size_t size, unsigned seed)
{
    std::string bytes(size, '\0');
    std::uint32_t state = seed * 2654435761u + 1;
    for (char& byte : bytes) {
        state = state * 1664525u + 1013904223u;
        byte = static_cast<char>(state >> 24);
    }
    return bytes;
}

inline const char* const kvEncryptedItem = "<configuration name='Hearth' encryption='encrypted'/>";

} // namespace kvPackagerTest
