// Version blocks as byte tables: the fixed numbers, the strings of the first language, the cuts of
// long texts and paths, the bounded getters, and malformed blocks refused without reading past them.
#include "System/kvFileVersionInfo.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/kvPlatformVersionBlock.h"

namespace {

using KV::kvcFileVersionInfo;
using KV::kvQueryVersionValue;

// Builds version blocks byte by byte, so the expected answers can be worked out from the numbers
// in the tests. Small writers put words, texts and padding into strings, versionNode wraps them
// into nodes, and versionBlock nests those into a whole block. The first tests hand such blocks
// straight to kvQueryVersionValue; most later ones install a kvcBlockSource and check the getters
// of a kvcFileVersionInfo. The source has to be installed before that object is made, because its
// constructor is what asks for the block.
void putWord(std::string& bytes, std::size_t offset, std::uint32_t value)
{
    bytes[offset] = static_cast<char>(value & 0xFF);
    bytes[offset + 1] = static_cast<char>((value >> 8) & 0xFF);
}

// Low word first, and low byte first within it: 0x04B00409 becomes the bytes 09 04 B0 04. Read
// back as two words, that is language 0409 and code page 04B0, the pair behind the table key
// 040904b0.
std::string doubleWord(std::uint32_t value)
{
    std::string bytes(4, '\0');
    putWord(bytes, 0, value & 0xFFFF);
    putWord(bytes, 2, value >> 16);
    return bytes;
}

// Two bytes per code unit, low byte first, without a terminator. Callers add the two zero bytes
// themselves, so the same helper serves to search a block for a key and to build a key that has no
// terminator.
std::string utf16(const std::u16string& text)
{
    std::string bytes(text.size() * 2, '\0');
    for (std::size_t index = 0; index < text.size(); ++index)
        putWord(bytes, index * 2, text[index]);
    return bytes;
}

// Rounds the size up to a multiple of four: 30 becomes 32, and 32 stays 32.
void padTo4(std::string& bytes)
{
    bytes.resize((bytes.size() + 3) & ~std::size_t {3}, '\0');
}

// One node: length, value length, type, key, value, children; every part on a 4-byte boundary.
std::string versionNode(const std::u16string& key, std::uint16_t type, const std::string& value,
                        std::uint16_t valueLength, const std::vector<std::string>& children = {})
{
    // Six zero bytes hold the place of the three header words, since the node's length is known
    // only once value and children have been appended.
    std::string node(6, '\0');
    node += utf16(key) + std::string(2, '\0');
    // A node without a value gets no padding here; its first child pads instead. Offsets count
    // from the node's own start, which also holds inside a parent because each child is placed at
    // a multiple of four.
    if (!value.empty())
        padTo4(node);
    node += value;
    for (const std::string& child : children) {
        padTo4(node);
        node += child;
    }
    // The length takes in header, key, inner padding, value and children, but no padding after the
    // node. CompanyName with "Brenmoor Works" needs 6 + 22 + 2 = 30 bytes, 32 once padded, and 62
    // with its 30 value bytes; the next sibling starts at 64. The field is one word, so a node has
    // to stay below 65536 bytes.
    putWord(node, 0, static_cast<std::uint32_t>(node.size()));
    putWord(node, 2, valueLength);
    putWord(node, 4, type);
    return node;
}

// For type 1 the value length counts characters with the terminator, not bytes: "Marrow" gives 7
// for 14 bytes. Nodes of type 0 pass a byte count in the same field.
std::string textNode(const std::u16string& key, const std::u16string& text)
{
    return versionNode(key, 1, utf16(text) + std::string(2, '\0'), static_cast<std::uint16_t>(text.size() + 1));
}

// Thirteen double words, 52 bytes. After the four version halves, the values 0x1, 0x40004, 0x2 and
// 0x7 are the flags, system, type and subtype that the getter test expects back; they all differ,
// so a mixed-up field shows.
std::string fixedPart(std::uint32_t fileHigh, std::uint32_t fileLow, std::uint32_t productHigh,
                      std::uint32_t productLow)
{
    return doubleWord(0xFEEF04BD) + doubleWord(0x00010000) + doubleWord(fileHigh) + doubleWord(fileLow) +
        doubleWord(productHigh) + doubleWord(productLow) + doubleWord(0x3F) + doubleWord(0x1) + doubleWord(0x40004) +
        doubleWord(0x2) + doubleWord(0x7) + doubleWord(0) + doubleWord(0);
}

// An empty list or string leaves out its whole branch, which is how a block without a translation
// table is made.
std::string versionBlock(const std::string& fixed, const std::vector<std::string>& stringTables,
                         const std::string& translations)
{
    std::vector<std::string> children;
    if (!stringTables.empty())
        children.push_back(versionNode(u"StringFileInfo", 1, "", 0, stringTables));
    if (!translations.empty())
        children.push_back(versionNode(
            u"VarFileInfo", 1, "", 0,
            {versionNode(u"Translation", 0, translations, static_cast<std::uint16_t>(translations.size()))}));
    return versionNode(u"VS_VERSION_INFO", 0, fixed, static_cast<std::uint16_t>(fixed.size()), children);
}

std::string englishTable()
{
    return versionNode(u"040904b0", 1, "", 0,
                       {textNode(u"CompanyName", u"Brenmoor Works"), textNode(u"FileDescription", u"Core \u0101"),
                        textNode(u"ProductName", u"Marrow")});
}

std::string frenchTable()
{
    return versionNode(u"040c04e4", 1, "", 0,
                       {textNode(u"CompanyName", u"Ateliers"), textNode(u"ProductName", u"Moelle")});
}

std::string sampleBlock()
{
    return versionBlock(fixedPart(0x00030019, 0x000000B1, 0x00040001, 0x00020003), {englishTable()},
                        doubleWord(0x04B00409));
}

// Hands the constructor a block of the test's choosing, and remembers the path it asked for.
class kvcBlockSource {
public:
    // The callback writes to askedPath_ through this, so the object must not move while installed;
    // that is why copying is ruled out. The block is handed over even when present is false, so a
    // caller has to go by the returned flag.
    explicit kvcBlockSource(std::string block, bool present = true)
    {
        previous_ = KV::kvnPlatform::kvSetFileVersionBlockSource(
            [this, block, present](const std::string& modulePath, std::string& out) {
                askedPath_ = modulePath;
                out = block;
                return present;
            });
    }
    // Putting the previous source back matters to the ELF module test, which installs none and
    // relies on the platform's own.
    ~kvcBlockSource() { KV::kvnPlatform::kvSetFileVersionBlockSource(previous_); }
    kvcBlockSource(const kvcBlockSource&) = delete;
    kvcBlockSource& operator=(const kvcBlockSource&) = delete;

