// Files held open and locked against other openers: the handles of the core's file-lock registry.
#pragma once

#include <string>

namespace KV { namespace kvnPlatform {

// An open file and whether this handle holds its lock; descriptor -1 is no file.
struct kvLockHandle {
    int descriptor = -1;
    bool locked = false;
};

// Opens an existing regular file for reading. False (last error set; the handle stays no file)
// for a missing or unreadable file, a folder (isFolder) or a pipe, socket or device (notRegularFile).
bool kvOpenFileForLock(const std::wstring& path, kvLockHandle& handle);

// Takes the file's exclusive lock without waiting. It fails (last error EWOULDBLOCK) while any
// other open of the file holds it, in this process or another, and also through a handle that
// holds it already; EBADF for no file.
bool kvLockOpenFile(kvLockHandle& handle);
bool kvUnlockOpenFile(kvLockHandle& handle);

// Closes the file, which releases its lock.
bool kvCloseLockHandle(kvLockHandle& handle);

// A hidden lock replaces a file's attributes by the hidden mark alone, which clears read-only.
// Linux files carry no hidden mark (hiding is a leading dot, which would change the path), so this
// only sets the owner's write bit; the other permissions stay. False (last error set) when the
// file is missing or its mode cannot be changed.
bool kvMakeHiddenWritable(const std::wstring& path);

} }
