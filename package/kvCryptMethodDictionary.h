// The crypt method dictionary: the process-wide list of registered crypt methods (front first) with its
// current entry. No lock: one thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <list>
#include <string>

namespace KV {
namespace kvnPkg {

// Recognises data of a method at offset (decrypting entries only).
using kvCryptCheckFunction = bool (*)(const std::string& data, std::size_t offset, const std::string& keyId);
// Encrypts (encrypting entry) or decrypts (decrypting entry) input[offset..] into output.
using kvCryptFunction = bool (*)(const std::string& input, std::size_t offset, const std::string& keyId,
                                 const std::string& key, std::string& output);
// Produces a key id or key text.
using kvCryptTextGetter = void (*)(std::string& output);
// The form of an encrypting crypt function that takes its whole input, appends what the crypt function
// would write to output, and empties the input as soon as it is no longer needed (on every path), so
// that the input is never held beside the encrypted bytes.
using kvCryptTakingFunction = bool (*)(std::string& input, const std::string& keyId, const std::string& key,
                                       std::string& output);

// One registered method: a plain copyable record.
class kvcCryptMethod {
public:
    kvcCryptMethod(kvCryptCheckFunction checkFunction, kvCryptFunction cryptFunction,
                   kvCryptTextGetter keyIdGetter, std::string keyId, kvCryptTextGetter keyGetter,
                   std::string key, std::uint8_t version, std::uint32_t reserved);

    kvCryptCheckFunction checkFunction_;
    kvCryptFunction cryptFunction_;
    kvCryptTextGetter keyIdGetter_;   // used instead of keyId when present
    std::string keyId_;
    kvCryptTextGetter keyGetter_;     // used instead of key when present
    std::string key_;
    std::uint8_t version_;            // selection for decrypting considers 25 and above only
    std::uint32_t reserved_;          // stored and copied, never read
    kvCryptTakingFunction takingCryptFunction_ = nullptr; // optional, encrypting entries only
};

class kvcCryptMethodDictionary {
public:
    // Front first; a std::list so that current stays valid when entries are added.
    std::list<kvcCryptMethod> entries_;
    kvcCryptMethod* current_ = nullptr;

    explicit kvcCryptMethodDictionary(std::list<kvcCryptMethod> initialEntries);

    // Inserts a copy at the front and makes it current; returns the new entry.
    kvcCryptMethod& registerMethod(const kvcCryptMethod& method);

    // Output emptied first; false when there is no current entry.
    bool getKeyId(std::string& keyId) const;
    bool getKey(std::string& key) const;

    // Makes the first entry (front first) of version 25 or more whose check function accepts the data
    // current and returns true; otherwise current becomes none and the result is false.
    bool selectForData(const std::string& data, std::size_t offset);
};

// The process-wide dictionary: at start-up one empty entry and no current entry.
kvcCryptMethodDictionary& kvGetCryptMethodDictionary();

} // namespace kvnPkg
} // namespace KV
