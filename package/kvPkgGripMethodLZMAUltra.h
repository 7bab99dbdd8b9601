// The LZMA grip method (id 1): the LZMA string codec inside a grip container.
#pragma once

#include "package/kvPkgGripMethod.h"

namespace KV {
namespace kvnPkg {
namespace kvnPkgGrip {
namespace kvnPkgGripMethodLZMAUltra {

class kvcPkgGripMethodLZMAUltra : public kvnPkgGripMethod::kvcPkgGripMethodPrototype {
public:
    static constexpr std::uint32_t kvMethodId = 1;

    std::uint32_t methodId() const override;
    bool encode(const std::string& input, std::string& output) const override;
    bool decode(const std::string& input, std::string& output) const override;
};

} // namespace kvnPkgGripMethodLZMAUltra
} // namespace kvnPkgGrip
} // namespace kvnPkg
} // namespace KV
