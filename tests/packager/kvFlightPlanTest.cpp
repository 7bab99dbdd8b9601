// The plan of a run for the budgets that containers and address-space limits leave: how many encoders,
// threads and items in flight, and that the plan never holds more than its budget.
#include "packager/kvFlightPlan.h"

#include "platform/kvMemoryLimitTexts.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>

namespace {

// Checks how kvPlanFlight divides a memory budget among encoders, items and pool threads, and how
// kvReadMemoryBudget derives such a budget from system limits. The first test compares exact plans
// for chosen budgets, and the second sweeps many budgets and checks only bounds that must hold for
// each. Both build their input with budgetOf, so the machine's own limits play no part. The third
// test replaces the sources of the limits with prepared texts and numbers, and puts the former
// sources back after each read.
constexpr std::uint64_t MiB = 1ull << 20;
// The codec's LZMA encoder and the usual thread stack with its guard page.
constexpr std::uint64_t kvEncoder = 97555811;
// Comes to 8392704 bytes, the amount charged for each stack in the address-space check.
constexpr std::uint64_t kvStack = 8 * MiB + 4096;
// The largest value stands for an absent limit, and the sweep skips the address-space check for
// it.
constexpr std::uint64_t kvNoLimit = UINT64_MAX;

KV::kvcMemoryBudget budgetOf(std::uint64_t memory, std::uint64_t addressSpace = kvNoLimit)
{
    KV::kvcMemoryBudget budget;
    budget.memory = memory;
    budget.addressSpace = addressSpace;
    budget.threadStack = kvStack;
    return budget;
}

TEST(kvFlightPlan, EncodersAndItemsFitTheBudgetDownToOneEncoderOnTheLoopsThread)
{
    struct Case {
        const char* name;
        KV::kvcMemoryBudget budget;
        unsigned processors;
        // Counts encoder threads besides the loop's own, which also encodes: 7 threads mean 8
        // encoders and 8 * 64 = 512 items, while 0 means one encoder and a single item.
        unsigned threads;
        std::size_t items;
        unsigned poolThreads;
    };
    // Budgets are what is left to use, so the 384 MiB row passes 382 MiB and each --as row passes
    // 10940416 bytes less than its name says. In the row with 64 processors, 64 stacks would take
    // 537133056 of 589059584 bytes and leave 51926528, too little for one encoder of 97555811; the
    // plan therefore has 16 pool threads.
    const Case cases[] = {
        {"1 GiB, 15 processors", budgetOf(1024 * MiB), 15, 7, 512, 15},
        {"1 GiB, 4 processors", budgetOf(1024 * MiB), 4, 3, 256, 4},
        {"1 GiB, one processor", budgetOf(1024 * MiB), 1, 0, 1, 1},
        {"512 MiB container", budgetOf(512 * MiB), 15, 2, 192, 15},
        {"384 MiB container", budgetOf(382 * MiB), 15, 1, 128, 15},
        {"256 MiB container", budgetOf(254 * MiB), 15, 0, 1, 15},
        {"a container already full", budgetOf(0), 15, 0, 1, 15},
        {"--as=600000000", budgetOf(1024 * MiB, 589059584), 15, 1, 128, 15},
        {"--as=450000000", budgetOf(1024 * MiB, 439059584), 15, 0, 1, 12},
        {"--as=450000000 on one processor", budgetOf(1024 * MiB, 439059584), 1, 0, 1, 1},
        {"--as=600000000 on two processors", budgetOf(1024 * MiB, 589059584), 2, 1, 128, 2},
        {"--as=600000000 on 64 processors: the pool's stacks leave room for an encoder",
         budgetOf(1024 * MiB, 589059584), 64, 1, 128, 16},
        {"an address space larger than the memory", budgetOf(1024 * MiB, 8192 * MiB), 15, 7, 512, 15},
        {"a container tighter than the address space", budgetOf(254 * MiB, 589059584), 15, 0, 1, 15},
    };
    for (const Case& test : cases) {
        const KV::kvcFlightPlan plan = KV::kvPlanFlight(test.budget, test.processors, kvEncoder);
        EXPECT_EQ(plan.threads, test.threads) << test.name;
        EXPECT_EQ(plan.items, test.items) << test.name;
        EXPECT_EQ(plan.poolThreads, test.poolThreads) << test.name;
    }
}

// Whatever the budget, the encoders, the pool's stacks and the items' bytes stay within it; only one
// encoder, the least any run needs, may go beyond a budget too small for it (with the pool's stacks,
// which take a quarter of an address space at most).
TEST(kvFlightPlan, ThePlanNeverHoldsMoreThanItsBudget)
{
    for (const unsigned processors : {1u, 2u, 8u, 15u, 64u}) {
        // The uneven step keeps the budgets off round MiB values. The sweep starts at zero, where
        // the three limited address spaces are zero as well.
        for (std::uint64_t memory = 0; memory <= 2048 * MiB; memory += 16 * MiB + 12345) {
            for (const std::uint64_t addressSpace : {kvNoLimit, memory / 2, memory, memory * 2}) {
                const KV::kvcMemoryBudget budget = budgetOf(memory, addressSpace);
                const KV::kvcFlightPlan plan = KV::kvPlanFlight(budget, processors, kvEncoder);
                const std::uint64_t encoders = plan.threads + 1;
                const std::string name = std::to_string(processors) + " processors, " + std::to_string(memory) +
                    " bytes, " + std::to_string(addressSpace) + " of address space";
                ASSERT_LE(plan.threads + 1, processors) << name;
                ASSERT_GE(plan.poolThreads, 1u) << name;
                ASSERT_LE(plan.poolThreads, processors) << name;
                ASSERT_EQ(plan.items, plan.threads == 0 ? 1u : encoders * 64) << name;
                // A lone encoder is planned even when the budget is smaller than kvEncoder, so the
                // bounds below apply only from two encoders up.
                if (plan.threads == 0)
                    continue;
                ASSERT_LE(encoders * kvEncoder + plan.itemMemory, memory) << name;
                if (addressSpace != kvNoLimit) {
                    // Charges a stack to each encoder and to all pool threads but one. Two
                    // encoders and 16 pool threads take 211897030 + 125890560 = 337787590 bytes,
                    // so an address space of 589059584 would leave 251271994 for the items.
                    ASSERT_LE(encoders * (kvEncoder + kvStack) + (plan.poolThreads - 1) * kvStack + plan.itemMemory,
                              addressSpace)
                        << name;
                }
            }
        }
    }
}

// The budget is the least of 1 GiB, the cgroup's room and half the physical memory; the address space
// left is a bound of its own.
TEST(kvFlightPlan, TheBudgetIsTheLeastOfTheLimits)
{
    // The group path /job joined to the mount point /sys/fs/cgroup gives the folder whose memory
    // files the cases supply; the three texts must agree or the limit is not found.
    const std::string cgroup = "0::/job\n";
    const std::string mount = "30 25 0:26 / /sys/fs/cgroup rw - cgroup2 cgroup2 rw\n";
    struct Case {
        const char* name;
        std::map<std::string, std::string> files;
        std::uint64_t addressSpaceLimit;
        // Zero sets no bound, as the first case shows. The 262144 pages of 4096 bytes in a later
        // case are 1 GiB, of which half, 512 MiB, becomes the budget.
        std::uint64_t physicalPages;
        std::uint64_t memory;
        std::uint64_t addressSpace;
    };
    // Use is subtracted from a limit before comparing: 256 - 10 leaves 246 MiB of memory, and 600
    // - 100 leaves 500 MiB of address space. The mapped size is given in pages, 25600 for 100 MiB.
    const Case cases[] = {
        {"no limit at all", {}, kvNoLimit, 0, 1024 * MiB, kvNoLimit},
        {"a container of 256 MiB, 10 MiB used",
         {{"/proc/self/cgroup", cgroup},
          {"/proc/self/mountinfo", mount},
          {"/sys/fs/cgroup/job/memory.max", std::to_string(256 * MiB)},
          {"/sys/fs/cgroup/job/memory.current", std::to_string(10 * MiB)}},
         kvNoLimit, 0, 246 * MiB, kvNoLimit},
        {"a container larger than 1 GiB", {{"/proc/self/cgroup", cgroup},
                                           {"/proc/self/mountinfo", mount},
                                           {"/sys/fs/cgroup/job/memory.max", std::to_string(4096 * MiB)}},
         kvNoLimit, 0, 1024 * MiB, kvNoLimit},
        {"1 GiB of physical memory", {}, kvNoLimit, 262144, 512 * MiB, kvNoLimit},
        {"an address-space limit, 100 MiB mapped",
         {{"/proc/self/statm", std::to_string(100 * MiB / 4096) + " 1 1 1 0 1 0\n"}}, 600 * MiB, 0, 1024 * MiB,
         500 * MiB},
    };
    for (const Case& test : cases) {
        KV::kvnPlatform::kvMemoryLimitSources sources = KV::kvnTest::kvSourcesOf(test.files);
        sources.addressSpaceLimit = test.addressSpaceLimit;
        sources.physicalPages = test.physicalPages;
        const KV::kvnPlatform::kvMemoryLimitSources previous = KV::kvnPlatform::kvSetMemoryLimitSources(sources);
        const KV::kvcMemoryBudget budget = KV::kvReadMemoryBudget();
        // Restored before the expectations, so that no later case or test reads this case's
        // sources.
        KV::kvnPlatform::kvSetMemoryLimitSources(previous);
        EXPECT_EQ(budget.memory, test.memory) << test.name;
        EXPECT_EQ(budget.addressSpace, test.addressSpace) << test.name;
        // The case does not prescribe a stack size, so the test asks only that it is not zero.
        EXPECT_GT(budget.threadStack, 0u) << test.name;
    }
}

} // namespace
