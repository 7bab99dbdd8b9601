// Configuration binders, their entries and enumerations, and the text forms of the values.
#include "Configuration/kvConfigData.h"

#include "Base/kvFormat.h"
#include "Base/kvStringConversion.h"
#include "Base/kvStringTools.h"
#include "Base/kvValueText.h"
#include "Configuration/kvConfigSection.h"
#include "Log/kvLog.h"
#include "include/kvParser.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace KV {

namespace {

// The first-word cut reads into a buffer of this many bytes, terminating zero included.
constexpr std::size_t firstWordBuffer = 256;
// Numeric writings go through a buffer of this many characters.
constexpr std::size_t numberBuffer = 256;

// Beyond the float range gives an infinity of the same sign, never an undefined conversion.
float kvDoubleToFloat(double value)
{
    // The largest float is exact as a double, so the two tests are exact: 1e39 gives infinity,
    // while the largest float itself passes through.
    constexpr double largest = static_cast<double>(std::numeric_limits<float>::max());
    if (value > largest)
        return std::numeric_limits<float>::infinity();
    if (value < -largest)
        return -std::numeric_limits<float>::infinity();
    return static_cast<float>(value);
}

// The first blank-separated word; a word too long for the buffer, or none, gives "".
std::string firstWord(const std::string& text)
{
    std::size_t start = 0;
    while (start < text.size() && kvIsCSpace(text[start]))
        ++start;
    // A zero byte ends the word as white space does, so nothing behind an embedded zero is read.
    std::size_t end = start;
    while (end < text.size() && text[end] != '\0' && !kvIsCSpace(text[end]))
        ++end;
    // A word of 255 characters still fits beside the terminating zero; one of 256 gives "". An int
    // entry then keeps its value, while a float or double entry becomes 0.
    if (end - start >= firstWordBuffer)
        return std::string();
    return text.substr(start, end - start);
}

// Accepts the all-lower and all-upper spellings; "True" is no match and leaves value unchanged.
bool isBoolWord(const std::string& word, std::uint32_t& value)
{
    if (word == "false" || word == "FALSE") {
        value = 0;
        return true;
    }
    if (word == "TRUE" || word == "true") {
        value = 1;
        return true;
    }
    return false;
}

// Picks the base for unsigned entries. Without the prefix they read decimal, so "010" is 10 there,
// whereas an int entry reads it through kvReadCInteger as octal 8.
bool hasHexPrefix(const std::string& word)
{
    return word.size() >= 2 && word[0] == '0' && (word[1] == 'x' || word[1] == 'X');
}

bool isScalarType(int typeCode)
{
    // Depends on the numeric order of the type codes, as do the range tests in bindStorage and
    // parseConfigValue; a new code must be placed with these in mind.
    return typeCode >= kvConfigTypeInt && typeCode <= kvConfigTypeEnum;
}

// The types that clampValues can clamp. Keep this list, the cases of clampValues and those of
// storeLimit in step.
bool hasLimitCells(int typeCode)
{
    switch (typeCode) {
    case kvConfigTypeInt:
    case kvConfigTypeFloat:
    case kvConfigTypeDouble:
    case kvConfigTypeUnsignedLong:
    case kvConfigTypeUnsignedInt:
    case kvConfigTypeFloatVector:
    case kvConfigTypeDoubleVector:
        return true;
    default:
        return false;
    }
}

// A null limit leaves that side open. The maximum is applied last and wins when the limits cross:
// with minimum 10 and maximum 5, a 7 becomes 10 and then 5.
template <typename T>
void clampCells(T* values, int length, const T* minimum, const T* maximum)
{
    for (int element = 0; element < length; ++element) {
        if (minimum != nullptr && values[element] < *minimum)
            values[element] = *minimum;
        if (maximum != nullptr && values[element] > *maximum)
            values[element] = *maximum;
    }
}

template <typename T>
void copyCells(T* target, const T* source, int length)
{
    for (int element = 0; element < length; ++element)
        target[element] = source[element];
}

// Copies length elements of the type between two cell arrays; for the boolean type the bytes
// are copied as bytes, so a stray byte value never passes through a bool.
void copyElements(int typeCode, void* target, const void* source, int length)
{
    // Nothing here can check the pointers: both must address at least length elements of the C++
    // type that belongs to typeCode. Enumerations are held as int, and both unsigned types as
    // 32-bit cells.
    switch (typeCode) {
    case kvConfigTypeInt:
    case kvConfigTypeEnum:
        copyCells(static_cast<int*>(target), static_cast<const int*>(source), length);
        break;
    case kvConfigTypeUnsignedLong:
    case kvConfigTypeUnsignedInt:
        copyCells(static_cast<std::uint32_t*>(target), static_cast<const std::uint32_t*>(source), length);
        break;
    case kvConfigTypeFloat:
    case kvConfigTypeFloatVector:
        copyCells(static_cast<float*>(target), static_cast<const float*>(source), length);
        break;
    case kvConfigTypeDouble:
    case kvConfigTypeDoubleVector:
        copyCells(static_cast<double*>(target), static_cast<const double*>(source), length);
        break;
    case kvConfigTypeString:
        copyCells(static_cast<std::string*>(target), static_cast<const std::string*>(source), length);
        break;
    case kvConfigTypeWideString:
        copyCells(static_cast<std::wstring*>(target), static_cast<const std::wstring*>(source), length);
        break;
    case kvConfigTypeBool:
        std::memcpy(target, source, static_cast<std::size_t>(length));
        break;
    default:
        break;
    }
}

// Writes the one source element into each of length cells.
void fillElements(int typeCode, void* target, const void* source, int length)
{
    // Spreads a scalar default or value over an array entry, where copyElements copies element by
    // element.
    for (int element = 0; element < length; ++element) {
        switch (typeCode) {
        case kvConfigTypeInt:
        case kvConfigTypeEnum:
            static_cast<int*>(target)[element] = *static_cast<const int*>(source);
            break;
        case kvConfigTypeUnsignedLong:
        case kvConfigTypeUnsignedInt:
            static_cast<std::uint32_t*>(target)[element] = *static_cast<const std::uint32_t*>(source);
            break;
        case kvConfigTypeFloat:
            static_cast<float*>(target)[element] = *static_cast<const float*>(source);
            break;
        case kvConfigTypeDouble:
            static_cast<double*>(target)[element] = *static_cast<const double*>(source);
            break;
        case kvConfigTypeString:
            static_cast<std::string*>(target)[element] = *static_cast<const std::string*>(source);
            break;
        case kvConfigTypeWideString:
            static_cast<std::wstring*>(target)[element] = *static_cast<const std::wstring*>(source);
            break;
        case kvConfigTypeBool:
            static_cast<unsigned char*>(target)[element] = *static_cast<const unsigned char*>(source);
            break;
        // Vector types end here too; the callers send them to copyElements because their elements
        // differ from one another.
        default:
            return;
        }
    }
}

} // namespace

