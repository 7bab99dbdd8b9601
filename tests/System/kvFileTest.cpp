// Tests of kvcFile: path parts, joining, full and relative paths, whole files, copy, delete, folder trees.
#include "System/kvFile.h"

#include "Base/kvStringConversion.h"
#include "Log/kvLogManager.h"
#include "platform/kvPlatformCopyCalls.h"
#include "platform/kvPlatformError.h"
#include "platform/kvPlatformFileSystem.h"
#include "platform/kvPlatformPipeSwap.h"
#include "platform/kvPlatformTestFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using KV::kvcFile;
using KV::kvNarrowFromWide;
using KV::kvWideFromNarrow;

namespace {

// ---- Path parts

struct PathPartCase {
    const wchar_t* path;
    const wchar_t* expected;   // nullptr: the out argument stays untouched
    bool result;
};

// Runs a path-part operation over its table: where it fails, the out argument must stay as it was.
template <typename Operation, std::size_t count>
void expectPathParts(Operation operation, const PathPartCase (&cases)[count])
{
    // The table is taken by reference to an array, so its length is deduced and a new row is run
    // without further change.
    for (const PathPartCase& testCase : cases) {
        std::wstring out = L"untouched";
        EXPECT_EQ(operation(testCase.path, out), testCase.result) << kvNarrowFromWide(testCase.path);
        EXPECT_EQ(out, testCase.expected ? testCase.expected : L"untouched") << kvNarrowFromWide(testCase.path);
    }
}

// Separators play no part in the search: in "D:\data.old\readme" the last dot lies in the folder
// name, so the result is "old\readme". A path ending in a dot fails too, but empties the out
// argument, while a path with no dot leaves it alone.
TEST(KvFilePathParts, GetExtensionTakesTextAfterLastDotOfWholePath)
{
    const PathPartCase cases[] = {
        {L"D:\\data.old\\readme", L"old\\readme", true},
        {L"D:\\dir\\name.", L"", false},
        {L"dir/file.tar.gz", L"gz", true},
        {L"noextension", nullptr, false},
        {L"", nullptr, false},
    };
    expectPathParts([](const wchar_t* path, std::wstring& out) { return kvcFile::getExtension(path, out); }, cases);
}

// The name is written even when the result is false, so "before" must be gone in each row. False
// means that nothing follows the last separator. ".hidden" without its extension is also empty,
// yet true, because there was a name to cut. A dot in a folder name does not count:
// "D:\dir.d\noext" gives "noext".
TEST(KvFilePathParts, GetFileNameCutsOrKeepsExtensionAfterLastSeparatorOfEitherKind)
{
    struct Case {
        const wchar_t* path;
        bool keepExtension;
        const wchar_t* expected;
        bool result;
    };
    const Case cases[] = {
        {L"D:\\dir/sub\\file.tar.gz", false, L"file.tar", true},
        {L"D:\\dir/sub\\file.tar.gz", true, L"file.tar.gz", true},
        {L"D:\\dir\\sub/file.txt", true, L"file.txt", true},
        {L"D:\\dir\\.hidden", false, L"", true},
        {L"D:\\dir\\.hidden", true, L".hidden", true},
        {L"D:\\dir\\", false, L"", false},
        {L"D:\\dir\\", true, L"", false},
        {L"D:\\dir.d\\noext", false, L"noext", true},
        {L"plain", false, L"plain", true},
        {L"", false, L"", false},
        {L"", true, L"", false},
    };
    for (const Case& testCase : cases) {
        std::wstring name = L"before";
        EXPECT_EQ(kvcFile::getFileName(testCase.path, name, testCase.keepExtension), testCase.result)
            << kvNarrowFromWide(testCase.path);
        EXPECT_EQ(name, testCase.expected) << kvNarrowFromWide(testCase.path);
    }
}

// The separator itself stays at the end of the folder, in the kind the path used. Without a
// separator there is no folder part, so the call fails and the out argument keeps its text.
TEST(KvFilePathParts, GetFolderKeepsPathUpToLastSeparatorOfEitherKind)
{
    const PathPartCase cases[] = {
        {L"dir/file.txt", L"dir/", true},
        {L"D:\\a/b\\c.txt", L"D:\\a/b\\", true},
        {L"D:\\a\\b/c.txt", L"D:\\a\\b/", true},
        {L"D:\\a\\", L"D:\\a\\", true},
        {L"file.txt", nullptr, false},
        {L"", nullptr, false},
    };
    expectPathParts([](const wchar_t* path, std::wstring& out) { return kvcFile::getFolder(path, out); }, cases);
}

// For getFileName a null path differs from an empty one: the empty path clears the name, the null
// path leaves it as it was.
TEST(KvFilePathParts, NullPathsAreFalseAndTouchNothing)
{
    std::wstring out = L"untouched";
    EXPECT_FALSE(kvcFile::getExtension(static_cast<const wchar_t*>(nullptr), out));
    EXPECT_FALSE(kvcFile::getFileName(static_cast<const wchar_t*>(nullptr), out, true));
    EXPECT_FALSE(kvcFile::getFolder(static_cast<const wchar_t*>(nullptr), out));
    EXPECT_EQ(out, L"untouched");
    EXPECT_FALSE(kvcFile::isFile(static_cast<const wchar_t*>(nullptr)));
    EXPECT_FALSE(kvcFile::isFolder(static_cast<const wchar_t*>(nullptr)));
}

// Even "C:\x" counts as having no drive. Joining agrees with this: "E:\x" is appended to the first
// path like any relative name and does not replace it.
TEST(KvFilePathParts, NoPathHoldsADriveAndAColonIsAnOrdinaryCharacter)
{
    for (const wchar_t* path : {L"C:\\x", L"dir/na:me", L"v1:2.txt", L"/usr/share", L""})
        EXPECT_FALSE(kvcFile::hasDrive(path)) << kvNarrowFromWide(path);
}

// ---- Joining

TEST(KvFileJoin, AddTrailingSeparatorAppendsSlashOnlyWhenMissing)
{
    const PathPartCase cases[] = {
        {L"D:\\out/", L"D:\\out/", true},
        {L"D:\\out\\", L"D:\\out\\", true},
        {L"D:\\out", L"D:\\out/", true},
        {L"", L"", true},
    };
    // The result column of the table is not read here. What is checked instead is that the call
    // returns the very string it was given, so calls can be chained. An empty path stays empty; a
    // slash added to it would turn it into the root.
    for (const PathPartCase& testCase : cases) {
        std::wstring path = testCase.path;
        EXPECT_EQ(&kvcFile::addTrailingSeparator(path), &path);
        EXPECT_EQ(path, testCase.expected) << kvNarrowFromWide(testCase.path);
    }
}

// Joining adds a "/" when the first path ends in neither separator and then appends the second as
// it stands. Nothing is collapsed, so "/in" and "/x" give "/in//x". An empty second path still
// leaves the added slash, and an empty first path adds none, which keeps "x" relative.
TEST(KvFileJoin, JoinPathAppendsTheSecondUnlessTheFirstIsEmpty)
{
    struct Case {
        const wchar_t* first;
        const wchar_t* second;
        const wchar_t* expected;
    };
    const Case cases[] = {
        {L"D:\\in", L"sub\\f.txt", L"D:\\in/sub\\f.txt"},
        {L"D:\\in", L"E:\\x", L"D:\\in/E:\\x"},
        {L"/in", L"odd:name", L"/in/odd:name"},
        {L"/in", L"/x", L"/in//x"},
        {L"", L"x", L"x"},
        {L"D:\\in", L"", L"D:\\in/"},
        {L"D:\\in\\", L"\\x", L"D:\\in\\\\x"},
        {L"/in/", L"x/y", L"/in/x/y"},
    };
    for (const Case& testCase : cases) {
        std::wstring path = testCase.first;
        kvcFile::joinPath(path, testCase.second);
        EXPECT_EQ(path, testCase.expected)
            << kvNarrowFromWide(testCase.first) << " + " << kvNarrowFromWide(testCase.second);
    }
}

// ---- Full and relative paths

class KvFileCurrentFolder : public ::testing::Test {
protected:
    // Read anew for each test, since the expected paths below are built from the folder the
    // process runs in at that moment.
    void SetUp() override { current_ = kvWideFromNarrow(fs::current_path().string()); }
    std::wstring current_;
};

TEST_F(KvFileCurrentFolder, GetFullPathResolvesAgainstCurrentFolderAndCollapsesDots)
{
    // The root already ends in a slash. Taking it as an empty prefix keeps the expected path at
    // "/x.txt" instead of "//x.txt".
    const std::wstring prefix = current_ == L"/" ? L"" : current_;
    struct Case {
        std::wstring path;
        std::wstring expected;
    };
    // Both separators split the path and come out as "/". In "/a/./b/../c" the "." is dropped and
    // ".." takes "b" away, which leaves "/a/c". Doubled separators shrink to one, but one at the
    // end is kept, because getAbsoluteFolder tells a folder from a file by it.
    const Case cases[] = {
        {L"/a/./b/../c", L"/a/c"},
        {L"\\a\\b\\\\c\\", L"/a/b/c/"},
        {L"/a/b/", L"/a/b/"},
        {L"x.txt", prefix + L"/x.txt"},
        {L"sub\\..\\y", prefix + L"/y"},
    };
    for (const Case& testCase : cases) {
        std::wstring path = testCase.path;
        EXPECT_TRUE(kvcFile::getFullPath(path)) << kvNarrowFromWide(testCase.path);
        EXPECT_EQ(path, testCase.expected) << kvNarrowFromWide(testCase.path);
    }
}

// The limit counts the whole path with its leading slash: 1 + 258 = 259 characters pass, 1 + 259 =
// 260 fail. On failure the caller's string must be unchanged, for getAbsoluteFolder as well as
// getFullPath.
TEST_F(KvFileCurrentFolder, GetFullPathFailsUnchangedWhenEmptyOrAbove259Characters)
{
    std::wstring empty;
    EXPECT_FALSE(kvcFile::getFullPath(empty));
    EXPECT_EQ(empty, L"");
    EXPECT_FALSE(kvcFile::getAbsoluteFolder(empty));

    std::wstring fits = L"/" + std::wstring(258, L'a');
    EXPECT_TRUE(kvcFile::getFullPath(fits));
    std::wstring tooLong = L"/" + std::wstring(259, L'a');
    const std::wstring original = tooLong;
    EXPECT_FALSE(kvcFile::getFullPath(tooLong));
    EXPECT_EQ(tooLong, original);
    EXPECT_FALSE(kvcFile::getAbsoluteFolder(tooLong));
    EXPECT_EQ(tooLong, original);
}

// The path is made full first and cut after its last separator second, so "file.txt" becomes the
// current folder with a slash. The cut goes by the text: "/a/b" loses "b" even if "b" were a
// folder, and a caller who means the folder must end it with a separator.
TEST_F(KvFileCurrentFolder, GetAbsoluteFolderCutsLastComponentUnlessPathEndsWithSeparator)
{
    const std::wstring prefix = current_ == L"/" ? L"" : current_;
    struct Case {
        std::wstring path;
        std::wstring expected;
    };
    const Case cases[] = {
        {L"/a/b", L"/a/"},
        {L"/a/b/", L"/a/b/"},
        {L"\\a\\b\\c.txt", L"/a/b/"},
        {L"file.txt", prefix + L"/"},
        {L"/", L"/"},
    };
    for (const Case& testCase : cases) {
        std::wstring path = testCase.path;
        EXPECT_TRUE(kvcFile::getAbsoluteFolder(path)) << kvNarrowFromWide(testCase.path);
        EXPECT_EQ(path, testCase.expected) << kvNarrowFromWide(testCase.path);
    }
}

// The shared beginning is cut back to its last separator, then each folder left over in the base
// becomes one "../". From "D:\a\b\" to "D:\a\c\x.txt" the shared part is "D:\a\", "b" is climbed
// out of once, and the rest "c\x.txt" follows: "./../c\x.txt".
TEST(KvFileRelativePath, GetRelativePathClimbsOutOfBaseFolderFromCommonSeparator)
{
    struct Case {
        const wchar_t* base;
        const wchar_t* path;
        const wchar_t* expected;
        bool result;
    };
    // "D:\ab\" and "D:\ac\x" share the text "D:\a", but the cut goes back to "D:\", so no name is
    // split. A base without a final separator loses its last part: "D:\a\b" counts as "D:\a\". A
    // doubled separator does not add a climb. Upper and lower case, and the two kinds of
    // separator, count as different characters.
    const Case cases[] = {
        {L"D:\\a\\b\\", L"D:\\a\\c\\x.txt", L"./../c\\x.txt", true},
        {L"D:\\a\\", L"D:\\a\\b\\c.txt", L"./b\\c.txt", true},
        {L"D:\\ab\\", L"D:\\ac\\x", L"./../ac\\x", true},
        {L"D:\\a\\b\\", L"D:\\a", L"./../../a", true},
        {L"D:\\a\\", L"D:\\a\\", L"./", true},
        {L"D:\\a\\b", L"D:\\a\\x", L"./x", true},
        {L"D:\\a\\\\b\\", L"D:\\a\\x", L"./../x", true},
        {L"/a/b/", L"/a/c/x.txt", L"./../c/x.txt", true},
        {L"D:\\a\\", L"E:\\a\\x", L"", false},
        {L"D:\\a\\", L"d:\\a\\x", L"", false},
        {L"/a/", L"\\a\\x", L"", false},
        {L"/a/", L"", L"", false},
    };
    for (const Case& testCase : cases) {
        // A failed call must clear this text, unlike getExtension and getFolder, which leave the
        // out argument alone when they find nothing.
        std::wstring relative = L"stale";
        EXPECT_EQ(kvcFile::getRelativePath(relative, testCase.path, testCase.base), testCase.result)
            << kvNarrowFromWide(testCase.base) << " / " << kvNarrowFromWide(testCase.path);
        EXPECT_EQ(relative, testCase.expected)
            << kvNarrowFromWide(testCase.base) << " / " << kvNarrowFromWide(testCase.path);
    }
}

TEST_F(KvFileCurrentFolder, GetRelativePathWithEmptyBaseUsesCurrentFolder)
{
    // The path is built under the current folder, so an empty base has to mean that folder for
    // "./sub/x.txt" to come out. At the root no second slash may be added.
    const std::wstring folder = current_ == L"/" ? L"/" : current_ + L"/";
    std::wstring relative;
    EXPECT_TRUE(kvcFile::getRelativePath(relative, folder + L"sub/x.txt", L""));
    EXPECT_EQ(relative, L"./sub/x.txt");
}

// ---- Files on disk

// A fresh folder of its own per test, removed afterwards; entries are named by wide paths under it.
class KvFileDisk : public KV::kvnTest::kvcTempFolderTest {
protected:
    void SetUp() override
    {
        kvcTempFolderTest::SetUp();
        // A failed ASSERT in the base class returns from that SetUp alone. Without this test the
        // next line could call back() on an empty folder name.
        if (HasFatalFailure())
            return;
        ASSERT_EQ(folder_.back(), L'/');
    }
    // Plain concatenation with no separator in between, which is why SetUp insists that folder_
    // ends in "/".
    std::wstring at(const std::wstring& relative) const { return folder_ + relative; }
    // Makes the parent folders and replaces earlier contents. It works through the standard
    // library and not through kvcFile, so the preparation of a test does not rest on the functions
    // under test.
    void write(const std::wstring& relative, const std::string& bytes) const
    {
        const fs::path path = kvNarrowFromWide(at(relative));
        fs::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << bytes;
    }
    // A file that cannot be opened reads as an empty string, so a test that must tell an absent
    // file from an empty one also needs exists.
    std::string read(const std::wstring& relative) const
    {
        std::ifstream stream(kvNarrowFromWide(at(relative)), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>());
    }
    bool exists(const std::wstring& relative) const
    {
        // Looks at the entry itself without following links, so a link whose target is gone still
        // counts as present. The deletion tests depend on that to notice a link left behind.
        return fs::exists(fs::symlink_status(kvNarrowFromWide(at(relative))));
    }

};

TEST_F(KvFileDisk, ExistenceTestsTellFilesFoldersAndReadOnly)
{
    write(L"file.txt", "x");
    fs::create_directory(kvNarrowFromWide(at(L"folder")));
    write(L"locked.txt", "x");
    // Takes away just the owner's write bit and leaves the others as they were, which must be
    // enough for isReadOnly.
    fs::permissions(kvNarrowFromWide(at(L"locked.txt")), fs::perms::owner_write, fs::perm_options::remove);

    EXPECT_TRUE(kvcFile::isFile(at(L"file.txt")));
    EXPECT_FALSE(kvcFile::isFolder(at(L"file.txt")));
    EXPECT_FALSE(kvcFile::isReadOnly(at(L"file.txt")));
    EXPECT_TRUE(kvcFile::isFolder(at(L"folder")));
    EXPECT_TRUE(kvcFile::isFolder(at(L"folder\\")));
    EXPECT_FALSE(kvcFile::isFile(at(L"folder")));
    EXPECT_TRUE(kvcFile::isReadOnly(at(L"locked.txt")));
    // The empty path stands beside the missing one because it must not be taken for the current
    // folder.
    for (const std::wstring& missing : {at(L"missing"), std::wstring()}) {
        EXPECT_FALSE(kvcFile::isFile(missing));
        EXPECT_FALSE(kvcFile::isFolder(missing));
        EXPECT_FALSE(kvcFile::isReadOnly(missing));
        EXPECT_FALSE(kvcFile::existsInZip(missing.c_str()));
    }
    // The file is there on disk, so the answer false shows that existsInZip does not fall back to
    // ordinary files.
    EXPECT_FALSE(kvcFile::existsInZip(at(L"file.txt").c_str()));
}

TEST_F(KvFileDisk, SaveAndLoadRoundTripBytesWithZerosInBothModes)
{
    // The length is given because the text holds a zero byte, at which the string would otherwise
    // end after "a". The literal is split after \x1A because "d" is a hexadecimal digit and would
    // be read as part of the escape.
    const std::string bytes("a\0b\r\nc\x1A" "d\n", 9);
    // The second round saves over the file of the first, so both modes must leave the same nine
    // bytes.
    for (bool binary : {true, false}) {
        ASSERT_EQ(kvcFile::saveFile(at(L"data.bin"), bytes, binary), 0);
        // No text-mode translation: what was saved is on disk unchanged.
        EXPECT_EQ(read(L"data.bin"), bytes);
        std::string loaded = "stale";
        ASSERT_EQ(kvcFile::loadFile(at(L"data.bin"), loaded, binary), 0);
        EXPECT_EQ(loaded, bytes);
    }
}

// Without truncation the three new bytes would cover just the start and leave "newuch longer old
// content".
TEST_F(KvFileDisk, SaveTruncatesLongerExistingFile)
{
    write(L"f.txt", "a much longer old content");
    ASSERT_EQ(kvcFile::saveFile(at(L"f.txt"), "new", true), 0);
    EXPECT_EQ(read(L"f.txt"), "new");
}

// An empty file is a success, not a failure: the buffer is still allocated and must be freed, and
// the length changes from 99 to 0. freeBuffer takes the pointer by reference and sets it to null.
TEST_F(KvFileDisk, EmptyFileLoadsAsEmptyBytes)
{
    write(L"empty", "");
    std::string loaded = "stale";
    EXPECT_EQ(kvcFile::loadFile(at(L"empty"), loaded, true), 0);
    EXPECT_EQ(loaded, "");

    char* buffer = nullptr;
    std::uint64_t length = 99;
    EXPECT_EQ(kvcFile::loadFileBytes(true, at(L"empty").c_str(), buffer, length), 0);
    EXPECT_NE(buffer, nullptr);
    EXPECT_EQ(length, 0u);
    EXPECT_TRUE(kvcFile::freeBuffer(buffer));
    EXPECT_EQ(buffer, nullptr);
}

// A folder and an empty path get the same code as a missing file. The two loaders differ in what
// they leave behind: loadFile keeps the caller's string, while loadFileBytes sets the buffer to
// null and the length to 0.
TEST_F(KvFileDisk, LoadOfMissingFileOrFolderIsMinus8AndKeepsCallerBytes)
{
    fs::create_directory(kvNarrowFromWide(at(L"folder")));
    for (const std::wstring& path : {at(L"missing"), at(L"folder"), std::wstring()}) {
        std::string loaded = "kept";
        EXPECT_EQ(kvcFile::loadFile(path, loaded, true), -8) << kvNarrowFromWide(path);
        EXPECT_EQ(loaded, "kept");
        // Any address that is not null will do here, since the call must overwrite it. The pointer
        // is not read through or freed.
        char* buffer = reinterpret_cast<char*>(&loaded);
        std::uint64_t length = 5;
        EXPECT_EQ(kvcFile::loadFileBytes(true, path.c_str(), buffer, length), -8);
        EXPECT_EQ(buffer, nullptr);
        EXPECT_EQ(length, 0u);
    }
    std::string loaded = "kept";
    EXPECT_EQ(kvcFile::loadFile(static_cast<const wchar_t*>(nullptr), loaded, true), -8);
    EXPECT_EQ(loaded, "kept");
}

TEST_F(KvFileDisk, LoadOfWhatIsNoFileWithContentsFails)
{
    // A device reads as empty or endless; a file of the system's own measures 0 bytes and holds text.
    const struct {
        // The devices are turned away at opening with -8. "/proc/version" is a regular file and
        // gets past that, but its contents do not fit its measured size, so it fails with -13, the
        // code used here for a failed transfer.
        const wchar_t* path;
        int expected;
    } cases[] = {{L"/dev/zero", -8}, {L"/dev/null", -8}, {L"/proc/version", -13}};
    for (const auto& testCase : cases) {
        std::string loaded = "kept";
        EXPECT_EQ(kvcFile::loadFile(testCase.path, loaded, true), testCase.expected) << kvNarrowFromWide(testCase.path);
        EXPECT_EQ(loaded, "kept");
    }
}

// Copies the source over the copy as a plain copy of the packager does.
int copyWhole(const std::wstring& sourcePath, const std::wstring& copyPath, bool& sourceFailed)
{
    FILE* source = nullptr;
    std::uint64_t size = 0;
    // The size measured at opening is what the copy is later held to, so it travels with the
    // handle. On failure the function returns at once and sourceFailed keeps the caller's value.
    const int opened = kvcFile::openWholeFile(sourcePath, source, size);
    if (opened != 0)
        return opened;
    const int result = kvcFile::replaceFileWithCopy(copyPath, source, size, sourceFailed);
    // replaceFileWithCopy reads from the handle but leaves closing to its caller, whether the copy
    // worked or not.
    std::fclose(source);
    return result;
}

// Every reader of a whole file, with the code it gives when the file cannot be opened; what it read
// (or copied) comes back in the string.
struct FileReader {
    const char* name;
    std::function<int(const std::wstring& path, std::string& bytes)> read;
    // Differs between the readers: the loading functions give -8, openFile -1, and copyFile and
    // copyPath -2. A caller cannot test for one common code.
    int openFailure;
};

// The functions outlive this call, so they hold the copy's path by value; a reference could point
// at a temporary that is already gone.
std::vector<FileReader> fileReaders(const std::wstring& copyPath)
{
    // When no copy was made the stream does not open and the bytes become empty. That is why the
    // pipe test accepts both "kept" and an empty string.
    const auto readCopy = [copyPath](std::string& bytes) {
        std::ifstream stream(kvNarrowFromWide(copyPath), std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>());
    };
    return {
        {"loadFile", [](const std::wstring& path, std::string& bytes) {
             return kvcFile::loadFile(path, bytes, true);
         }, -8},
        {"loadFileBytes", [](const std::wstring& path, std::string& bytes) {
             char* buffer = nullptr;
             std::uint64_t length = 0;
             const int result = kvcFile::loadFileBytes(true, path.c_str(), buffer, length);
             // The bytes are taken over on success alone, so after a failure the caller's "kept"
             // is still there to be checked.
             if (result == 0)
                 bytes.assign(buffer, length);
             // Called on both paths: a failed load may have left a buffer with the caller, and a
             // null pointer is accepted.
             kvcFile::freeBuffer(buffer);
             return result;
         }, -8},
        {"loadFileHead", [](const std::wstring& path, std::string& bytes) {
             // Eight bytes are enough for the five of "bytes", the contents used by both tests
             // that run these readers.
             char buffer[8];
             std::uint64_t length = 0;
             const int result = kvcFile::loadFileHead(true, path.c_str(), buffer, sizeof buffer, length);
             if (result == 0)
                 bytes.assign(buffer, length);
             return result;
         }, -8},
        {"openFile", [](const std::wstring& path, std::string& bytes) {
             FILE* file = nullptr;
             const int result = kvcFile::openFile(path, L"rb", file);
             if (file != nullptr) {
                 char buffer[8];
                 bytes.assign(buffer, std::fread(buffer, 1, sizeof buffer, file));
                 std::fclose(file);
             }
             return result;
         }, -1},
        {"replaceFileWithCopy", [copyPath, readCopy](const std::wstring& path, std::string& bytes) {
             bool sourceFailed = false;
             const int result = copyWhole(path, copyPath, sourceFailed);
             readCopy(bytes);
             return result;
         }, -8},
        {"copyFile", [copyPath, readCopy](const std::wstring& path, std::string& bytes) {
             const int result = kvcFile::copyFile(path, copyPath);
             readCopy(bytes);
             return result;
         }, -2},
        {"copyPath", [copyPath, readCopy](const std::wstring& path, std::string& bytes) {
             const int result = kvcFile::copyPath(path, copyPath);
             readCopy(bytes);
             return result;
         }, -2},
    };
}

// The file is regular when checked and a pipe when opened. An ordinary open of a pipe for reading
// waits until a writer comes, which would hang the program, so the reader must end by itself with
// its own failure code.
TEST_F(KvFileDisk, ReadersOfAFileSwappedForAPipeAfterTheCheckFailWithoutWaiting)
{
    for (const FileReader& reader : fileReaders(at(L"copy.bin"))) {
        // Written again for each reader, since the one before had its file swapped for a pipe,
        // which is removed at the end of the round.
        write(L"swapped.bin", "bytes");
        int result = 0;
        std::string bytes = "kept";
        EXPECT_TRUE(KV::kvnTest::kvEndsWithoutWaitingOnASwappedPipe(
            kvNarrowFromWide(at(L"swapped.bin")), [&]() { result = reader.read(at(L"swapped.bin"), bytes); }))
            << reader.name;
        EXPECT_EQ(result, reader.openFailure) << reader.name;
        EXPECT_TRUE(bytes == "kept" || bytes.empty()) << reader.name;
        // Not even an empty copy may appear, as it could be mistaken for the copy of an empty
        // file.
        EXPECT_FALSE(exists(L"copy.bin")) << reader.name;
        fs::remove(kvNarrowFromWide(at(L"swapped.bin")));
    }
}

// The counterpart of the pipe test: guarding against pipes must not make a reader refuse or
// shorten an ordinary file.
TEST_F(KvFileDisk, ReadersStillReadARegularFileWhole)
{
    write(L"plain.bin", "bytes");
    for (const FileReader& reader : fileReaders(at(L"copy.bin"))) {
        std::string bytes;
        EXPECT_EQ(reader.read(at(L"plain.bin"), bytes), 0) << reader.name;
        EXPECT_EQ(bytes, "bytes") << reader.name;
        // Lets a later copying reader start with no copy in place, so it cannot pass on the bytes
        // of an earlier one. For the readers that make no copy, remove finds nothing and returns
        // false.
        fs::remove(kvNarrowFromWide(at(L"copy.bin")));
    }
}

TEST_F(KvFileDisk, LoadFileBytesHandsOverBufferWithWholeContents)
{
    // The literal is split after the zero because "\045" would be read as a single octal escape.
    // With the split there are five bytes: "1", "2", zero, "4", "5".
    write(L"f.bin", std::string("12\0" "45", 5));
    char* buffer = nullptr;
    std::uint64_t length = 0;
    ASSERT_EQ(kvcFile::loadFileBytes(true, at(L"f.bin").c_str(), buffer, length), 0);
    ASSERT_EQ(length, 5u);
    EXPECT_EQ(std::string(buffer, 5), std::string("12\0" "45", 5));
    kvcFile::freeBuffer(buffer);
}

// The length handed back is the smaller of file size and maximum: with 10 bytes, a maximum of 4
// gives 4 and one of 100 gives 10. Coming up short of the maximum is no failure, and a maximum of
// 0 succeeds with nothing read.
TEST_F(KvFileDisk, LoadFileHeadReadsTheSmallerOfFileAndMaximum)
{
    write(L"f.txt", "0123456789");
    struct Case {
        std::uint64_t maximum;
        std::uint64_t expected;
    };
    for (const Case& testCase : {Case{4, 4}, Case{10, 10}, Case{100, 10}, Case{0, 0}}) {
        char buffer[16] = {};
        std::uint64_t length = 99;
        EXPECT_EQ(kvcFile::loadFileHead(true, at(L"f.txt").c_str(), buffer, testCase.maximum, length), 0);
        EXPECT_EQ(length, testCase.expected);
        EXPECT_EQ(std::string(buffer, static_cast<std::size_t>(length)), std::string("0123456789").substr(0, length));
    }
    std::uint64_t length = 0;
    char buffer[4];
    EXPECT_EQ(kvcFile::loadFileHead(true, at(L"missing").c_str(), buffer, 4, length), -8);
}

// Saving does not create folders, so a caller has to run createParentFolders first. That makes
// "new" and "new/deeper" but leaves the last part alone, as it is the file's name. A path without
// a folder part needs nothing made and counts as success.
TEST_F(KvFileDisk, SaveIntoMissingFolderIsMinus8UntilParentFoldersAreCreated)
{
    const std::wstring path = at(L"new/deeper/f.txt");
    EXPECT_EQ(kvcFile::saveFile(path, "x", true), -8);
    EXPECT_EQ(kvcFile::createParentFolders(path), 0);
    EXPECT_TRUE(kvcFile::isFolder(at(L"new/deeper")));
    EXPECT_EQ(kvcFile::saveFile(path, "x", true), 0);
    EXPECT_EQ(read(L"new/deeper/f.txt"), "x");
    EXPECT_EQ(kvcFile::createParentFolders(L"nofolderpart.txt"), 0);
}

// Null data with a length of 3 must be refused before the file is created or emptied. Null with
// length 0 is a valid way to write an empty file.
TEST_F(KvFileDisk, SaveFileBytesRefusesMissingData)
{
    EXPECT_EQ(kvcFile::saveFileBytes(true, at(L"f").c_str(), nullptr, 3), -8);
    EXPECT_FALSE(exists(L"f"));
    EXPECT_EQ(kvcFile::saveFileBytes(true, at(L"f").c_str(), nullptr, 0), 0);
    EXPECT_TRUE(kvcFile::isFile(at(L"f")));
}

TEST_F(KvFileDisk, OpenFileGivesHandleOrMinus1)
{
    write(L"f.txt", "abc");
    FILE* file = nullptr;
    ASSERT_EQ(kvcFile::openFile(at(L"f.txt"), L"rb", file), 0);
    ASSERT_NE(file, nullptr);
    char buffer[3];
    EXPECT_EQ(std::fread(buffer, 1, 3, file), 3u);
    std::fclose(file);

    // The variable still holds the handle closed above, so the null check shows that a failed
    // opening resets it and does not leave a stale handle for the caller to close again.
    EXPECT_EQ(kvcFile::openFile(at(L"missing"), L"rb", file), -1);
    EXPECT_EQ(file, nullptr);
    EXPECT_EQ(kvcFile::openFile(at(L"f.txt").c_str(), nullptr, file), -1);
}

// A folder succeeds with size 0, so success alone does not prove that the path is a file. The size
// starts at 99 and is 5 before the folder is measured, which shows that both calls write it.
TEST_F(KvFileDisk, GetFileSizeIsMinus2ForMissingPathAndZeroForFolder)
{
    write(L"f.txt", "12345");
    fs::create_directory(kvNarrowFromWide(at(L"folder")));
    std::uint64_t size = 99;
    EXPECT_EQ(kvcFile::getFileSize(at(L"f.txt"), size), 0);
    EXPECT_EQ(size, 5u);
    EXPECT_EQ(kvcFile::getFileSize(at(L"folder"), size), 0);
    EXPECT_EQ(size, 0u);
    EXPECT_EQ(kvcFile::getFileSize(at(L"missing"), size), -2);
    EXPECT_EQ(kvcFile::getFileSize(at(L"missing/deeper"), size), -2);
}

// Asking for 0 bytes still yields a pointer that is not null, so null can stand for "no buffer".
// Freeing null succeeds, which lets callers free without a test of their own.
TEST(KvFileBuffers, AllocateAndFreeBuffersAsAPair)
{
    char* buffer = nullptr;
    EXPECT_TRUE(kvcFile::freeBuffer(buffer));
    EXPECT_EQ(buffer, nullptr);
    ASSERT_TRUE(kvcFile::allocateBuffer(0, buffer));
    EXPECT_NE(buffer, nullptr);
    EXPECT_TRUE(kvcFile::freeBuffer(buffer));
    ASSERT_TRUE(kvcFile::allocateBuffer(64, buffer));
    // Writes the last of the 64 bytes, so a buffer made too small can show up under a memory
    // checker.
    buffer[63] = 'x';
    EXPECT_TRUE(kvcFile::freeBuffer(buffer));
    EXPECT_EQ(buffer, nullptr);
    EXPECT_EQ(kvcFile::loadContentsInZip("any"), -1);
}

// ---- Files above the 32-bit limits, made sparse so that they cost no disk space

TEST_F(KvFileDisk, SizeAndHeadOfFileAbove4GiBAreNotCut)
{
    // 2^32 + 5 = 4294967301, chosen so that the lower 32 bits leave a small, plausible 5 and not
    // an obviously wrong number.
    const std::uint64_t size = (std::uint64_t(1) << 32) + 5;
    {
        // The block ends the stream's life, so "head" is flushed and the file closed before it is
        // resized.
        std::ofstream(kvNarrowFromWide(at(L"huge.bin")), std::ios::binary) << "head";
    }
    fs::resize_file(kvNarrowFromWide(at(L"huge.bin")), size);
    std::uint64_t measured = 0;
    EXPECT_EQ(kvcFile::getFileSize(at(L"huge.bin"), measured), 0);
    EXPECT_EQ(measured, size);

    // Cut to 32 bits the size would be 5, and the head shorter than asked.
    char buffer[16] = {};
    std::uint64_t length = 0;
    EXPECT_EQ(kvcFile::loadFileHead(true, at(L"huge.bin").c_str(), buffer, sizeof buffer, length), 0);
    EXPECT_EQ(length, sizeof buffer);
    EXPECT_EQ(std::string(buffer, 4), "head");
}

// Follows a transfer through the stream seam without keeping its bytes: only the last byte of each
// piece is touched, so a buffer above 2 GiB costs a few pages.
struct CountingStream {
    // Static because the stream functions receive the buffer, the count and the file, with nothing
    // that could carry an object. The fixture must therefore reset both values for each test.
    static std::uint64_t total;
    static std::size_t largestPiece;
    static std::size_t read(void* buffer, std::size_t count, FILE*)
    {
        // Marks the end of the piece. The write function looks for the same mark, and the last
        // byte of the whole buffer is checked through it.
        if (count > 0)
            static_cast<char*>(buffer)[count - 1] = 'z';
        record(count);
        return count;
    }
    static std::size_t write(const void* data, std::size_t count, FILE*)
    {
        // Returning 0 makes the save fail when a piece does not end in the mark. This holds as
        // long as saving cuts the buffer at the same places as loading did; with other piece sizes
        // the last byte would not be a marked one.
        if (count > 0 && static_cast<const char*>(data)[count - 1] != 'z')
            return 0;
        record(count);
        return count;
    }
    static void record(std::size_t count)
    {
        total += count;
        largestPiece = std::max(largestPiece, count);
    }
};
std::uint64_t CountingStream::total = 0;
std::size_t CountingStream::largestPiece = 0;

// Swaps the stream functions of kvcFile for counting ones during a test. They are shared by the
// whole process, so TearDown passes null for both to put the usual ones back before other tests
// read or write files.
class KvFileAbove2GiB : public KvFileDisk {
protected:
    void SetUp() override
    {
        KvFileDisk::SetUp();
        CountingStream::total = 0;
        CountingStream::largestPiece = 0;
        kvcFile::setStreamFunctions(CountingStream::read, CountingStream::write);
    }
    void TearDown() override
    {
        kvcFile::setStreamFunctions(nullptr, nullptr);
        KvFileDisk::TearDown();
    }
};

TEST_F(KvFileAbove2GiB, WholeFileIsReadAndWrittenToItsLastByte)
{
    // 2^31 + 16 = 2147483664 lies just above INT32_MAX, 2147483647. A size kept in a signed 32-bit
    // number would turn negative, and the transfer needs at least two pieces.
    const std::uint64_t size = (std::uint64_t(1) << 31) + 16;
    write(L"big.bin", "");
    fs::resize_file(kvNarrowFromWide(at(L"big.bin")), size);

    char* buffer = nullptr;
    std::uint64_t length = 0;
    ASSERT_EQ(kvcFile::loadFileBytes(true, at(L"big.bin").c_str(), buffer, length), 0);
    EXPECT_EQ(length, size);
    EXPECT_EQ(CountingStream::total, size);
    EXPECT_LE(CountingStream::largestPiece, std::size_t(INT32_MAX));
    // The mark sits in the very last byte, so the final piece was placed at the right offset; the
    // total alone would not show that.
    EXPECT_EQ(buffer[size - 1], 'z');

    // Starts the count again, so that the next total covers the save by itself.
    CountingStream::total = 0;
    EXPECT_EQ(kvcFile::saveFileBytes(true, at(L"out.bin").c_str(), buffer, length), 0);
    EXPECT_EQ(CountingStream::total, size);
    kvcFile::freeBuffer(buffer);
}

TEST_F(KvFileAbove2GiB, ShortTransferIsAFailureNotASuccess)
{
    write(L"f.txt", "abc");
    // Both functions report one byte less than asked, so the three bytes of "abc" come out as two.
    // The fixture's TearDown removes them again.
    kvcFile::setStreamFunctions([](void*, std::size_t count, FILE*) { return count - 1; },
                                [](const void*, std::size_t count, FILE*) { return count - 1; });
    std::string loaded = "kept";
    EXPECT_EQ(kvcFile::loadFile(at(L"f.txt"), loaded, true), -13);
    EXPECT_EQ(loaded, "kept");
    // The buffer already made stays with the caller, with the length that was asked for.
    char* buffer = nullptr;
    std::uint64_t length = 0;
    EXPECT_EQ(kvcFile::loadFileBytes(true, at(L"f.txt").c_str(), buffer, length), -13);
    EXPECT_NE(buffer, nullptr);
    EXPECT_EQ(length, 3u);
    kvcFile::freeBuffer(buffer);
    EXPECT_EQ(kvcFile::saveFile(at(L"g.txt"), "abc", true), -13);
}

// Writes that fail after some bytes, as a full disk does.
std::size_t halfThenFail(const void*, std::size_t count, FILE*)
{
    // Reports half of the piece as written, 500 for one of 1000 bytes, without touching the disk.
    return count / 2;
}

TEST_F(KvFileDisk, ReplaceFileLeavesTheOldFileOrNothingWhenTheWriteFails)
{
    write(L"old.txt", "earlier contents");
    // Null in the first place keeps the usual reading; just the writing is replaced.
    kvcFile::setStreamFunctions(nullptr, halfThenFail);
    const int replaced = kvcFile::replaceFile(at(L"old.txt"), std::string(1000, 'x'));
    const int created = kvcFile::replaceFile(at(L"new.txt"), std::string(1000, 'x'));
    // Put back by hand, as this test runs on KvFileDisk, which sets no stream functions in its
    // SetUp and adds no TearDown to restore them.
    kvcFile::setStreamFunctions(nullptr, nullptr);
    EXPECT_EQ(replaced, -13);
    EXPECT_EQ(created, -13);
    EXPECT_EQ(read(L"old.txt"), "earlier contents");
    EXPECT_FALSE(exists(L"new.txt"));
    // Counts the entries of the folder: "old.txt" is the one that may remain. A temporary file
    // would make it two, under whatever name it was given.
    EXPECT_EQ(std::distance(fs::directory_iterator(nativeFolder_), fs::directory_iterator()), 1)
        << "no temporary file is left";
}

TEST_F(KvFileDisk, ReplaceFileWithCopyPutsTheWholeSourceOrNothingUnderTheFinalName)
{
    using KV::kvnTest::kvNoSystemCopy;
    using KV::kvnTest::kvSystemRead;
    using KV::kvnTest::kvSystemWrite;
    // 3 MiB, so that the copy takes more than one piece. With a source that fits into one, the
    // change on the second call would come too late to disturb anything.
    const std::string bytes(3 << 20, 'c');
    const std::string sourcePath = kvNarrowFromWide(at(L"source.bin"));
    // Shared by the hooks of all cases through a reference, so it has to be set back to 0 before
    // each copy.
    int calls = 0;
    // Each change comes after the first piece has been copied.
    const auto onSecondRead = [&calls](std::function<void()> change) {
        return [&calls, change](int descriptor, void* buffer, std::size_t length) {
            if (++calls == 2)
                change();
            return kvSystemRead(descriptor, buffer, length);
        };
    };
    struct Case {
        const char* name;
        KV::kvnPlatform::kvCopyCalls calls;
        int result;
        bool sourceFailed;
        // 0 for the shrinking source: the file simply ends early, and no system call has failed
        // that could leave a code.
        int errorCode; // of a failure
    };
    // A source that grows is a success: the copy holds the size measured at opening, and the added
    // "more" is left out. One that shrinks cannot fill that size and fails. sourceFailed tells the
    // sides apart: true when reading went wrong, false when the destination's descriptor was
    // closed.
    const Case cases[] = {
        {"the source grows",
         {kvNoSystemCopy, onSecondRead([&] { std::ofstream(sourcePath, std::ios::app) << "more"; }), {}},
         0,
         false,
         0},
        {"the source shrinks",
         {kvNoSystemCopy, onSecondRead([&] { fs::resize_file(sourcePath, 1000); }), {}},
         -13,
         true,
         0},
        {"a read fails",
         {kvNoSystemCopy,
          [&calls](int descriptor, void* buffer, std::size_t length) {
              if (++calls == 1)
                  return kvSystemRead(descriptor, buffer, length);
              errno = EIO;
              return -1L;
          },
          {}},
         -13,
         true,
         EIO},
        {"the destination's descriptor is closed",
         {kvNoSystemCopy,
          {},
          [&calls](int descriptor, const void* data, std::size_t length) {
              if (++calls == 2)
                  ::close(descriptor);
              return kvSystemWrite(descriptor, data, length);
          }},
         -13,
         false,
         EBADF},
    };
    // Runs the table twice, since a failure has two right outcomes: no copy at all, or the earlier
    // copy with its old contents.
    for (const bool earlierCopy : {false, true}) {
        for (const Case& testCase : cases) {
            const std::string name = std::string(testCase.name) + (earlierCopy ? ", over an earlier copy" : "");
            fs::remove(kvNarrowFromWide(at(L"copy.bin")));
            if (earlierCopy)
                write(L"copy.bin", "earlier");
            write(L"source.bin", bytes);
            calls = 0;
            bool sourceFailed = false;
            {
                // The hooks are in force for this block alone, so the reading and counting below
                // runs without them.
                const KV::kvnTest::kvcCopyCallsScope scope(testCase.calls);
                EXPECT_EQ(copyWhole(at(L"source.bin"), at(L"copy.bin"), sourceFailed), testCase.result) << name;
            }
            if (testCase.result != 0) {
                EXPECT_EQ(KV::kvnPlatform::kvLastError(), testCase.errorCode) << name;
            }
            EXPECT_EQ(sourceFailed, testCase.sourceFailed) << name;
            // Compares inside EXPECT_TRUE, so that a mismatch prints the case's name and not 3 MiB
            // of contents.
            EXPECT_TRUE(read(L"copy.bin") == (testCase.result == 0 ? bytes : earlierCopy ? "earlier" : "")) << name;
            EXPECT_EQ(exists(L"copy.bin"), testCase.result == 0 || earlierCopy) << name;
            // Source and copy make 2 entries. A failure with no earlier copy leaves 2 - 1 = 1, the
            // source.
            EXPECT_EQ(std::distance(fs::directory_iterator(nativeFolder_), fs::directory_iterator()),
                      2 - (testCase.result != 0 && !earlierCopy))
                << name << ": no temporary file is left";
        }
    }
    // A file of the system's own measures 0 bytes and holds text.
    bool sourceFailed = false;
    // Here the measured size is 0 though text follows. It must be reported as a failure of the
    // source and not pass as a finished copy of an empty file.
    EXPECT_EQ(copyWhole(L"/proc/version", at(L"copy.bin"), sourceFailed), -13);
    EXPECT_TRUE(sourceFailed);
}

TEST_F(KvFileDisk, ReplaceFileWithCopyOnAFullFileSystemLeavesNothingBehind)
{
    const fs::path small = nativeFolder_ / "small";
    fs::create_directory(small);
    // Mounting needs rights that an ordinary test run lacks, so without them the test is skipped
    // and does not fail.
    if (std::system(("mount -t tmpfs -o size=4m tmpfs '" + small.string() + "' 2>/dev/null").c_str()) != 0)
        GTEST_SKIP() << "no small file system can be mounted here (root only)";
    // Within one file system the system copies, and its failure goes to the buffer, which fails too.
    write(L"small/source.bin", std::string(3 << 20, 's'));
    // Starts as true, so that the check for false below shows that the call has set it.
    bool sourceFailed = true;
    const int result = copyWhole(at(L"small/source.bin"), at(L"small/copy.bin"), sourceFailed);
    // Fetched right after the copy, before listing the folder and starting umount, which might
    // replace the last error.
    const int errorCode = KV::kvnPlatform::kvLastError();
    // Counted while the small file system is still mounted; after umount the folder shows the
    // empty one underneath.
    const auto entries = std::distance(fs::directory_iterator(small), fs::directory_iterator());
    // Unmounts before the results are judged and before the temporary folder is removed, which
    // would fail on a folder that is still a mount point.
    EXPECT_EQ(std::system(("umount '" + small.string() + "'").c_str()), 0);
    EXPECT_EQ(result, -13);
    EXPECT_FALSE(sourceFailed);
    EXPECT_TRUE(KV::kvnPlatform::kvIsErrorCondition(errorCode, KV::kvnPlatform::kvErrorCondition::noSpace));
    EXPECT_EQ(entries, 1) << "neither the copy nor a temporary file is left";
}

// The new file takes over the name, so a link is replaced and its target keeps "target", and a
// pipe is replaced without waiting for a reader. A folder is not replaced and gives -2, while a
// missing parent folder gives -8.
TEST_F(KvFileDisk, ReplaceFileReplacesLinksAndPipesWithoutOpeningThem)
{
    write(L"target.txt", "target");
    fs::create_symlink(kvNarrowFromWide(at(L"target.txt")), kvNarrowFromWide(at(L"link.txt")));
    ASSERT_EQ(0, std::system(("mkfifo " + kvNarrowFromWide(at(L"pipe"))).c_str()));
    for (const wchar_t* name : {L"link.txt", L"pipe", L"plain.txt"}) {
        EXPECT_EQ(kvcFile::replaceFile(at(name), "new"), 0) << kvNarrowFromWide(name);
        // The status is taken without following links; otherwise a link left in place would pass
        // as the regular file it points at.
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(kvNarrowFromWide(at(name))))) << kvNarrowFromWide(name);
        EXPECT_EQ(read(name), "new");
    }
    EXPECT_EQ(read(L"target.txt"), "target");
    fs::create_directory(kvNarrowFromWide(at(L"folder")));
    EXPECT_EQ(kvcFile::replaceFile(at(L"folder"), "new"), -2);
    EXPECT_EQ(kvcFile::replaceFile(at(L"missing/x.txt"), "new"), -8);
    // The five entries are "target.txt", "link.txt", "pipe", "plain.txt" and "folder". A sixth
    // would be a temporary file left by one of the two failed calls.
    EXPECT_EQ(std::distance(fs::directory_iterator(nativeFolder_), fs::directory_iterator()), 5);
}

