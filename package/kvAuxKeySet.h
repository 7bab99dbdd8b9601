// The auxiliary key set: one more RSA key pair with its key id, offered to users of the library.
#pragma once

#include "package/kvRsaBlockCipher.h"

#include <string>

namespace KV {
namespace kvnPkg {

// The 16-character key id of the set.
void kvAuxKeyId(std::string& keyId);
// A fresh public key from the compiled-in PEM text, or nullptr. The caller owns it.
kvRsaKey* kvAuxPublicKey();
// A fresh private key from the KV_AUX_PRIVATE_KEY setting, or nullptr. The caller owns it.
kvRsaKey* kvAuxPrivateKey();
// kvAuxPrivateKey whose key pair passed the check; nullptr (the key released) when it does not.
kvRsaKey* kvAuxCheckedPrivateKey();

} // namespace kvnPkg
} // namespace KV
