// File byte reading and writing through the platform layer's file streams.
#include "filemanager/kvFileBytes.h"

#include "package/kvPkgItemHeader.h"
#include "platform/kvPlatformFile.h"

#include <algorithm>
#include <exception>

namespace KV {
namespace kvnPkg {

namespace {

// Moves bytes between files and memory through C streams opened by the platform layer, and reports
// failure by return value alone. Whole-file reads and the marker check both go through
// kvReadFileBytes, which caps the size and lets the chunk loop fill the string. The functions that
// open a file also close it, and a failed close makes their result false.
constexpr std::size_t kvReadChunkSize = 512;

// Reads up to wanted bytes in chunks; false when the stream reports an error.
bool readChunks(std::FILE* file, std::uint64_t wanted, std::string& output)
{
    char buffer[kvReadChunkSize];
    std::uint64_t readSoFar = 0;
    while (readSoFar < wanted) {
        // The last request shrinks to what is missing: 1300 wanted bytes are read as 512, 512 and
        // 276.
        const std::size_t ask = static_cast<std::size_t>(std::min<std::uint64_t>(kvReadChunkSize, wanted - readSoFar));
        const std::size_t got = std::fread(buffer, 1, ask, file);
        if (got == 0)
            return std::ferror(file) == 0;   // a file that ends early keeps what was read
        output.append(buffer, got);
        readSoFar += got;
    }
    return true;
}

} // namespace

bool kvReadFileBytes(const std::wstring& path, std::string& output, const std::wstring& mode,
                     std::uint64_t maxBytes)
{
    output.clear();
    std::FILE* file = kvnPlatform::kvOpenFile(path, mode.c_str());
    if (file == nullptr)
        return false;
    bool result = false;
    // The size of what was opened: the path may name another entry by now.
    std::int64_t fileSize = -1;
    if (kvnPlatform::kvFileSizeOfOpenFile(file, fileSize) && fileSize >= 0) {
        std::uint64_t size = static_cast<std::uint64_t>(fileSize);
        if (maxBytes != kvNoByteLimit && maxBytes < size)
            size = maxBytes;
        try {
            if (size < output.max_size()) {
                output.reserve(static_cast<std::size_t>(size));
                result = readChunks(file, size, output);
            }
        } catch (const std::exception&) {
            result = false;
        }
    }
    if (!kvnPlatform::kvCloseFile(file))
        result = false;
    return result;
}

bool kvReadWholeFile(const std::wstring& path, std::string& output, const std::wstring& mode)
{
    return kvReadFileBytes(path, output, mode, kvNoByteLimit);
}

bool kvWriteBufferToFile(const std::wstring& path, const void* data, std::size_t length)
{
    // Null data is accepted only together with length 0, which produces an empty file.
    if (data == nullptr && length > 0)
        return false;
    std::FILE* file = kvnPlatform::kvOpenFile(path, L"w");
    if (file == nullptr)
        return false;
    bool result = length == 0 || std::fwrite(data, 1, length, file) == length;
    // Buffered bytes may reach the disk only on closing, so a failed close counts as a failed
    // write.
    if (!kvnPlatform::kvCloseFile(file))
        result = false;
    return result;
}

bool kvFileSizeOfStream(std::FILE* file, std::uint64_t& size)
{
    size = 0;
    if (file == nullptr)
        return false;
    // Remembers where the caller was, because finding the size means seeking to the end.
    const std::int64_t position = kvnPlatform::kvTellFile(file);
    if (position < 0)
        return false;
    if (!kvnPlatform::kvSeekFile(file, 0, SEEK_END))
        return false;
    const std::int64_t end = kvnPlatform::kvTellFile(file);
    if (end < 0)
        return false;
    // The position is restored before size is set, so a true result implies both.
    if (!kvnPlatform::kvSeekFile(file, position, SEEK_SET))
        return false;
    size = static_cast<std::uint64_t>(end);
    return true;
}

// Reads no more than kvPkgMarkerSize bytes, so the cost does not depend on the file's size. A file
// that cannot be read gives -1, as one without a marker does.
int kvReadFilePkgMarker(const std::wstring& path, int& kind)
{
    std::string bytes;
    if (!kvReadFileBytes(path, bytes, L"rb", kvPkgMarkerSize))
        return -1;
    return kvDetectPkgMarker(bytes, kind);
}

} // namespace kvnPkg
} // namespace KV
