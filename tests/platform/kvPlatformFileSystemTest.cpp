// Status, folder creation and removal, copy, rename and the recursive delete.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cwchar>

#include "kvPlatformTestFolder.h"
#include "platform/kvPlatformEnvironment.h"
#include "platform/kvPlatformError.h"
#include "platform/kvPlatformFileSystem.h"

using namespace KV::kvnPlatform;
namespace fs = std::filesystem;
using FileSystem = KV::kvnTest::kvcTempFolderTest;

// Exercises status queries, folder creation, removal, copying and renaming on real entries in a
// temporary folder. The calls under test take wide paths, while the setup and most checks go
// through std::filesystem or the fixture's helpers, so results are judged independently. Failures
// are checked in two steps: the call returns false, then the last error is matched against a named
// condition. That error must be read before another platform call can replace it.
TEST_F(FileSystem, StatusTellsFilesFoldersAndLinksToFolders)
{
    writeFile("file.txt", "12345");
    fs::create_directory(native("folder"));
    fs::create_directory_symlink(native("folder"), native("linkToFolder"));
    fs::create_symlink(native("gone"), native("dangling"));

    kvFileStatus status;
    ASSERT_TRUE(kvQueryFileStatus(path(L"file.txt"), status));
    EXPECT_FALSE(status.isFolder);
    EXPECT_TRUE(status.isRegularFile);
    EXPECT_EQ(5, status.size);
    // A device exists but is neither a folder nor a regular file, so the two flags are not
    // opposites.
    ASSERT_TRUE(kvQueryFileStatus(L"/dev/null", status));
    EXPECT_FALSE(status.isFolder);
    EXPECT_FALSE(status.isRegularFile);
    // A backslash counts as a separator, and a trailing one is accepted.
    ASSERT_TRUE(kvQueryFileStatus(path(L"folder\\"), status));
    EXPECT_TRUE(status.isFolder);
    EXPECT_EQ(0, status.size);
    // Status follows the link and describes its target, which is why the dangling link below
    // counts as not found.
    ASSERT_TRUE(kvQueryFileStatus(path(L"linkToFolder"), status));
    EXPECT_TRUE(status.isFolder);

    EXPECT_FALSE(kvQueryFileStatus(path(L"dangling"), status));
    EXPECT_TRUE(kvIsErrorCondition(kvLastError(), kvErrorCondition::notFound));
    // A file standing where a folder is needed gives pathNotFound, the wider condition that also
    // covers ENOTDIR.
    EXPECT_FALSE(kvQueryFileStatus(path(L"file.txt/below"), status));
    EXPECT_TRUE(kvIsErrorCondition(kvLastError(), kvErrorCondition::pathNotFound));
    EXPECT_FALSE(kvQueryFileStatus(L"", status));
}

TEST_F(FileSystem, ReadOnlyMeansTheOwnerWriteBitIsClear)
{
    writeFile("file.txt", "x");
    fs::create_directory(native("folder"));
    kvFileStatus status;
    ASSERT_TRUE(kvQueryFileStatus(path(L"file.txt"), status));
    EXPECT_FALSE(status.isReadOnly);

    // Group and others may still write: only the owner's bit counts, also for root.
    fs::permissions(native("file.txt"), fs::perms::owner_read | fs::perms::group_write | fs::perms::others_write);
    // Read and search permission without write; the read-only rule is the same for folders as for
    // files.
    fs::permissions(native("folder"), fs::perms::owner_read | fs::perms::owner_exec);
    ASSERT_TRUE(kvQueryFileStatus(path(L"file.txt"), status));
    EXPECT_TRUE(status.isReadOnly);
    ASSERT_TRUE(kvQueryFileStatus(path(L"folder"), status));
    EXPECT_TRUE(status.isReadOnly);
}

