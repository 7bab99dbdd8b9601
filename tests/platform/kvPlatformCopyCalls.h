// The system calls of a copy between streams replaced for one test, and the system's own calls for the
// replacements to go on with: a test fails one part-way, or changes the source between two pieces.
#pragma once

#include <cerrno>
#include <cstddef>
#include <utility>

#include <unistd.h>

#include "platform/kvPlatformFile.h"

namespace KV { namespace kvnTest {

class kvcCopyCallsScope {
public:
    explicit kvcCopyCallsScope(kvnPlatform::kvCopyCalls calls)
        : previous_(kvnPlatform::kvSetCopyCalls(std::move(calls)))
    {
    }
    ~kvcCopyCallsScope() { kvnPlatform::kvSetCopyCalls(previous_); }
    kvcCopyCallsScope(const kvcCopyCallsScope&) = delete;
    kvcCopyCallsScope& operator=(const kvcCopyCallsScope&) = delete;

private:
    kvnPlatform::kvCopyCalls previous_;
};

inline long kvSystemCopyRange(int source, int destination, std::size_t length)
{
    return static_cast<long>(copy_file_range(source, nullptr, destination, nullptr, length, 0));
}

inline long kvSystemRead(int descriptor, void* buffer, std::size_t length)
{
    return static_cast<long>(::read(descriptor, buffer, length));
}

inline long kvSystemWrite(int descriptor, const void* data, std::size_t length)
{
    return static_cast<long>(::write(descriptor, data, length));
}

// A system copy that is never possible, as between two file systems: every byte passes the buffer.
inline long kvNoSystemCopy(int, int, std::size_t)
{
    errno = EXDEV;
    return -1;
}

} }
