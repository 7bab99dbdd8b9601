// The protection loop run in this process, so that the thread count and the making of threads can be
// set: the output bytes and the messages are those of one thread working through the list, whatever
// the threads, the order in which files are prepared, or the threads the system refuses to make; and a
// source that stops being a regular file after its check.
#include "packager/kvProtectionLoop.h"

#include "Base/kvWorkerPool.h"
#include "package/kvPkgItemHeader.h"
#include "packager/kvPackagerTestFolder.h"
#include "packager/kvSanitizerBuild.h"
#include "platform/kvMappedBytes.h"
#include "platform/kvMemoryLimitTexts.h"
#include "platform/kvPlatformCopyCalls.h"
#include "platform/kvPlatformPipeSwap.h"
#include "platform/kvPlatformThread.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <system_error>
#include <vector>

#include <sys/resource.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using kvPackagerTest::kvcTestFolder;
using kvPackagerTest::kvReadBytes;

std::string kvNoise(std::size_t size, std::uint32_t seed)
{
    std::string bytes(size, '\0');
    for (char& byte : bytes) {
        seed = seed * 1664525u + 1013904223u;
        byte = static_cast<char>(seed >> 24);
    }
    return bytes;
}

std::string kvText(std::size_t size)
{
    std::string text;
    for (int line = 0; text.size() < size; ++line)
        text += "anchor " + std::to_string(line * 7919 % 1000) + " marker camera light\n";
    text.resize(size);
    return text;
}

struct kvcRun {
    bool result = false;
    std::string output;
    std::map<std::string, std::string> tree;
};

class kvProtectionLoopTest : public testing::Test {
protected:
    void SetUp() override
    {
        // Files of unequal sizes in an order that is not theirs: the largest in the middle of the list,
        // plain copies, a filtered name, an empty file and a refused destination among them.
        struct File {
            std::string path;
            std::string bytes;
            bool encrypted;
        };
        const File files[] = {
            {"a/small.dat", kvNoise(300, 1), true},          {"a/plain.txt", kvText(70000), false},
            {"b/text.dat", kvText(150000), true},            {"b/empty.dat", std::string(), true},
            {"lib/plugin.dll", kvNoise(5000, 2), true},      {"c/largest.dat", kvNoise(400000, 3), true},
            {"c/tiny.dat", "x", true},                       {"c/noise.dat", kvNoise(60000, 4), true},
            {"d/plain.bin", kvNoise(90000, 5), false},       {"d/last.dat", kvNoise(4000, 6), true},
        };
        for (const File& file : files) {
            scenario_.write("in/" + file.path, file.bytes);
            addItem(file.path, file.encrypted);
            if (file.path == "b/empty.dat")
                addItem("../outside.dat", true);
        }
        scenario_.write("outside.dat", "outside");
    }

    void TearDown() override
    {
        KV::kvnPlatform::kvSetThreadCreationLimit(KV::kvnPlatform::kvNoThreadCreationLimit);
        KV::kvSetParallelThreadCount(0);
    }

    void addItem(const std::string& path, bool encrypted)
    {
        KV::kvcFileItem item;
        item.path_ = fs::path(path).wstring();
        item.isRelative_ = true;
        item.encryption_ = encrypted ? "encrypted" : "none";
        items_.push_back(item);
    }

    // One run into a fresh output folder (always the same path, which the messages name), in a memory
    // cgroup of the limit when one is given.
    kvcRun run(unsigned threads, std::size_t threadsMade, std::uint64_t cgroupLimit = 0) const
    {
        const fs::path out = scenario_.path() / "out";
        fs::remove_all(out);
        fs::create_directory(out);
        KV::kvSetParallelThreadCount(threads);
        KV::kvnPlatform::kvSetThreadCreationLimit(threadsMade);
        KV::kvnPlatform::kvMemoryLimitSources cgroup;
        if (cgroupLimit != 0)
            cgroup = KV::kvnTest::kvSourcesOf({
                {"/proc/self/cgroup", "0::/job\n"},
                {"/proc/self/mountinfo", "30 25 0:26 / /sys/fs/cgroup rw - cgroup2 cgroup2 rw\n"},
                {"/sys/fs/cgroup/job/memory.max", std::to_string(cgroupLimit)},
            });
        const KV::kvnPlatform::kvMemoryLimitSources previous = KV::kvnPlatform::kvSetMemoryLimitSources(cgroup);
        kvcRun run;
        testing::internal::CaptureStdout();
        run.result = KV::kvProcessScenarioFiles((scenario_.path() / "in").wstring() + L"/", out.wstring(), true,
                                                items_);
        run.output = testing::internal::GetCapturedStdout();
        KV::kvnPlatform::kvSetMemoryLimitSources(previous);
        KV::kvnPlatform::kvSetThreadCreationLimit(KV::kvnPlatform::kvNoThreadCreationLimit);
        KV::kvSetParallelThreadCount(0);
        for (const fs::directory_entry& entry : fs::recursive_directory_iterator(out)) {
            if (entry.is_regular_file())
                run.tree[fs::relative(entry.path(), out).generic_string()] = kvReadBytes(entry.path());
        }
        return run;
    }

