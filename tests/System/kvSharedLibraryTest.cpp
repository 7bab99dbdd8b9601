// Shared libraries: loading by path and by bare name, unloading, functions, the module path
// and the log lines of every failure.
#include "System/kvSharedLibrary.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "Base/kvStringConversion.h"
#include "Base/kvStringPool.h"
#include "Log/kvLog.h"
#include "Log/kvLogCapture.h"
#include "System/kvSystem.h"
#include "platform/kvPlatformTestFolder.h"

using namespace KV;
using KV::kvnTest::kvcLogCapture;
namespace fs = std::filesystem;

namespace {

// Loads two small real libraries and watches them from both sides: through the return codes and
// log lines of kvcSharedLibrary, and through a hook that the libraries call when they are
// unloaded. loadWatched sets that hook, recordUnload adds the library's name to the shared list
// unloaded, and the fixture empties the list before each test. Log captures are created right
// before the step under test, so their records belong to that step alone.
typedef const char* (*NameFunction)();
typedef void (*UnloadHook)(const char*);
typedef void (*SetHookFunction)(UnloadHook);

std::vector<std::string> unloaded;

// Copies the name into a string at once, because the pointer comes from a library that is about to
// leave memory.
void recordUnload(const char* libraryName)
{
    unloaded.push_back(libraryName);
}

const std::string libraryA = KV_TEST_LIBRARY_A;
const std::string libraryB = KV_TEST_LIBRARY_B;

// Loads the library into the object and makes it report its unloading.
void loadWatched(kvcSharedLibrary& library, const std::wstring& path)
{
    ASSERT_EQ(0, library.load(path));
    const auto setHook = reinterpret_cast<SetHookFunction>(library.getFunction("kvTestLibrarySetUnloadHook"));
    ASSERT_NE(nullptr, setHook);
    setHook(&recordUnload);
}

// The returned text is copied too, so the result stays valid after the library is unloaded.
std::string nameOf(const kvcSharedLibrary& library)
{
    const auto name = reinterpret_cast<NameFunction>(library.getFunction("kvTestLibraryName"));
    return name == nullptr ? std::string("(none)") : std::string(name());
}

// Joins level and text, as in "warning ...", so one comparison covers both.
std::vector<std::string> messages(const kvcLogCapture& capture)
{
    std::vector<std::string> result;
    for (const kvcLogRecord& record : capture.records_)
        result.push_back(std::string(logLevelName(record.level)) + " " + record.message);
    return result;
}

// The list is a global that outlives a test, and objects still loaded at the end of one test add
// their names to it; clearing it in SetUp gives each test an empty start.
class SharedLibrary : public KV::kvnTest::kvcTempFolderTest {
protected:
    void SetUp() override
    {
        kvcTempFolderTest::SetUp();
        unloaded.clear();
    }
};

} // namespace

// Both spellings must lead to the same file, and the reported module path has forward slashes even
// when the backslashed form was loaded.
TEST_F(SharedLibrary, LoadsByAbsolutePathWithEitherSeparator)
{
    std::string backslashed = libraryA;
    for (char& character : backslashed)
        if (character == '/')
            character = '\\';
    for (const std::string& path : {libraryA, backslashed}) {
        kvcSharedLibrary library;
        ASSERT_EQ(0, library.load(kvWideFromNarrow(path))) << path;
        EXPECT_TRUE(library.isLoaded());
        EXPECT_EQ("a", nameOf(library));
        std::wstring modulePath;
        ASSERT_EQ(0, library.getModuleFileName(modulePath));
        EXPECT_EQ(kvWideFromNarrow(libraryA), modulePath);
    }
}

