// Configuration binders: named, typed entries tied to the fields of a section, with their
// defaults, limits, enumerations, aliases and text forms.
#pragma once

#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace KV {

class kvcConfigSection;
class kvcXMLParser;

// Type codes of an entry.
enum : int {
    kvConfigTypeCallback = 0,
    kvConfigTypeInt = 1,
    kvConfigTypeFloat = 2,
    kvConfigTypeDouble = 3,
    kvConfigTypeString = 4,
    kvConfigTypeWideString = 5,
    kvConfigTypeBool = 6,
    kvConfigTypeUnsignedLong = 7,
    kvConfigTypeUnsignedInt = 8,
    kvConfigTypeEnum = 9,
    kvConfigTypeFloatVector = 10,
    kvConfigTypeDoubleVector = 11
};

// Receives the whole text of a callback entry's value, its index and 0; false refuses it.
typedef bool (*kvConfigParseCallback)(const std::string& text, int index, int reserved);

// The permitted names of an enumerated entry, indexed in the order they were added.
class kvcConfigEnum {
public:
    kvcConfigEnum() = default;

    // False when that exact name is already there.
    bool addName(const char* name);
    // The index of the upper-cased name, -1 when absent.
    int indexOf(const std::string& name) const;
    // Null when no name has that index.
    const char* nameAt(int index) const;
    int getIndex() const { return currentIndex_; }
    bool setIndex(int index);
    bool setByName(const std::string& name);
    kvcConfigEnum& operator=(int index);
    kvcConfigEnum& operator=(const std::string& name);
    int nameCount() const { return static_cast<int>(names_.size()); }

private:
    int currentIndex_ = -1;
    std::map<std::string, int> names_;
};

// Cells of one element type, owned: storage of an entry's own, its default, one limit.
class kvcConfigCells {
public:
    kvcConfigCells() = default;
    ~kvcConfigCells() { release(); }
    kvcConfigCells(const kvcConfigCells&) = delete;
    kvcConfigCells& operator=(const kvcConfigCells&) = delete;

    // Makes count cells of the type's element, zero or empty; a callback type gets none.
    void make(int typeCode, int count);
    void release();
    // Makes cells of the same type and length holding a copy of every element of source.
    void copyFrom(const kvcConfigCells& source);
    void* data() const { return data_; }
    int length() const { return length_; }

private:
    int typeCode_ = kvConfigTypeCallback;
    int length_ = 0;
    void* data_ = nullptr;
};

class kvcConfigEntry {
public:
    kvcConfigEntry(const char* name, int typeCode);
    kvcConfigEntry(const kvcConfigEntry& source);
    kvcConfigEntry& operator=(const kvcConfigEntry&) = delete;
    ~kvcConfigEntry() = default;

    const std::string& name() const { return name_; }
    const std::vector<std::string>& aliases() const { return aliases_; }
    int typeCode() const { return typeCode_; }
    int count() const { return count_; }
    std::uint32_t flags() const { return flags_; }
    void setFlags(std::uint32_t flags) { flags_ = flags; }
    void* storage() const { return storage_; }
    bool isStorageCallers() const { return storageIsCallers_; }
    bool hasDefault() const { return hasDefault_; }
    bool hasMinimum() const { return hasMinimum_; }
    bool hasMaximum() const { return hasMaximum_; }
    kvConfigParseCallback parseCallback() const { return parseCallback_; }
    kvcConfigEnum* enumeration() const { return enumeration_; }
    void setEnumeration(kvcConfigEnum* enumeration) { enumeration_ = enumeration; }
    bool isVector() const;
    // 3 for a vector of count 1, else the count; for scalar types the count.
    int vectorLength() const;

    void bindStorage(void* storage, int count);
    // address holds one element of the entry's type (the vector length of them for a vector);
    // a zero-terminated narrow or wide text for the text types, null counting as "".
    void setDefault(const void* address);
    // address holds one element of the entry's type; no effect but the flag for the types
    // without limit cells (texts, booleans, enumerations).
    void setMinimum(const void* address);
    void setMaximum(const void* address);
    // Typed limits, converted to the entry's element type (integers saturate).
    void setRange(int minimum, int maximum);
    void setRange(std::uint32_t minimum, std::uint32_t maximum);
    void setRange(long minimum, long maximum);
    void setRange(float minimum, float maximum);
    void setRange(double minimum, double maximum);
    void resetToDefault();
    void setAllValues(const void* address);
    void addAlias(const std::string& name);
    void setParseCallback(kvConfigParseCallback callback);

