// Files and folders by path: status, creation, removal, copy, rename, recursive delete.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace KV { namespace kvnPlatform {

struct kvFileStatus {
    bool isFolder = false;      // a link to a folder counts as a folder
    bool isReadOnly = false;    // the owner's write bit is clear
    bool isRegularFile = false; // neither a folder nor a device, named pipe or socket (links followed)
    std::int64_t size = 0;      // 0 for a folder
};

// False (last error set: notFound, pathNotFound, accessDenied...) when the path cannot be queried.
bool kvQueryFileStatus(const std::wstring& path, kvFileStatus& status);

// One folder; its parent must exist.
bool kvCreateFolder(const std::wstring& path);

// The folder and every missing parent (relative paths are under the current folder).
// True when a folder stands there afterwards; a file in the way fails with alreadyExists.
bool kvCreateFolderTree(const std::wstring& path);

// An empty folder.
bool kvRemoveFolder(const std::wstring& path);

// A file or a link (never a folder).
bool kvRemoveFile(const std::wstring& path);

// A file, a link, or a folder with everything in it. Links are removed, never followed;
// the path is taken literally (no wildcards). Stops at the first failure. The root is refused.
bool kvDeleteTree(const std::wstring& path);

// Copies a file's bytes and permissions. An existing destination file is replaced when
// overwrite is set; a folder, the source itself or a missing destination folder fails, and so does
// an existing destination that is no regular file (a named pipe would wait for a reader).
bool kvCopyFile(const std::wstring& sourcePath, const std::wstring& destinationPath, bool overwrite);

// Renames or moves within one file system; an existing destination file is replaced.
bool kvRenamePath(const std::wstring& sourcePath, const std::wstring& destinationPath);

// Writes the bytes as the whole new content of the file, never in place: they go to a new file in the
// same folder (mode 0600 while it is written), which then takes the mode of the file it replaces (the
// default mode for a new file) and is renamed over the path. A failure leaves the old file whole and no
// new file behind. A file that cannot be written (no write right), a folder or a special file at the path
// is refused; a link at the path is replaced by the file, not followed.
bool kvReplaceFile(const std::wstring& path, const void* data, std::size_t length);
// Test seam: kvReplaceFile writes through this function (the system's write by default: the count written,
// or -1 with errno set), so that a test can make a write fail part-way. nullptr restores the default.
using kvWriteFunction = long (*)(int descriptor, const void* data, std::size_t length);
void kvSetReplaceFileWriteFunction(kvWriteFunction function);

// Creates a fresh, private folder "<temp folder>/<prefix>XXXXXX" and returns it with a trailing slash.
bool kvCreateUniqueTempFolder(const std::wstring& prefix, std::wstring& folder);

} }