// ---- kvcConfigEnum

bool kvcConfigEnum::addName(const char* name)
{
    const std::string key = name != nullptr ? name : "";
    // A refused duplicate uses up no number, so the indices stay dense from 0 to nameCount() - 1,
    // which the range tests of nameAt and setIndex rely on.
    if (names_.count(key) != 0)
        return false;
    const int index = static_cast<int>(names_.size());
    names_.emplace(key, index);
    return true;
}

int kvcConfigEnum::indexOf(const std::string& name) const
{
    // Lookup ignores the caller's case by raising the key. The stored names are not raised, so a
    // name has to be added in upper case to be found.
    std::string key = name;
    kvToUpper(key);
    const auto found = names_.find(key);
    return found == names_.end() ? -1 : found->second;
}

const char* kvcConfigEnum::nameAt(int index) const
{
    if (index < 0 || index >= nameCount())
        return nullptr;
    // The map is keyed by name, so finding a name by its index takes a walk. The returned text
    // belongs to the map and lasts as long as the name stays in it.
    for (const auto& name : names_)
        if (name.second == index)
            return name.first.c_str();
    return nullptr;
}

bool kvcConfigEnum::setIndex(int index)
{
    if (index < 0 || index >= nameCount())
        return false;
    currentIndex_ = index;
    return true;
}

bool kvcConfigEnum::setByName(const std::string& name)
{
    const int index = indexOf(name);
    if (index == -1)
        return false;
    currentIndex_ = index;
    return true;
}

// Assignment drops the result: an index out of range leaves the current one in place without
// notice. Use setIndex where the refusal matters.
kvcConfigEnum& kvcConfigEnum::operator=(int index)
{
    setIndex(index);
    return *this;
}

kvcConfigEnum& kvcConfigEnum::operator=(const std::string& name)
{
    setByName(name);
    return *this;
}

// ---- kvcConfigCells

void kvcConfigCells::make(int typeCode, int count)
{
    // Must come first, while typeCode_ still names the type the old cells were made with.
    release();
    typeCode_ = typeCode;
    // A negative count becomes 0. The array is then empty but its pointer is not null, so a null
    // data_ means a type without cells, or cells not made.
    length_ = count > 0 ? count : 0;
    const std::size_t length = static_cast<std::size_t>(length_);
    switch (typeCode) {
    case kvConfigTypeInt:
    case kvConfigTypeEnum:
        // The trailing parentheses set numbers to zero; the string arrays need none, as their
        // elements start out empty.
        data_ = new int[length]();
        break;
    case kvConfigTypeUnsignedLong:
    case kvConfigTypeUnsignedInt:
        data_ = new std::uint32_t[length]();
        break;
    case kvConfigTypeFloat:
    case kvConfigTypeFloatVector:
        data_ = new float[length]();
        break;
    case kvConfigTypeDouble:
    case kvConfigTypeDoubleVector:
        data_ = new double[length]();
        break;
    case kvConfigTypeString:
        data_ = new std::string[length];
        break;
    case kvConfigTypeWideString:
        data_ = new std::wstring[length];
        break;
    case kvConfigTypeBool:
        data_ = new bool[length]();
        break;
    default:
        length_ = 0;
        break;
    }
}

// The cast in each case must name the type that make allocated, since delete[] through another
// type is undefined.
void kvcConfigCells::release()
{
    switch (typeCode_) {
    case kvConfigTypeInt:
    case kvConfigTypeEnum:
        delete[] static_cast<int*>(data_);
        break;
    case kvConfigTypeUnsignedLong:
    case kvConfigTypeUnsignedInt:
        delete[] static_cast<std::uint32_t*>(data_);
        break;
    case kvConfigTypeFloat:
    case kvConfigTypeFloatVector:
        delete[] static_cast<float*>(data_);
        break;
    case kvConfigTypeDouble:
    case kvConfigTypeDoubleVector:
        delete[] static_cast<double*>(data_);
        break;
    case kvConfigTypeString:
        delete[] static_cast<std::string*>(data_);
        break;
    case kvConfigTypeWideString:
        delete[] static_cast<std::wstring*>(data_);
        break;
    case kvConfigTypeBool:
        delete[] static_cast<bool*>(data_);
        break;
    default:
        break;
    }
    // Back to the empty state, so a second release deletes nothing.
    data_ = nullptr;
    length_ = 0;
    typeCode_ = kvConfigTypeCallback;
}

