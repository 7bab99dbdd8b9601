// The XML nesting guard in front of TinyXML: in either encoding the readers use, the depth the guard
// counts is never below the depth of the tree TinyXML builds from the same bytes, at any depth; a
// mismatch aborts. Texts the guard refuses are not parsed.
#include "Base/kvXmlGuard.h"
#include "Base/kvXmlTreeDepth.h"

#include <tinyxml.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    for (const KV::kvXmlEncoding encoding : {KV::kvXmlEncoding::detected, KV::kvXmlEncoding::legacy}) {
        const std::size_t guardDepth = KV::kvGetXmlDepth(text, encoding);
        TiXmlDocument document;
        if (KV::kvParseXmlText(document, text, encoding) == KV::kvXmlParseResult::tooDeep) {
            if (guardDepth <= KV::kvXmlDepthBound)
                std::abort();
            continue;
        }
        if (KV::kvnTest::kvXmlTreeDepth(document) > guardDepth)
            std::abort();
    }
    return 0;
}
