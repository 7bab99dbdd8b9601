// Tests of the scenario folder walk: relative paths, depth first, links and the non-recursive failure.
#include "packager/kvPackagerTestFolder.h"
#include "packager/kvScenarioWalk.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Checks which paths a folder walk collects from small trees built in a fresh temporary folder.
// Results are compared as sorted copies, because the order in which a folder yields its entries is
// not fixed. One test covers hidden files, links and nesting, another tabulates the recursive flag
// against a subfolder, and the last asks for a folder that does not exist. The walk appends to the
// caller's vector, so two tests seed it with an entry first.
std::vector<std::wstring> kvSorted(std::vector<std::wstring> paths)
{
    std::sort(paths.begin(), paths.end());
    return paths;
}

TEST(kvScenarioWalkTest, ListsEveryFileByRelativePathDepthFirst)
{
    kvPackagerTest::kvcTestFolder folder;
    folder.write("a.txt", "a");
    folder.write(".hidden", "h");
    folder.write("sub/b.txt", "b");
    folder.write("sub/deeper/c.txt", "c");
    // Folders that hold no file leave no trace in the result.
    fs::create_directories(folder.path() / "empty/empty");
    // The link points back at the root, so a walk that followed it would go round in circles; the
    // link itself is not listed either.
    fs::create_directory_symlink(folder.path(), folder.path() / "sub/loop");
    // A link to a file, unlike one to a folder, is listed under its own name.
    fs::create_symlink(folder.path() / "a.txt", folder.path() / "link.txt");

    std::vector<std::wstring> paths = {L"kept"};
    ASSERT_TRUE(KV::kvCollectScenarioFiles(folder.path().wstring(), true, paths));

    EXPECT_EQ(kvSorted(paths), kvSorted({L"kept", L"a.txt", L".hidden", L"link.txt", L"sub/b.txt",
                                         L"sub/deeper/c.txt"}));
    // A subfolder's files come together, at the place where the subfolder was met.
    const auto first = std::find(paths.begin(), paths.end(), L"sub/b.txt");
    const auto second = std::find(paths.begin(), paths.end(), L"sub/deeper/c.txt");
    // Either order passes; what may not happen is another path landing between the two.
    EXPECT_EQ(std::abs(static_cast<int>(first - second)), 1);
}

struct kvWalkCase {
    const char* name;
    bool withSubfolder;
    bool recursive;
    bool result;
    std::vector<std::wstring> paths;
};

TEST(kvScenarioWalkTest, NonRecursiveWalkFailsOnAnySubfolder)
{
    const kvWalkCase cases[] = {
        {"FilesOnly", false, false, true, {L"a.txt"}},
        {"SubfolderNotRecursive", true, false, false, {}},
        {"SubfolderRecursive", true, true, true, {L"a.txt", L"sub/b.txt"}},
    };
    for (const kvWalkCase& entry : cases) {
        kvPackagerTest::kvcTestFolder folder;
        folder.write("a.txt", "a");
        if (entry.withSubfolder)
            folder.write("sub/b.txt", "b");
        std::vector<std::wstring> paths = {L"earlier"};
        EXPECT_EQ(KV::kvCollectScenarioFiles(folder.path().wstring(), entry.recursive, paths), entry.result)
            << entry.name;
        // A failed walk is expected to leave the vector empty, dropping even the entry that was
        // there before the call.
        std::vector<std::wstring> expected = entry.paths;
        if (entry.result)
            expected.insert(expected.begin(), L"earlier");
        EXPECT_EQ(kvSorted(paths), kvSorted(expected)) << entry.name;
    }
}

TEST(kvScenarioWalkTest, MissingFolderYieldsNothingAndSucceeds)
{
    kvPackagerTest::kvcTestFolder folder;
    std::vector<std::wstring> paths;
    EXPECT_TRUE(KV::kvCollectScenarioFiles((folder.path() / "missing").wstring(), true, paths));
    EXPECT_TRUE(paths.empty());
}

} // namespace
