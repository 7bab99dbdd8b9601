// Test helpers: a section with one entry of every type, bound through a binder of its own, and
// a fixture that sets up the configuration manager and the XML parser the way the core
// start-up does, in a fresh temporary folder.
#pragma once

#include <gtest/gtest.h>

#include "Configuration/kvConfigData.h"
#include "Configuration/kvConfigManager.h"
#include "Configuration/kvConfigSection.h"
#include "include/kvParser.h"
#include "platform/kvPlatformTestFolder.h"

#include <cstdint>
#include <memory>
#include <string>

namespace KV {
namespace kvnTest {

// One string per process, shared by the sections that use recordHook. It grows until someone
// clears it, which kvcConfigFixture does in SetUp; a test without that fixture must clear it
// itself.
inline std::string& hookTexts()
{
    static std::string texts;
    return texts;
}

// Each text is closed with ";", so two calls with "a" and "b" leave "a;b;" and both order and
// number can be checked. Returning true accepts the value.
inline bool recordHook(const std::string& text, int, int)
{
    hookTexts() += text + ";";
    return true;
}

// Built once on first use and kept for the whole process, so the pointer given to the MODEL
// entries stays valid whichever binder is destroyed first.
inline kvcConfigEnum& modelNames()
{
    static kvcConfigEnum names = [] {
        kvcConfigEnum made;
        made.addName("RIGFIT3_HIGH_DIST");
        made.addName("OPENCV_0");
        return made;
    }();
    return names;
}

class kvcTestSection;

class kvcTestBinder : public kvcConfigBinder {
public:
    bool declareDefaults() override;
    bool bindEntries(kvcConfigSection& section) override;
};

class kvcTestSection : public kvcConfigSection {
public:
    // With a shared binder the section uses that one instead of its own.
    explicit kvcTestSection(const char* name, kvcTestBinder* sharedBinder = nullptr)
        : kvcConfigSection(name)
    {
        // Only the section's own binder gets its defaults here; a shared one is attached as it
        // comes. binder_ must be set before attachBinder(), and the fields already exist because
        // the constructor body runs after their initializers.
        testBinder_.declareDefaults();
        binder_ = sharedBinder != nullptr ? sharedBinder : &testBinder_;
        attachBinder();
    }

