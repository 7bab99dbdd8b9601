// Listing the entries of one folder whose names match a pattern, the way the platform lists them.
#pragma once

#include <string>

namespace KV { namespace kvnPlatform {

struct kvFolderEntry {
    std::wstring name;       // bare name; "." and ".." are listed too
    bool isFolder = false;   // a link to a folder is a folder
};

// Pattern matching of the platform's listing: "*" any run, "?" one character, letters without
// regard to case, "*.*" the same as "*".
bool kvMatchFolderPattern(const std::wstring& pattern, const std::wstring& name);

class kvcFolderEnumeration {
public:
    kvcFolderEnumeration() = default;
    ~kvcFolderEnumeration();
    kvcFolderEnumeration(const kvcFolderEnumeration&) = delete;
    kvcFolderEnumeration& operator=(const kvcFolderEnumeration&) = delete;

    // Opens the folder; false (last error: notFound, pathNotFound, accessDenied...) when it cannot be read.
    bool open(const std::wstring& folder, const std::wstring& pattern);

    // The next matching entry; false at the end (last error: noMoreEntries) or on an error.
    bool next(kvFolderEntry& entry);

    void close();
    bool isOpen() const { return handle_ != nullptr; }

private:
    void* handle_ = nullptr;
    std::string folder_;
    std::wstring pattern_;
};

} }
