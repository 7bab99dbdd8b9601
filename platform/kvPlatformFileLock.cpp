// File locks with flock: like open-file-description locks they belong to one open of the file,
// so two opens of one file conflict even within a process, and unlike them an exclusive lock
// needs no write access, so a read-only file opened for reading can be locked.
#include "platform/kvPlatformFileLock.h"

#include "platform/kvPlatformError.h"
#include "platform/kvPlatformPath.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace KV { namespace kvnPlatform {

bool kvOpenFileForLock(const std::wstring& path, kvLockHandle& handle)
{
    // Non-blocking, so that opening a named pipe never waits for a writer.
    const int descriptor = open(kvNativePath(path).c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (descriptor < 0) {
        kvCaptureErrno();
        return false;
    }
    struct stat status;
    int errorCode = 0;
    if (fstat(descriptor, &status) != 0)
        errorCode = errno;
    else if (S_ISDIR(status.st_mode))
        errorCode = EISDIR;
    else if (!S_ISREG(status.st_mode))
        errorCode = ENXIO;
    if (errorCode != 0) {
        close(descriptor);
        kvSetLastError(errorCode);
        return false;
    }
    handle.descriptor = descriptor;
    handle.locked = false;
    return true;
}

bool kvLockOpenFile(kvLockHandle& handle)
{
    if (handle.descriptor < 0) {
        kvSetLastError(EBADF);
        return false;
    }
    if (handle.locked) {
        kvSetLastError(EWOULDBLOCK);
        return false;
    }
    if (flock(handle.descriptor, LOCK_EX | LOCK_NB) != 0) {
        kvCaptureErrno();
        return false;
    }
    handle.locked = true;
    return true;
}

bool kvUnlockOpenFile(kvLockHandle& handle)
{
    if (handle.descriptor < 0 || !handle.locked) {
        kvSetLastError(handle.descriptor < 0 ? EBADF : ENOLCK);
        return false;
    }
    if (flock(handle.descriptor, LOCK_UN) != 0) {
        kvCaptureErrno();
        return false;
    }
    handle.locked = false;
    return true;
}

bool kvCloseLockHandle(kvLockHandle& handle)
{
    if (handle.descriptor < 0) {
        kvSetLastError(EBADF);
        return false;
    }
    const int result = close(handle.descriptor);
    handle.descriptor = -1;
    handle.locked = false;
    if (result != 0) {
        kvCaptureErrno();
        return false;
    }
    return true;
}

bool kvMakeHiddenWritable(const std::wstring& path)
{
    const std::string native = kvNativePath(path);
    struct stat status;
    if (stat(native.c_str(), &status) != 0) {
        kvCaptureErrno();
        return false;
    }
    if ((status.st_mode & S_IWUSR) != 0)
        return true;
    if (chmod(native.c_str(), (status.st_mode & 07777) | S_IWUSR) != 0) {
        kvCaptureErrno();
        return false;
    }
    return true;
}

} }
