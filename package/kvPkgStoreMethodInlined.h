// The inlined store method (type id 0, kind-1 marker): its content is one byte string, carried as the
// payload unchanged.
#pragma once

#include "package/kvPkgStoreMethod.h"

namespace KV {
namespace kvnPkg {
namespace kvnPkgStore {
namespace kvnPkgStoreMethodInlined {

class kvcPkgStoreMethodInlined : public kvnPkgStoreMethod::kvcPkgStoreMethodPrototype {
public:
    static constexpr std::uint32_t kvTypeId = 0;

    // The content from the payload buffer; -1 (content empty) when there is none.
    int unpack() override;
    // A copy of the content into the payload buffer, when there is one.
    void pack() override;
    int markerKind() const override;
    std::uint32_t typeId() const override;

    void getContent(std::string& output) const;
    void setContent(const std::string& content);

private:
    std::string content_;
};

} // namespace kvnPkgStoreMethodInlined
} // namespace kvnPkgStore
} // namespace kvnPkg
} // namespace KV
