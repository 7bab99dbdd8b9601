// The path manager: environment references, entries and their lookup, resolution against
// parents, the base folder and the executable's folder, and the section "PATH" in files.
#include <gtest/gtest.h>

#include "Base/kvStringConversion.h"
#include "Configuration/kvConfigTestSection.h"
#include "Configuration/kvPathManager.h"
#include "Log/kvLogCapture.h"
#include "System/kvFile.h"
#include "System/kvSystem.h"
#include "platform/kvPlatformEnvironment.h"

#include <string>
#include <utility>
#include <vector>

namespace KV {
namespace {

using kvnTest::kvcConfigFixture;
using kvnTest::kvcLogCapture;

// Sets and unsets variables for one test; every one comes back as it was.
class kvcEnvironmentScope {
public:
    // Declaring the copy constructor, even as deleted, removes the implicit default one, so it is
    // asked for here.
    kvcEnvironmentScope() = default;
    // A copy would hold the same saved values and put them back a second time, at the wrong
    // moment.
    kvcEnvironmentScope(const kvcEnvironmentScope&) = delete;
    kvcEnvironmentScope& operator=(const kvcEnvironmentScope&) = delete;
    ~kvcEnvironmentScope()
    {
        // Backwards, because a variable may be changed more than once. If KVT_ROOT was unset, then
        // set to "/a", then to "/b", the saved states are "unset" and "/a"; restoring "/a" first
        // and "unset" last ends at the true original.
        for (auto saved = saved_.rbegin(); saved != saved_.rend(); ++saved) {
            // An empty value and no variable at all are different states, which the value alone
            // could not tell apart.
            if (saved->wasSet)
                kvnPlatform::kvSetEnvironmentVariable(saved->name, saved->value);
            else
                kvnPlatform::kvUnsetEnvironmentVariable(saved->name);
        }
    }

