// Fuzzes the LZMA grip method's ungrip, on the bytes as they come and wrapped in a valid container.
#include "package/kvPkgGripMethodLZMAUltra.h"
#include "package/kvPkgItemHeader.h"

#include <cstddef>
#include <cstdint>
#include <string>

using namespace KV::kvnPkg;
using KV::kvnPkg::kvnPkgGrip::kvnPkgGripMethodLZMAUltra::kvcPkgGripMethodLZMAUltra;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size)
{
    const std::string data(reinterpret_cast<const char*>(bytes), size);
    const kvcPkgGripMethodLZMAUltra method;
    std::string output;
    method.ungrip(true, data, output);
    method.ungrip(false, data, output);

    // Past the header straight into the codec decoder.
    std::string container;
    kvAppendPkgItemHeader(container, true, kvPkgMarkerKindGrip, method.methodId(), data.size());
    container += data;
    if (method.ungrip(true, container, output) != 0 && !output.empty())
        __builtin_trap();
    return 0;
}
