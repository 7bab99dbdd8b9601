// Private folders and files on POSIX: mkdir 0700 with owner checks, open with O_NOFOLLOW, mode 0600.
#include "platform/kvPlatformPrivateFile.h"

#include "platform/kvPlatformError.h"
#include "platform/kvPlatformPath.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

namespace KV { namespace kvnPlatform {

namespace {

// The umask can take bits away from this mode but never add any, so a new folder starts with no
// rights for the group or others.
constexpr mode_t privateFolderMode = S_IRWXU;
// openat masks these bits with the umask and leaves the mode of an existing file alone, so
// openPrivateFile compares the mode afterwards and sets it with fchmod where it differs: a file
// found at 0644 ends at 0600.
constexpr mode_t privateFileMode = S_IRUSR | S_IWUSR;

bool fail(int errorCode)
{
    kvSetLastError(errorCode);
    return false;
}

std::string withoutTrailingSlashes(std::string nativeName)
{
    // Stops at one character, so the root "/" stays a path instead of becoming empty.
    while (nativeName.size() > 1 && nativeName.back() == '/')
        nativeName.pop_back();
    return nativeName;
}

// An entry that another user owns or may write into could be swapped under us.
kvPrivateFolderRefusal folderRefusal(const struct stat& status)
{
    // Works only on a status from lstat: stat would follow a link and report its target, and this
    // branch would never be taken.
    if (S_ISLNK(status.st_mode))
        return kvPrivateFolderRefusal::link;
    if (!S_ISDIR(status.st_mode))
        return kvPrivateFolderRefusal::notFolder;
    if (status.st_uid != geteuid())
        return kvPrivateFolderRefusal::otherOwner;
    if ((status.st_mode & (S_IWGRP | S_IWOTH)) != 0)
        return kvPrivateFolderRefusal::openToOthers;
    return kvPrivateFolderRefusal::none;
}

// Opens name under the folder for writing from its start, or -1 with errorCode; allocates
// nothing and touches no thread state, so the crash handler may call it.
int openPrivateFile(int folder, const char* name, int& errorCode)
{
    // O_NONBLOCK keeps the open of a pipe without a reader from waiting; it is refused below.
    const int descriptor =
        openat(folder, name, O_WRONLY | O_CREAT | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK | O_CLOEXEC, privateFileMode);
    if (descriptor < 0) {
        errorCode = errno;
        return -1;
    }
    // The checks read the open descriptor, not the name, so they describe the very file that will
    // be written even if the name is given to another entry meanwhile.
    struct stat status;
    bool usable = fstat(descriptor, &status) == 0;
    errorCode = usable ? 0 : errno;
    if (usable && !S_ISREG(status.st_mode)) {
        usable = false;
        // The same code that open itself gives for a pipe without a reader, so a pipe is refused
        // alike whether or not someone reads from it.
        errorCode = ENXIO;
    } else if (usable && status.st_uid != geteuid()) {
        usable = false;
        errorCode = EACCES;
    }
    // Truncated only once it is known to be the user's own regular file.
    if (usable && ((status.st_mode & 07777) != privateFileMode && fchmod(descriptor, privateFileMode) != 0)) {
        usable = false;
        errorCode = errno;
    }
    if (usable && ftruncate(descriptor, 0) != 0) {
        usable = false;
        errorCode = errno;
    }
    // O_NONBLOCK was wanted for the open alone; it is cleared here so that the caller gets a
    // descriptor with ordinary blocking writes.
    const int descriptorFlags = usable ? fcntl(descriptor, F_GETFL) : -1;
    if (usable && (descriptorFlags < 0 || fcntl(descriptor, F_SETFL, descriptorFlags & ~O_NONBLOCK) != 0)) {
        usable = false;
        errorCode = errno;
    }
    if (!usable) {
        // errorCode was stored before this point, so a close that changes errno does not hide the
        // reason.
        close(descriptor);
        return -1;
    }
    return descriptor;
}

}

bool kvCreatePrivateFolder(const std::wstring& path, kvPrivateFolderRefusal* refusal)
{
    kvPrivateFolderRefusal ignored;
    // Lets the code below write the refusal without asking each time whether the caller wanted it.
    kvPrivateFolderRefusal& found = refusal != nullptr ? *refusal : ignored;
    found = kvPrivateFolderRefusal::none;
    if (path.empty())
        return fail(ENOENT);
    // With a trailing slash lstat would follow a link to its folder; without it the link itself is
    // seen and refused.
    const std::string nativeName = withoutTrailingSlashes(kvNativePath(path));
    // EEXIST is no failure yet: whatever stands there goes through the same checks as a folder
    // just made.
    if (mkdir(nativeName.c_str(), privateFolderMode) != 0 && errno != EEXIST) {
        kvCaptureErrno();
        return false;
    }
    struct stat status;
    if (lstat(nativeName.c_str(), &status) != 0) {
        kvCaptureErrno();
        return false;
    }
    found = folderRefusal(status);
    switch (found) {
    case kvPrivateFolderRefusal::none:
        return true;
    case kvPrivateFolderRefusal::link:
    case kvPrivateFolderRefusal::notFolder:
        return fail(ENOTDIR);
    case kvPrivateFolderRefusal::otherOwner:
    case kvPrivateFolderRefusal::openToOthers:
        break;
    }
    return fail(EACCES);
}

std::FILE* kvOpenPrivateFileForWriting(const std::wstring& path)
{
    if (path.empty()) {
        fail(ENOENT);
        return nullptr;
    }
    int errorCode = 0;
    const int descriptor = openPrivateFile(AT_FDCWD, kvNativePath(path).c_str(), errorCode);
    // From here the stream owns the descriptor, and fclose closes both. If fdopen fails, the
    // descriptor is still ours and is closed below.
    std::FILE* file = descriptor >= 0 ? fdopen(descriptor, "w") : nullptr;
    if (descriptor >= 0 && file == nullptr) {
        errorCode = errno;
        close(descriptor);
    }
    if (file == nullptr)
        fail(errorCode);
    return file;
}

int kvOpenFolderHandle(const std::wstring& path)
{
    // O_NOFOLLOW together with O_DIRECTORY makes the open fail for a link in the last component as
    // well as for anything that is no folder.
    const int handle = open(kvNativePath(path).c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (handle < 0)
        kvCaptureErrno();
    return handle;
}

void kvCloseFolderHandle(int handle)
{
    if (handle >= 0)
        close(handle);
}

int kvCreatePrivateFile(int folderHandle, const char* name)
{
    // The code is dropped on purpose of the contract: storing it as the last error would touch
    // thread state, which the crash handler must avoid.
    int errorCode = 0;
    return openPrivateFile(folderHandle >= 0 ? folderHandle : AT_FDCWD, name, errorCode);
}

} }