    std::string askedPath_;

private:
    KV::kvnPlatform::kvFileVersionBlockSource previous_;
};

// The getter is expected to succeed even when there is no name, so tests of unusable blocks can
// call this and compare with an empty string.
std::string companyName(const kvcFileVersionInfo& info)
{
    char buffer[256];
    EXPECT_TRUE(info.getCompanyName(buffer, sizeof(buffer)));
    return buffer;
}

TEST(kvVersionBlock, QueriesFindValuesByPathWithoutRegardToCase)
{
    const std::string block = sampleBlock();
    const struct {
        const char* subBlock;
        bool found;
        std::string value;
    } rows[] = {
        {"\\VarFileInfo\\Translation", true, doubleWord(0x04B00409)},
        {"\\StringFileInfo\\040904b0\\CompanyName", true, "Brenmoor Works"},
        {"\\stringfileinfo\\040904B0\\companyname", true, "Brenmoor Works"},
        {"\\StringFileInfo\\040904b0\\FileDescription", true, "Core ?"},
        {"\\StringFileInfo\\040904b0\\Comments", false, ""},
        {"\\StringFileInfo\\040c04e4\\CompanyName", false, ""},
        {"\\Nothing", false, ""},
    };
    for (const auto& row : rows) {
        // A fresh string for each row keeps a value found earlier from passing as the result of
        // this query.
        std::string value;
        EXPECT_EQ(row.found, kvQueryVersionValue(block, row.subBlock, value)) << row.subBlock;
        if (row.found) {
            EXPECT_EQ(row.value, value) << row.subBlock;
        }
    }
    std::string root;
    // A lone backslash names the root node, whose value is the fixed part: 13 double words of 4
    // bytes make 52.
    ASSERT_TRUE(kvQueryVersionValue(block, "\\", root));
    EXPECT_EQ(52u, root.size());
}

TEST(kvVersionBlock, MalformedBlocksAreRefused)
{
    const std::string good = sampleBlock();
    const std::string path = "\\StringFileInfo\\040904b0\\ProductName";
    // The search finds the key, and the node starts six bytes before it with its length word. The
    // rows below patch that word at +0, the value length at +2 and the type at +4.
    const std::size_t stringFileInfo = good.find(utf16(u"StringFileInfo")) - 6;
    const std::size_t productName = good.find(utf16(u"ProductName")) - 6;
    auto withWord = [&good](std::size_t offset, std::uint32_t value) {
        std::string block = good;
        putWord(block, offset, value);
        return block;
    };
    // A key with no terminator before the end of its block.
    std::string unterminated(6, '\0');
    // The length word is set to the true size, 6 + 30 = 36 bytes, so the missing terminator is the
    // only thing wrong with this block.
    unterminated += utf16(u"VS_VERSION_INFO");
    putWord(unterminated, 0, static_cast<std::uint32_t>(unterminated.size()));
    // The cut blocks keep their old root length, which then exceeds the bytes present. A
    // zero-length child would hold a walk that steps by length on the same node for ever. The odd
    // length ends one byte past the whole block, and 0x7FFF characters would need 65534 bytes.
    const struct {
        const char* what;
        std::string block;
    } rows[] = {
        {"empty", ""},
        {"shorter than a node header", good.substr(0, 5)},
        {"cut inside the strings", good.substr(0, productName + 8)},
        {"cut in the middle of a key character", good.substr(0, 7)},
        {"root length past the end", withWord(0, static_cast<std::uint32_t>(good.size() + 4))},
        {"child length past its parent", withWord(stringFileInfo, 0xFFF0)},
        {"zero-length child", withWord(productName, 0)},
        {"odd child length reaching past its parent",
         withWord(productName, static_cast<std::uint32_t>(good.size() - productName + 1))},
        {"unknown value type", withWord(productName + 4, 2)},
        {"text value past its node", withWord(productName + 2, 0x7FFF)},
        {"key without terminator", unterminated},
    };
    for (const auto& row : rows) {
        // The preset text shows that a refused query leaves the output argument as it was, with no
        // partial result.
        std::string value = "kept";
        EXPECT_FALSE(kvQueryVersionValue(row.block, path, value)) << row.what;
        EXPECT_EQ("kept", value) << row.what;
    }
}

TEST(kvFileVersionInfo, FixedNumbersComeFromTheHighAndLowHalves)
{
    kvcBlockSource source(sampleBlock());
    const kvcFileVersionInfo info("/opt/module.so");
    EXPECT_EQ("/opt/module.so", source.askedPath_);
    // Nines differ from every expected number, so an output the getter did not write would show
    // up.
    std::uint16_t version[4] = {9, 9, 9, 9};
    EXPECT_TRUE(info.getFileVersion(version[0], version[1], version[2], version[3]));
    // The high half comes first in each double word: 0x00030019 gives 3 and 0x19 = 25, and
    // 0x000000B1 gives 0 and 0xB1 = 177.
    EXPECT_EQ((std::vector<std::uint16_t> {3, 25, 0, 177}), std::vector<std::uint16_t>(version, version + 4));
    EXPECT_TRUE(info.getProductVersion(version[0], version[1], version[2], version[3]));
    EXPECT_EQ((std::vector<std::uint16_t> {4, 1, 2, 3}), std::vector<std::uint16_t>(version, version + 4));
    std::uint32_t flags = 0, fileOs = 0, fileType = 0, fileSubtype = 0;
    EXPECT_TRUE(info.getFileFlags(flags));
    EXPECT_TRUE(info.getFileOs(fileOs));
    EXPECT_TRUE(info.getFileType(fileType));
    EXPECT_TRUE(info.getFileSubtype(fileSubtype));
    EXPECT_EQ((std::vector<std::uint32_t> {0x1, 0x40004, 0x2, 0x7}),
              (std::vector<std::uint32_t> {flags, fileOs, fileType, fileSubtype}));
    char text[256];
    EXPECT_EQ("Brenmoor Works", companyName(info));
    EXPECT_TRUE(info.getProductName(text, sizeof(text)));
    EXPECT_STREQ("Marrow", text);
    EXPECT_TRUE(info.getFileDescription(text, sizeof(text)));
    EXPECT_STREQ("Core ?", text);
}

TEST(kvFileVersionInfo, StringsComeFromTheFirstLanguageOnly)
{
    // The order of the translation entries decides, not the order of the tables: English is the
    // first table, but 0x04E4040C comes first in the translation and leads to 040c04e4.
    kvcBlockSource source(versionBlock(fixedPart(1, 2, 3, 4), {englishTable(), frenchTable()},
                                       doubleWord(0x04E4040C) + doubleWord(0x04B00409)));
    const kvcFileVersionInfo info("module");
    char text[256];
    EXPECT_EQ("Ateliers", companyName(info));
    EXPECT_TRUE(info.getProductName(text, sizeof(text)));
    EXPECT_STREQ("Moelle", text);
    EXPECT_TRUE(info.getFileDescription(text, sizeof(text)));
    EXPECT_STREQ("", text) << "the first language has no description, and the second is not asked";
}

TEST(kvFileVersionInfo, ModulesWithoutAUsableBlockGiveZerosAndEmptyTexts)
{
    // The fixed part is intact here, so 0x00010002 still gives major 1, while the English strings
    // stay out of reach without a translation entry.
    const std::string noTranslation = versionBlock(fixedPart(0x00010002, 0, 0, 0), {englishTable()}, "");
    const struct {
        const char* what;
        std::string block;
        bool present;
        std::uint16_t major;
    } rows[] = {
        {"no block", "", false, 0},
        {"malformed block", sampleBlock().substr(0, 40), true, 0},
        {"fixed part too short", versionBlock(std::string(20, '\x01'), {englishTable()}, doubleWord(0x04B00409)), true,
         0},
        {"no translation table", noTranslation, true, 1},
    };
    for (const auto& row : rows) {
        kvcBlockSource source(row.block, row.present);
        const kvcFileVersionInfo info("module");
        std::uint16_t version[4] = {9, 9, 9, 9};
        EXPECT_TRUE(info.getFileVersion(version[0], version[1], version[2], version[3])) << row.what;
        EXPECT_EQ(row.major, version[0]) << row.what;
        EXPECT_EQ("", companyName(info)) << row.what;
    }
}

TEST(kvFileVersionInfo, AnElfModuleHasNoVersionBlock)
{
    // No source is installed, so this goes through the platform's own reader with the running test
    // program as the module.
    const kvcFileVersionInfo info("/proc/self/exe");
    std::uint16_t version[4] = {9, 9, 9, 9};
    EXPECT_TRUE(info.getProductVersion(version[0], version[1], version[2], version[3]));
    EXPECT_EQ((std::vector<std::uint16_t> {0, 0, 0, 0}), std::vector<std::uint16_t>(version, version + 4));
    std::uint32_t fileType = 9;
    EXPECT_TRUE(info.getFileType(fileType));
    EXPECT_EQ(0u, fileType);
    EXPECT_EQ("", companyName(info));
    const kvcFileVersionInfo none(nullptr);
    EXPECT_EQ("", companyName(none));
}

TEST(kvFileVersionInfo, LongTextsAreCutAndGettersKeepToTheCallersCapacity)
{
    const std::u16string longName(600, u'n');
    kvcBlockSource source(versionBlock(fixedPart(1, 2, 3, 4),
                                       {versionNode(u"040904b0", 1, "", 0, {textNode(u"CompanyName", longName)})},
                                       doubleWord(0x04B00409)));
    // The path is cut before the block is asked for: of 600 characters the source sees 518.
    const kvcFileVersionInfo info(std::string(600, 'p').c_str());
    EXPECT_EQ(518u, source.askedPath_.size());

    char wide[300];
    // Filling the buffer with x makes each byte the getter touches visible. It has room for 300,
    // yet the text stops at 197 characters and the zeros end at index 198.
    std::memset(wide, 'x', sizeof(wide));
    ASSERT_TRUE(info.getCompanyName(wide, sizeof(wide)));
    EXPECT_EQ(std::string(197, 'n'), std::string(wide));
    EXPECT_EQ('x', wide[199]) << "only 199 bytes are zeroed";

    // Two bytes more than the capacity passed below, so a write past it lands in the array and can
    // be checked. Capacity 10 leaves 9 characters and the terminator.
    char narrow[12];
    std::memset(narrow, 'x', sizeof(narrow));
    ASSERT_TRUE(info.getCompanyName(narrow, 10));
    EXPECT_EQ(std::string(9, 'n'), std::string(narrow));
    EXPECT_EQ('x', narrow[10]) << "written past the capacity";

    // A null buffer or a capacity of zero is refused, as there is no room even for a terminator.
    EXPECT_FALSE(info.getCompanyName(nullptr, 200));
    EXPECT_FALSE(info.getProductName(narrow, 0));
}

} // namespace
