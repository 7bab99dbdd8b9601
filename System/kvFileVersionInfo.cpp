// Version blocks read from their byte layout: nodes of a 16-bit length, a 16-bit value length
// (characters for a text, bytes otherwise), a 16-bit type (1 text, 0 binary), a zero-terminated
// UTF-16 key, the value and the children, each starting on a 4-byte boundary of the block.
#include "System/kvFileVersionInfo.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "Base/kvFormat.h"
#include "Base/kvStringConversion.h"
#include "Base/kvStringTools.h"
#include "platform/kvPlatformVersionBlock.h"

namespace KV {

namespace {

// Size of a node's three 16-bit words; the key begins right after them, and a node shorter than
// this is refused.
constexpr std::size_t kvNodeHeaderSize = 6;
// Least size the root's value must have before readBlock takes numbers from it; its furthest read
// covers bytes 40 to 43, well inside.
constexpr std::size_t kvFixedPartSize = 52;
constexpr std::size_t kvMaxModulePathLength = 518;
constexpr std::size_t kvMaxVersionTextLength = 519;
// Two more than the longest copy, so a text cut at 197 characters is still followed by zero bytes
// when the buffer has room.
constexpr std::size_t kvTextGetterZeroedBytes = 199;
constexpr std::size_t kvMaxTextGetterLength = 197;

// One parsed node. Its offsets count from the start of the whole block, not of the node, and end
// is exclusive. The fields can be relied on only after readNode returned true, since a refusal may
// leave them partly filled.
struct kvcVersionNode {
    std::size_t end = 0;
    std::wstring key;
    bool isText = false;
    std::size_t valueStart = 0;
    std::size_t valueSize = 0;
    std::size_t childrenStart = 0;
};

// Low byte first: bytes 34 12 give 0x1234. Going through unsigned char keeps a byte of 0x80 or
// more from being sign-extended into the high half. Nothing is checked here, so the caller must
// know that offset and offset + 1 lie in the block.
std::uint16_t wordAt(const std::string& block, std::size_t offset)
{
    return static_cast<std::uint16_t>(static_cast<unsigned char>(block[offset]) |
                                      (static_cast<unsigned char>(block[offset + 1]) << 8));
}

std::uint32_t doubleWordAt(const std::string& bytes, std::size_t offset)
{
    return static_cast<std::uint32_t>(wordAt(bytes, offset)) |
        (static_cast<std::uint32_t>(wordAt(bytes, offset + 2)) << 16);
}

std::size_t alignedTo4(std::size_t offset)
{
    // Rounds up and leaves multiples of 4 alone: 10 becomes 12, 12 stays 12.
    return (offset + 3) & ~static_cast<std::size_t>(3);
}

// Reads the node at start, which must lie wholly before limit.
bool readNode(const std::string& block, std::size_t start, std::size_t limit, kvcVersionNode& node)
{
    // start is compared first because the unsigned subtraction would wrap to a huge number if it
    // were past limit.
    if (start > limit || limit - start < kvNodeHeaderSize)
        return false;
    const std::size_t length = wordAt(block, start);
    const std::size_t valueLength = wordAt(block, start + 2);
    const std::uint16_t type = wordAt(block, start + 4);
    // The lower bound on length keeps node.end at or after the key's start, so the subtraction in
    // the key loop cannot wrap; the upper bound keeps a child inside its parent.
    if (length < kvNodeHeaderSize || length > limit - start || type > 1)
        return false;
    node.end = start + length;
    node.key.clear();
    std::size_t offset = start + kvNodeHeaderSize;
    for (;;) {
        // Two bytes must remain before each character, so a key without a terminator ends in a
        // refusal instead of running into the next node.
        if (node.end - offset < 2)
            return false;
        const std::uint16_t character = wordAt(block, offset);
        offset += 2;
        if (character == 0)
            break;
        node.key += static_cast<wchar_t>(character);
    }
    node.isText = type == 1;
    // A text's length counts 16-bit characters, so 5 means 10 bytes; a binary length is already in
    // bytes.
    node.valueSize = node.isText ? valueLength * 2 : valueLength;
    // Without a value there may be no padding after the key. A node at 0 with the one-letter key
    // "A" can end at 6 + 4 = 10; aligning to 12 would put the value past the end and refuse a
    // valid node.
    node.valueStart = node.valueSize == 0 ? offset : alignedTo4(offset);
    if (node.valueStart > node.end || node.valueSize > node.end - node.valueStart)
        return false;
    // May land up to 3 bytes past node.end when the last value is unpadded; findChild's loop
    // condition then sees no children.
    node.childrenStart = alignedTo4(node.valueStart + node.valueSize);
    return true;
}

// Narrows the key so that both sides are compared as bytes, and lowers copies, leaving the node's
// key as it was read.
bool sameKey(const std::wstring& key, const std::string& name)
{
    std::string narrowKey = kvNarrowFromWide(key);
    std::string lowerName = name;
    kvToLower(narrowKey);
    kvToLower(lowerName);
    return narrowKey == lowerName;
}

// Walks the siblings in block order and takes the first match, so a later duplicate is not
// reached. A malformed sibling ahead of the match ends the search with false; found changes only
// on a match.
bool findChild(const std::string& block, const kvcVersionNode& parent, const std::string& name, kvcVersionNode& found)
{
    std::size_t offset = parent.childrenStart;
    while (offset < parent.end) {
        kvcVersionNode child;
        if (!readNode(block, offset, parent.end, child))
            return false;
        if (sameKey(child.key, name)) {
            found = child;
            return true;
        }
        // A node that was read is at least 6 bytes long, so the offset grows on every pass and the
        // loop ends.
        offset = alignedTo4(child.end);
    }
    return false;
}

// Needs a capacity of at least 1, since capacity - 1 would wrap at 0. With capacity 10 and 25
// characters, 10 bytes are zeroed and 9 copied, leaving the last as terminator; with capacity 300,
// the bytes from 199 on keep their content.
void copyText(const std::string& text, char* buffer, std::size_t capacity)
{
    std::memset(buffer, 0, std::min(capacity, kvTextGetterZeroedBytes));
    const std::size_t length = std::min({text.size(), kvMaxTextGetterLength, capacity - 1});
    std::memcpy(buffer, text.data(), length);
}

} // namespace

// Starts at the root and goes one level down per name of the path; value is assigned only once the
// whole path was found.
bool kvQueryVersionValue(const std::string& block, const std::string& subBlock, std::string& value)
{
    kvcVersionNode node;
    if (!readNode(block, 0, block.size(), node))
        return false;
    std::vector<std::string> names;
    kvSplit(subBlock, '\\', names);
    for (const std::string& name : names) {
        // Empty names are skipped, so a leading backslash costs no level and "\" alone stays at
        // the root.
        if (name.empty())
            continue;
        kvcVersionNode child;
        if (!findChild(block, node, name, child))
            return false;
        node = child;
    }
    if (!node.isText) {
        value.assign(block, node.valueStart, node.valueSize);
        return true;
    }
    std::wstring text;
    // readNode has checked that the value fits in the node, and a text's size is even, so both
    // bytes of each character are inside the block.
    for (std::size_t offset = node.valueStart; offset < node.valueStart + node.valueSize; offset += 2) {
        const std::uint16_t character = wordAt(block, offset);
        if (character == 0)
            break;
        text += static_cast<wchar_t>(character);
    }
    value = kvNarrowFromWide(text);
    return true;
}

kvcFileVersionInfo::kvcFileVersionInfo(const char* modulePath)
{
    if (modulePath != nullptr)
        modulePath_.assign(modulePath, std::min(std::strlen(modulePath), kvMaxModulePathLength));
    // Runs for a null path too, with modulePath_ left empty.
    readBlock();
}

void kvcFileVersionInfo::readBlock()
{
    if (!kvnPlatform::kvReadFileVersionBlock(modulePath_, versionBlock_))
        return;
    // Set before the fixed part is examined because lookUpString refuses to work without it.
    hasBlock_ = true;
    std::string fixedPart;
    // A missing or short fixed part also ends the reading here, so the three texts stay empty
    // along with the numbers.
    if (!kvQueryVersionValue(versionBlock_, "\\", fixedPart) || fixedPart.size() < kvFixedPartSize)
        return;
    // Each version is two 32-bit words holding two numbers each, the more significant in the upper
    // half: 0x00010002 and 0x00030004 give 1, 2, 3, 4.
    const std::uint32_t fileVersionHigh = doubleWordAt(fixedPart, 8);
    const std::uint32_t fileVersionLow = doubleWordAt(fixedPart, 12);
    const std::uint32_t productVersionHigh = doubleWordAt(fixedPart, 16);
    const std::uint32_t productVersionLow = doubleWordAt(fixedPart, 20);
    fileVersion_[0] = static_cast<std::uint16_t>(fileVersionHigh >> 16);
    fileVersion_[1] = static_cast<std::uint16_t>(fileVersionHigh);
    fileVersion_[2] = static_cast<std::uint16_t>(fileVersionLow >> 16);
    fileVersion_[3] = static_cast<std::uint16_t>(fileVersionLow);
    productVersion_[0] = static_cast<std::uint16_t>(productVersionHigh >> 16);
    productVersion_[1] = static_cast<std::uint16_t>(productVersionHigh);
    productVersion_[2] = static_cast<std::uint16_t>(productVersionLow >> 16);
    productVersion_[3] = static_cast<std::uint16_t>(productVersionLow);
    fileFlags_ = doubleWordAt(fixedPart, 28);
    fileOs_ = doubleWordAt(fixedPart, 32);
    fileType_ = doubleWordAt(fixedPart, 36);
    fileSubtype_ = doubleWordAt(fixedPart, 40);

    std::string text;
    if (lookUpString("CompanyName", text))
        companyName_ = text;
    if (lookUpString("FileDescription", text))
        fileDescription_ = text;
    if (lookUpString("ProductName", text))
        productName_ = text;
}

bool kvcFileVersionInfo::lookUpString(const char* name, std::string& field) const
{
    // Cleared ahead of every check, so a failed lookup leaves the field empty and not with an
    // earlier text.
    field.clear();
    if (!hasBlock_ || name == nullptr)
        return false;
    std::string translations;
    // One translation entry is two 16-bit words, hence at least 4 bytes before wordAt may read
    // them.
    if (!kvQueryVersionValue(versionBlock_, "\\VarFileInfo\\Translation", translations) || translations.size() < 4)
        return false;
    // Only the first language and code page count.
    std::string path;
    // The table key is the two words as four hex digits each: 0x0409 and 0x04b0 make
    // "\StringFileInfo\040904b0\CompanyName".
    kvFormatString(path, "\\StringFileInfo\\%04x%04x\\%s", static_cast<unsigned int>(wordAt(translations, 0)),
                   static_cast<unsigned int>(wordAt(translations, 2)), name);
    std::string value;
    if (!kvQueryVersionValue(versionBlock_, path, value))
        return false;
    field = value.substr(0, kvMaxVersionTextLength);
    return true;
}

bool kvcFileVersionInfo::getFileVersion(std::uint16_t& major, std::uint16_t& minor, std::uint16_t& build,
                                        std::uint16_t& revision) const
{
    major = fileVersion_[0];
    minor = fileVersion_[1];
    build = fileVersion_[2];
    revision = fileVersion_[3];
    return true;
}

bool kvcFileVersionInfo::getProductVersion(std::uint16_t& major, std::uint16_t& minor, std::uint16_t& build,
                                           std::uint16_t& revision) const
{
    major = productVersion_[0];
    minor = productVersion_[1];
    build = productVersion_[2];
    revision = productVersion_[3];
    return true;
}

bool kvcFileVersionInfo::getFileFlags(std::uint32_t& flags) const
{
    flags = fileFlags_;
    return true;
}

bool kvcFileVersionInfo::getFileOs(std::uint32_t& fileOs) const
{
    fileOs = fileOs_;
    return true;
}

bool kvcFileVersionInfo::getFileType(std::uint32_t& fileType) const
{
    fileType = fileType_;
    return true;
}

bool kvcFileVersionInfo::getFileSubtype(std::uint32_t& fileSubtype) const
{
    fileSubtype = fileSubtype_;
    return true;
}

bool kvcFileVersionInfo::getCompanyName(char* buffer, std::size_t capacity) const
{
    // Keeps a zero capacity away from copyText, whose length calculation subtracts 1 from it.
    if (buffer == nullptr || capacity == 0)
        return false;
    copyText(companyName_, buffer, capacity);
    return true;
}

bool kvcFileVersionInfo::getProductName(char* buffer, std::size_t capacity) const
{
    if (buffer == nullptr || capacity == 0)
        return false;
    copyText(productName_, buffer, capacity);
    return true;
}

bool kvcFileVersionInfo::getFileDescription(char* buffer, std::size_t capacity) const
{
    if (buffer == nullptr || capacity == 0)
        return false;
    copyText(fileDescription_, buffer, capacity);
    return true;
}

} // namespace KV
