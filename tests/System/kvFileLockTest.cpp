// The file-lock registry: locks held against another process (a child), relocking, missing and
// unusable files, hidden locks clearing read-only, and paths compared as given.
#include "System/kvFile.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "Log/kvLogCapture.h"
#include "platform/kvPlatformTestFolder.h"

namespace {

namespace fs = std::filesystem;
using KV::kvcFile;
using KV::kvnTest::kvcLogCapture;

// Gives a test a temporary folder holding "held.txt", the path of a probe program, and the list of
// paths to unlock. The probe runs as a separate process because isFileLocked tells what the
// registry of this process has noted, not whether anyone else is kept out.
class kvFileLockTest : public KV::kvnTest::kvcTempFolderTest {
protected:
    void SetUp() override
    {
        KV::kvnTest::kvcTempFolderTest::SetUp();
        const char* binaryFolder = std::getenv("KV_TEST_BINARY_DIR");
        // GTEST_SKIP returns from SetUp, so the probe path stays empty and "held.txt" is not
        // written. The test body is then not run, but TearDown still is, with no paths to unlock.
        if (binaryFolder == nullptr)
            GTEST_SKIP() << "KV_TEST_BINARY_DIR is not set (run the tests through ctest)";
        probe_ = fs::path(binaryFolder) / "tests" / "System" / "kv-lock-probe";
        ASSERT_TRUE(fs::exists(probe_)) << probe_;
        writeFile("held.txt", "held");
    }
    void TearDown() override
    {
        // Closes the remembered paths before the base class tears down. The list may hold paths a
        // test has already unlocked, which relies on unlocking an unknown path doing nothing, as
        // the last test here checks.
        for (const std::wstring& path : lockedPaths_)
            kvcFile::unlockFile(path, true);
        KV::kvnTest::kvcTempFolderTest::TearDown();
    }

    // Locks through the registry and remembers the path, so that the registry is empty afterwards.
    void lock(const std::wstring& path, bool hidden = false)
    {
        // Noted before the attempt, because a lock that fails still leaves an entry in the
        // registry that has to be removed.
        lockedPaths_.push_back(path);
        kvcFile::lockFile(path, hidden);
    }

    // What another process finds when it tries the lock.
    std::string probe(const std::string& relative) const
    {
        const fs::path answer = native("probe.out");
        const std::string command =
            "\"" + probe_.string() + "\" \"" + native(relative).string() + "\" > \"" + answer.string() + "\"";
        // std::system hands back just a status, so the probe's answer goes through a file in the
        // temporary folder. A failed run gives "probe failed", which equals neither "locked" nor
        // "refused", so no expectation can pass by accident.
        if (std::system(command.c_str()) != 0)
            return "probe failed";
        std::ifstream file(answer);
        std::string line;
        std::getline(file, line);
        return line;
    }

    std::vector<std::string> errorLines(const kvcLogCapture& capture) const
    {
        std::vector<std::string> lines;
        for (const KV::kvcLogRecord& record : capture.records_)
            if (record.level == KV::kvLogLevelError)
                lines.push_back(record.message);
        return lines;
    }

