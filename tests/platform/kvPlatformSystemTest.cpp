// Executable, temp and user folders, processors, OS name and the priority classes.
#include <gtest/gtest.h>

#include "kvMappedBytes.h"
#include "kvPlatformTestEnvironment.h"
#include "kvPlatformTestFolder.h"
#include "platform/kvPlatformSystem.h"
#include "platform/kvPlatformThread.h"

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

using namespace KV::kvnPlatform;
using KV::kvnTest::kvcScopedEnvironment;
using KV::kvnTest::kvMappedBytes;
namespace fs = std::filesystem;

TEST(PlatformSystem, ExecutablePathIsThisTestProgram)
{
    std::wstring path;
    ASSERT_TRUE(kvExecutablePath(path));
    // This has to stop the test on an empty path, since the next check reads the first character.
    ASSERT_FALSE(path.empty());
    EXPECT_EQ(L'/', path[0]);
    const std::wstring name = L"kv_platform_tests";
    // With a shorter path the unsigned subtraction below would wrap around and substr would throw,
    // so the length is checked first.
    ASSERT_GE(path.size(), name.size());
    EXPECT_EQ(name, path.substr(path.size() - name.size()));
}

TEST(PlatformSystem, TempFolderIsTmpdirElseTmp)
{
    // A null tmpdir stands for a variable that is not set, as distinct from one set to an empty
    // string. Both must lead to /tmp/, and the result ends in exactly one slash whether or not the
    // variable does.
    struct Case {
        const char* tmpdir;
        const wchar_t* expected;
    };
    const Case cases[] = {
        {"/var/scratch", L"/var/scratch/"},
        {"/var/scratch/", L"/var/scratch/"},
        {"", L"/tmp/"},
        {nullptr, L"/tmp/"},
    };
    for (const Case& testCase : cases) {
        // A std::string must not be built from a null pointer, hence the empty text. The string is
        // a named variable because its address is passed on the next line.
        const std::string value = testCase.tmpdir != nullptr ? testCase.tmpdir : "";
        kvcScopedEnvironment tmpdir("TMPDIR", testCase.tmpdir != nullptr ? &value : nullptr);
        std::wstring folder;
        ASSERT_TRUE(kvTempFolder(folder));
        EXPECT_EQ(testCase.expected, folder);
    }
}

TEST(PlatformSystem, TempFolderAboveTheLimitFails)
{
    // The value is 301 characters long, the slash and 300 letters. A path that is too long must
    // fail as a whole: it is not cut, and the caller's string keeps its old text.
    kvcScopedEnvironment tmpdir("TMPDIR", "/" + std::string(300, 'x'));
    std::wstring folder = L"unchanged";
    EXPECT_FALSE(kvTempFolder(folder));
    EXPECT_EQ(L"unchanged", folder);
}

// Gives the tests a home folder inside the temporary folder, so looking up or creating user
// folders does not touch the real ones.
class UserFolders : public KV::kvnTest::kvcTempFolderTest {
protected:
    // By default the lookup is asked not to create anything. A failure is recorded with EXPECT,
    // because ASSERT cannot be used in a function that returns a value.
    std::wstring userFolder(kvUserFolder which, bool create = false)
    {
        std::wstring result;
        EXPECT_TRUE(kvUserFolderPath(which, create, result));
        return result;
    }
    // Has no trailing slash, so the expected paths add their own.
    std::wstring home() const { return folder_ + L"home"; }
};

TEST_F(UserFolders, FollowTheXdgDefaultsUnderHome)
{
    kvcScopedEnvironment homeVariable("HOME", std::string(nativeFolder_ / "home"));
    // Both XDG variables are unset so that values from the environment running the tests cannot
    // replace the defaults under HOME.
    kvcScopedEnvironment dataHome("XDG_DATA_HOME", nullptr);
    kvcScopedEnvironment configHome("XDG_CONFIG_HOME", nullptr);
    EXPECT_EQ(home() + L"/.local/share/", userFolder(kvUserFolder::appData));
    EXPECT_EQ(home() + L"/Documents/", userFolder(kvUserFolder::documents));
    EXPECT_EQ(home() + L"/Videos/", userFolder(kvUserFolder::videos));
    EXPECT_EQ(home() + L"/Music/", userFolder(kvUserFolder::music));
    // The lookups above did not ask for creation, so they must leave no folder behind.
    EXPECT_FALSE(fs::exists(native("home/Music")));
}

