// File streams on wide paths: modes, refused folders, 64-bit positions, copies between streams.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>

#include "kvPlatformCopyCalls.h"
#include "kvPlatformPipeSwap.h"
#include "kvPlatformTestFolder.h"
#include "platform/kvPlatformError.h"
#include "platform/kvPlatformFile.h"

using namespace KV::kvnPlatform;
using FileStream = KV::kvnTest::kvcTempFolderTest;
using KV::kvnTest::kvcCopyCallsScope;
using KV::kvnTest::kvNoSystemCopy;
using KV::kvnTest::kvSystemCopyRange;
using KV::kvnTest::kvSystemRead;
using KV::kvnTest::kvSystemWrite;

// The three bytes written must be the three bytes on disk in every mode: no carriage return before
// the newline, and neither a byte order mark nor wider characters for the ccs form. Each of these
// modes truncates, so one file serves all rounds.
TEST_F(FileStream, RuntimeModesOpenWithoutTextTranslation)
{
    const char* modes[] = {"w", "wt", "wb", "w+b", "wt, ccs=UTF-8"};
    for (const char* mode : modes) {
        std::FILE* file = kvOpenFile(path(L"out.txt"), mode);
        ASSERT_NE(nullptr, file) << mode;
        ASSERT_EQ(3u, std::fwrite("a\nb", 1, 3, file));
        ASSERT_TRUE(kvCloseFile(file));
        EXPECT_EQ("a\nb", readFile("out.txt")) << mode;
    }
    // The mode is a wide string here, which goes through the other form of the call.
    std::FILE* file = kvOpenFile(path(L"out.txt"), L"rt");
    ASSERT_NE(nullptr, file);
    char buffer[8] = {};
    // Asks for eight bytes and gets three, the whole file, so reading in text mode changes nothing
    // either.
    EXPECT_EQ(3u, std::fread(buffer, 1, sizeof buffer, file));
    EXPECT_TRUE(kvCloseFile(file));
}

TEST_F(FileStream, ModesKeepTruncateAppendAndExclusiveAsTheRuntimeLibraryHasThem)
{
    struct Case {
        const char* mode;
        const char* written;
        const char* result; // nullptr: the open fails
    };
    // Each row starts from "abcd" and writes "XY": appending gives abcdXY, r+b overwrites in place
    // and leaves XYcd, w truncates to XY, and the exclusive x refuses a name that exists.
    const Case cases[] = {
        {"ab", "XY", "abcdXY"},  {"a+b", "XY", "abcdXY"}, {"r+b", "XY", "XYcd"},
        {"wb", "XY", "XY"},      {"w+b", "XY", "XY"},     {"wbx", "XY", nullptr},
    };
    for (const Case& testCase : cases) {
        // Written anew in each round, since the row before has changed the content.
        writeFile("modes.bin", "abcd");
        std::FILE* file = kvOpenFile(path(L"modes.bin"), testCase.mode);
        EXPECT_EQ(testCase.result == nullptr, file == nullptr) << testCase.mode;
        if (file == nullptr) {
            // The error is read directly after the failed open, before another call can replace
            // it.
            EXPECT_TRUE(kvIsErrorCondition(kvLastError(), kvErrorCondition::alreadyExists)) << testCase.mode;
            continue;
        }
        EXPECT_EQ(2u, std::fwrite(testCase.written, 1, 2, file)) << testCase.mode;
        EXPECT_TRUE(kvCloseFile(file));
        EXPECT_EQ(testCase.result, readFile("modes.bin")) << testCase.mode;
    }
    // The other half of the exclusive mode: on a name that is free it creates the file, which
    // stays empty when nothing is written.
    std::FILE* file = kvOpenFile(path(L"new.bin"), "wbx");
    ASSERT_NE(nullptr, file);
    EXPECT_TRUE(kvCloseFile(file));
    EXPECT_EQ("", readFile("new.bin"));
}