TEST_F(FileSystem, CreateFolderTreeMakesEveryMissingParent)
{
    // Both separators and a trailing one are mixed on purpose; three levels must come from one
    // call.
    ASSERT_TRUE(kvCreateFolderTree(path(L"a\\b/c/")));
    EXPECT_TRUE(fs::is_directory(native("a/b/c")));
    // An existing tree counts as success here, whereas creating a single existing folder fails in
    // the next check.
    EXPECT_TRUE(kvCreateFolderTree(path(L"a/b")));
    EXPECT_FALSE(kvCreateFolder(path(L"a")));
    EXPECT_TRUE(kvIsErrorCondition(kvLastError(), kvErrorCondition::alreadyExists));
    EXPECT_TRUE(kvCreateFolder(path(L"a/d/")));
    EXPECT_TRUE(fs::is_directory(native("a/d")));
}

TEST_F(FileSystem, CreateFolderTreeFailsWhereAFileStands)
{
    writeFile("file", "x");
    // The outcome depends on where the file stands: as the last part of the path it gives
    // alreadyExists, as a parent it gives notFolder.
    EXPECT_FALSE(kvCreateFolderTree(path(L"file")));
    EXPECT_TRUE(kvIsErrorCondition(kvLastError(), kvErrorCondition::alreadyExists));
    EXPECT_FALSE(kvCreateFolderTree(path(L"file/sub")));
    EXPECT_TRUE(kvIsErrorCondition(kvLastError(), kvErrorCondition::notFolder));
    EXPECT_FALSE(kvCreateFolderTree(L""));
}

TEST_F(FileSystem, RemoveFolderAndFileTakeOneEntryEach)
{
    writeFile("full/file", "x");
    EXPECT_FALSE(kvRemoveFolder(path(L"full")));
    EXPECT_TRUE(kvIsErrorCondition(kvLastError(), kvErrorCondition::folderNotEmpty));
    // Removing a file refuses a folder, so the entry inside it is still there for the next call to
    // remove.
    EXPECT_FALSE(kvRemoveFile(path(L"full")));
    EXPECT_TRUE(kvRemoveFile(path(L"full/file")));
    EXPECT_TRUE(kvRemoveFolder(path(L"full")));
    EXPECT_FALSE(fs::exists(native("full")));
}

TEST_F(FileSystem, DeleteTreeRemovesFoldersAndFilesAtEveryDepth)
{
    writeFile("tree/a.txt", "a");
    writeFile("tree/sub/deeper/b.txt", "b");
    fs::create_directory(native("tree/empty"));
    ASSERT_TRUE(kvDeleteTree(path(L"tree\\")));
    EXPECT_FALSE(fs::exists(native("tree")));
    writeFile("single.txt", "x");
    // The root of the delete may be a plain file as well as a folder.
    ASSERT_TRUE(kvDeleteTree(path(L"single.txt")));
    EXPECT_FALSE(fs::exists(native("single.txt")));
}

TEST_F(FileSystem, DeleteTreeRemovesLinksWithoutFollowingThem)
{
    writeFile("outside/keep.txt", "keep");
    writeFile("tree/a.txt", "a");
    // One link lies inside the tree and the other is itself the path to delete; in both cases the
    // link goes and its target stays.
    fs::create_directory_symlink(native("outside"), native("tree/link"));
    fs::create_directory_symlink(native("outside"), native("topLink"));
    ASSERT_TRUE(kvDeleteTree(path(L"tree")));
    ASSERT_TRUE(kvDeleteTree(path(L"topLink")));
    EXPECT_FALSE(fs::exists(native("tree")));
    // is_symlink looks at the link itself, so it would notice a leftover link whatever became of
    // the target.
    EXPECT_FALSE(fs::is_symlink(native("topLink")));
    // Following either link would have deleted this file.
    EXPECT_EQ("keep", readFile("outside/keep.txt"));
}

