// Key pairs for the cipher tests, fuzz targets and benchmarks, made with OpenSSL's own generator.
#include "package/kvTestRsaKeys.h"

#include "package/keytool/kvKeyPairPem.h"

#include <openssl/bio.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

#include <cstdlib>

namespace KV {
namespace kvnTest {

namespace {

// Supplies RSA key texts to tests: two pairs kept for the whole process, fresh pairs on request,
// and variants derived from a private key text. Each variant parses its text with readPrivate,
// which gives null for text that does not parse, and the variant then returns an empty string. The
// parsed key belongs to the caller, who must free it. A kept pair that cannot be made aborts the
// process instead, so the getters always return a filled pair.
EVP_PKEY* readPrivate(const std::string& text)
{
    BIO* bio = BIO_new_mem_buf(text.data(), static_cast<int>(text.size()));
    EVP_PKEY* key = PEM_read_bio_PrivateKey(bio, nullptr, nullptr, nullptr);
    BIO_free(bio);
    return key;
}

// The slot is marked as made only after generation succeeds; later calls with the same index
// return the same object, so references to it stay valid until the process ends.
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
    return kvnPkg::kvGenerateRsaKeyPairPem(static_cast<unsigned>(bits), pair.privateKeyText, pair.publicKeyText);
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
    const std::string text =
        key != nullptr ? kvnPkg::kvEncodeRsaKeyPem(key, OSSL_KEYMGMT_SELECT_PUBLIC_KEY, "SubjectPublicKeyInfo") : "";
    // Freeing a null key does nothing, so the failed parse needs no branch of its own.
    EVP_PKEY_free(key);
    return text;
}

std::string kvPkcs8PrivateKeyText(const std::string& privateKeyText)
{
    EVP_PKEY* key = readPrivate(privateKeyText);
    const std::string text =
        key != nullptr ? kvnPkg::kvEncodeRsaKeyPem(key, OSSL_KEYMGMT_SELECT_KEYPAIR, "PrivateKeyInfo") : "";
    EVP_PKEY_free(key);
    return text;
}

// Takes the key apart into its eight numbers, alters d and builds a new key from them. Any failing
// step clears read or leaves a null pointer, so the later steps are skipped and the result is an
// empty string.
std::string kvInconsistentPrivateKeyText(const std::string& privateKeyText)
{
    EVP_PKEY* key = readPrivate(privateKeyText);
    const char* const names[] = {OSSL_PKEY_PARAM_RSA_N,         OSSL_PKEY_PARAM_RSA_E,
                                 OSSL_PKEY_PARAM_RSA_D,         OSSL_PKEY_PARAM_RSA_FACTOR1,
                                 OSSL_PKEY_PARAM_RSA_FACTOR2,   OSSL_PKEY_PARAM_RSA_EXPONENT1,
                                 OSSL_PKEY_PARAM_RSA_EXPONENT2, OSSL_PKEY_PARAM_RSA_COEFFICIENT1};
    // Null entries make OpenSSL allocate each number, and let the cleanup loop run over those that
    // were not read.
    BIGNUM* numbers[8] = {};
    bool read = key != nullptr;
    for (int i = 0; i < 8 && read; ++i)
        read = EVP_PKEY_get_bn_param(key, names[i], &numbers[i]) == 1;
    EVP_PKEY_free(key);
    // d no longer inverts e; the CRT parts, which the private operation uses, still work.
    OSSL_PARAM_BLD* builder = OSSL_PARAM_BLD_new();
    // Index 2 is d in the order of names. With e = 17, d = 413 and a modulus of 780 for the
    // exponents, 17 * 413 leaves 1, but 17 * 415 leaves 35.
    read = read && BN_add_word(numbers[2], 2) == 1 && builder != nullptr;
    // The builder keeps pointers to the numbers until OSSL_PARAM_BLD_to_param runs, so they must
    // not be freed before that.
    for (int i = 0; i < 8 && read; ++i)
        read = OSSL_PARAM_BLD_push_BN(builder, names[i], numbers[i]) == 1;
    OSSL_PARAM* parameters = read ? OSSL_PARAM_BLD_to_param(builder) : nullptr;
    EVP_PKEY_CTX* context = EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr);
    EVP_PKEY* inconsistent = nullptr;
    if (parameters != nullptr && context != nullptr && EVP_PKEY_fromdata_init(context) == 1)
        EVP_PKEY_fromdata(context, &inconsistent, EVP_PKEY_KEYPAIR, parameters);
    const std::string text =
        inconsistent != nullptr ? kvnPkg::kvEncodeRsaKeyPem(inconsistent, OSSL_KEYMGMT_SELECT_KEYPAIR, "type-specific")
                                : std::string();
    EVP_PKEY_free(inconsistent);
    EVP_PKEY_CTX_free(context);
    OSSL_PARAM_free(parameters);
    OSSL_PARAM_BLD_free(builder);
    for (BIGNUM* number : numbers)
        BN_clear_free(number);
    return text;
}

} // namespace kvnTest
} // namespace KV
