// Folders and files the core writes for itself: the user's alone, links never followed.
#include <gtest/gtest.h>

#include <cstdlib>

#include <unistd.h>

#include "kvPlatformTestFolder.h"
#include "platform/kvPlatformError.h"
#include "platform/kvPlatformCrash.h"
#include "platform/kvPlatformPrivateFile.h"

using namespace KV::kvnPlatform;
namespace fs = std::filesystem;
using PrivateFile = KV::kvnTest::kvcTempFolderTest;

// The permissions are compared for equality, so a folder with more rights than 0700 fails here as
// surely as one with fewer.
TEST_F(PrivateFile, NewFolderIsTheUsersAlone)
{
    // The trailing slash belongs to the case: a folder that does not exist yet must be created
    // from a path written this way too.
    ASSERT_TRUE(kvCreatePrivateFolder(path(L"logs/")));
    EXPECT_EQ(fs::perms::owner_all, fs::status(native("logs")).permissions());
    // An existing folder of the user's that others cannot write into is taken as it is.
    fs::create_directory(native("shared"));
    // These rights are 0700 + 0040 + 0001 = 0741. Others can read or enter but not write, which is
    // enough for the folder to be accepted.
    fs::permissions(native("shared"), fs::perms::owner_all | fs::perms::group_read | fs::perms::others_exec);
    EXPECT_TRUE(kvCreatePrivateFolder(path(L"shared")));
    // The first call already made this folder, so repeating the call must succeed, this time
    // without the trailing slash.
    EXPECT_TRUE(kvCreatePrivateFolder(path(L"logs")));
}

TEST_F(PrivateFile, FoldersThatCouldBeSwappedAreRefused)
{
    writeFile("file", "x");
    fs::create_directory(native("target"));
    // The link points to a real folder, so a check that followed it would find a folder and could
    // not report notFolder.
    fs::create_directory_symlink(native("target"), native("link"));
    fs::create_directory(native("open"));
    // The rights are set in a separate step because the umask takes bits away from what
    // create_directory asks for.
    fs::permissions(native("open"), fs::perms::all);
    fs::create_directory(native("groupWritable"));
    fs::permissions(native("groupWritable"), fs::perms::owner_all | fs::perms::group_write);
    // The condition is what the last error must match, and the refusal is what the optional second
    // argument must receive. A plain file and a link share the condition notFolder, so only the
    // refusal tells them apart.
    struct Case {
        const wchar_t* relative;
        kvErrorCondition condition;
        kvPrivateFolderRefusal refusal;
    };
    const Case cases[] = {
        {L"file", kvErrorCondition::notFolder, kvPrivateFolderRefusal::notFolder},
        {L"link", kvErrorCondition::notFolder, kvPrivateFolderRefusal::link},
        {L"link/", kvErrorCondition::notFolder, kvPrivateFolderRefusal::link},
        {L"open", kvErrorCondition::accessDenied, kvPrivateFolderRefusal::openToOthers},
        {L"groupWritable", kvErrorCondition::accessDenied, kvPrivateFolderRefusal::openToOthers},
        // A failed system call is no refusal: the last error tells.
        {L"missing/sub", kvErrorCondition::pathNotFound, kvPrivateFolderRefusal::none},
    };
    for (const Case& testCase : cases) {
        // Each path is tried without the second argument and then with it, since callers may leave
        // it out and must get the same last error either way.
        EXPECT_FALSE(kvCreatePrivateFolder(path(testCase.relative))) << testCase.relative;
        EXPECT_TRUE(kvIsErrorCondition(kvLastError(), testCase.condition)) << testCase.relative << " " << kvLastError();
        // No row expects otherOwner, so a call that left the variable untouched would fail the
        // comparison, also in the row that expects none.
        kvPrivateFolderRefusal refusal = kvPrivateFolderRefusal::otherOwner;
        EXPECT_FALSE(kvCreatePrivateFolder(path(testCase.relative), &refusal)) << testCase.relative;
        EXPECT_EQ(testCase.refusal, refusal) << testCase.relative;
        EXPECT_TRUE(kvIsErrorCondition(kvLastError(), testCase.condition)) << testCase.relative << " " << kvLastError();
    }
    // The empty string is passed directly, not through path(), so that the function itself has to
    // turn it down.
    EXPECT_FALSE(kvCreatePrivateFolder(L""));
    // Starting from link shows that a successful call also writes the refusal and resets it to
    // none.
    kvPrivateFolderRefusal refusal = kvPrivateFolderRefusal::link;
    EXPECT_TRUE(kvCreatePrivateFolder(path(L"taken"), &refusal));
    EXPECT_EQ(kvPrivateFolderRefusal::none, refusal);
}