void kvcConfigCells::copyFrom(const kvcConfigCells& source)
{
    // Without this test make would free the cells that are about to be copied.
    if (&source == this)
        return;
    // An empty source carries the callback type, for which make allocates nothing, so the copy
    // ends up empty as well.
    make(source.typeCode_, source.length_);
    if (data_ != nullptr && source.data_ != nullptr)
        copyElements(typeCode_, data_, source.data_, length_);
}

// ---- kvcConfigEntry

kvcConfigEntry::kvcConfigEntry(const char* name, int typeCode)
    : name_(name != nullptr ? name : "")
    , typeCode_(typeCode)
{
    // findEntry raises the name it looks for and compares it with this one, so the stored name has
    // to be upper case.
    kvToUpper(name_);
    // Until bindStorage is called the entry works on zeroed or empty cells of its own.
    ownStorage_.make(typeCode_, vectorLength());
    storage_ = ownStorage_.data();
}

kvcConfigEntry::kvcConfigEntry(const kvcConfigEntry& source)
    : parseCallback_(source.parseCallback_)
    , name_(source.name_)
    , enumeration_(source.enumeration_)
    , typeCode_(source.typeCode_)
    , count_(source.count_)
    , flags_(source.flags_)
    , storageIsCallers_(source.storageIsCallers_)
    , hasDefault_(source.hasDefault_)
    , hasMinimum_(source.hasMinimum_)
    , hasMaximum_(source.hasMaximum_)
{
    // A copy of a bound entry writes to the same caller's cells as its source. Otherwise the copy
    // must point at its own duplicate, since the source's cells die with the source.
    if (storageIsCallers_) {
        storage_ = source.storage_;
    } else {
        ownStorage_.copyFrom(source.ownStorage_);
        storage_ = ownStorage_.data();
    }
    default_.copyFrom(source.default_);
    minimum_.copyFrom(source.minimum_);
    maximum_.copyFrom(source.maximum_);
}

bool kvcConfigEntry::isVector() const
{
    return typeCode_ == kvConfigTypeFloatVector || typeCode_ == kvConfigTypeDoubleVector;
}

int kvcConfigEntry::vectorLength() const
{
    // A vector declared with count 1 means three components; any other count is taken literally,
    // so count 4 gives four. For scalars the count is the array length.
    if (isVector() && count_ == 1)
        return 3;
    return count_;
}

// The entry does not own the storage: it must hold vectorLength() elements of the entry's type and
// outlive its use here. Default and limits stay, so one binder can be moved from section to
// section.
void kvcConfigEntry::bindStorage(void* storage, int count)
{
    // The entry's own cells go even when storage is null; from then on it is a mere declaration
    // until it is bound again.
    ownStorage_.release();
    count_ = count;
    storage_ = typeCode_ >= kvConfigTypeInt && typeCode_ <= kvConfigTypeDoubleVector ? storage : nullptr;
    storageIsCallers_ = true;
}

void kvcConfigEntry::setDefault(const void* address)
{
    // A scalar entry has one default for its whole array. A vector reads vectorLength() elements
    // from address, so three for a count of 1.
    const int length = isVector() ? vectorLength() : 1;
    // Cells made for another vector length are made again, so no copy runs past them.
    if (!hasDefault_ || default_.length() != length)
        default_.make(typeCode_, length);
    // Set even for a null address: freshly made cells then give a default of zeros, and existing
    // ones keep their content.
    hasDefault_ = true;
    if (default_.data() == nullptr)
        return;
    // For the string types address is the zero-terminated text itself, not a pointer to a string
    // object as setAllValues expects.
    if (typeCode_ == kvConfigTypeString) {
        const char* text = static_cast<const char*>(address);
        *static_cast<std::string*>(default_.data()) = text != nullptr ? text : "";
    } else if (typeCode_ == kvConfigTypeWideString) {
        const wchar_t* text = static_cast<const wchar_t*>(address);
        *static_cast<std::wstring*>(default_.data()) = text != nullptr ? text : L"";
    } else if (address != nullptr) {
        copyElements(typeCode_, default_.data(), address, length);
    }
}

void kvcConfigEntry::setMinimum(const void* address)
{
    // One cell serves a whole vector, as clampCells compares each component with the same limit.
    if (hasLimitCells(typeCode_) && address != nullptr) {
        if (minimum_.data() == nullptr)
            minimum_.make(typeCode_, 1);
        copyElements(typeCode_, minimum_.data(), address, 1);
    }
    // The flag may be set without a cell, after a null address or for a type without limits;
    // clampValues then finds no limit to apply.
    hasMinimum_ = true;
}

void kvcConfigEntry::setMaximum(const void* address)
{
    if (hasLimitCells(typeCode_) && address != nullptr) {
        if (maximum_.data() == nullptr)
            maximum_.make(typeCode_, 1);
        copyElements(typeCode_, maximum_.data(), address, 1);
    }
    hasMaximum_ = true;
}

// Common path of the setRange overloads: narrows the double to the entry's own type, so that
// clamping compares like with like.
void kvcConfigEntry::storeLimit(kvcConfigCells& cell, bool& flag, double value)
{
    flag = true;
    if (!hasLimitCells(typeCode_))
        return;
    if (cell.data() == nullptr)
        cell.make(typeCode_, 1);
    // Limits outside the target type stop at its ends: 3e9 on an int entry becomes 2147483647, and
    // -1 on an unsigned entry becomes 0, not a large wrapped number.
    switch (typeCode_) {
    case kvConfigTypeInt:
        *static_cast<int*>(cell.data()) = kvSaturatedInt(value);
        break;
    case kvConfigTypeUnsignedLong:
    case kvConfigTypeUnsignedInt:
        *static_cast<std::uint32_t*>(cell.data()) = kvSaturatedUnsigned32(value);
        break;
    case kvConfigTypeFloat:
    case kvConfigTypeFloatVector:
        *static_cast<float*>(cell.data()) = kvDoubleToFloat(value);
        break;
    default:
        *static_cast<double*>(cell.data()) = value;
        break;
    }
}

