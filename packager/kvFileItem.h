// kvcFileItem: one scenario file to process, as the parameter file or the folder walk lists it.
#pragma once

#include <string>

namespace KV {

class kvcFileItem {
public:
    std::wstring path_;                  // relative to the input scenario folder, or absolute
    std::string encryption_ = "none";    // "encrypted" (any case) asks for encryption
    std::string compress_ = "none";      // read and refined, acted on by nothing
    std::string variable_ = "false";     // copied from the parameter file, acted on by nothing
    bool include_ = true;                // false: the loop skips the file
    bool isRelative_ = false;            // true when the path came from relativePath

    bool isEncrypted() const;
    bool isVariable() const;
};

} // namespace KV