// Copying differs from replaceFile here: a pipe or device as the destination is refused, not
// replaced. Opening a pipe for writing would wait until someone reads from it.
TEST_F(KvFileDisk, CopyOntoANamedPipeOrDeviceIsRefusedWithoutWaiting)
{
    write(L"src.txt", "bytes");
    ASSERT_EQ(0, std::system(("mkfifo " + kvNarrowFromWide(at(L"pipe"))).c_str()));
    EXPECT_EQ(kvcFile::copyFile(at(L"src.txt"), at(L"pipe")), -2);
    EXPECT_EQ(kvcFile::copyPath(at(L"src.txt"), at(L"pipe")), -2);
    EXPECT_EQ(kvcFile::copyFile(at(L"src.txt"), L"/dev/null"), -2);
}

// ---- Folder trees

TEST_F(KvFileDisk, CreateFolderTreeMakesEveryMissingParentAndAcceptsExistingFolder)
{
    // The first path makes "a", "a/b" and "a/b/c", with both separators in one path. The others
    // exist by then, the last since SetUp, and must succeed without change.
    for (const std::wstring& folder : {at(L"a/b\\c"), at(L"a/b\\c/"), at(L"a"), folder_}) {
        EXPECT_EQ(kvcFile::createFolderTree(folder), 0) << kvNarrowFromWide(folder);
        EXPECT_TRUE(kvcFile::isFolder(folder)) << kvNarrowFromWide(folder);
    }
}

