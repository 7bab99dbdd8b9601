// Packaged data: header, then RSA private-key blocks over the codec stream of the content.
#include "package/kvPackagedData.h"

#include "filemanager/kvFileBytes.h"
#include "package/kvKeyMaterial.h"
#include "package/kvLzmaStringCodec.h"

namespace KV {
namespace kvnPkg {

namespace {

// Both lengths must add up to kvPackagedDataHeaderLength (4 + 16 = 20), because decryption skips
// exactly that many bytes before the first block.
constexpr std::size_t tagLength = 4;
constexpr std::size_t constantLength = 16;

} // namespace

std::size_t kvPackagedDataHeaderSize()
{
    return kvPackagedDataHeaderLength;
}

// Nothing is cached: each call fetches the PEM text and parses it again, and text that cannot be
// obtained gives nullptr.
kvRsaKey* kvPackagedDataPrivateKey()
{
    std::string keyText;
    if (!kvPackagedDataPrivateKeyText(keyText))
        return nullptr;
    return kvReadRsaPrivateKeyPem(keyText);
}

kvRsaKey* kvPackagedDataPublicKey()
{
    std::string keyText;
    kvPackagedDataPublicKeyText(keyText);
    return kvReadRsaPublicKeyPem(keyText);
}

bool kvPackagedDataHasTag(const std::string& data)
{
    // Exactly 20 bytes is refused as well, since a header with nothing behind it holds no content;
    // 21 bytes is the shortest data that reaches the tag comparison.
    if (data.size() <= kvPackagedDataHeaderLength)
        return false;
    std::string tag;
    kvCryptTag(tag);
    return tag.size() == tagLength && data.compare(0, tagLength, tag) == 0;
}

bool kvPackagedDataCheckHeader(const std::string& data)
{
    // The tag test also proves that the data is longer than 20 bytes, so offset 4 is in range;
    // compare throws for a start beyond the end.
    if (!kvPackagedDataHasTag(data))
        return false;
    std::string constant;
    kvPackagedDataConstant(constant);
    return constant.size() == constantLength && data.compare(tagLength, constantLength, constant) == 0;
}

bool kvPackagedDataWriteHeader(std::string& output)
{
    std::string tag;
    std::string constant;
    kvCryptTag(tag);
    kvPackagedDataConstant(constant);
    if (tag.size() + constant.size() != kvPackagedDataHeaderLength)
        return false;
    // Reserving first puts the allocation that can fail before either append, so the output cannot
    // end up with a tag but no constant.
    output.reserve(output.size() + kvPackagedDataHeaderLength);
    output += tag;
    output += constant;
    return true;
}

bool kvPackagedDataCompressAndEncrypt(const std::string& input, std::string& output, bool append)
{
    if (!append)
        output.clear();
    std::string codecStream;
    if (!kvCompressString(input, codecStream, 0))
        return false;
    kvRsaKey* key = kvPackagedDataPrivateKey();
    // The range 0 to npos covers the whole codec stream. Passing append on keeps the header that
    // kvPackagedDataEncrypt has already put in the output.
    return kvRsaPrivateEncryptBlocks(key, codecStream, output, 0, std::string::npos, append);
}

bool kvPackagedDataEncrypt(const std::string& input, std::string& output)
{
    // Input and output must be different strings, because this clears the output before the input
    // is read.
    output.clear();
    if (!kvPackagedDataWriteHeader(output))
        return false;
    return kvPackagedDataCompressAndEncrypt(input, output, true);
}

bool kvPackagedDataDecryptAndDecompress(const std::string& input, std::string& output, std::size_t from,
                                        std::size_t to)
{
    output.clear();
    kvRsaKey* key = kvPackagedDataPublicKey();
    std::string codecStream;
    if (!kvRsaPublicDecryptBlocks(key, input, codecStream, from, to, false))
        return false;
    return kvDecompressString(codecStream, output);
}

bool kvPackagedDataDecrypt(const std::string& data, std::string& output)
{
    if (!kvPackagedDataCheckHeader(data))
        return false;
    // Decryption starts right after the header: for 276 bytes of data it covers bytes 20 to 275.
    return kvPackagedDataDecryptAndDecompress(data, output, kvPackagedDataHeaderLength, std::string::npos);
}

bool kvPackagedDataEncryptFile(const std::wstring& path, std::string& output, const std::wstring& openMode)
{
    std::string content;
    // A failed read returns before the output is touched, so its earlier content stays.
    if (!kvReadWholeFile(path, content, openMode))
        return false;
    return kvPackagedDataEncrypt(content, output);
}

bool kvPackagedDataDecryptFile(const std::wstring& path, std::string& output, const std::wstring& openMode)
{
    std::string content;
    if (!kvReadWholeFile(path, content, openMode))
        return false;
    return kvPackagedDataDecrypt(content, output);
}

} // namespace kvnPkg
} // namespace KV
