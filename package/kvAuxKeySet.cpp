// The auxiliary key set: its id and public key are compiled in; its private key comes from a setting.
#include "package/kvAuxKeySet.h"

#include "package/kvKeyMaterial.h"

namespace KV {
namespace kvnPkg {

void kvAuxKeyId(std::string& keyId)
{
    kvAuxKeyIdText(keyId);
}

kvRsaKey* kvAuxPublicKey()
{
    std::string keyText;
    kvAuxPublicKeyText(keyText);
    return kvReadRsaPublicKeyPem(keyText);
}

kvRsaKey* kvAuxPrivateKey()
{
    std::string keyText;
    if (!kvAuxPrivateKeyText(keyText))
        return nullptr;
    return kvReadRsaPrivateKeyPem(keyText);
}

kvRsaKey* kvAuxCheckedPrivateKey()
{
    kvRsaKey* key = kvAuxPrivateKey();
    if (key == nullptr)
        return nullptr;
    if (!kvCheckRsaKey(key)) {
        kvFreeRsaKey(key);
        return nullptr;
    }
    return key;
}

} // namespace kvnPkg
} // namespace KV