TEST_F(FileSystem, DeleteTreeTakesWildcardsLiterally)
{
    writeFile("files/a.txt", "a");
    writeFile("files/b.txt", "b");
    // No entry is named with a star yet, so the literal lookup fails and both files survive.
    EXPECT_FALSE(kvDeleteTree(path(L"files/*")));
    EXPECT_TRUE(kvIsErrorCondition(kvLastError(), kvErrorCondition::notFound));
    EXPECT_FALSE(kvDeleteTree(path(L"files/?.txt")));
    EXPECT_TRUE(fs::exists(native("files/a.txt")));
    EXPECT_TRUE(fs::exists(native("files/b.txt")));
    // A star is a legal file name character here. With such a file present the same call succeeds
    // and takes that one entry, not its neighbours.
    writeFile("files/*", "star");
    ASSERT_TRUE(kvDeleteTree(path(L"files/*")));
    EXPECT_FALSE(fs::exists(native("files/*")));
    EXPECT_TRUE(fs::exists(native("files/a.txt")));
}

TEST_F(FileSystem, DeleteTreeOfAMissingPathFails)
{
    EXPECT_FALSE(kvDeleteTree(path(L"missing")));
    EXPECT_TRUE(kvIsErrorCondition(kvLastError(), kvErrorCondition::notFound));
    EXPECT_FALSE(kvDeleteTree(L""));
}

TEST_F(FileSystem, CopyFileReplacesTheDestinationAndKeepsPermissions)
{
    // The explicit length keeps the bytes after the embedded zero; without it the string would end
    // after one character. The line ending shows that nothing is translated.
    writeFile("source.bin", std::string("a\0b\r\n", 5));
    // Longer than the source, so a copy that did not shorten the old contents would leave a tail.
    writeFile("destination.bin", "much longer old contents");
    // No write permission for the owner, and execute set: a mode that a newly created file would
    // not get by default.
    fs::permissions(native("source.bin"), fs::perms::owner_read | fs::perms::owner_exec);
    ASSERT_TRUE(kvCopyFile(path(L"source.bin"), path(L"destination.bin"), true));
    EXPECT_EQ(std::string("a\0b\r\n", 5), readFile("destination.bin"));
    EXPECT_EQ(fs::status(native("source.bin")).permissions(), fs::status(native("destination.bin")).permissions());
    // Forbidding overwriting does not matter when the destination is new.
    ASSERT_TRUE(kvCopyFile(path(L"source.bin"), path(L"new.bin"), false));
    EXPECT_EQ(5u, fs::file_size(native("new.bin")));
}

TEST_F(FileSystem, CopyFileRefusesWhatItCannotCopySafely)
{
    writeFile("source.bin", "source");
    writeFile("existing.bin", "existing");
    fs::create_directory(native("folder"));
    fs::create_symlink(native("source.bin"), native("linkToSource"));
    // The standard filesystem library has no call to make a pipe, hence the shell command; a
    // nonzero result ends the test before the pipe is used.
    ASSERT_EQ(0, std::system(("mkfifo " + native("pipe").string()).c_str()));
    struct Case {
        std::wstring source;
        std::wstring destination;
        bool overwrite;
        kvErrorCondition condition;
    };
    // Copying a file onto itself is refused by identity, not by spelling: the link names the same
    // file, and emptying the destination would destroy the source. A missing destination folder
    // gives pathNotFound, while a missing source gives notFound.
    const Case cases[] = {
        {path(L"missing"), path(L"x"), true, kvErrorCondition::notFound},
        {path(L"folder"), path(L"x"), true, kvErrorCondition::isFolder},
        {path(L"source.bin"), path(L"folder"), true, kvErrorCondition::isFolder},
        {path(L"source.bin"), path(L"nofolder/x"), true, kvErrorCondition::pathNotFound},
        {path(L"source.bin"), path(L"existing.bin"), false, kvErrorCondition::alreadyExists},
        {path(L"source.bin"), path(L"source.bin"), true, kvErrorCondition::invalidArgument},
        {path(L"source.bin"), path(L"linkToSource"), true, kvErrorCondition::invalidArgument},
        {L"", path(L"x"), true, kvErrorCondition::invalidArgument},
        // Opening a pipe for writing would wait for a reader; a device is no file.
        {path(L"source.bin"), path(L"pipe"), true, kvErrorCondition::notRegularFile},
        {path(L"source.bin"), L"/dev/null", true, kvErrorCondition::notRegularFile},
    };
    for (const Case& testCase : cases) {
        EXPECT_FALSE(kvCopyFile(testCase.source, testCase.destination, testCase.overwrite));
        EXPECT_TRUE(kvIsErrorCondition(kvLastError(), testCase.condition)) << kvLastError();
    }
    // Refusals have to come before anything is written, so both files keep their contents and the
    // name x, used by several cases, never appears.
    EXPECT_EQ("source", readFile("source.bin"));
    EXPECT_EQ("existing", readFile("existing.bin"));
    EXPECT_FALSE(fs::exists(native("x")));
}

