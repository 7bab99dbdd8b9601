// The crypt dictionary grip method (id 4): encrypts with the dictionary's current encrypting entry and
// decrypts with the entry that recognises the data (which then becomes current).
#pragma once

#include "package/kvPkgGripMethod.h"

namespace KV {
namespace kvnPkg {
namespace kvnPkgGrip {
namespace kvnPkgGripMethodCryptMethodDictionnared {

class kvcPkgGripMethodCryptMethodDictionnared : public kvnPkgGripMethod::kvcPkgGripMethodPrototype {
public:
    static constexpr std::uint32_t kvMethodId = 4;

    std::uint32_t methodId() const override;
    // The current entry must exist, have no check function and have a crypt function.
    bool encode(const std::string& input, std::string& output) const override;
    // Selects the entry for the data first; it must have a check and a crypt function.
    bool decode(const std::string& input, std::string& output) const override;

    // The container grip makes of the input, into output (cleared first), emptying the input on every path.
    // With a current entry that has a taking form, the container is built in place around what that form
    // appends, so the input, the encrypted bytes and a copy of them are never held at once. 0, or -1 with
    // the output empty.
    int gripTaking(bool withMarker, std::string& input, std::string& output) const;
};

} // namespace kvnPkgGripMethodCryptMethodDictionnared
} // namespace kvnPkgGrip
} // namespace kvnPkg
} // namespace KV