TEST_F(FileStream, BackslashesInTheWidePathAreSeparators)
{
    writeFile("sub/in.bin", "xyz");
    // On Linux a backslash is an ordinary character in a file name, so without the conversion this
    // would look for a single file called sub\in.bin and fail.
    std::wstring windowsStyle = path(L"sub\\in.bin");
    std::FILE* file = kvOpenFile(windowsStyle, "rb");
    ASSERT_NE(nullptr, file);
    EXPECT_TRUE(kvCloseFile(file));
}

TEST_F(FileStream, OpenFailuresReportTheirCondition)
{
    std::filesystem::create_directory(native("folder"));
    // A named pipe would block the open until a peer comes.
    ASSERT_EQ(0, std::system(("mkfifo " + native("pipe").string()).c_str()));
    struct Case {
        std::wstring path;
        const char* mode;
        kvErrorCondition condition;
    };
    // A missing file and a missing parent folder are told apart, although the system reports
    // ENOENT for both. The pipe is tried in both directions, since an open for reading waits for a
    // writer and one for writing waits for a reader. An empty path counts as a bad argument, not
    // as a missing file.
    const Case cases[] = {
        {path(L"missing.bin"), "rb", kvErrorCondition::notFound},
        {path(L"nofolder/new.bin"), "wb", kvErrorCondition::pathNotFound},
        {path(L"folder"), "rb", kvErrorCondition::isFolder},
        {path(L"pipe"), "rb", kvErrorCondition::notRegularFile},
        {path(L"pipe"), "wb", kvErrorCondition::notRegularFile},
        {path(L"x.bin"), "q", kvErrorCondition::invalidArgument},
        {L"", "rb", kvErrorCondition::invalidArgument},
    };
    for (const Case& testCase : cases) {
        EXPECT_EQ(nullptr, kvOpenFile(testCase.path, testCase.mode)) << testCase.mode;
        EXPECT_TRUE(kvIsErrorCondition(kvLastError(), testCase.condition)) << kvLastError();
    }
}

TEST_F(FileStream, AFileSwappedForAPipeBeforeTheOpenIsRefusedWithoutWaiting)
{
    // Reading and writing opens of a pipe without a peer would wait; one for both would give a pipe.
    for (const char* mode : {"rb", "r+b", "wb", "ab"}) {
        writeFile("swapped.bin", "bytes");
        std::FILE* file = nullptr;
        int errorCode = 0;
        // The error code is taken inside the callback, right after the open, so that nothing the
        // helper does afterwards can change it.
        EXPECT_TRUE(KV::kvnTest::kvEndsWithoutWaitingOnASwappedPipe(native("swapped.bin"), [&]() {
            file = kvOpenFile(path(L"swapped.bin"), mode);
            errorCode = kvLastError();
        })) << mode;
        EXPECT_EQ(nullptr, file) << mode;
        if (file != nullptr)
            kvCloseFile(file);
        EXPECT_TRUE(kvIsErrorCondition(errorCode, kvErrorCondition::notRegularFile)) << mode << " " << errorCode;
        // The name may stand for a pipe by now, and writing the next round's file through it could
        // wait for a reader.
        std::filesystem::remove(native("swapped.bin"));
    }
}

namespace {

// The status flags of a descriptor, as /proc shows them (octal).
unsigned long descriptorFlags(std::FILE* file)
{
    // The file is a list of names and values, so it is read word by word until the name "flags:";
    // the word after it is the value in octal, hence the base 8.
    std::ifstream information("/proc/self/fdinfo/" + std::to_string(fileno(file)));
    std::string field;
    while (information >> field) {
        if (field == "flags:") {
            information >> field;
            return std::stoul(field, nullptr, 8);
        }
    }
    // With every bit set the check for the non-blocking flag fails, so a field that was not found
    // cannot pass as a good answer.
    return ~0ul;
}

}