    void set(const std::string& name, const std::string& value)
    {
        // Must come before the change, or the new value would be saved as the original.
        remember(name);
        // A failed ASSERT leaves this helper, not the calling test, and needs a function returning
        // void.
        ASSERT_TRUE(kvnPlatform::kvSetEnvironmentVariable(name, value));
    }
    void unset(const std::string& name)
    {
        remember(name);
        ASSERT_TRUE(kvnPlatform::kvUnsetEnvironmentVariable(name));
    }

private:
    struct kvcSaved {
        std::string name;
        std::string value;
        bool wasSet;
    };
    void remember(const std::string& name)
    {
        kvcSaved saved {name, "", false};
        // Fills in the value and tells whether there was one; when there was none, the flag makes
        // the destructor unset the variable.
        saved.wasSet = kvnPlatform::kvGetEnvironmentVariable(name, saved.value);
        saved_.push_back(saved);
    }
    // One entry for each change, in the order made; repeated names are kept on purpose.
    std::vector<kvcSaved> saved_;
};

int undefinedWarnings(const kvcLogCapture& capture)
{
    int count = 0;
    for (const std::string& message : capture.messages())
        if (message.rfind("WARN_ENVARUNDEFINED : ", 0) == 0)
            ++count;
    return count;
}

TEST(kvExpandEnvironmentVariables, ReplacesReferencesAsTheExpansionRulesSay)
{
    struct kvcCase {
        const char* what;
        std::vector<std::pair<const char*, const char*>> variables;
        const wchar_t* text;
        const wchar_t* expected;
        // How many times an undefined reference is reported, which can exceed the number of such
        // references in the text.
        int warnings;
    };
    // An undefined reference in the text itself ends the work: "%KVT_B%" after it stays, although
    // KVT_B is "/b". Inside a value the rest is still expanded. "%%" is a reference with an empty
    // name, so it warns once and stays, while a lone percent or an unclosed "$(" is plain text
    // without a warning.
    const kvcCase cases[] = {
        {"dollar reference", {{"KVT_A", "/data"}}, L"$(KVT_A)/x", L"/data/x", 0},
        {"percent reference", {{"KVT_A", "/data"}}, L"%KVT_A%/x", L"/data/x", 0},
        {"both kinds", {{"KVT_A", "/a"}, {"KVT_B", "b"}}, L"$(KVT_A)/%KVT_B%", L"/a/b", 0},
        {"quotes removed", {{"KVT_A", "\"/with space\""}}, L"$(KVT_A)/x", L"/with space/x", 0},
        {"value expanded in turn", {{"KVT_A", "%KVT_B%/a"}, {"KVT_B", "/b"}}, L"$(KVT_A)", L"/b/a", 0},
        // Each renewed pass meets the undefined reference again.
        {"undefined inside a value",
         {{"KVT_A", "$(KVT_UNDEFINED)%KVT_B%"}, {"KVT_B", "/b"}},
         L"$(KVT_A)",
         L"$(KVT_UNDEFINED)/b",
         2},
        {"undefined stops the rest", {{"KVT_B", "/b"}}, L"$(KVT_UNDEFINED)%KVT_B%", L"$(KVT_UNDEFINED)%KVT_B%", 1},
        {"single percent", {}, L"50%done", L"50%done", 0},
        {"unterminated dollar", {{"KVT_B", "/b"}}, L"$(KVT_B/x/%KVT_B%", L"$(KVT_B/x/%KVT_B%", 0},
        {"empty percent name", {}, L"a%%b", L"a%%b", 1},
        {"empty value", {{"KVT_A", ""}}, L"x$(KVT_A)y", L"xy", 0},
        {"no reference", {}, L"/plain/path", L"/plain/path", 0},
    };
    for (const kvcCase& testCase : cases) {
        // Lives for one pass of the loop, so a KVT_B set by one case is gone before the next.
        kvcEnvironmentScope environment;
        // The machine running the tests might define it, which would spoil the cases that expect a
        // warning.
        environment.unset("KVT_UNDEFINED");
        for (const auto& variable : testCase.variables)
            environment.set(variable.first, variable.second);
        // Opened after the variables are set, so that it records what the expansion itself logs.
        kvcLogCapture capture;
        // Expansion works in place, so each case needs a copy of its literal.
        std::wstring text = testCase.text;
        kvExpandEnvironmentVariables(text);
        EXPECT_EQ(text, testCase.expected) << testCase.what;
        EXPECT_EQ(undefinedWarnings(capture), testCase.warnings) << testCase.what;
    }
}

TEST(kvExpandEnvironmentVariables, WarningNamesTheUndefinedVariable)
{
    kvcEnvironmentScope environment;
    environment.unset("KVT_UNDEFINED");
    kvcLogCapture capture;
    std::wstring text = L"%KVT_UNDEFINED%";
    kvExpandEnvironmentVariables(text);
    // ASSERT and not EXPECT, because the lines below index the first record.
    ASSERT_EQ(capture.records_.size(), 1u);
    EXPECT_EQ(capture.records_[0].level, kvLogLevelWarning);
    EXPECT_EQ(capture.records_[0].message, "WARN_ENVARUNDEFINED : KVT_UNDEFINED");
}

TEST(kvExpandEnvironmentVariables, ValuesThatReferToThemselvesEnd)
{
    // There is no expected text: where the expansion gives up is left open, and the test asks just
    // that it ends and leaves a reference behind.
    struct kvcCase {
        const char* what;
        std::vector<std::pair<const char*, const char*>> variables;
        const wchar_t* text;
    };
    // In "growing" each replacement of $(KVT_A) by "x$(KVT_A)" adds an x, so waiting for the text
    // to stop changing would not end it; a limit on the number of passes is needed.
    const kvcCase cases[] = {
        {"direct", {{"KVT_A", "$(KVT_A)"}}, L"$(KVT_A)"},
        {"direct, percent", {{"KVT_A", "%KVT_A%"}}, L"%KVT_A%"},
        {"growing", {{"KVT_A", "x$(KVT_A)"}}, L"$(KVT_A)"},
        {"through another", {{"KVT_A", "%KVT_B%"}, {"KVT_B", "$(KVT_A)"}}, L"$(KVT_A)"},
        // Every pass would start two more: without a shared limit this never ends in practice.
        {"branching", {{"KVT_A", "$(KVT_A)%KVT_B%"}, {"KVT_B", "%KVT_B%"}}, L"$(KVT_A)"},
    };
    for (const kvcCase& testCase : cases) {
        kvcEnvironmentScope environment;
        for (const auto& variable : testCase.variables)
            environment.set(variable.first, variable.second);
        std::wstring text = testCase.text;
        // Returning at all is the main result; without a limit the test would hang here.
        kvExpandEnvironmentVariables(text);
        // The reference that was still to expand stays in the text.
        EXPECT_TRUE(text.find(L"$(KVT_") != std::wstring::npos || text.find(L"%KVT_") != std::wstring::npos)
            << testCase.what;
    }
}

TEST(kvStripQuotes, RemovesEveryDoubleQuote)
{
    // Five double quotes go, whether paired or not; the space and the single quote stay, which
    // gives a b'c.
    std::wstring text = L"\"a\" \"\"b'c\"";
    kvStripQuotes(text);
    EXPECT_EQ(text, L"a b'c");
}

// A path manager of its own (not the process-wide one) and the process-wide entries emptied
// afterwards.
class kvPathManagerTest : public kvcConfigFixture {
protected:
    // Process-wide entries outlive a test, and an id keeps its first entry, so a leftover would
    // win over what the next test registers. The call also comes after tests that never started
    // the process-wide manager or have already shut it down.
    void TearDown() override
    {
        kvShutdownPathManager();
        kvcConfigFixture::TearDown();
    }