// Every 32-bit integer and every float is exact as a double, so one path converts them all.
void kvcConfigEntry::setRange(int minimum, int maximum)
{
    setRange(static_cast<double>(minimum), static_cast<double>(maximum));
}

void kvcConfigEntry::setRange(std::uint32_t minimum, std::uint32_t maximum)
{
    setRange(static_cast<double>(minimum), static_cast<double>(maximum));
}

void kvcConfigEntry::setRange(long minimum, long maximum)
{
    // Where long has 64 bits, values past 2^53 can round here; integer entries saturate such
    // limits at 32 bits anyway.
    setRange(static_cast<double>(minimum), static_cast<double>(maximum));
}

void kvcConfigEntry::setRange(float minimum, float maximum)
{
    setRange(static_cast<double>(minimum), static_cast<double>(maximum));
}

void kvcConfigEntry::setRange(double minimum, double maximum)
{
    // Setting limits does not touch the present value; it is clamped when parseConfigValue next
    // stores a text or clampValues is called.
    storeLimit(minimum_, hasMinimum_, minimum);
    storeLimit(maximum_, hasMaximum_, maximum);
}

void kvcConfigEntry::resetToDefault()
{
    // Without a default or storage the present value stays as it is, so a reset can pass over
    // entries that are merely declared.
    if (!hasDefault_ || default_.data() == nullptr || storage_ == nullptr || count_ < 1 ||
        typeCode_ == kvConfigTypeCallback)
        return;
    if (isVector()) {
        // A count changed after the default was set copies only the cells both sides have.
        const int length = std::min(vectorLength(), default_.length());
        copyElements(typeCode_, storage_, default_.data(), length);
    } else {
        // The single default goes into all count_ elements. It is not clamped, so a default
        // outside the limits is stored as given.
        fillElements(typeCode_, storage_, default_.data(), count_);
    }
}

void kvcConfigEntry::setAllValues(const void* address)
{
    if (address == nullptr || storage_ == nullptr || count_ < 1)
        return;
    // Unlike in setDefault, a string entry needs the address of a std::string or std::wstring
    // here. A vector reads vectorLength() elements; other types read one and repeat it. The limits
    // are not applied.
    if (isVector())
        copyElements(typeCode_, storage_, address, vectorLength());
    else
        fillElements(typeCode_, storage_, address, count_);
}

void kvcConfigEntry::addAlias(const std::string& name)
{
    // Kept as written, while findEntry compares it with an upper-case key; an alias has to be
    // given in upper case to be found by name.
    aliases_.push_back(name);
}

void kvcConfigEntry::setParseCallback(kvConfigParseCallback callback)
{
    parseCallback_ = callback;
    // The entry now formats as empty text, and declaring it again under its former type is
    // refused. Cells it already owns keep their own type code, so they are still freed correctly.
    typeCode_ = kvConfigTypeCallback;
}

// The write methods check neither type nor limits and set element 0 alone; the binder's setters
// test the type through entryOfType first.
void kvcConfigEntry::writeInt(int value)
{
    if (storage_ != nullptr)
        *static_cast<int*>(storage_) = value;
}

void kvcConfigEntry::writeFloat(float value)
{
    if (storage_ != nullptr)
        *static_cast<float*>(storage_) = value;
}

void kvcConfigEntry::writeBool(bool value)
{
    // Stored as a byte, the same view of boolean cells that parsing and formatting use.
    if (storage_ != nullptr)
        *static_cast<unsigned char*>(storage_) = value ? 1 : 0;
}

void kvcConfigEntry::writeString(const char* value)
{
    if (storage_ != nullptr)
        *static_cast<std::string*>(storage_) = value != nullptr ? value : "";
}

void kvcConfigEntry::writeWideString(const wchar_t* value)
{
    if (storage_ != nullptr)
        *static_cast<std::wstring*>(storage_) = value != nullptr ? value : L"";
}

bool kvcConfigEntry::readInt(int& out) const
{
    // The type must match exactly, so an enumeration is not readable as an int although its cell
    // is one. On false, out is unchanged; the other read methods keep the same rule.
    if (typeCode_ != kvConfigTypeInt || storage_ == nullptr)
        return false;
    out = *static_cast<const int*>(storage_);
    return true;
}

bool kvcConfigEntry::readFloat(float& out) const
{
    if (typeCode_ != kvConfigTypeFloat || storage_ == nullptr)
        return false;
    out = *static_cast<const float*>(storage_);
    return true;
}

bool kvcConfigEntry::readBool(bool& out) const
{
    if (typeCode_ != kvConfigTypeBool || storage_ == nullptr)
        return false;
    // Any byte other than 0 reads as true here, whereas formatElement has a text for 0 and 1
    // alone.
    out = *static_cast<const unsigned char*>(storage_) != 0;
    return true;
}

bool kvcConfigEntry::readString(std::string& out) const
{
    if (typeCode_ != kvConfigTypeString || storage_ == nullptr)
        return false;
    out = *static_cast<const std::string*>(storage_);
    return true;
}

bool kvcConfigEntry::readWideString(std::wstring& out) const
{
    if (typeCode_ != kvConfigTypeWideString || storage_ == nullptr)
        return false;
    out = *static_cast<const std::wstring*>(storage_);
    return true;
}

// ---- Text forms

