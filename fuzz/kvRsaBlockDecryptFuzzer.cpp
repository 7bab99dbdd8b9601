// Fuzz target: RSA block decryption (both keys, string and buffer forms) and the PEM key readers on
// outside bytes. The test pair is made once per run.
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
    const std::uint8_t mode = data[0];
    // The next two bytes pick the range, so clamping is fuzzed too.
    const std::size_t from = size > 1 ? data[1] % 8 : 0;
    const std::size_t to = size > 2 && data[2] < 16 ? data[2] * 64 : std::string::npos;
    const std::string input(reinterpret_cast<const char*>(data) + 1, size - 1);

    std::string output = "before";
    switch (mode % 5) {
    case 0: {
        kvRsaKey* key = kvReadRsaPublicKeyPem(pair.publicKeyText);
        const bool decrypted = kvRsaPublicDecryptBlocks(key, input, output, from, to, (mode & 0x80) != 0);
        if (key != nullptr || (!decrypted && (mode & 0x80) == 0 && !output.empty()))
            std::abort();
        break;
    }
    case 1: {
        kvRsaKey* key = kvReadRsaPrivateKeyPem(pair.privateKeyText);
        const bool decrypted = kvRsaPrivateDecryptBlocks(key, input, output, from, to, false);
        if (key != nullptr || (!decrypted && !output.empty()))
            std::abort();
        break;
    }
    case 2: {
        kvRsaKey* key = kvReadRsaPrivateKeyPem(pair.privateKeyText);
        unsigned char* buffer = nullptr;
        std::size_t length = 0;
        const bool decrypted = kvRsaPrivateDecryptBlocks(key, reinterpret_cast<const unsigned char*>(input.data()),
                                                         buffer, input.size(), length, from, to);
        if (key != nullptr || (!decrypted && (buffer != nullptr || length != 0)))
            std::abort();
        std::free(buffer);
        break;
    }
    case 3: {
        kvRsaKey* key = kvReadRsaPublicKeyPem(input);
        const std::size_t blockSize = kvRsaKeySize(key);
        // A key from outside still gives whole blocks or a failure.
        std::string blocks;
        if (kvRsaPublicEncryptBlocks(key, "fuzz", blocks, 0, std::string::npos, false) &&
            (blockSize == 0 || blocks.size() % blockSize != 0))
            std::abort();
        if (key != nullptr)
            std::abort();
        break;
    }
    default:
        kvFreeRsaKey(kvReadRsaPrivateKeyPem(input));
        break;
    }
    return 0;
}
