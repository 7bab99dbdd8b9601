// File byte reading and writing: whole and partial reads, writes, stream sizes and file markers.
#include "filemanager/kvFileBytes.h"
#include "package/kvPkgItemHeader.h"
#include "platform/kvPlatformFile.h"
#include "platform/kvPlatformFileSystem.h"
#include "platform/kvPlatformPipeSwap.h"
#include "platform/kvPlatformTestFolder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

using namespace KV::kvnPkg;

namespace {

// A fresh folder of its own for each test, removed afterwards.
class FileBytesTest : public KV::kvnTest::kvcTempFolderTest {
};

// The multiplier is odd, so every 256 bytes run through all byte values, starting 7, 138, 13. Zero
// bytes and line ends are thus included, which a text-mode read or write could alter.
std::string patternBytes(std::size_t size)
{
    std::string bytes(size, '\0');
    for (std::size_t index = 0; index < size; ++index)
        bytes[index] = static_cast<char>((index * 131 + 7) & 0xFF);
    return bytes;
}

} // namespace

TEST_F(FileBytesTest, WrittenBytesReadBackUnchanged)
{
    // The length is given for the string with zero bytes, as the constructor would otherwise stop
    // at the first one. The pattern sizes lie just below, at and far above 512.
    const std::string contents[] = {"", "a\nb", std::string("\0\r\n\0", 4), patternBytes(511),
                                    patternBytes(512), patternBytes(10000)};
    for (const std::string& bytes : contents) {
        ASSERT_TRUE(kvWriteBufferToFile(path(L"file.bin"), bytes.data(), bytes.size()));
        EXPECT_EQ(readFile("file.bin"), bytes);   // no line-feed translation
        // The old text must be replaced, which matters most for the empty file, where nothing is
        // read over it.
        std::string read = "junk";
        ASSERT_TRUE(kvReadWholeFile(path(L"file.bin"), read, L"rb"));
        EXPECT_EQ(read, bytes);
    }
}

TEST_F(FileBytesTest, MaxBytesLimitsTheRead)
{
    const std::string bytes = patternBytes(10000);
    writeFile("big.bin", bytes);
    struct Case {
        std::uint64_t maxBytes;
        std::size_t expected;
    };
    // A limit beyond the file's size is no error: 20000 simply gives the 10000 bytes there are. A
    // limit of 0 succeeds with nothing read.
    const Case cases[] = {{8, 8}, {0, 0}, {9999, 9999}, {10000, 10000}, {20000, 10000}, {kvNoByteLimit, 10000}};
    for (const Case& testCase : cases) {
        std::string read;
        ASSERT_TRUE(kvReadFileBytes(path(L"big.bin"), read, L"rb", testCase.maxBytes));
        EXPECT_EQ(read, bytes.substr(0, testCase.expected)) << testCase.maxBytes;
    }
}

TEST_F(FileBytesTest, UnreadablePathsFailWithEmptyOutput)
{
    std::filesystem::create_directory(native("sub"));
    writeFile("present.txt", "abc");
    struct Case {
        const char* name;
        std::wstring path;
        std::wstring mode;
    };
    // The file in the bad-mode row exists, so only the mode can make that read fail.
    const Case cases[] = {
        {"missing file", path(L"missing.txt"), L"rb"},
        {"folder", path(L"sub"), L"rb"},
        {"bad mode", path(L"present.txt"), L"q"},
        {"empty path", L"", L"rb"},
    };
    for (const Case& testCase : cases) {
        std::string read = "junk";
        EXPECT_FALSE(kvReadWholeFile(testCase.path, read, testCase.mode)) << testCase.name;
        // A failed read must clear the output, so a caller cannot take the earlier text for the
        // file's contents.
        EXPECT_TRUE(read.empty()) << testCase.name;
    }
}

