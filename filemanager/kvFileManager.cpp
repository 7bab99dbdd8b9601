// The file manager: reads through kvcFile and unpacks packaged data; writes by replacing the file.
#include "filemanager/kvFileManager.h"

#include "Base/kvStringTools.h"
#include "System/kvFile.h"
#include "package/kvPackagedData.h"
#include "package/kvPkgGripMethodLZMAUltra.h"
#include "platform/kvPlatformFileSystem.h"

#include <cstddef>
#include <utility>

namespace KV {

namespace {

// Offers whole-file reading and writing by path, and tells file kinds by extension. Reads with a
// mode pass the mode check here, load the raw bytes from disk or a zip, and are unpacked only if
// those bytes carry the package tag. Writes pass the same check and then hand the bytes unchanged
// to the platform layer's file replacement.
bool isAcceptedMode(unsigned mode)
{
    return mode == 0 || mode == 1 || mode == 2 || mode == 4;
}

// One extension and its kind. The pattern must be in upper case, since path endings are
// upper-cased before the comparison, and length must equal its number of characters.
struct kvcFileKindRow {
    const wchar_t* pattern;
    std::size_t length;
    int kind;
};

const kvcFileKindRow fileKinds[] = {
    {L".XML", 4, 0}, {L".DAT", 4, 1}, {L".BMP", 4, 2}, {L".JPG", 4, 3}, {L".JPEG", 5, 4},
};

constexpr std::size_t longestKindPath = 260;

} // namespace

bool kvReadFileContents(std::string& output, const std::wstring& path)
{
    return kvReadFileByMode(0, path, output);
}

bool kvWriteFileContents(const std::wstring& path, const std::string& bytes)
{
    return kvWriteFileByMode(path, 0, bytes);
}

// A rejected mode returns before output is touched, while an accepted one clears it even if the
// read then fails.
bool kvReadFileByMode(unsigned mode, const std::wstring& path, std::string& output)
{
    if (!isAcceptedMode(mode))
        return false;
    return kvReadAndUnpackFile(output, path);
}

bool kvWriteFileByMode(const std::wstring& path, unsigned mode, const std::string& bytes)
{
    if (!isAcceptedMode(mode))
        return false;
    return kvWriteFile(path, bytes);
}

// Really reads and unpacks the file, so it costs as much as the read itself and is false for
// tagged data that does not unpack.
bool kvCanReadFile(const std::wstring& path)
{
    std::string contents;
    return kvReadFileByMode(0, path, contents);
}

bool kvReadFileChecked(std::string& output, const std::wstring& path)
{
    output.clear();
    std::wstring fullPath = path;
    kvcFile::getFullPath(fullPath);  // a path that cannot be made full is tried as it stands
    // A path that is no file on disk may still name an entry in a zip, so both are tried before
    // giving up.
    if (!kvcFile::isFile(fullPath) && !kvcFile::existsInZip(fullPath.c_str()))
        return false;
    // Done after the existence checks, so those see the path with its own slashes and only the
    // load gets backslashes.
    kvToBackslashes(fullPath);
    if (kvcFile::loadFile(fullPath, output, true) != 0) {
        // The load may have stored part of the data before failing; callers get an empty string
        // instead.
        output.clear();
        return false;
    }
    return true;
}

bool kvReadAndUnpackFile(std::string& output, const std::wstring& path)
{
    output.clear();
    // The raw bytes need their own string because unpacking reads them while it fills output.
    std::string raw;
    if (!kvReadFileChecked(raw, path))
        return false;
    // A failed unpack leaves the output empty: untouched after the header check, cleared after it.
    if (kvIsPackagedData(raw))
        return kvUnpackPackagedData(raw, output);
    output = std::move(raw);
    return true;
}

bool kvWriteFile(const std::wstring& path, const std::string& bytes)
{
    return kvnPlatform::kvReplaceFile(path, bytes.data(), bytes.size());
}

// Checks the tag without unpacking, so a damaged package still counts as packed although
// kvCanReadFile refuses it.
bool kvIsPackedFile(const std::wstring& path)
{
    std::string raw;
    return kvReadFileChecked(raw, path) && kvIsPackagedData(raw);
}

bool kvIsPackagedData(const std::string& bytes)
{
    return kvnPkg::kvPackagedDataHasTag(bytes);
}

bool kvUnpackPackagedData(const std::string& packagedBytes, std::string& output)
{
    return kvnPkg::kvPackagedDataDecrypt(packagedBytes, output);
}

bool kvLzmaUngrip(const std::string& container, std::string& output)
{
    output.clear();
    const kvnPkg::kvnPkgGrip::kvnPkgGripMethodLZMAUltra::kvcPkgGripMethodLZMAUltra method;
    // The method reports success as 0, which becomes true here.
    return method.ungrip(true, container, output) == 0;
}

bool kvFileKindOf(const std::wstring& path, int& kind)
{
    return kvFileKindByExtension(path, kind);
}

bool kvFileKindByExtension(const std::wstring& path, int& kind)
{
    if (path.size() > longestKindPath)
        return false;
    for (const kvcFileKindRow& row : fileKinds) {
        // Without this check the subtraction below would wrap for a path shorter than the pattern,
        // and substr would throw.
        if (path.size() < row.length)
            continue;
        // For photo.jpeg the four-character rows see JPEG without its dot and do not match; the
        // last row compares .JPEG and gives 4.
        std::wstring ending = path.substr(path.size() - row.length);
        kvToUpper(ending);
        if (ending == row.pattern) {
            kind = row.kind;
            return true;
        }
    }
    return false;
}

} // namespace KV