    // Runs the scenario with the thread count in a fresh process (a forked child would inherit the mappings
    // and allocator arenas of the tests before it, which would take the room), under an address-space limit
    // of what that process has mapped after its one-thread reference run plus the room; expects the
    // reference's result, messages and bytes.
    void expectOneThreadResultUnderAddressSpaceRoom(unsigned threads, std::uint64_t room)
    {
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        EXPECT_EXIT(exitWithRunUnderAddressSpaceRoom(threads, room), testing::ExitedWithCode(0), "");
    }

    // In the fresh process: exits with 0 when the limited run gives the reference's result, messages and
    // bytes, else with 1 and the run's messages.
    [[noreturn]] void exitWithRunUnderAddressSpaceRoom(unsigned threads, std::uint64_t room) const
    {
        const kvcRun reference = run(1, KV::kvnPlatform::kvNoThreadCreationLimit);
        const rlim_t limit = static_cast<rlim_t>(KV::kvnTest::kvMappedBytes() + room);
        const rlimit addressSpace{limit, limit};
        if (setrlimit(RLIMIT_AS, &addressSpace) != 0)
            _exit(3);
        const kvcRun limited = run(threads, KV::kvnPlatform::kvNoThreadCreationLimit);
        const bool same =
            limited.result == reference.result && limited.output == reference.output && limited.tree == reference.tree;
        if (!same)
            std::fprintf(stderr, "The run gave %s with these messages:\n%s", limited.result ? "true" : "false",
                         limited.output.c_str());
        // The fixture's folder outlives the exit otherwise.
        std::error_code ignored;
        fs::remove_all(scenario_.path(), ignored);
        _exit(same ? 0 : 1);
    }

    kvcTestFolder scenario_;
    std::vector<KV::kvcFileItem> items_;
};

TEST_F(kvProtectionLoopTest, EveryThreadCountAndRefusedThreadGivesTheBytesAndMessagesOfOneThread)
{
    const kvcRun reference = run(1, KV::kvnPlatform::kvNoThreadCreationLimit);
    EXPECT_FALSE(reference.result) << "the refused destination fails the run";
    EXPECT_EQ(reference.output, "ERROR : ../outside.dat is not written: its destination lies outside the output "
                                "folder.\nWARNING : Cannot encrypt " +
                                    (scenario_.path() / "out/lib/plugin.dll").string() + ".\n");
    ASSERT_EQ(reference.tree.size(), 10u);
    int kind = -1;
    EXPECT_EQ(KV::kvnPkg::kvDetectPkgMarker(reference.tree.at("c/largest.dat"), kind), 0) << "encrypted";
    EXPECT_EQ(reference.tree.at("a/plain.txt"), kvText(70000));

    constexpr std::size_t all = KV::kvnPlatform::kvNoThreadCreationLimit;
    constexpr std::uint64_t MiB = 1ull << 20;
    struct Case {
        unsigned threads;
        std::size_t threadsMade;
        std::uint64_t cgroupLimit; // 0 for none; 256 MiB leaves one encoder, 400 MiB two
    };
    for (const Case test : {Case{8, all, 0}, Case{3, 2, 0}, Case{8, 0, 0}, Case{8, 1, 0}, Case{8, 4, 0},
                            Case{8, all, 256 * MiB}, Case{8, all, 400 * MiB}, Case{8, all, 1}}) {
        const kvcRun other = run(test.threads, test.threadsMade, test.cgroupLimit);
        const std::string name = std::to_string(test.threads) + " threads, " +
            (test.threadsMade == all ? std::string("all") : std::to_string(test.threadsMade)) + " made, cgroup " +
            std::to_string(test.cgroupLimit);
        EXPECT_EQ(other.result, reference.result) << name;
        EXPECT_EQ(other.output, reference.output) << name;
        EXPECT_TRUE(other.tree == reference.tree) << name;
    }
}

// Under an address-space limit on a machine of 96 processors, the worker pool's stacks (8 MiB each) would
// take the address space that the large file needs: the run bounds the pool and gives one thread's result.
TEST_F(kvProtectionLoopTest, AnAddressSpaceLimitOnManyProcessorsGivesTheBytesAndMessagesOfOneThread)
{
#ifdef KV_ADDRESS_SANITIZER
    GTEST_SKIP() << "the sanitizer's shadow memory needs more address space than the limit";
#endif
    // Larger than what the stacks would leave.
    scenario_.write("in/e/large.txt", kvText(12u << 20));
    addItem("e/large.txt", true);
    // The bounded pool's stacks and one thread's work fit; 95 stacks do not.
    expectOneThreadResultUnderAddressSpaceRoom(96, 340000000);
}

