// Crypt method version 25: header, then RSA private-key blocks over the codec stream of the content.
#include "package/kvCryptMethod25.h"

#include "filemanager/kvFileBytes.h"
#include "package/kvKeyMaterial.h"
#include "package/kvLzmaStringCodec.h"
#include "package/kvRsaBlockCipher.h"

namespace KV {
namespace kvnPkg {

namespace {

// The three parts add up to kvCryptMethod25HeaderLength, 4 + 16 + 16 = 36. Counted from the
// header's offset, the tag starts at 0, the constant at 4, the key id at 20 and the first RSA
// block at 36.
constexpr std::size_t tagLength = 4;
constexpr std::size_t constantLength = 16;
constexpr std::size_t keyIdLength = 16;
// A PKCS #1 v1.5 block carries at least one byte after its 11 bytes of padding.
constexpr std::size_t minimumBlockSize = 12;

// offset must not be past the end of data, or compare throws. A tail shorter than expected
// compares unequal, while an empty expected matches anywhere, so callers check the lengths first.
bool bytesAt(const std::string& data, std::size_t offset, const std::string& expected)
{
    return data.compare(offset, expected.size(), expected) == 0;
}

} // namespace

std::size_t kvCryptMethod25HeaderSize()
{
    return kvCryptMethod25HeaderLength;
}

bool kvCryptMethod25HasTag(const std::string& data, std::size_t offset)
{
    // Testing offset first keeps the subtraction from wrapping. A bare header is refused: at
    // offset 0, 36 bytes fail and 37 pass.
    if (offset >= data.size() || data.size() - offset <= kvCryptMethod25HeaderLength)
        return false;
    std::string tag;
    kvCryptTag(tag);
    return tag.size() == tagLength && bytesAt(data, offset, tag);
}

bool kvCryptMethod25CheckHeader(const std::string& data, std::size_t offset, const std::string& keyId)
{
    // This test comes first because it proves that all 36 header bytes are there for the
    // comparisons below.
    if (!kvCryptMethod25HasTag(data, offset))
        return false;
    std::string constant;
    kvCryptMethod25Constant(constant);
    // Without the exact lengths, a shortened or empty key id would match as a mere prefix.
    if (constant.size() != constantLength || keyId.size() != keyIdLength)
        return false;
    return bytesAt(data, offset + tagLength, constant) && bytesAt(data, offset + tagLength + constantLength, keyId);
}

bool kvCryptMethod25WriteHeader(std::string& output, const std::string& keyId)
{
    std::string tag;
    std::string constant;
    kvCryptTag(tag);
    kvCryptMethod25Constant(constant);
    // Checked before the first append, so a refusal adds no partial header.
    if (tag.size() + constant.size() + keyId.size() != kvCryptMethod25HeaderLength)
        return false;
    output.reserve(output.size() + kvCryptMethod25HeaderLength);
    output += tag;
    output += constant;
    output += keyId;
    return true;
}

std::uint64_t kvCryptMethod25DataSize(std::uint64_t codecStreamLength, std::size_t blockSize)
{
    // A block size of 11 would divide by zero below, and a smaller one would wrap chunkSize to a
    // huge value.
    if (blockSize < minimumBlockSize)
        return UINT64_MAX;
    const std::uint64_t chunkSize = blockSize - 11;
    // Rounds up without adding to the length, which could overflow. With 128-byte blocks a chunk
    // is 117 bytes, so a stream of 118 bytes takes 2 blocks and gives 36 + 2 * 128 = 292.
    const std::uint64_t count = codecStreamLength / chunkSize + (codecStreamLength % chunkSize != 0 ? 1 : 0);
    // Compares by division, since the product itself could overflow. UINT64_MAX as the result
    // exceeds the container limit, so kvCryptMethod25DataFits refuses it.
    if (count > (UINT64_MAX - kvCryptMethod25HeaderLength) / blockSize)
        return UINT64_MAX;
    return kvCryptMethod25HeaderLength + count * blockSize;
}

bool kvCryptMethod25DataFits(std::uint64_t codecStreamLength, std::size_t blockSize)
{
    // With 128-byte blocks the limit is 33554431 blocks, 4294967204 bytes with the header; one
    // more block would pass 0xFFFFFFFF.
    return kvCryptMethod25DataSize(codecStreamLength, blockSize) <= kvCryptMethod25MaxDataSize;
}

namespace {

// Appends the blocks over the codec stream.
bool encryptCodecStream(const std::string& codecStream, const std::string& keyText, std::string& output)
{
    // The key of a run's hold is read once for all its files; any other text is read for this call.
    kvRsaKey* key = kvHeldPrivateKey(keyText);
    if (key == nullptr)
        key = kvReadRsaPrivateKeyPem(keyText);
    // The data goes into a container with a 32-bit length: refuse what would not fit rather than let the
    // length be cut.
    if (key != nullptr && !kvCryptMethod25DataFits(codecStream.size(), kvRsaKeySize(key))) {
        kvFreeRsaKey(key);
        return false;
    }
    return kvRsaPrivateEncryptBlocks(key, codecStream, output, 0, std::string::npos, true);
}

} // namespace

bool kvCompressAndRsaEncrypt(const std::string& input, std::size_t offset, const std::string& keyText,
                             std::string& output, bool append)
{
    if (!append)
        output.clear();
    std::string codecStream;
    if (!kvCompressString(input, codecStream, offset))
        return false;
    return encryptCodecStream(codecStream, keyText, output);
}

bool kvCryptMethod25Encrypt(const std::string& input, std::size_t offset, const std::string& keyId,
                            const std::string& keyText, std::string& output)
{
    output.clear();
    if (!kvCryptMethod25WriteHeader(output, keyId))
        return false;
    // Appending keeps the header just written in front of the blocks. If compression fails or the
    // size is refused, that header stays in output, so callers must go by the result.
    return kvCompressAndRsaEncrypt(input, offset, keyText, output, true);
}

bool kvCryptMethod25EncryptTaking(std::string& input, const std::string& keyId, const std::string& keyText,
                                  std::string& output)
{
    std::string codecStream;
    const bool compressed = kvCryptMethod25WriteHeader(output, keyId) && kvCompressString(input, codecStream);
    std::string().swap(input);
    return compressed && encryptCodecStream(codecStream, keyText, output);
}

bool kvRsaDecryptAndDecompress(const std::string& input, const std::string& keyText, std::string& output,
                               std::size_t from, std::size_t to)
{
    output.clear();
    kvRsaKey* key = kvReadRsaPublicKeyPem(keyText);
    std::string codecStream;
    // The blocks decrypt into a local string, so output stays empty when this step fails.
    if (!kvRsaPublicDecryptBlocks(key, input, codecStream, from, to, false))
        return false;
    return kvDecompressString(codecStream, output);
}

bool kvCryptMethod25Decrypt(const std::string& data, std::size_t offset, const std::string& keyId,
                            const std::string& keyText, std::string& output)
{
    if (!kvCryptMethod25CheckHeader(data, offset, keyId))
        return false;
    // The header check has shown at least one byte after the header, so the range starting there
    // is not empty.
    return kvRsaDecryptAndDecompress(data, keyText, output, offset + kvCryptMethod25HeaderLength, std::string::npos);
}

// The whole file is held in memory. A failed read returns before output is touched, while later
// steps start by clearing it.
bool kvCryptMethod25EncryptFile(const std::wstring& path, const std::string& keyId, const std::string& keyText,
                                std::string& output, const std::wstring& openMode)
{
    std::string content;
    if (!kvReadWholeFile(path, content, openMode))
        return false;
    return kvCryptMethod25Encrypt(content, 0, keyId, keyText, output);
}

// The header must stand at the very start of the file, as the check runs at offset 0.
bool kvCryptMethod25DecryptFile(const std::wstring& path, const std::string& keyId, const std::string& keyText,
                                std::string& output, const std::wstring& openMode)
{
    std::string content;
    if (!kvReadWholeFile(path, content, openMode))
        return false;
    return kvCryptMethod25Decrypt(content, 0, keyId, keyText, output);
}

} // namespace kvnPkg
} // namespace KV