TEST_F(UserFolders, TakeTheUserDirsFileAndAbsoluteXdgVariables)
{
    kvcScopedEnvironment homeVariable("HOME", std::string(nativeFolder_ / "home"));
    kvcScopedEnvironment dataHome("XDG_DATA_HOME", std::string(nativeFolder_ / "data"));
    kvcScopedEnvironment configHome("XDG_CONFIG_HOME", std::string(nativeFolder_ / "config"));
    // Each entry covers one rule: $HOME is expanded, blanks before a name are skipped, an absolute
    // path is taken as it is, and a relative path is ignored. The file is found through
    // XDG_CONFIG_HOME.
    writeFile("config/user-dirs.dirs", "# written by xdg-user-dirs-update\n"
                                       "XDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n"
                                       "  XDG_MUSIC_DIR=\"/srv/music\"\n"
                                       "XDG_VIDEOS_DIR=\"relative/ignored\"\n"
                                       "XDG_PICTURES_DIR=\"$HOME/Bilder\"\n");
    EXPECT_EQ(folder_ + L"data/", userFolder(kvUserFolder::appData));
    EXPECT_EQ(home() + L"/Dokumente/", userFolder(kvUserFolder::documents));
    EXPECT_EQ(L"/srv/music/", userFolder(kvUserFolder::music));
    // The entry for videos is relative, so the result is the default under HOME, as if the entry
    // were not there.
    EXPECT_EQ(home() + L"/Videos/", userFolder(kvUserFolder::videos));

    // The only lookup that asks for creation. The test makes neither the home folder nor Bilder
    // itself.
    EXPECT_EQ(home() + L"/Bilder/", userFolder(kvUserFolder::pictures, true));
    EXPECT_TRUE(fs::is_directory(native("home/Bilder")));
}

TEST_F(UserFolders, RelativeXdgVariablesAreIgnored)
{
    kvcScopedEnvironment homeVariable("HOME", std::string(nativeFolder_ / "home"));
    kvcScopedEnvironment dataHome("XDG_DATA_HOME", "relative/data");
    // The relative value is not resolved against the current folder; the default under HOME takes
    // its place.
    EXPECT_EQ(home() + L"/.local/share/", userFolder(kvUserFolder::appData));
}

TEST(PlatformSystem, ProcessorCountAndSystemName)
{
    EXPECT_GE(kvProcessorCount(), 1);
    std::string name;
    ASSERT_TRUE(kvOperatingSystemName(name));
    EXPECT_EQ(0u, name.find("Linux "));
}

// One test, since the nice value of a process only goes up without the right to lower it.
TEST(PlatformSystem, GetAfterSetReturnsWhatWasSet)
{
    // The list steps back up twice, from below normal to normal and from idle to below normal.
    // Both calls must succeed and read back as set, even where the system does not let the process
    // lower its nice value again.
    const kvPriorityClass classes[] = {kvPriorityNormal, kvPriorityAboveNormal, kvPriorityHigh,
                                       kvPriorityRealtime, kvPriorityBelowNormal, kvPriorityNormal,
                                       kvPriorityIdle, kvPriorityBelowNormal};
    for (kvPriorityClass priorityClass : classes) {
        ASSERT_TRUE(kvSetProcessPriorityClass(priorityClass)) << priorityClass;
        kvPriorityClass readBack = kvPriorityHigh;
        ASSERT_TRUE(kvGetProcessPriorityClass(readBack));
        EXPECT_EQ(priorityClass, readBack);
    }
}

// Eight threads that allocate at once, then end: sharing one arena, they leave behind no more than
// their stacks (which the system keeps for later threads), not 64 MiB of address space each.
TEST(PlatformSystem, ThreadsSharingOneArenaKeepNoAddressSpaceOfTheirOwn)
{
    constexpr int threadCount = 8;
    // The measurement runs in a child process, so the allocator setting and the mappings left by
    // other tests' later threads stay apart. The child reports only through its exit status.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The arena setting has to come before the threads allocate, and the baseline is read
        // after it so that only the threads' own growth is counted.
        kvShareOneAllocatorArena();
        const std::uint64_t before = kvMappedBytes();
        std::mutex mutex;
        std::condition_variable allStarted;
        int started = 0;
        std::vector<kvcJoinableThread> threads(threadCount);
        for (kvcJoinableThread& thread : threads) {
            if (!kvStartThread(
                    [&] {
                        std::vector<std::unique_ptr<char[]>> blocks;
                        // 100 blocks of 64 bytes make 6,400 bytes per thread, which is tiny beside
                        // an arena. What counts is that every thread uses the allocator.
                        for (int block = 0; block < 100; ++block)
                            blocks.emplace_back(new char[64]);
                        std::unique_lock<std::mutex> lock(mutex);
                        ++started;
                        allStarted.notify_all();
                        // Holds the threads until all eight have allocated. If one ended early, a
                        // later one could reuse its stack or arena and the growth would look
                        // smaller than it is.
                        allStarted.wait(lock, [&] { return started == threadCount; });
                    },
                    thread))
                _exit(2);
        }
        // Joining first means that the second reading sees only what ended threads leave behind.
        for (kvcJoinableThread& thread : threads)
            thread.join();
        const std::uint64_t grown = kvMappedBytes() - before;
        // Eight separate arenas of 64 MiB would add 512 MiB, while the limit is eight stacks.
        // _exit leaves the child without running the exit handlers inherited from the test
        // program.
        _exit(grown <= threadCount * kvThreadStackSize() ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // The exit status has a meaning only if the child ended normally, not by a signal. Status 1
    // then stands for too much growth and 2 for a thread that could not be started.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the ended threads keep more address space than their stacks";
}
