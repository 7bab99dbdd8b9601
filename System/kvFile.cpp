// kvcFile: path operations, whole-file load and save, copy, delete and folder trees.
#include "System/kvFile.h"

#include "Log/kvLog.h"
#include "System/kvDirectoryParser.h"
#include "System/kvSystem.h"
#include "platform/kvPlatformError.h"
#include "platform/kvPlatformFile.h"
#include "platform/kvPlatformFileSystem.h"
#include "platform/kvPlatformFileTree.h"
#include "platform/kvPlatformPath.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <new>

namespace KV {

namespace {

// Index of the last backslash or slash, whichever comes later; npos when there is none.
std::size_t findLastSeparator(const std::wstring& path)
{
    return path.find_last_of(L"\\/");
}

std::wstring textOf(const wchar_t* path)
{
    return path != nullptr ? std::wstring(path) : std::wstring();
}

// Whole files pass through the stream in pieces far below any 32-bit limit of the run-time library.
constexpr std::uint64_t streamChunkSize = std::uint64_t(1) << 30;

std::size_t defaultStreamRead(void* buffer, std::size_t count, std::FILE* file)
{
    return std::fread(buffer, 1, count, file);
}

std::size_t defaultStreamWrite(const void* data, std::size_t count, std::FILE* file)
{
    return std::fwrite(data, 1, count, file);
}

kvcFile::kvStreamReadFunction streamRead = defaultStreamRead;
kvcFile::kvStreamWriteFunction streamWrite = defaultStreamWrite;

bool readExactly(std::FILE* file, char* buffer, std::uint64_t length)
{
    while (length > 0) {
        const std::size_t chunk = static_cast<std::size_t>(std::min(length, streamChunkSize));
        if (streamRead(buffer, chunk, file) != chunk)
            return false;
        buffer += chunk;
        length -= chunk;
    }
    return true;
}

bool writeExactly(std::FILE* file, const char* data, std::uint64_t length)
{
    while (length > 0) {
        const std::size_t chunk = static_cast<std::size_t>(std::min(length, streamChunkSize));
        if (streamWrite(data, chunk, file) != chunk)
            return false;
        data += chunk;
        length -= chunk;
    }
    return std::ferror(file) == 0;
}

// Opens a file for reading and measures it; 0, -8 (cannot open) or -13 (cannot measure).
int openForReading(const wchar_t* path, bool binary, std::FILE*& file, std::uint64_t& size)
{
    file = nullptr;
    if (path == nullptr || *path == L'\0')
        return -8;
    file = kvnPlatform::kvOpenFile(path, binary ? "rb" : "r");
    if (file == nullptr)
        return -8;
    // A device reads as an empty or endless file, neither of which is its contents.
    if (!kvnPlatform::kvIsRegularOpenFile(file)) {
        const int errorCode = kvnPlatform::kvLastError();
        kvnPlatform::kvCloseFile(file);
        kvnPlatform::kvSetLastError(errorCode);
        file = nullptr;
        return -8;
    }
    // Whole files move in one piece: a stream buffer would only add a copy and a read at the seek.
    std::setvbuf(file, nullptr, _IONBF, 0);
    std::int64_t position = -1;
    if (kvnPlatform::kvSeekFile(file, 0, SEEK_END))
        position = kvnPlatform::kvTellFile(file);
    if (position < 0 || !kvnPlatform::kvSeekFile(file, 0, SEEK_SET) || std::ferror(file) != 0) {
        kvnPlatform::kvCloseFile(file);
        file = nullptr;
        return -13;
    }
    size = static_cast<std::uint64_t>(position);
    return 0;
}

// Files of the system's own (under /proc) measure 0 bytes and still hold text: not a whole read.
bool holdsBytesBeyondAnEmptySize(std::FILE* file, std::uint64_t size)
{
    return size == 0 && std::fgetc(file) != EOF;
}

// Reads length bytes and closes the stream in every case; 0 or -13 (the last error set when the
// system failed, 0 when the file did not hold what its size said).
int readAndClose(std::FILE* file, char* buffer, std::uint64_t length, bool wholeFile)
{
    kvnPlatform::kvSetLastError(0);
    bool read = readExactly(file, buffer, length) && std::ferror(file) == 0;
    if (!read && std::ferror(file) != 0)
        kvnPlatform::kvCaptureErrno();
    if (read && wholeFile && holdsBytesBeyondAnEmptySize(file, length))
        read = false;
    const bool closed = kvnPlatform::kvCloseFile(file);
    return read && closed ? 0 : -13;
}

// True when path names folder or lies inside it, lexically or through links on the way.
bool isInsideFolder(const std::wstring& folderFullPath, const std::wstring& fullPath)
{
    std::wstring folder = folderFullPath;
    std::wstring candidate = fullPath;
    kvcFile::addTrailingSeparator(folder);
    kvcFile::addTrailingSeparator(candidate);
    if (candidate.compare(0, folder.size(), folder) == 0)
        return true;
    // From the deepest folder of the path that exists, climb through "..", which the system resolves
    // from where a link really leads, and look for the folder on the way.
    while (candidate.size() > 1 && !kvcFile::isFolder(candidate)) {
        candidate.pop_back();
        candidate.erase(findLastSeparator(candidate) + 1);
    }
    for (int depth = 0; depth < 1024; ++depth) {
        if (kvnPlatform::kvIsSameEntry(candidate, folder))
            return true;
        const std::wstring parent = candidate + L"../";
        // The root is its own parent.
        if (!kvcFile::isFolder(parent) || kvnPlatform::kvIsSameEntry(parent, candidate))
            break;
        candidate = parent;
    }
    return false;
}

int copyTree(const std::wstring& sourcePath, const std::wstring& destinationPath);

// The destination must hold a separator and is created as a folder when it is none yet;
// 0, -8 or the creation's code.
int prepareDestinationFolder(const std::wstring& destinationPath)
{
    std::wstring folder;
    if (!kvcFile::getFolder(destinationPath, folder)) {
        KV_LOG_WIDE(kvLogLevelError, L"Invalid parameter (dst): %s", destinationPath.c_str());
        return -8;
    }
    if (kvcFile::isFolder(destinationPath))
        return 0;
    const int result = kvcFile::createFolderTree(destinationPath);
    if (result != 0)
        KV_LOG_WIDE(kvLogLevelError, L"Failed to create directory: %s", destinationPath.c_str());
    return result;
}

int copyFileEntry(const std::wstring& sourcePath, const std::wstring& destinationPath)
{
    std::wstring name;
    if (kvcFile::getFileName(destinationPath, name, true))
        return kvcFile::copyFile(sourcePath.c_str(), destinationPath.c_str());
    const int prepared = prepareDestinationFolder(destinationPath);
    if (prepared != 0)
        return prepared;
    if (!kvcFile::getFileName(sourcePath, name, true)) {
        KV_LOG_WIDE(kvLogLevelError, L"Invalid parameter (src): %s", sourcePath.c_str());
        return -8;
    }
    return kvcFile::copyFile(sourcePath.c_str(), (destinationPath + name).c_str());
}

int copyFolderEntries(const std::wstring& sourcePath, const std::wstring& destinationPath)
{
    const int prepared = prepareDestinationFolder(destinationPath);
    if (prepared != 0)
        return prepared;

    std::wstring sourceFolder = sourcePath;
    std::wstring destinationFolder = destinationPath;
    kvcFile::addTrailingSeparator(sourceFolder);
    kvcFile::addTrailingSeparator(destinationFolder);

    kvcDirectoryParser parser;
    const int opened = parser.open(sourceFolder.c_str(), "*");
    if (opened != 0)
        return opened;
    std::wstring name;
    int result = 0;
    while (result == 0 && parser.next(name, false, nullptr)) {
        const std::wstring entrySource = sourceFolder + name;
        if (kvcFile::isFolder(entrySource) && kvnPlatform::kvIsLink(entrySource)) {
            // A link may lead back into the tree or out of it: never descend into one.
            KV_LOG_WIDE(kvLogLevelWarning, L"Skipped link to a folder: %s", entrySource.c_str());
            continue;
        }
        result = copyTree(entrySource, destinationFolder + name);
    }
    if (result == 0 && parser.hasError()) {
        // An unreadable listing is not a finished copy.
        result = -2;
    }
    parser.closeDirectory();
    return result;
}

int copyTree(const std::wstring& sourcePath, const std::wstring& destinationPath)
{
    if (kvcFile::isFile(sourcePath))
        return copyFileEntry(sourcePath, destinationPath);
    if (!kvcFile::isFolder(sourcePath)) {
        KV_LOG_WIDE(kvLogLevelError, L"Invalid parameter (src): %s", sourcePath.c_str());
        return -8;
    }
    return copyFolderEntries(sourcePath, destinationPath);
}

} // namespace

// ---- Paths

bool kvcFile::hasDrive(const std::wstring&)
{
    // A colon is an ordinary character of a file name here; no path holds a drive.
    return false;
}

bool kvcFile::getExtension(const wchar_t* path, std::wstring& extension)
{
    if (path == nullptr)
        return false;
    // The search runs over the whole path, not only the file-name part.
    const wchar_t* lastDot = std::wcsrchr(path, L'.');
    if (lastDot == nullptr)
        return false;
    extension.assign(lastDot + 1);
    return !extension.empty();
}

bool kvcFile::getFileName(const wchar_t* path, std::wstring& name, bool keepExtension)
{
    if (path == nullptr)
        return false;
    const std::wstring fullPath(path);
    const std::size_t lastSeparator = findLastSeparator(fullPath);
    std::wstring fileName = lastSeparator == std::wstring::npos ? fullPath : fullPath.substr(lastSeparator + 1);
    if (!keepExtension) {
        const std::size_t lastDot = fileName.rfind(L'.');
        if (lastDot != std::wstring::npos) {
            // A name that begins with its only dot gives an empty name, and still succeeds.
            name = fileName.substr(0, lastDot);
            return true;
        }
    }
    name = fileName;
    return !name.empty();
}

bool kvcFile::getFolder(const wchar_t* path, std::wstring& folder)
{
    if (path == nullptr)
        return false;
    const std::wstring fullPath(path);
    const std::size_t lastSeparator = findLastSeparator(fullPath);
    if (lastSeparator == std::wstring::npos)
        return false;
    folder = fullPath.substr(0, lastSeparator + 1);
    return true;
}

std::wstring& kvcFile::addTrailingSeparator(std::wstring& path)
{
    if (!path.empty() && !kvnPlatform::kvIsPathSeparator(path.back()))
        path += L'/';
    return path;
}

void kvcFile::joinPath(std::wstring& path, const std::wstring& secondPath)
{
    if (path.empty() || hasDrive(secondPath)) {
        path = secondPath;
        return;
    }
    addTrailingSeparator(path);
    path += secondPath;
}

bool kvcFile::isFile(const wchar_t* path)
{
    kvnPlatform::kvFileStatus status;
    return path != nullptr && kvnPlatform::kvQueryFileStatus(path, status) && !status.isFolder;
}

bool kvcFile::isFolder(const wchar_t* path)
{
    kvnPlatform::kvFileStatus status;
    return path != nullptr && kvnPlatform::kvQueryFileStatus(path, status) && status.isFolder;
}

bool kvcFile::isReadOnly(const wchar_t* path)
{
    kvnPlatform::kvFileStatus status;
    return path != nullptr && kvnPlatform::kvQueryFileStatus(path, status) && status.isReadOnly;
}

namespace {

// The full path of path, cut before its last component when folderOnly is set; path is unchanged
// on failure.
bool resolveFullPath(std::wstring& path, bool folderOnly)
{
    std::wstring fullPath;
    std::size_t fileNamePos = std::wstring::npos;
    if (path.empty() || !kvnPlatform::kvFullPath(path, fullPath, fileNamePos))
        return false;
    if (folderOnly && fileNamePos != std::wstring::npos)
        fullPath.erase(fileNamePos);
    path = fullPath;
    return true;
}

} // namespace

bool kvcFile::getFullPath(std::wstring& path)
{
    return resolveFullPath(path, false);
}

bool kvcFile::getAbsoluteFolder(std::wstring& path)
{
    return resolveFullPath(path, true);
}

bool kvcFile::getRelativePath(std::wstring& relativePath, const std::wstring& path, std::wstring baseFolder)
{
    relativePath.clear();
    if (baseFolder.empty() && kvGetCurrentFolder(baseFolder) != 0)
        return false;
    // The common prefix is compared exactly: case and separator kind both count.
    const std::size_t shorterLength = std::min(path.size(), baseFolder.size());
    std::size_t commonLength = 0;
    while (commonLength < shorterLength && path[commonLength] == baseFolder[commonLength])
        ++commonLength;
    std::size_t separatorPos = commonLength;
    while (separatorPos > 0 && !kvnPlatform::kvIsPathSeparator(path[separatorPos - 1]))
        --separatorPos;
    if (separatorPos == 0)
        return false;
    // separatorPos is now one past the last separator of the common prefix.
    relativePath = L"./";
    for (std::size_t index = separatorPos; index < baseFolder.size(); ++index) {
        if (kvnPlatform::kvIsPathSeparator(baseFolder[index]) && index > separatorPos && !kvnPlatform::kvIsPathSeparator(baseFolder[index - 1]))
            relativePath += L"../";
    }
    relativePath.append(path, separatorPos, std::wstring::npos);
    return true;
}

bool kvcFile::existsInZip(const wchar_t*)
{
    return false;
}

// ---- Whole files

int kvcFile::loadFileBytes(bool binary, const wchar_t* path, char*& buffer, std::uint64_t& length)
{
    buffer = nullptr;
    length = 0;
    std::FILE* file = nullptr;
    std::uint64_t size = 0;
    const int opened = openForReading(path, binary, file, size);
    if (opened != 0)
        return opened;
    if (!allocateBuffer(size, buffer)) {
        kvnPlatform::kvCloseFile(file);
        return -6;
    }
    length = size;
    return readAndClose(file, buffer, size, true);
}

int kvcFile::loadFile(const wchar_t* path, std::string& bytes, bool binary)
{
    std::FILE* file = nullptr;
    std::uint64_t size = 0;
    const int opened = openForReading(path, binary, file, size);
    if (opened != 0)
        return opened;
    // Read straight into a string of our own: one copy of a large file in memory, not two.
    std::string contents;
    bool allocated = size <= contents.max_size();
    if (allocated) {
        try {
            contents.resize(static_cast<std::size_t>(size));
        } catch (const std::bad_alloc&) {
            allocated = false;
        }
    }
    if (!allocated) {
        kvnPlatform::kvCloseFile(file);
        return -6;
    }
    const int result = readAndClose(file, contents.empty() ? nullptr : &contents[0], size, true);
    if (result == 0)
        bytes.swap(contents);
    return result;
}

int kvcFile::loadFileHead(bool binary, const wchar_t* path, char* buffer, std::uint64_t maximumLength,
                          std::uint64_t& length)
{
    length = 0;
    std::FILE* file = nullptr;
    std::uint64_t size = 0;
    const int opened = openForReading(path, binary, file, size);
    if (opened != 0)
        return opened;
    const std::uint64_t headLength = std::min(size, maximumLength);
    if (buffer == nullptr && headLength > 0) {
        kvnPlatform::kvCloseFile(file);
        return -8;
    }
    length = headLength;
    return readAndClose(file, buffer, headLength, false);
}

int kvcFile::saveFileBytes(bool binary, const wchar_t* path, const void* data, std::uint64_t length)
{
    if (path == nullptr || *path == L'\0' || (data == nullptr && length > 0))
        return -8;
    std::FILE* file = kvnPlatform::kvOpenFile(path, binary ? "wb" : "w");
    if (file == nullptr)
        return -8;
    std::setvbuf(file, nullptr, _IONBF, 0);
    const bool written = writeExactly(file, static_cast<const char*>(data), length);
    const bool closed = kvnPlatform::kvCloseFile(file);
    return written && closed ? 0 : -13;
}

int kvcFile::saveFile(const wchar_t* path, const std::string& bytes, bool binary)
{
    return saveFileBytes(binary, path, bytes.data(), bytes.size());
}

namespace {

// A new file beside path, filled by writeContents (false with the last error set when it could not),
// then renamed into place; on failure it is removed and path stays as it was. replaceFile's codes.
template <typename WriteContents>
int replaceThrough(const wchar_t* path, WriteContents writeContents)
{
    if (path == nullptr || *path == L'\0')
        return -8;
    std::wstring temporaryPath;
    std::FILE* file = kvnPlatform::kvCreateFileBeside(path, temporaryPath);
    if (file == nullptr)
        return -8;
    std::setvbuf(file, nullptr, _IONBF, 0);
    int result = 0;
    if (!writeContents(file)) {
        const int errorCode = kvnPlatform::kvLastError();
        kvnPlatform::kvCloseFile(file);
        kvnPlatform::kvSetLastError(errorCode);
        result = -13;
    } else if (!kvnPlatform::kvCloseFile(file)) {
        result = -13;
    } else if (!kvnPlatform::kvRenamePath(temporaryPath, path)) {
        KV_LOG_SYSTEM_ERROR("MoveFileEx", kvnPlatform::kvLastError());
        result = -2;
    }
    if (result != 0) {
        const int errorCode = kvnPlatform::kvLastError();
        kvnPlatform::kvRemoveFile(temporaryPath);
        kvnPlatform::kvSetLastError(errorCode);
    }
    return result;
}

} // namespace

int kvcFile::replaceFile(const wchar_t* path, const std::string& bytes)
{
    return replaceThrough(path, [&bytes](std::FILE* file) {
        if (writeExactly(file, bytes.data(), bytes.size()))
            return true;
        kvnPlatform::kvCaptureErrno();
        return false;
    });
}

int kvcFile::openWholeFile(const wchar_t* path, FILE*& file, std::uint64_t& size)
{
    size = 0;
    return openForReading(path, true, file, size);
}

int kvcFile::replaceFileWithCopy(const wchar_t* path, FILE* source, std::uint64_t size, bool& sourceFailed)
{
    sourceFailed = false;
    return replaceThrough(path, [source, size, &sourceFailed](std::FILE* file) {
        using kvnPlatform::kvStreamCopyOutcome;
        const kvStreamCopyOutcome outcome = kvnPlatform::kvCopyStreamBytes(source, file, size);
        if (outcome == kvStreamCopyOutcome::copied) {
            if (!holdsBytesBeyondAnEmptySize(source, size))
                return true;
            kvnPlatform::kvSetLastError(0);
        }
        sourceFailed = outcome != kvStreamCopyOutcome::writeFailed;
        return false;
    });
}

int kvcFile::openFile(const wchar_t* path, const wchar_t* mode, FILE*& file)
{
    file = nullptr;
    if (path == nullptr || mode == nullptr)
        return -1;
    file = kvnPlatform::kvOpenFile(path, mode);
    return file != nullptr ? 0 : -1;
}

bool kvcFile::allocateBuffer(std::uint64_t size, char*& buffer)
{
    buffer = nullptr;
    // A size the address space cannot hold is refused, never cut.
    if (static_cast<std::uint64_t>(static_cast<std::size_t>(size)) != size)
        return false;
    // One byte at least, so that an empty file still gets a buffer of its own.
    buffer = static_cast<char*>(std::malloc(size > 0 ? static_cast<std::size_t>(size) : 1));
    return buffer != nullptr;
}

bool kvcFile::freeBuffer(char*& buffer)
{
    std::free(buffer);
    buffer = nullptr;
    return true;
}

int kvcFile::loadContentsInZip(const std::string&)
{
    KV_LOG(kvLogLevelError, "kvcFile::loadContentsInZip isn't supported in this configuration build.");
    return -1;
}

void kvcFile::setStreamFunctions(kvStreamReadFunction readFunction, kvStreamWriteFunction writeFunction)
{
    streamRead = readFunction != nullptr ? readFunction : defaultStreamRead;
    streamWrite = writeFunction != nullptr ? writeFunction : defaultStreamWrite;
}

// ---- Copy, folder trees, delete

int kvcFile::copyFile(const wchar_t* sourcePath, const wchar_t* destinationPath)
{
    if (sourcePath == nullptr || destinationPath == nullptr) {
        KV_LOG(kvLogLevelError, "Invalid parameter");
        return -8;
    }
    if (!kvnPlatform::kvCopyFile(sourcePath, destinationPath, true)) {
        KV_LOG_SYSTEM_ERROR("CopyFile", kvnPlatform::kvLastError());
        return -2;
    }
    return 0;
}

int kvcFile::copyPath(const wchar_t* sourcePath, const wchar_t* destinationPath)
{
    const std::wstring source = textOf(sourcePath);
    const std::wstring destination = textOf(destinationPath);
    if (isFolder(source)) {
        if (kvnPlatform::kvIsLink(source)) {
            KV_LOG_WIDE(kvLogLevelError, L"Invalid parameter (src): %s", source.c_str());
            return -8;
        }
        // A copy into its own source would never end.
        std::wstring sourceFull = source;
        std::wstring destinationFull = destination;
        if (destination.empty() || !getFullPath(sourceFull) || !getFullPath(destinationFull) ||
            isInsideFolder(sourceFull, destinationFull)) {
            KV_LOG_WIDE(kvLogLevelError, L"Invalid parameter (dst): %s", destination.c_str());
            return -8;
        }
    }
    return copyTree(source, destination);
}

int kvcFile::createFolderTree(const wchar_t* folderPath)
{
    const std::wstring folder = textOf(folderPath);
    if (isFolder(folder))
        return 0;
    if (kvnPlatform::kvCreateFolderTree(folder))
        return 0;
    const int errorCode = kvnPlatform::kvLastError();
    // Someone else may have made it meanwhile; a file in the way is a failure.
    if (isFolder(folder))
        return 0;
    KV_LOG_SYSTEM_ERROR("SHCreateDirectoryEx", errorCode);
    return -2;
}

int kvcFile::createParentFolders(const wchar_t* path)
{
    std::wstring folder;
    if (path == nullptr || !getFolder(path, folder))
        return 0;
    return createFolderTree(folder.c_str());
}

int kvcFile::deletePath(const wchar_t* path)
{
    std::wstring target = textOf(path);
    if (!target.empty() && kvnPlatform::kvIsPathSeparator(target.back()))
        target.pop_back();
    // Neither nothing nor a whole file system. The resolved path is the one deleted: "dir/sub/.."
    // names dir, and taken literally its last folder could not be removed after its contents.
    if (target.empty() || !getFullPath(target) || target == L"/") {
        KV_LOG(kvLogLevelError, "Invalid parameter");
        return -8;
    }
    if (!kvnPlatform::kvDeleteTree(target)) {
        KV_LOG_SYSTEM_ERROR("SHFileOperation", kvnPlatform::kvLastError());
        return -2;
    }
    return 0;
}

int kvcFile::getFileSize(const wchar_t* path, std::uint64_t& size)
{
    kvnPlatform::kvFileStatus status;
    if (path == nullptr || !kvnPlatform::kvQueryFileStatus(path, status)) {
        const int errorCode = kvnPlatform::kvLastError();
        if (path != nullptr && !kvnPlatform::kvIsErrorCondition(errorCode, kvnPlatform::kvErrorCondition::notFound) &&
            !kvnPlatform::kvIsErrorCondition(errorCode, kvnPlatform::kvErrorCondition::pathNotFound))
            KV_LOG_SYSTEM_ERROR("GetFileAttributesEx", errorCode);
        return -2;
    }
    size = static_cast<std::uint64_t>(status.size);
    return 0;
}

} // namespace KV
