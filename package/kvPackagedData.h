// Packaged data, the library's own encrypted file format: a 20-byte header (the tag of crypt method 25 and
// the packaged-data constant) followed by RSA private-key blocks over the codec stream of the content, with
// the library's one key pair. The file manager reads it back transparently.
#pragma once

#include "package/kvRsaBlockCipher.h"

#include <cstddef>
#include <string>

namespace KV {
namespace kvnPkg {

constexpr std::size_t kvPackagedDataHeaderLength = 20;

std::size_t kvPackagedDataHeaderSize();
// The constant itself is kvPackagedDataConstant of package/kvKeyMaterial.h.

// Fresh keys of the library's pair, or nullptr; the caller owns them. The private key is read from the
// PEM file of the KV_PACKAGED_DATA_PRIVATE_KEY setting, the public key from its compiled-in text.
kvRsaKey* kvPackagedDataPrivateKey();
kvRsaKey* kvPackagedDataPublicKey();

// True when the data is longer than 20 bytes and starts with the tag.
bool kvPackagedDataHasTag(const std::string& data);
// The tag, then the 16-byte constant at offset 4.
bool kvPackagedDataCheckHeader(const std::string& data);
// Appends tag and constant; false (output unchanged) when they are not 20 bytes together.
bool kvPackagedDataWriteHeader(std::string& output);

// Header plus blocks over the codec stream of the input (output cleared first). A failure after the
// header was written (no usable private key, compression) leaves the header alone in the output.
bool kvPackagedDataEncrypt(const std::string& input, std::string& output);
// Checks the header and decrypts what follows. A failed header check leaves the output untouched; every
// later failure leaves it empty.
bool kvPackagedDataDecrypt(const std::string& data, std::string& output);
// The same on a whole file read with the open mode (e.g. L"rb").
bool kvPackagedDataEncryptFile(const std::wstring& path, std::string& output, const std::wstring& openMode);
bool kvPackagedDataDecryptFile(const std::wstring& path, std::string& output, const std::wstring& openMode);

// Compresses the whole input and encrypts the codec stream with the private key (append false clears the
// output first).
bool kvPackagedDataCompressAndEncrypt(const std::string& input, std::string& output, bool append);
// Decrypts input[from, to) with the public key and expands the codec stream into output (cleared first).
bool kvPackagedDataDecryptAndDecompress(const std::string& input, std::string& output, std::size_t from,
                                        std::size_t to);

} // namespace kvnPkg
} // namespace KV