// The descriptor must not leak into a program started later, and a non-blocking flag used during
// the open must be gone from the stream handed out.
TEST_F(FileStream, StreamsAreClosedOnExecAndReadWithoutTheNonBlockingOpen)
{
    // O_CLOEXEC and O_NONBLOCK as Linux numbers them.
    constexpr unsigned long closeOnExec = 02000000;
    constexpr unsigned long nonBlocking = 04000;
    writeFile("plain.bin", "plain bytes");
    for (const char* mode : {"rb", "r+b", "ab"}) {
        std::FILE* file = kvOpenFile(path(L"plain.bin"), mode);
        ASSERT_NE(nullptr, file) << mode;
        const unsigned long flags = descriptorFlags(file);
        EXPECT_EQ(closeOnExec, flags & closeOnExec) << mode;
        EXPECT_EQ(0ul, flags & nonBlocking) << mode;
        EXPECT_TRUE(kvCloseFile(file));
    }
    std::FILE* file = kvOpenFile(path(L"plain.bin"), "rb");
    ASSERT_NE(nullptr, file);
    // Zero-filled and larger than the eleven bytes read, so the text is terminated when it is made
    // into a string below.
    char buffer[32] = {};
    EXPECT_EQ(11u, std::fread(buffer, 1, sizeof buffer, file));
    EXPECT_EQ("plain bytes", std::string(buffer));
    EXPECT_TRUE(kvCloseFile(file));
}

TEST_F(FileStream, PositionsBeyondFourGibibytesAreKept)
{
    std::FILE* file = kvOpenFile(path(L"sparse.bin"), "wb");
    ASSERT_NE(nullptr, file);
    // This is 5368709127. Cut to 32 bits it would become 1073741831, so a narrow offset anywhere
    // on the way shows up in the checks below. Only one byte is written, and the seek leaves a
    // hole before it.
    const std::int64_t farOffset = (std::int64_t(5) << 30) + 7;
    ASSERT_TRUE(kvSeekFile(file, farOffset, SEEK_SET));
    ASSERT_EQ(1u, std::fwrite("z", 1, 1, file));
    EXPECT_EQ(farOffset + 1, kvTellFile(file));
    std::int64_t size = 0;
    // The byte just written may still sit in the stream's buffer, yet the size has to include it.
    // The tell after it shows that measuring did not move the position.
    ASSERT_TRUE(kvFileSizeOfOpenFile(file, size));
    EXPECT_EQ(farOffset + 1, size);
    EXPECT_EQ(farOffset + 1, kvTellFile(file));
    // One byte before the end, which is the place where the single byte was written.
    ASSERT_TRUE(kvSeekFile(file, -1, SEEK_END));
    EXPECT_EQ(farOffset, kvTellFile(file));
    EXPECT_TRUE(kvCloseFile(file));
}

TEST_F(FileStream, SizeOfOpenFileCountsUnflushedWritesAndKeepsPosition)
{
    std::FILE* file = kvOpenFile(path(L"grow.bin"), "w+b");
    ASSERT_NE(nullptr, file);
    ASSERT_EQ(100u, std::fwrite(std::string(100, 'x').data(), 1, 100, file));
    ASSERT_TRUE(kvSeekFile(file, 10, SEEK_SET));
    std::int64_t size = 0;
    // Measured from the middle of the file: the answer is the full 100 bytes, not the 90 that
    // remain, and the position is still 10 afterwards.
    ASSERT_TRUE(kvFileSizeOfOpenFile(file, size));
    EXPECT_EQ(100, size);
    EXPECT_EQ(10, kvTellFile(file));
    EXPECT_TRUE(kvCloseFile(file));
}

// A null stream gives each call's failure value, -1 for the position and false for the others,
// instead of reaching the C library, where it would be undefined behaviour.
TEST(FileStreamArguments, NullStreamsAreRefused)
{
    std::int64_t size = 5;
    EXPECT_FALSE(kvFileSizeOfOpenFile(nullptr, size));
    EXPECT_EQ(-1, kvTellFile(nullptr));
    EXPECT_FALSE(kvSeekFile(nullptr, 0, SEEK_SET));
    EXPECT_FALSE(kvCloseFile(nullptr));
}