TEST_F(SharedLibrary, SecondLoadFreesTheFirstAndAFailedLoadLeavesNone)
{
    kvcSharedLibrary library;
    loadWatched(library, kvWideFromNarrow(libraryA));
    loadWatched(library, kvWideFromNarrow(libraryB));
    // Only "a" is listed: the second load let go of the first library and kept the second.
    EXPECT_EQ(std::vector<std::string>{"a"}, unloaded);
    EXPECT_EQ("b", nameOf(library));

    kvcLogCapture capture;
    // The object held "b" before this call. A failed load does not keep the old library, so "b"
    // joins the list and nothing is loaded afterwards.
    EXPECT_EQ(-2, library.load(path(L"missing.so")));
    EXPECT_FALSE(library.isLoaded());
    EXPECT_EQ((std::vector<std::string>{"a", "b"}), unloaded);
    const std::vector<std::string> lines = messages(capture);
    ASSERT_EQ(1u, lines.size());
    // A find result of 0 means the line starts with this text. What follows the bracket depends on
    // the system and is checked only for the file name.
    EXPECT_EQ(0u, lines[0].find("error system call failed: LoadLibrary ["));
    EXPECT_NE(std::string::npos, lines[0].find("missing.so")) << lines[0];
}

// Covers both ways out: the inner block ends with the destructor, the second half calls unload and
// leaves an empty object.
TEST_F(SharedLibrary, DestroyingALoadedObjectFreesTheLibrary)
{
    {
        kvcSharedLibrary library;
        loadWatched(library, kvWideFromNarrow(libraryA));
        EXPECT_TRUE(unloaded.empty());
    }
    EXPECT_EQ(std::vector<std::string>{"a"}, unloaded);

    kvcSharedLibrary library;
    loadWatched(library, kvWideFromNarrow(libraryB));
    library.unload();
    EXPECT_FALSE(library.isLoaded());
    EXPECT_EQ((std::vector<std::string>{"a", "b"}), unloaded);
}

TEST_F(SharedLibrary, EmptyObjectAnswersWithoutTouchingTheSystem)
{
    kvcLogCapture capture;
    kvcSharedLibrary library;
    library.unload();
    EXPECT_TRUE(capture.records_.empty());

    std::wstring modulePath = L"unchanged";
    // An empty object has its own code, -9, apart from the -2 of a failing system call. It logs
    // nothing, as the single record checked at the end comes from getFunction.
    EXPECT_EQ(-9, library.getModuleFileName(modulePath));
    EXPECT_EQ(L"unchanged", modulePath);

    EXPECT_EQ(nullptr, library.getFunction("kvTestLibraryName"));
    EXPECT_EQ(std::vector<std::string>{"warning WARN_SHAREDLIBRARYLOADFAILED : kvTestLibraryName"}, messages(capture));
}

TEST_F(SharedLibrary, MissingFunctionGivesNullWithWarningThenSystemError)
{
    kvcSharedLibrary library;
    ASSERT_EQ(0, library.load(kvWideFromNarrow(libraryA)));
    kvcLogCapture capture;
    EXPECT_EQ(nullptr, library.getFunction("kvNoSuchFunction"));
    const std::vector<std::string> lines = messages(capture);
    ASSERT_EQ(2u, lines.size());
    EXPECT_EQ("warning WARN_SHAREDLIBRARYFCTNOTFOUND : kvNoSuchFunction", lines[0]);
    EXPECT_EQ(0u, lines[1].find("error system call failed: GetProcAddress ["));
    EXPECT_NE(std::string::npos, lines[1].find("kvNoSuchFunction")) << lines[1];
}

TEST_F(SharedLibrary, FailuresAreSilentWhenTheirLevelIsOff)
{
    kvcLogCapture capture;
    // The mask is global, so it is set back before the final check; otherwise later tests would
    // run with logging off.
    kvLogLevelMask = 0;
    kvcSharedLibrary library;
    EXPECT_EQ(nullptr, library.getFunction("kvTestLibraryName"));
    EXPECT_EQ(-2, library.load(path(L"missing.so")));
    kvLogLevelMask = kvLogLevelMaskInitial;
    EXPECT_TRUE(capture.records_.empty());
}

