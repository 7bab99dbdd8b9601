// End-to-end tests of the built scenario-packager under the limits a user's machine sets: a memory cgroup
// (what `docker run --memory` makes) and an address-space limit, on every CPU of the machine. Whatever the
// machine, the run must fit what the limit allows: every file written, nothing printed, exit 0.
#include "packager/kvGeneratedScenario.h"
#include "packager/kvMemoryCgroup.h"
#include "packager/kvPackagerEndToEnd.h"
#include "packager/kvSanitizerBuild.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include <sched.h>

namespace {

namespace fs = std::filesystem;

using kvPackagerTest::kvcMemoryCgroup;
using kvPackagerTest::kvcRunResult;
using kvPackagerTest::kvcScenarioShape;
using kvPackagerTest::kvEncryptedItem;
using kvPackagerTest::kvNoiseBytes;
using kvPackagerTest::kvStored;

// About 300 files, 48 MiB in all, half of them encrypted, four of 6 MiB among them: a few seconds on every CPU,
// well under 20 on one.
const kvcScenarioShape kvMixedScenario = {48u << 20, 4, 6u << 20, 160u << 10, true};

enum class kvScenarioKind { mixed, largeIncompressible, plainCopyAmidEncryption, plainCopyOverTheLimit };

// A file of noise, written to disk a piece at a time.
struct kvNoiseFile {
    const char* relativePath;
    std::uint64_t bytes;
    bool encrypted;
};

// A plain copy between encrypted files in list order: on four CPUs or more it is copied while three encoders
// and the files being encrypted beside it hold most of 512 MiB.
const std::vector<kvNoiseFile> kvPlainCopyAmidEncryption = {
    {"a.dat", 20u << 20, true}, {"p.bin", 270u << 20, false}, {"e1.dat", 38u << 20, true}, {"e2.dat", 38u << 20, true}};
// A plain copy larger than a 256 MiB limit by itself.
const std::vector<kvNoiseFile> kvPlainCopyOverTheLimit = {
    {"s1.dat", 1u << 20, true}, {"p.bin", 320u << 20, false}, {"s2.dat", 1u << 20, true}};

class kvPackagerUnderLimitsTest : public kvPackagerTest::kvPackagerEndToEndTest {
protected:
    // Writes the scenario and its parameter file; returns how each file must come out.
    std::map<std::string, kvStored> writeGeneratedScenario(kvScenarioKind kind) const
    {
        std::map<std::string, kvStored> tree;
        std::string items;
        const auto list = [&](const std::string& relativePath, bool encrypted, const char* plainItem = "") {
            items +=
                "<file relativePath='" + relativePath + "'>" + (encrypted ? kvEncryptedItem : plainItem) + "</file>";
            tree[relativePath] = encrypted ? kvStored::encrypted : kvStored::plain;
        };
        const auto add = [&](const std::string& relativePath, bool encrypted, const std::string& bytes) {
            root_.write("in/" + relativePath, bytes);
            list(relativePath, encrypted);
        };
        if (kind == kvScenarioKind::plainCopyAmidEncryption || kind == kvScenarioKind::plainCopyOverTheLimit) {
            const std::vector<kvNoiseFile>& files =
                kind == kvScenarioKind::plainCopyAmidEncryption ? kvPlainCopyAmidEncryption : kvPlainCopyOverTheLimit;
            unsigned seed = 0;
            for (const kvNoiseFile& file : files) {
                EXPECT_TRUE(kvPackagerTest::kvWriteNoiseFile(in() / file.relativePath, file.bytes, ++seed))
                    << file.relativePath << " cannot be written";
                list(file.relativePath, file.encrypted, "<configuration name='Hearth' encryption='none'/>");
            }
        } else if (kind == kvScenarioKind::mixed) {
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

    kvcRunResult runUnder(const std::string& shellLimits, const fs::path& output = fs::path()) const
    {
        return run({inText("parameters.xml"), (output.empty() ? out() : output).string()},
                   kvPackagerTest::kvcInput::ended(), {}, {}, false, shellLimits);
    }

    // The output folder holds the files of the other, byte for byte.
    void expectSameTree(const fs::path& other) const
    {
        const std::vector<std::string> names = kvPackagerTest::kvListFileNames(out());
        EXPECT_EQ(names, kvPackagerTest::kvListFileNames(other));
        for (const std::string& name : names) {
            if (fs::exists(other / name)) {
                EXPECT_TRUE(kvPackagerTest::kvSameFileBytes(out() / name, other / name)) << name;
            }
        }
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

class kvMemoryCgroupTest : public kvPackagerUnderLimitsTest, public testing::WithParamInterface<kvCgroupCase> {
protected:
    // Makes the case's cgroup and writes its scenario, or skips where the case cannot show its fault.
    void SetUp() override
    {
#ifdef KV_ADDRESS_SANITIZER
        GTEST_SKIP() << "the sanitizer's shadow memory and quarantine count against the cgroup's limit";
#endif
        const kvCgroupCase& entry = GetParam();
        if (kvUsableCpus() < entry.fewestCpus)
            GTEST_SKIP() << "fewer than " << entry.fewestCpus << " usable CPUs";
        cgroup_ = std::make_unique<kvcMemoryCgroup>(entry.limitBytes);
        if (!cgroup_->made())
            GTEST_SKIP() << cgroup_->reason();
        tree_ = writeGeneratedScenario(entry.scenario);
    }

    // The run in the cgroup: nothing printed, exit 0, and every file as it must come out.
    void expectEveryFileWithinTheLimit() const
    {
        const kvcRunResult result = runUnder(cgroup_->shellJoin());

        EXPECT_EQ(result.output, "");
        EXPECT_EQ(result.exitCode, 0) << "137 is a kill; the out-of-memory killer acted " << cgroup_->oomKills()
                                      << " times in the cgroup, whose peak was " << cgroup_->peakBytes() << " bytes";
        expectOutputTree(tree_, in());
    }

    std::unique_ptr<kvcMemoryCgroup> cgroup_;
    std::map<std::string, kvStored> tree_;
};

TEST_P(kvMemoryCgroupTest, EveryFileIsWrittenWithinTheLimit)
{
    expectEveryFileWithinTheLimit();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, kvMemoryCgroupTest,
    testing::Values(kvCgroupCase{"MixedScenarioIn256MiB", kvScenarioKind::mixed, 256u << 20, 1},
                    // About half a minute with two files compressed at once.
                    kvCgroupCase{"TwelveIncompressibleFilesOf6MiBIn384MiB", kvScenarioKind::largeIncompressible,
                                 384u << 20, 4}),
    [](const testing::TestParamInfo<kvCgroupCase>& info) { return std::string(info.param.name); });

// A plain copy counts for what it holds while it is copied, however large the file: the run in the cgroup
// writes what a run without a limit writes, byte for byte (which is what one CPU writes, as the loop's
// tests show for every thread count; a reference on one CPU would take two minutes here).
class kvPlainCopyCgroupTest : public kvMemoryCgroupTest {};

TEST_P(kvPlainCopyCgroupTest, TheFilesOfARunWithoutALimitAreWritten)
{
    const fs::path reference = root_.path() / "reference";
    const kvcRunResult unlimited = runUnder("", reference);
    ASSERT_EQ(unlimited.exitCode, 0) << unlimited.output;
    ASSERT_EQ(unlimited.output, "");

    expectEveryFileWithinTheLimit();
    expectSameTree(reference);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, kvPlainCopyCgroupTest,
    // About 50 seconds and a few.
    testing::Values(kvCgroupCase{"PlainCopyOf270MiBAmidThreeEncryptedFilesIn512MiB",
                                 kvScenarioKind::plainCopyAmidEncryption, 512u << 20, 4},
                    kvCgroupCase{"PlainCopyOf320MiBIn256MiB", kvScenarioKind::plainCopyOverTheLimit, 256u << 20, 1}),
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
