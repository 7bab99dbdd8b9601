// Memory limits read from made-up cgroup and mount texts, and from this system in forked children.
#include "platform/kvPlatformMemoryLimit.h"

#include <gtest/gtest.h>

#include "kvMappedBytes.h"
#include "kvMemoryLimitTexts.h"
#include "kvPlatformTestFolder.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <string>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace KV::kvnPlatform;

namespace {

// Feeds kvReadMemoryLimits made-up texts of the proc and cgroup files through kvSourcesOf, and
// compares what it reports as available with sums worked out by hand in tables of cases. Other
// tests read through the system's own sources, with real files. Where a real limit has to be set,
// limitsInChild forks, so the limit binds the child alone and the parent gets the result through a
// pipe. Tests that depend on the machine's setup skip themselves when it does not fit.
constexpr std::uint64_t MiB = 1ull << 20;
// This is 2^63 - 4096, what cgroup v1 shows for a group without a limit on 4096-byte pages. It is
// a number, not a word like v2's "max", so the reader has to tell it by its size.
constexpr const char* kvV1None = "9223372036854771712\n";

using KV::kvnTest::kvFileTexts;
using KV::kvnTest::kvMappedBytes;
using KV::kvnTest::kvSourcesOf;

// In each line the fourth field is the root inside the mounted file system and the fifth the mount
// point; the file system type and its options follow the lone dash. Only the last line has the
// memory option, so it alone should lead to memory limits.
const std::string kvV1Mounts = "25 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n"
                               "37 36 0:33 / /sys/fs/cgroup/cpu rw,relatime shared:14 - cgroup cgroup rw,cpu\n"
                               "40 36 0:36 / /sys/fs/cgroup/memory rw,relatime shared:17 - cgroup cgroup rw,memory\n";
const std::string kvV2Mount = "30 25 0:26 / /sys/fs/cgroup rw,nosuid,nodev shared:4 - cgroup2 cgroup2 rw,nsdelegate\n";
// No "shared:" field comes before the dash here, so the type has to be found from the dash and not
// by counting fields.
const std::string kvUnifiedMount = "46 36 0:42 / /sys/fs/cgroup/unified rw,relatime - cgroup2 cgroup2 rw\n";

// The newline makes the text end as the kernel's own files do, so parsing has to accept it.
std::string number(std::uint64_t value)
{
    return std::to_string(value) + "\n";
}

// Each case is a small file system: a path that is left out counts as a file that cannot be read.
// Many cases also hold a decoy, a limit at a path that must not be used, so a wrong path shows up
// as a wrong number and not only as a missing one.
TEST(PlatformMemoryLimit, CgroupLimitsLessUsageAreRead)
{
    // The v1 hierarchy has its own folder for memory, while v2 puts the groups right below its
    // mount point. The prefixes end in a slash, so v1 + "job/..." names a group's file and v1 +
    // "memory.limit_in_bytes" the one at the mount point.
    const std::string v1 = "/sys/fs/cgroup/memory/";
    const std::string v2 = "/sys/fs/cgroup/";
    const std::string unified = "/sys/fs/cgroup/unified/";
    // The group's path counts from the mount's root: with root /docker/abc and group /docker/abc
    // nothing is left, so the files at the mount point apply, 128 - 32 = 96 MiB. For group
    // /docker/abcd a plain prefix match would leave "d", which is why a decoy lies in the folder
    // d; the match must end at a whole name.
    struct Case {
        const char* name;
        kvFileTexts files;
        std::uint64_t expected;
    };
    // Available is the limit less usage, where inactive file pages do not count as used and no
    // step goes below zero. With 512 MiB, 100 used and 16 inactive, 512 - (100 - 16) = 428; taking
    // the group's own 8 MiB instead of the total would give 420. The lowest result among the group
    // and its ancestors wins: /a leaves 300 - 100 = 200, /a/b/c leaves 1014, so 200. From 2^60 up
    // a limit counts as none.
    const Case cases[] = {
        {"v1 limit less usage; the cpu hierarchy is no memory mount",
         {{"/proc/self/cgroup", "5:cpu:/job\n4:memory:/job\n"},
          {"/proc/self/mountinfo", kvV1Mounts},
          {v1 + "memory.limit_in_bytes", kvV1None},
          {v1 + "job/memory.limit_in_bytes", number(512 * MiB)},
          {v1 + "job/memory.usage_in_bytes", number(100 * MiB)},
          {"/sys/fs/cgroup/cpu/job/memory.limit_in_bytes", number(1 * MiB)}},
         412 * MiB},
        {"v1 total inactive file subtracted, not the cgroup's own",
         {{"/proc/self/cgroup", "4:memory:/job\n"},
          {"/proc/self/mountinfo", kvV1Mounts},
          {v1 + "job/memory.limit_in_bytes", number(512 * MiB)},
          {v1 + "job/memory.usage_in_bytes", number(100 * MiB)},
          {v1 + "job/memory.stat", "cache 1\ninactive_file 8388608\ntotal_cache 2\ntotal_inactive_file 16777216\n"}},
         428 * MiB},
        {"v2 limit less usage",
         {{"/proc/self/cgroup", "0::/app.slice/job\n"},
          {"/proc/self/mountinfo", kvV2Mount},
          {v2 + "app.slice/job/memory.max", number(256 * MiB)},
          {v2 + "app.slice/job/memory.current", number(64 * MiB)}},
         192 * MiB},
        {"v2 inactive file subtracted",
         {{"/proc/self/cgroup", "0::/app.slice/job\n"},
          {"/proc/self/mountinfo", kvV2Mount},
          {v2 + "app.slice/job/memory.max", number(256 * MiB)},
          {v2 + "app.slice/job/memory.current", number(64 * MiB)},
          {v2 + "app.slice/job/memory.stat", "anon 50331648\nactive_file 4194304\ninactive_file 16777216\n"}},
         208 * MiB},
        {"inactive file above usage leaves nothing used",
         {{"/proc/self/cgroup", "0::/job\n"},
          {"/proc/self/mountinfo", kvV2Mount},
          {v2 + "job/memory.max", number(256 * MiB)},
          {v2 + "job/memory.current", number(64 * MiB)},
          {v2 + "job/memory.stat", "inactive_file 104857600\n"}},
         256 * MiB},
        {"v2 max is no limit",
         {{"/proc/self/cgroup", "0::/job\n"},
          {"/proc/self/mountinfo", kvV2Mount},
          {v2 + "job/memory.max", "max\n"},
          {v2 + "job/memory.current", number(64 * MiB)}},
         kvNoMemoryLimit},
        {"v1 value for none is no limit",
         {{"/proc/self/cgroup", "4:memory:/job\n"},
          {"/proc/self/mountinfo", kvV1Mounts},
          {v1 + "job/memory.limit_in_bytes", kvV1None},
          {v1 + "job/memory.usage_in_bytes", number(64 * MiB)}},
         kvNoMemoryLimit},
        {"2^60 is no limit",
         {{"/proc/self/cgroup", "4:memory:/job\n"},
          {"/proc/self/mountinfo", kvV1Mounts},
          {v1 + "job/memory.limit_in_bytes", number(1ull << 60)}},
         kvNoMemoryLimit},
        {"just below 2^60 is a limit",
         {{"/proc/self/cgroup", "4:memory:/job\n"},
          {"/proc/self/mountinfo", kvV1Mounts},
          {v1 + "job/memory.limit_in_bytes", number((1ull << 60) - 4096)}},
         (1ull << 60) - 4096},
        {"an ancestor's lower limit counts; a folder without files is passed",
         {{"/proc/self/cgroup", "4:cpuacct,memory:/a/b/c\n"},
          {"/proc/self/mountinfo", kvV1Mounts},
          {v1 + "memory.limit_in_bytes", kvV1None},
          {v1 + "a/memory.limit_in_bytes", number(300 * MiB)},
          {v1 + "a/memory.usage_in_bytes", number(100 * MiB)},
          {v1 + "a/b/c/memory.limit_in_bytes", number(1024 * MiB)},
          {v1 + "a/b/c/memory.usage_in_bytes", number(10 * MiB)}},
         200 * MiB},
        {"a mount whose root is the cgroup itself",
         {{"/proc/self/cgroup", "4:memory:/docker/abc\n"},
          {"/proc/self/mountinfo",
           "40 36 0:36 /docker/abc /sys/fs/cgroup/memory ro,nosuid - cgroup cgroup rw,memory\n"},
          {v1 + "memory.limit_in_bytes", number(128 * MiB)},
          {v1 + "memory.usage_in_bytes", number(32 * MiB)},
          {v1 + "docker/abc/memory.limit_in_bytes", number(1 * MiB)}},
         96 * MiB},
        {"a mount root that ends inside a name of the path",
         {{"/proc/self/cgroup", "4:memory:/docker/abcd\n"},
          {"/proc/self/mountinfo",
           "40 36 0:36 /docker/abc /sys/fs/cgroup/memory ro,nosuid - cgroup cgroup rw,memory\n"},
          {v1 + "memory.limit_in_bytes", number(128 * MiB)},
          {v1 + "d/memory.limit_in_bytes", number(128 * MiB)}},
         kvNoMemoryLimit},
        {"a mount root elsewhere",
         {{"/proc/self/cgroup", "4:memory:/job\n"},
          {"/proc/self/mountinfo", "40 36 0:36 /other /sys/fs/cgroup/memory rw - cgroup cgroup rw,memory\n"},
          {v1 + "memory.limit_in_bytes", number(128 * MiB)},
          {v1 + "job/memory.limit_in_bytes", number(128 * MiB)}},
         kvNoMemoryLimit},
        {"a cgroup outside the namespace's root",
         {{"/proc/self/cgroup", "0::/../other\n"},
          {"/proc/self/mountinfo", kvV2Mount},
          {v2 + "memory.max", number(1 * MiB)},
          {v2 + "../other/memory.max", number(1 * MiB)}},
         kvNoMemoryLimit},
        {"escapes in the mount root and point are decoded",
         {{"/proc/self/cgroup", "4:memory:/a b/job\n"},
          {"/proc/self/mountinfo",
           "40 36 0:36 /a\\040b /mnt/cg\\040v1\\134mem\\011x rw - cgroup cgroup rw,memory\n"},
          {"/mnt/cg v1\\mem\tx/job/memory.limit_in_bytes", number(64 * MiB)}},
         64 * MiB},
        {"hybrid: v1 memory, v2 without memory.max",
         {{"/proc/self/cgroup", "4:memory:/job\n0::/job\n"},
          {"/proc/self/mountinfo", kvV1Mounts + kvUnifiedMount},
          {v1 + "job/memory.limit_in_bytes", number(512 * MiB)},
          {unified + "job/memory.current", number(1)}},
         512 * MiB},
        {"hybrid: the lower v2 limit counts",
         {{"/proc/self/cgroup", "0::/job\n4:memory:/job\n"},
          {"/proc/self/mountinfo", kvV1Mounts + kvUnifiedMount},
          {v1 + "job/memory.limit_in_bytes", number(512 * MiB)},
          {unified + "job/memory.max", number(256 * MiB)}},
         256 * MiB},
        {"malformed mount lines are passed over",
         {{"/proc/self/cgroup", "4:memory:/job\n"},
          {"/proc/self/mountinfo", "garbage\n41 36 0:36 / /x rw cgroup cgroup rw,memory\n40 36 0:36 / /y rw -\n" +
                                       kvV1Mounts},
          {v1 + "job/memory.limit_in_bytes", number(64 * MiB)},
          {"/x/job/memory.limit_in_bytes", number(1 * MiB)},
          {"/y/job/memory.limit_in_bytes", number(1 * MiB)}},
         64 * MiB},
        {"no cgroup file",
         {{"/proc/self/mountinfo", kvV1Mounts}, {v1 + "memory.limit_in_bytes", number(64 * MiB)}},
         kvNoMemoryLimit},
        {"no mount file",
         {{"/proc/self/cgroup", "4:memory:/\n"}, {v1 + "memory.limit_in_bytes", number(64 * MiB)}},
         kvNoMemoryLimit},
        {"an unreadable limit gives none; the parent's counts",
         {{"/proc/self/cgroup", "4:memory:/a/b\n"},
          {"/proc/self/mountinfo", kvV1Mounts},
          {v1 + "a/memory.limit_in_bytes", number(300 * MiB)},
          {v1 + "a/memory.usage_in_bytes", number(100 * MiB)},
          {v1 + "a/b/memory.usage_in_bytes", number(10 * MiB)}},
         200 * MiB},
        {"usage above the limit",
         {{"/proc/self/cgroup", "0::/job\n"},
          {"/proc/self/mountinfo", kvV2Mount},
          {v2 + "job/memory.max", number(100 * MiB)},
          {v2 + "job/memory.current", number(150 * MiB)}},
         0},
        {"no usage file: nothing used",
         {{"/proc/self/cgroup", "0::/job\n"},
          {"/proc/self/mountinfo", kvV2Mount},
          {v2 + "job/memory.max", number(100 * MiB)}},
         100 * MiB},
        {"malformed usage: nothing used",
         {{"/proc/self/cgroup", "0::/job\n"},
          {"/proc/self/mountinfo", kvV2Mount},
          {v2 + "job/memory.max", number(100 * MiB)},
          {v2 + "job/memory.current", "lots\n"}},
         100 * MiB},
    };
    // The case name is printed on failure, as the two numbers alone would not tell which row
    // broke.
    for (const Case& testCase : cases)
        EXPECT_EQ(testCase.expected, kvReadMemoryLimits(kvSourcesOf(testCase.files)).cgroupAvailable) << testCase.name;
}

TEST(PlatformMemoryLimit, MalformedLimitsGiveNone)
{
    // Each text must be refused as a whole: taking only the leading digits would turn "12ab" into
    // a limit of 12 bytes. The long row of nines does not fit in 64 bits.
    for (const char* limit : {"", "\n", "12ab\n", "-1\n", "1 2\n", "0x100\n", "99999999999999999999999\n", "max max\n"}) {
        // There is no usage file, so a number wrongly accepted would appear unchanged as the
        // available memory.
        const kvFileTexts files = {{"/proc/self/cgroup", "0::/job\n"},
                                   {"/proc/self/mountinfo", kvV2Mount},
                                   {"/sys/fs/cgroup/job/memory.max", limit}};
        // The quotes make the empty text and the lone newline visible in a failure message.
        EXPECT_EQ(kvNoMemoryLimit, kvReadMemoryLimits(kvSourcesOf(files)).cgroupAvailable) << '"' << limit << '"';
    }
}

TEST(PlatformMemoryLimit, AddressSpaceIsTheLimitLessWhatIsMapped)
{
    // Available and limited are checked apart because 0 available can still be a valid answer: a
    // process that has mapped more than its limit is limited, with nothing left.
    struct Case {
        const char* name;
        std::uint64_t limit;
        bool fileReader; // false: the sources have no readFile at all
        const char* statm; // nullptr: cannot be read
        std::uint64_t expectedAvailable;
        bool expectedLimited;
    };
    // The first number of statm is the mapped size in pages: 65536 pages of 4096 bytes are 256
    // MiB, and 1024 - 256 = 768 MiB. The second number, 1000, is the resident part and must not be
    // used. In the last row the pages times the page size exceed 64 bits, which has to end as
    // nothing available.
    const Case cases[] = {
        {"no limit", kvNoMemoryLimit, true, "65536 1000 500 10 0 2000 0\n", kvNoMemoryLimit, false},
        {"limit less the mapped pages", 1024 * MiB, true, "65536 1000 500 10 0 2000 0\n", 768 * MiB, true},
        {"statm unreadable", 1024 * MiB, true, nullptr, 1024 * MiB, true},
        {"no file reader: nothing mapped is known", 1024 * MiB, false, nullptr, 1024 * MiB, true},
        {"statm malformed", 1024 * MiB, true, "pages\n", 1024 * MiB, true},
        {"more mapped than the limit", 100 * MiB, true, "65536 1000 500 10 0 2000 0\n", 0, true},
        {"a page count that overflows", 100 * MiB, true, "18446744073709551615 1\n", 0, true},
    };
    for (const Case& testCase : cases) {
        kvFileTexts files;
        // Without an entry in the map the file cannot be read, which differs from a file that is
        // there with useless text. Both end with nothing subtracted.
        if (testCase.statm != nullptr)
            files["/proc/self/statm"] = testCase.statm;
        // Default sources have an empty readFile, so kvReadMemoryLimits must test it before
        // calling it.
        kvMemoryLimitSources sources = testCase.fileReader ? kvSourcesOf(files) : kvMemoryLimitSources();
        sources.addressSpaceLimit = testCase.limit;
        const kvMemoryLimits limits = kvReadMemoryLimits(sources);
        EXPECT_EQ(testCase.expectedAvailable, limits.addressSpaceAvailable) << testCase.name;
        EXPECT_EQ(testCase.expectedLimited, limits.addressSpaceLimited) << testCase.name;
    }
}

TEST(PlatformMemoryLimit, PhysicalMemoryIsThePagesTimesThePageSize)
{
    kvMemoryLimitSources sources = kvSourcesOf({});
    // A page size other than 4096 exposes a fixed one: 1000 pages give 16384000 bytes here,
    // against 4096000.
    sources.pageSize = 16384;
    sources.physicalPages = 1000;
    EXPECT_EQ(16384000u, kvReadMemoryLimits(sources).physicalMemory);
    // Zero pages means the size is unknown, so the result is no limit and not zero bytes of
    // memory.
    sources.physicalPages = 0;
    EXPECT_EQ(kvNoMemoryLimit, kvReadMemoryLimits(sources).physicalMemory);
}

TEST(PlatformMemoryLimit, SetSourcesStandInUntilTheSystemsAreRestored)
{
    kvMemoryLimitSources fake = kvSourcesOf({{"/proc/self/cgroup", "0::/\n"},
                                           {"/proc/self/mountinfo", kvV2Mount},
                                           {"/sys/fs/cgroup/memory.max", number(64 * MiB)}});
    fake.physicalPages = 3;
    // The replaced sources come back from the call and must be handed in again at the end, since
    // the setting is shared by the whole process and later tests read the real system.
    const kvMemoryLimitSources previous = kvSetMemoryLimitSources(fake);
    // Before any replacement the stored sources are empty, and in that state the system's own are
    // used. Setting this empty value again is therefore what restores them.
    EXPECT_FALSE(previous.readFile);
    // The checks up to the restore are EXPECT and not ASSERT, because an early return would leave
    // the fake sources in place for the tests that follow.
    const kvMemoryLimits faked = kvReadMemoryLimits();
    EXPECT_EQ(64 * MiB, faked.cgroupAvailable);
    EXPECT_EQ(3 * 4096u, faked.physicalMemory);

    // The second call returns the fake, told by its 3 pages, which shows that each set hands back
    // exactly what it replaced.
    const kvMemoryLimitSources replaced = kvSetMemoryLimitSources(previous);
    EXPECT_EQ(3u, replaced.physicalPages);
    const std::uint64_t physical =
        static_cast<std::uint64_t>(sysconf(_SC_PHYS_PAGES)) * static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE));
    EXPECT_EQ(physical, kvReadMemoryLimits().physicalMemory);
}

