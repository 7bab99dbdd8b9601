// One shared library loaded at run time: load, look up exported functions, unload.
#pragma once

#include <string>

namespace KV {

class kvcSharedLibrary {
public:
    kvcSharedLibrary() = default;
    ~kvcSharedLibrary();
    kvcSharedLibrary(const kvcSharedLibrary&) = delete;
    kvcSharedLibrary& operator=(const kvcSharedLibrary&) = delete;

    // Unloads a held library first. A bare file name is looked for beside the executable, then
    // along the system's library paths; never in the current folder. 0, or -2 (logged, no
    // library held afterwards).
    int load(const std::wstring& path);
    // Nothing without a library; a refusal of the system is logged. No library held afterwards.
    void unload();
    // The exported function's address, or null (logged).
    void* getFunction(const char* name) const;
    bool isLoaded() const { return handle_ != nullptr; }
    // The held library's full path: 0; -9 without a library, -2 when the system cannot say or
    // the path has more than 259 characters (logged); path is unchanged on failure.
    int getModuleFileName(std::wstring& path) const;

private:
    void* handle_ = nullptr;
};

} // namespace KV
