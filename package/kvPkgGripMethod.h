// Grip methods: content codecs whose output is wrapped in the package item header (optional grip marker,
// method id, encoded length, encoded bytes). The interface and the prototype that implements grip/ungrip.
#pragma once

#include <cstdint>
#include <string>

namespace KV {
namespace kvnPkg {
namespace kvnPkgGrip {
namespace kvnPkgGripMethod {

class kvcPkgGripMethodInterface {
public:
    // Virtual: callers hold grip methods through this interface and may delete them through it.
    virtual ~kvcPkgGripMethodInterface() = default;

    // Appends a container to output; 0, or -1 with output unchanged.
    virtual int grip(bool withMarker, const std::string& input, std::string& output) const = 0;
    // Checks the container and decodes its payload into output; 0 or -1.
    virtual int ungrip(bool withMarker, const std::string& container, std::string& output) const = 0;
};

class kvcPkgGripMethodPrototype : public kvcPkgGripMethodInterface {
public:
    int grip(bool withMarker, const std::string& input, std::string& output) const override;
    int ungrip(bool withMarker, const std::string& container, std::string& output) const override;

    virtual std::uint32_t methodId() const = 0;
    virtual bool encode(const std::string& input, std::string& output) const = 0;
    virtual bool decode(const std::string& input, std::string& output) const = 0;
};

} // namespace kvnPkgGripMethod
} // namespace kvnPkgGrip
} // namespace kvnPkg
} // namespace KV