TEST(PlatformMemoryLimit, SystemSourcesReadWholeFilesAndTheLimit)
{
    const kvMemoryLimitSources sources = kvSystemMemoryLimitSources();
    std::string text;
    // Files under /proc report a size of 0, so their text can only be had by reading to the end.
    // The final newline checked below shows that the last line was not cut.
    ASSERT_TRUE(sources.readFile("/proc/self/mountinfo", text));
    EXPECT_NE(std::string::npos, text.find(" - "));
    EXPECT_EQ('\n', text.back());
    EXPECT_FALSE(sources.readFile("/proc/self/no-such-file", text));
    EXPECT_FALSE(sources.readFile("/proc/self", text)); // a folder reads as an error
    EXPECT_EQ(static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE)), sources.pageSize);

    rlimit addressSpace;
    ASSERT_EQ(0, getrlimit(RLIMIT_AS, &addressSpace));
    // Without an argument the sources currently set are used, so this relies on earlier tests
    // having restored the system's.
    const kvMemoryLimits limits = kvReadMemoryLimits();
    // The soft limit, rlim_cur, is the one in force; a finite hard limit alone does not make the
    // process limited.
    EXPECT_EQ(addressSpace.rlim_cur != RLIM_INFINITY, limits.addressSpaceLimited);
    EXPECT_NE(kvNoMemoryLimit, limits.physicalMemory);
}

