// The address space this process has mapped, for tests that set an address-space limit above it.
#pragma once

#include <cstdint>
#include <fstream>

#include <unistd.h>

namespace KV { namespace kvnTest {

// The first field of /proc/self/statm times the page size.
inline std::uint64_t kvMappedBytes()
{
    std::ifstream statm("/proc/self/statm");
    std::uint64_t pages = 0;
    statm >> pages;
    return pages * static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE));
}

} }
