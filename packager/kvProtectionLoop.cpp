// Per-file protection loop: mirrors the scenario's files into the output folder, encrypting those marked
// "encrypted" with crypt method 25 behind the grip container.
#include "packager/kvProtectionLoop.h"

#include "Base/kvStringConversion.h"
#include "System/kvFile.h"
#include "filemanager/kvFileNameFilterList.h"
#include "package/kvCryptMethod25.h"
#include "package/kvCryptMethodDictionary.h"
#include "package/kvKeyMaterial.h"
#include "package/kvPkgGripMethodCryptMethodDictionnared.h"
#include "platform/kvPlatformFileTree.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

namespace KV {

namespace {

using kvnPkg::kvnPkgGrip::kvnPkgGripMethodCryptMethodDictionnared::kvcPkgGripMethodCryptMethodDictionnared;

// The longest answer word that is kept; the rest of a longer word is read and dropped.
constexpr std::size_t kvMaxAnswerLength = 255;

void kvRegisterEncryptingMethod()
{
    kvnPkg::kvGetCryptMethodDictionary().registerMethod(
        kvnPkg::kvcCryptMethod(nullptr, kvnPkg::kvCryptMethod25Encrypt, kvnPkg::kvCryptMethod25KeyId, std::string(),
                               kvnPkg::kvCryptMethod25PrivateKeyGetter, std::string(), 25, 0));
}

// Where an item is read: a relative item below the input folder, made absolute; an absolute one as written.
std::wstring kvSourcePathOf(const std::wstring& inputFolder, const kvcFileItem& item)
{
    if (!item.isRelative)
        return item.path;
    std::wstring sourcePath = inputFolder;
    kvcFile::joinPath(sourcePath, item.path);
    kvcFile::getFullPath(sourcePath);
    return sourcePath;
}

// Tells the user once, before the first file, when the files to encrypt cannot be encrypted. Files that
// the filter list keeps plain need no key.
void kvCheckPrivateKey(const std::wstring& inputFolder, const std::vector<kvcFileItem>& items)
{
    const bool anyToEncrypt = std::any_of(items.begin(), items.end(), [&inputFolder](const kvcFileItem& item) {
        return item.include && item.isEncrypted() && !kvIsFilteredPath(kvSourcePathOf(inputFolder, item), false);
    });
    if (!anyToEncrypt)
        return;
    std::string keyText;
    const bool readable = kvnPkg::kvCryptMethod25PrivateKeyText(keyText);
    std::fill(keyText.begin(), keyText.end(), '\0');
    if (!readable) {
        std::printf("ERROR : The private key cannot be read from %s (setting %s); the files to encrypt are not "
                    "written.\n",
                    kvNarrowFromWide(kvnPkg::kvPrivateKeyPath(kvnPkg::kvCryptMethod25PrivateKeySetting)).c_str(),
                    kvnPkg::kvCryptMethod25PrivateKeySetting);
    }
}

// One word from standard input, blanks and line ends before it skipped; false when the input has ended.
bool kvReadAnswerWord(std::string& word)
{
    word.clear();
    std::fflush(stdout);
    int character = std::getchar();
    while (character != EOF && std::isspace(character))
        character = std::getchar();
    while (character != EOF && !std::isspace(character)) {
        if (word.size() < kvMaxAnswerLength)
            word.push_back(static_cast<char>(character));
        character = std::getchar();
    }
    return !word.empty();
}

// A copy with every separator a slash, for comparing paths.
std::wstring kvComparable(std::wstring path)
{
    std::replace(path.begin(), path.end(), L'\\', L'/');
    return path;
}

// The reason an item's destination is refused, or null when it may be written. Destinations from the
// parameter file must stay inside the output folder and must never replace their own source.
const char* kvRefusedDestination(const std::wstring& destinationPath, bool destinationResolved,
                                 const std::wstring& sourcePath, const std::wstring& outputPrefix)
{
    if (!destinationResolved)
        return "its destination path is too long to be resolved";
    const std::wstring destination = kvComparable(destinationPath);
    if (destination.size() <= outputPrefix.size() || destination.compare(0, outputPrefix.size(), outputPrefix) != 0)
        return "its destination lies outside the output folder";
    std::wstring source = sourcePath;
    kvcFile::getFullPath(source);
    // The second test also catches a destination that reaches the source through a link.
    if (kvComparable(source) == destination || kvnPlatform::kvIsSameEntry(sourcePath, destinationPath))
        return "its destination is the source file itself";
    return nullptr;
}

} // namespace

bool kvProcessScenarioFiles(const std::wstring& inputFolder, const std::wstring& outputFolder, bool outputGiven,
                            const std::vector<kvcFileItem>& items)
{
    kvRegisterEncryptingMethod();
    if (outputGiven)
        kvCheckPrivateKey(inputFolder, items);

    std::wstring outputPrefix = outputFolder;
    kvcFile::getFullPath(outputPrefix);
    outputPrefix = kvComparable(kvcFile::addTrailingSeparator(outputPrefix));

    bool result = true;
    bool always = false;
    for (const kvcFileItem& item : items) {
        if (!item.include)
            continue;

        const std::wstring sourcePath = kvSourcePathOf(inputFolder, item);
        std::wstring relativePath;
        if (item.isRelative) {
            if (!kvcFile::isFile(sourcePath)) {
                if (always)
                    continue;
                std::printf("Warning : A file in the exported scenario cannot be retrieved: %s .\n",
                            kvNarrowFromWide(sourcePath).c_str());
                std::printf("Continue ? (y=yes , n=no , a=always continue)\n");
                std::string answer;
                const char first = kvReadAnswerWord(answer) ? answer[0] : '\0';
                if (first == 'y' || first == 'Y')
                    continue;
                if (first == 'a' || first == 'A') {
                    always = true;
                    continue;
                }
                result = false;
                break;
            }
            relativePath = item.path;
        } else {
            if (!kvcFile::isFile(sourcePath)) {
                std::printf("ERROR : A file in the exported scenario cannot be retrieved: %s .\n",
                            kvNarrowFromWide(sourcePath).c_str());
                result = false;
                break;
            }
            if (!kvcFile::getRelativePath(relativePath, sourcePath, inputFolder)) {
                result = false;
                continue;
            }
        }
        if (!outputGiven)
            continue;

        std::wstring destinationPath = outputFolder;
        kvcFile::joinPath(destinationPath, relativePath);
        const bool destinationResolved = kvcFile::getFullPath(destinationPath);
        if (const char* reason =
                kvRefusedDestination(destinationPath, destinationResolved, sourcePath, outputPrefix)) {
            std::printf("ERROR : %s is not written: %s.\n", kvNarrowFromWide(item.path).c_str(), reason);
            result = false;
            continue;
        }

        std::string bytes;
        std::string encrypted;
        bool writable = kvcFile::loadFile(sourcePath, bytes, true) == 0;
        if (!writable)
            result = false;
        bool encrypt = writable && item.isEncrypted();
        if (encrypt && kvIsFilteredPath(sourcePath, false)) {
            std::printf("WARNING : Cannot encrypt %s.\n", kvNarrowFromWide(destinationPath).c_str());
            encrypt = false;
        }
        if (encrypt && kvcPkgGripMethodCryptMethodDictionnared().grip(true, bytes, encrypted) != 0) {
            result = false;
            writable = false;
        }
        if (kvcFile::createParentFolders(destinationPath) != 0)
            result = false;
        if (writable && kvcFile::saveFile(destinationPath, encrypt ? encrypted : bytes, true) != 0)
            result = false;
    }
    return result;
}

} // namespace KV
