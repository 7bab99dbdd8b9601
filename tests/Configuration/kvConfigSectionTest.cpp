// Configuration sections: children, hooks, single-section files, record files, text setter.
#include <gtest/gtest.h>

#include "Base/kvFormat.h"
#include "Configuration/kvConfigTestSection.h"
#include "Log/kvLogCapture.h"

#include <cstdio>
#include <string>
#include <vector>

namespace KV {
namespace {

using kvnTest::kvcConfigFixture;
using kvnTest::kvcTestSection;

// Records the hooks it receives, in order, into a shared log.
class kvcHookSection : public kvcConfigSection {
public:
    // The log is taken by reference and must outlive the section. A childTypeName makes the
    // section a list of repeated children of that one type; without it children are told apart by
    // name.
    kvcHookSection(const char* name, std::vector<std::string>& calls, const char* childTypeName = nullptr)
        : kvcConfigSection(name, childTypeName)
        , calls_(calls)
    {
    }
    // Each hook is logged before the base call, so entries that the base call causes in children
    // come after the parent's own.
    void reset() override
    {
        calls_.push_back(name_ + ".reset");
        kvcConfigSection::reset();
    }
    void beforeLoad() override
    {
        calls_.push_back(name_ + ".beforeLoad");
        kvcConfigSection::beforeLoad();
    }
    void afterLoad() override
    {
        calls_.push_back(name_ + ".afterLoad");
        kvcConfigSection::afterLoad();
    }
    void beforeSave() override
    {
        calls_.push_back(name_ + ".beforeSave");
        kvcConfigSection::beforeSave();
    }
    void afterSave() override
    {
        calls_.push_back(name_ + ".afterSave");
        kvcConfigSection::afterSave();
    }
    // The copy is named after childTypeName_, not name_: a "LIST" of "ITEM" has to produce
    // sections called "ITEM", or addChild would refuse them. It writes to the same log.
    kvcConfigSection* clone() const override { return new kvcHookSection(childTypeName_.c_str(), calls_); }

private:
    // Belongs to the test and is shared with each clone, so one vector shows the order across
    // parent and children.
    std::vector<std::string>& calls_;
};

TEST(kvConfigSection, AddChildRefusesDuplicatesAndWrongTypes)
{
    kvcConfigSection plain("P");
    // An accepted child passes to the parent, so it is made with new and not deleted here. A
    // refused one stays with the caller, which is why those below can live on the stack.
    EXPECT_TRUE(plain.addChild(new kvcConfigSection("A")));
    kvcConfigSection duplicate("A");
    EXPECT_FALSE(plain.addChild(&duplicate));
    EXPECT_NE(plain.findChild("A"), nullptr);
    EXPECT_EQ(plain.children().count(), 1);

    kvcConfigSection repeated("R", "ITEM");
    EXPECT_TRUE(repeated.addChild(new kvcConfigSection("ITEM")));
    EXPECT_TRUE(repeated.addChild(new kvcConfigSection("ITEM")));
    kvcConfigSection other("OTHER");
    EXPECT_FALSE(repeated.addChild(&other));
    // Lookup by name finds nothing in a list, even with two "ITEM" children present.
    EXPECT_EQ(repeated.findChild("ITEM"), nullptr);
    repeated.reset();
    EXPECT_EQ(repeated.children().count(), 0);
}

TEST(kvConfigSection, RepeatedChildrenAreMadeFromEveryElementOfTheirType)
{
    std::vector<std::string> calls;
    kvcHookSection list("LIST", calls, "ITEM");
    kvcXMLParser parser;
    ASSERT_TRUE(parser.selectNodeByPath("<LIST><ITEM/><OTHER/><ITEM/><ITEM/></LIST>", ""));
    ASSERT_TRUE(parser.selectChild("LIST"));
    EXPECT_TRUE(list.load(parser));
    // Three of the four elements are ITEM; OTHER is skipped without failing the load.
    EXPECT_EQ(list.children().count(), 3);
    EXPECT_TRUE(list.isLoaded());
    // Dropping the children here lets a second load start from none instead of adding to the three
    // already made.
    list.beforeLoad();
    EXPECT_EQ(list.children().count(), 0);
    EXPECT_FALSE(list.isLoaded());

    // The base clone keeps the parent's name, which only a same-named child type accepts.
    kvcConfigSection refusing("LIST", "ITEM");
    ASSERT_TRUE(parser.selectNodeByPath("<LIST><ITEM/></LIST>", ""));
    ASSERT_TRUE(parser.selectChild("LIST"));
    EXPECT_FALSE(refusing.load(parser));
    EXPECT_EQ(refusing.children().count(), 0);
}

TEST(kvConfigSection, NamedChildrenLoadOnlyFromTheirOwnElement)
{
    kvcTestSection parent("PARENT");
    kvcTestSection* present = new kvcTestSection("PRESENT");
    kvcTestSection* absent = new kvcTestSection("ABSENT");
    ASSERT_TRUE(parent.addChild(present));
    ASSERT_TRUE(parent.addChild(absent));
    // A marker: load() itself does not reset, so 42 survives if the section is passed over. The
    // document holds the name in lower case, and element names must match in case.
    absent->count_ = 42;
    kvcXMLParser parser;
    ASSERT_TRUE(parser.selectNodeByPath(
        "<PARENT><COUNT>1</COUNT><PRESENT><COUNT>2</COUNT></PRESENT><absent><COUNT>3</COUNT></absent></PARENT>", ""));
    ASSERT_TRUE(parser.selectChild("PARENT"));
    EXPECT_TRUE(parent.load(parser));
    EXPECT_EQ(parent.count_, 1);
    EXPECT_EQ(present->count_, 2);
    EXPECT_EQ(absent->count_, 42);
    // Descending into PRESENT must be undone, or a sibling section loaded next would start from
    // the wrong node.
    EXPECT_EQ(parser.currentNode(), parser.rootPathNode());
}

TEST(kvConfigSection, SetValuesFromTextReportsWhetherAPairWasRefused)
{
    // The result is true when something was refused, not on success. Pairs accepted before a
    // refusal stay: "COUNT;801;BOGUS;1" returns true and still leaves 801. Empty text counts as
    // refused and leaves the starting count 3. Names match in any case here.
    const struct {
        const char* text;
        bool refused;
        int count;
    } cases[] = {
        {"COUNT;800;GAIN;2", false, 800},
        {"COUNT;801;BOGUS;1", true, 801},
        {"", true, 3},
        {"count;9", false, 9},
    };
    for (const auto& testCase : cases) {
        // A new section for each case, so that 801 from one case cannot pass for the 3 expected in
        // the next.
        kvcTestSection section("S");
        EXPECT_EQ(section.setValuesFromText(testCase.text), testCase.refused) << testCase.text;
        EXPECT_EQ(section.count_, testCase.count) << testCase.text;
    }
    // A plain section has no values bound to names, so the pair finds no taker.
    kvcConfigSection unbound("U");
    EXPECT_TRUE(unbound.setValuesFromText("A;1"));
}

TEST(kvConfigSection, PrintHeaderNeedsAName)
{
    std::FILE* stream = std::tmpfile();
    ASSERT_NE(stream, nullptr);
    kvcConfigSection unnamed;
    EXPECT_FALSE(unnamed.print(stream));
    kvcConfigSection path("PATH");
    EXPECT_TRUE(path.print(stream));
    std::rewind(stream);
    char buffer[32] = {};
    // Both sections print to the same stream, so reading exactly one header back also shows that
    // the unnamed one wrote nothing.
    const std::size_t read = std::fread(buffer, 1, sizeof buffer - 1, stream);
    std::fclose(stream);
    EXPECT_EQ(std::string(buffer, read), "[PATH]\n");
}

class kvConfigSectionFiles : public kvcConfigFixture {};

TEST_F(kvConfigSectionFiles, ASectionSavedAloneLoadsBackFromItsFile)
{
    kvcTestSection saved("CAMERABASE");
    saved.count_ = 7;
    saved.label_ = "front";
    ASSERT_TRUE(saved.saveToFile(path(L"camera.xml")));
    const std::string text = readFile("camera.xml");
    // The name appears twice: once as the file's root and once as the section's own element inside
    // it. Comparing with position 0 pins the start of the file and leaves the values after it
    // open.
    EXPECT_EQ(text.find("<?xml version=\"1.0\" standalone=\"yes\" ?>\n<CAMERABASE>\n    <CAMERABASE>\n"
                        "        <COMMENTS></COMMENTS>\n"),
              0u)
        << text;

    kvcTestSection loaded("CAMERABASE");
    EXPECT_TRUE(loaded.loadFromFile(path(L"camera.xml")));
    EXPECT_EQ(loaded.count_, 7);
    EXPECT_EQ(loaded.label_, "front");
    EXPECT_TRUE(loaded.isLoaded());
}

TEST_F(kvConfigSectionFiles, LoadFromFileFindsTheElementOnlyWhereItIs)
{
    // Here S is the root itself, which does not count; the section must lie below the root, at
    // whatever depth, as in deep.xml.
    writeFile("flat.xml", "<S><COUNT>5</COUNT></S>");
    writeFile("deep.xml", "<config><group><S><COUNT>6</COUNT></S></group></config>");
    writeFile("broken.xml", "<S><S><COUNT>6</COUNT></S>");
    kvcTestSection section("S");
    // A marker showing that a load which finds no usable element does not reset the section
    // either.
    section.count_ = 99;
    EXPECT_FALSE(section.loadFromFile(path(L"flat.xml")));
    EXPECT_EQ(section.count_, 99);
    {
        kvnTest::kvcLogCapture capture;
        EXPECT_FALSE(section.loadFromFile(path(L"broken.xml")));
        EXPECT_EQ(section.count_, 99);
        EXPECT_EQ(capture.records_.size(), 1u);
    }
    EXPECT_FALSE(section.loadFromFile(path(L"missing.xml")));
    EXPECT_FALSE(section.loadFromFile(path(L"deep.cfg")));
    // Makes folder.xml a directory, so the name exists but cannot be read as a file.
    writeFile("folder.xml/inside.txt", "x");
    EXPECT_FALSE(section.loadFromFile(path(L"folder.xml")));
    EXPECT_TRUE(section.loadFromFile(path(L"deep.xml")));
    EXPECT_EQ(section.count_, 6);
}

TEST_F(kvConfigSectionFiles, ARefusedValueFailsTheLoadAfterTheReset)
{
    writeFile("bad.xml", "<S><S><COUNT>5</COUNT><MODEL>unknown</MODEL><AXES>5 5 5</AXES></S></S>");
    kvcTestSection section("S");
    // Differs from the default 0, so finding 0 afterwards proves that the reset ran and that "5 5
    // 5" was not stored.
    section.axes_[0] = 9;
    EXPECT_FALSE(section.loadFromFile(path(L"bad.xml")));
    EXPECT_EQ(section.count_, 5);
    EXPECT_EQ(section.axes_[0], 0.0f);
    EXPECT_EQ(section.axes_[2], 1.0f);
    // isLoaded() is true although the load returned false, and COUNT has been taken. Callers must
    // look at the return value to learn of a refused value.
    EXPECT_TRUE(section.isLoaded());
}

TEST_F(kvConfigSectionFiles, RecordsAreReadOneAfterTheOtherEachFromTheDefaults)
{
    writeFile("records.xml", "<R><R><COUNT>1</COUNT><LABEL>first</LABEL></R><X/><R><COUNT>2</COUNT></R>"
                             "<R><COUNT>3</COUNT></R></R>");
    kvcTestSection record("R");
    // Opening already loads the first record; loadNext() goes on from the second and steps over
    // the X between them.
    ASSERT_TRUE(record.openFile(path(L"records.xml")));
    EXPECT_EQ(record.count_, 1);
    EXPECT_EQ(record.label_, "first");
    ASSERT_TRUE(record.loadNext());
    EXPECT_EQ(record.count_, 2);
    // The second record has no LABEL, so "first" gives way to the default.
    EXPECT_EQ(record.label_, "none");
    ASSERT_TRUE(record.loadNext());
    EXPECT_EQ(record.count_, 3);
    EXPECT_FALSE(record.loadNext());
    // Asking again at the end stays false and does not start over.
    EXPECT_FALSE(record.loadNext());
    EXPECT_FALSE(record.openFile(path(L"missing.xml")));
    writeFile("other.xml", "<Q><R/></Q>");
    // A record file's root must bear the section's name; an R inside another root is not enough.
    EXPECT_FALSE(record.openFile(path(L"other.xml")));
}

TEST_F(kvConfigSectionFiles, HooksRunAroundTheLoadAndTheSave)
{
    // Declared before the sections, so it is destroyed after them.
    std::vector<std::string> calls;
    kvcHookSection parent("P", calls);
    ASSERT_TRUE(parent.addChild(new kvcHookSection("C", calls)));
    ASSERT_TRUE(parent.saveToFile(path(L"hooks.xml")));
    // The whole tree gets beforeSave before the first afterSave. Loading works the same way, with
    // a reset of the whole tree ahead of beforeLoad.
    EXPECT_EQ(calls, (std::vector<std::string>{"P.beforeSave", "C.beforeSave", "P.afterSave", "C.afterSave"}));
    calls.clear();
    ASSERT_TRUE(parent.loadFromFile(path(L"hooks.xml")));
    EXPECT_EQ(calls, (std::vector<std::string>{"P.reset", "C.reset", "P.beforeLoad", "C.beforeLoad", "P.afterLoad",
                                               "C.afterLoad"}));
}

} // namespace
} // namespace KV
