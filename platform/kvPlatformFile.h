// File streams on wide paths with 64-bit positions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>

namespace KV { namespace kvnPlatform {

// Opens a stream with a run-time library mode ("rb", "w", "r+t", ...). There is no text-mode
// translation: "t" is accepted and ignored, as is anything after a comma ("ccs=..."). What was opened
// decides, never a look at the path: a folder is refused (isFolder), a named pipe or socket too
// (notRegularFile), without waiting for a peer; devices are kept. The descriptor is closed on exec.
// Any other reader or writer may use the file meanwhile. nullptr on failure, last error set.
std::FILE* kvOpenFile(const std::wstring& path, const wchar_t* mode);
std::FILE* kvOpenFile(const std::wstring& path, const char* mode);

// Test seam: called with the path right before a stream or a copy opens a file, where a test may
// put another entry in its place. Replaces the function (an empty one calls nothing) and returns
// the previous one.
using kvBeforeOpenFunction = std::function<void(const std::wstring& path)>;
kvBeforeOpenFunction kvSetBeforeOpenFunction(kvBeforeOpenFunction function);

// The open that the platform's streams, copies and locks share (nothing outside the platform layer
// needs it): open flags as for open(), with O_NONBLOCK, O_CLOEXEC and O_NOCTTY added so that no
// named pipe is waited on, then what was opened is checked (fstat), never the path: a folder is
// refused (isFolder), a pipe or socket (notRegularFile), and with regularOnly a device as well.
// The descriptor comes back blocking again; -1 on failure, last error set.
int kvOpenWithoutWaiting(const std::wstring& path, int flags, bool regularOnly);

// Writes every byte to the descriptor through writeFunction (the system's write when empty), as the
// platform's copies and replaces share it (nothing outside the platform layer needs it): an interrupted
// write is retried, one that takes nothing fails with ENOSPC. False with errno set.
using kvDescriptorWriteFunction = std::function<long(int descriptor, const void* data, std::size_t length)>;
bool kvWriteAllBytes(int descriptor, const void* data, std::size_t length,
                     const kvDescriptorWriteFunction& writeFunction = kvDescriptorWriteFunction());

// A new, empty file for writing ("wb") in the folder of path, under a fresh name beginning with a
// dot and the name of path, returned in temporaryPath. Never opens or follows an existing entry.
// nullptr on failure, last error set (a missing folder: pathNotFound).
std::FILE* kvCreateFileBeside(const std::wstring& path, std::wstring& temporaryPath);

// True when the open stream is a regular file (not a device, named pipe or socket); false with the
// last error set (notRegularFile) otherwise.
bool kvIsRegularOpenFile(std::FILE* file);

// fclose; false (last error set) when the close or an earlier buffered write failed.
bool kvCloseFile(std::FILE* file);

// 64-bit position; -1 on failure.
std::int64_t kvTellFile(std::FILE* file);

// origin is SEEK_SET, SEEK_CUR or SEEK_END.
bool kvSeekFile(std::FILE* file, std::int64_t offset, int origin);

// Size of an open stream without moving its position.
bool kvFileSizeOfOpenFile(std::FILE* file, std::int64_t& size);

// The buffer a copy between streams moves its bytes through, where the system cannot copy them itself.
constexpr std::size_t kvStreamCopyBufferSize = std::size_t(1) << 20;

enum class kvStreamCopyOutcome { copied, sourceEnded, readFailed, writeFailed };

// Copies length bytes from the source stream's position to the destination stream's, so that the memory
// it takes does not grow with the length: the system copies them where both files allow it, otherwise
// they pass through one buffer of kvStreamCopyBufferSize bytes at most. Both streams must be unbuffered
// (setvbuf _IONBF). sourceEnded when the source holds fewer bytes (last error 0); readFailed or
// writeFailed with the last error set. What was copied before a failure stays in the destination.
kvStreamCopyOutcome kvCopyStreamBytes(std::FILE* source, std::FILE* destination, std::uint64_t length);

// Test seam: the system calls of a copy, each answering as the system does (a count, or -1 with errno
// set): copy_file_range between the descriptors' positions, read and write. An empty member calls the
// system. Replaces the calls and returns the previous ones.
struct kvCopyCalls {
    std::function<long(int source, int destination, std::size_t length)> copyRange;
    std::function<long(int descriptor, void* buffer, std::size_t length)> read;
    kvDescriptorWriteFunction write;
};
kvCopyCalls kvSetCopyCalls(kvCopyCalls calls);

} }
