// Link and identity tests for tree walks: lstat examines the link itself, stat its target.
#include "platform/kvPlatformFileTree.h"

#include "platform/kvPlatformError.h"
#include "platform/kvPlatformPath.h"

#include <cerrno>
#include <climits>
#include <cstdlib>

#include <sys/stat.h>

namespace KV { namespace kvnPlatform {

namespace {

// The native name of the entry itself: "link/" would make lstat follow the link. Empty (last error
// set) for an empty path.
std::string entryName(const std::wstring& path)
{
    std::string nativeName = kvNativePath(path);
    // The size test keeps the root: "a//" becomes "a", while "//" stops at "/".
    while (nativeName.size() > 1 && nativeName.back() == '/')
        nativeName.pop_back();
    if (nativeName.empty())
        kvSetLastError(ENOENT);
    return nativeName;
}

}

// False has two meanings: a failed query sets the last error, whereas an entry that is no link
// leaves the last error as it was.
bool kvIsLink(const std::wstring& path)
{
    const std::string nativeName = entryName(path);
    if (nativeName.empty())
        return false;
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
    // stat follows links, so a link and its target count as the same entry. The second call is
    // skipped when the first fails, which keeps errno that of the failing path.
    if (stat(kvNativePath(firstPath).c_str(), &firstStatus) != 0 ||
        stat(kvNativePath(secondPath).c_str(), &secondStatus) != 0) {
        kvCaptureErrno();
        return false;
    }
    // Inode numbers are unique only within one device, so both values must match.
    return firstStatus.st_dev == secondStatus.st_dev && firstStatus.st_ino == secondStatus.st_ino;
}

bool kvGetEntryIdentity(const std::wstring& path, bool followLastLink, kvEntryIdentity& identity)
{
    const std::string nativeName = entryName(path);
    if (nativeName.empty())
        return false;
    struct stat status;
    // With followLastLink a dangling link fails with ENOENT; without it the link's own identity is
    // returned. On failure identity stays unchanged.
    const int result = followLastLink ? stat(nativeName.c_str(), &status) : lstat(nativeName.c_str(), &status);
    if (result != 0) {
        kvCaptureErrno();
        return false;
    }
    identity.device = static_cast<std::uint64_t>(status.st_dev);
    identity.number = static_cast<std::uint64_t>(status.st_ino);
    return true;
}

bool kvResolveLinks(const std::wstring& path, std::wstring& resolvedPath)
{
    if (path.empty()) {
        kvSetLastError(ENOENT);
        return false;
    }
    // realpath writes at most PATH_MAX bytes, terminator included, and fails with ENAMETOOLONG
    // beyond that.
    char buffer[PATH_MAX];
    // Every component must exist, the last one too; resolvedPath is assigned only on success.
    if (realpath(kvNativePath(path).c_str(), buffer) == nullptr) {
        kvCaptureErrno();
        return false;
    }
    resolvedPath = kvWideFromNative(buffer);
    return true;
}

} }
