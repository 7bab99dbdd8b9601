// Version blocks on Linux: there are none, whatever the module.
#include "platform/kvPlatformVersionBlock.h"

#include "platform/kvPlatformError.h"

#include <cerrno>
#include <mutex>

namespace KV { namespace kvnPlatform {

namespace {

std::mutex sourceMutex;

kvFileVersionBlockSource& currentSource()
{
    static kvFileVersionBlockSource source;
    return source;
}

}

kvFileVersionBlockSource kvSetFileVersionBlockSource(kvFileVersionBlockSource source)
{
    std::lock_guard<std::mutex> lock(sourceMutex);
    kvFileVersionBlockSource previous = std::move(currentSource());
    currentSource() = std::move(source);
    return previous;
}

bool kvReadFileVersionBlock(const std::string& modulePath, std::string& block)
{
    kvFileVersionBlockSource source;
    {
        std::lock_guard<std::mutex> lock(sourceMutex);
        source = currentSource();
    }
    if (source)
        return source(modulePath, block);
    kvSetLastError(ENODATA);
    return false;
}

} }
