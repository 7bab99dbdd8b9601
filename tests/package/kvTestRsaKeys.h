// RSA key pairs made for the tests (1024-bit, PEM texts in the forms the core reads), one set per process.
#pragma once

#include <string>

namespace KV {
namespace kvnTest {

struct kvcTestKeyPair {
    std::string privateKeyText;  // "RSA PRIVATE KEY" (PKCS #1)
    std::string publicKeyText;   // "RSA PUBLIC KEY" (PKCS #1)
};

// Two different pairs, made on first use.
const kvcTestKeyPair& kvTestKeyPair();
const kvcTestKeyPair& kvOtherTestKeyPair();
// A fresh pair of the given size; false when OpenSSL fails.
bool kvMakeTestKeyPair(int bits, kvcTestKeyPair& pair);
// The public key of the pair in the other PEM form ("PUBLIC KEY", SubjectPublicKeyInfo).
std::string kvSubjectPublicKeyInfoText(const std::string& privateKeyText);
// The private key of the pair in PKCS #8 form ("PRIVATE KEY").
std::string kvPkcs8PrivateKeyText(const std::string& privateKeyText);
// The private key with its exponent d changed, so that its parts no longer agree (in PKCS #1 form).
std::string kvInconsistentPrivateKeyText(const std::string& privateKeyText);

} // namespace kvnTest
} // namespace KV
