// Key pairs for the cipher tests, fuzz targets and benchmarks, made with OpenSSL's own generator.
#include "package/kvTestRsaKeys.h"

#include <openssl/bio.h>
#include <openssl/encoder.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

#include <cstdlib>

namespace KV {
namespace kvnTest {

namespace {

std::string encode(EVP_PKEY* key, int selection, const char* structure)
{
    std::string text;
    OSSL_ENCODER_CTX* encoder = OSSL_ENCODER_CTX_new_for_pkey(key, selection, "PEM", structure, nullptr);
    unsigned char* data = nullptr;
    std::size_t length = 0;
    if (encoder != nullptr && OSSL_ENCODER_to_data(encoder, &data, &length) == 1)
        text.assign(reinterpret_cast<const char*>(data), length);
    OPENSSL_free(data);
    OSSL_ENCODER_CTX_free(encoder);
    return text;
}

EVP_PKEY* readPrivate(const std::string& text)
{
    BIO* bio = BIO_new_mem_buf(text.data(), static_cast<int>(text.size()));
    EVP_PKEY* key = PEM_read_bio_PrivateKey(bio, nullptr, nullptr, nullptr);
    BIO_free(bio);
    return key;
}

const kvcTestKeyPair& madeOnce(int which)
{
    static kvcTestKeyPair pairs[2];
    static bool made[2] = {false, false};
    if (!made[which]) {
        if (!kvMakeTestKeyPair(1024, pairs[which]))
            std::abort();
        made[which] = true;
    }
    return pairs[which];
}

} // namespace

bool kvMakeTestKeyPair(int bits, kvcTestKeyPair& pair)
{
    // 1024-bit pairs are drawn until their texts have the usual lengths (886 and 250 characters without the
    // final line feed), as the build's key tool does.
    for (int attempt = 0; attempt < 64; ++attempt) {
        EVP_PKEY* key = EVP_RSA_gen(static_cast<unsigned>(bits));
        if (key == nullptr)
            return false;
        pair.privateKeyText = encode(key, OSSL_KEYMGMT_SELECT_KEYPAIR, "type-specific");
        pair.publicKeyText = encode(key, OSSL_KEYMGMT_SELECT_PUBLIC_KEY, "type-specific");
        EVP_PKEY_free(key);
        if (pair.privateKeyText.empty() || pair.publicKeyText.empty())
            return false;
        if (bits != 1024 || (pair.privateKeyText.size() == 887 && pair.publicKeyText.size() == 251))
            return true;
    }
    return false;
}

const kvcTestKeyPair& kvTestKeyPair()
{
    return madeOnce(0);
}

const kvcTestKeyPair& kvOtherTestKeyPair()
{
    return madeOnce(1);
}

std::string kvSubjectPublicKeyInfoText(const std::string& privateKeyText)
{
    EVP_PKEY* key = readPrivate(privateKeyText);
    const std::string text = key != nullptr ? encode(key, OSSL_KEYMGMT_SELECT_PUBLIC_KEY, "SubjectPublicKeyInfo") : "";
    EVP_PKEY_free(key);
    return text;
}

std::string kvPkcs8PrivateKeyText(const std::string& privateKeyText)
{
    EVP_PKEY* key = readPrivate(privateKeyText);
    const std::string text = key != nullptr ? encode(key, OSSL_KEYMGMT_SELECT_KEYPAIR, "PrivateKeyInfo") : "";
    EVP_PKEY_free(key);
    return text;
}

} // namespace kvnTest
} // namespace KV
