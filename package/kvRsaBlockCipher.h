// RSA block cipher: cuts a byte range into chunks of k - 11 bytes and turns each into one k-byte
// PKCS #1 v1.5 block (private-key encryption uses block type 1), and reads RSA keys from PEM text.
#pragma once

#include <openssl/types.h>

#include <cstddef>
#include <string>

namespace KV {
namespace kvnPkg {

// An RSA key is an OpenSSL key object. Every block operation takes the key through its slot: it owns the
// key from the call on, releases it and empties the slot before it returns, on every path.
using kvRsaKey = EVP_PKEY;

// Reads an RSA private key from PEM text (PKCS #1 or PKCS #8; the text counts up to its first zero byte).
// Returns a new key, or nullptr when the text does not parse or holds no RSA key.
kvRsaKey* kvReadRsaPrivateKeyPem(const std::string& keyText);
// Reads an RSA public key from PKCS #1 PEM text ("RSA PUBLIC KEY"); nullptr when it does not parse.
kvRsaKey* kvReadRsaPublicKeyPem(const std::string& keyText);
// A new key object with the same key (nullptr when it cannot be made, or for no key).
kvRsaKey* kvCopyRsaKey(kvRsaKey* key);
// Releases a key read above (nullptr is fine).
void kvFreeRsaKey(kvRsaKey* key);
// k, the key's modulus size in bytes (0 for no key).
std::size_t kvRsaKeySize(kvRsaKey* key);
// The key check of the private-key operations: true when the key holds a private key whose parts agree
// with each other and with its public part (what RSA_check_key tests).
bool kvCheckRsaKey(kvRsaKey* key);

// Ranges of at least this many blocks are shared out to every core (kvRunInParallel), in runs of at least
// half as many, each with an OpenSSL context of its own; shorter ranges stay on the calling thread. The
// output is the same either way, and any failing block fails the range as the one-thread loop would.
constexpr std::size_t kvRsaParallelBlockThreshold = 32;

// True when both keys hold the same public key (modulus and public exponent): publicKey is the public
// half of privateKey's pair. Neither key is released.
bool kvIsSamePublicKey(kvRsaKey* privateKey, kvRsaKey* publicKey);

// The range [start, end) of every operation: start = min(from, n - 1), end = min(to, n) for n input bytes.
// from 0 and to std::string::npos select the whole input.

// Encrypts the range with the private key after checking the key pair; appends one k-byte block per chunk.
// append false clears the output first. A failure inside the block loop leaves the output empty.
bool kvRsaPrivateEncryptBlocks(kvRsaKey*& key, const std::string& input, std::string& output, std::size_t from,
                               std::size_t to, bool append);
// Decrypts k-byte blocks with the public key and appends the plain bytes. Fails when the range is not a
// whole number of blocks or a block does not pass the padding check (the output is then empty).
bool kvRsaPublicDecryptBlocks(kvRsaKey*& key, const std::string& input, std::string& output, std::size_t from,
                              std::size_t to, bool append);
// Encrypts with the public key (random block type 2 padding).
bool kvRsaPublicEncryptBlocks(kvRsaKey*& key, const std::string& input, std::string& output, std::size_t from,
                              std::size_t to, bool append);
// Decrypts public-key blocks with the private key after checking the key pair.
bool kvRsaPrivateDecryptBlocks(kvRsaKey*& key, const std::string& input, std::string& output, std::size_t from,
                               std::size_t to, bool append);

// Buffer forms: the output is a new buffer from malloc that the caller releases with free; on failure the
// buffer pointer is nullptr and the length 0.
bool kvRsaPublicEncryptBlocks(kvRsaKey*& key, const unsigned char* input, unsigned char*& output,
                              std::size_t inputLength, std::size_t& outputLength, std::size_t from, std::size_t to);
bool kvRsaPrivateDecryptBlocks(kvRsaKey*& key, const unsigned char* input, unsigned char*& output,
                               std::size_t inputLength, std::size_t& outputLength, std::size_t from, std::size_t to);

} // namespace kvnPkg
} // namespace KV