TEST_F(FileBytesTest, AFileSwappedForAPipeBeforeTheOpenFailsWithoutWaiting)
{
    const struct {
        const char* name;
        std::function<bool(const std::wstring& path)> read;
    } readers[] = {
        {"kvReadWholeFile", [](const std::wstring& filePath) {
             std::string read = "junk";
             return kvReadWholeFile(filePath, read, L"rb") || !read.empty();
         }},
        {"kvReadFileBytes", [](const std::wstring& filePath) {
             std::string read = "junk";
             return kvReadFileBytes(filePath, read, L"rb", 4) || !read.empty();
         }},
        {"kvReadFilePkgMarker", [](const std::wstring& filePath) {
             int kind = 99;
             return kvReadFilePkgMarker(filePath, kind) != -1 || kind != 99;
         }},
    };
    for (const auto& reader : readers) {
        writeFile("swapped.bin", kvPkgMarker(0) + patternBytes(100));
        bool read = true;
        EXPECT_TRUE(KV::kvnTest::kvEndsWithoutWaitingOnASwappedPipe(native("swapped.bin"),
                                                                    [&]() { read = reader.read(path(L"swapped.bin")); }))
            << reader.name;
        EXPECT_FALSE(read) << reader.name;
        std::filesystem::remove(native("swapped.bin"));
    }
}

TEST_F(FileBytesTest, WriteFailsWhereNoFileCanBeMade)
{
    const std::string bytes = "data";
    // The missing parent folder is not created for the caller.
    EXPECT_FALSE(kvWriteBufferToFile(path(L"missing/file.bin"), bytes.data(), bytes.size()));
    std::filesystem::create_directory(native("sub"));
    EXPECT_FALSE(kvWriteBufferToFile(path(L"sub"), bytes.data(), bytes.size()));
}

TEST_F(FileBytesTest, WriteReplacesTheWholeFile)
{
    writeFile("file.bin", patternBytes(1000));
    ASSERT_TRUE(kvWriteBufferToFile(path(L"file.bin"), "xy", 2));
    // Any bytes left from the 1000 written before would show up after the "xy".
    EXPECT_EQ(readFile("file.bin"), "xy");
}

TEST_F(FileBytesTest, StreamSizeKeepsThePosition)
{
    std::uint64_t size = 77;
    EXPECT_FALSE(kvFileSizeOfStream(nullptr, size));
    // A null stream fails and also sets the size to 0 in place of the preset 77.
    EXPECT_EQ(size, 0u);

    writeFile("hundred.bin", patternBytes(100));
    std::FILE* file = KV::kvnPlatform::kvOpenFile(path(L"hundred.bin"), L"rb");
    ASSERT_NE(file, nullptr);
    // The position is moved off the start first, so a size query that went to the end and then
    // back to 0 would be noticed.
    ASSERT_TRUE(KV::kvnPlatform::kvSeekFile(file, 10, SEEK_SET));
    EXPECT_TRUE(kvFileSizeOfStream(file, size));
    EXPECT_EQ(size, 100u);
    EXPECT_EQ(KV::kvnPlatform::kvTellFile(file), 10);
    KV::kvnPlatform::kvCloseFile(file);
}

TEST_F(FileBytesTest, FileMarkerComesFromTheFirstEightBytes)
{
    struct Case {
        const char* name;
        std::string contents;
        int result;
        int kind;
    };
    // Without a marker the result is -1 and the kind stays at its preset 99. The marker alone is
    // enough, and the bytes after it do not matter. Five bytes are too few to hold one.
    const Case cases[] = {
        {"five bytes", "abcde", -1, 99},
        {"grip container", kvPkgMarker(0) + patternBytes(100), 0, 0},
        {"package item", kvPkgMarker(1), 0, 1},
        {"second kind", kvPkgMarker(2) + "x", 0, 2},
        {"plain file", patternBytes(100), -1, 99},
    };
    for (const Case& testCase : cases) {
        writeFile("marked.bin", testCase.contents);
        int kind = 99;
        EXPECT_EQ(kvReadFilePkgMarker(path(L"marked.bin"), kind), testCase.result) << testCase.name;
        EXPECT_EQ(kind, testCase.kind) << testCase.name;
    }
    int kind = 99;
    // A missing file gives the same -1 as a file without a marker, so the result does not tell the
    // two apart.
    EXPECT_EQ(kvReadFilePkgMarker(path(L"missing.bin"), kind), -1);
}
