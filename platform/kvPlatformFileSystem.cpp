// Files and folders by path on POSIX: stat, mkdir, rmdir, unlink, rename, byte copy, tree delete.
#include "platform/kvPlatformFileSystem.h"

#include "platform/kvPlatformError.h"
#include "platform/kvPlatformFile.h"
#include "platform/kvPlatformPath.h"
#include "platform/kvPlatformSystem.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

namespace KV { namespace kvnPlatform {

namespace {

// Drops trailing slashes (but keeps the root) so that "dir/" and "dir" name the same entry.
std::string withoutTrailingSlashes(std::string nativeName)
{
    while (nativeName.size() > 1 && nativeName.back() == '/')
        nativeName.pop_back();
    return nativeName;
}

// An empty path names no entry (last error: notFound).
bool namesNothing(const std::wstring& path)
{
    if (!path.empty())
        return false;
    kvSetLastError(ENOENT);
    return true;
}

bool isExistingFolder(const std::string& nativeName)
{
    struct stat status;
    return stat(nativeName.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

// A system call's 0 / -1 answer as this layer's bool, errno kept on failure.
bool succeeded(int systemResult)
{
    if (systemResult == 0)
        return true;
    kvCaptureErrno();
    return false;
}

long systemWrite(int descriptor, const void* data, std::size_t length)
{
    return static_cast<long>(write(descriptor, data, length));
}

kvWriteFunction replaceFileWrite = systemWrite;

// Deletes the entry "name" of the folder open as parentFolder (AT_FDCWD for a whole path).
// Folders are opened with O_NOFOLLOW relative to their parent, so a folder swapped for a link
// meanwhile is never entered.
bool deleteEntryAt(int parentFolder, const char* name)
{
    struct stat status;
    if (fstatat(parentFolder, name, &status, AT_SYMLINK_NOFOLLOW) != 0) {
        kvCaptureErrno();
        return false;
    }
    if (!S_ISDIR(status.st_mode))
        return succeeded(unlinkat(parentFolder, name, 0));
    const int descriptor = openat(parentFolder, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (descriptor < 0) {
        kvCaptureErrno();
        return false;
    }
    DIR* folder = fdopendir(descriptor);
    if (folder == nullptr) {
        kvCaptureErrno();
        close(descriptor);
        return false;
    }
    std::vector<std::string> entries;
    for (;;) {
        errno = 0;
        const dirent* entry = readdir(folder);
        if (entry == nullptr) {
            if (errno != 0) {
                kvCaptureErrno();
                closedir(folder);
                return false;
            }
            break;
        }
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
            entries.push_back(entry->d_name);
    }
    for (const std::string& entryName : entries) {
        if (!deleteEntryAt(dirfd(folder), entryName.c_str())) {
            closedir(folder);
            return false;
        }
    }
    closedir(folder);
    return succeeded(unlinkat(parentFolder, name, AT_REMOVEDIR));
}

// The process's file-mode creation mask, read without changing it (umask() cannot be read without a
// write, which would race with other threads); the usual 022 when the system does not tell.
mode_t currentCreationMask()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        unsigned mask = 0;
        if (std::sscanf(line.c_str(), "Umask: %o", &mask) == 1)
            return static_cast<mode_t>(mask & 0777);
    }
    return 022;
}

}

bool kvQueryFileStatus(const std::wstring& path, kvFileStatus& status)
{
    if (namesNothing(path))
        return false;
    struct stat native;
    if (!succeeded(stat(kvNativePath(path).c_str(), &native)))
        return false;
    status.isFolder = S_ISDIR(native.st_mode);
    status.isReadOnly = (native.st_mode & S_IWUSR) == 0;
    status.isRegularFile = S_ISREG(native.st_mode);
    status.size = status.isFolder ? 0 : static_cast<std::int64_t>(native.st_size);
    return true;
}

bool kvCreateFolder(const std::wstring& path)
{
    if (namesNothing(path))
        return false;
    return succeeded(mkdir(withoutTrailingSlashes(kvNativePath(path)).c_str(), 0777));
}

bool kvCreateFolderTree(const std::wstring& path)
{
    if (namesNothing(path))
        return false;
    const std::string nativeName = withoutTrailingSlashes(kvNativePath(path));
    if (isExistingFolder(nativeName))
        return true;
    // Create every missing folder from the top down.
    std::size_t position = 0;
    for (;;) {
        position = nativeName.find('/', position + 1);
        const std::string partial = nativeName.substr(0, position);
        const bool last = position == std::string::npos;
        // An existing folder on the way may refuse mkdir with another error than EEXIST
        // (a read-only file system, a parent without write access).
        if (mkdir(partial.c_str(), 0777) != 0) {
            const int errorCode = kvCaptureErrno();
            if (!isExistingFolder(partial)) {
                // EEXIST here means a file stands where a folder is needed.
                kvSetLastError(errorCode != EEXIST ? errorCode : (last ? EEXIST : ENOTDIR));
                return false;
            }
        }
        if (last)
            break;
    }
    return true;
}

bool kvRemoveFolder(const std::wstring& path) { return succeeded(rmdir(kvNativePath(path).c_str())); }

bool kvRemoveFile(const std::wstring& path) { return succeeded(unlink(kvNativePath(path).c_str())); }

bool kvDeleteTree(const std::wstring& path)
{
    if (namesNothing(path))
        return false;
    const std::string nativeName = withoutTrailingSlashes(kvNativePath(path));
    // Never the whole file system.
    if (nativeName == "/") {
        kvSetLastError(EINVAL);
        return false;
    }
    return deleteEntryAt(AT_FDCWD, nativeName.c_str());
}

bool kvCopyFile(const std::wstring& sourcePath, const std::wstring& destinationPath, bool overwrite)
{
    if (sourcePath.empty() || destinationPath.empty()) {
        kvSetLastError(EINVAL);
        return false;
    }
    const std::string destinationName = kvNativePath(destinationPath);
    // A pipe given as the source, or swapped in for it, cannot hang the open.
    const int source = kvOpenWithoutWaiting(sourcePath, O_RDONLY, true);
    if (source < 0)
        return false;
    struct stat sourceStatus;
    if (fstat(source, &sourceStatus) != 0) {
        kvCaptureErrno();
        close(source);
        return false;
    }
    // Opening a named pipe for writing waits for a reader, a device is no file to copy into: an
    // existing destination must be a regular file (links followed, as the copy follows them).
    struct stat destinationStatus;
    if (stat(destinationName.c_str(), &destinationStatus) == 0 && !S_ISREG(destinationStatus.st_mode)) {
        close(source);
        kvSetLastError(S_ISDIR(destinationStatus.st_mode) ? EISDIR : ENXIO);
        return false;
    }
    // Non-blocking as well, should a pipe take the name meanwhile.
    const int flags = O_WRONLY | O_CREAT | O_CLOEXEC | O_NONBLOCK | (overwrite ? 0 : O_EXCL);
    const int destination = open(destinationName.c_str(), flags, sourceStatus.st_mode & 07777);
    if (destination < 0) {
        kvCaptureErrno();
        close(source);
        return false;
    }
    // Truncating a destination that is the source itself (perhaps through a link) would destroy it.
    bool prepared = fstat(destination, &destinationStatus) == 0;
    if (!prepared) {
        kvCaptureErrno();
    } else if (!S_ISREG(destinationStatus.st_mode)) {
        kvSetLastError(ENXIO);
        prepared = false;
    } else if (destinationStatus.st_dev == sourceStatus.st_dev && destinationStatus.st_ino == sourceStatus.st_ino) {
        kvSetLastError(EINVAL);
        prepared = false;
    } else if (ftruncate(destination, 0) != 0) {
        kvCaptureErrno();
        prepared = false;
    }
    if (!prepared) {
        close(destination);
        close(source);
        return false;
    }
    std::vector<char> buffer(1 << 16);
    bool copied = true;
    for (;;) {
        const ssize_t count = read(source, buffer.data(), buffer.size());
        if (count < 0) {
            if (errno == EINTR)
                continue;
            copied = false;
            break;
        }
        if (count == 0)
            break;
        if (!kvWriteAllBytes(destination, buffer.data(), static_cast<std::size_t>(count))) {
            copied = false;
            break;
        }
    }
    if (!copied)
        kvCaptureErrno();
    if (copied && fchmod(destination, sourceStatus.st_mode & 07777) != 0) {
        kvCaptureErrno();
        copied = false;
    }
    if (close(destination) != 0 && copied) {
        kvCaptureErrno();
        copied = false;
    }
    close(source);
    if (!copied) {
        // A half-written copy is worse than none.
        const int errorCode = kvLastError();
        unlink(destinationName.c_str());
        kvSetLastError(errorCode);
    }
    return copied;
}

bool kvRenamePath(const std::wstring& sourcePath, const std::wstring& destinationPath)
{
    return succeeded(rename(kvNativePath(sourcePath).c_str(), kvNativePath(destinationPath).c_str()));
}

bool kvReplaceFile(const std::wstring& path, const void* data, std::size_t length)
{
    if (namesNothing(path))
        return false;
    if (data == nullptr && length > 0) {
        kvSetLastError(EINVAL);
        return false;
    }
    const std::string nativeName = kvNativePath(path);
    if (nativeName.back() == '/') {
        kvSetLastError(EISDIR);
        return false;
    }
    // The file it replaces gives the mode, and must be one that could be written in place.
    mode_t finalMode = 0666 & ~currentCreationMask();
    struct stat existing;
    if (stat(nativeName.c_str(), &existing) == 0) {
        if (!S_ISREG(existing.st_mode)) {
            kvSetLastError(S_ISDIR(existing.st_mode) ? EISDIR : ENXIO);
            return false;
        }
        if (!succeeded(faccessat(AT_FDCWD, nativeName.c_str(), W_OK, AT_EACCESS)))
            return false;
        finalMode = existing.st_mode & 07777;
    } else if (errno != ENOENT) {
        kvCaptureErrno();
        return false;
    }

    const std::size_t nameStart = nativeName.rfind('/') + 1;  // 0 when there is no folder part
    std::string pattern = nativeName.substr(0, nameStart) + "." + nativeName.substr(nameStart) + ".XXXXXX";
    std::vector<char> temporaryName(pattern.begin(), pattern.end());
    temporaryName.push_back('\0');
    // mkostemp creates the file exclusively with mode 0600.
    const int descriptor = mkostemp(temporaryName.data(), O_CLOEXEC);
    if (descriptor < 0) {
        kvCaptureErrno();
        return false;
    }
    bool written = kvWriteAllBytes(descriptor, data, length, replaceFileWrite) &&
                   fchmod(descriptor, finalMode) == 0;
    if (!written)
        kvCaptureErrno();
    if (close(descriptor) != 0 && written) {
        kvCaptureErrno();
        written = false;
    }
    if (written && rename(temporaryName.data(), nativeName.c_str()) != 0) {
        kvCaptureErrno();
        written = false;
    }
    if (!written) {
        const int errorCode = kvLastError();
        unlink(temporaryName.data());
        kvSetLastError(errorCode);
    }
    return written;
}

void kvSetReplaceFileWriteFunction(kvWriteFunction function)
{
    replaceFileWrite = function != nullptr ? function : systemWrite;
}

bool kvCreateUniqueTempFolder(const std::wstring& prefix, std::wstring& folder)
{
    std::wstring tempFolder;
    if (!kvTempFolder(tempFolder))
        return false;
    std::string pattern = kvNativePath(tempFolder + prefix) + "XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (mkdtemp(buffer.data()) == nullptr) {
        kvCaptureErrno();
        return false;
    }
    folder = kvWideFromNative(buffer.data()) + L"/";
    return true;
}

} }
