// System folders and information: folder forms, priority classes and their names.
#include <gtest/gtest.h>

#include <vector>

#include "System/kvSystem.h"
#include "platform/kvPlatformDebugOutput.h"
#include "platform/kvPlatformTestEnvironment.h"
#include "platform/kvPlatformTestFolder.h"

using namespace KV;
using KV::kvnTest::kvcScopedEnvironment;
namespace fs = std::filesystem;

// Checks the system functions against a real process: its folders, environment, priority and
// processor count. Folder getters return 0 and a path ending in a separator, or -2 with the output
// argument untouched. Tests that change process-wide state, such as the current folder, the
// environment or the debug sink, put it back, since the later ones run in the same process.
TEST(SystemFolders, ExecutablePathSplitsIntoFolderAndName)
{
    std::wstring path, folder, name;
    ASSERT_EQ(0, kvGetExecutablePath(path));
    ASSERT_EQ(0, kvGetExecutableFolder(folder));
    ASSERT_EQ(0, kvGetExecutableFileName(name));
    EXPECT_EQ(L"kv_system_tests", name);
    EXPECT_EQ(L'/', folder.back());
    EXPECT_EQ(path, folder + name);
}

// The separator is added without looking at what is there, so the root "/" comes back as "//". The
// current folder is restored before the assertions, which may leave the test early.
TEST(SystemFolders, CurrentFolderAlwaysGetsOneSeparatorAppended)
{
    const fs::path previous = fs::current_path();
    std::wstring folder;
    fs::current_path("/");
    const int rootResult = kvGetCurrentFolder(folder);
    fs::current_path(previous);
    ASSERT_EQ(0, rootResult);
    EXPECT_EQ(L"//", folder);

    ASSERT_EQ(0, kvGetCurrentFolder(folder));
    const std::string native = previous.string();
    EXPECT_EQ(std::wstring(native.begin(), native.end()) + L"/", folder);
}

TEST(SystemFolders, TempFolderFailureLeavesTheOutArgument)
{
    {
        kvcScopedEnvironment tmpdir("TMPDIR", "/scratch");
        std::wstring folder;
        ASSERT_EQ(0, kvGetTempFolder(folder));
        EXPECT_EQ(L"/scratch/", folder);
    }
    // The value is 261 characters long, too much for a temporary folder path, so the getter fails
    // instead of cutting it.
    kvcScopedEnvironment tmpdir("TMPDIR", "/" + std::string(260, 't'));
    std::wstring folder = L"unchanged";
    EXPECT_EQ(-2, kvGetTempFolder(folder));
    EXPECT_EQ(L"unchanged", folder);
}

using UserFolders = KV::kvnTest::kvcTempFolderTest;

TEST_F(UserFolders, AreInFolderFormAndPicturesIsCreated)
{
    kvcScopedEnvironment home("HOME", std::string(nativeFolder_ / "home"));
    // This value already ends in a slash, and the expected folder still has just one.
    kvcScopedEnvironment dataHome("XDG_DATA_HOME", std::string(nativeFolder_ / "data") + "/");
    kvcScopedEnvironment configHome("XDG_CONFIG_HOME", nullptr);
    using Getter = int (*)(std::wstring&);
    const std::pair<Getter, std::wstring> cases[] = {
        {kvGetAppDataFolder, folder_ + L"data/"},
        {kvGetDocumentsFolder, folder_ + L"home/Documents/"},
        {kvGetVideosFolder, folder_ + L"home/Videos/"},
        {kvGetMusicFolder, folder_ + L"home/Music/"},
        {kvGetPicturesFolder, folder_ + L"home/Pictures/"},
    };
    for (const auto& testCase : cases) {
        std::wstring result;
        EXPECT_EQ(0, testCase.first(result));
        EXPECT_EQ(testCase.second, result);
    }
    // Only the pictures getter creates its folder, along with the home folder above it, which the
    // test never makes. The others just build the path, as the missing Music folder shows.
    EXPECT_TRUE(fs::is_directory(native("home/Pictures")));
    EXPECT_FALSE(fs::exists(native("home/Music")));
}