TEST_F(PrivateFile, AFolderOfAnotherUserIsRefusedAsSuch)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "only root can give a folder to another user";
    // Closed to everyone else, so its owner is the one reason to refuse it.
    fs::create_directory(native("theirs"));
    fs::permissions(native("theirs"), fs::perms::owner_all);
    // The test runs as root at this point, so an owner id other than 0 makes the folder someone
    // else's. This comes last, after the rights are set.
    ASSERT_EQ(0, chown(native("theirs").c_str(), 65534, 65534));
    kvPrivateFolderRefusal refusal = kvPrivateFolderRefusal::none;
    EXPECT_FALSE(kvCreatePrivateFolder(path(L"theirs/"), &refusal));
    EXPECT_EQ(kvPrivateFolderRefusal::otherOwner, refusal);
    EXPECT_TRUE(kvIsErrorCondition(kvLastError(), kvErrorCondition::accessDenied)) << kvLastError();
}

TEST_F(PrivateFile, NewFileHasOwnerOnlyRights)
{
    std::FILE* file = kvOpenPrivateFileForWriting(path(L"a.log"));
    // This must stop the test on failure, because the stdio calls below cannot take a null stream.
    ASSERT_NE(nullptr, file);
    std::fputs("line\n", file);
    // Closing flushes the buffered line, so the file has to be closed before its content is read
    // back.
    std::fclose(file);
    EXPECT_EQ(fs::perms::owner_read | fs::perms::owner_write, fs::status(native("a.log")).permissions());
    EXPECT_EQ("line\n", readFile("a.log"));
}

TEST_F(PrivateFile, ExistingFileIsTruncatedAndClosedToOthers)
{
    writeFile("old.log", "previous run");
    // The mode passed when opening a file counts only if the file is created. An existing file
    // with 0777 therefore ends at 0600 only if the function changes the rights itself.
    fs::permissions(native("old.log"), fs::perms::all);
    std::FILE* file = kvOpenPrivateFileForWriting(path(L"old.log"));
    ASSERT_NE(nullptr, file);
    std::fclose(file);
    // Nothing was written through the stream, so an empty file proves that opening it cut the old
    // content.
    EXPECT_EQ("", readFile("old.log"));
    EXPECT_EQ(fs::perms::owner_read | fs::perms::owner_write, fs::status(native("old.log")).permissions());
}

TEST_F(PrivateFile, LinksFoldersAndPipesAreNeverOpened)
{
    writeFile("victim.txt", "keep");
    fs::create_symlink(native("victim.txt"), native("link.log"));
    // Creating a file through a dangling link would make its target, which is why nowhere.txt is
    // looked for at the end.
    fs::create_symlink(native("nowhere.txt"), native("dangling.log"));
    fs::create_directory(native("folder.log"));
    // A plain blocking open of a pipe for writing waits until a reader appears. There is none
    // here, so the refusal has to come without such a wait or the test would hang.
    ASSERT_EQ(0, std::system(("mkfifo " + native("pipe.log").string()).c_str()));
    const wchar_t* const refused[] = {L"link.log", L"dangling.log", L"folder.log", L"pipe.log", L"missing/a.log", L""};
    for (const wchar_t* relative : refused) {
        EXPECT_EQ(nullptr, kvOpenPrivateFileForWriting(path(relative))) << relative;
        EXPECT_NE(0, kvLastError()) << relative;
    }
    // The return values alone would not show a file that was truncated first and refused
    // afterwards; the kept content does.
    EXPECT_EQ("keep", readFile("victim.txt"));
    EXPECT_FALSE(fs::exists(native("nowhere.txt")));
}

TEST_F(PrivateFile, FileInAFolderHeldOpenHasTheSameChecks)
{
    ASSERT_TRUE(kvCreatePrivateFolder(path(L"reports")));
    const int folderHandle = kvOpenFolderHandle(path(L"reports"));
    ASSERT_GE(folderHandle, 0);
    // The old text is longer than the three bytes written below, so a file that was not truncated
    // would still show its tail.
    writeFile("reports/report.log", "an earlier report that is longer");
    fs::permissions(native("reports/report.log"), fs::perms::all);
    // The name is taken relative to the open folder handle, so the folder's path is not looked up
    // again for this file.
    int handle = kvCreatePrivateFile(folderHandle, "report.log");
    ASSERT_GE(handle, 0);
    EXPECT_TRUE(kvSafeWrite(handle, "new", 3));
    kvSafeClose(handle);
    EXPECT_EQ("new", readFile("reports/report.log"));
    EXPECT_EQ(fs::perms::owner_read | fs::perms::owner_write, fs::status(native("reports/report.log")).permissions());

    writeFile("target", "kept");
    fs::create_symlink(native("target"), native("reports/planted.log"));
    EXPECT_EQ(-1, kvCreatePrivateFile(folderHandle, "planted.log"));
    EXPECT_EQ("kept", readFile("target"));
    fs::create_directories(native("reports/folder.log"));
    EXPECT_EQ(-1, kvCreatePrivateFile(folderHandle, "folder.log"));
    // The handle can be closed only now, after the last file created relative to it.
    kvCloseFolderHandle(folderHandle);
    EXPECT_EQ(-1, kvOpenFolderHandle(path(L"missing")));

    const std::string fullPath = native("full.log").string();
    // With -1 in place of a folder handle, the name is a full path and the file is created there.
    handle = kvCreatePrivateFile(-1, fullPath.c_str());
    ASSERT_GE(handle, 0);
    kvSafeClose(handle);
    EXPECT_TRUE(fs::is_regular_file(native("full.log")));
}
