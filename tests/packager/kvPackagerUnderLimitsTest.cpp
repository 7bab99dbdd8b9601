// End-to-end tests of the built scenario-packager under the limits a user's machine sets: a memory cgroup
// (what `docker run --memory` makes) and an address-space limit, on every CPU of the machine. Whatever the
// machine, the run must fit what the limit allows: every file written, nothing printed, exit 0.
#include "packager/kvGeneratedScenario.h"
#include "packager/kvMemoryCgroup.h"
#include "packager/kvPackagerEndToEnd.h"
#include "packager/kvSanitizerBuild.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <ostream>
#include <random>
#include <string>

#include <sched.h>

namespace {

using kvPackagerTest::kvcMemoryCgroup;
using kvPackagerTest::kvcRunResult;
using kvPackagerTest::kvcScenarioShape;
using kvPackagerTest::kvEncryptedItem;
using kvPackagerTest::kvNoiseBytes;
using kvPackagerTest::kvStored;

// About 300 files, 48 MiB in all, half of them encrypted, four of 6 MiB among them: a few seconds on every CPU,
// well under 20 on one.
const kvcScenarioShape kvMixedScenario = {48u << 20, 4, 6u << 20, 160u << 10, true};

enum class kvScenarioKind { mixed, largeIncompressible };

class kvPackagerUnderLimitsTest : public kvPackagerTest::kvPackagerEndToEndTest {
protected:
    // Writes the scenario and its parameter file; returns how each file must come out.
    std::map<std::string, kvStored> writeGeneratedScenario(kvScenarioKind kind) const
    {
        std::map<std::string, kvStored> tree;
        std::string items;
        const auto add = [&](const std::string& relativePath, bool encrypted, const std::string& bytes) {
            root_.write("in/" + relativePath, bytes);
            items += "<file relativePath='" + relativePath + "'>" + (encrypted ? kvEncryptedItem : "") + "</file>";
            tree[relativePath] = encrypted ? kvStored::encrypted : kvStored::plain;
        };
        if (kind == kvScenarioKind::mixed) {
            std::mt19937_64 generator(2026);
            kvPackagerTest::kvGenerateScenario(generator, kvMixedScenario, add);
        } else {
            // Twelve encrypted files of 6 MiB that do not compress: each form of a file is as large as it gets,
            // and an encoder at work on each takes about 50 MiB.
            for (int index = 0; index < 12; ++index)
                add("large/file" + std::to_string(index) + ".dat", true, kvNoiseBytes(6u << 20, index));
        }
        writeParameters("<varnis><configurations><configuration name='windows|Hearth'/></configurations>"
                        "<resources><files>" +
                        items + "</files></resources></varnis>");
        return tree;
    }

    kvcRunResult runUnder(const std::string& shellLimits) const
    {
        return run({inText("parameters.xml"), out().string()}, kvPackagerTest::kvcInput::ended(), {}, {}, false,
                   shellLimits);
    }
};

// ---- A memory cgroup: the kernel kills the whole run once its memory passes the limit.

int kvUsableCpus()
{
    cpu_set_t cpus;
    CPU_ZERO(&cpus);
    return ::sched_getaffinity(0, sizeof(cpus), &cpus) == 0 ? CPU_COUNT(&cpus) : 1;
}

struct kvCgroupCase {
    const char* name;
    kvScenarioKind scenario;
    std::uint64_t limitBytes;
    int fewestCpus; // below this the run takes minutes, and too few threads prepare at once to show a fault
};

// The case's name stands for it in test listings.
void PrintTo(const kvCgroupCase& entry, std::ostream* stream)
{
    *stream << entry.name;
}

class kvMemoryCgroupTest : public kvPackagerUnderLimitsTest, public testing::WithParamInterface<kvCgroupCase> {};

TEST_P(kvMemoryCgroupTest, EveryFileIsWrittenWithinTheLimit)
{
#ifdef KV_ADDRESS_SANITIZER
    GTEST_SKIP() << "the sanitizer's shadow memory and quarantine count against the cgroup's limit";
#endif
    const kvCgroupCase& entry = GetParam();
    if (kvUsableCpus() < entry.fewestCpus)
        GTEST_SKIP() << "fewer than " << entry.fewestCpus << " usable CPUs";
    const kvcMemoryCgroup cgroup(entry.limitBytes);
    if (!cgroup.made())
        GTEST_SKIP() << cgroup.reason();
    const std::map<std::string, kvStored> tree = writeGeneratedScenario(entry.scenario);

    const kvcRunResult result = runUnder(cgroup.shellJoin());

    EXPECT_EQ(result.output, "");
    EXPECT_EQ(result.exitCode, 0) << "137 is a kill; the out-of-memory killer acted " << cgroup.oomKills()
                                  << " times in the cgroup";
    expectOutputTree(tree, in());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, kvMemoryCgroupTest,
    testing::Values(kvCgroupCase{"MixedScenarioIn256MiB", kvScenarioKind::mixed, 256u << 20, 1},
                    // About half a minute with two files compressed at once.
                    kvCgroupCase{"TwelveIncompressibleFilesOf6MiBIn384MiB", kvScenarioKind::largeIncompressible,
                                 384u << 20, 4}),
    [](const testing::TestParamInfo<kvCgroupCase>& info) { return std::string(info.param.name); });

// ---- An address-space limit: allocations and thread stacks fail instead, and the run must get by.

struct kvAddressSpaceCase {
    const char* name;
    long kibibytes; // ulimit -v counts KiB
};

// The case's name stands for it in test listings.
void PrintTo(const kvAddressSpaceCase& entry, std::ostream* stream)
{
    *stream << entry.name;
}

class kvAddressSpaceTest : public kvPackagerUnderLimitsTest,
                           public testing::WithParamInterface<kvAddressSpaceCase> {};

TEST_P(kvAddressSpaceTest, EveryFileIsWrittenOnEveryCpu)
{
#ifdef KV_ADDRESS_SANITIZER
    GTEST_SKIP() << "the sanitizer's shadow memory needs more address space than the limit";
#endif
    const kvAddressSpaceCase& entry = GetParam();
    const std::map<std::string, kvStored> tree = writeGeneratedScenario(kvScenarioKind::mixed);
    // How far the threads get before memory runs short varies from run to run.
    for (int attempt = 0; attempt < 3; ++attempt) {
        SCOPED_TRACE("run " + std::to_string(attempt + 1));
        std::filesystem::remove_all(out());

        const kvcRunResult result = runUnder("ulimit -v " + std::to_string(entry.kibibytes) + " && ");

        EXPECT_EQ(result.output, "");
        EXPECT_EQ(result.exitCode, 0);
        expectOutputTree(tree, in());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, kvAddressSpaceTest,
    testing::Values(kvAddressSpaceCase{"About600000000Bytes", 585937}, // 599,999,488 bytes
                    kvAddressSpaceCase{"About450000000Bytes", 439453}), // 449,999,872 bytes
    [](const testing::TestParamInfo<kvAddressSpaceCase>& info) { return std::string(info.param.name); });

} // namespace
