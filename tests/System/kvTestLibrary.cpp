// A small shared library for the shared-library tests; built twice under two names. It tells
// its name and reports its own unloading to a hook the test installs.
#include <cstddef>

extern "C" {

typedef void (*kvTestUnloadHook)(const char* libraryName);

namespace {
kvTestUnloadHook theUnloadHook = nullptr;
}

__attribute__((visibility("default"))) const char* kvTestLibraryName()
{
    return KV_TEST_LIBRARY_NAME;
}

__attribute__((visibility("default"))) void kvTestLibrarySetUnloadHook(kvTestUnloadHook hook)
{
    theUnloadHook = hook;
}

} // extern "C"

namespace {

struct kvcUnloadReporter {
    ~kvcUnloadReporter()
    {
        if (theUnloadHook != nullptr)
            theUnloadHook(KV_TEST_LIBRARY_NAME);
    }
} theUnloadReporter;

} // namespace
