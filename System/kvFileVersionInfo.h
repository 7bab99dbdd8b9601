// kvcFileVersionInfo: a module's version block, read once when constructed: its fixed version
// numbers and three of its version strings. kvQueryVersionValue reads one value of a block.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace KV {

// Finds a value of a version block by its sub-block path, as the system's query does: "\" gives the
// root's value (the fixed part), "\VarFileInfo\Translation" the translation table, and
// "\StringFileInfo\<language><code page>\<name>" a version string; keys compare without regard to
// case. Texts come narrowed byte for byte (wider characters "?") up to their terminator, other
// values as their bytes. False when the path is not in the block, and for a malformed block
// (lengths past their parent's end, a key without its terminator, an unknown value type): nothing
// is ever read outside the block.
bool kvQueryVersionValue(const std::string& block, const std::string& subBlock, std::string& value);

class kvcFileVersionInfo {
public:
    // Keeps at most 518 characters of the path, then reads the block; a module without one (every
    // ELF module) leaves every number zero and every text empty.
    explicit kvcFileVersionInfo(const char* modulePath);

    // All of these answer true.
    bool getFileVersion(std::uint16_t& major, std::uint16_t& minor, std::uint16_t& build,
                        std::uint16_t& revision) const;
    bool getProductVersion(std::uint16_t& major, std::uint16_t& minor, std::uint16_t& build,
                           std::uint16_t& revision) const;
    bool getFileFlags(std::uint32_t& flags) const;
    bool getFileOs(std::uint32_t& fileOs) const;
    bool getFileType(std::uint32_t& fileType) const;
    bool getFileSubtype(std::uint32_t& fileSubtype) const;

    // Zero the first 199 bytes of the buffer (fewer when its capacity is smaller) and copy at
    // most 197 characters, never more than capacity - 1; false for no buffer or no capacity.
    bool getCompanyName(char* buffer, std::size_t capacity) const;
    bool getProductName(char* buffer, std::size_t capacity) const;
    bool getFileDescription(char* buffer, std::size_t capacity) const;

private:
    void readBlock();
    bool lookUpString(const char* name, std::string& field) const;

    std::string versionBlock_;
    bool hasBlock_ = false;
    std::uint16_t fileVersion_[4] = {0, 0, 0, 0};
    std::uint16_t productVersion_[4] = {0, 0, 0, 0};
    std::uint32_t fileFlags_ = 0;
    std::uint32_t fileOs_ = 0;
    std::uint32_t fileType_ = 0;
    std::uint32_t fileSubtype_ = 0;
    std::string modulePath_;
    std::string companyName_;
    std::string productName_;
    std::string fileDescription_;
};

} // namespace KV
