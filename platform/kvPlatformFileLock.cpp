// File locks with flock: like open-file-description locks they belong to one open of the file,
// so two opens of one file conflict even within a process, and unlike them an exclusive lock
// needs no write access, so a read-only file opened for reading can be locked.
#include "platform/kvPlatformFileLock.h"

#include "platform/kvPlatformError.h"
#include "platform/kvPlatformFile.h"
#include "platform/kvPlatformPath.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace KV { namespace kvnPlatform {

bool kvOpenFileForLock(const std::wstring& path, kvLockHandle& handle)
{
    const int descriptor = kvOpenWithoutWaiting(path, O_RDONLY, true);
    if (descriptor < 0)
        return false;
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
