// Entry point of the scenario packager: protects an exported scenario into an output folder.
#include "packager/kvPackagerRun.h"

int main(int argc, char** argv)
{
    return KV::kvRunPackager(argc, argv);
}
