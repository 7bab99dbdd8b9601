// The file-lock registry of kvcFile: the paths locked by this process with their open files, in
// the order they were first locked, under one critical section.
#include "System/kvFile.h"

#include <utility>
#include <vector>

#include "Log/kvLog.h"
#include "System/kvCriticalSection.h"
#include "platform/kvPlatformError.h"
#include "platform/kvPlatformFileLock.h"

namespace KV {

namespace {

struct kvcLockedFile {
    std::wstring path;
    kvnPlatform::kvLockHandle handle;
};

// Never destroyed: the open files and their locks last until the process ends.
struct kvcFileLockRegistry {
    kvcCriticalSection lock;
    std::vector<kvcLockedFile> files;
};

kvcFileLockRegistry& fileLockRegistry()
{
    static kvcFileLockRegistry* const registry = new kvcFileLockRegistry;
    return *registry;
}

// Holds the registry's section for a scope, also when an allocation failure passes through.
class kvcFileLockScope {
public:
    kvcFileLockScope()
        : registry_(fileLockRegistry())
        , hold_(registry_.lock)
    {
    }

    std::vector<kvcLockedFile>::iterator find(const wchar_t* path)
    {
        for (auto entry = registry_.files.begin(); entry != registry_.files.end(); ++entry)
            if (entry->path == path)
                return entry;
        return registry_.files.end();
    }
    std::vector<kvcLockedFile>& files() { return registry_.files; }

private:
    kvcFileLockRegistry& registry_;
    kvcCriticalSectionScope hold_;
};

void lockAndLogFailure(kvnPlatform::kvLockHandle& handle)
{
    if (!kvnPlatform::kvLockOpenFile(handle))
        KV_LOG(kvLogLevelError, "ERROR CODE: %d", kvnPlatform::kvLastError());
}

} // namespace

void kvcFile::lockFile(const wchar_t* path, bool hidden)
{
    if (path == nullptr)
        return;
    kvcFileLockScope scope;
    const auto entry = scope.find(path);
    if (entry != scope.files().end()) {
        lockAndLogFailure(entry->handle);
        return;
    }
    kvcLockedFile lockedFile {path, {}};
    if (hidden)
        kvnPlatform::kvMakeHiddenWritable(lockedFile.path);
    if (!kvnPlatform::kvOpenFileForLock(lockedFile.path, lockedFile.handle))
        KV_LOG(kvLogLevelError, "ERROR CODE: %d", kvnPlatform::kvLastError());
    else
        lockAndLogFailure(lockedFile.handle);
    // Registered also when the open or the lock failed: only an unlock with close removes it.
    scope.files().push_back(std::move(lockedFile));
}

void kvcFile::unlockFile(const wchar_t* path, bool close)
{
    if (path == nullptr)
        return;
    kvcFileLockScope scope;
    const auto entry = scope.find(path);
    if (entry == scope.files().end())
        return;
    kvnPlatform::kvUnlockOpenFile(entry->handle);
    if (!close)
        return;
    if (entry->handle.descriptor >= 0)
        kvnPlatform::kvCloseLockHandle(entry->handle);
    scope.files().erase(entry);
}

bool kvcFile::isFileLocked(const wchar_t* path)
{
    if (path == nullptr)
        return false;
    kvcFileLockScope scope;
    return scope.find(path) != scope.files().end();
}

} // namespace KV