// ---- Copies between streams

namespace {

// Bytes that differ from one position to the next, so that a piece lost, repeated or moved shows.
std::string kvPattern(std::size_t size)
{
    std::string bytes(size, '\0');
    for (std::size_t index = 0; index < size; ++index)
        bytes[index] = static_cast<char>(index * 131 + index / 4093);
    return bytes;
}

class StreamCopy : public FileStream {
protected:
    // Copies length bytes of source.bin into a new copy.bin.
    kvStreamCopyOutcome copy(std::uint64_t length)
    {
        std::FILE* source = kvOpenFile(path(L"source.bin"), "rb");
        std::FILE* destination = kvOpenFile(path(L"copy.bin"), "wb");
        EXPECT_NE(source, nullptr);
        EXPECT_NE(destination, nullptr);
        // The failed expectation above has already marked the test; the value returned here only
        // ends the helper.
        if (source == nullptr || destination == nullptr)
            return kvStreamCopyOutcome::readFailed;
        // Without stream buffers neither stream reads ahead or holds bytes back, so the
        // descriptors stand where the streams do. The C library wants this set before any other
        // operation on the stream.
        std::setvbuf(source, nullptr, _IONBF, 0);
        std::setvbuf(destination, nullptr, _IONBF, 0);
        const kvStreamCopyOutcome outcome = kvCopyStreamBytes(source, destination, length);
        // Saved before the two closes, which may set an error of their own.
        errorCode_ = kvLastError();
        kvCloseFile(source);
        kvCloseFile(destination);
        return outcome;
    }

    int errorCode_ = 0;
};

} // namespace

TEST_F(StreamCopy, EverySizeComesWholeHoweverTheSystemAnswers)
{
    struct Mode {
        const char* name;
        kvCopyCalls calls;
    };
    // Shared by the replaced calls of all modes and set back to zero for each size, so "the first
    // call" means the first one of a single copy.
    int calls = 0;
    const Mode modes[] = {
        {"the system's copy", {}},
        {"no system copy between these files", {kvNoSystemCopy, {}, {}}},
        // As for files of the system's own, which it copies as empty.
        {"a system copy that ends early",
         {[&calls](int source, int destination, std::size_t length) {
              // The first call moves at most 4096 bytes and the next claims the end of the source.
              // The system call advances both file positions, so the buffered copy has to go on
              // from there, neither starting over nor taking the 0 as the end.
              return ++calls == 1 ? kvSystemCopyRange(source, destination, std::min<std::size_t>(length, 4096)) : 0L;
          },
          {},
          {}}},
        {"a system copy that fails part-way",
         {[&calls](int source, int destination, std::size_t length) {
              // Same partial start, but the second call returns an error; the bytes already moved
              // must not be copied twice.
              if (++calls == 1)
                  return kvSystemCopyRange(source, destination, std::min<std::size_t>(length, 4096));
              errno = EINVAL;
              return -1L;
          },
          {},
          {}}},
        {"every call interrupted once",
         {[&calls](int source, int destination, std::size_t length) {
              // Every odd call is interrupted and every even one goes through, so each call has to
              // be retried once. All three replacements count on the same counter.
              if (++calls % 2 == 1) {
                  errno = EINTR;
                  return -1L;
              }
              // Call 2 copies up to 4096 bytes, call 3 is interrupted and call 4 returns 0, which
              // hands the rest over to the read and write below.
              return calls < 4 ? kvSystemCopyRange(source, destination, std::min<std::size_t>(length, 4096)) : 0L;
          },
          [&calls](int descriptor, void* buffer, std::size_t length) {
              if (++calls % 2 == 1) {
                  errno = EINTR;
                  return -1L;
              }
              return kvSystemRead(descriptor, buffer, length);
          },
          [&calls](int descriptor, const void* data, std::size_t length) {
              if (++calls % 2 == 1) {
                  errno = EINTR;
                  return -1L;
              }
              // Takes at most 1000 bytes at a time, so a full buffer needs several writes, each
              // going on where the last one stopped.
              return kvSystemWrite(descriptor, data, std::min<std::size_t>(length, 1000));
          }}},
    };
    const std::size_t buffer = kvStreamCopyBufferSize;
    for (const Mode& mode : modes) {
        const kvcCopyCallsScope scope(mode.calls);
        // The sizes stand at the edges of the buffered loop: nothing, one byte, exactly one
        // buffer, one byte over, and several buffers with a short rest.
        for (const std::size_t size : {std::size_t(0), std::size_t(1), buffer, buffer + 1, 3 * buffer + 7}) {
            calls = 0;
            const std::string bytes = kvPattern(size);
            // Only the length asked for is copied, as from a source that has grown since it was measured.
            writeFile("source.bin", bytes + "grown");
            EXPECT_EQ(copy(size), kvStreamCopyOutcome::copied) << mode.name << ", " << size << " bytes";
            EXPECT_TRUE(readFile("copy.bin") == bytes) << mode.name << ", " << size << " bytes";
        }
    }
}

