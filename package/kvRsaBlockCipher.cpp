// RSA block cipher on OpenSSL's EVP interface. Without a digest, EVP_PKEY_sign and EVP_PKEY_verify_recover
// with PKCS #1 padding are the raw private-key encryption (block type 1) and public-key decryption.
#include "package/kvRsaBlockCipher.h"

#include "Base/kvWorkerPool.h"

#include <openssl/bio.h>
#include <openssl/core.h>
#include <openssl/params.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <set>
#include <vector>

namespace KV {
namespace kvnPkg {

namespace {

// Refuses every pass phrase: an encrypted key is not one of ours, and a library must not prompt.
int refusePassPhrase(char*, int, int, void*)
{
    return 0;
}

BIO* memoryBioWithText(const std::string& keyText)
{
    BIO* bio = BIO_new(BIO_s_mem());
    if (bio == nullptr)
        return nullptr;
    // The text counts up to its first zero byte.
    if (!keyText.empty() && BIO_puts(bio, keyText.c_str()) < 0) {
        BIO_free(bio);
        return nullptr;
    }
    return bio;
}

// Releases the key and empties its slot; returns the result it is given, for the failure paths.
bool releaseKey(kvRsaKey*& key, bool result)
{
    EVP_PKEY_free(key);
    key = nullptr;
    return result;
}

struct kvcRange {
    std::size_t start;
    std::size_t end;
};

kvcRange rangeOf(std::size_t size, std::size_t from, std::size_t to)
{
    return {std::min(from, size - 1), std::min(to, size)};
}

enum class Operation { privateEncrypt, publicEncrypt, publicDecrypt, privateDecrypt };

// One padded RSA operation set up for a key; the context is made once and used for every block.
class kvcBlockOperation {
public:
    kvcBlockOperation(kvRsaKey* key, Operation operation) : operation_(operation)
    {
        context_ = EVP_PKEY_CTX_new_from_pkey(nullptr, key, nullptr);
        if (context_ == nullptr)
            return;
        int initialised = 0;
        switch (operation) {
        case Operation::privateEncrypt: initialised = EVP_PKEY_sign_init(context_); break;
        case Operation::publicDecrypt: initialised = EVP_PKEY_verify_recover_init(context_); break;
        case Operation::publicEncrypt: initialised = EVP_PKEY_encrypt_init(context_); break;
        case Operation::privateDecrypt: initialised = EVP_PKEY_decrypt_init(context_); break;
        }
        ready_ = initialised == 1 && EVP_PKEY_CTX_set_rsa_padding(context_, RSA_PKCS1_PADDING) > 0;
    }
    ~kvcBlockOperation() { EVP_PKEY_CTX_free(context_); }
    kvcBlockOperation(const kvcBlockOperation&) = delete;
    kvcBlockOperation& operator=(const kvcBlockOperation&) = delete;

    bool ready() const { return ready_; }

