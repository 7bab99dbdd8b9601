// File streams on wide paths: the run-time library's modes on a non-blocking open, 64-bit positions.
#include "platform/kvPlatformFile.h"

#include "platform/kvPlatformError.h"
#include "platform/kvPlatformPath.h"
#include "platform/kvPlatformSeam.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <memory>
#include <new>
#include <random>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

namespace KV { namespace kvnPlatform {

namespace {

kvcSeam<kvBeforeOpenFunction>& beforeOpenSeam()
{
    static kvcSeam<kvBeforeOpenFunction> seam;
    return seam;
}

kvcSeam<kvCopyCalls>& copyCallsSeam()
{
    static kvcSeam<kvCopyCalls> seam;
    return seam;
}

// The seam's calls, the system's where a test gave none (an empty write is the system's to kvWriteAllBytes).
kvCopyCalls currentCopyCalls()
{
    kvCopyCalls calls = copyCallsSeam().current();
    if (!calls.copyRange)
        calls.copyRange = [](int source, int destination, std::size_t length) {
            return static_cast<long>(copy_file_range(source, nullptr, destination, nullptr, length, 0));
        };
    if (!calls.read)
        calls.read = [](int descriptor, void* buffer, std::size_t length) {
            return static_cast<long>(::read(descriptor, buffer, length));
        };
    return calls;
}

// The most the system is asked to copy at once: a large file's copy stays interruptible.
constexpr std::size_t systemCopyPiece = std::size_t(64) << 20;

// Keeps what fopen knows of a run-time library mode; "t" (text) has no meaning here and
// everything from a comma on ("ccs=UTF-8") is dropped.
bool nativeMode(const std::string& mode, std::string& native)
{
    native.clear();
    for (char character : mode) {
        if (character == ',')
            break;
        if (character == 'r' || character == 'w' || character == 'a' || character == '+' ||
            character == 'b' || character == 'x')
            native += character;
    }
    return !native.empty() && (native[0] == 'r' || native[0] == 'w' || native[0] == 'a');
}

// The open flags of a mode that nativeMode kept, as fopen gives them; the mode fdopen takes is the
// same without "x", which only the open can honour.
int openFlags(const std::string& native, std::string& streamMode)
{
    const bool update = native.find('+') != std::string::npos;
    int flags = update ? O_RDWR : (native[0] == 'r' ? O_RDONLY : O_WRONLY);
    if (native[0] == 'w')
        flags |= O_CREAT | O_TRUNC;
    if (native[0] == 'a')
        flags |= O_CREAT | O_APPEND;
    if ((flags & O_CREAT) != 0 && native.find('x') != std::string::npos)
        flags |= O_EXCL;
    streamMode = std::string(1, native[0]) + (update ? "+" : "");
    return flags;
}

}

kvBeforeOpenFunction kvSetBeforeOpenFunction(kvBeforeOpenFunction function)
{
    return beforeOpenSeam().replace(std::move(function));
}

int kvOpenWithoutWaiting(const std::wstring& path, int flags, bool regularOnly)
{
    const kvBeforeOpenFunction beforeOpen = beforeOpenSeam().current();
    if (beforeOpen)
        beforeOpen(path);
    // Opening a named pipe waits for a peer that may never come, and a look at the path beforehand
    // could be answered by another entry than the one opened: the open never waits, and what it
    // opened decides.
    const int descriptor = open(kvNativePath(path).c_str(), flags | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, 0666);
    if (descriptor < 0) {
        kvCaptureErrno();
        return -1;
    }
    struct stat status;
    int errorCode = 0;
    if (fstat(descriptor, &status) != 0)
        errorCode = errno;
    else if (S_ISDIR(status.st_mode))
        errorCode = EISDIR;
    else if (S_ISFIFO(status.st_mode) || S_ISSOCK(status.st_mode) || (regularOnly && !S_ISREG(status.st_mode)))
        errorCode = ENXIO;
    // A device reads and writes as it would from a blocking open.
    const int statusFlags = errorCode == 0 ? fcntl(descriptor, F_GETFL) : 0;
    if (errorCode == 0 && (statusFlags < 0 || fcntl(descriptor, F_SETFL, statusFlags & ~O_NONBLOCK) != 0))
        errorCode = errno;
    if (errorCode != 0) {
        close(descriptor);
        kvSetLastError(errorCode);
        return -1;
    }
    return descriptor;
}

std::FILE* kvOpenFile(const std::wstring& path, const char* mode)
{
    std::string native;
    if (path.empty() || mode == nullptr || !nativeMode(mode, native)) {
        kvSetLastError(EINVAL);
        return nullptr;
    }
    std::string streamMode;
    const int descriptor = kvOpenWithoutWaiting(path, openFlags(native, streamMode), false);
    if (descriptor < 0)
        return nullptr;
    std::FILE* file = fdopen(descriptor, streamMode.c_str());
    if (file == nullptr) {
        kvCaptureErrno();
        close(descriptor);
    }
    return file;
}

std::FILE* kvOpenFile(const std::wstring& path, const wchar_t* mode)
{
    if (mode == nullptr) {
        kvSetLastError(EINVAL);
        return nullptr;
    }
    std::string narrowMode;
    for (const wchar_t* character = mode; *character != L'\0'; ++character)
        narrowMode += (*character > 0 && *character < 0x80) ? static_cast<char>(*character) : '?';
    return kvOpenFile(path, narrowMode.c_str());
}

std::FILE* kvCreateFileBeside(const std::wstring& path, std::wstring& temporaryPath)
{
    const std::string nativePath = kvNativePath(path);
    const std::size_t nameStart = nativePath.find_last_of('/') + 1;
    if (path.empty() || nameStart == nativePath.size()) {
        kvSetLastError(EINVAL);
        return nullptr;
    }
    // Unique across threads of this process by the counter, across processes by the id and the
    // random part; O_EXCL settles any remaining clash.
    static std::atomic<unsigned long> counter{0};
    static thread_local std::mt19937_64 generator{std::random_device{}()};
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string name = nativePath.substr(0, nameStart) + "." + nativePath.substr(nameStart) + ".kvtmp-" +
                                 std::to_string(getpid()) + "-" + std::to_string(counter++) + "-" +
                                 std::to_string(generator() % 1000000);
        const int descriptor = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (descriptor < 0) {
            if (errno == EEXIST)
                continue;
            kvCaptureErrno();
            return nullptr;
        }
        std::FILE* file = fdopen(descriptor, "wb");
        if (file == nullptr) {
            kvCaptureErrno();
            close(descriptor);
            unlink(name.c_str());
            return nullptr;
        }
        temporaryPath = kvWideFromNative(name);
        return file;
    }
    kvSetLastError(EEXIST);
    return nullptr;
}

bool kvIsRegularOpenFile(std::FILE* file)
{
    struct stat status;
    if (file == nullptr || fstat(fileno(file), &status) != 0) {
        kvSetLastError(file == nullptr ? EINVAL : errno);
        return false;
    }
    if (!S_ISREG(status.st_mode)) {
        kvSetLastError(ENXIO);
        return false;
    }
    return true;
}

bool kvCloseFile(std::FILE* file)
{
    if (file == nullptr) {
        kvSetLastError(EINVAL);
        return false;
    }
    if (std::fclose(file) != 0) {
        kvCaptureErrno();
        return false;
    }
    return true;
}

std::int64_t kvTellFile(std::FILE* file)
{
    if (file == nullptr) {
        kvSetLastError(EINVAL);
        return -1;
    }
    const off_t position = ftello(file);
    if (position < 0) {
        kvCaptureErrno();
        return -1;
    }
    return static_cast<std::int64_t>(position);
}

bool kvSeekFile(std::FILE* file, std::int64_t offset, int origin)
{
    if (file == nullptr) {
        kvSetLastError(EINVAL);
        return false;
    }
    if (fseeko(file, static_cast<off_t>(offset), origin) != 0) {
        kvCaptureErrno();
        return false;
    }
    return true;
}

kvStreamCopyOutcome kvCopyStreamBytes(std::FILE* source, std::FILE* destination, std::uint64_t length)
{
    if (source == nullptr || destination == nullptr) {
        kvSetLastError(EINVAL);
        return kvStreamCopyOutcome::readFailed;
    }
    const kvCopyCalls calls = currentCopyCalls();
    const int from = fileno(source);
    const int to = fileno(destination);
    // Within one file system the bytes need not pass through this process. Anything else the system's
    // copy answers (another file system, a kind of file it cannot copy, a failure, an early end) hands
    // the rest to the buffer, whose read or write then tells which side it was.
    while (length > 0) {
        const std::size_t piece = static_cast<std::size_t>(std::min<std::uint64_t>(length, systemCopyPiece));
        const long copied = calls.copyRange(from, to, piece);
        if (copied <= 0)
            break;
        length -= static_cast<std::uint64_t>(copied);
    }
    if (length == 0)
        return kvStreamCopyOutcome::copied;
    const std::size_t bufferSize = static_cast<std::size_t>(std::min<std::uint64_t>(length, kvStreamCopyBufferSize));
    const std::unique_ptr<char[]> buffer(new (std::nothrow) char[bufferSize]);
    if (!buffer) {
        kvSetLastError(ENOMEM);
        return kvStreamCopyOutcome::readFailed;
    }
    while (length > 0) {
        const std::size_t piece = static_cast<std::size_t>(std::min<std::uint64_t>(length, bufferSize));
        const long got = calls.read(from, buffer.get(), piece);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            kvCaptureErrno();
            return kvStreamCopyOutcome::readFailed;
        }
        if (got == 0) {
            kvSetLastError(0);
            return kvStreamCopyOutcome::sourceEnded;
        }
        if (!kvWriteAllBytes(to, buffer.get(), static_cast<std::size_t>(got), calls.write)) {
            kvCaptureErrno();
            return kvStreamCopyOutcome::writeFailed;
        }
        length -= static_cast<std::uint64_t>(got);
    }
    return kvStreamCopyOutcome::copied;
}

