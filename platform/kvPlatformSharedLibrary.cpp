// Shared libraries on Linux: dlopen, dlsym, dlinfo and dlclose. dlerror's text is taken right
// after each failing call, before anything else can run a library call and replace it.
#include "platform/kvPlatformSharedLibrary.h"

#include "platform/kvPlatformError.h"
#include "platform/kvPlatformPath.h"
#include "platform/kvPlatformSystem.h"

#include <cerrno>

#include <dlfcn.h>
#include <link.h>
#include <sys/stat.h>

namespace KV { namespace kvnPlatform {

namespace {

thread_local std::string theLastLibraryError;

// Keeps dlerror's text and sets the last error: errno when the loader left one, else fallback.
void captureLibraryError(int errnoAfterCall, int fallbackCode)
{
    const char* const text = dlerror();
    theLastLibraryError = text != nullptr ? text : "";
    kvSetLastError(errnoAfterCall != 0 ? errnoAfterCall : fallbackCode);
}

void setLibraryError(int errorCode)
{
    theLastLibraryError = kvErrorMessage(errorCode);
    kvSetLastError(errorCode);
}

bool isExistingFile(const std::string& nativePath)
{
    struct stat status;
    return stat(nativePath.c_str(), &status) == 0 && !S_ISDIR(status.st_mode);
}

// The executable's folder with a trailing slash; empty when it cannot be told.
std::string executableFolder()
{
    std::wstring executable;
    if (!kvExecutablePath(executable))
        return std::string();
    const std::string native = kvNativePath(executable);
    const std::size_t separator = native.rfind('/');
    return separator == std::string::npos ? std::string() : native.substr(0, separator + 1);
}

} // namespace

kvLibraryHandle kvLoadLibrary(const std::wstring& path)
{
    const std::string native = kvNativePath(path);
    if (native.empty()) {
        setLibraryError(EINVAL);
        return nullptr;
    }
    std::string target = native;
    if (native[0] != '/') {
        // A relative dlopen would search the current folder: take the executable's folder instead.
        const std::string folder = executableFolder();
        const std::string besideExecutable = folder + native;
        if (!folder.empty() && isExistingFile(besideExecutable)) {
            target = besideExecutable;
        } else if (native.find('/') != std::string::npos) {
            setLibraryError(ENOENT);
            return nullptr;
        }
        // A bare name goes to the loader's search of the system's library paths.
    }
    dlerror();
    errno = 0;
    void* const library = dlopen(target.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr)
        captureLibraryError(errno, ELIBBAD);
    return library;
}

bool kvFreeLibrary(kvLibraryHandle library)
{
    if (library == nullptr) {
        setLibraryError(EINVAL);
        return false;
    }
    dlerror();
    errno = 0;
    if (dlclose(library) != 0) {
        captureLibraryError(errno, EINVAL);
        return false;
    }
    return true;
}

void* kvLibraryFunction(kvLibraryHandle library, const char* name)
{
    if (library == nullptr || name == nullptr) {
        setLibraryError(EINVAL);
        return nullptr;
    }
    // A symbol's address may be null: only dlerror tells a failure.
    dlerror();
    errno = 0;
    void* const address = dlsym(library, name);
    const int errnoAfterCall = errno;
    const char* const text = dlerror();
    if (text == nullptr)
        return address;
    theLastLibraryError = text;
    kvSetLastError(errnoAfterCall != 0 ? errnoAfterCall : ENOENT);
    return nullptr;
}

bool kvLibraryPath(kvLibraryHandle library, std::wstring& path)
{
    if (library == nullptr) {
        setLibraryError(EINVAL);
        return false;
    }
    link_map* map = nullptr;
    dlerror();
    errno = 0;
    if (dlinfo(library, RTLD_DI_LINKMAP, &map) != 0 || map == nullptr || map->l_name == nullptr) {
        captureLibraryError(errno, EINVAL);
        return false;
    }
    const std::string name = map->l_name;
    if (name.size() > kvMaxFullPathLength) {
        setLibraryError(ENAMETOOLONG);
        return false;
    }
    path = kvWideFromNative(name);
    return true;
}

std::string kvLastLibraryError()
{
    return theLastLibraryError;
}

} }