class MemoryLimitSystemFiles : public KV::kvnTest::kvcTempFolderTest { };

// The sizes cover one file of many blocks, one of exactly 4 MiB (4194304 bytes), which is still
// read, and one a single byte longer, which is refused.
TEST_F(MemoryLimitSystemFiles, ReadsPastOneBufferAndRefusesFilesAboveFourMiB)
{
    const kvMemoryLimitSources sources = kvSystemMemoryLimitSources();
    struct Case {
        std::size_t size;
        bool expectedRead;
    };
    for (const Case testCase : {Case{100000, true}, Case{4u << 20, true}, Case{(4u << 20) + 1, false}}) {
        std::string bytes(testCase.size, 'x');
        // Marks every 4099 bytes change letter each time: a at 0, r at 4099, i at 8198. They also
        // drift against buffers of a power of two, so a block lost, repeated or out of place
        // alters the text, which plain x bytes would hide.
        for (std::size_t index = 0; index < bytes.size(); index += 4099)
            bytes[index] = static_cast<char>('a' + index % 26);
        writeFile("file", bytes);
        // The preset value proves that a refused read leaves the caller's text alone and does not
        // hand over a part of the file.
        std::string text = "unchanged";
        EXPECT_EQ(testCase.expectedRead, sources.readFile(native("file"), text)) << testCase.size;
        EXPECT_EQ(testCase.expectedRead ? bytes : "unchanged", text) << testCase.size;
    }
}