// A file in the way fails both as the last part and as a parent, and is not removed to make room.
// createParentFolders passes the same code on.
TEST_F(KvFileDisk, CreateFolderTreeFailsWhenFileStandsThere)
{
    write(L"file", "keep");
    EXPECT_EQ(kvcFile::createFolderTree(at(L"file")), -2);
    EXPECT_EQ(kvcFile::createFolderTree(at(L"file/sub")), -2);
    EXPECT_EQ(read(L"file"), "keep");
    EXPECT_EQ(kvcFile::createParentFolders(at(L"file/sub/x.txt")), -2);
}

TEST_F(KvFileDisk, CreateFolderTreeOfRelativePathCreatesUnderCurrentFolder)
{
    const fs::path previous = fs::current_path();
    fs::current_path(nativeFolder_);
    const int result = kvcFile::createFolderTree(L"rel\\tree");
    // The current folder belongs to the whole process, so it goes back before anything is checked.
    // Later tests build their expected paths from it, and this one is about to be removed.
    fs::current_path(previous);
    EXPECT_EQ(result, 0);
    EXPECT_TRUE(kvcFile::isFolder(at(L"rel/tree")));
}

TEST_F(KvFileDisk, DeletePathRemovesFileAndWholeTreeGivenWithTrailingSeparator)
{
    write(L"f.txt", "x");
    write(L"tree/sub/deep/g.txt", "y");
    // The link is made before its target exists, which is allowed; the next line creates "outside"
    // behind it.
    fs::create_directory_symlink(kvNarrowFromWide(at(L"outside")), kvNarrowFromWide(at(L"tree/link")));
    write(L"outside/kept.txt", "z");

    EXPECT_EQ(kvcFile::deletePath(at(L"f.txt")), 0);
    EXPECT_FALSE(exists(L"f.txt"));
    EXPECT_EQ(kvcFile::deletePath(at(L"tree\\")), 0);
    EXPECT_FALSE(exists(L"tree"));
    // The link went, not what it pointed at.
    EXPECT_EQ(read(L"outside/kept.txt"), "z");
    // A missing path is a failure with -2, so a caller who just wants the path gone has to allow
    // for that code.
    EXPECT_EQ(kvcFile::deletePath(at(L"missing")), -2);
}