bool kvcConfigEntry::parseConfigValue(std::string text, int index)
{
    if (parseCallback_ != nullptr)
        return parseCallback_(text, index, 0);
    if (isScalarType(typeCode_) && (index < 0 || index >= count_))
        return false;
    if (typeCode_ < kvConfigTypeInt || typeCode_ > kvConfigTypeDoubleVector)
        return true;
    // A declaration without storage has nothing to read into.
    if (storage_ == nullptr)
        return false;
    if (typeCode_ != kvConfigTypeString && typeCode_ != kvConfigTypeWideString && !isVector())
        text = firstWord(text);

    switch (typeCode_) {
    case kvConfigTypeInt: {
        int value = 0;
        if (kvReadCInteger(text, value))
            static_cast<int*>(storage_)[index] = value;
        break;
    }
    case kvConfigTypeFloat:
        // Read as a double, then narrowed: a text halfway between two floats rounds as atof's
        // double does, which a direct float reading does not always match.
        static_cast<float*>(storage_)[index] = static_cast<float>(kvTextToDouble(text.c_str()));
        break;
    case kvConfigTypeDouble:
        static_cast<double*>(storage_)[index] = kvTextToDouble(text.c_str());
        break;
    case kvConfigTypeString:
        static_cast<std::string*>(storage_)[index] = text;
        break;
    case kvConfigTypeWideString:
        static_cast<std::wstring*>(storage_)[index] = kvWideFromNarrow(text);
        break;
    case kvConfigTypeBool: {
        std::uint32_t value = 0;
        if (isBoolWord(text, value))
            static_cast<unsigned char*>(storage_)[index] = static_cast<unsigned char>(value);
        break;
    }
    case kvConfigTypeUnsignedLong:
    case kvConfigTypeUnsignedInt: {
        std::uint32_t value = 0;
        if (isBoolWord(text, value) || kvReadUnsigned32(text, hasHexPrefix(text), value))
            static_cast<std::uint32_t*>(storage_)[index] = value;
        break;
    }
    case kvConfigTypeEnum: {
        const int found = enumeration_ != nullptr ? enumeration_->indexOf(text) : -1;
        if (found == -1) {
            KV_LOG(kvLogLevelError, "%s [name:%s] [value:%s]", kvMessageText("ERR_CONFIGENUMVALUENOTVALID"),
                   name_.c_str(), text.c_str());
            return false;
        }
        static_cast<int*>(storage_)[index] = found;
        break;
    }
    case kvConfigTypeFloatVector:
        kvParseFloats(text, static_cast<float*>(storage_), vectorLength());
        break;
    case kvConfigTypeDoubleVector:
        kvParseDoubles(text, static_cast<double*>(storage_), vectorLength());
        break;
    default:
        break;
    }
    clampValues();
    return true;
}

bool kvcConfigEntry::formatElement(const void* cells, int element, std::string& out) const
{
    char buffer[numberBuffer];
    int written = 0;
    switch (typeCode_) {
    case kvConfigTypeInt:
        written = kvSprintf(buffer, sizeof buffer, "%i", static_cast<const int*>(cells)[element]);
        break;
    case kvConfigTypeFloat:
        written =
            kvSprintf(buffer, sizeof buffer, "%f", static_cast<double>(static_cast<const float*>(cells)[element]));
        break;
    case kvConfigTypeDouble:
        written = kvSprintf(buffer, sizeof buffer, "%.8lf", static_cast<const double*>(cells)[element]);
        // A magnitude whose fixed form is too long for the buffer is written with an exponent
        // and 17 digits, which reads back as the same double; cut, it would read as another.
        if (written < 0)
            written = kvSprintf(buffer, sizeof buffer, "%.17g", static_cast<const double*>(cells)[element]);
        break;
    case kvConfigTypeUnsignedLong:
        written = kvSprintf(buffer, sizeof buffer, "%lu", static_cast<const std::uint32_t*>(cells)[element]);
        break;
    case kvConfigTypeUnsignedInt:
        written = kvSprintf(buffer, sizeof buffer, "%u", static_cast<const std::uint32_t*>(cells)[element]);
        break;
    case kvConfigTypeString:
        out = static_cast<const std::string*>(cells)[element];
        return true;
    case kvConfigTypeWideString:
        out = kvNarrowFromWide(static_cast<const std::wstring*>(cells)[element]);
        return true;
    case kvConfigTypeBool: {
        const unsigned char byte = static_cast<const unsigned char*>(cells)[element];
        out = byte == 0 ? "false" : byte == 1 ? "true" : "";
        return true;
    }
    case kvConfigTypeEnum: {
        const char* name =
            enumeration_ != nullptr ? enumeration_->nameAt(static_cast<const int*>(cells)[element]) : nullptr;
        if (name == nullptr)
            return false;
        out = name;
        return true;
    }
    case kvConfigTypeFloatVector:
        return kvFloatsToString(out, static_cast<const float*>(cells), vectorLength());
    case kvConfigTypeDoubleVector:
        return kvDoublesToString(out, static_cast<const double*>(cells), vectorLength());
    default:
        return true;
    }
    // A number that does not fit is refused rather than cut into another number (no form of
    // these types reaches the buffer's end).
    if (written < 0)
        return false;
    out.assign(buffer, static_cast<std::size_t>(written));
    return true;
}

bool kvcConfigEntry::formatConfigValue(std::string& out, int index) const
{
    if (index < 0 || index >= count_)
        return false;
    // A local text, swapped in on success, because a failing vector conversion may leave some
    // components behind. The caller's out thus stays unchanged on false.
    std::string text;
    // An entry with a callback skips this block and yields empty text with true.
    if (typeCode_ != kvConfigTypeCallback && typeCode_ <= kvConfigTypeDoubleVector) {
        if (storage_ == nullptr)
            return false;
        if (!formatElement(storage_, isVector() ? 0 : index, text))
            return false;
    }
    out.swap(text);
    return true;
}

