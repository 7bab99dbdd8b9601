// kvcFileItem: one scenario file to process, as the parameter file or the folder walk lists it.
#pragma once

#include <string>

namespace KV {

class kvcFileItem {
public:
    std::wstring path;                  // relative to the input scenario folder, or absolute
    std::string encryption = "none";    // "encrypted" (any case) asks for encryption
    std::string compress = "none";      // read and refined, acted on by nothing
    std::string variable = "false";     // copied from the parameter file, acted on by nothing
    bool include = true;                // false: the loop skips the file
    bool isRelative = false;            // true when the path came from relativePath

    bool isEncrypted() const;
    bool isVariable() const;
};

} // namespace KV