TEST_F(KvFileDisk, DeletePathRefusesEmptyPath)
{
    // A lone separator reduces to the same empty path once its trailing separator is dropped.
    EXPECT_EQ(kvcFile::deletePath(L""), -8);
    EXPECT_EQ(kvcFile::deletePath(static_cast<const wchar_t*>(nullptr)), -8);
}

// The dots are resolved before the path is judged, so these spellings count as "/". The expected
// code is -8 and not the -2 of a missing path, which shows that the refusal comes from the path
// itself and not from a failed deletion.
TEST_F(KvFileDisk, DeletePathRefusesPathsThatResolveToTheRoot)
{
    // Spelled through a folder that does not exist, so that even a wrong answer deletes nothing.
    for (const wchar_t* root : {L"/kvNoSuchFolder/..", L"\\kvNoSuchFolder\\..\\", L"/kvNoSuchFolder/../."})
        EXPECT_EQ(kvcFile::deletePath(root), -8) << kvNarrowFromWide(root);
}

// "tree/sub/.." names "tree", so "keep.txt" must go as well as "sub". The tree is built again for
// each spelling, because the one before has deleted it.
TEST_F(KvFileDisk, DeletePathEndingInDotsDeletesTheFolderItNames)
{
    for (const std::wstring& spelling : {at(L"tree/sub/.."), at(L"tree/."), at(L"tree\\sub\\..\\")}) {
        write(L"tree/keep.txt", "k");
        write(L"tree/sub/x.txt", "x");
        EXPECT_EQ(kvcFile::deletePath(spelling), 0) << kvNarrowFromWide(spelling);
        EXPECT_FALSE(exists(L"tree")) << kvNarrowFromWide(spelling);
    }
}