bool kvcConfigEntry::formatDefaultValue(std::string& out, int index) const
{
    if (index < 0 || index >= count_ || !hasDefault_)
        return false;
    std::string text;
    if (typeCode_ != kvConfigTypeCallback && typeCode_ <= kvConfigTypeDoubleVector) {
        if (default_.data() == nullptr)
            return false;
        if (isVector()) {
            // The default vector keeps the length it was made with; a shorter one cannot stand
            // for the current value.
            if (default_.length() < vectorLength())
                return false;
        }
        // index is tested against the count but element 0 is formatted, since one default stands
        // for every element of an array.
        if (!formatElement(default_.data(), 0, text))
            return false;
    }
    out.swap(text);
    return true;
}

void kvcConfigEntry::clampValues()
{
    if (storage_ == nullptr || count_ < 1)
        return;
    // Covers the whole array for scalars and the components for vectors. A limit flag without a
    // cell passes null, which leaves that side open.
    const int length = vectorLength();
    switch (typeCode_) {
    case kvConfigTypeInt:
        clampCells(static_cast<int*>(storage_), length, hasMinimum_ ? static_cast<const int*>(minimum_.data()) : nullptr,
                   hasMaximum_ ? static_cast<const int*>(maximum_.data()) : nullptr);
        break;
    case kvConfigTypeUnsignedLong:
    case kvConfigTypeUnsignedInt:
        clampCells(static_cast<std::uint32_t*>(storage_), length,
                   hasMinimum_ ? static_cast<const std::uint32_t*>(minimum_.data()) : nullptr,
                   hasMaximum_ ? static_cast<const std::uint32_t*>(maximum_.data()) : nullptr);
        break;
    case kvConfigTypeFloat:
    case kvConfigTypeFloatVector:
        clampCells(static_cast<float*>(storage_), length,
                   hasMinimum_ ? static_cast<const float*>(minimum_.data()) : nullptr,
                   hasMaximum_ ? static_cast<const float*>(maximum_.data()) : nullptr);
        break;
    case kvConfigTypeDouble:
    case kvConfigTypeDoubleVector:
        clampCells(static_cast<double*>(storage_), length,
                   hasMinimum_ ? static_cast<const double*>(minimum_.data()) : nullptr,
                   hasMaximum_ ? static_cast<const double*>(maximum_.data()) : nullptr);
        break;
    default:
        break;
    }
}

// ---- kvcConfigBinder

kvcConfigBinder::kvcConfigBinder()
{
    // Calls the non-virtual helper: during base construction a virtual call would not reach a
    // derived declareDefaults, which therefore has to be called once the object is complete.
    declareBaseDefaults();
}

kvcConfigBinder::~kvcConfigBinder() = default;

bool kvcConfigBinder::declareBaseDefaults()
{
    // The default must be passed as text, as setDefault takes a character pointer for string
    // entries.
    if (kvcConfigEntry* comments = declareEntry("COMMENTS", kvConfigTypeString, nullptr))
        comments->setDefault("");
    return true;
}

bool kvcConfigBinder::declareDefaults()
{
    return declareBaseDefaults();
}

bool kvcConfigBinder::bindEntries(kvcConfigSection& section)
{
    // Finds the entry made in the constructor and points it at this section's text; the default
    // stays.
    declareEntry("COMMENTS", kvConfigTypeString, &section.commentsText());
    return true;
}

kvcConfigEntry* kvcConfigBinder::findEntry(const std::string& name) const
{
    std::string key = name;
    kvToUpper(key);
    // A binder declares its entries in the same order at every binding, so the entry after the one
    // found last is tried first. Names are unique, so it is the answer unless an earlier entry
    // answers to the name through an alias.
    const std::size_t count = entries_.size();
    // With "COMMENTS", "MODELE", "MAXX", "MAXY" declared in this order, finding "MAXX" at 2 makes
    // 3 the next guess, which fits "MAXY". After the last entry the guess returns to 0. lastFound_
    // changes even in this const method, so threads sharing a binder need a lock around lookups.
    const std::size_t hint = lastFound_ + 1 < count ? lastFound_ + 1 : 0;
    if (hint < count && entries_[hint]->name() == key) {
        bool aliasBefore = false;
        // Keeps the guess equal to the full search below, where the earliest entry with a matching
        // name or alias wins.
        for (std::size_t index = 0; index < hint && !aliasBefore; ++index)
            for (const std::string& alias : entries_[index]->aliases())
                aliasBefore = aliasBefore || alias == key;
        if (!aliasBefore) {
            lastFound_ = hint;
            return entries_[hint].get();
        }
    }
    for (std::size_t index = 0; index < count; ++index) {
        const kvcConfigEntry& entry = *entries_[index];
        bool found = entry.name() == key;
        for (auto alias = entry.aliases().begin(); !found && alias != entry.aliases().end(); ++alias)
            found = *alias == key;
        if (found) {
            lastFound_ = index;
            return entries_[index].get();
        }
    }
    // A miss leaves lastFound_ alone, so the next guess is the same as before.
    return nullptr;
}

kvcConfigEntry* kvcConfigBinder::findEntryByStorage(const void* storage) const
{
    // Compares addresses and returns the first match; a null address finds the first entry that
    // has no storage.
    for (const auto& entry : entries_)
        if (entry->storage() == storage)
            return entry.get();
    return nullptr;
}