    // These starting values differ from the declared defaults, for instance 0 against 3 for COUNT,
    // so a test can tell whether defaults were applied.
    int count_ = 0;
    int sizes_[3] = {};
    float gain_ = 0;
    double ratio_ = 0;
    std::string label_;
    std::wstring title_;
    bool enabled_ = false;
    std::uint32_t mask_ = 0;
    std::uint32_t frames_ = 0;
    int model_ = 0;
    float axes_[3] = {};
    double weights_[4] = {};

private:
    // binder_ points at this member when no shared binder is given, so it has to live as long as
    // the section.
    kvcTestBinder testBinder_;
};

inline bool kvcTestBinder::declareDefaults()
{
    // Entries are declared here without storage, hence the nullptr; bindEntries() names them again
    // with the addresses of one section's fields.
    kvcConfigBinder::declareDefaults();
    declareCallbackEntry("HOOK", recordHook);
    const int count = 3;
    const int size = 16;
    const float gain = 1.5f;
    const double ratio = 0.25;
    const bool enabled = true;
    const std::uint32_t mask = 255;
    const std::uint32_t frames = 30;
    const int model = 1;
    const float axes[3] = {0, 0, 1};
    const double weights[4] = {1, 2, 3, 4};
    declareEntry("COUNT", kvConfigTypeInt, nullptr)->setDefault(&count);
    // One int serves as default for the three elements, whereas AXES and WEIGHTS pass whole
    // arrays. Each default has to be of the entry's own type.
    declareRangedEntry("SIZES", kvConfigTypeInt, nullptr, 3, 0, 4096)->setDefault(&size);
    kvcConfigEntry* gainEntry = declareRangedEntry("GAIN", kvConfigTypeFloat, nullptr, 1, 0.0f, 10.0f);
    gainEntry->setDefault(&gain);
    // Gives the same entry a second name, so a value may arrive as GAIN or as AMPLIFICATION.
    gainEntry->addAlias("AMPLIFICATION");
    declareEntry("RATIO", kvConfigTypeDouble, nullptr)->setDefault(&ratio);
    declareEntry("LABEL", kvConfigTypeString, nullptr)->setDefault("none");
    declareEntry("TITLE", kvConfigTypeWideString, nullptr)->setDefault(L"untitled");
    declareEntry("ENABLED", kvConfigTypeBool, nullptr)->setDefault(&enabled);
    declareEntry("MASK", kvConfigTypeUnsignedLong, nullptr)->setDefault(&mask);
    declareEntry("FRAMES", kvConfigTypeUnsignedInt, nullptr)->setDefault(&frames);
    kvcConfigEntry* modelEntry = declareEntry("MODEL", kvConfigTypeEnum, nullptr);
    modelEntry->setEnumeration(&modelNames());
    modelEntry->setDefault(&model);
    declareEntry("AXES", kvConfigTypeFloatVector, nullptr)->setDefault(axes);
    kvcConfigEntry* weightsEntry = declareRangedEntry("WEIGHTS", kvConfigTypeDoubleVector, nullptr, 4, -100.0, 100.0);
    weightsEntry->setDefault(weights);
    return true;
}

inline bool kvcTestBinder::bindEntries(kvcConfigSection& section)
{
    kvcConfigBinder::bindEntries(section);
    // The cast is unchecked, so this binder may only be attached to a kvcTestSection.
    kvcTestSection& fields = static_cast<kvcTestSection&>(section);
    // Names, types, counts and ranges must repeat those in declareDefaults(). The defaults set
    // there outlast this second declaration: a section given no COUNT still ends up with 3.
    declareEntry("COUNT", kvConfigTypeInt, &fields.count_);
    declareRangedEntry("SIZES", kvConfigTypeInt, fields.sizes_, 3, 0, 4096);
    declareRangedEntry("GAIN", kvConfigTypeFloat, &fields.gain_, 1, 0.0f, 10.0f);
    declareEntry("RATIO", kvConfigTypeDouble, &fields.ratio_);
    declareEntry("LABEL", kvConfigTypeString, &fields.label_);
    declareEntry("TITLE", kvConfigTypeWideString, &fields.title_);
    declareEntry("ENABLED", kvConfigTypeBool, &fields.enabled_);
    declareEntry("MASK", kvConfigTypeUnsignedLong, &fields.mask_);
    declareEntry("FRAMES", kvConfigTypeUnsignedInt, &fields.frames_);
    declareEntry("MODEL", kvConfigTypeEnum, &fields.model_);
    declareEntry("AXES", kvConfigTypeFloatVector, fields.axes_);
    declareRangedEntry("WEIGHTS", kvConfigTypeDoubleVector, fields.weights_, 4, -100.0, 100.0);
    return true;
}

// The manager and the process-wide XML parser registered for "xml", as the core start-up
// leaves them; both go again after the test.
class kvcConfigFixture : public kvcTempFolderTest {
protected:
    void SetUp() override
    {
        kvcTempFolderTest::SetUp();
        hookTexts().clear();
        kvCreateConfigManager();
        ASSERT_NE(kvGetConfigManager(), nullptr);
        // The parser is installed before "xml" is registered, and the one it displaces is kept for
        // TearDown.
        previousParser_ = kvSetXmlParser(&xmlParser_);
        kvGetConfigManager()->registerConfigTypes("xml");
    }

    void TearDown() override
    {
        // The manager goes first, while the parser it was registered with is still installed. Then
        // the old parser must come back, because xmlParser_ dies with the fixture.
        kvDestroyConfigManager();
        kvSetXmlParser(previousParser_);
        kvcTempFolderTest::TearDown();
    }

    // Dereferences without a check, so it must not be called after a test has destroyed the
    // manager.
    kvcConfigManager& manager() { return *kvGetConfigManager(); }

    kvcXMLParser xmlParser_;
    kvcXMLParser* previousParser_ = nullptr;
};

} // namespace kvnTest
} // namespace KV
