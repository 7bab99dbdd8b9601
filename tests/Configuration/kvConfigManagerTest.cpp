// The configuration manager: registry, types, whole-configuration loads and saves, the file
// format byte for byte, and typed access by section and entry name.
#include <gtest/gtest.h>

#include "Configuration/kvConfigTestSection.h"
#include "Log/kvLogCapture.h"
#include "package/kvPackagedData.h"

#include <string>

namespace KV {
namespace {

using kvnTest::kvcConfigFixture;
using kvnTest::kvcTestBinder;
using kvnTest::kvcTestSection;

// One saved configuration holding every entry type, a nested section and a plain section.
const char* const goldenConfiguration = "<?xml version=\"1.0\" standalone=\"yes\" ?>\n"
                                        "<varnis>\n"
                                        "    <config>\n"
                                        "        <DEVICE>\n"
                                        "            <COMMENTS>front camera</COMMENTS>\n"
                                        "            <HOOK></HOOK>\n"
                                        "            <COUNT>-5</COUNT>\n"
                                        "            <SIZES index=\"0\">640</SIZES>\n"
                                        "            <SIZES index=\"1\">480</SIZES>\n"
                                        "            <SIZES index=\"2\">0</SIZES>\n"
                                        "            <GAIN>2.500000</GAIN>\n"
                                        "            <RATIO>0.12500000</RATIO>\n"
                                        "            <LABEL>a&lt;b &amp; &quot;c&quot;</LABEL>\n"
                                        "            <TITLE>Caf\xe9</TITLE>\n"
                                        "            <ENABLED>false</ENABLED>\n"
                                        "            <MASK>4294967295</MASK>\n"
                                        "            <FRAMES>60</FRAMES>\n"
                                        "            <MODEL>RIGFIT3_HIGH_DIST</MODEL>\n"
                                        "            <AXES>1.000000 -1.000000 0.500000</AXES>\n"
                                        "            <WEIGHTS>0.100000 0.200000 0.300000 -0.400000</WEIGHTS>\n"
                                        "            <LENS>\n"
                                        "                <COMMENTS></COMMENTS>\n"
                                        "                <HOOK></HOOK>\n"
                                        "                <COUNT>1</COUNT>\n"
                                        "                <SIZES index=\"0\">16</SIZES>\n"
                                        "                <SIZES index=\"1\">16</SIZES>\n"
                                        "                <SIZES index=\"2\">16</SIZES>\n"
                                        "                <GAIN>1.500000</GAIN>\n"
                                        "                <RATIO>0.25000000</RATIO>\n"
                                        "                <LABEL>none</LABEL>\n"
                                        "                <TITLE>untitled</TITLE>\n"
                                        "                <ENABLED>true</ENABLED>\n"
                                        "                <MASK>255</MASK>\n"
                                        "                <FRAMES>30</FRAMES>\n"
                                        "                <MODEL>OPENCV_0</MODEL>\n"
                                        "                <AXES>0.000000 0.000000 1.000000</AXES>\n"
                                        "                <WEIGHTS>1.000000 2.000000 3.000000 4.000000</WEIGHTS>\n"
                                        "            </LENS>\n"
                                        "        </DEVICE>\n"
                                        "        <EMPTY />\n"
                                        "    </config>\n"
                                        "</varnis>\n";

// Adds the two test sections to the shared fixture. A test calls registerSections first, since
// both pointers are null until then, and may call setGoldenValues afterwards to give the sections
// the values of the golden text.
class kvConfigManagerTest : public kvcConfigFixture {
protected:
    // DEVICE (alias CAMERA) with the child LENS, then the plain section EMPTY.
    void registerSections(kvcConfigManager& target)
    {
        // A section that was added successfully belongs to its parent or to the manager, so the
        // tests do not delete these two. A failed ASSERT leaves just this helper, and the calling
        // test carries on.
        device_ = new kvcTestSection("DEVICE");
        device_->addAlias("CAMERA");
        lens_ = new kvcTestSection("LENS");
        ASSERT_TRUE(device_->addChild(lens_));
        ASSERT_TRUE(target.addSection(device_));
        ASSERT_NE(target.getOrCreateSection("EMPTY"), nullptr);
    }

