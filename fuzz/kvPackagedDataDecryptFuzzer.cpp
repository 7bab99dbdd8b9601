// Fuzz target: packaged-data decryption of outside bytes: raw data, data behind a valid header, and blocks
// of the library's key pair around an arbitrary codec stream; plus the encrypt/decrypt round trip.
#include "package/kvPackagedData.h"
#include "fuzz/kvDecryptOutcome.h"
#include "package/kvRsaBlockCipher.h"

#include <cstdint>
#include <cstdlib>
#include <string>

using namespace KV::kvnPkg;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    const std::uint8_t mode = data[0];
    const std::string payload(reinterpret_cast<const char*>(data) + 1, size - 1);

    std::string packaged;
    switch (mode % 4) {
    case 0:
        packaged = payload;
        break;
    case 1:
        kvPackagedDataWriteHeader(packaged);
        packaged += payload;
        break;
    case 2: {
        // The blocks decrypt, so the codec decoder sees the outside bytes.
        kvPackagedDataWriteHeader(packaged);
        kvRsaKey* key = kvPackagedDataPrivateKey();
        if (key == nullptr)
            return 0;  // no private key in this installation
        if (!kvRsaPrivateEncryptBlocks(key, payload, packaged, 0, std::string::npos, true))
            packaged.clear();
        break;
    }
    default: {
        std::string encrypted;
        if (!kvPackagedDataEncrypt(payload, encrypted))
            return 0;
        std::string decrypted;
        if (!kvPackagedDataDecrypt(encrypted, decrypted) || decrypted != payload)
            std::abort();
        return 0;
    }
    }

    std::string output = kvDecryptUntouched;
    const bool headerPasses = kvPackagedDataCheckHeader(packaged);
    const bool decrypted = kvPackagedDataDecrypt(packaged, output);
    kvCheckDecryptOutcome(headerPasses, decrypted, output);
    return 0;
}
