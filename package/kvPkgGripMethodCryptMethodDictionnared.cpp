// The crypt dictionary grip method: encode with the current encrypting entry, decode with the entry that
// recognises the data.
#include "package/kvPkgGripMethodCryptMethodDictionnared.h"

#include "package/kvCryptMethodDictionary.h"
#include "package/kvPkgItemHeader.h"

#include <exception>

namespace KV {
namespace kvnPkg {
namespace kvnPkgGrip {
namespace kvnPkgGripMethodCryptMethodDictionnared {

namespace {

bool cryptWithCurrent(const kvcCryptMethodDictionary& dictionary, const std::string& input, std::string& output)
{
    std::string keyId;
    std::string key;
    if (!dictionary.getKeyId(keyId) || !dictionary.getKey(key))
        return false;
    return dictionary.current_->cryptFunction_(input, 0, keyId, key, output);
}

// The current entry when it may encrypt, else nullptr. Entries with a check function decrypt; they never
// encrypt.
const kvcCryptMethod* encryptingEntry(const kvcCryptMethodDictionary& dictionary)
{
    const kvcCryptMethod* entry = dictionary.current_;
    if (entry == nullptr || entry->checkFunction_ != nullptr || entry->cryptFunction_ == nullptr)
        return nullptr;
    return entry;
}

} // namespace

std::uint32_t kvcPkgGripMethodCryptMethodDictionnared::methodId() const
{
    return kvMethodId;
}

bool kvcPkgGripMethodCryptMethodDictionnared::encode(const std::string& input, std::string& output) const
{
    const kvcCryptMethodDictionary& dictionary = kvGetCryptMethodDictionary();
    return encryptingEntry(dictionary) != nullptr && cryptWithCurrent(dictionary, input, output);
}

int kvcPkgGripMethodCryptMethodDictionnared::gripTaking(bool withMarker, std::string& input,
                                                       std::string& output) const
{
    output.clear();
    const kvcCryptMethodDictionary& dictionary = kvGetCryptMethodDictionary();
    const kvcCryptMethod* entry = encryptingEntry(dictionary);
    int result = -1;
    try {
        if (entry != nullptr && entry->takingCryptFunction_ == nullptr) {
            result = grip(withMarker, input, output);
        } else if (entry != nullptr) {
            // The header goes first with a length of 0, set once the encrypted bytes behind it are known.
            std::string keyId;
            std::string key;
            std::string header;
            if (dictionary.getKeyId(keyId) && dictionary.getKey(key) &&
                kvAppendPkgItemHeader(output, withMarker, kvPkgMarkerKindGrip, kvMethodId, 0) == 0) {
                const std::size_t headerSize = output.size();
                if (entry->takingCryptFunction_(input, keyId, key, output) && output.size() >= headerSize &&
                    kvAppendPkgItemHeader(header, withMarker, kvPkgMarkerKindGrip, kvMethodId,
                                          output.size() - headerSize) == 0) {
                    output.replace(0, headerSize, header);
                    result = 0;
                }
            }
        }
    } catch (const std::exception&) {
        result = -1;
    }
    std::string().swap(input);
    if (result != 0)
        std::string().swap(output);
    return result;
}

bool kvcPkgGripMethodCryptMethodDictionnared::decode(const std::string& input, std::string& output) const
{
    kvcCryptMethodDictionary& dictionary = kvGetCryptMethodDictionary();
    if (!dictionary.selectForData(input, 0))
        return false;
    const kvcCryptMethod* entry = dictionary.current_;
    if (entry == nullptr || entry->checkFunction_ == nullptr || entry->cryptFunction_ == nullptr)
        return false;
    return cryptWithCurrent(dictionary, input, output);
}

} // namespace kvnPkgGripMethodCryptMethodDictionnared
} // namespace kvnPkgGrip
} // namespace kvnPkg
} // namespace KV
