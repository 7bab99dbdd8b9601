// Fuzz target: crypt method 25 decryption of outside bytes: raw data, data behind a valid header, and
// validly encrypted blocks around an arbitrary codec stream; plus the encrypt/decrypt round trip.
#include "package/kvCryptMethod25.h"
#include "fuzz/kvDecryptOutcome.h"
#include "package/kvKeyMaterial.h"
#include "package/kvRsaBlockCipher.h"
#include "package/kvTestRsaKeys.h"

#include <cstdint>
#include <cstdlib>
#include <string>

using namespace KV::kvnPkg;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    const KV::kvnTest::kvcTestKeyPair& pair = KV::kvnTest::kvTestKeyPair();
    std::string keyId;
    kvCryptMethod25KeyId(keyId);
    const std::uint8_t mode = data[0];
    const std::string payload(reinterpret_cast<const char*>(data) + 1, size - 1);

    std::string encrypted;
    std::size_t offset = 0;
    switch (mode % 4) {
    case 0:
        encrypted = payload;
        offset = mode >> 4;
        break;
    case 1:
        kvCryptMethod25WriteHeader(encrypted, keyId);
        encrypted += payload;
        break;
    case 2: {
        // The blocks decrypt, so the codec decoder sees the outside bytes.
        kvCryptMethod25WriteHeader(encrypted, keyId);
        kvRsaKey* key = kvReadRsaPrivateKeyPem(pair.privateKeyText);
        if (!kvRsaPrivateEncryptBlocks(key, payload, encrypted, 0, std::string::npos, true))
            encrypted.clear();
        break;
    }
    default: {
        if (!kvCryptMethod25Encrypt(payload, 0, keyId, pair.privateKeyText, encrypted))
            std::abort();
        std::string decrypted;
        if (!kvCryptMethod25Decrypt(encrypted, 0, keyId, pair.publicKeyText, decrypted) || decrypted != payload)
            std::abort();
        return 0;
    }
    }

    std::string output = kvDecryptUntouched;
    const bool headerPasses = kvCryptMethod25CheckHeader(encrypted, offset, keyId);
    const bool decrypted = kvCryptMethod25Decrypt(encrypted, offset, keyId, pair.publicKeyText, output);
    kvCheckDecryptOutcome(headerPasses, decrypted, output);
    return 0;
}