// Runs prepare in a forked child, then reads the limits there and hands them back; false with the
// reason when the child could not.
bool limitsInChild(const std::function<bool()>& prepare, kvMemoryLimits& limits, std::string& failure)
{
    // The child writes into channel[1] and the parent reads from channel[0]; each closes the end
    // it does not use.
    int channel[2];
    if (pipe(channel) != 0) {
        failure = std::string("pipe: ") + std::strerror(errno);
        return false;
    }
    const pid_t child = fork();
    if (child < 0) {
        failure = std::string("fork: ") + std::strerror(errno);
        close(channel[0]);
        close(channel[1]);
        return false;
    }
    if (child == 0) {
        close(channel[0]);
        // Exit code 2 means prepare failed and 3 that the result could not be written, so the
        // status in the failure text tells them apart.
        if (!prepare())
            _exit(2);
        const kvMemoryLimits read = kvReadMemoryLimits();
        // The struct crosses as raw bytes, so it must keep to plain values without pointers to
        // memory of its own. _exit ends the child without flushing output buffers copied from the
        // parent or running exit handlers, and the child never returns into the test.
        _exit(write(channel[1], &read, sizeof read) == static_cast<ssize_t>(sizeof read) ? 0 : 3);
    }
    // This has to come before the reading: while the parent holds a write end, a child that dies
    // without writing would never give end of file, and the read would wait forever.
    close(channel[1]);
    std::size_t received = 0;
    char* const into = reinterpret_cast<char*>(&limits);
    // A read may return fewer bytes than asked for or be interrupted by a signal, so it goes on
    // until the struct is full. End of file or a real error stops it early, and the count is
    // checked below.
    while (received < sizeof limits) {
        const ssize_t got = read(channel[0], into + received, sizeof limits - received);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        received += static_cast<std::size_t>(got);
    }
    close(channel[0]);
    int status = 0;
    // The child is reaped on success and on failure alike, so when this function returns it no
    // longer runs or belongs to a cgroup.
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) { }
    // A child killed by a signal has no exit code, hence the WIFEXITED test first. The number
    // reported is the raw wait status: on Linux exit code 2 shows as 512. After a failure limits
    // may be partly overwritten and must not be used.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || received != sizeof limits) {
        failure = "the child failed with status " + std::to_string(status);
        return false;
    }
    return true;
}

