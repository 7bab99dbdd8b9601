// Link and identity tests for tree walks: lstat examines the link itself, stat its target.
#include "platform/kvPlatformFileTree.h"

#include "platform/kvPlatformError.h"
#include "platform/kvPlatformPath.h"

#include <cerrno>

#include <sys/stat.h>

namespace KV { namespace kvnPlatform {

bool kvIsLink(const std::wstring& path)
{
    std::string nativeName = kvNativePath(path);
    // "link/" would make lstat follow the link.
    while (nativeName.size() > 1 && nativeName.back() == '/')
        nativeName.pop_back();
    if (nativeName.empty()) {
        kvSetLastError(ENOENT);
        return false;
    }
    struct stat status;
    if (lstat(nativeName.c_str(), &status) != 0) {
        kvCaptureErrno();
        return false;
    }
    return S_ISLNK(status.st_mode);
}

bool kvIsSameEntry(const std::wstring& firstPath, const std::wstring& secondPath)
{
    if (firstPath.empty() || secondPath.empty()) {
        kvSetLastError(ENOENT);
        return false;
    }
    struct stat firstStatus;
    struct stat secondStatus;
    if (stat(kvNativePath(firstPath).c_str(), &firstStatus) != 0 ||
        stat(kvNativePath(secondPath).c_str(), &secondStatus) != 0) {
        kvCaptureErrno();
        return false;
    }
    return firstStatus.st_dev == secondStatus.st_dev && firstStatus.st_ino == secondStatus.st_ino;
}

} }
