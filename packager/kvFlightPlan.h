// How much of a packaging run is in flight at once: how many files are prepared side by side (each with an
// LZMA encoder of its own) and how many bytes the files in flight may hold, within what the process may have.
#pragma once

#include <cstddef>
#include <cstdint>

namespace KV {

// What a run may add to the process. Memory is the least of a fixed 1 GiB, what the process's memory cgroup
// still allows and half the physical memory. The address space still free under the process's limit is a
// bound of its own, which every thread's stack takes from as well.
struct kvcMemoryBudget {
    std::uint64_t memory = 0;
    std::uint64_t addressSpace = UINT64_MAX; // UINT64_MAX without a limit
    std::uint64_t threadStack = 0;           // the address space of each thread's stack
};

// The budget of a run started now, from the limits the system sets.
kvcMemoryBudget kvReadMemoryBudget();

struct kvcFlightPlan {
    std::size_t items = 1;        // in flight at once, being prepared or waiting for their write
    unsigned threads = 0;         // preparing besides the loop's own
    std::uint64_t itemMemory = 0; // for the bytes of the items in flight
    unsigned poolThreads = 1;     // that share a file's RSA blocks (kvRunInParallel), the calling one included
};

// One item being prepared per processor at most (the loop's thread among them), as many as encoders fit in
// the budget with room left for the items' bytes, and prepared items waiting for their turn as far as that
// room goes, so that one long item does not leave the other threads idle. Down to one encoder, on the loop's
// thread, which then prepares nothing ahead: what one loop holds. The worker pool has one thread per
// processor; under an address-space limit its stacks are counted too, and take a quarter of the room at most.
kvcFlightPlan kvPlanFlight(const kvcMemoryBudget& budget, unsigned processors, std::uint64_t encoderMemory);

// The most that encrypting a source of the size holds at once, for the item memory.
std::uint64_t kvPreparationMemory(std::uint64_t size);

// The most that a plain copy holds at once, whatever its size: the buffer it streams through.
std::uint64_t kvPlainCopyMemory();

} // namespace KV