TEST(PlatformMemoryLimit, AddressSpaceFollowsSetrlimit)
{
    rlimit addressSpace;
    ASSERT_EQ(0, getrlimit(RLIMIT_AS, &addressSpace));
    // The child sets the hard limit to infinity, and raising a finite one needs privileges.
    if (addressSpace.rlim_max != RLIM_INFINITY)
        GTEST_SKIP() << "the hard address-space limit is finite";
    kvMemoryLimits limits;
    std::string failure;
    const bool read = limitsInChild(
        [] {
            // The mapped size is measured in the child itself, after the fork. With 200 MiB mapped
            // the limit becomes 712 MiB, and about 512 should be reported as available.
            const rlimit limited = {static_cast<rlim_t>(kvMappedBytes() + 512 * MiB), RLIM_INFINITY};
            return setrlimit(RLIMIT_AS, &limited) == 0;
        },
        limits, failure);
    ASSERT_TRUE(read) << failure;
    EXPECT_TRUE(limits.addressSpaceLimited);
    // The mappings change a little between the measure and the read.
    EXPECT_LE(limits.addressSpaceAvailable, 520 * MiB);
    // The range around 512 MiB is uneven, 64 MiB down and 8 up, leaving more room for mappings
    // that grow than for ones that shrink.
    EXPECT_GE(limits.addressSpaceAvailable, 448 * MiB);
}