// "*" is an ordinary character in a file name here. The call looks for a file called "*.txt",
// finds none and gives -2, and "a.txt" stays.
TEST_F(KvFileDisk, DeletePathTakesWildcardsLiterally)
{
    write(L"a.txt", "x");
    EXPECT_EQ(kvcFile::deletePath(at(L"*.txt")), -2);
    EXPECT_TRUE(exists(L"a.txt"));
}

// ---- Copy

TEST_F(KvFileDisk, CopyFileOverwritesAndNeedsExistingDestinationFolder)
{
    write(L"src.txt", "new");
    write(L"dst.txt", "old content");
    EXPECT_EQ(kvcFile::copyFile(at(L"src.txt"), at(L"dst.txt")), 0);
    EXPECT_EQ(read(L"dst.txt"), "new");
    // copyFile makes no folders, in contrast to copyPath with a destination ending in a separator.
    EXPECT_EQ(kvcFile::copyFile(at(L"src.txt"), at(L"missing/dst.txt")), -2);
    // Copying a file onto itself has to be refused before the destination is opened for writing,
    // or the source would be emptied and its contents lost.
    EXPECT_EQ(kvcFile::copyFile(at(L"src.txt"), at(L"src.txt")), -2);
    EXPECT_EQ(read(L"src.txt"), "new");
    EXPECT_EQ(kvcFile::copyFile(nullptr, at(L"x").c_str()), -8);
    EXPECT_EQ(kvcFile::copyFile(at(L"src.txt").c_str(), nullptr), -8);
}

