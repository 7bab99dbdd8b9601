// The file manager: plain and packaged reads, modes, file kinds, and writes that replace the file whole.
#include "filemanager/kvFileManager.h"

#include "Base/kvWorkerPool.h"
#include "package/kvCryptMethod25.h"
#include "package/kvKeyMaterial.h"
#include "package/kvPackagedData.h"
#include "package/kvPkgGripMethodLZMAUltra.h"
#include "platform/kvPlatformEnvironment.h"
#include "platform/kvPlatformFileSystem.h"
#include "platform/kvPlatformPipeSwap.h"
#include "platform/kvPlatformTestFolder.h"
#include "platform/kvPlatformThread.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <string>

namespace KV {
namespace {

namespace fs = std::filesystem;

class FileManagerTest : public kvnTest::kvcTempFolderTest {
protected:
    void TearDown() override
    {
        // Done here as well as in the test that installs the function, so a test that ends early
        // cannot leave failing writes to the next one.
        kvnPlatform::kvSetReplaceFileWriteFunction(nullptr);
        // The override replaces the base version, so it has to be called explicitly to remove the
        // folder.
        kvcTempFolderTest::TearDown();
    }

    // Packaged data needs the build's private key; a test that writes it skips without one.
    bool packagedBytes(const std::string& content, std::string& packaged)
    {
        std::string ignored;
        // A non-zero result means that the setting could not be read. Its value is ignored, since
        // only its presence decides whether the test can run.
        if (kvnPlatform::kvGetEnvironmentVariable(std::string(kvnPkg::kvPackagedDataPrivateKeySetting), ignored))
            return false;
        return kvnPkg::kvPackagedDataEncrypt(content, packaged);
    }

