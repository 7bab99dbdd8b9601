// Arbitrary text loaded as a configuration into sections of every entry type: nothing may crash,
// and whatever the sections hold afterwards saves to a text that loads back and saves the same.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "Configuration/kvConfigData.h"
#include "Configuration/kvConfigManager.h"
#include "Configuration/kvConfigSection.h"

namespace {

using namespace KV;

// Built on first use and kept for the whole process. MODEL entries hold its address through
// setEnumeration, so it has to outlive every section of both managers.
kvcConfigEnum& modelNames()
{
    static kvcConfigEnum names = [] {
        kvcConfigEnum made;
        made.addName("FIRST");
        made.addName("SECOND");
        return made;
    }();
    return names;
}

// A section that carries its own binder as a member. The constructor hands the base a pointer to
// that member before attachBinder runs, and bindEntries then ties each entry to a field of the
// same object, so an entry is good only while its section lives.
class kvcFuzzSection : public kvcConfigSection {
public:
    explicit kvcFuzzSection(const char* name, const char* childTypeName = nullptr)
        : kvcConfigSection(name, childTypeName)
    {
        binder.declareDefaults();
        binder_ = &binder;
        attachBinder();
    }
    // The new section takes this one's child type name as its own name and has no child type
    // itself: LIST, made with "ITEM", clones into a section called ITEM. Values are not copied;
    // the clone binds its own fields.
    kvcConfigSection* clone() const override { return new kvcFuzzSection(childTypeName_.c_str()); }

    struct kvcBinder : public kvcConfigBinder {
        bool bindEntries(kvcConfigSection& section) override
        {
            kvcConfigBinder::bindEntries(section);
            // The cast is unchecked, so this binder may only ever be bound to a kvcFuzzSection.
            kvcFuzzSection& fields = static_cast<kvcFuzzSection&>(section);
            // The count must match the field's array: 3 for integers_ here, 4 for weights_ below.
            // A larger one would let entries reach past the array.
            declareRangedEntry("INT", kvConfigTypeInt, fields.integers_, 3, -1000, 1000)->addAlias("NUMBER");
            declareEntry("FLOAT", kvConfigTypeFloat, &fields.real_);
            declareRangedEntry("DOUBLE", kvConfigTypeDouble, &fields.precise_, 1, -1e9, 1e9);
            declareEntry("TEXT", kvConfigTypeString, &fields.text_);
            declareEntry("WIDE", kvConfigTypeWideString, &fields.wide_);
            declareEntry("BOOL", kvConfigTypeBool, &fields.flag_);
            declareEntry("ULONG", kvConfigTypeUnsignedLong, &fields.unsignedLong_);
            declareEntry("UINT", kvConfigTypeUnsignedInt, &fields.unsignedInt_);
            declareEntry("MODEL", kvConfigTypeEnum, &fields.model_)->setEnumeration(&modelNames());
            declareEntry("AXES", kvConfigTypeFloatVector, fields.axes_);
            declareRangedEntry("WEIGHTS", kvConfigTypeDoubleVector, fields.weights_, 4, -1e6, 1e6);
            return true;
        }
    } binder;

    int integers_[3] = {};
    float real_ = 0;
    double precise_ = 0;
    std::string text_;
    std::wstring wide_;
    bool flag_ = false;
    std::uint32_t unsignedLong_ = 0;
    std::uint32_t unsignedInt_ = 0;
    int model_ = 0;
    float axes_[3] = {};
    double weights_[4] = {};
};

// Both managers get their sections from here, because the saved text can only load back the same
// if names, aliases, children and ranges agree.
void registerSections(kvcConfigManager& manager)
{
    kvcFuzzSection* device = new kvcFuzzSection("DEVICE");
    device->addAlias("CAMERA");
    device->addChild(new kvcFuzzSection("LENS"));
    manager.addSection(device);
    manager.addSection(new kvcFuzzSection("LIST", "ITEM"));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    kvcConfigManager manager;
    registerSections(manager);
    // The result is ignored on purpose: a refused or half-loaded text still leaves values in the
    // sections, and those must survive the round trip too.
    manager.loadConfiguration(text, "");
    std::string saved;
    // A real of huge magnitude has no text form; such a configuration cannot be saved.
    if (!manager.saveConfiguration("", saved))
        return 0;
    kvcConfigManager reloaded;
    registerSections(reloaded);
    if (!reloaded.loadConfiguration(saved, ""))
        std::abort();
    std::string savedAgain;
    // The saved texts are compared, not the field values, so the first save may normalize the
    // input but the second must change nothing.
    if (!reloaded.saveConfiguration("", savedAgain) || savedAgain != saved)
        std::abort();
    return 0;
}