TEST_F(StreamCopy, AFailurePartWayTellsWhichSideFailed)
{
    // Three buffers long, so that a second piece exists for the second call to fail on.
    const std::string bytes = kvPattern(3 * kvStreamCopyBufferSize);
    int calls = 0;
    // Wraps a system call so that its first use goes through and each later one fails with the
    // given error. The buffer parameter is generic because a read takes void* and a write const
    // void*.
    const auto failingSecond = [&calls](int errorCode, auto call) {
        return [&calls, errorCode, call](int descriptor, auto buffer, std::size_t length) {
            if (++calls == 1)
                return call(descriptor, buffer, length);
            errno = errorCode;
            return -1L;
        };
    };
    const std::string sourcePath = native("source.bin").string();
    struct Case {
        const char* name;
        kvCopyCalls calls;
        kvStreamCopyOutcome outcome;
        int errorCode;
    };
    // Where a write takes nothing, no call sets errno; the ENOSPC expected there has to come from
    // the copy itself, which must also stop instead of trying for ever.
    const Case cases[] = {
        {"a read fails", {kvNoSystemCopy, failingSecond(EIO, kvSystemRead), {}}, kvStreamCopyOutcome::readFailed, EIO},
        {"a write fails",
         {kvNoSystemCopy, {}, failingSecond(ENOSPC, kvSystemWrite)},
         kvStreamCopyOutcome::writeFailed,
         ENOSPC},
        {"a write takes nothing",
         {kvNoSystemCopy, {}, [](int, const void*, std::size_t) { return 0L; }},
         kvStreamCopyOutcome::writeFailed,
         ENOSPC},
        {"the system's copy and then the write fail",
         {[](int, int, std::size_t) {
              errno = ENOSPC;
              return -1L;
          },
          {},
          failingSecond(ENOSPC, kvSystemWrite)},
         kvStreamCopyOutcome::writeFailed,
         ENOSPC},
        {"the source shrinks",
         {kvNoSystemCopy,
          [&calls, sourcePath](int descriptor, void* buffer, std::size_t length) {
              // The cut happens before the second read, so the source ends short of the length
              // asked for. Reaching the end of a file is no system error, which is why this row
              // expects the code 0.
              if (++calls == 2 && ::truncate(sourcePath.c_str(), 1000) != 0)
                  return -1L;
              return kvSystemRead(descriptor, buffer, length);
          },
          {}},
         kvStreamCopyOutcome::sourceEnded,
         0},
    };
    for (const Case& testCase : cases) {
        calls = 0;
        writeFile("source.bin", bytes);
        // Lives until the end of the round, so the replaced calls cover this copy and the earlier
        // ones are back before the next row.
        const kvcCopyCallsScope scope(testCase.calls);
        EXPECT_EQ(copy(bytes.size()), testCase.outcome) << testCase.name;
        EXPECT_EQ(errorCode_, testCase.errorCode) << testCase.name;
    }
}