// Every worker that allocates would reserve an allocator arena of 64 MiB of address space, which the plan
// does not count and which stays when the worker is done. The last file is larger than an arena, so its
// bytes and their codec stream need address space of their own: the room holds them beside the pool's
// stacks with 100 MiB to spare, which two arenas more would take.
TEST_F(kvProtectionLoopTest, AFileLargerThanAnArenaUnderAnAddressSpaceLimitGivesTheBytesAndMessagesOfOneThread)
{
#ifdef KV_ADDRESS_SANITIZER
    GTEST_SKIP() << "the sanitizer's shadow memory needs more address space than the limit";
#endif
    // Compressed in a moment; the noise files before it keep the pool's workers at their RSA blocks.
    scenario_.write("in/e/large.dat", std::string(66u << 20, 'a'));
    addItem("e/large.dat", true);
    expectOneThreadResultUnderAddressSpaceRoom(8, 300000000);
}

KV::kvcFileItem kvRelativeItem(const std::wstring& path)
{
    KV::kvcFileItem item;
    item.path_ = path;
    item.isRelative_ = true;
    return item;
}

TEST(kvProtectionLoopSourceTest, ASourceSwappedForAPipeAfterItsCheckIsRefusedWithoutWaiting)
{
    kvcTestFolder folder;
    folder.write("in/a.dat", "first");
    folder.write("in/b.dat", "second");
    fs::create_directory(folder.path() / "out");
    const std::vector<KV::kvcFileItem> items = {kvRelativeItem(L"a.dat"), kvRelativeItem(L"b.dat")};

    bool result = true;
    testing::internal::CaptureStdout();
    const testing::AssertionResult prompt =
        KV::kvnTest::kvEndsWithoutWaitingOnASwappedPipe(folder.path() / "in/a.dat", [&]() {
            result = KV::kvProcessScenarioFiles((folder.path() / "in/").wstring(), (folder.path() / "out/").wstring(),
                                                true, items);
            std::fflush(stdout);
        });
    const std::string printed = testing::internal::GetCapturedStdout();

    EXPECT_TRUE(prompt);
    EXPECT_FALSE(result);
    EXPECT_EQ(printed, "ERROR : a.dat is not written: its source is not a regular file.\n");
    EXPECT_FALSE(fs::exists(folder.path() / "out/a.dat"));
    EXPECT_EQ(kvReadBytes(folder.path() / "out/b.dat"), "second");
}

// A plain copy streams from its source as it is written: a read or write that fails part-way is named as a
// failed read or write, nothing stands under its final name, and the next item is still copied.
TEST(kvProtectionLoopSourceTest, APlainCopyThatFailsPartWayIsNamedAndLeavesNothingUnderItsFinalName)
{
    using KV::kvnTest::kvNoSystemCopy;
    using KV::kvnTest::kvSystemRead;
    kvcTestFolder folder;
    const std::string largeBytes(3u << 20, 'l');
    const fs::path largePath = folder.path() / "in/large.bin";
    int calls = 0;
    struct Case {
        const char* name;
        KV::kvnPlatform::kvCopyCalls calls;
        std::string message;
    };
    const Case cases[] = {
        {"the source shrinks",
         {kvNoSystemCopy,
          [&calls, largePath](int descriptor, void* buffer, std::size_t length) {
              if (++calls == 2)
                  fs::resize_file(largePath, 1000);
              return kvSystemRead(descriptor, buffer, length);
          },
          {}},
         "its source does not hold what its size says"},
        {"the disk fills",
         {kvNoSystemCopy, {},
          [&calls](int descriptor, const void* data, std::size_t length) {
              if (++calls != 2)
                  return KV::kvnTest::kvSystemWrite(descriptor, data, length);
              errno = ENOSPC;
              return -1L;
          }},
         "it cannot be written: No space left on device"},
    };
    const std::vector<KV::kvcFileItem> items = {kvRelativeItem(L"large.bin"), kvRelativeItem(L"small.txt")};
    for (const Case& testCase : cases) {
        folder.write("in/large.bin", largeBytes);
        folder.write("in/small.txt", "small");
        fs::remove_all(folder.path() / "out");
        fs::create_directory(folder.path() / "out");
        calls = 0;
        bool result = true;
        testing::internal::CaptureStdout();
        {
            const KV::kvnTest::kvcCopyCallsScope scope(testCase.calls);
            result = KV::kvProcessScenarioFiles((folder.path() / "in/").wstring(), (folder.path() / "out/").wstring(),
                                                true, items);
        }
        std::fflush(stdout);
        const std::string printed = testing::internal::GetCapturedStdout();

        EXPECT_FALSE(result) << testCase.name;
        EXPECT_EQ(printed, "ERROR : large.bin is not written: " + testCase.message + ".\n") << testCase.name;
        std::vector<std::string> written;
        for (const fs::directory_entry& entry : fs::directory_iterator(folder.path() / "out"))
            written.push_back(entry.path().filename().string());
        EXPECT_EQ(written, std::vector<std::string>{"small.txt"}) << testCase.name << ": no temporary file is left";
    }
}

} // namespace
