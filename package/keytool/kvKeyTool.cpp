// kv-keytool: makes the key folder of a build and writes its public keys into the build as masked pieces.
//   kv-keytool generate <folder> <set>...        fresh 1024-bit pairs for the sets that lack one
//   kv-keytool embed <folder> <output.inc> <set>...  the public keys of the sets, in pieces, for the core
// A set's files are kv_<set>_private_key.pem (RSA PRIVATE KEY) and kv_<set>_public_key.pem (RSA PUBLIC KEY).
// Private keys are written readable by their owner only and never printed.
#include "package/keytool/kvKeyPairPem.h"
#include "package/kvKeyFragments.h"
#include "package/kvRsaBlockCipher.h"

#include <openssl/evp.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr unsigned keyBits = 1024;
constexpr unsigned firstSalt = 11;

std::string privateKeyPath(const fs::path& folder, const std::string& set)
{
    return (folder / ("kv_" + set + "_private_key.pem")).string();
}

std::string publicKeyPath(const fs::path& folder, const std::string& set)
{
    return (folder / ("kv_" + set + "_public_key.pem")).string();
}

std::string trimmed(std::string text)
{
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ' || text.back() == '\t'))
        text.pop_back();
    return text;
}

bool readText(const std::string& path, std::string& text)
{
    std::ifstream stream(path, std::ios::binary);
    if (!stream)
        return false;
    std::ostringstream contents;
    contents << stream.rdbuf();
    text = contents.str();
    return !stream.bad();
}

// Writes the file through a temporary name, readable by its owner only before any byte goes in.
bool writePrivateFile(const std::string& path, const std::string& text)
{
    const std::string temporary = path + ".tmp";
    std::error_code error;
    {
        std::ofstream create(temporary, std::ios::binary | std::ios::trunc);
        if (!create)
            return false;
    }
    fs::permissions(temporary, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace, error);
    if (error)
        return false;
    {
        std::ofstream stream(temporary, std::ios::binary | std::ios::trunc);
        stream << text;
        stream.close();
        if (!stream)
            return false;
    }
    fs::rename(temporary, path, error);
    return !error;
}

int generate(const fs::path& folder, const std::vector<std::string>& sets)
{
    std::error_code error;
    fs::create_directories(folder, error);
    if (error) {
        std::cerr << "kv-keytool: cannot create the key folder " << folder << ": " << error.message() << "\n";
        return 1;
    }
    fs::permissions(folder, fs::perms::owner_all, fs::perm_options::replace, error);
    if (error) {
        std::cerr << "kv-keytool: cannot restrict the key folder " << folder << ": " << error.message() << "\n";
        return 1;
    }
    for (const std::string& set : sets) {
        const std::string privatePath = privateKeyPath(folder, set);
        const std::string publicPath = publicKeyPath(folder, set);
        if (fs::exists(privatePath) && fs::exists(publicPath))
            continue;
        std::string privateText;
        std::string publicText;
        if (!KV::kvnPkg::kvGenerateRsaKeyPairPem(keyBits, privateText, publicText)) {
            std::cerr << "kv-keytool: cannot generate an RSA key pair for " << set << "\n";
            return 1;
        }
        // The public key first: a folder that holds only one file of a set is made again next time.
        if (!writePrivateFile(publicPath, publicText) || !writePrivateFile(privatePath, privateText)) {
            std::cerr << "kv-keytool: cannot write the key files of " << set << " in " << folder << "\n";
            return 1;
        }
        std::cout << "kv-keytool: new key pair " << set << " in " << folder.string() << "\n";
    }
    return 0;
}

std::string cLiteral(const std::string& text)
{
    std::string literal = "\"";
    for (const char character : text) {
        if (character == '"' || character == '\\')
            literal += '\\';
        literal += character;
    }
    return literal + "\"";
}

// The set's name as the start of a C++ name: packaged_data gives packagedData.
std::string identifierOf(const std::string& set)
{
    std::string identifier;
    bool upper = false;
    for (const char character : set) {
        if (character == '_') {
            upper = true;
            continue;
        }
        identifier += upper && character >= 'a' && character <= 'z' ? static_cast<char>(character - 'a' + 'A')
                                                                     : character;
        upper = false;
    }
    return identifier;
}