TEST_F(FileSystem, CopyFileThatFailsHalfWayLeavesNoDestination)
{
    // A regular file whose first read fails: nothing of this process is mapped at address 0.
    const std::wstring unreadable = L"/proc/self/mem";
    writeFile("existing.bin", "old");
    // Runs once over an existing file and once over a new name.
    for (const wchar_t* destination : {L"existing.bin", L"new.bin"}) {
        EXPECT_FALSE(kvCopyFile(unreadable, path(destination), true));
        // Removing the partial copy must not wipe out the error that caused the failure.
        EXPECT_NE(0, kvLastError());
        // The old file is gone too: a failed overwrite does not bring back the earlier contents.
        // Building the narrow name character by character works because both names are ASCII.
        EXPECT_FALSE(fs::exists(native(std::string(destination, destination + std::wcslen(destination)))));
    }
}

TEST_F(FileSystem, RenameMovesAndReplaces)
{
    writeFile("a.txt", "a");
    writeFile("b.txt", "b");
    ASSERT_TRUE(kvRenamePath(path(L"a.txt"), path(L"b.txt")));
    EXPECT_EQ("a", readFile("b.txt"));
    // The source name vanished with the first rename, which shows a move and not a copy.
    EXPECT_FALSE(kvRenamePath(path(L"a.txt"), path(L"c.txt")));
    EXPECT_TRUE(kvIsErrorCondition(kvLastError(), kvErrorCondition::notFound));
}

TEST_F(FileSystem, UniqueTempFoldersLieUnderTmpdirAndDiffer)
{
    std::string savedTmpdir;
    // Remembers whether the variable existed at all, since restoring a missing one as empty would
    // leave a different environment.
    const bool hadTmpdir = kvGetEnvironmentVariable(std::string("TMPDIR"), savedTmpdir);
    ASSERT_TRUE(kvSetEnvironmentVariable("TMPDIR", std::string(nativeFolder_)));
    std::wstring first, second;
    // The result is kept and asserted after the restore, because a failing ASSERT returns at once
    // and would leave TMPDIR changed for later tests.
    const bool created = kvCreateUniqueTempFolder(L"pre", first) && kvCreateUniqueTempFolder(L"pre", second);
    if (hadTmpdir)
        kvSetEnvironmentVariable("TMPDIR", savedTmpdir);
    else
        kvUnsetEnvironmentVariable("TMPDIR");
    ASSERT_TRUE(created);
    EXPECT_NE(first, second);
    // The comparison covers the folder plus the three letters of the prefix; what follows them
    // makes the names differ.
    EXPECT_EQ(folder_ + L"pre", first.substr(0, folder_.size() + 3));
    EXPECT_EQ(L'/', first.back());
    // The new folder is open to its owner alone. Narrowing the path this way holds for ASCII
    // characters.
    EXPECT_EQ(fs::perms::owner_all, fs::status(std::string(first.begin(), first.end())).permissions());
}