    fs::path probe_;
    std::vector<std::wstring> lockedPaths_;
};

// Entry and lock are followed separately: after an unlock without close the entry stays while the
// probe can lock again, and relocking takes the lock back on that same entry. One unlock with
// close then removes both.
TEST_F(kvFileLockTest, ALockHoldsAgainstAnotherProcessUntilUnlocked)
{
    kvcLogCapture capture;
    const std::wstring held = path(L"held.txt");
    EXPECT_EQ("locked", probe("held.txt"));
    lock(held);
    EXPECT_TRUE(kvcFile::isFileLocked(held));
    EXPECT_EQ("refused", probe("held.txt"));

    kvcFile::unlockFile(held, false);
    EXPECT_TRUE(kvcFile::isFileLocked(held)) << "an unlock without close keeps the entry";
    EXPECT_EQ("locked", probe("held.txt"));

    kvcFile::lockFile(held, false);
    EXPECT_EQ("refused", probe("held.txt"));
    kvcFile::unlockFile(held, true);
    EXPECT_FALSE(kvcFile::isFileLocked(held));
    EXPECT_EQ("locked", probe("held.txt"));
    EXPECT_TRUE(errorLines(capture).empty());
}

// The second attempt calls lockFile directly and is expected to log one error. A single closing
// unlock must then empty the registry for this path, which it could not do if the failed attempt
// had added an entry.
TEST_F(kvFileLockTest, LockingAHeldPathAgainFailsAndKeepsOneEntry)
{
    kvcLogCapture capture;
    const std::wstring held = path(L"held.txt");
    lock(held);
    kvcFile::lockFile(held, false);
    EXPECT_EQ((std::vector<std::string> {"ERROR CODE: 11"}), errorLines(capture));
    kvcFile::unlockFile(held, true);
    EXPECT_FALSE(kvcFile::isFileLocked(held)) << "a second entry was left behind";
}

// "held.txt" and "./held.txt" name one file but differ as text, so both are registered. The second
// lock fails with the code a repeated lock gives, and closing the first entry leaves the second.
TEST_F(kvFileLockTest, TwoTextsOfOneFileAreTwoEntriesAndTheSecondLockFails)
{
    kvcLogCapture capture;
    const std::wstring plain = path(L"held.txt");
    const std::wstring dotted = path(L"./held.txt");
    lock(plain);
    lock(dotted);
    EXPECT_TRUE(kvcFile::isFileLocked(plain));
    EXPECT_TRUE(kvcFile::isFileLocked(dotted));
    EXPECT_EQ((std::vector<std::string> {"ERROR CODE: 11"}), errorLines(capture));
    kvcFile::unlockFile(plain, true);
    EXPECT_TRUE(kvcFile::isFileLocked(dotted));
}

TEST_F(kvFileLockTest, FilesThatCannotBeLockedAreRegisteredAndLogged)
{
    fs::create_directory(native("folder"));
    ASSERT_EQ(0, std::system(("mkfifo \"" + native("pipe").string() + "\"").c_str()));
    const struct {
        const wchar_t* relative;
        const char* line;
    } rows[] = {
        {L"missing.txt", "ERROR CODE: 2"},
        {L"folder", "ERROR CODE: 21"},
        {L"pipe", "ERROR CODE: 6"}, // opening it must not wait for a writer
    };
    for (const auto& row : rows) {
        // A new capture for each row, so that the two expected lines belong to this target alone:
        // the code of the failed opening, then 9 for the later lock.
        kvcLogCapture capture;
        const std::wstring target = path(row.relative);
        lock(target);
        EXPECT_TRUE(kvcFile::isFileLocked(target));
        // Its later locks fail on the file that never opened.
        kvcFile::lockFile(target, false);
        EXPECT_EQ((std::vector<std::string> {row.line, "ERROR CODE: 9"}), errorLines(capture));
        kvcFile::unlockFile(target, false);
        EXPECT_TRUE(kvcFile::isFileLocked(target));
        kvcFile::unlockFile(target, true);
        EXPECT_FALSE(kvcFile::isFileLocked(target));
    }
}

TEST_F(kvFileLockTest, AHiddenLockMakesAReadOnlyFileWritable)
{
    const fs::perms readOnly = fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read;
    for (const char* name : {"plain.txt", "hidden.txt"})
        writeFile(name, "r");
    const struct {
        const wchar_t* relative;
        const char* native;
        bool hidden;
        fs::perms before;
        fs::perms after;    // only the owner's write bit may change
    } rows[] = {
        {L"plain.txt", "plain.txt", false, readOnly, readOnly},
        {L"hidden.txt", "hidden.txt", true, readOnly, readOnly | fs::perms::owner_write},
        {L"held.txt", "held.txt", true, fs::perms::owner_read | fs::perms::owner_write,
         fs::perms::owner_read | fs::perms::owner_write},
    };
    for (const auto& row : rows) {
        fs::permissions(native(row.native), row.before);
        lock(path(row.relative), row.hidden);
        EXPECT_EQ(row.after, fs::status(native(row.native)).permissions()) << row.native;
        // Read-only is expected just where the final permissions equal readOnly: true for
        // "plain.txt", false for "hidden.txt", which gained the owner's write bit, and false for
        // "held.txt", which had it before.
        EXPECT_EQ(row.after == readOnly, kvcFile::isReadOnly(path(row.relative))) << row.native;
        EXPECT_EQ("refused", probe(row.native)) << row.native;
    }
}

TEST_F(kvFileLockTest, UnlockingAPathNeverLockedDoesNothing)
{
    kvcLogCapture capture;
    kvcFile::unlockFile(path(L"held.txt"), false);
    kvcFile::unlockFile(path(L"held.txt"), true);
    EXPECT_FALSE(kvcFile::isFileLocked(path(L"held.txt")));
    // Checks records of any level, not just errors. It stands before the null calls, so whether
    // those log something is left open.
    EXPECT_TRUE(capture.records_.empty());
    kvcFile::lockFile(nullptr, false);
    EXPECT_FALSE(kvcFile::isFileLocked(nullptr));
}

} // namespace