// A final separator makes the destination a folder: it is created with its parents and the
// source's own name is added. Without one the last part is the new file name, so "out/renamed.txt"
// does not become a folder.
TEST_F(KvFileDisk, CopyPathOfFileIntoFolderFormCreatesFolderAndKeepsName)
{
    write(L"src.txt", "data");
    EXPECT_EQ(kvcFile::copyPath(at(L"src.txt"), at(L"out/deeper\\")), 0);
    EXPECT_EQ(read(L"out/deeper/src.txt"), "data");
    EXPECT_EQ(kvcFile::copyPath(at(L"src.txt"), at(L"out/renamed.txt")), 0);
    EXPECT_EQ(read(L"out/renamed.txt"), "data");
}

TEST_F(KvFileDisk, CopyPathRefusesBadSourceOrDestination)
{
    write(L"src.txt", "data");
    fs::create_directory(kvNarrowFromWide(at(L"folder")));
    EXPECT_EQ(kvcFile::copyPath(at(L"src.txt"), L""), -8);
    EXPECT_EQ(kvcFile::copyPath(at(L"folder"), L""), -8);
    // A folder as the source needs a destination with a separator in it; a bare name is refused
    // with the same code as an empty one.
    EXPECT_EQ(kvcFile::copyPath(at(L"folder"), L"noseparator"), -8);
    EXPECT_EQ(kvcFile::copyPath(at(L"missing"), at(L"out/")), -8);
    // A source that does not exist is noticed before the destination folder is made, so the
    // refused call leaves no empty "out" behind.
    EXPECT_FALSE(exists(L"out"));
    // A file cannot replace a folder.
    EXPECT_EQ(kvcFile::copyPath(at(L"src.txt"), at(L"folder")), -2);
    EXPECT_TRUE(kvcFile::isFolder(at(L"folder")));
}

