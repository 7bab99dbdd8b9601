// Shared libraries through the platform layer, with the core's log lines for each failure.
#include "System/kvSharedLibrary.h"

#include "Log/kvLog.h"
#include "platform/kvPlatformError.h"
#include "platform/kvPlatformSharedLibrary.h"

namespace KV {

namespace {

// The loader's own text says more than the errno text (which file, which symbol), so it is
// the one logged; both were taken when the call failed.
void logLibraryCallFailure(const char* callName)
{
    const int errorCode = kvnPlatform::kvLastError();
    const std::string errorText = kvnPlatform::kvLastLibraryError();
    KV_LOG(kvLogLevelError, "system call failed: %s [%d:%s]", callName, errorCode, errorText.c_str());
}

} // namespace

kvcSharedLibrary::~kvcSharedLibrary()
{
    unload();
}

int kvcSharedLibrary::load(const std::wstring& path)
{
    unload();
    handle_ = kvnPlatform::kvLoadLibrary(path);
    if (handle_ == nullptr) {
        logLibraryCallFailure("LoadLibrary");
        return -2;
    }
    return 0;
}

void kvcSharedLibrary::unload()
{
    if (handle_ == nullptr)
        return;
    void* const library = handle_;
    handle_ = nullptr;
    if (!kvnPlatform::kvFreeLibrary(library))
        logLibraryCallFailure("FreeLibrary");
}

void* kvcSharedLibrary::getFunction(const char* name) const
{
    if (handle_ == nullptr) {
        KV_LOG(kvLogLevelWarning, "%s : %s", kvMessageText("WARN_SHAREDLIBRARYLOADFAILED"), name);
        return nullptr;
    }
    void* const address = kvnPlatform::kvLibraryFunction(handle_, name);
    if (address != nullptr)
        return address;
    // Taken before the warning is written, which could run other library calls.
    const int errorCode = kvnPlatform::kvLastError();
    const std::string errorText = kvnPlatform::kvLastLibraryError();
    KV_LOG(kvLogLevelWarning, "%s : %s", kvMessageText("WARN_SHAREDLIBRARYFCTNOTFOUND"), name);
    KV_LOG(kvLogLevelError, "system call failed: %s [%d:%s]", "GetProcAddress", errorCode, errorText.c_str());
    return nullptr;
}

int kvcSharedLibrary::getModuleFileName(std::wstring& path) const
{
    if (handle_ == nullptr)
        return -9;
    if (!kvnPlatform::kvLibraryPath(handle_, path)) {
        logLibraryCallFailure("GetModuleFileName");
        return -2;
    }
    return 0;
}

} // namespace KV
