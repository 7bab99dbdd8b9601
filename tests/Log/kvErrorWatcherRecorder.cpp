// A stand-in error-watcher library for tests: each kvSetError call is appended as one line
// "level|message|line|source file|id" to the file named by KV_ERROR_WATCHER_CALLS.
#include <cstdio>
#include <cstdlib>

#include "Log/kvSharedMemoryLogListener.h"

extern "C" __attribute__((visibility("default"))) void
kvSetError(std::int32_t level, const char* message, std::int32_t line, const char* sourceFile, KV::kvcErrorWatcherId id)
{
    const char* const callsFile = std::getenv("KV_ERROR_WATCHER_CALLS");
    if (callsFile == nullptr)
        return;
    std::FILE* file = std::fopen(callsFile, "a");
    if (file == nullptr)
        return;
    bool nullId = id.data1 == 0 && id.data2 == 0 && id.data3 == 0;
    for (unsigned char byte : id.data4)
        nullId = nullId && byte == 0;
    std::fprintf(file, "%d|%s|%d|%s|%s\n", static_cast<int>(level), message, static_cast<int>(line), sourceFile,
                 nullId ? "null" : "not null");
    std::fclose(file);
}
