// The LZMA grip method: the LZMA string codec as encode and decode.
#include "package/kvPkgGripMethodLZMAUltra.h"

#include "package/kvLzmaStringCodec.h"

namespace KV {
namespace kvnPkg {
namespace kvnPkgGrip {
namespace kvnPkgGripMethodLZMAUltra {

std::uint32_t kvcPkgGripMethodLZMAUltra::methodId() const
{
    return kvMethodId;
}

bool kvcPkgGripMethodLZMAUltra::encode(const std::string& input, std::string& output) const
{
    return kvCompressString(input, output, 0);
}

bool kvcPkgGripMethodLZMAUltra::decode(const std::string& input, std::string& output) const
{
    return kvDecompressString(input, output);
}

} // namespace kvnPkgGripMethodLZMAUltra
} // namespace kvnPkgGrip
} // namespace kvnPkg
} // namespace KV