// The contents of the source go directly into the destination, so "src/a.txt" becomes "dst/a.txt"
// and not "dst/src/a.txt". The trees are merged: equal names are overwritten, "other.txt" stays,
// and empty folders are made too. A missing destination is created.
TEST_F(KvFileDisk, CopyPathReproducesTreeAtEveryDepthAndOverwrites)
{
    write(L"src/a.txt", "a");
    write(L"src/sub/b.txt", "b");
    write(L"src/sub/deeper/c.txt", "c");
    fs::create_directory(kvNarrowFromWide(at(L"src/emptyfolder")));
    write(L"dst/a.txt", "old");
    write(L"dst/other.txt", "stays");

    EXPECT_EQ(kvcFile::copyPath(at(L"src"), at(L"dst")), 0);
    EXPECT_EQ(read(L"dst/a.txt"), "a");
    EXPECT_EQ(read(L"dst/sub/b.txt"), "b");
    EXPECT_EQ(read(L"dst/sub/deeper/c.txt"), "c");
    EXPECT_TRUE(kvcFile::isFolder(at(L"dst/emptyfolder")));
    EXPECT_EQ(read(L"dst/other.txt"), "stays");

    EXPECT_EQ(kvcFile::copyPath(at(L"src\\"), at(L"fresh/")), 0);
    EXPECT_EQ(read(L"fresh/sub/deeper/c.txt"), "c");
}