    std::wstring currentFolder()
    {
        std::wstring current;
        EXPECT_EQ(kvGetCurrentFolder(current), 0);
        // Brings the folder into the same form as resolved folders, so the two can be compared as
        // strings.
        kvcFile::getAbsoluteFolder(current);
        return current;
    }

    // New for each test, with KVPATH_BASEPATH already registered as "./" and no base folder set.
    kvcPathManager paths_;
};

TEST_F(kvPathManagerTest, RegisteringAnIdTwiceKeepsTheFirstEntry)
{
    EXPECT_TRUE(kvcPathManager::registerPathEntry("KVT_ID", &paths_, "FIRST", L"first/", "", false));
    // Also returns true, so the result does not tell whether a new entry was made.
    EXPECT_TRUE(kvcPathManager::registerPathEntry("KVT_ID", &paths_, "SECOND", L"second/", "", false));
    const kvcPathEntry* entry = kvcPathManager::findPathEntry("KVT_ID", &paths_);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->configName_, "FIRST");
    EXPECT_EQ(entry->path_, L"first/");
}

TEST_F(kvPathManagerTest, ProcessWideEntriesHideOwnEntriesOfTheSameId)
{
    kvcPathManager::registerPathEntry("KVT_ID", &paths_, "OWN", L"own/", "", false);
    // Checked before the process-wide entry exists; the same lookup gives "WIDE" once it does.
    EXPECT_EQ(kvcPathManager::findPathEntry("KVT_ID", &paths_)->configName_, "OWN");
    kvcPathManager::registerPathEntry("KVT_ID", &paths_, "WIDE", L"wide/", "", true);
    EXPECT_EQ(kvcPathManager::findPathEntry("KVT_ID", &paths_)->configName_, "WIDE");
    // Without a manager, process-wide entries can still be found.
    EXPECT_EQ(kvcPathManager::findPathEntry("KVT_ID", nullptr)->configName_, "WIDE");
    EXPECT_EQ(kvcPathManager::findPathEntry("KVT_NONE", &paths_), nullptr);
}

TEST_F(kvPathManagerTest, UnregisteredIdsGiveNothing)
{
    std::wstring path = L"/kept";
    // Setting a path does not create an entry; the id must have been registered first.
    paths_.setPath("KVT_NONE", L"/x");
    EXPECT_EQ(paths_.getPath("KVT_NONE"), nullptr);
    EXPECT_EQ(paths_.getResolvedPath("KVT_NONE"), nullptr);
    EXPECT_FALSE(paths_.resolvePath("KVT_NONE", path));
    EXPECT_FALSE(paths_.makeAbsolutePath(path, "KVT_NONE"));
    EXPECT_FALSE(paths_.makeRelativePath(path, "KVT_NONE"));
    // The three refused calls above share this string, so one check shows that each left it alone.
    EXPECT_EQ(path, L"/kept");
}

TEST_F(kvPathManagerTest, AnAbsolutePathIsAtOnceTheResolvedFolder)
{
    kvcEnvironmentScope environment;
    environment.set("KVT_ROOT", "/data");
    // References are expanded when the path is set, so getPath() already returns the expanded
    // text.
    paths_.setPath(KVPATH_BASEPATH, L"$(KVT_ROOT)/videos");
    EXPECT_EQ(*paths_.getPath(KVPATH_BASEPATH), L"/data/videos");
    // In folder form, so a joined file name stays a name of its own.
    EXPECT_EQ(*paths_.getResolvedPath(KVPATH_BASEPATH), L"/data/videos/");
    std::wstring file = L"clip.avi";
    EXPECT_TRUE(paths_.makeAbsolutePath(file, KVPATH_BASEPATH));
    EXPECT_EQ(file, L"/data/videos/clip.avi");
}

TEST_F(kvPathManagerTest, ARelativePathWaitsForResolution)
{
    paths_.setPath(KVPATH_BASEPATH, L"media");
    EXPECT_EQ(*paths_.getResolvedPath(KVPATH_BASEPATH), L"");
    // Without a resolved folder the joined path comes back as it is.
    std::wstring file = L"clip.avi";
    // True here does not mean that the result is absolute: joining with an empty folder leaves
    // "clip.avi".
    EXPECT_TRUE(paths_.makeAbsolutePath(file, KVPATH_BASEPATH));
    EXPECT_EQ(file, L"clip.avi");
    // folder_ ends with a separator, so it is taken whole as the base folder.
    ASSERT_TRUE(paths_.setBaseFolder(folder_));
    paths_.resolveAllPaths();
    EXPECT_EQ(*paths_.getResolvedPath(KVPATH_BASEPATH), folder_ + L"media/");
    // The first call left the name unchanged, so the same string can be joined again now that
    // there is a folder.
    EXPECT_TRUE(paths_.makeAbsolutePath(file, KVPATH_BASEPATH));
    EXPECT_EQ(file, folder_ + L"media/clip.avi");
    std::wstring empty;
    EXPECT_FALSE(paths_.makeAbsolutePath(empty, KVPATH_BASEPATH));
}

TEST_F(kvPathManagerTest, SetBaseFolderCutsALastComponentWithoutSeparator)
{
    EXPECT_TRUE(paths_.setBaseFolder(folder_ + L"assets/"));
    EXPECT_EQ(paths_.baseFolder(), folder_ + L"assets/");
    // Without a closing separator "assets" is taken for a file name and cut off, which leaves its
    // parent folder.
    EXPECT_TRUE(paths_.setBaseFolder(folder_ + L"assets"));
    EXPECT_EQ(paths_.baseFolder(), folder_);
    // "./" drops out and "b/../" cancels itself, so a/./b/../c/ becomes a/c/.
    EXPECT_TRUE(paths_.setBaseFolder(folder_ + L"a/./b/../c/"));
    EXPECT_EQ(paths_.baseFolder(), folder_ + L"a/c/");
}

TEST_F(kvPathManagerTest, ResolutionFollowsParentsAndFailsWithoutThem)
{
    ASSERT_TRUE(paths_.setBaseFolder(folder_));
    paths_.setPath(KVPATH_BASEPATH, L"scene/");
    // Relative to the entry above: scene/ plus sub/../media gives scene/media/, with the missing
    // separator added.
    kvcPathManager::registerPathEntry("KVT_MEDIA", &paths_, "MEDIA", L"sub/../media", KVPATH_BASEPATH, false);
    // Two parents up the chain, and its backslash comes out as a forward slash.
    kvcPathManager::registerPathEntry("KVT_CLIPS", &paths_, "CLIPS", L"clips\\", "KVT_MEDIA", false);
    // An absolute path needs no parent, so the missing one does no harm; the same parent makes
    // KVT_ORPHAN fail.
    kvcPathManager::registerPathEntry("KVT_FIXED", &paths_, "FIXED", L"/opt/fixed", "KVT_MISSING", false);
    kvcPathManager::registerPathEntry("KVT_ORPHAN", &paths_, "ORPHAN", L"orphan/", "KVT_MISSING", false);
    // An empty parent id does not mean the base folder: a relative path without a parent fails.
    kvcPathManager::registerPathEntry("KVT_NOPARENT", &paths_, "NOPARENT", L"loose/", "", false);
    // These two name each other and KVT_SELF names itself. Following parents has to notice this
    // and fail instead of recursing without end.
    kvcPathManager::registerPathEntry("KVT_LOOP1", &paths_, "LOOP1", L"one/", "KVT_LOOP2", false);
    kvcPathManager::registerPathEntry("KVT_LOOP2", &paths_, "LOOP2", L"two/", "KVT_LOOP1", false);
    kvcPathManager::registerPathEntry("KVT_SELF", &paths_, "SELF", L"self/", "KVT_SELF", false);

    struct kvcCase {
        const char* id;
        bool resolved;
        std::wstring expected; // for a failure: out as it stays
    };
    const kvcCase cases[] = {
        {KVPATH_BASEPATH, true, folder_ + L"scene/"},
        {"KVT_MEDIA", true, folder_ + L"scene/media/"},
        {"KVT_CLIPS", true, folder_ + L"scene/media/clips/"},
        {"KVT_FIXED", true, L"/opt/fixed/"},
        {"KVT_ORPHAN", false, L"untouched"},
        {"KVT_NOPARENT", false, L"untouched"},
        {"KVT_LOOP1", false, L"untouched"},
        {"KVT_SELF", false, L"untouched"},
        {"KVT_NONE", false, L"untouched"},
    };
    for (const kvcCase& testCase : cases) {
        // Set anew for each case, so a failure can be seen to leave the caller's string as it was.
        std::wstring out = L"untouched";
        EXPECT_EQ(paths_.resolvePath(testCase.id, out), testCase.resolved) << testCase.id;
        EXPECT_EQ(out, testCase.expected) << testCase.id;
    }
}

TEST_F(kvPathManagerTest, AnEmptyBaseFolderMeansTheCurrentFolder)
{
    std::wstring out;
    // No path and no base folder were set, so the default "./" lands on the current folder.
    EXPECT_TRUE(paths_.resolvePath(KVPATH_BASEPATH, out));
    EXPECT_EQ(out, currentFolder());
}

TEST_F(kvPathManagerTest, AFolderThatCannotBeMadeAbsoluteLeavesNoHalfMadeFolder)
{
    ASSERT_TRUE(paths_.setBaseFolder(folder_));
    // One name of 300 letters goes past the 255 that common file systems allow, although the text
    // is otherwise a normal relative path.
    paths_.setPath(KVPATH_BASEPATH, std::wstring(300, L'a'));
    kvcPathManager::registerPathEntry("KVT_CHILD", &paths_, "CHILD", L"child/", KVPATH_BASEPATH, false);
    std::wstring out = L"stale";
    EXPECT_FALSE(paths_.resolvePath(KVPATH_BASEPATH, out));
    // Unlike a missing parent, which leaves out alone, a failure at this stage empties it. Callers
    // must go by the return value and not by what out holds.
    EXPECT_EQ(out, L"");
    out = L"stale";
    // A child cannot resolve without its parent's folder and ends up empty as well, not as a bare
    // "child/".
    EXPECT_FALSE(paths_.resolvePath("KVT_CHILD", out));
    EXPECT_EQ(out, L"");
}

TEST_F(kvPathManagerTest, WithoutTheExecutableFolderNothingResolvesAgainstIt)
{
    // KVPATH_EXEC as it stands before initExecPath.
    kvcPathManager::registerPathEntry(KVPATH_EXEC, &paths_, "EXEC_PATH", L"./", "", true);
    // Depends on KVPATH_EXEC, so it has to fail for as long as that entry has no absolute folder.
    kvcPathManager::registerPathEntry(KVPATH_VIDEO_DLL, &paths_, "VIDEO_DLL_PATH", L"Video/", KVPATH_EXEC, true);
    std::wstring out = L"stale";
    // "./" must not fall back to the current folder here, as it does for KVPATH_BASEPATH.
    EXPECT_FALSE(paths_.resolvePath(KVPATH_EXEC, out));
    EXPECT_EQ(out, L"");
    // Never the current folder's Video/: libraries are not loaded from there.
    out = L"stale";
    EXPECT_FALSE(paths_.resolvePath(KVPATH_VIDEO_DLL, out));
    EXPECT_EQ(out, L"");
}

TEST_F(kvPathManagerTest, InitRegistersTheSectionAndResolvesEveryEntry)
{
    kvInitPathManager();
    kvcPathManager* pathManager = kvGetPathManager();
    ASSERT_NE(pathManager, nullptr);
    // The configuration manager knows the path manager as an ordinary section, so its paths are
    // loaded and saved with the rest.
    EXPECT_EQ(manager().findSection("PATH"), pathManager);
    std::wstring executableFolder;
    ASSERT_EQ(kvGetExecutableFolder(executableFolder), 0);
    // Initialisation has replaced the "./" of this entry with the absolute folder, on which
    // KVPATH_VIDEO_DLL below depends.
    EXPECT_EQ(*pathManager->getPath(KVPATH_EXEC), executableFolder);
    EXPECT_EQ(*pathManager->getResolvedPath(KVPATH_EXEC), executableFolder);
    EXPECT_EQ(*pathManager->getResolvedPath(KVPATH_VIDEO_DLL), executableFolder + L"Video/");
    EXPECT_EQ(*pathManager->getResolvedPath(KVPATH_BASEPATH), currentFolder());
    // KVPATH_EXEC and KVPATH_VIDEO_DLL are process-wide; the single own entry is KVPATH_BASEPATH.
    EXPECT_EQ(kvGetProcessWidePathEntries().size(), 2u);
    EXPECT_EQ(pathManager->ownEntries().size(), 1u);

    kvShutdownPathManager();
    EXPECT_TRUE(kvGetProcessWidePathEntries().empty());
    // The section goes with the configuration manager, and the pointer with it.
    kvDestroyConfigManager();
    // From here on the local pathManager points to a destroyed object and must not be used.
    EXPECT_EQ(kvGetPathManager(), nullptr);
}

TEST_F(kvPathManagerTest, InitWithoutAConfigurationManagerStillGivesPaths)
{
    // Removes the manager that would otherwise take the section in and own it.
    kvDestroyConfigManager();
    kvInitPathManager();
    ASSERT_NE(kvGetPathManager(), nullptr);
    EXPECT_NE(*kvGetPathManager()->getResolvedPath(KVPATH_VIDEO_DLL), L"");
    kvShutdownPathManager();
    // With no configuration manager to own it, the path manager ends with the shutdown itself.
    EXPECT_EQ(kvGetPathManager(), nullptr);
}

TEST_F(kvPathManagerTest, MakeRelativePathNeedsAnAbsolutePath)
{
    // Absolute, so it is resolved at once and needs no call to resolveAllPaths().
    paths_.setPath(KVPATH_BASEPATH, folder_ + L"scene/");
    struct kvcCase {
        std::wstring path;
        bool made;
        std::wstring expected;
    };
    // Results start with "./", even when steps up follow: from scene/ to other/file.txt is
    // "./../other/file.txt". A path that is relative or empty is refused and left as it was.
    const kvcCase cases[] = {
        {folder_ + L"scene/a/file.txt", true, L"./a/file.txt"},
        {folder_ + L"other/file.txt", true, L"./../other/file.txt"},
        {L"relative/file.txt", false, L"relative/file.txt"},
        {L"", false, L""},
        // Nothing in common: the path stays as it was.
        {L"\\elsewhere", false, L"\\elsewhere"},
    };
    for (const kvcCase& testCase : cases) {
        std::wstring path = testCase.path;
        EXPECT_EQ(paths_.makeRelativePath(path, KVPATH_BASEPATH), testCase.made) << kvNarrowFromWide(testCase.path);
        EXPECT_EQ(path, testCase.expected) << kvNarrowFromWide(testCase.path);
    }
}

TEST(kvcPathManager, RelativePathBetweenFolders)
{
    struct kvcCase {
        const wchar_t* target;
        const wchar_t* base;
        bool made;
        const wchar_t* expected;
    };
    // Steps up are written with forward slashes, while the part taken from the target keeps its
    // own, hence "./../c\f.txt". A doubled separator counts once: from /a//b/c/ to /a/ is two
    // steps, not three. Without a common first folder, or with an empty base, there is no result.
    const kvcCase cases[] = {
        {L"/a/c/f.txt", L"/a/b/", true, L"./../c/f.txt"},
        {L"\\a\\c\\f.txt", L"\\a\\b\\", true, L"./../c\\f.txt"},
        // A last component without a separator is a file and adds no step up.
        {L"/a/c/f.txt", L"/a/b", true, L"./c/f.txt"},
        {L"/a/b/c/f.txt", L"/a/b/", true, L"./c/f.txt"},
        {L"/a/f.txt", L"/a//b/c/", true, L"./../../f.txt"},
        {L"x/f.txt", L"y/", false, L""},
        {L"/a/f.txt", L"", false, L""},
    };
    for (const kvcCase& testCase : cases) {
        // Failure empties the output here, whereas makeRelativePath() keeps the caller's path.
        std::wstring out = L"stale";
        EXPECT_EQ(kvcPathManager::relativePathBetween(out, testCase.target, testCase.base), testCase.made)
            << kvNarrowFromWide(testCase.target);
        EXPECT_EQ(out, testCase.expected) << kvNarrowFromWide(testCase.target);
    }
}

TEST_F(kvPathManagerTest, ResetPutsOwnEntriesBackToTheirDefaults)
{
    // The path given at registration becomes the default that reset() returns to.
    kvcPathManager::registerPathEntry("KVT_FIXED", &paths_, "FIXED", L"/opt/fixed", "", false);
    paths_.setPath(KVPATH_BASEPATH, L"/elsewhere");
    paths_.setPath("KVT_FIXED", L"/moved");
    paths_.reset();
    EXPECT_EQ(*paths_.getPath(KVPATH_BASEPATH), L"./");
    EXPECT_EQ(*paths_.getPath("KVT_FIXED"), L"/opt/fixed");
    // The resolved folder follows the reset too; otherwise files would still be looked for under
    // /moved/.
    EXPECT_EQ(*paths_.getResolvedPath("KVT_FIXED"), L"/opt/fixed/");
}

TEST_F(kvPathManagerTest, CopyToAndIsEqualCompareOwnPaths)
{
    kvcPathManager copy;
    // Two new managers hold the same single entry with the same default.
    EXPECT_TRUE(paths_.isEqual(copy));
    paths_.setPath(KVPATH_BASEPATH, L"/scene");
    ASSERT_TRUE(paths_.setBaseFolder(folder_));
    EXPECT_FALSE(paths_.isEqual(copy));
    paths_.copyTo(copy);
    EXPECT_TRUE(paths_.isEqual(copy));
    // The base folder and the resolved folder are carried over as well as the path, so the copy
    // can be used without resolving again.
    EXPECT_EQ(copy.baseFolder(), folder_);
    EXPECT_EQ(*copy.getResolvedPath(KVPATH_BASEPATH), L"/scene/");
    // Registered for the copy alone: an entry that one side lacks makes the two unequal, though
    // the entries they share still agree.
    kvcPathManager::registerPathEntry("KVT_MORE", &copy, "MORE", L"more/", "", false);
    EXPECT_FALSE(paths_.isEqual(copy));
}

// The section "PATH" in configuration files, through the process-wide path manager.
class kvPathSectionTest : public kvPathManagerTest {
protected:
    void SetUp() override
    {
        // Has to run first, because the lines below build their values from folder_.
        kvPathManagerTest::SetUp();
        environment_.unset("KVT_UNDEFINED");
        environment_.set("KVT_ROOT", kvNarrowFromWide(folder_) + "root");
        // The quotes are part of the variable's value; expansion has to remove them for the result
        // to be a usable path.
        environment_.set("KVT_QUOTED", "\"" + kvNarrowFromWide(folder_) + "quoted\"");
        kvInitPathManager();
        ASSERT_NE(kvGetPathManager(), nullptr);
        // Without this, relative paths would resolve against the folder the tests were started in.
        ASSERT_TRUE(kvGetPathManager()->setBaseFolder(folder_));
    }

