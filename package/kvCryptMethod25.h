// Crypt method version 25: a 36-byte header (tag, method constant, key id) followed by RSA private-key
// blocks over the codec stream of the content. The packager's content cipher.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace KV {
namespace kvnPkg {

constexpr std::size_t kvCryptMethod25HeaderLength = 36;
// The largest data this method writes: it is the payload of a container with a 32-bit length field.
constexpr std::uint64_t kvCryptMethod25MaxDataSize = 0xFFFFFFFFu;

std::size_t kvCryptMethod25HeaderSize();
// True when the data is longer than offset + 36 bytes and starts with the tag at offset.
bool kvCryptMethod25HasTag(const std::string& data, std::size_t offset);
// The tag, the method constant and the key id at offset (a checkFunction of a decrypting entry).
bool kvCryptMethod25CheckHeader(const std::string& data, std::size_t offset, const std::string& keyId);
// Appends the header; false (output unchanged) unless the key id is 16 bytes.
bool kvCryptMethod25WriteHeader(std::string& output, const std::string& keyId);
// Header plus blocks over the codec stream of input[offset..] (the cryptFunction of an encrypting entry).
// keyText is the PEM text of the RSA private key.
bool kvCryptMethod25Encrypt(const std::string& input, std::size_t offset, const std::string& keyId,
                            const std::string& keyText, std::string& output);
// The same bytes as kvCryptMethod25Encrypt of the whole input, appended to output: the input is emptied as
// soon as its codec stream is made (on every path), and the codec stream once its blocks are, so at most
// the codec stream and the blocks are held at once (the taking form of the encrypting entry).
bool kvCryptMethod25EncryptTaking(std::string& input, const std::string& keyId, const std::string& keyText,
                                  std::string& output);
// Checks the header at offset and decrypts what follows with the PEM public key text (the cryptFunction of
// a decrypting entry). A failed header check leaves the output untouched; later failures leave it empty.
bool kvCryptMethod25Decrypt(const std::string& data, std::size_t offset, const std::string& keyId,
                            const std::string& keyText, std::string& output);
bool kvCryptMethod25EncryptFile(const std::wstring& path, const std::string& keyId, const std::string& keyText,
                                std::string& output, const std::wstring& openMode);
bool kvCryptMethod25DecryptFile(const std::wstring& path, const std::string& keyId, const std::string& keyText,
                                std::string& output, const std::wstring& openMode);

// Compresses input[offset..] and encrypts the whole codec stream with the private key.
bool kvCompressAndRsaEncrypt(const std::string& input, std::size_t offset, const std::string& keyText,
                             std::string& output, bool append);
// Decrypts input[from, to) with the public key and expands the codec stream.
bool kvRsaDecryptAndDecompress(const std::string& input, const std::string& keyText, std::string& output,
                               std::size_t from, std::size_t to);

// The size of the method's data for a codec stream of the given length with k-byte blocks, and whether
// it fits the 32-bit length field of its container.
std::uint64_t kvCryptMethod25DataSize(std::uint64_t codecStreamLength, std::size_t blockSize);
bool kvCryptMethod25DataFits(std::uint64_t codecStreamLength, std::size_t blockSize);

} // namespace kvnPkg
} // namespace KV