void* kvcConfigBinder::getEntryStorage(const std::string& name) const
{
    const kvcConfigEntry* entry = findEntry(name);
    // Null has three meanings for the caller: no such entry, an entry with a callback, or one
    // declared without storage. The caller must know the type behind the pointer.
    if (entry == nullptr || entry->parseCallback() != nullptr)
        return nullptr;
    return entry->storage();
}

kvcConfigEntry* kvcConfigBinder::declareRangedEntryOf(const std::string& name, int typeCode, void* storage,
                                                      int count)
{
    // The search includes aliases, so declaring a name that is another entry's alias rebinds that
    // entry.
    kvcConfigEntry* entry = findEntry(name);
    if (entry == nullptr) {
        // Entries are held by pointer, so the addresses handed out stay valid when the list grows.
        entries_.push_back(std::make_unique<kvcConfigEntry>(name.c_str(), typeCode));
        entry = entries_.back().get();
        lastFound_ = entries_.size() - 1;
    } else if (entry->typeCode() != typeCode) {
        // A conflict of types leaves the existing entry and its binding untouched; callers have to
        // test for null.
        return nullptr;
    }
    // Applies to new and found entries alike. A new entry gives up the cells its constructor made,
    // so null storage leaves it with none.
    entry->bindStorage(storage, count);
    return entry;
}

kvcConfigEntry* kvcConfigBinder::declareEntry(const std::string& name, int typeCode, void* storage)
{
    // For a vector type the count of 1 means three components, so storage must have room for
    // three.
    return declareRangedEntryOf(name, typeCode, storage, 1);
}

kvcConfigEntry* kvcConfigBinder::declareRangedEntry(const std::string& name, int typeCode, void* storage, int count,
                                                    int minimum, int maximum)
{
    return declareRangedEntry(name, typeCode, storage, count, static_cast<double>(minimum),
                              static_cast<double>(maximum));
}

kvcConfigEntry* kvcConfigBinder::declareRangedEntry(const std::string& name, int typeCode, void* storage, int count,
                                                    float minimum, float maximum)
{
    return declareRangedEntry(name, typeCode, storage, count, static_cast<double>(minimum),
                              static_cast<double>(maximum));
}

kvcConfigEntry* kvcConfigBinder::declareRangedEntry(const std::string& name, int typeCode, void* storage, int count,
                                                    double minimum, double maximum)
{
    kvcConfigEntry* entry = declareRangedEntryOf(name, typeCode, storage, count);
    // The limits are stored for later; the value already in storage is not clamped here.
    if (entry != nullptr)
        entry->setRange(minimum, maximum);
    return entry;
}

kvcConfigEntry* kvcConfigBinder::declareRangedEntry(const std::string& name, int typeCode, void* storage, int count,
                                                    std::uint32_t minimum, std::uint32_t maximum)
{
    return declareRangedEntry(name, typeCode, storage, count, static_cast<double>(minimum),
                              static_cast<double>(maximum));
}

kvcConfigEntry* kvcConfigBinder::declareRangedEntry(const std::string& name, int typeCode, void* storage, int count,
                                                    long minimum, long maximum)
{
    return declareRangedEntry(name, typeCode, storage, count, static_cast<double>(minimum),
                              static_cast<double>(maximum));
}

kvcConfigEntry* kvcConfigBinder::bindCameraModel(int* storage, kvcConfigEnum* enumeration)
{
    kvcConfigEntry* entry = declareEntry("MODELE", kvConfigTypeEnum, storage);
    // The entry refers to the caller's enumeration, which must stay alive while names are parsed
    // or formatted. kvcCameraBaseBinder passes its own member.
    if (entry != nullptr)
        entry->setEnumeration(enumeration);
    return entry;
}

bool kvcConfigBinder::declareCallbackEntry(const std::string& name, kvConfigParseCallback callback)
{
    kvcConfigEntry* entry = findEntry(name);
    if (entry == nullptr) {
        entries_.push_back(std::make_unique<kvcConfigEntry>(name.c_str(), kvConfigTypeCallback));
        entry = entries_.back().get();
        lastFound_ = entries_.size() - 1;
    }
    // Unlike declareRangedEntryOf, this does not compare types: an existing value entry of that
    // name is turned into a callback entry.
    entry->setParseCallback(callback);
    return true;
}

bool kvcConfigBinder::setFromText(const std::string& name, const std::string& text, int index)
{
    kvcConfigEntry* entry = findEntry(name);
    if (entry == nullptr)
        return false;
    // True does not prove a change: an unreadable int or boolean text also returns true and keeps
    // the old value.
    return entry->parseConfigValue(text, index);
}

namespace {

// The text of one value under the entry's name, else under its first alias that has one.
const char* readEntryText(kvcXMLParser& parser, const kvcConfigEntry& entry, int index)
{
    // The entry's own name wins over its aliases, which are tried in the order they were added.
    if (const char* text = parser.readValue(entry.name(), index))
        return text;
    for (const std::string& alias : entry.aliases())
        if (const char* text = parser.readValue(alias, index))
            return text;
    return nullptr;
}

bool isSingleValue(const kvcConfigEntry& entry)
{
    // A vector is one text whatever its count, so it is read and written once, without an index.
    return entry.isVector() || entry.count() <= 1;
}

} // namespace

bool kvcConfigBinder::readEntries(kvcXMLParser& parser)
{
    for (const auto& entry : entries_) {
        if (isSingleValue(*entry)) {
            // Index -1 asks for the value without an index. An entry missing from the XML keeps
            // its present value, so defaults must be restored beforehand if they are to show
            // through.
            if (const char* text = readEntryText(parser, *entry, -1))
                if (!entry->parseConfigValue(text, 0))
                    return false;
            continue;
        }
        // Elements are looked up one by one, so gaps are allowed: with indices 0 and 2 present,
        // element 1 stays as it was.
        for (int index = 0; index < entry->count(); ++index)
            if (const char* text = readEntryText(parser, *entry, index))
                if (!entry->parseConfigValue(text, index))
                    return false;
    }
    return true;
}