    // Runs the operation on length bytes into a buffer of capacity bytes; -1 on failure, else the count.
    long run(const unsigned char* data, std::size_t length, unsigned char* buffer, std::size_t capacity)
    {
        std::size_t written = capacity;
        int result = 0;
        switch (operation_) {
        case Operation::privateEncrypt: result = EVP_PKEY_sign(context_, buffer, &written, data, length); break;
        case Operation::publicDecrypt:
            result = EVP_PKEY_verify_recover(context_, buffer, &written, data, length);
            break;
        case Operation::publicEncrypt: result = EVP_PKEY_encrypt(context_, buffer, &written, data, length); break;
        case Operation::privateDecrypt: result = EVP_PKEY_decrypt(context_, buffer, &written, data, length); break;
        }
        if (result != 1 || written > capacity)
            return -1;
        return static_cast<long>(written);
    }

private:
    EVP_PKEY_CTX* context_ = nullptr;
    Operation operation_;
    bool ready_ = false;
};

bool usesPrivateKey(Operation operation)
{
    return operation == Operation::privateEncrypt || operation == Operation::privateDecrypt;
}

bool isEncryption(Operation operation)
{
    return operation == Operation::privateEncrypt || operation == Operation::publicEncrypt;
}

// k for the operation on the range, after the checks that every operation makes before any work; 0 when
// the range is empty, there is no key, a private key fails its check, or the key is too small to pad.
std::size_t checkedBlockSize(Operation operation, kvRsaKey* key, const kvcRange& range)
{
    if (range.end <= range.start || key == nullptr)
        return 0;
    if (usesPrivateKey(operation) && !kvCheckRsaKey(key))
        return 0;
    const int keySize = EVP_PKEY_get_size(key);
    return keySize > 11 ? static_cast<std::size_t>(keySize) : 0;
}

// The blocks that the operation makes from, or reads in, length bytes; 0 when decryption is given a
// range that is not a whole number of blocks.
std::size_t blockCount(Operation operation, std::size_t length, std::size_t blockSize)
{
    const std::size_t chunkSize = blockSize - 11;
    if (isEncryption(operation))
        return (length + chunkSize - 1) / chunkSize;
    return length % blockSize == 0 ? length / blockSize : 0;
}

// One range's blocks, shared by the threads that work on it. Block i's result lands at its own place in
// the output: k bytes at i x k for encryption, up to k - 11 plain bytes at i x (k - 11) for decryption,
// with their count in plainLengths[i]; the decrypted bytes are closed up after every block is done.
struct kvcBlockRange {
    Operation operation;
    kvRsaKey* key;
    const unsigned char* data;
    std::size_t length;
    std::size_t count;
    std::size_t blockSize;
    unsigned char* output;
    std::uint32_t* plainLengths;
    std::atomic<bool> failed{false};
};

// Blocks [first, last) with an OpenSSL context of their own; false at the first block that fails, or as
// soon as another run of the range has failed, since any failure fails the whole range. Runs on other
// threads work on a copy of the key: threads that share one key take turns at its blinding state.
bool runBlockRun(kvcBlockRange& range, std::size_t first, std::size_t last, bool copyKey)
{
    kvRsaKey* copy = copyKey ? kvCopyRsaKey(range.key) : nullptr;
    kvcBlockOperation blocks(copy != nullptr ? copy : range.key, range.operation);
    EVP_PKEY_free(copy);
    if (!blocks.ready())
        return false;
    const std::size_t blockSize = range.blockSize;
    const std::size_t chunkSize = blockSize - 11;
    std::vector<unsigned char> block(isEncryption(range.operation) ? 0 : blockSize);
    for (std::size_t i = first; i < last; ++i) {
        if (range.failed.load(std::memory_order_relaxed))
            return false;
        if (isEncryption(range.operation)) {
            const std::size_t chunk = (i + 1 == range.count) ? range.length - i * chunkSize : chunkSize;
            if (blocks.run(range.data + i * chunkSize, chunk, range.output + i * blockSize, blockSize) !=
                static_cast<long>(blockSize))
                return false;
        } else {
            const long plain = blocks.run(range.data + i * blockSize, blockSize, block.data(), blockSize);
            if (plain < 0 || static_cast<std::size_t>(plain) > chunkSize)
                return false;
            std::memcpy(range.output + i * chunkSize, block.data(), static_cast<std::size_t>(plain));
            range.plainLengths[i] = static_cast<std::uint32_t>(plain);
        }
    }
    return true;
}

// Every block of the range: a few on the calling thread, many in runs on every core. True when all passed;
// the bytes are then the same as one loop in block order would write.
bool runAllBlocks(kvcBlockRange& range)
{
    if (range.count < kvRsaParallelBlockThreshold)
        return runBlockRun(range, 0, range.count, false);
    kvRunInParallel(range.count, kvRsaParallelBlockThreshold / 2, [&range](std::size_t first, std::size_t last) {
        bool passed = false;
        try {
            passed = runBlockRun(range, first, last, true);
        } catch (...) {
        }
        if (!passed)
            range.failed.store(true, std::memory_order_relaxed);
    });
    return !range.failed.load();
}

// Closes up the decrypted bytes of every block in block order; returns their count.
std::size_t closeUpPlainBytes(unsigned char* output, const std::uint32_t* plainLengths, std::size_t count,
                              std::size_t chunkSize)
{
    std::size_t total = 0;
    for (std::size_t i = 0; i < count; ++i) {
        if (total != i * chunkSize)
            std::memmove(output + total, output + i * chunkSize, plainLengths[i]);
        total += plainLengths[i];
    }
    return total;
}

// The range's size of output room: count x k when encrypting, count x (k - 11) when decrypting.
std::size_t outputRoom(Operation operation, std::size_t count, std::size_t blockSize)
{
    return count * (isEncryption(operation) ? blockSize : blockSize - 11);
}

// The string forms of the four operations.
bool runBlocks(Operation operation, kvRsaKey*& key, const std::string& input, std::string& output,
               std::size_t from, std::size_t to, bool append)
{
    if (!append)
        output.clear();
    const kvcRange range = rangeOf(input.size(), from, to);
    const std::size_t blockSize = checkedBlockSize(operation, key, range);
    if (blockSize == 0)
        return releaseKey(key, false);
    const std::size_t length = range.end - range.start;
    const std::size_t count = blockCount(operation, length, blockSize);
    if (count == 0)
        return releaseKey(key, false);

    const std::size_t base = output.size();
    std::vector<std::uint32_t> plainLengths;
    try {
        output.resize(base + outputRoom(operation, count, blockSize));
        if (!isEncryption(operation))
            plainLengths.resize(count);
    } catch (const std::bad_alloc&) {
        output.resize(base);
        return releaseKey(key, false);
    }
    kvcBlockRange blocks{operation,
                      key,
                      reinterpret_cast<const unsigned char*>(input.data()) + range.start,
                      length,
                      count,
                      blockSize,
                      reinterpret_cast<unsigned char*>(&output[0]) + base,
                      plainLengths.data()};
    if (!runAllBlocks(blocks)) {
        output.clear();
        return releaseKey(key, false);
    }
    if (!isEncryption(operation))
        output.resize(base + closeUpPlainBytes(blocks.output, plainLengths.data(), count, blockSize - 11));
    return releaseKey(key, true);
}

// The buffer forms: one malloc'd buffer of count x k bytes.
bool runBufferBlocks(Operation operation, kvRsaKey*& key, const unsigned char* input, unsigned char*& output,
                     std::size_t inputLength, std::size_t& outputLength, std::size_t from, std::size_t to)
{
    output = nullptr;
    outputLength = 0;
    const kvcRange range = rangeOf(inputLength, from, to);
    const std::size_t blockSize = input != nullptr ? checkedBlockSize(operation, key, range) : 0;
    if (blockSize == 0)
        return releaseKey(key, false);
    const std::size_t length = range.end - range.start;
    const std::size_t count = blockCount(operation, length, blockSize);
    if (count == 0)
        return releaseKey(key, false);

    std::vector<std::uint32_t> plainLengths;
    try {
        if (!isEncryption(operation))
            plainLengths.resize(count);
    } catch (const std::bad_alloc&) {
        return releaseKey(key, false);
    }
    output = static_cast<unsigned char*>(std::malloc(count * blockSize));
    if (output == nullptr)
        return releaseKey(key, false);
    kvcBlockRange blocks{operation, key, input + range.start, length, count, blockSize, output, plainLengths.data()};
    if (!runAllBlocks(blocks)) {
        std::free(output);
        output = nullptr;
        return releaseKey(key, false);
    }
    outputLength = isEncryption(operation) ? count * blockSize
                                           : closeUpPlainBytes(output, plainLengths.data(), count, blockSize - 11);
    return releaseKey(key, true);
}

// A SHA-256 digest of every parameter of the key (modulus, exponents, primes and the rest), which stands
// for the key material without holding it; false when the parameters cannot be had.
bool parameterDigest(kvRsaKey* key, std::string& digest)
{
    OSSL_PARAM* parameters = nullptr;
    if (EVP_PKEY_todata(key, EVP_PKEY_KEYPAIR, &parameters) != 1)
        return false;
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    bool done = context != nullptr && EVP_DigestInit_ex(context, EVP_sha256(), nullptr) == 1;
    for (const OSSL_PARAM* parameter = parameters; done && parameter->key != nullptr; ++parameter) {
        const std::uint64_t size = parameter->data_size;
        done = EVP_DigestUpdate(context, parameter->key, std::strlen(parameter->key) + 1) == 1 &&
               EVP_DigestUpdate(context, &parameter->data_type, sizeof parameter->data_type) == 1 &&
               EVP_DigestUpdate(context, &size, sizeof size) == 1 &&
               EVP_DigestUpdate(context, parameter->data, parameter->data_size) == 1;
    }
    unsigned char value[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    done = done && EVP_DigestFinal_ex(context, value, &length) == 1;
    EVP_MD_CTX_free(context);
    OSSL_PARAM_free(parameters);
    if (done)
        digest.assign(reinterpret_cast<const char*>(value), length);
    return done;
}

// The keys that have passed the pair check in this process, by parameter digest. The check of a 1024-bit
// pair tests both primes and costs far more than any block; its verdict for the same parameters never
// changes. Only passes are kept, so a failure is always checked afresh.
class kvcPassedKeys {
public:
    bool holds(const std::string& digest)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return digests_.count(digest) != 0;
    }

    void add(const std::string& digest)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // A process checks a handful of keys; this bound only keeps a long-running one from growing.
        if (digests_.size() >= maximumKeys)
            digests_.clear();
        digests_.insert(digest);
    }

private:
    static constexpr std::size_t maximumKeys = 64;
    std::mutex mutex_;
    std::set<std::string> digests_;
};

kvcPassedKeys& passedKeys()
{
    static kvcPassedKeys keys;
    return keys;
}

} // namespace

kvRsaKey* kvReadRsaPrivateKeyPem(const std::string& keyText)
{
    BIO* bio = memoryBioWithText(keyText);
    if (bio == nullptr)
        return nullptr;
    EVP_PKEY* key = PEM_read_bio_PrivateKey(bio, nullptr, refusePassPhrase, nullptr);
    BIO_free(bio);
    if (key != nullptr && EVP_PKEY_get_base_id(key) != EVP_PKEY_RSA) {
        EVP_PKEY_free(key);
        key = nullptr;
    }
    return key;
}

kvRsaKey* kvReadRsaPublicKeyPem(const std::string& keyText)
{
    BIO* bio = memoryBioWithText(keyText);
    if (bio == nullptr)
        return nullptr;
    // Only the PKCS #1 form, "RSA PUBLIC KEY", as PEM_read_bio_RSAPublicKey reads it.
    unsigned char* der = nullptr;
    long derLength = 0;
    char* name = nullptr;
    EVP_PKEY* key = nullptr;
    if (PEM_bytes_read_bio(&der, &derLength, &name, PEM_STRING_RSA_PUBLIC, bio, refusePassPhrase, nullptr) == 1) {
        const unsigned char* cursor = der;
        key = d2i_PublicKey(EVP_PKEY_RSA, nullptr, &cursor, derLength);
    }
    OPENSSL_free(der);
    OPENSSL_free(name);
    BIO_free(bio);
    return key;
}

kvRsaKey* kvCopyRsaKey(kvRsaKey* key)
{
    return key != nullptr ? EVP_PKEY_dup(key) : nullptr;
}

void kvFreeRsaKey(kvRsaKey* key)
{
    EVP_PKEY_free(key);
}

std::size_t kvRsaKeySize(kvRsaKey* key)
{
    const int size = key != nullptr ? EVP_PKEY_get_size(key) : 0;
    return size > 0 ? static_cast<std::size_t>(size) : 0;
}

bool kvCheckRsaKey(kvRsaKey* key)
{
    if (key == nullptr)
        return false;
    std::string digest;
    const bool digested = parameterDigest(key, digest);
    if (digested && passedKeys().holds(digest))
        return true;
    EVP_PKEY_CTX* context = EVP_PKEY_CTX_new_from_pkey(nullptr, key, nullptr);
    if (context == nullptr)
        return false;
    const bool valid = EVP_PKEY_pairwise_check(context) == 1;
    EVP_PKEY_CTX_free(context);
    if (valid && digested)
        passedKeys().add(digest);
    return valid;
}

bool kvRsaPrivateEncryptBlocks(kvRsaKey*& key, const std::string& input, std::string& output, std::size_t from,
                               std::size_t to, bool append)
{
    return runBlocks(Operation::privateEncrypt, key, input, output, from, to, append);
}

bool kvRsaPublicDecryptBlocks(kvRsaKey*& key, const std::string& input, std::string& output, std::size_t from,
                              std::size_t to, bool append)
{
    return runBlocks(Operation::publicDecrypt, key, input, output, from, to, append);
}

bool kvRsaPublicEncryptBlocks(kvRsaKey*& key, const std::string& input, std::string& output, std::size_t from,
                              std::size_t to, bool append)
{
    return runBlocks(Operation::publicEncrypt, key, input, output, from, to, append);
}

bool kvRsaPrivateDecryptBlocks(kvRsaKey*& key, const std::string& input, std::string& output, std::size_t from,
                               std::size_t to, bool append)
{
    return runBlocks(Operation::privateDecrypt, key, input, output, from, to, append);
}

bool kvRsaPublicEncryptBlocks(kvRsaKey*& key, const unsigned char* input, unsigned char*& output,
                              std::size_t inputLength, std::size_t& outputLength, std::size_t from, std::size_t to)
{
    // The error texts are loaded for the work (freeing them has been a no-op since OpenSSL 1.1).
    OPENSSL_init_crypto(OPENSSL_INIT_LOAD_CRYPTO_STRINGS, nullptr);
    return runBufferBlocks(Operation::publicEncrypt, key, input, output, inputLength, outputLength, from, to);
}

bool kvRsaPrivateDecryptBlocks(kvRsaKey*& key, const unsigned char* input, unsigned char*& output,
                               std::size_t inputLength, std::size_t& outputLength, std::size_t from, std::size_t to)
{
    return runBufferBlocks(Operation::privateDecrypt, key, input, output, inputLength, outputLength, from, to);
}

bool kvIsSamePublicKey(kvRsaKey* privateKey, kvRsaKey* publicKey)
{
    return privateKey != nullptr && publicKey != nullptr && EVP_PKEY_eq(privateKey, publicKey) == 1;
}

} // namespace kvnPkg
} // namespace KV
