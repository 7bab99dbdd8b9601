// A program outside the project: seals a buffer as packaged data with the installed core and opens it again.
#include "package/kvPackagedData.h"
#include <cstdio>
#include <string>

int main()
{
    const std::string buffer = "plain words of the consumer";
    std::string sealed, opened;
    const bool ok = KV::kvnPkg::kvPackagedDataEncrypt(buffer, sealed) && sealed.find(buffer) == std::string::npos &&
                    KV::kvnPkg::kvPackagedDataDecrypt(sealed, opened) && opened == buffer;
    std::puts(ok ? "round trip ok" : "round trip failed");
    return ok ? 0 : 1;
}
