// Store methods: typed package items that pack their fields into a payload and write it behind the package
// item header (marker, type id, length), and read it back. The interface and the prototype that owns the
// payload buffer.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace KV {
namespace kvnPkg {
namespace kvnPkgStore {
namespace kvnPkgStoreMethod {

class kvcPkgStoreMethodInterface {
public:
    virtual int create() = 0;
    virtual int load(bool withMarker, const std::string& item) = 0;
    virtual void release() = 0;
    virtual int unpack() = 0;
    virtual void pack() = 0;
    virtual int serialize(bool withMarker, std::string& output) = 0;

protected:
    // Objects are destroyed through the prototype's destructor.
    ~kvcPkgStoreMethodInterface() = default;
};

// The payload buffer belongs to the object alone, from create or load (or setBuffer) until release,
// the next setBuffer or destruction, so it can be neither leaked nor freed twice.
class kvcPkgStoreMethodPrototype : public kvcPkgStoreMethodInterface {
public:
    kvcPkgStoreMethodPrototype() = default;
    kvcPkgStoreMethodPrototype(const kvcPkgStoreMethodPrototype&) = delete;
    kvcPkgStoreMethodPrototype& operator=(const kvcPkgStoreMethodPrototype&) = delete;

    // An empty payload buffer; -1 when one exists already.
    int create() override;
    // Parses the item (its type id is not compared) and copies its payload into a new buffer; -1 when the
    // header does not parse or a buffer exists already (the object is then unchanged).
    int load(bool withMarker, const std::string& item) override;
    void release() override;
    // Packs, then appends the header and the payload. Without a buffer the header (length 0) is appended
    // and the result is -1; a payload too long for the 32-bit length field appends nothing and gives -1.
    int serialize(bool withMarker, std::string& output) override;

    // 2 selects the kind-2 package marker, any other value the kind-1 marker.
    virtual int markerKind() const = 0;
    virtual std::uint32_t typeId() const = 0;
    virtual ~kvcPkgStoreMethodPrototype();

    // The payload buffer, or nullptr; it stays the object's.
    std::string* getBuffer() const;
    // Hands the buffer (or none) to the object, which frees the one it held before.
    void setBuffer(std::unique_ptr<std::string> buffer);
    // 0 with the buffer's length; -1 with 0 when there is none (or it does not fit 32 bits).
    int getBufferLength(std::uint32_t& length) const;
    // 0 after appending the buffer's bytes; -1 when there is none.
    int appendBufferTo(std::string& output) const;

private:
    std::unique_ptr<std::string> buffer_;
};

} // namespace kvnPkgStoreMethod
} // namespace kvnPkgStore
} // namespace kvnPkg
} // namespace KV
