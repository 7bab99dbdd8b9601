// Fuzz target: store-method items from outside bytes: load with and without the marker, unpack, and the
// serialized form of what was loaded, which must load back to the same content.
#include "package/kvPkgItemHeader.h"
#include "package/kvPkgStoreMethodInlined.h"

#include <cstdint>
#include <cstdlib>
#include <string>

using KV::kvnPkg::kvnPkgStore::kvnPkgStoreMethodInlined::kvcPkgStoreMethodInlined;

// The header parser serves as the reference: load must succeed exactly when it does, and the
// content must be the payload range it reports. What loaded is then serialized and loaded into a
// second object.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size)
{
    const std::string item(reinterpret_cast<const char*>(bytes), size);
    for (const bool withMarker : {true, false}) {
        std::uint32_t id = 0;
        std::uint32_t payloadLength = 0;
        std::uint32_t headerSize = 0;
        const bool parses = KV::kvnPkg::kvParsePkgItemHeader(withMarker, item, id, payloadLength, headerSize) == 0;

        kvcPkgStoreMethodInlined method;
        const int loaded = method.load(withMarker, item);
        if ((loaded == 0) != parses)
            std::abort();
        // unpack has to repeat the result of load, failure codes included.
        if (method.unpack() != loaded)
            std::abort();
        std::string content;
        method.getContent(content);
        if (loaded != 0) {
            // A failed load must leave neither content nor a buffer behind.
            if (!content.empty() || method.getBuffer() != nullptr)
                std::abort();
            continue;
        }
        // Bytes after the payload do not count: with a headerSize of 16 and a payloadLength of 3,
        // only bytes 16 to 18 are content. This is why the contents are compared below and not the
        // whole items.
        if (content != item.substr(headerSize, payloadLength))
            std::abort();

        std::string serialized;
        if (method.serialize(withMarker, serialized) != 0)
            std::abort();
        // A fresh object, so nothing kept from the first load can make the contents match.
        kvcPkgStoreMethodInlined again;
        std::string contentAgain;
        if (again.load(withMarker, serialized) != 0 || again.unpack() != 0)
            std::abort();
        again.getContent(contentAgain);
        if (contentAgain != content)
            std::abort();
    }
    return 0;
}