    // LENS gets a new value for its count alone. The rest of its part of the golden text therefore
    // shows the defaults of the test section, such as a gain of 1.5 and the model OPENCV_0, and a
    // changed default breaks the comparison.
    void setGoldenValues()
    {
        device_->commentsText() = "front camera";
        device_->count_ = -5;
        device_->sizes_[0] = 640;
        device_->sizes_[1] = 480;
        device_->sizes_[2] = 0;
        device_->gain_ = 2.5f;
        device_->ratio_ = 0.125;
        device_->label_ = "a<b & \"c\"";
        device_->title_ = L"Caf\u00e9";
        device_->enabled_ = false;
        device_->mask_ = 4294967295u;
        device_->frames_ = 60;
        device_->model_ = 0;
        device_->axes_[0] = 1;
        device_->axes_[1] = -1;
        device_->axes_[2] = 0.5f;
        device_->weights_[0] = 0.1;
        device_->weights_[1] = 0.2;
        device_->weights_[2] = 0.3;
        device_->weights_[3] = -0.4;
        lens_->count_ = 1;
    }

    // Plain pointers to sections owned elsewhere; they stay usable as long as the sections are
    // registered.
    kvcTestSection* device_ = nullptr;
    kvcTestSection* lens_ = nullptr;
};

TEST_F(kvConfigManagerTest, ASavedConfigurationHasTheFileFormatByteForByte)
{
    registerSections(manager());
    setGoldenValues();
    std::string text;
    ASSERT_TRUE(manager().saveConfiguration("varnis/config", text));
    // The comparison fixes details that other checks would miss: four spaces per level, the
    // escapes for <, & and quotes, the accented letter as the single byte 0xE9, and a section
    // without entries as a closed tag.
    EXPECT_EQ(text, goldenConfiguration);

    ASSERT_TRUE(manager().saveConfigurationFile(path(L"config.xml"), "varnis/config"));
    EXPECT_EQ(readFile("config.xml"), goldenConfiguration);
    // Saving also leaves the path with the parser, which remembers the file it last worked on.
    EXPECT_EQ(xmlParser_.filePath(), path(L"config.xml"));
}

// Loading comes first and saving second, so a value that is read wrongly, or read correctly but
// written differently, shows up in one of the two halves.
TEST_F(kvConfigManagerTest, ALoadedConfigurationHoldsEveryValueAndSavesTheSameBytes)
{
    writeFile("config.xml", goldenConfiguration);
    registerSections(manager());
    // The second argument is the path of elements to go down before the sections are looked for.
    ASSERT_TRUE(manager().loadConfigurationFile(path(L"config.xml"), "varnis/config"));
    EXPECT_EQ(device_->commentsText(), "front camera");
    EXPECT_EQ(device_->count_, -5);
    EXPECT_EQ(device_->sizes_[1], 480);
    EXPECT_EQ(device_->gain_, 2.5f);
    EXPECT_EQ(device_->ratio_, 0.125);
    EXPECT_EQ(device_->label_, "a<b & \"c\"");
    EXPECT_EQ(device_->title_, L"Caf\u00e9");
    EXPECT_FALSE(device_->enabled_);
    EXPECT_EQ(device_->mask_, 4294967295u);
    EXPECT_EQ(device_->frames_, 60u);
    EXPECT_EQ(device_->model_, 0);
    EXPECT_EQ(device_->axes_[2], 0.5f);
    EXPECT_EQ(device_->weights_[3], -0.4);
    EXPECT_EQ(lens_->count_, 1);
    EXPECT_TRUE(device_->isLoaded());

    std::string again;
    ASSERT_TRUE(manager().saveConfiguration("varnis/config", again));
    EXPECT_EQ(again, goldenConfiguration);
}

// The loader recognises packaged content by itself, under the same file extension and through the
// same call as plain XML. Saving does not package again: the same path then holds the plain golden
// text.
TEST_F(kvConfigManagerTest, APackagedConfigurationFileLoadsAndSavesPlain)
{
    std::string packaged;
    ASSERT_TRUE(kvnPkg::kvPackagedDataEncrypt(goldenConfiguration, packaged));
    writeFile("packaged.xml", packaged);
    registerSections(manager());
    ASSERT_TRUE(manager().loadConfigurationFile(path(L"packaged.xml"), "varnis/config"));
    EXPECT_EQ(device_->label_, "a<b & \"c\"");
    EXPECT_EQ(device_->weights_[3], -0.4);
    ASSERT_TRUE(manager().saveConfigurationFile(path(L"packaged.xml"), "varnis/config"));
    EXPECT_EQ(readFile("packaged.xml"), goldenConfiguration);

    // Packaged data that does not decrypt is no configuration.
    writeFile("damaged.xml", packaged.substr(0, packaged.size() - 7));
    // The last seven bytes are missing. The load fails and the values of the earlier successful
    // load remain.
    EXPECT_FALSE(manager().loadConfigurationFile(path(L"damaged.xml"), "varnis/config"));
    EXPECT_EQ(device_->label_, "a<b & \"c\"");
}

TEST_F(kvConfigManagerTest, ASectionIsFoundUnderItsAliasAndTheLastElementWins)
{
    registerSections(manager());
    ASSERT_TRUE(manager().loadConfiguration("<CAMERA><COUNT>8</COUNT><AMPLIFICATION>3</AMPLIFICATION>"
                                            "<HOOK>  x y </HOOK></CAMERA>"
                                            "<EMPTY/><DEVICE><COUNT>9</COUNT></DEVICE><DEVICE><COUNT>10</COUNT></DEVICE>",
                                            ""));
    // The elements are not merged. DEVICE matches the section's own name and so beats the alias
    // CAMERA, and the later of the two DEVICE elements gives 10. The gain stays at its default 1.5
    // because the CAMERA element, which sets 3, is not used.
    EXPECT_EQ(device_->count_, 10);
    EXPECT_EQ(device_->gain_, 1.5f);

    ASSERT_TRUE(manager().loadConfiguration("<CAMERA><COUNT>8</COUNT><AMPLIFICATION>3</AMPLIFICATION>"
                                            "<HOOK>  x y </HOOK></CAMERA>",
                                            ""));
    // With no DEVICE element left, the alias is enough to find the section. AMPLIFICATION is an
    // alias one level further down, for the gain entry.
    EXPECT_EQ(device_->count_, 8);
    EXPECT_EQ(device_->gain_, 3.0f);
    EXPECT_EQ(kvnTest::hookTexts(), "x y;");
}

// A successful load puts sections back to their defaults before reading, so the text and the path
// must be checked before that reset. The cases are an unclosed element, a path that does not
// exist, empty text and text that is not XML; after each one the 77 is still there.
TEST_F(kvConfigManagerTest, AFailedParseLeavesEverySectionAsItWas)
{
    registerSections(manager());
    device_->count_ = 77;
    lens_->label_ = "kept";
    kvnTest::kvcLogCapture capture;
    const char* const texts[] = {"<varnis><config><DEVICE><COUNT>1</COUNT></DEVICE></config>",
                                 "<varnis><other><DEVICE><COUNT>1</COUNT></DEVICE></other></varnis>", "", "garbage"};
    for (const char* text : texts) {
        EXPECT_FALSE(manager().loadConfiguration(text, "varnis/config")) << text;
        EXPECT_EQ(device_->count_, 77) << text;
        EXPECT_EQ(lens_->label_, "kept") << text;
    }
    EXPECT_FALSE(manager().loadConfiguration("<DEVICE><COUNT>1</COUNT>", ""));
    EXPECT_EQ(device_->count_, 77);
    EXPECT_FALSE(manager().loadConfigurationFile(path(L"missing.xml"), ""));
    EXPECT_EQ(device_->count_, 77);
}

// A section without an element does not keep its current value: the 77 goes back to the default 3.
// isLoaded tells such a section from one that was found, and an empty element such as EMPTY counts
// as found.
TEST_F(kvConfigManagerTest, AbsentSectionsKeepTheirDefaultsAndAreNotLoaded)
{
    registerSections(manager());
    device_->count_ = 77;
    ASSERT_TRUE(manager().loadConfiguration("<varnis><EMPTY/></varnis>", "varnis"));
    EXPECT_EQ(device_->count_, 3);
    EXPECT_FALSE(device_->isLoaded());
    EXPECT_TRUE(manager().findSection("EMPTY")->isLoaded());
}

// This differs from a text that cannot be parsed. By the time MODEL is refused, COUNT has already
// been stored, so after a false result the section holds a mixture of new values and defaults.
TEST_F(kvConfigManagerTest, ARefusedValueEndsTheLoadWithFalse)
{
    registerSections(manager());
    EXPECT_FALSE(manager().loadConfiguration("<DEVICE><COUNT>4</COUNT><MODEL>NOPE</MODEL></DEVICE>", ""));
    EXPECT_EQ(device_->count_, 4);
}

// Written with eight decimals, 1e300 would need more than 255 characters, so both values take the
// exponent form. Its 17 digits may look unlike the source, as -1e250 becomes
// -9.9999999999999992e+249, but they read back as the very same double.
TEST_F(kvConfigManagerTest, ADoubleTooLongForTheFixedFormIsSavedAndLoadsBack)
{
    registerSections(manager());
    device_->ratio_ = 1e300;
    lens_->ratio_ = -1e250;
    ASSERT_TRUE(manager().saveConfigurationFile(path(L"config.xml"), "varnis/config"));
    const std::string saved = readFile("config.xml");
    EXPECT_NE(saved.find("<RATIO>1.0000000000000001e+300</RATIO>"), std::string::npos) << saved;
    EXPECT_NE(saved.find("<RATIO>-9.9999999999999992e+249</RATIO>"), std::string::npos) << saved;
    EXPECT_NE(saved.find("<COUNT>"), std::string::npos) << "the other values are saved as well";
    // Both are cleared first, so the comparison after the load cannot pass on the old values.
    device_->ratio_ = 0.0;
    lens_->ratio_ = 0.0;
    ASSERT_TRUE(manager().loadConfigurationFile(path(L"config.xml"), "varnis/config"));
    EXPECT_EQ(device_->ratio_, 1e300);
    EXPECT_EQ(lens_->ratio_, -1e250);
}

// The whole text must be ready before the file or the output string is touched. One value that
// cannot be written then costs nothing: the old file content and the old string survive.
TEST_F(kvConfigManagerTest, AFailedSaveWritesNothing)
{
    registerSections(manager());
    writeFile("config.xml", "previous");
    device_->model_ = 99;    // no name stands for this index, so the section cannot be written
    EXPECT_FALSE(manager().saveConfigurationFile(path(L"config.xml"), ""));
    EXPECT_EQ(readFile("config.xml"), "previous");
    std::string out = "kept";
    EXPECT_FALSE(manager().saveConfiguration("", out));
    EXPECT_EQ(out, "kept");
    EXPECT_FALSE(manager().saveConfigurationFile(path(L"config.txt"), ""));
}

// The elements of the root path are created even when there are no sections to put into them, and
// the last one is closed at once.
TEST_F(kvConfigManagerTest, AnEmptyManagerSavesTheDeclarationAndTheRootPath)
{
    std::string text;
    ASSERT_TRUE(manager().saveConfiguration("a/b", text));
    EXPECT_EQ(text, "<?xml version=\"1.0\" standalone=\"yes\" ?>\n<a>\n    <b />\n</a>\n");
}

TEST_F(kvConfigManagerTest, SectionsAreFoundByNameBeforeAlias)
{
    kvcConfigSection* first = new kvcConfigSection("FIRST");
    first->addAlias("SECOND");
    ASSERT_TRUE(manager().addSection(first));
    EXPECT_EQ(manager().findSection("SECOND"), first);
    // A later section's own name wins over an earlier alias; adding it by that name is refused.
    kvcConfigSection* second = new kvcConfigSection("SECOND");
    // SECOND already leads to the first section through its alias, so the name counts as taken.
    // The manager did not accept the section, so it still belongs to the test, which deletes it.
    EXPECT_FALSE(manager().addSection(second));
    delete second;
    kvcConfigSection* third = manager().getOrCreateSection("THIRD");
    third->addAlias("FOURTH");
    EXPECT_EQ(manager().indexOfSection("FOURTH"), 1);
    EXPECT_EQ(manager().indexOfSection("none"), -1);
    // A known name returns the registered section, so no second THIRD appears and the count stays
    // at 2.
    EXPECT_EQ(manager().getOrCreateSection("THIRD"), third);
    EXPECT_EQ(manager().sections().count(), 2);
}

// The alias is added after both sections are registered, when the check in addSection can no
// longer catch the clash. The lookup goes through the names of all sections before any alias. The
// entries of a binder follow another rule, where the earlier entry wins even by alias.
TEST_F(kvConfigManagerTest, ALaterSectionsOwnNameWinsOverAnEarlierAlias)
{
    kvcConfigSection* aliased = new kvcConfigSection("A");
    ASSERT_TRUE(manager().addSection(aliased));
    kvcConfigSection* named = manager().getOrCreateSection("B");
    aliased->addAlias("B");
    EXPECT_EQ(manager().findSection("B"), named);
}

// Sections are compared by address, not by name, so another section called S removes nothing. A
// successful removal hands the section back to the caller, and a second attempt finds nothing to
// remove.
TEST_F(kvConfigManagerTest, RemoveSectionTakesOutOnlyThatVerySection)
{
    kvcConfigSection* registered = manager().getOrCreateSection("S");
    kvcConfigSection sameName("S");
    EXPECT_FALSE(manager().removeSection(&sameName));
    EXPECT_EQ(manager().findSection("S"), registered);

    EXPECT_TRUE(manager().removeSection(registered));
    EXPECT_EQ(manager().findSection("S"), nullptr);
    EXPECT_FALSE(manager().removeSection(registered));
    // Still alive and ours to destroy.
    EXPECT_EQ(registered->name(), "S");
    delete registered;
}

TEST_F(kvConfigManagerTest, ConfigTypesAreLowerCasedAndFoundByExtension)
{
    kvcConfigManager& target = manager();
    // Type names are compared without regard to case, so "XML" takes away the type under which the
    // fixture's files are otherwise found.
    ASSERT_TRUE(target.unregisterConfigTypes("XML"));
    EXPECT_EQ(target.parserForFile(L"a.xml"), nullptr);
    // The list is split at spaces, and the three spellings come down to the single type cfg.
    // Repeats are not an error.
    ASSERT_TRUE(target.registerConfigTypes("  Cfg  cfg   CFG "));
    EXPECT_EQ(target.parserForFile(L"/x/a.cfg"), &xmlParser_);
    EXPECT_EQ(target.parserForFile(L"/x/a.CFG"), &xmlParser_);
    // A name without a dot, or with nothing after its last dot, has no type and therefore no
    // parser.
    EXPECT_EQ(target.parserForFile(L"/x/noext"), nullptr);
    EXPECT_EQ(target.parserForFile(L"/x/ends."), nullptr);
    // A blank list and a type that is not registered both succeed, so callers need not check
    // first.
    EXPECT_TRUE(target.registerConfigTypes("   "));
    EXPECT_TRUE(target.unregisterConfigTypes("cfg missing"));
    EXPECT_EQ(target.parserForFile(L"a.cfg"), nullptr);
}

TEST_F(kvConfigManagerTest, TypedAccessorsBindTheSectionBeforeEachAccess)
{
    kvcTestBinder shared;
    shared.declareDefaults();
    // Both sections use one binder, whose entries can point into just one section at a time.
    kvcTestSection* kept = new kvcTestSection("KEPT", &shared);
    kvcTestSection* gone = new kvcTestSection("GONE", &shared);
    ASSERT_TRUE(manager().addSection(kept));
    ASSERT_TRUE(manager().addSection(gone));
    // The shared binder was bound last to GONE, which now goes away.
    ASSERT_TRUE(manager().removeSection(gone));
    // The entries of the shared binder may still point into this destroyed section. Every access
    // below has to bind KEPT first, otherwise it would read or write freed memory.
    delete gone;

    EXPECT_TRUE(kvConfigSetInt("KEPT", "count", 12));
    EXPECT_EQ(kept->count_, 12);
    int count = 0;
    EXPECT_TRUE(kvConfigGetInt("KEPT", "COUNT", count));
    EXPECT_EQ(count, 12);
    EXPECT_TRUE(kvConfigSetFloat("KEPT", "GAIN", 4.0f));
    EXPECT_TRUE(kvConfigSetBool("KEPT", "ENABLED", false));
    EXPECT_TRUE(kvConfigSetString("KEPT", "LABEL", "side"));
    EXPECT_TRUE(kvConfigSetWideString("KEPT", "TITLE", L"wide"));
    float gain = 0;
    bool enabled = true;
    std::string label;
    EXPECT_TRUE(kvConfigGetFloat("KEPT", "GAIN", gain));
    EXPECT_TRUE(kvConfigGetBool("KEPT", "ENABLED", enabled));
    EXPECT_TRUE(kvConfigGetString("KEPT", "LABEL", label));
    EXPECT_EQ(gain, 4.0f);
    EXPECT_FALSE(enabled);
    EXPECT_EQ(label, "side");
    EXPECT_EQ(kept->title_, L"wide");
    // The address is that of the section's own field, so writing through it changes the section
    // directly, without the type check and limits of the entry.
    EXPECT_EQ(kvConfigValueAddress("KEPT", "MASK"), &kept->mask_);

    // The failures differ in their cause: a section that was removed, an entry of another type, an
    // unknown entry, a callback without storage, an unknown section, and a plain section that has
    // no such entry.
    EXPECT_FALSE(kvConfigSetInt("GONE", "COUNT", 1));
    EXPECT_FALSE(kvConfigSetInt("KEPT", "LABEL", 1));
    EXPECT_FALSE(kvConfigGetInt("KEPT", "missing", count));
    EXPECT_EQ(kvConfigValueAddress("KEPT", "HOOK"), nullptr);
    EXPECT_EQ(kvConfigValueAddress("NONE", "COUNT"), nullptr);
    ASSERT_NE(manager().getOrCreateSection("PLAIN"), nullptr);
    EXPECT_FALSE(kvConfigSetInt("PLAIN", "COUNT", 1));
}

TEST(kvConfigManagerGlobal, TheAccessorsFailWithoutAManager)
{
    // Uses TEST and not the fixture, so no manager is set up here. The check comes first because a
    // manager left over from elsewhere would make the expectations below meaningless.
    ASSERT_EQ(kvGetConfigManager(), nullptr);
    int value = 0;
    EXPECT_FALSE(kvConfigGetInt("S", "E", value));
    kvcConfigSection section("S");
    // A section loads and saves through the manager's parsers, so without a manager both calls
    // fail.
    EXPECT_FALSE(section.loadFromFile(L"a.xml"));
    EXPECT_FALSE(section.saveToFile(L"a.xml"));
}

} // namespace
} // namespace KV
