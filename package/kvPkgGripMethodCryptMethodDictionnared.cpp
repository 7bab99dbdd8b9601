// The crypt dictionary grip method: encode with the current encrypting entry, decode with the entry that
// recognises the data.
#include "package/kvPkgGripMethodCryptMethodDictionnared.h"

#include "package/kvCryptMethodDictionary.h"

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

} // namespace

std::uint32_t kvcPkgGripMethodCryptMethodDictionnared::methodId() const
{
    return kvMethodId;
}

bool kvcPkgGripMethodCryptMethodDictionnared::encode(const std::string& input, std::string& output) const
{
    const kvcCryptMethodDictionary& dictionary = kvGetCryptMethodDictionary();
    const kvcCryptMethod* entry = dictionary.current_;
    // Entries with a check function decrypt; they never encrypt.
    if (entry == nullptr || entry->checkFunction_ != nullptr || entry->cryptFunction_ == nullptr)
        return false;
    return cryptWithCurrent(dictionary, input, output);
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
