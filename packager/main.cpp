// Entry point of the scenario packager.
#include "packager/kvCommandLine.h"

#include <cstdio>
#include <cstring>

int main(int argc, char** argv)
{
    if (argc == 2 && (std::strcmp(argv[1], "-v") == 0 || std::strcmp(argv[1], "--version") == 0)) {
        std::printf("%d.%d.%d\n", KV::kvPackagerVersionMajor, KV::kvPackagerVersionMinor,
                    KV::kvPackagerVersionBuild);
        return 0;
    }
    return -1;
}
