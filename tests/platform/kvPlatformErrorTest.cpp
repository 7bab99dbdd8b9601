// The last error, its named conditions and its text.
#include <gtest/gtest.h>

#include <cerrno>
#include <thread>

#include "platform/kvPlatformError.h"

using namespace KV::kvnPlatform;

// Covers the stored last error: how it is taken from errno, that it is kept per thread, how named
// conditions map onto errno values, and what text belongs to a code.
TEST(PlatformError, CaptureKeepsErrnoOfTheFailingCall)
{
    errno = ENOENT;
    EXPECT_EQ(ENOENT, kvCaptureErrno());
    // Clearing errno shows that the captured code is a separate copy, which later calls cannot
    // disturb through errno.
    errno = 0;
    EXPECT_EQ(ENOENT, kvLastError());
}

TEST(PlatformError, LastErrorBelongsToItsThread)
{
    kvSetLastError(EACCES);
    int otherThreadError = -1;
    std::thread other([&] {
        kvSetLastError(ENOSPC);
        otherThreadError = kvLastError();
    });
    // Joining first makes the other thread's write visible and ensures it happened before this
    // thread's error is read again.
    other.join();
    EXPECT_EQ(ENOSPC, otherThreadError);
    EXPECT_EQ(EACCES, kvLastError());
}

TEST(PlatformError, ConditionsNameTheErrnoValues)
{
    struct Case {
        int code;
        kvErrorCondition condition;
        bool expected;
    };
    // Conditions overlap: ENOENT satisfies both notFound and pathNotFound, while ENOTDIR satisfies
    // just the second. Code 0 is not noMoreEntries, so success cannot be mistaken for the end of a
    // listing.
    const Case cases[] = {
        {ENOENT, kvErrorCondition::notFound, true},
        {ENOTDIR, kvErrorCondition::notFound, false},
        {ENOENT, kvErrorCondition::pathNotFound, true},
        {ENOTDIR, kvErrorCondition::pathNotFound, true},
        {EEXIST, kvErrorCondition::alreadyExists, true},
        {ENOENT, kvErrorCondition::alreadyExists, false},
        {kvNoMoreEntriesCode(), kvErrorCondition::noMoreEntries, true},
        {0, kvErrorCondition::noMoreEntries, false},
        {EACCES, kvErrorCondition::accessDenied, true},
        {EPERM, kvErrorCondition::accessDenied, true},
        {EISDIR, kvErrorCondition::isFolder, true},
        {ENOTEMPTY, kvErrorCondition::folderNotEmpty, true},
        {ENAMETOOLONG, kvErrorCondition::nameTooLong, true},
        {ENOSPC, kvErrorCondition::noSpace, true},
    };
    for (const Case& testCase : cases)
        EXPECT_EQ(testCase.expected, kvIsErrorCondition(testCase.code, testCase.condition)) << testCase.code;
}

TEST(PlatformError, MessageIsTheSystemsTextOrEmpty)
{
    EXPECT_EQ("No such file or directory", kvErrorMessage(ENOENT));
    // Codes without a system text give an empty string, not a placeholder such as the C library's
    // "Unknown error".
    EXPECT_EQ("", kvErrorMessage(0x7654321));
    EXPECT_EQ("", kvErrorMessage(-5));
}
