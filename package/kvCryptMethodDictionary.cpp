// The crypt method dictionary: registration at the front, key texts of the current entry, and the
// selection of the decrypting entry that recognises some data.
#include "package/kvCryptMethodDictionary.h"

#include <iterator>
#include <utility>

namespace KV {
namespace kvnPkg {

kvcCryptMethod::kvcCryptMethod(kvCryptCheckFunction checkFunction, kvCryptFunction cryptFunction,
                               kvCryptTextGetter keyIdGetter, std::string keyId, kvCryptTextGetter keyGetter,
                               std::string key, std::uint8_t version, std::uint32_t reserved)
    : checkFunction_(checkFunction),
      cryptFunction_(cryptFunction),
      keyIdGetter_(keyIdGetter),
      keyId_(std::move(keyId)),
      keyGetter_(keyGetter),
      key_(std::move(key)),
      version_(version),
      reserved_(reserved)
{
}

kvcCryptMethodDictionary::kvcCryptMethodDictionary(std::list<kvcCryptMethod> initialEntries)
    : entries_(std::move(initialEntries))
{
}

kvcCryptMethod& kvcCryptMethodDictionary::registerMethod(const kvcCryptMethod& method)
{
    entries_.push_front(method);
    current_ = &entries_.front();
    return entries_.front();
}

namespace {

// The text of the current entry: its getter's output when it has a getter, else the stored text.
bool currentText(const kvcCryptMethod* current, kvCryptTextGetter kvcCryptMethod::*getter,
                 std::string kvcCryptMethod::*stored, std::string& output)
{
    output.clear();
    if (current == nullptr)
        return false;
    if (current->*getter != nullptr)
        (current->*getter)(output);
    else
        output = current->*stored;
    return true;
}

} // namespace

bool kvcCryptMethodDictionary::getKeyId(std::string& keyId) const
{
    return currentText(current_, &kvcCryptMethod::keyIdGetter_, &kvcCryptMethod::keyId_, keyId);
}

bool kvcCryptMethodDictionary::getKey(std::string& key) const
{
    return currentText(current_, &kvcCryptMethod::keyGetter_, &kvcCryptMethod::key_, key);
}

bool kvcCryptMethodDictionary::selectForData(const std::string& data, std::size_t offset)
{
    // Each entry is made current before its test, so getKeyId reads that entry's id.
    for (kvcCryptMethod& entry : entries_) {
        current_ = &entry;
        if (entry.version_ >= 25 && entry.checkFunction_ != nullptr) {
            std::string keyId;
            getKeyId(keyId);
            if (entry.checkFunction_(data, offset, keyId))
                return true;
        }
    }
    current_ = nullptr;
    return false;
}

namespace {

kvcCryptMethodDictionary& theDictionary()
{
    // What the dictionary holds at start-up: the one empty entry, which can neither encrypt nor decrypt.
    static const kvcCryptMethod startupTable[] = {
        kvcCryptMethod(nullptr, nullptr, nullptr, std::string(), nullptr, std::string(), 0, 0),
    };
    static kvcCryptMethodDictionary dictionary(
        std::list<kvcCryptMethod>(std::begin(startupTable), std::end(startupTable)));
    return dictionary;
}

// Builds the dictionary during static initialisation, before main.
[[maybe_unused]] kvcCryptMethodDictionary& kvStartupDictionary = theDictionary();

} // namespace

kvcCryptMethodDictionary& kvGetCryptMethodDictionary()
{
    return theDictionary();
}

} // namespace kvnPkg
} // namespace KV
