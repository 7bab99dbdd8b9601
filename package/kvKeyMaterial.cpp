// Key material of the content ciphers. The fixed values are put together from masked pieces at run time;
// the public keys come from the key folder of the build (kvPublicKeyFragments.inc, written by kv-keytool);
// private keys are read from PEM files named by settings and never held by the program.
#include "package/kvKeyMaterial.h"

#include "Base/kvStringConversion.h"
#include "Base/kvStringTools.h"

#include "filemanager/kvFileBytes.h"
#include "package/kvKeyFragments.h"
#include "package/kvRsaBlockCipher.h"
#include "platform/kvPlatformEnvironment.h"
#include "platform/kvPlatformPath.h"

#include "kvPublicKeyFragments.inc"

#include <algorithm>
#include <iterator>
#include <mutex>

#ifndef KV_KEY_FOLDER
#error "KV_KEY_FOLDER must name the key folder of the build"
#endif
#define KV_WIDE_TEXT_(text) L##text
#define KV_WIDE_TEXT(text) KV_WIDE_TEXT_(text)

namespace KV {
namespace kvnPkg {

namespace {

const kvcKeyFragment tagFragments[] = {
    {2, 2, {0x5F, 0xA6}},
    {0, 2, {0xBF, 0x57}},
};

const kvcKeyFragment constant25Fragments[] = {
    {12, 4, {0x34, 0xF0, 0xC4, 0x7C}},
    {4, 4, {0x97, 0x0D, 0x84, 0x7A}},
    {0, 4, {0x2C, 0x2F, 0x97, 0x20}},
    {8, 4, {0x8D, 0x58, 0x12, 0xD7}},
};

const kvcKeyFragment keyId25Fragments[] = {
    {12, 4, {0x60, 0x18, 0x58, 0xC7}},
    {4, 4, {0x7D, 0x31, 0xDE, 0x92}},
    {8, 4, {0xF3, 0x83, 0xC0, 0x41}},
    {0, 4, {0x9D, 0xC1, 0x25, 0x7C}},
};

const kvcKeyFragment auxKeyIdFragments[] = {
    {12, 4, {0xD3, 0xF2, 0xE4, 0xAB}},
    {8, 4, {0x69, 0x79, 0x0D, 0x36}},
    {0, 4, {0x7A, 0x00, 0x3D, 0xA4}},
    {4, 4, {0xFB, 0x82, 0xDB, 0x45}},
};

const kvcKeyFragment packagedDataConstantFragments[] = {
    {12, 4, {0xF2, 0xE9, 0x04, 0x17}},
    {0, 4, {0xAD, 0x13, 0xC9, 0x58}},
    {8, 4, {0x7A, 0x98, 0xE0, 0x1F}},
    {4, 4, {0x67, 0xA1, 0x5C, 0x57}},
};

// A PEM key file is a few hundred bytes; anything far larger is not a key.
constexpr std::uint64_t maximumKeyFileSize = 64 * 1024;

} // namespace

void kvCryptTag(std::string& tag)
{
    kvAssembleKeyFragments(tagFragments, std::size(tagFragments), 4, 1, tag);
}

void kvCryptMethod25Constant(std::string& constant)
{
    kvAssembleKeyFragments(constant25Fragments, std::size(constant25Fragments), 16, 2, constant);
}

void kvCryptMethod25KeyId(std::string& keyId)
{
    kvAssembleKeyFragments(keyId25Fragments, std::size(keyId25Fragments), 16, 3, keyId);
}

void kvAuxKeyIdText(std::string& keyId)
{
    kvAssembleKeyFragments(auxKeyIdFragments, std::size(auxKeyIdFragments), 16, 4, keyId);
}

void kvCryptMethod25PublicKeyText(std::string& keyText)
{
    kvAssembleKeyFragments(crypt25PublicKeyFragments, std::size(crypt25PublicKeyFragments), crypt25PublicKeyLength,
                        crypt25PublicKeySalt, keyText);
}

void kvAuxPublicKeyText(std::string& keyText)
{
    kvAssembleKeyFragments(auxPublicKeyFragments, std::size(auxPublicKeyFragments), auxPublicKeyLength, auxPublicKeySalt,
                        keyText);
}

void kvPackagedDataConstant(std::string& constant)
{
    kvAssembleKeyFragments(packagedDataConstantFragments, std::size(packagedDataConstantFragments), 16, 5, constant);
}

void kvPackagedDataPublicKeyText(std::string& keyText)
{
    kvAssembleKeyFragments(packagedDataPublicKeyFragments, std::size(packagedDataPublicKeyFragments),
                        packagedDataPublicKeyLength, packagedDataPublicKeySalt, keyText);
}

std::wstring kvPrivateKeyFolder()
{
    std::wstring folder = KV_WIDE_TEXT(KV_KEY_FOLDER);
    if (folder.empty() || !kvnPlatform::kvIsPathSeparator(folder.back()))
        folder.push_back(L'/');
    return folder;
}

std::wstring kvPrivateKeyPath(const char* settingName)
{
    if (settingName == nullptr || *settingName == '\0')
        return std::wstring();
    std::wstring path;
    if (kvnPlatform::kvGetEnvironmentVariable(kvWideFromNarrow(settingName), path) && !path.empty())
        return path;
    std::wstring fileName = kvWideFromNarrow(settingName);
    kvToLower(fileName);
    return kvPrivateKeyFolder() + fileName + L".pem";
}

bool kvReadPrivateKeyText(const char* settingName, std::string& keyText)
{
    keyText.clear();
    const std::wstring path = kvPrivateKeyPath(settingName);
    if (path.empty())
        return false;
    std::string text;
    // One byte over the limit tells a file that is too large from one that just fits.
    if (!kvReadFileBytes(path, text, L"rb", maximumKeyFileSize + 1) || text.size() > maximumKeyFileSize)
        return false;
    // The key text is the PEM without its final line end.
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ' || text.back() == '\t'))
        text.pop_back();
    kvRsaKey* key = kvReadRsaPrivateKeyPem(text);
    if (key == nullptr)
        return false;
    kvFreeRsaKey(key);
    keyText.swap(text);
    return true;
}

bool kvCryptMethod25PrivateKeyText(std::string& keyText)
{
    return kvReadPrivateKeyText(kvCryptMethod25PrivateKeySetting, keyText);
}

namespace {

// What a kvcCryptMethod25KeyHold holds: the text and the key read from it. The text is wiped when let go.
struct kvcHeldKey {
    std::string text;
    kvRsaKey* key = nullptr;
    ~kvcHeldKey()
    {
        std::fill(text.begin(), text.end(), '\0');
        kvFreeRsaKey(key);
    }
};

std::mutex heldKeyMutex;
std::shared_ptr<const kvcHeldKey> heldKey;

std::shared_ptr<const kvcHeldKey> currentHeldKey()
{
    std::lock_guard<std::mutex> lock(heldKeyMutex);
    return heldKey;
}

} // namespace

kvcCryptMethod25KeyHold::kvcCryptMethod25KeyHold(const std::string& keyText)
{
    auto held = std::make_shared<kvcHeldKey>();
    held->text = keyText;
    held->key = kvReadRsaPrivateKeyPem(held->text);
    if (held->key == nullptr)
        return;
    readable_ = true;
    std::lock_guard<std::mutex> lock(heldKeyMutex);
    heldKey = std::move(held);
}

kvcCryptMethod25KeyHold::~kvcCryptMethod25KeyHold()
{
    if (!readable_)
        return;
    std::shared_ptr<const kvcHeldKey> released;
    std::lock_guard<std::mutex> lock(heldKeyMutex);
    released.swap(heldKey);
}

kvRsaKey* kvHeldPrivateKey(const std::string& keyText)
{
    const std::shared_ptr<const kvcHeldKey> held = currentHeldKey();
    if (held == nullptr || held->text != keyText)
        return nullptr;
    // A copy for every caller: callers own their key, and threads that share one key take turns at it.
    return kvCopyRsaKey(held->key);
}

kvPrivateKeyState kvReadCheckedCryptMethod25PrivateKey(std::string& keyText)
{
    if (!kvCryptMethod25PrivateKeyText(keyText))
        return kvPrivateKeyState::unreadable;
    std::string publicKeyText;
    kvCryptMethod25PublicKeyText(publicKeyText);
    kvRsaKey* privateKey = kvReadRsaPrivateKeyPem(keyText);
    kvRsaKey* publicKey = kvReadRsaPublicKeyPem(publicKeyText);
    const bool matches = kvIsSamePublicKey(privateKey, publicKey);
    kvFreeRsaKey(privateKey);
    kvFreeRsaKey(publicKey);
    if (matches)
        return kvPrivateKeyState::usable;
    std::fill(keyText.begin(), keyText.end(), '\0');
    keyText.clear();
    return kvPrivateKeyState::foreign;
}

void kvCryptMethod25PrivateKeyGetter(std::string& keyText)
{
    if (const std::shared_ptr<const kvcHeldKey> held = currentHeldKey()) {
        keyText = held->text;
        return;
    }
    kvCryptMethod25PrivateKeyText(keyText);
}

bool kvAuxPrivateKeyText(std::string& keyText)
{
    return kvReadPrivateKeyText(kvAuxPrivateKeySetting, keyText);
}

bool kvPackagedDataPrivateKeyText(std::string& keyText)
{
    return kvReadPrivateKeyText(kvPackagedDataPrivateKeySetting, keyText);
}

} // namespace kvnPkg
} // namespace KV