bool kvWriteAllBytes(int descriptor, const void* data, std::size_t length,
                     const kvDescriptorWriteFunction& writeFunction)
{
    const char* next = static_cast<const char*>(data);
    while (length > 0) {
        const long written = writeFunction ? writeFunction(descriptor, next, length)
                                           : static_cast<long>(::write(descriptor, next, length));
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        // No progress: the file or device takes no more.
        if (written == 0) {
            errno = ENOSPC;
            return false;
        }
        next += written;
        length -= static_cast<std::size_t>(written);
    }
    return true;
}

kvCopyCalls kvSetCopyCalls(kvCopyCalls calls)
{
    return copyCallsSeam().replace(std::move(calls));
}

bool kvFileSizeOfOpenFile(std::FILE* file, std::int64_t& size)
{
    if (file == nullptr) {
        kvSetLastError(EINVAL);
        return false;
    }
    // Buffered writes not yet flushed belong to the size too.
    const int accessMode = fcntl(fileno(file), F_GETFL) & O_ACCMODE;
    if (accessMode != O_RDONLY && std::fflush(file) != 0) {
        kvCaptureErrno();
        return false;
    }
    struct stat status;
    if (fstat(fileno(file), &status) != 0) {
        kvCaptureErrno();
        return false;
    }
    size = static_cast<std::int64_t>(status.st_size);
    return true;
}

} }
