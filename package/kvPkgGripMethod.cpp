// Grip and ungrip of the grip method prototype: the container around whatever encode and decode make.
#include "package/kvPkgGripMethod.h"

#include "package/kvPkgItemHeader.h"

#include <exception>

namespace KV {
namespace kvnPkg {
namespace kvnPkgGrip {
namespace kvnPkgGripMethod {

int kvcPkgGripMethodPrototype::grip(bool withMarker, const std::string& input, std::string& output) const
{
    try {
        std::string encoded;
        if (!encode(input, encoded))
            return -1;
        // The length field is 32 bits: longer encoded data is refused, never written truncated.
        std::string header;
        if (kvAppendPkgItemHeader(header, withMarker, kvPkgMarkerKindGrip, methodId(), encoded.size()) != 0)
            return -1;
        output.reserve(output.size() + header.size() + encoded.size());
        output += header;
        output += encoded;
        return 0;
    } catch (const std::exception&) {
        return -1;
    }
}

int kvcPkgGripMethodPrototype::ungrip(bool withMarker, const std::string& container, std::string& output) const
{
    std::uint32_t id = 0;
    std::uint32_t payloadLength = 0;
    std::uint32_t headerSize = 0;
    if (kvParsePkgItemHeader(withMarker, container, id, payloadLength, headerSize) != 0)
        return -1;
    if (id != methodId())
        return -1;
    try {
        return decode(container.substr(headerSize, payloadLength), output) ? 0 : -1;
    } catch (const std::exception&) {
        return -1;
    }
}

} // namespace kvnPkgGripMethod
} // namespace kvnPkgGrip
} // namespace kvnPkg
} // namespace KV
