// The XML nesting guard in front of TinyXML: whatever the guard lets through must parse without
// exhausting the stack (the sanitizers report an overflow).
#include "Base/kvXmlGuard.h"

#include <tinyxml.h>

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    if (!KV::kvIsXmlDepthWithinBound(text))
        return 0;
    TiXmlDocument document;
    document.Parse(text.c_str());
    return 0;
}
