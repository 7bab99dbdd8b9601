// Version blocks on Linux: there are none, whatever the module.
#include "platform/kvPlatformVersionBlock.h"

#include "platform/kvPlatformError.h"
#include "platform/kvPlatformSeam.h"

#include <cerrno>

namespace KV { namespace kvnPlatform {

namespace {

// Reads a module's version block through a replaceable source held in one function-local static,
// created on first use; without a source, reading fails with ENODATA.
kvcSeam<kvFileVersionBlockSource>& sourceSeam()
{
    static kvcSeam<kvFileVersionBlockSource> seam;
    return seam;
}

}

kvFileVersionBlockSource kvSetFileVersionBlockSource(kvFileVersionBlockSource source)
{
    return sourceSeam().replace(std::move(source));
}

bool kvReadFileVersionBlock(const std::string& modulePath, std::string& block)
{
    // A local copy keeps the function alive during the call even if it is replaced meanwhile.
    const kvFileVersionBlockSource source = sourceSeam().current();
    if (source)
        return source(modulePath, block);
    kvSetLastError(ENODATA);
    return false;
}

} }
