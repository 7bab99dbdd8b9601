// Fuzzes the version block reader with the queries a module's version information makes.
#include "System/kvFileVersionInfo.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size)
{
    // An exact-size heap copy, so that a read past the block is seen by the sanitizer.
    const std::string block(reinterpret_cast<const char*>(bytes), size);
    std::string value;
    for (const char* subBlock : {"\\", "\\VarFileInfo\\Translation", "\\StringFileInfo\\040904b0\\CompanyName",
                                 "\\StringFileInfo\\00000000\\ProductName"})
        KV::kvQueryVersionValue(block, subBlock, value);
    return 0;
}