bool kvcConfigBinder::writeEntries(kvcXMLParser& parser)
{
    std::string text;
    for (const auto& entry : entries_) {
        if (isSingleValue(*entry)) {
            // A failure ends the writing, and the values already handed to the parser stay there.
            if (!entry->formatConfigValue(text, 0))
                return false;
            parser.writeValue(entry->name(), text, -1);
            continue;
        }
        for (int index = 0; index < entry->count(); ++index) {
            if (!entry->formatConfigValue(text, index))
                return false;
            parser.writeValue(entry->name(), text, index);
        }
    }
    return true;
}

void kvcConfigBinder::resetToDefaults()
{
    for (const auto& entry : entries_)
        entry->resetToDefault();
}

// These hooks do nothing here. An override may change the name: printValues calls both before
// printing, also for lines it then skips, and lowers the name's case afterwards.
void kvcConfigBinder::endPrintEntry(std::string&)
{
}

void kvcConfigBinder::beginPrintEntry(std::string&)
{
}

bool kvcConfigBinder::printValues(std::FILE* stream)
{
    for (const auto& entry : entries_) {
        if ((entry->flags() & kvConfigEntryNotPrinted) != 0)
            continue;
        const int count = entry->count();
        for (int index = 0; index < count; ++index) {
            std::string name = entry->name();
            beginPrintEntry(name);
            std::string value;
            // The result is not needed: a failed conversion leaves value empty, and the line is
            // skipped below.
            entry->formatConfigValue(value, index);
            endPrintEntry(name);
            std::string defaultValue;
            // Prints differences from the default alone. They are compared as text, so a float of
            // 0.1000001 with a default of 0.1 counts as unchanged: both read "0.100000".
            if (entry->formatDefaultValue(defaultValue, index) && defaultValue == value)
                continue;
            if (value.empty())
                continue;
            std::string suffix;
            // Array elements are told apart by their index, such as "(2)" for the third; vectors
            // and single values get no suffix.
            if (count > 1 && !entry->isVector())
                kvFormatString(suffix, "(%d)", index);
            kvToLower(name);
            kvFprintf(stream, "%s%s %s\n", name.c_str(), suffix.c_str(), value.c_str());
            // The first line already holds the whole vector; further rounds would repeat it.
            if (entry->isVector())
                break;
        }
    }
    kvFprintf(stream, "\n");
    return true;
}

namespace {

kvcConfigEntry* entryOfType(const kvcConfigBinder& binder, const std::string& name, int typeCode)
{
    kvcConfigEntry* entry = binder.findEntry(name);
    // The storage test lets the setters report false for a merely declared entry, where the write
    // methods would quietly do nothing.
    if (entry == nullptr || entry->typeCode() != typeCode || entry->storage() == nullptr)
        return nullptr;
    return entry;
}

} // namespace

bool kvcConfigBinder::setInt(const std::string& name, int value)
{
    kvcConfigEntry* entry = entryOfType(*this, name, kvConfigTypeInt);
    if (entry == nullptr)
        return false;
    // Sets element 0 and applies no limits, unlike setFromText, which clamps after parsing.
    entry->writeInt(value);
    return true;
}

bool kvcConfigBinder::setFloat(const std::string& name, float value)
{
    kvcConfigEntry* entry = entryOfType(*this, name, kvConfigTypeFloat);
    if (entry == nullptr)
        return false;
    entry->writeFloat(value);
    return true;
}

bool kvcConfigBinder::setBool(const std::string& name, bool value)
{
    kvcConfigEntry* entry = entryOfType(*this, name, kvConfigTypeBool);
    if (entry == nullptr)
        return false;
    entry->writeBool(value);
    return true;
}

bool kvcConfigBinder::setString(const std::string& name, const char* value)
{
    kvcConfigEntry* entry = entryOfType(*this, name, kvConfigTypeString);
    if (entry == nullptr)
        return false;
    // A null value is stored as an empty string.
    entry->writeString(value);
    return true;
}

bool kvcConfigBinder::setWideString(const std::string& name, const wchar_t* value)
{
    kvcConfigEntry* entry = entryOfType(*this, name, kvConfigTypeWideString);
    if (entry == nullptr)
        return false;
    entry->writeWideString(value);
    return true;
}

bool kvcConfigBinder::setStorage(const std::string& name, void* storage)
{
    kvcConfigEntry* entry = findEntry(name);
    if (entry == nullptr)
        return false;
    // Keeps the count, so the new storage must hold as many elements of the entry's type as the
    // old; a void pointer allows no check.
    entry->bindStorage(storage, entry->count());
    return true;
}

bool kvcConfigBinder::getInt(const std::string& name, int& out) const
{
    const kvcConfigEntry* entry = findEntry(name);
    // Works on element 0. An unknown name, another type or missing storage gives false with out
    // unchanged, and the getters below behave alike.
    return entry != nullptr && entry->readInt(out);
}

bool kvcConfigBinder::getFloat(const std::string& name, float& out) const
{
    const kvcConfigEntry* entry = findEntry(name);
    return entry != nullptr && entry->readFloat(out);
}

bool kvcConfigBinder::getBool(const std::string& name, bool& out) const
{
    const kvcConfigEntry* entry = findEntry(name);
    return entry != nullptr && entry->readBool(out);
}

bool kvcConfigBinder::getString(const std::string& name, std::string& out) const
{
    const kvcConfigEntry* entry = findEntry(name);
    return entry != nullptr && entry->readString(out);
}

} // namespace KV