TEST(SystemFolders, OverlongUserFolderFails)
{
    kvcScopedEnvironment home("HOME", "/" + std::string(280, 'h'));
    std::wstring folder = L"unchanged";
    EXPECT_EQ(-2, kvGetDocumentsFolder(folder));
    EXPECT_EQ(L"unchanged", folder);
}

TEST(SystemInfo, RecordsProcessorsAndTheUnlistedSystem)
{
    kvcSystemInfo info;
    EXPECT_EQ(0, info.processorCount_);
    EXPECT_EQ("", info.osName_);
    info.readProcessorCount();
    EXPECT_GE(info.processorCount_, 1);
    // The preset 210 shows that readOsName overwrites the code: a system outside its list gets 0,
    // with a name starting with "Linux".
    info.osCode_ = 210;
    info.readOsName();
    EXPECT_EQ(0, info.osCode_);
    EXPECT_EQ(0u, info.osName_.find("Linux"));
}

TEST(SystemDebugOutput, TextReachesTheDebuggerSink)
{
    std::vector<std::string> received;
    const auto previous = kvnPlatform::kvSetDebugOutputSink([&](const std::string& text) { received.push_back(text); });
    kvOutputDebugText("narrow");
    kvOutputDebugText(L"wide");
    // Null text sends nothing, so two entries are expected from three calls. The wide text arrives
    // narrowed.
    kvOutputDebugText(static_cast<const char*>(nullptr));
    kvnPlatform::kvSetDebugOutputSink(previous);
    EXPECT_EQ((std::vector<std::string>{"narrow", "wide"}), received);
}

TEST(SystemPriority, SetClampsAndGetReturnsWhatWasSet)
{
    // Classes run from 0 to 5, so 9 becomes 5 and -4 becomes 0. The last row sets 0, the normal
    // class, which leaves the process at normal priority for later tests.
    const std::pair<int, int> cases[] = {{4, 4}, {9, 5}, {-4, 0}, {1, 1}, {2, 2}, {3, 3}, {0, 0}};
    for (const auto& testCase : cases) {
        ASSERT_EQ(0, kvSetProcessPriorityClass(testCase.first)) << testCase.first;
        EXPECT_EQ(testCase.second, kvGetProcessPriorityClass()) << testCase.first;
    }
}

TEST(SystemPriority, NamesAreLookedUpBothWays)
{
    struct Case {
        int value;
        const char* name;
        bool found;
    };
    const Case byValue[] = {
        {0, "NORMAL_PRIORITY_CLASS", true},       {1, "IDLE_PRIORITY_CLASS", true},
        {2, "HIGH_PRIORITY_CLASS", true},         {3, "REALTIME_PRIORITY_CLASS", true},
        {4, "BELOW_NORMAL_PRIORITY_CLASS", true}, {5, "ABOVE_NORMAL_PRIORITY_CLASS", true},
        {8, "UNKNOWN_PRIORITY_CLASS", false},
    };
    for (const Case& testCase : byValue) {
        std::string name;
        EXPECT_EQ(testCase.found, kvPriorityClassName(testCase.value, name));
        EXPECT_EQ(testCase.name, name);
        // The name for an unlisted value is only a placeholder and does not lead back to a number,
        // so the way back is skipped.
        if (!testCase.found)
            continue;
        int value = -7;
        EXPECT_TRUE(kvPriorityClassFromName(testCase.name, value));
        EXPECT_EQ(testCase.value, value);
    }
    int value = 3;
    // A failed lookup does write its output: the preset 3 becomes -1. The second call shows that
    // names are matched with regard to case.
    EXPECT_FALSE(kvPriorityClassFromName("UNKNOWN_PRIORITY_CLASS", value));
    EXPECT_EQ(-1, value);
    value = 3;
    EXPECT_FALSE(kvPriorityClassFromName("normal_priority_class", value));
    EXPECT_EQ(-1, value);
    EXPECT_EQ(7u, kvPriorityClassNames().size());
}