TEST_F(SharedLibrary, BareNameIsFoundBesideTheExecutable)
{
    std::wstring executableFolder;
    ASSERT_EQ(0, kvGetExecutableFolder(executableFolder));
    const std::string fileName = fs::path(libraryA).filename().string();
    ASSERT_TRUE(fs::exists(fs::path(std::string(executableFolder.begin(), executableFolder.end())) / fileName));

    const fs::path previous = fs::current_path();
    // Moving to the temporary folder rules out that the bare name is found through the current
    // folder. The load result is kept and the folder restored before any assertion can leave the
    // test.
    fs::current_path(nativeFolder_);
    kvcSharedLibrary library;
    const int result = library.load(kvWideFromNarrow(fileName));
    fs::current_path(previous);
    ASSERT_EQ(0, result);
    std::wstring modulePath;
    ASSERT_EQ(0, library.getModuleFileName(modulePath));
    // Plain joining works because the executable folder ends with a separator.
    EXPECT_EQ(executableFolder + kvWideFromNarrow(fileName), modulePath);
}

TEST_F(SharedLibrary, CurrentFolderIsNeverSearched)
{
    fs::copy_file(libraryA, native("libkvOnlyHere.so"));
    const fs::path previous = fs::current_path();
    fs::current_path(nativeFolder_);
    kvcSharedLibrary library;
    std::vector<int> results;
    // The two dotted names point at the current folder outright and are refused just like the bare
    // one.
    for (const wchar_t* name : {L"libkvOnlyHere.so", L"./libkvOnlyHere.so", L".\\libkvOnlyHere.so"})
        results.push_back(library.load(name));
    fs::current_path(previous);
    EXPECT_EQ((std::vector<int>{-2, -2, -2}), results);
    EXPECT_FALSE(library.isLoaded());
    // The same copy loads by its full path, so the three refusals were due to the search and not
    // to a broken file.
    EXPECT_EQ(0, library.load(path(L"libkvOnlyHere.so")));
}

TEST_F(SharedLibrary, ModulePathLongerThanTheLimitFailsInsteadOfBeingCut)
{
    fs::path longFolder = nativeFolder_;
    // Adds folders of 50 characters, because a single path component may not be that long on its
    // own. Starting from 40 characters, each step adds 51 with the separator, and the fifth
    // reaches 295.
    while (longFolder.string().size() < 270)
        longFolder /= std::string(50, 'd');
    fs::create_directories(longFolder);
    const fs::path longPath = longFolder / "libkvLong.so";
    fs::copy_file(libraryA, longPath);

    kvcSharedLibrary library;
    // Loading has no trouble with the long path; only asking for it afterwards fails, with the
    // output left alone.
    ASSERT_EQ(0, library.load(kvWideFromNarrow(longPath.string())));
    kvcLogCapture capture;
    std::wstring modulePath = L"unchanged";
    EXPECT_EQ(-2, library.getModuleFileName(modulePath));
    EXPECT_EQ(L"unchanged", modulePath);
    const std::vector<std::string> lines = messages(capture);
    ASSERT_EQ(1u, lines.size());
    EXPECT_EQ(0u, lines[0].find("error system call failed: GetModuleFileName ["));
}

TEST_F(SharedLibrary, WarningsCarryThePoolText)
{
    kvcStringPool pool;
    pool.addLanguage("en");
    pool.setCurrentLanguage("en");
    pool.addLabel("en", "WARN_SHAREDLIBRARYLOADFAILED", "no library loaded");
    pool.addLabel("en", "WARN_SHAREDLIBRARYFCTNOTFOUND", "function %s not found");
    kvcStringPool* const previousPool = kvSetMessagePool(&pool);
    kvcLogCapture capture;
    kvcSharedLibrary library;
    library.getFunction("f");
    ASSERT_EQ(0, library.load(kvWideFromNarrow(libraryA)));
    library.getFunction("g");
    kvSetMessagePool(previousPool);
    const std::vector<std::string> lines = messages(capture);
    // One line comes from the call on the empty object and two from the missing function: its
    // warning, then the system error. The %s must come out unchanged, with the function name
    // appended after it.
    ASSERT_EQ(3u, lines.size());
    EXPECT_EQ("warning no library loaded : f", lines[0]);
    EXPECT_EQ("warning function %s not found : g", lines[1]) << "a pool text is never a format";
}
