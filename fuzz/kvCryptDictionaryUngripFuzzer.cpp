// Fuzzes the crypt dictionary grip method's ungrip with the decrypting entry of crypt method 25 registered,
// on the bytes as they come and behind a valid container and method header.
#include "package/kvCryptMethod25.h"
#include "package/kvCryptMethodDictionary.h"
#include "package/kvKeyMaterial.h"
#include "package/kvPkgGripMethodCryptMethodDictionnared.h"
#include "package/kvPkgItemHeader.h"

#include <cstddef>
#include <cstdint>
#include <string>

using namespace KV::kvnPkg;
using KV::kvnPkg::kvnPkgGrip::kvnPkgGripMethodCryptMethodDictionnared::kvcPkgGripMethodCryptMethodDictionnared;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size)
{
    static const bool registered = [] {
        kvGetCryptMethodDictionary().registerMethod(kvcCryptMethod(
            kvCryptMethod25CheckHeader, kvCryptMethod25Decrypt, kvCryptMethod25KeyId, std::string(),
            kvCryptMethod25PublicKeyText, std::string(), 25, 0));
        return true;
    }();
    (void)registered;

    const std::string data(reinterpret_cast<const char*>(bytes), size);
    const kvcPkgGripMethodCryptMethodDictionnared method;
    std::string output;
    method.ungrip(true, data, output);
    method.ungrip(false, data, output);

    std::string keyId;
    kvCryptMethod25KeyId(keyId);
    std::string payload;
    kvCryptMethod25WriteHeader(payload, keyId);
    payload += data;
    std::string container;
    kvAppendPkgItemHeader(container, true, kvPkgMarkerKindGrip, method.methodId(), payload.size());
    container += payload;
    method.ungrip(true, container, output);
    return 0;
}
