// The store method prototype: payload buffer, create, load, release and serialize.
#include "package/kvPkgStoreMethod.h"

#include "package/kvPkgItemHeader.h"

#include <cstdint>
#include <new>
#include <utility>

namespace KV {
namespace kvnPkg {
namespace kvnPkgStore {
namespace kvnPkgStoreMethod {

// Called from a destructor, release is this class's own version even if a derived class has
// another, since the derived part is already gone.
kvcPkgStoreMethodPrototype::~kvcPkgStoreMethodPrototype()
{
    release();
}

int kvcPkgStoreMethodPrototype::create()
{
    // An existing buffer is never replaced here; call release first. A null buffer means no
    // payload, while an empty one is a valid payload of length zero.
    if (buffer_)
        return -1;
    try {
        buffer_ = std::make_unique<std::string>();
    } catch (const std::bad_alloc&) {
        return -1;
    }
    return 0;
}

int kvcPkgStoreMethodPrototype::load(bool withMarker, const std::string& item)
{
    std::uint32_t id = 0;
    std::uint32_t payloadLength = 0;
    std::uint32_t headerSize = 0;
    if (kvParsePkgItemHeader(withMarker, item, id, payloadLength, headerSize) != 0)
        return -1;
    if (buffer_)
        return -1;
    try {
        // Copies only the payload; the parser has already proved the range. With a marker and
        // length 5, bytes 16 to 20 are taken and anything after them is ignored.
        buffer_ = std::make_unique<std::string>(item, headerSize, payloadLength);
    } catch (const std::bad_alloc&) {
        return -1;
    }
    return 0;
}

void kvcPkgStoreMethodPrototype::release()
{
    buffer_.reset();
}

int kvcPkgStoreMethodPrototype::serialize(bool withMarker, std::string& output)
{
    const std::size_t originalSize = output.size();
    try {
        // pack() must run before the length is measured, so that the header counts whatever it
        // leaves in the buffer.
        pack();
        const std::uint64_t payloadLength = buffer_ ? buffer_->size() : 0;
        // Any kind other than the second is written as a plain item, so a grip marker never
        // appears here.
        const int kind = markerKind() == kvPkgMarkerKindSecondItem ? kvPkgMarkerKindSecondItem : kvPkgMarkerKindItem;
        if (kvAppendPkgItemHeader(output, withMarker, kind, typeId(), payloadLength) != 0)
            return -1;
        if (!buffer_)
            return -1;
        output += *buffer_;
    } catch (const std::bad_alloc&) {
        // Removes a header whose payload could not be appended: an output of 100 bytes that had
        // grown to 116 goes back to 100. Shrinking needs no allocation.
        output.resize(originalSize);
        return -1;
    }
    return 0;
}

// The object keeps ownership; the pointer is null without a buffer and dangles after release or
// setBuffer.
std::string* kvcPkgStoreMethodPrototype::getBuffer() const
{
    return buffer_.get();
}

// Unlike create and load, this replaces an existing buffer, which is destroyed; passing null
// leaves no payload.
void kvcPkgStoreMethodPrototype::setBuffer(std::unique_ptr<std::string> buffer)
{
    buffer_ = std::move(buffer);
}

int kvcPkgStoreMethodPrototype::getBufferLength(std::uint32_t& length) const
{
    length = 0;
    if (!buffer_ || buffer_->size() > UINT32_MAX)
        return -1;
    length = static_cast<std::uint32_t>(buffer_->size());
    return 0;
}

// Adds the bare payload, without a header and without calling pack().
int kvcPkgStoreMethodPrototype::appendBufferTo(std::string& output) const
{
    if (!buffer_)
        return -1;
    output += *buffer_;
    return 0;
}

} // namespace kvnPkgStoreMethod
} // namespace kvnPkgStore
} // namespace kvnPkg
} // namespace KV
