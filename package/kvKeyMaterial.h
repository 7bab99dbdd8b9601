// Key material of the content ciphers: the tag, the method constant and the key ids (put together at run
// time from pieces), the compiled-in public key texts, and the settings that give the private key texts.
#pragma once

#include "package/kvRsaBlockCipher.h"

#include <memory>
#include <string>

namespace KV {
namespace kvnPkg {

// The 4-byte tag that starts crypt method 25 data and packaged data.
void kvCryptTag(std::string& tag);
// The 16-byte constant of crypt method version 25.
void kvCryptMethod25Constant(std::string& constant);
// The 16-character key id of the packager's crypt method 25 key pair (fits kvcCryptMethod::keyIdGetter).
void kvCryptMethod25KeyId(std::string& keyId);
// PKCS #1 PEM text of the crypt method 25 public key (what a decrypting entry uses as its key).
void kvCryptMethod25PublicKeyText(std::string& keyText);

// The auxiliary key set's id and public key text.
void kvAuxKeyIdText(std::string& keyId);
void kvAuxPublicKeyText(std::string& keyText);

// The 16-byte constant of packaged data, the library's own encrypted file format.
void kvPackagedDataConstant(std::string& constant);
// PKCS #1 PEM text of the packaged-data public key.
void kvPackagedDataPublicKeyText(std::string& keyText);

// Private keys are never compiled in. Each comes from a PEM file: the one named by its environment variable
// when that is set and not empty, else the file of the same name in lower case with ".pem" in the key folder
// fixed when the build was configured (kvPrivateKeyFolder).
constexpr const char* kvCryptMethod25PrivateKeySetting = "KV_CRYPT25_PRIVATE_KEY";
constexpr const char* kvAuxPrivateKeySetting = "KV_AUX_PRIVATE_KEY";
constexpr const char* kvPackagedDataPrivateKeySetting = "KV_PACKAGED_DATA_PRIVATE_KEY";

// The key folder of this installation, in folder form (ends with a slash).
std::wstring kvPrivateKeyFolder();
// The PEM file that the setting names (see above).
std::wstring kvPrivateKeyPath(const char* settingName);
// Reads the PEM file of the setting. False, with an empty text, when the file cannot be read or holds no
// RSA private key. The text is a secret: callers must not print or log it.
bool kvReadPrivateKeyText(const char* settingName, std::string& keyText);

// The private key text of crypt method 25: kvReadPrivateKeyText of KV_CRYPT25_PRIVATE_KEY.
bool kvCryptMethod25PrivateKeyText(std::string& keyText);
// What the crypt method 25 private key of this installation turned out to be.
enum class kvPrivateKeyState {
    usable,      // read, and its public half is the public key compiled into this build
    unreadable,  // no file, or no RSA private key in it
    foreign      // a valid key of another pair: no reader of this build could open what it encrypts
};
// Reads the private key text of KV_CRYPT25_PRIVATE_KEY and checks it against this build's public key.
// keyText holds the key only when the state is usable (it is a secret: never print or log it).
kvPrivateKeyState kvReadCheckedCryptMethod25PrivateKey(std::string& keyText);
// The same as a kvcCryptMethod::keyGetter: an empty text when the key cannot be had, so encryption fails.
void kvCryptMethod25PrivateKeyGetter(std::string& keyText);
// Holds the crypt method 25 private key for a run over many files: the text that the run read and checked
// once, parsed once. While the hold lives, kvCryptMethod25PrivateKeyGetter gives that text without reading
// the key file again, and kvHeldPrivateKey gives copies of the key. One hold at a time; made and ended
// while no encryption runs.
class kvcCryptMethod25KeyHold {
public:
    explicit kvcCryptMethod25KeyHold(const std::string& keyText);
    ~kvcCryptMethod25KeyHold();
    kvcCryptMethod25KeyHold(const kvcCryptMethod25KeyHold&) = delete;
    kvcCryptMethod25KeyHold& operator=(const kvcCryptMethod25KeyHold&) = delete;

    // False when the text holds no RSA private key; nothing is held then.
    bool readable() const { return readable_; }

private:
    bool readable_ = false;
};
// A new copy of the held key when keyText is the held key's text, else nullptr. The caller owns the copy.
kvRsaKey* kvHeldPrivateKey(const std::string& keyText);

// The private key text of the auxiliary key set (KV_AUX_PRIVATE_KEY).
bool kvAuxPrivateKeyText(std::string& keyText);
// The private key text of packaged data (KV_PACKAGED_DATA_PRIVATE_KEY).
bool kvPackagedDataPrivateKeyText(std::string& keyText);

} // namespace kvnPkg
} // namespace KV