    // Valid after SetUp() and until the manager is shut down or destroyed, since it dereferences
    // the process-wide pointer.
    kvcPathManager& pathManager() { return *kvGetPathManager(); }

    // A member, so it is destroyed after TearDown(): the variables are still in place while the
    // path manager shuts down.
    kvcEnvironmentScope environment_;
};

TEST_F(kvPathSectionTest, SavedPathsAreTheExpandedOnes)
{
    const std::string root = kvNarrowFromWide(folder_) + "root";
    const struct {
        const wchar_t* set;
        std::string saved;
    } cases[] = {
        {L"$(KVT_ROOT)/assets", root + "/assets"},
        {L"%KVT_ROOT%/media", root + "/media"},
        {L"$(KVT_QUOTED)", kvNarrowFromWide(folder_) + "quoted"},
        {L"$(KVT_UNDEFINED)/x", "$(KVT_UNDEFINED)/x"},    // nothing to expand: saved as it stands
        {L"scene/../media", "scene/../media"},           // relative paths are saved unresolved
    };
    for (const auto& testCase : cases) {
        // Expansion happens here, not on saving, so the file gets the result and the reference is
        // lost.
        pathManager().setPath(KVPATH_BASEPATH, testCase.set);
        std::string saved;
        ASSERT_TRUE(manager().saveConfiguration("", saved));
        // The whole document is compared, which also shows that no process-wide entry is written.
        EXPECT_EQ(saved, "<?xml version=\"1.0\" standalone=\"yes\" ?>\n"
                         "<PATH>\n"
                         "    <BASE_PATH>" +
                             testCase.saved +
                             "</BASE_PATH>\n"
                             "</PATH>\n")
            << kvNarrowFromWide(testCase.set);
    }

    // Loaded again, the saved path gives the same entry, and saves the same bytes.
    pathManager().setPath(KVPATH_BASEPATH, L"$(KVT_ROOT)/assets");
    std::string saved;
    ASSERT_TRUE(manager().saveConfiguration("", saved));
    // If the file held the reference, loading would give /changed/assets. It holds the expanded
    // path, so the old folder comes back.
    environment_.set("KVT_ROOT", "/changed");
    // Moves the entry away from the saved value, so that finding it again can be credited to the
    // load.
    pathManager().setPath(KVPATH_BASEPATH, L"./");
    ASSERT_TRUE(manager().loadConfiguration(saved, ""));
    EXPECT_EQ(*pathManager().getPath(KVPATH_BASEPATH), folder_ + L"root/assets") << "the variable is read no more";
    EXPECT_EQ(*pathManager().getResolvedPath(KVPATH_BASEPATH), folder_ + L"root/assets/");
    std::string savedAgain;
    ASSERT_TRUE(manager().saveConfiguration("", savedAgain));
    EXPECT_EQ(savedAgain, saved);
}

TEST_F(kvPathSectionTest, LoadedPathsResolveAsTheyAreConfigured)
{
    struct kvcCase {
        const char* what;
        std::string document;
        std::wstring path;
        std::wstring resolved;
    };
    // Loading puts the section back to its defaults first, so both a missing PATH element and an
    // empty BASE_PATH end at "./", not at the path set before. An unexpanded reference does not
    // start at a root, so it is taken as relative and resolves below the base folder.
    const kvcCase cases[] = {
        {"absolute", "<PATH><BASE_PATH>$(KVT_ROOT)</BASE_PATH></PATH>", folder_ + L"root", folder_ + L"root/"},
        {"relative, against the base folder", "<PATH><BASE_PATH>scene/../media</BASE_PATH></PATH>", L"scene/../media",
         folder_ + L"media/"},
        {"a variable's quotes", "<PATH><BASE_PATH>$(KVT_QUOTED)</BASE_PATH></PATH>", folder_ + L"quoted",
         folder_ + L"quoted/"},
        {"no PATH element", "<OTHER />", L"./", folder_},
        {"empty value keeps the default", "<PATH><BASE_PATH /></PATH>", L"./", folder_},
        {"undefined variable stored as written", "<PATH><BASE_PATH>$(KVT_UNDEFINED)/x</BASE_PATH></PATH>",
         L"$(KVT_UNDEFINED)/x", folder_ + L"$(KVT_UNDEFINED)/x/"},
    };
    for (const kvcCase& testCase : cases) {
        // No case expects this path, so an entry the load failed to touch would show up.
        pathManager().setPath(KVPATH_BASEPATH, L"/before");
        // A missing section and an undefined variable are no errors; the load still succeeds.
        ASSERT_TRUE(manager().loadConfiguration(testCase.document, "")) << testCase.what;
        EXPECT_EQ(*pathManager().getPath(KVPATH_BASEPATH), testCase.path) << testCase.what;
        EXPECT_EQ(*pathManager().getResolvedPath(KVPATH_BASEPATH), testCase.resolved) << testCase.what;
    }
}

TEST_F(kvPathSectionTest, ProcessWideEntriesStayOutOfTheFile)
{
    // The last argument makes the entry process-wide, so no manager has to be given.
    kvcPathManager::registerPathEntry("KVT_WIDE", nullptr, "WIDE_PATH", L"wide/", KVPATH_EXEC, true);
    std::string saved;
    ASSERT_TRUE(manager().saveConfiguration("", saved));
    EXPECT_EQ(saved.find("EXEC_PATH"), std::string::npos);
    EXPECT_EQ(saved.find("WIDE_PATH"), std::string::npos);
    // The element names a process-wide entry: it is ignored without failing the load, so a file
    // cannot move the executable's folder.
    ASSERT_TRUE(manager().loadConfiguration("<PATH><EXEC_PATH>/elsewhere</EXEC_PATH></PATH>", ""));
    std::wstring executableFolder;
    ASSERT_EQ(kvGetExecutableFolder(executableFolder), 0);
    EXPECT_EQ(*pathManager().getPath(KVPATH_EXEC), executableFolder);
    // Hangs below KVPATH_EXEC, so /elsewhere would show here too if it had been accepted.
    EXPECT_EQ(*pathManager().getResolvedPath("KVT_WIDE"), executableFolder + L"wide/");
}

TEST_F(kvPathSectionTest, SectionFileRoundTrip)
{
    pathManager().setPath(KVPATH_BASEPATH, L"%KVT_ROOT%/scene");
    const std::wstring file = path(L"paths.xml");
    ASSERT_TRUE(pathManager().saveToFile(file));
    // PATH stands twice in a file of its own, as root and as section, while saveConfiguration()
    // writes it once as the root.
    EXPECT_EQ(readFile("paths.xml"),
              "<?xml version=\"1.0\" standalone=\"yes\" ?>\n"
              "<PATH>\n"
              "    <PATH>\n"
              "        <BASE_PATH>" +
                  kvNarrowFromWide(folder_) +
                  "root/scene</BASE_PATH>\n"
                  "    </PATH>\n"
                  "</PATH>\n");
    // Replaces the saved path, so the folder checked at the end can only come from the file.
    pathManager().setPath(KVPATH_BASEPATH, L"/before");
    ASSERT_TRUE(pathManager().loadFromFile(file));
    EXPECT_TRUE(pathManager().isLoaded());
    // The loaded path is absolute, so it is resolved by the load itself and ends with a separator.
    EXPECT_EQ(*pathManager().getResolvedPath(KVPATH_BASEPATH), folder_ + L"root/scene/");
}

} // namespace
} // namespace KV
