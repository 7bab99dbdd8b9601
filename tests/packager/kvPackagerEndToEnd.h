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

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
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

// The relative path of every regular file under folder, in order.
inline std::vector<std::string> kvListFileNames(const fs::path& folder)
{
    std::vector<std::string> names;
    if (!fs::is_directory(folder))
        return names;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(folder)) {
        if (entry.is_regular_file() && !entry.is_symlink())
            names.push_back(fs::relative(entry.path(), folder).generic_string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

// Every regular file under folder, by relative path, with its bytes.
inline std::map<std::string, std::string> kvListTree(const fs::path& folder)
{
    std::map<std::string, std::string> files;
    for (const std::string& name : kvListFileNames(folder))
        files[name] = kvReadBytes(folder / name);
    return files;
}

// True when both files hold the same bytes; read a piece at a time, for files too large to hold twice.
inline bool kvSameFileBytes(const fs::path& left, const fs::path& right)
{
    std::error_code leftError;
    std::error_code rightError;
    if (fs::file_size(left, leftError) != fs::file_size(right, rightError) || leftError || rightError)
        return false;
    std::ifstream leftStream(left, std::ios::binary);
    std::ifstream rightStream(right, std::ios::binary);
    std::vector<char> leftPiece(1u << 20);
    std::vector<char> rightPiece(leftPiece.size());
    while (leftStream && rightStream) {
        leftStream.read(leftPiece.data(), static_cast<std::streamsize>(leftPiece.size()));
        rightStream.read(rightPiece.data(), static_cast<std::streamsize>(rightPiece.size()));
        if (leftStream.gcount() != rightStream.gcount() ||
            !std::equal(leftPiece.begin(), leftPiece.begin() + leftStream.gcount(), rightPiece.begin()))
            return false;
    }
    return leftStream.eof() && rightStream.eof();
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

    // The output folder holds exactly these files, each plain or encrypted from its source in in/. One file
    // is read at a time, and a plain one not at all, so that outputs of hundreds of MiB can be checked.
    void expectOutputTree(const std::map<std::string, kvStored>& expected, const fs::path& source) const
    {
        const std::vector<std::string> writtenNames = kvListFileNames(out());
        std::vector<std::string> expectedNames;
        for (const auto& entry : expected)
            expectedNames.push_back(entry.first);
        EXPECT_EQ(writtenNames, expectedNames);
        for (const auto& [name, stored] : expected) {
            if (!std::binary_search(writtenNames.begin(), writtenNames.end(), name))
                continue;
            if (stored == kvStored::plain)
                EXPECT_TRUE(kvSameFileBytes(out() / name, source / name)) << name << " is not a plain copy";
            else
                EXPECT_EQ(kvCheckEncrypted(kvReadBytes(out() / name), kvReadBytes(source / name)), "") << name;
        }
    }

    kvcTestFolder root_;
    kvcTestFolder runFiles_;
};

// Fills bytes that LZMA cannot shrink from the generator's state, which goes on where the last call left it.
inline void kvFillNoise(char* bytes, std::size_t size, std::uint32_t& state)
{
    for (char* byte = bytes; byte != bytes + size; ++byte) {
        state = state * 1664525u + 1013904223u;
        *byte = static_cast<char>(state >> 24);
    }
}

inline std::uint32_t kvNoiseState(unsigned seed)
{
    return seed * 2654435761u + 1;
}

// Bytes that LZMA cannot shrink, so that a file of them makes many RSA blocks.
inline std::string kvNoiseBytes(std::size_t size, unsigned seed)
{
    std::string bytes(size, '\0');
    std::uint32_t state = kvNoiseState(seed);
    kvFillNoise(bytes.data(), bytes.size(), state);
    return bytes;
}

// Writes kvNoiseBytes(size, seed) to the file a piece at a time, for files too large to hold in the test;
// true when all of it was written.
inline bool kvWriteNoiseFile(const fs::path& file, std::uint64_t size, unsigned seed)
{
    fs::create_directories(file.parent_path());
    std::ofstream stream(file, std::ios::binary);
    std::vector<char> piece(4u << 20);
    std::uint32_t state = kvNoiseState(seed);
    for (std::uint64_t left = size; left > 0 && stream;) {
        const std::size_t length = static_cast<std::size_t>(std::min<std::uint64_t>(left, piece.size()));
        kvFillNoise(piece.data(), length, state);
        stream.write(piece.data(), static_cast<std::streamsize>(length));
        left -= length;
    }
    stream.close();
    return static_cast<bool>(stream);
}

inline const char* const kvEncryptedItem = "<configuration name='Hearth' encryption='encrypted'/>";

} // namespace kvPackagerTest