TEST_F(KvFileDisk, CopyPathRefusesDestinationInsideSource)
{
    write(L"src/a.txt", "a");
    write(L"src/sub/b.txt", "b");
    fs::create_directory_symlink(kvNarrowFromWide(at(L"src")), kvNarrowFromWide(at(L"alias")));
    fs::create_directory_symlink(kvNarrowFromWide(at(L"src/sub")), kvNarrowFromWide(at(L"aliasOfSub")));
    // Comparing texts would not be enough. "src/../src/x" gets back inside through dots,
    // "alias/inner" through a link to the source, and "aliasOfSub/inner/deeper" through a link to
    // a folder below it, with a part that does not exist yet. A copy into its own source could
    // keep finding the files it has just written.
    for (const std::wstring& destination :
         {at(L"src"), at(L"src/"), at(L"src/inner"), at(L"src\\inner\\deeper\\"), at(L"src/../src/x"),
          at(L"alias/inner"), at(L"aliasOfSub/inner/deeper")}) {
        EXPECT_EQ(kvcFile::copyPath(at(L"src"), destination), -8) << kvNarrowFromWide(destination);
    }
    // The refusal must come before the first folder is created, whichever way the destination was
    // spelled.
    EXPECT_FALSE(exists(L"src/inner"));
    EXPECT_FALSE(exists(L"src/x"));
    EXPECT_FALSE(exists(L"src/sub/inner"));
    // A sibling whose name merely begins like the source is outside it.
    EXPECT_EQ(kvcFile::copyPath(at(L"src"), at(L"src2")), 0);
    EXPECT_EQ(read(L"src2/a.txt"), "a");
}

// Links to files are followed and their contents copied, so "fileLink.txt" arrives as "t". Links
// to folders inside the tree are left out, and the copy still counts as a success. Given as the
// source itself, such a link is refused with -8.
TEST_F(KvFileDisk, CopyPathDoesNotDescendIntoLinksToFolders)
{
    write(L"src/a.txt", "a");
    write(L"target/t.txt", "t");
    fs::create_directory_symlink(kvNarrowFromWide(at(L"target")), kvNarrowFromWide(at(L"src/linkToTarget")));
    // A link that leads back up would otherwise copy forever.
    fs::create_directory_symlink(kvNarrowFromWide(at(L"src")), kvNarrowFromWide(at(L"src/loop")));
    fs::create_symlink(kvNarrowFromWide(at(L"target/t.txt")), kvNarrowFromWide(at(L"src/fileLink.txt")));

    EXPECT_EQ(kvcFile::copyPath(at(L"src"), at(L"dst")), 0);
    EXPECT_EQ(read(L"dst/a.txt"), "a");
    EXPECT_EQ(read(L"dst/fileLink.txt"), "t");
    EXPECT_FALSE(exists(L"dst/linkToTarget"));
    EXPECT_FALSE(exists(L"dst/loop"));

    EXPECT_EQ(kvcFile::copyPath(at(L"src/linkToTarget"), at(L"dst2")), -8);
    EXPECT_FALSE(exists(L"dst2"));
}

// ---- Log lines of failures

class CapturingListener : public KV::kvcLogListener {
public:
    // Narrow and wide records end up in one list as wide text, in the order they came, so a test
    // need not know which kind a failure logs.
    void writeRecord(const KV::kvcLogRecord& record) override { lines_.push_back(kvWideFromNarrow(record.message)); }
    void writeRecord(const KV::kvcLogRecordWide& record) override { lines_.push_back(record.message); }
    void writeText(const std::string&) override {}
    void writeText(const std::wstring&) override {}
    std::vector<std::wstring> lines_;
};

// Puts a log manager of its own in place of the current one, with the capturing listener attached,
// and restores the previous one in TearDown. This has to happen before the fixture is destroyed,
// or later log calls would reach a manager that is gone.
class KvFileLogged : public KvFileDisk {
protected:
    void SetUp() override
    {
        KvFileDisk::SetUp();
        manager_.addLogListener(&sink_);
        // Set after the listener was added, so that no record can reach the manager while nobody
        // is listening.
        previous_ = KV::kvSetLogManager(&manager_);
    }
    void TearDown() override
    {
        KV::kvSetLogManager(previous_);
        KvFileDisk::TearDown();
    }
    // The one line logged since the last call, or "" when none was.
    std::wstring takeLine()
    {
        // More than one line also yields an empty string, which the expectation below then
        // reports. The list is cleared so that the next call sees new lines alone.
        const std::wstring line = sink_.lines_.size() == 1 ? sink_.lines_[0] : std::wstring();
        EXPECT_LE(sink_.lines_.size(), 1u);
        sink_.lines_.clear();
        return line;
    }
    // Declared before the manager that keeps a pointer to it. Members are destroyed in reverse
    // order, so the listener outlives the manager.
    CapturingListener sink_;
    KV::kvcLogManager manager_;
    KV::kvcLogManager* previous_ = nullptr;
};

// Checks the line together with the code, one call at a time: takeLine must follow each call, or
// two failures would be counted together. Refused parameters name the parameter and its value,
// failed operations name a call.
TEST_F(KvFileLogged, FailuresLogTheirCallOrParameter)
{
    write(L"src.txt", "x");
    fs::create_directory(kvNarrowFromWide(at(L"folder")));
    std::uint64_t size = 0;

    EXPECT_EQ(kvcFile::copyPath(at(L"src.txt"), L""), -8);
    EXPECT_EQ(takeLine(), L"Invalid parameter (dst): ");
    EXPECT_EQ(kvcFile::copyPath(at(L"missing"), at(L"out/")), -8);
    EXPECT_EQ(takeLine(), L"Invalid parameter (src): " + at(L"missing"));
    EXPECT_EQ(kvcFile::copyPath(at(L"src.txt"), at(L"folder")), -2);
    // rfind with position 0 tests whether the line starts with this text. What follows the bracket
    // is left open, as it depends on the failure.
    EXPECT_EQ(takeLine().rfind(L"system call failed: CopyFile [", 0), 0u);
    EXPECT_EQ(kvcFile::createFolderTree(at(L"src.txt")), -2);
    EXPECT_EQ(takeLine().rfind(L"system call failed: SHCreateDirectoryEx [", 0), 0u);
    EXPECT_EQ(kvcFile::deletePath(at(L"missing")), -2);
    EXPECT_EQ(takeLine().rfind(L"system call failed: SHFileOperation [", 0), 0u);
    EXPECT_EQ(kvcFile::loadContentsInZip(""), -1);
    EXPECT_EQ(takeLine(), L"kvcFile::loadContentsInZip isn't supported in this configuration build.");

    EXPECT_EQ(kvcFile::copyFile(nullptr, at(L"x").c_str()), -8);
    EXPECT_EQ(takeLine(), L"Invalid parameter");

    // A missing file is an answer, not a failure worth a line; any other failure is logged.
    EXPECT_EQ(kvcFile::getFileSize(at(L"missing"), size), -2);
    EXPECT_EQ(takeLine(), L"");
    // A link that points at itself exists but cannot be resolved. The result is the same -2 as for
    // a missing file, so the logged line is what tells the two apart.
    fs::create_symlink(kvNarrowFromWide(at(L"loop")), kvNarrowFromWide(at(L"loop")));
    EXPECT_EQ(kvcFile::getFileSize(at(L"loop"), size), -2);
    EXPECT_EQ(takeLine().rfind(L"system call failed: GetFileAttributesEx [", 0), 0u);
}

TEST_F(KvFileLogged, FolderThatCannotBeMadeForACopyIsNamed)
{
    write(L"src.txt", "x");
    EXPECT_EQ(kvcFile::copyPath(at(L"src.txt"), at(L"src.txt/sub/")), -2);
    // Two lines are expected here, first from the attempt to make the folder and then from the
    // copy that needed it. takeLine accepts one at most, so the list is read directly. The ASSERT
    // stops the test before it indexes a list that is too short.
    ASSERT_EQ(sink_.lines_.size(), 2u);
    EXPECT_EQ(sink_.lines_[0].rfind(L"system call failed: SHCreateDirectoryEx [", 0), 0u);
    EXPECT_EQ(sink_.lines_[1], L"Failed to create directory: " + at(L"src.txt/sub/"));
}

} // namespace
