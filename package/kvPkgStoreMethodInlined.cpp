// The inlined store method: content to payload and back.
#include "package/kvPkgStoreMethodInlined.h"

#include "package/kvPkgItemHeader.h"

namespace KV {
namespace kvnPkg {
namespace kvnPkgStore {
namespace kvnPkgStoreMethodInlined {

// Moves one byte string between content_ and the payload buffer held by the base class. The two
// are separate copies: setContent reaches the buffer only through pack, and buffer bytes reach
// getContent only through unpack.
int kvcPkgStoreMethodInlined::unpack()
{
    // Cleared before the buffer check, so a failed unpack cannot leave earlier content behind.
    content_.clear();
    const std::string* buffer = getBuffer();
    if (buffer == nullptr)
        return -1;
    content_ = *buffer;
    return 0;
}

void kvcPkgStoreMethodInlined::pack()
{
    std::string* buffer = getBuffer();
    if (buffer != nullptr)
        *buffer = content_;
}

int kvcPkgStoreMethodInlined::markerKind() const
{
    return kvPkgMarkerKindItem;
}

std::uint32_t kvcPkgStoreMethodInlined::typeId() const
{
    return kvTypeId;
}

void kvcPkgStoreMethodInlined::getContent(std::string& output) const
{
    output = content_;
}

void kvcPkgStoreMethodInlined::setContent(const std::string& content)
{
    content_ = content;
}

} // namespace kvnPkgStoreMethodInlined
} // namespace kvnPkgStore
} // namespace kvnPkg
} // namespace KV