    // Text forms of the values.
    bool parseConfigValue(std::string text, int index);
    bool formatConfigValue(std::string& out, int index) const;
    bool formatDefaultValue(std::string& out, int index) const;
    void clampValues();

    // First-element writes (no type test) and typed reads (false on another type or no storage).
    void writeInt(int value);
    void writeFloat(float value);
    void writeBool(bool value);
    void writeString(const char* value);
    void writeWideString(const wchar_t* value);
    bool readInt(int& out) const;
    bool readFloat(float& out) const;
    bool readBool(bool& out) const;
    bool readString(std::string& out) const;
    bool readWideString(std::wstring& out) const;

private:
    void storeLimit(kvcConfigCells& cell, bool& flag, double value);
    bool formatElement(const void* cells, int element, std::string& out) const;

    kvConfigParseCallback parseCallback_ = nullptr;
    std::string name_;
    std::vector<std::string> aliases_;
    void* storage_ = nullptr;
    kvcConfigCells ownStorage_;
    kvcConfigCells default_;
    kvcConfigCells minimum_;
    kvcConfigCells maximum_;
    kvcConfigEnum* enumeration_ = nullptr;
    int typeCode_;
    int count_ = 1;
    std::uint32_t flags_ = 0;
    bool storageIsCallers_ = false;
    bool hasDefault_ = false;
    bool hasMinimum_ = false;
    bool hasMaximum_ = false;
};

// Bit 0 of an entry's flags leaves it out of printValues.
constexpr std::uint32_t kvConfigEntryNotPrinted = 1;

class kvcConfigBinder {
public:
    kvcConfigBinder();
    kvcConfigBinder(const kvcConfigBinder&) = delete;
    kvcConfigBinder& operator=(const kvcConfigBinder&) = delete;

    virtual bool declareDefaults();
    virtual ~kvcConfigBinder();
    virtual bool readEntries(kvcXMLParser& parser);
    virtual bool writeEntries(kvcXMLParser& parser);
    virtual bool bindEntries(kvcConfigSection& section);
    virtual bool setFromText(const std::string& name, const std::string& text, int index);
    virtual void resetToDefaults();
    virtual void endPrintEntry(std::string& name);
    virtual void beginPrintEntry(std::string& name);

    kvcConfigEntry* findEntry(const std::string& name) const;
    kvcConfigEntry* findEntryByStorage(const void* storage) const;
    // Null when no entry answers or the entry has a parse callback.
    void* getEntryStorage(const std::string& name) const;
    // Null when the name exists with another type code.
    kvcConfigEntry* declareEntry(const std::string& name, int typeCode, void* storage);
    kvcConfigEntry* declareRangedEntry(const std::string& name, int typeCode, void* storage, int count, int minimum,
                                       int maximum);
    kvcConfigEntry* declareRangedEntry(const std::string& name, int typeCode, void* storage, int count,
                                       float minimum, float maximum);
    kvcConfigEntry* declareRangedEntry(const std::string& name, int typeCode, void* storage, int count,
                                       double minimum, double maximum);
    kvcConfigEntry* declareRangedEntry(const std::string& name, int typeCode, void* storage, int count,
                                       std::uint32_t minimum, std::uint32_t maximum);
    kvcConfigEntry* declareRangedEntry(const std::string& name, int typeCode, void* storage, int count, long minimum,
                                       long maximum);
    kvcConfigEntry* bindCameraModel(int* storage, kvcConfigEnum* enumeration);
    bool declareCallbackEntry(const std::string& name, kvConfigParseCallback callback);
    bool printValues(std::FILE* stream);

    bool setInt(const std::string& name, int value);
    bool setFloat(const std::string& name, float value);
    bool setBool(const std::string& name, bool value);
    bool setString(const std::string& name, const char* value);
    bool setWideString(const std::string& name, const wchar_t* value);
    bool setStorage(const std::string& name, void* storage);
    bool getInt(const std::string& name, int& out) const;
    bool getFloat(const std::string& name, float& out) const;
    bool getBool(const std::string& name, bool& out) const;
    bool getString(const std::string& name, std::string& out) const;

    const std::vector<std::unique_ptr<kvcConfigEntry>>& entries() const { return entries_; }

private:
    kvcConfigEntry* declareRangedEntryOf(const std::string& name, int typeCode, void* storage, int count);
    bool declareBaseDefaults();

    std::string name_;
    std::vector<std::unique_ptr<kvcConfigEntry>> entries_;
    // Where the last lookup found its entry; only a shortcut, never changes a result.
    mutable std::size_t lastFound_ = static_cast<std::size_t>(-1);
};

} // namespace KV
