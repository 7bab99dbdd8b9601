// Files the core writes for itself (logs, crash reports): folders and files that belong to the
// user alone, even under a folder that every user shares.
#pragma once

#include <cstdio>
#include <string>

namespace KV { namespace kvnPlatform {

// Why an existing entry is not taken as a private folder.
enum class kvPrivateFolderRefusal {
    none,           // taken, or a system call failed (the last error tells)
    otherOwner,     // a folder of another user
    openToOthers,   // a folder of the user's that the group or others may write into
    link,
    notFolder       // a file or anything else that is neither a folder nor a link
};

// Makes the folder (its parent must exist) with mode 0700, or accepts an existing one that is a
// real folder (not a link), belongs to the user and that no other user may write into.
// False otherwise, last error set: accessDenied for a folder of another user or one that others
// may write into, notFolder for a link or a file in the way. The refusal, when asked for, says
// which; it is none after a failed system call, or on success.
bool kvCreatePrivateFolder(const std::wstring& path, kvPrivateFolderRefusal* refusal = nullptr);

// Opens a file for writing from its start: a new file gets mode 0600, an existing file of the
// user is truncated and set to 0600. A link in the last component is never followed; folders,
// pipes, devices and files of other users are refused. nullptr on failure, last error set.
std::FILE* kvOpenPrivateFileForWriting(const std::wstring& path);

// A handle on a folder that stays valid when the path changes; -1 (last error set) on failure.
int kvOpenFolderHandle(const std::wstring& path);
void kvCloseFolderHandle(int handle);

// The same checks as kvOpenPrivateFileForWriting for a name in a folder held open (or a full
// path with folderHandle -1), without allocating: for the crash handler. The open handle (see
// kvSafeWrite), or -1.
int kvCreatePrivateFile(int folderHandle, const char* name);

} }
