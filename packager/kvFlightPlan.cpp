// The plan of a packaging run's flight: encoders, items in flight and their bytes within the budget.
#include "packager/kvFlightPlan.h"

#include "package/kvCryptMethod25.h"
#include "package/kvPkgItemHeader.h"
#include "platform/kvPlatformFile.h"
#include "platform/kvPlatformMemoryLimit.h"
#include "platform/kvPlatformThread.h"

#include <algorithm>
#include <array>

namespace KV {

namespace {

// Peak memory of a run stays within this, whatever the core count and the machine.
constexpr std::uint64_t kvMemoryCeiling = 1ull << 30;
// Kept back from each bound for what is not counted per item (the RSA blocks in flight, the program).
constexpr std::uint64_t kvMemoryReserve = 64ull << 20;
// Left at least for the bytes of the items in flight before a second encoder is planned: this much, or a
// quarter of the room where that is less, so that a small budget still has room for a second encoder.
constexpr std::uint64_t kvMinimumItemMemory = 192ull << 20;
constexpr std::uint64_t kvMinimumItemShare = 4;
// The worker pool's stacks take at most this share of the room under an address-space limit.
constexpr std::uint64_t kvPoolStackShare = 4;
// Items waiting in flight per preparing thread, at most.
constexpr std::size_t kvItemsPerThread = 64;
// The RSA blocks of the builds' 1024-bit keys: 128 bytes for every 117 of the codec stream.
constexpr std::size_t kvRsaBlockSize = 128;

std::uint64_t kvLeft(std::uint64_t bound, std::uint64_t taken)
{
    return bound > taken ? bound - taken : 0;
}

// What one bound leaves for the encoders and the items' bytes, and what each encoder takes of it.
struct kvcBound {
    std::uint64_t room;
    std::uint64_t perEncoder;
};

} // namespace

kvcMemoryBudget kvReadMemoryBudget()
{
    const kvnPlatform::kvMemoryLimits limits = kvnPlatform::kvReadMemoryLimits();
    kvcMemoryBudget budget;
    budget.memory = std::min({kvMemoryCeiling, limits.cgroupAvailable, limits.physicalMemory / 2});
    if (limits.addressSpaceLimited)
        budget.addressSpace = limits.addressSpaceAvailable;
    budget.threadStack = kvnPlatform::kvThreadStackSize();
    return budget;
}

kvcFlightPlan kvPlanFlight(const kvcMemoryBudget& budget, unsigned processors, std::uint64_t encoderMemory)
{
    processors = std::max(1u, processors);
    encoderMemory = std::max<std::uint64_t>(1, encoderMemory);
    const bool spaceLimited = budget.addressSpace != UINT64_MAX;
    const std::uint64_t spaceRoom = spaceLimited ? kvLeft(budget.addressSpace, kvMemoryReserve) : UINT64_MAX;
    std::uint64_t poolWorkers = processors - 1;
    if (spaceLimited && budget.threadStack > 0)
        poolWorkers = std::min(poolWorkers, spaceRoom / kvPoolStackShare / budget.threadStack);
    const std::array<kvcBound, 2> bounds = {
        kvcBound{kvLeft(budget.memory, kvMemoryReserve), encoderMemory},
        kvcBound{spaceLimited ? kvLeft(spaceRoom, poolWorkers * budget.threadStack) : UINT64_MAX,
                 encoderMemory + budget.threadStack},
    };
    std::uint64_t preparing = processors;
    for (const kvcBound& bound : bounds) {
        const std::uint64_t itemMemoryAtLeast = std::min(kvMinimumItemMemory, bound.room / kvMinimumItemShare);
        preparing = std::min(preparing, kvLeft(bound.room, itemMemoryAtLeast) / bound.perEncoder);
    }
    preparing = std::max<std::uint64_t>(1, preparing);
    std::uint64_t itemMemory = UINT64_MAX;
    for (const kvcBound& bound : bounds)
        itemMemory = std::min(itemMemory, kvLeft(bound.room, preparing * bound.perEncoder));
    const unsigned poolThreads = static_cast<unsigned>(poolWorkers + 1);
    if (preparing == 1)
        return {1, 0, itemMemory, poolThreads};
    return {static_cast<std::size_t>(preparing) * kvItemsPerThread, static_cast<unsigned>(preparing - 1), itemMemory,
            poolThreads};
}

// Its bytes beside its codec stream (one byte more at most) while it is compressed, then the codec stream
// beside the container of its blocks; each form is released as soon as the next is made.
std::uint64_t kvPreparationMemory(std::uint64_t size)
{
    const std::uint64_t codecStream = size + 1;
    const std::uint64_t container =
        kvnPkg::kvPkgItemHeaderSizeWithMarker + kvnPkg::kvCryptMethod25DataSize(codecStream, kvRsaBlockSize);
    return codecStream + std::max(size, container);
}

std::uint64_t kvPlainCopyMemory()
{
    return kvnPlatform::kvStreamCopyBufferSize;
}

} // namespace KV