// The text in pieces of 5 to 16 bytes, masked, in shuffled order; the same text always gives the same pieces.
std::string piecesOf(const std::string& name, const std::string& text, unsigned salt)
{
    std::mt19937 random(0x4B56u + salt);
    std::vector<std::pair<std::size_t, std::size_t>> pieces;
    for (std::size_t position = 0; position < text.size();) {
        const std::size_t length = std::min<std::size_t>(5 + random() % 12, text.size() - position);
        pieces.emplace_back(position, length);
        position += length;
    }
    std::shuffle(pieces.begin(), pieces.end(), random);

    std::ostringstream out;
    out << "const KV::kvnPkg::kvcKeyFragment " << name << "PublicKeyFragments[] = {\n";
    for (const auto& piece : pieces) {
        out << "    {" << piece.first << ", " << piece.second << ", {";
        for (std::size_t j = 0; j < piece.second; ++j) {
            const unsigned masked = static_cast<unsigned char>(text[piece.first + j]) ^
                                    KV::kvnPkg::kvKeyPieceMask(salt, piece.first + j);
            char hex[8];
            std::snprintf(hex, sizeof hex, "0x%02X", masked);
            out << (j == 0 ? "" : ", ") << hex;
        }
        out << "}},\n";
    }
    out << "};\n";
    out << "constexpr std::size_t " << name << "PublicKeyLength = " << text.size() << ";\n";
    out << "constexpr unsigned " << name << "PublicKeySalt = " << salt << ";\n\n";
    return out.str();
}

int embed(const fs::path& folder, const std::string& outputPath, const std::vector<std::string>& sets)
{
    std::ostringstream out;
    out << "// Written by kv-keytool from the key folder of the build; do not edit.\n";
    out << "#pragma once\n\n#include \"package/kvKeyFragments.h\"\n\n#include <cstddef>\n\n";
    out << "#define KV_KEY_FOLDER " << cLiteral(fs::absolute(folder).lexically_normal().string() + "/") << "\n\n";
    out << "namespace {\n\n";
    unsigned salt = firstSalt;
    for (const std::string& set : sets) {
        std::string publicText;
        if (!readText(publicKeyPath(folder, set), publicText)) {
            std::cerr << "kv-keytool: the key folder " << folder << " has no kv_" << set << "_public_key.pem\n";
            return 1;
        }
        publicText = trimmed(publicText);
        EVP_PKEY* publicKey = KV::kvnPkg::kvReadRsaPublicKeyPem(publicText);
        if (publicKey == nullptr || publicText.find('\0') != std::string::npos) {
            std::cerr << "kv-keytool: " << publicKeyPath(folder, set)
                      << " is not an RSA PUBLIC KEY (PKCS #1 PEM)\n";
            EVP_PKEY_free(publicKey);
            return 1;
        }
        // A private key beside it must belong to it, or the build would write what it cannot read back.
        std::string privateText;
        if (readText(privateKeyPath(folder, set), privateText)) {
            EVP_PKEY* privateKey = KV::kvnPkg::kvReadRsaPrivateKeyPem(privateText);
            const bool matches = privateKey != nullptr && EVP_PKEY_eq(privateKey, publicKey) == 1;
            EVP_PKEY_free(privateKey);
            std::fill(privateText.begin(), privateText.end(), '\0');
            if (!matches) {
                std::cerr << "kv-keytool: " << privateKeyPath(folder, set)
                          << " cannot be read (it must not be encrypted) or does not belong to "
                          << publicKeyPath(folder, set) << "\n";
                EVP_PKEY_free(publicKey);
                return 1;
            }
        }
        EVP_PKEY_free(publicKey);
        out << piecesOf(identifierOf(set), publicText, salt++);
    }
    out << "} // namespace\n";

    std::ofstream stream(outputPath, std::ios::binary | std::ios::trunc);
    stream << out.str();
    stream.close();
    if (!stream) {
        std::cerr << "kv-keytool: cannot write " << outputPath << "\n";
        return 1;
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    const std::string usage = "usage: kv-keytool generate <folder> <set>... | embed <folder> <output.inc> <set>...\n";
    if (argc < 4) {
        std::cerr << usage;
        return 2;
    }
    const std::string command = argv[1];
    const fs::path folder = argv[2];
    if (command == "generate")
        return generate(folder, std::vector<std::string>(argv + 3, argv + argc));
    if (command == "embed" && argc >= 5)
        return embed(folder, argv[3], std::vector<std::string>(argv + 4, argv + argc));
    std::cerr << usage;
    return 2;
}
