// The memory a process may have: its memory cgroups' limits (v1 and v2), its address-space limit and
// the machine's physical memory, so that a memory budget can stay within what the system allows.
// Every file is read through a seam, so tests hand in the texts of their own case.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace KV { namespace kvnPlatform {

constexpr std::uint64_t kvNoMemoryLimit = UINT64_MAX;

// What the limits are read from: the system's, unless a test gives the texts and values of its case.
struct kvMemoryLimitSources {
    // The whole text of a file such as /proc/self/cgroup; false when it cannot be read.
    std::function<bool(const std::string& path, std::string& text)> readFile;
    std::uint64_t addressSpaceLimit = kvNoMemoryLimit; // soft RLIMIT_AS; kvNoMemoryLimit for RLIM_INFINITY
    std::uint64_t pageSize = 4096;
    std::uint64_t physicalPages = 0; // sysconf(_SC_PHYS_PAGES); 0 when unknown
};

struct kvMemoryLimits {
    // The least, over the process's memory cgroup and each ancestor visible in its mount, of the limit
    // less what that cgroup uses; kvNoMemoryLimit without a limit. 0 when usage has reached the limit.
    std::uint64_t cgroupAvailable = kvNoMemoryLimit;
    // RLIMIT_AS less the address space mapped now (first field of /proc/self/statm times the page size).
    std::uint64_t addressSpaceAvailable = kvNoMemoryLimit;
    bool addressSpaceLimited = false; // RLIMIT_AS is finite
    std::uint64_t physicalMemory = kvNoMemoryLimit; // physical pages times the page size
};

// The limits read through the given sources. Never fails: a file that cannot be read or parsed, or
// memory that runs out on the way, gives no limit from that file.
kvMemoryLimits kvReadMemoryLimits(const kvMemoryLimitSources& sources);
// The limits read through the present sources: the system's (kvSystemMemoryLimitSources()), unless a test
// has set its own.
kvMemoryLimits kvReadMemoryLimits();
// Files read whole with open/read (4 MiB at most), getrlimit(RLIMIT_AS) and sysconf, as they are now.
kvMemoryLimitSources kvSystemMemoryLimitSources();
// Replaces the present sources (a value with an empty readFile restores the system's) and returns the
// previous ones (an empty readFile while the system's were in place). Safe from any thread.
kvMemoryLimitSources kvSetMemoryLimitSources(kvMemoryLimitSources sources);

} }