    // Counts the entries directly in the test folder, subfolders included but not their contents.
    // A temporary file left behind therefore raises the count.
    std::size_t entriesInFolder() const
    {
        std::size_t count = 0;
        for (auto entry = fs::directory_iterator(nativeFolder_); entry != fs::directory_iterator(); ++entry)
            ++count;
        return count;
    }
};

TEST_F(FileManagerTest, PlainFileReadsBackByteForByte)
{
    // The length of 11 is given because the text holds a zero byte: 3 for the opening tag, 2 for
    // the line end, 1 each for the zero and 0xff, and 4 for the closing tag.
    const std::string content("<a>\r\n\0\xff</a>", 11);
    writeFile("plain.xml", content);
    std::string output = "stale";
    ASSERT_TRUE(kvReadFileContents(output, path(L"plain.xml")));
    EXPECT_EQ(output, content);
    EXPECT_FALSE(kvIsPackedFile(path(L"plain.xml")));
    EXPECT_TRUE(kvCanReadFile(path(L"plain.xml")));
}

TEST_F(FileManagerTest, PackagedFileReadsBackPlain)
{
    const std::string content = "<config value=\"1\"/>\n" + std::string(4000, 'x');
    std::string packaged;
    if (!packagedBytes(content, packaged))
        GTEST_SKIP() << "no packaged-data private key here";
    writeFile("packed.xml", packaged);
    std::string output;
    ASSERT_TRUE(kvReadFileContents(output, path(L"packed.xml")));
    EXPECT_EQ(output, content);
    // The kind is judged from the stored bytes, so the file still counts as packed although
    // reading it gives plain text.
    EXPECT_TRUE(kvIsPackedFile(path(L"packed.xml")));
    EXPECT_TRUE(kvCanReadFile(path(L"packed.xml")));
}

// The blocks of a large packaged file are shared out to the worker pool; where the system makes fewer
// workers, or none, the file still reads back whole, and nothing is thrown.
TEST_F(FileManagerTest, PackagedFileReadsBackWhereThreadsCannotBeMade)
{
    std::string content;
    for (unsigned value = 0; content.size() < 200000; value = value * 1103515245u + 12345u)
        content.push_back(static_cast<char>(value >> 23));
    std::string packaged;
    if (!packagedBytes(content, packaged))
        GTEST_SKIP() << "no packaged-data private key here";
    ASSERT_GE(packaged.size(), 64u * 128u) << "enough blocks to be shared out";
    writeFile("large.xml", packaged);
    for (const std::size_t creations : {std::size_t{0}, std::size_t{1}, std::size_t{3}}) {
        kvSetParallelThreadCount(6);
        kvnPlatform::kvSetThreadCreationLimit(creations);
        std::string output;
        EXPECT_TRUE(kvReadFileContents(output, path(L"large.xml"))) << creations << " threads made";
        EXPECT_TRUE(output == content) << creations << " threads made";
        kvnPlatform::kvSetThreadCreationLimit(kvnPlatform::kvNoThreadCreationLimit);
        kvSetParallelThreadCount(0);
    }
}

TEST_F(FileManagerTest, FilesThatAreReturnedRaw)
{
    std::string header;
    kvnPkg::kvPackagedDataWriteHeader(header);
    std::string grip;
    const kvnPkg::kvnPkgGrip::kvnPkgGripMethodLZMAUltra::kvcPkgGripMethodLZMAUltra lzma;
    ASSERT_EQ(lzma.grip(true, std::string(300, 'g'), grip), 0);
    struct Case {
        const char* name;
        std::string content;
    };
    // All of these reads succeed and return the bytes unchanged. In the last row one extra byte in
    // front moves the tag away from the start, which is enough for it not to be recognised.
    const Case cases[] = {
        {"HeaderAlone", header},  // exactly 20 bytes: not packaged data
        {"GripContainer", grip},  // the file manager does not ungrip
        {"Empty", ""},
        {"TagTooLateInTheFile", "x" + header + "more"},
    };
    for (const Case& testCase : cases) {
        writeFile("raw.bin", testCase.content);
        // The row with an empty file needs this preset: it shows that a successful read of nothing
        // still clears the old text.
        std::string output = "stale";
        ASSERT_TRUE(kvReadFileContents(output, path(L"raw.bin"))) << testCase.name;
        EXPECT_EQ(output, testCase.content) << testCase.name;
        EXPECT_FALSE(kvIsPackedFile(path(L"raw.bin"))) << testCase.name;
    }
}

TEST_F(FileManagerTest, PackagedDataThatDoesNotDecryptFailsWithAnEmptyOutput)
{
    std::string keyId;
    kvnPkg::kvCryptMethod25KeyId(keyId);
    std::string crypt25;
    kvnPkg::kvCryptMethod25WriteHeader(crypt25, keyId);
    std::string header;
    kvnPkg::kvPackagedDataWriteHeader(header);
    struct Case {
        const char* name;
        std::string content;
    };
    // In the second row 100 bytes do not make whole blocks, so the length alone rules it out. The
    // 128 bytes of the third have an acceptable length and fail only when decrypted.
    const Case cases[] = {
        {"OtherConstant", crypt25 + std::string(128, 'c')},  // the tag of crypt method 25 data
        {"BlockPartNotWhole", header + std::string(100, 'b')},
        {"BlocksThatDoNotDecrypt", header + std::string(128, 'b')},
    };
    for (const Case& testCase : cases) {
        writeFile("bad.bin", testCase.content);
        std::string output = "stale";
        // Once the tag is recognised, a failure is reported as such; the raw bytes are not handed
        // out in place of the plain text.
        EXPECT_FALSE(kvReadFileContents(output, path(L"bad.bin"))) << testCase.name;
        EXPECT_TRUE(output.empty()) << testCase.name;
        EXPECT_FALSE(kvCanReadFile(path(L"bad.bin"))) << testCase.name;
        EXPECT_TRUE(kvIsPackedFile(path(L"bad.bin"))) << testCase.name;  // only the tag is examined
        // This read does not decrypt, so the same file that failed above comes back as stored.
        EXPECT_TRUE(kvReadFileChecked(output, path(L"bad.bin"))) << testCase.name;
        EXPECT_EQ(output, testCase.content) << testCase.name;
    }
}

TEST_F(FileManagerTest, WhatIsNotAFileCannotBeRead)
{
    fs::create_directories(native("folder"));
    // The folder is tried with and without a trailing slash, and the empty string stands for a
    // path that names nothing.
    for (const std::wstring& filePath : {path(L"folder"), path(L"folder/"), path(L"missing.xml"), std::wstring()}) {
        std::string output = "stale";
        EXPECT_FALSE(kvReadFileContents(output, filePath));
        EXPECT_TRUE(output.empty());
        EXPECT_FALSE(kvIsPackedFile(filePath));
    }
}

TEST_F(FileManagerTest, AFileSwappedForAPipeAfterItsCheckIsNotReadAndNothingWaits)
{
    const struct {
        const char* name;
        std::function<bool(const std::wstring& path)> read;
    } readers[] = {
        {"kvReadFileContents", [](const std::wstring& filePath) {
             std::string output = "stale";
             return kvReadFileContents(output, filePath) || !output.empty();
         }},
        {"kvReadFileChecked", [](const std::wstring& filePath) {
             std::string output = "stale";
             return kvReadFileChecked(output, filePath) || !output.empty();
         }},
        {"kvCanReadFile", [](const std::wstring& filePath) { return kvCanReadFile(filePath); }},
        {"kvIsPackedFile", [](const std::wstring& filePath) { return kvIsPackedFile(filePath); }},
    };
    for (const auto& reader : readers) {
        writeFile("swapped.xml", "<a/>");
        bool read = true;
        EXPECT_TRUE(kvnTest::kvEndsWithoutWaitingOnASwappedPipe(native("swapped.xml"),
                                                                [&]() { read = reader.read(path(L"swapped.xml")); }))
            << reader.name;
        EXPECT_FALSE(read) << reader.name;
        fs::remove(native("swapped.xml"));
    }
}

TEST_F(FileManagerTest, SlashesAndBackslashesNameTheSameFile)
{
    writeFile("cfg/sub/a.xml", "content");
    // On POSIX systems a backslash is an ordinary character in a file name, so the paths must be
    // converted before the file is opened. The third form mixes both separators and also goes up
    // through "..".
    for (const wchar_t* name : {L"cfg/sub/a.xml", L"cfg\\sub\\a.xml", L"cfg\\sub/../sub\\a.xml"}) {
        std::string output;
        EXPECT_TRUE(kvReadFileContents(output, path(name)));
        EXPECT_EQ(output, "content");
    }
}

TEST_F(FileManagerTest, OnlyModesZeroOneTwoAndFourAreAccepted)
{
    writeFile("a.xml", "old");
    const struct {
        unsigned mode;
        bool accepted;
    } cases[] = {{0, true}, {1, true}, {2, true}, {3, false}, {4, true}, {5, false}, {0xFFFFFFFFu, false}};
    for (const auto& testCase : cases) {
        std::string output;
        EXPECT_EQ(kvReadFileByMode(testCase.mode, path(L"a.xml"), output), testCase.accepted) << testCase.mode;
        // A refused mode clears the output too, even though the file exists and could be read.
        EXPECT_EQ(output, testCase.accepted ? "old" : "") << testCase.mode;
        // Writes the text the file already has, so the next row's read still expects "old".
        EXPECT_EQ(kvWriteFileByMode(path(L"a.xml"), testCase.mode, "old"), testCase.accepted) << testCase.mode;
        // The target does not exist yet, so the check after it shows that a refused mode creates
        // nothing.
        EXPECT_EQ(kvWriteFileByMode(path(L"b.xml"), testCase.mode, "new"), testCase.accepted) << testCase.mode;
        EXPECT_EQ(fs::exists(native("b.xml")), testCase.accepted) << testCase.mode;
        // Lets the next row start without the file. When the mode was refused there is nothing to
        // remove, which is not an error.
        fs::remove(native("b.xml"));
    }
}

TEST_F(FileManagerTest, WriteStoresTheBytesAsTheyAre)
{
    // Seven bytes with a lone line feed, a full line end and a zero byte, the ones that text mode
    // or C string handling would change or cut off.
    const std::string content("a\nb\r\n\0c", 7);
    ASSERT_TRUE(kvWriteFileContents(path(L"out.xml"), content));
    EXPECT_EQ(readFile("out.xml"), content);  // no line-end translation
    ASSERT_TRUE(kvWriteFileContents(path(L"out.xml"), "shorter"));
    EXPECT_EQ(readFile("out.xml"), "shorter");
    // Empty contents are a valid write and leave an empty file.
    ASSERT_TRUE(kvWriteFileContents(path(L"out.xml"), ""));
    EXPECT_EQ(readFile("out.xml"), "");
    EXPECT_EQ(entriesInFolder(), 1u);  // no temporary file stays beside it
}

TEST_F(FileManagerTest, WriteKeepsTheModeOfTheFileItReplaces)
{
    writeFile("mode.xml", "old");
    // This is mode 0640, which differs from the 0644 that a new file gets under the common umask
    // of 022, so a mode that was not carried over would show.
    fs::permissions(native("mode.xml"), fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read,
                    fs::perm_options::replace);
    ASSERT_TRUE(kvWriteFile(path(L"mode.xml"), "new"));
    EXPECT_EQ(fs::status(native("mode.xml")).permissions(),
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);

    // A new file gets the mode a plain create would give it, not the private mode used while writing.
    writeFile("reference.xml", "");
    ASSERT_TRUE(kvWriteFile(path(L"fresh.xml"), "new"));
    // Comparing with a file created the plain way keeps the check independent of the umask the
    // tests run under.
    EXPECT_EQ(fs::status(native("fresh.xml")).permissions(), fs::status(native("reference.xml")).permissions());
}

// Replaces the write call: the first call accepts half, such as 5000 of 10000 bytes, and the next
// fails with a full disk. A short write is no error in itself, so the writer has to come back for
// the rest and meet the failure with a partly written file. The flag is then set again for the
// next file.
long failingHalfWay(int, const void*, std::size_t length)
{
    static bool firstCall = true;
    // A length of 1 goes straight to the failure, because half of it would be 0 bytes.
    if (firstCall && length > 1) {
        firstCall = false;
        return static_cast<long>(length / 2);
    }
    firstCall = true;
    errno = ENOSPC;
    return -1;
}

TEST_F(FileManagerTest, FailedWriteLeavesTheOldFileWholeAndNoTemporary)
{
    writeFile("keep.xml", "the old content");
    kvnPlatform::kvSetReplaceFileWriteFunction(failingHalfWay);
    // One target exists and one does not: the first must keep its old content, and the second must
    // not appear at all.
    EXPECT_FALSE(kvWriteFile(path(L"keep.xml"), std::string(10000, 'n')));
    EXPECT_FALSE(kvWriteFile(path(L"new.xml"), std::string(10000, 'n')));
    kvnPlatform::kvSetReplaceFileWriteFunction(nullptr);
    EXPECT_EQ(readFile("keep.xml"), "the old content");
    EXPECT_FALSE(fs::exists(native("new.xml")));
    // Only keep.xml may remain, so the partly written data of both attempts has been removed.
    EXPECT_EQ(entriesInFolder(), 1u);
}

TEST_F(FileManagerTest, WriteRefusesWhatIsNotAFile)
{
    // The inner folder gives the target some content, so the last check shows that the refused
    // writes left the folder and what it holds in place.
    fs::create_directories(native("folder/inner"));
    EXPECT_FALSE(kvWriteFile(path(L"folder"), "x"));
    EXPECT_FALSE(kvWriteFile(path(L"folder/"), "x"));
    // The parent folder is missing, and writing does not create it.
    EXPECT_FALSE(kvWriteFile(path(L"missing/a.xml"), "x"));
    EXPECT_FALSE(kvWriteFile(L"", "x"));
    EXPECT_TRUE(fs::is_directory(native("folder/inner")));
}

TEST_F(FileManagerTest, WriteReplacesALinkInsteadOfWritingThroughIt)
{
    writeFile("target.xml", "target");
    fs::create_symlink(native("target.xml"), native("link.xml"));
    // The new file takes the place of the link itself, so the name becomes a regular file and the
    // old target keeps its text.
    ASSERT_TRUE(kvWriteFile(path(L"link.xml"), "written"));
    EXPECT_EQ(readFile("target.xml"), "target");
    EXPECT_FALSE(fs::is_symlink(native("link.xml")));
    EXPECT_EQ(readFile("link.xml"), "written");
}

TEST_F(FileManagerTest, WrittenPackagedDataIsStoredAsItIs)
{
    std::string packaged;
    if (!packagedBytes("plain", packaged))
        GTEST_SKIP() << "no packaged-data private key here";
    // Writing neither packages the data again nor unpacks it: the stored bytes equal the input,
    // and only the read below decrypts them.
    ASSERT_TRUE(kvWriteFileContents(path(L"p.xml"), packaged));
    EXPECT_EQ(readFile("p.xml"), packaged);
    std::string output;
    ASSERT_TRUE(kvReadFileContents(output, path(L"p.xml")));
    EXPECT_EQ(output, "plain");
}

TEST(FileManagerKinds, KindByExtension)
{
    const struct {
        const wchar_t* path;
        bool found;
        int kind;
    } cases[] = {
        {L"picture.JPEG", true, 4}, {L"picture.jpg", true, 3}, {L"scene.Xml", true, 0}, {L"data.dat", true, 1},
        {L"image.bMp", true, 2},    {L"archive.tar", false, -1}, {L"a.x", false, -1},  {L"", false, -1},
        {L".jpeg", true, 4},        {L"xml", false, -1},
    };
    for (const auto& testCase : cases) {
        int kind = -1;
        EXPECT_EQ(kvFileKindByExtension(testCase.path, kind), testCase.found) << testCase.path;
        EXPECT_EQ(kind, testCase.kind) << testCase.path;
        // Reset so that the second function cannot pass on the value left by the first.
        kind = -1;
        EXPECT_EQ(kvFileKindOf(testCase.path, kind), testCase.found) << testCase.path;
    }
    int kind = -1;
    // 256 letters and the four characters of ".xml" make 260 and are accepted; one letter more
    // makes 261 and is refused, although the extension is the same.
    EXPECT_TRUE(kvFileKindByExtension(std::wstring(256, L'a') + L".xml", kind));
    EXPECT_FALSE(kvFileKindByExtension(std::wstring(257, L'a') + L".xml", kind));
}

TEST(FileManagerUngrip, LzmaContainerWithTheMarkerUngrips)
{
    const kvnPkg::kvnPkgGrip::kvnPkgGripMethodLZMAUltra::kvcPkgGripMethodLZMAUltra lzma;
    std::string withMarker;
    std::string withoutMarker;
    // Both containers hold the same content and differ only in the marker, so the marker alone
    // decides the results below.
    ASSERT_EQ(lzma.grip(true, "content", withMarker), 0);
    ASSERT_EQ(lzma.grip(false, "content", withoutMarker), 0);
    std::string output = "stale";
    EXPECT_TRUE(kvLzmaUngrip(withMarker, output));
    EXPECT_EQ(output, "content");
    output = "stale";
    // The data could be a valid container, but without the marker it is refused and the output is
    // cleared.
    EXPECT_FALSE(kvLzmaUngrip(withoutMarker, output));
    EXPECT_TRUE(output.empty());
}

} // namespace
} // namespace KV
