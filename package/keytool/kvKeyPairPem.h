// PEM texts of fresh RSA key pairs in the forms of a key folder ("RSA PRIVATE KEY" and "RSA PUBLIC KEY",
// PKCS #1). Shared by kv-keytool, which makes the build's pairs, and the tests, which make their own.
#pragma once

#include <openssl/encoder.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>

#include <string>

namespace KV {
namespace kvnPkg {

// The key in PEM; selection picks the key pair or the public key alone, structure the form
// ("type-specific" for PKCS #1). Empty when OpenSSL fails.
inline std::string kvEncodeRsaKeyPem(EVP_PKEY* key, int selection, const char* structure)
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

// A fresh pair of the given size. 1024-bit pairs are drawn until their texts have the usual lengths,
// 886 and 250 characters before the final line feed (the few whose numbers come out a byte shorter are
// drawn again), so that every pair has the same form. False when OpenSSL fails.
inline bool kvGenerateRsaKeyPairPem(unsigned bits, std::string& privateText, std::string& publicText)
{
    for (int attempt = 0; attempt < 64; ++attempt) {
        EVP_PKEY* key = EVP_RSA_gen(bits);
        if (key == nullptr)
            return false;
        privateText = kvEncodeRsaKeyPem(key, OSSL_KEYMGMT_SELECT_KEYPAIR, "type-specific");
        publicText = kvEncodeRsaKeyPem(key, OSSL_KEYMGMT_SELECT_PUBLIC_KEY, "type-specific");
        EVP_PKEY_free(key);
        if (privateText.empty() || publicText.empty())
            return false;
        if (bits != 1024 || (privateText.size() == 886 + 1 && publicText.size() == 250 + 1))
            return true;
    }
    return false;
}

} // namespace kvnPkg
} // namespace KV