// This process's cgroup v1 memory folder, or "" when it has none there.
std::string ownMemoryCgroupFolder()
{
    std::ifstream cgroups("/proc/self/cgroup");
    std::string line;
    while (std::getline(cgroups, line)) {
        const std::size_t first = line.find(':');
        // A missing first colon is passed on as npos, since npos + 1 wraps to 0 and would search
        // from the start of the line.
        const std::size_t second = first == std::string::npos ? first : line.find(':', first + 1);
        // In "4:memory:/job" the colons are at 1 and 8, so the name between is "memory" and the
        // result ends in "/memory/job". The name must match alone: a v2 line such as "0::/job" or
        // a joint "cpuacct,memory" is passed over, and the test then skips.
        if (second != std::string::npos && line.substr(first + 1, second - first - 1) == "memory")
            return "/sys/fs/cgroup/memory" + line.substr(second + 1);
    }
    return "";
}

bool writeText(const std::string& path, const std::string& text)
{
    std::ofstream file(path);
    file << text;
    // The text is buffered until here, so a refusal by the kernel, as for a limit it will not
    // take, shows only after the flush. Left to the destructor, the error would be lost.
    file.flush();
    return static_cast<bool>(file);
}

TEST(PlatformMemoryLimit, ChildInALimitedCgroupReadsItsLimit)
{
    const std::string ownFolder = ownMemoryCgroupFolder();
    struct stat folderStatus;
    // The path from /proc may not exist under this mount, for instance inside a container, so the
    // folder is checked before use.
    if (ownFolder.empty() || stat(ownFolder.c_str(), &folderStatus) != 0)
        GTEST_SKIP() << "no cgroup v1 memory folder of this process under /sys/fs/cgroup/memory";
    // Ancestors' limits count too, so a tighter one above would hide the 256 MiB set below.
    if (kvReadMemoryLimits().cgroupAvailable < 256 * MiB)
        GTEST_SKIP() << "this process's cgroup already leaves less than 256 MiB";
    // The process id keeps test runs going on at the same time from using the same folder.
    const std::string folder = ownFolder + "/kvMemoryLimitTest-" + std::to_string(getpid());
    if (mkdir(folder.c_str(), 0755) != 0)
        GTEST_SKIP() << "cannot make a cgroup: " << std::strerror(errno);
    // Removes the cgroup on every way out, the skip and a failed ASSERT included. rmdir works on a
    // cgroup only when no process is left in it, which holds because limitsInChild has reaped the
    // child by then. It refers to folder, so it must be declared after it.
    struct kvcRemoveCgroup {
        const std::string& folder;
        ~kvcRemoveCgroup() { rmdir(folder.c_str()); }
    } removeCgroup{folder};
    if (!writeText(folder + "/memory.limit_in_bytes", number(256 * MiB)))
        GTEST_SKIP() << "cannot set the cgroup's limit";

    kvMemoryLimits limits;
    std::string failure;
    // The lambda runs in the child, so getpid names the child and only that process moves into the
    // limited group. The parent stays where it was.
    const bool read = limitsInChild(
        [&folder] { return writeText(folder + "/cgroup.procs", std::to_string(getpid())); }, limits, failure);
    ASSERT_TRUE(read) << failure;
    EXPECT_LE(limits.cgroupAvailable, 256 * MiB);
    // The 64 MiB of room below the limit is for memory charged to the new group once the child has
    // joined it.
    EXPECT_GE(limits.cgroupAvailable, 192 * MiB);
}

} // namespace
