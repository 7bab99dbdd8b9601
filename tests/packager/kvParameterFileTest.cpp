// Tests of the parameter file reader: choosing the configuration, refining files, messages.
#include "packager/kvExportConfiguration.h"
#include "packager/kvParameterFile.h"

#include "packager/kvPackagerTestFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// One line per item: path|encryption|compress|variable|include|isRelative.
std::string kvDescribeItems(const std::vector<KV::kvcFileItem>& items)
{
    std::string text;
    for (const KV::kvcFileItem& item : items) {
        // The wide path is narrowed one character at a time with no encoding step, so the text is
        // exact for ASCII paths, which is what the cases use. Attribute values are shown as
        // stored, letter case included, so a variable read as TRUE is told apart from true.
        text += std::string(item.path_.begin(), item.path_.end()) + "|" + item.encryption_ + "|" + item.compress_ + "|" +
                item.variable_ + "|" + (item.include_ ? "in" : "out") + "|" + (item.isRelative_ ? "rel" : "abs") + "\n";
    }
    return text;
}

// Googletest builds a new fixture object for each test, and with it a new temporary folder, so a
// parameter file written by one test cannot turn up in another, such as the one that needs the
// file to be missing.
class kvParameterFileFixture : public testing::Test {
protected:
    std::wstring writeParameterFile(const std::string& xml)
    {
        // The name is fixed, so a second call within one test replaces the first file. The path is
        // returned wide because that is what kvReadParameters takes.
        return scratch_.write("parameters.xml", xml).wstring();
    }

    // Must stay declared above folder_: members are initialized in declaration order, and folder_
    // is a reference to the path held inside this object.
    kvPackagerTest::kvcTestFolder scratch_;
    const fs::path& folder_ = scratch_.path();
};

// Rows are filled by position, and many neighbouring fields share the type const char*, so two
// swapped values still compile and show up as a failing case.
struct kvParameterCase {
    // Also becomes the last part of the test's name, so it must be unique in the table and made of
    // characters Googletest accepts there, such as letters and digits.
    const char* name;
    const char* xml;
    // An empty request leaves the choice open: the reader fills it from the configurations. With
    // both requests empty, the windows|Hearth entry at the head of the shared XML is taken.
    const char* requestedPlatform;
    const char* requestedTarget;
    bool result;
    // The whole standard output of the call, compared exactly. An empty string therefore asserts
    // that nothing was printed, and messages without a final newline follow each other directly,
    // as in BlankTokenIsUnrecognized.
    const char* printed;
    // Expected items in the form kvDescribeItems gives, in document order. In lastDecides the
    // first refinement sets encryption to none, but the second one matches too and has no
    // encryption attribute, so the item ends as encrypted again. Exclusion differs: in
    // excludeStays a later false does not bring the item back, while its encryption='x' still
    // applies.
    const char* items;
    // The request can change even when the read fails. With platform empty and target handheld,
    // windows|Hearth fills the platform with windows but fails on the target; android|handheld
    // then fails on the platform, so the result is false with windows left behind.
    const char* platformAfter;
    const char* targetAfter;
};

// The case's name stands for it in test listings.
void PrintTo(const kvParameterCase& entry, std::ostream* stream)
{
    *stream << entry.name;
}

class kvParameterFileTest : public kvParameterFileFixture, public testing::WithParamInterface<kvParameterCase> {};

TEST_P(kvParameterFileTest, ReadsTheFileAsDocumented)
{
    const kvParameterCase& entry = GetParam();
    const std::wstring path = writeParameterFile(entry.xml);
    // Platform and target are passed in as the request and come back as the choice, so each case
    // needs its own strings.
    std::string platform = entry.requestedPlatform;
    std::string target = entry.requestedTarget;
    std::vector<KV::kvcFileItem> items;

    testing::internal::CaptureStdout();
    const bool result = KV::kvReadParameters(path, platform, target, items);
    // Capture ends before the expectations run, because Googletest writes its failure messages to
    // standard output too and they would otherwise mix with the text under test.
    const std::string printed = testing::internal::GetCapturedStdout();

    EXPECT_EQ(result, entry.result);
    EXPECT_EQ(printed, entry.printed);
    // Comparing one joined text checks the number, order and fields of the items at once, and a
    // failure shows both lists in readable form.
    EXPECT_EQ(kvDescribeItems(items), entry.items);
    EXPECT_EQ(platform, entry.platformAfter);
    EXPECT_EQ(target, entry.targetAfter);
}

// Compared byte for byte with what the reader prints, which has no newline at the end, so a change
// of wording has to be made in both places.
const char* const kvNoMatch = "ERROR : Cannot find a configuration that maches your request.";

// A macro rather than a constant, so that the compiler can join it with the string literals around
// it. The second entry has no compress attribute, which is why items read under android|handheld
// show none there, while those under windows|Hearth show zip.
#define KV_TWO_CONFIGURATIONS                                                                                          \
    "<configurations>"                                                                                                 \
    "<configuration name='windows|Hearth' encryption='encrypted' compress='zip'/>"                                    \
    "<configuration name='android|handheld' encryption='none'/>"                                                      \
    "</configurations>"

// The cases also fix how the order of elements counts. The children of the root are handled as
// they come: a resources element ahead of configurations fails with kvNoMatch and leaves the
// request empty, although a matching configuration follows. Once a configuration is chosen, a
// further configurations element brings a warning and changes nothing, whereas further files and
// resources elements still add their items.
INSTANTIATE_TEST_SUITE_P(
    Cases, kvParameterFileTest,
    testing::Values(
        kvParameterCase{"RootOnly", "<varnis/>", "", "", true, "", "", "", ""},
        kvParameterCase{"RootOnlyKeepsRequest", "<varnis><other/></varnis>", "android", "Hearth", true, "", "",
                        "android", "Hearth"},
        kvParameterCase{"RootNameIsCaseSensitive", "<Varnis/>", "", "", false, "ERROR : Cannot fing node : varnis", "",
                        "", ""},
        kvParameterCase{"FirstRootIsTaken", "<!-- c --><varnis/><varnis><resources/></varnis>", "", "", true, "", "",
                        "", ""},
        kvParameterCase{"MatchingConfigurationWithoutResourcesFillsRequest", "<varnis>" KV_TWO_CONFIGURATIONS "</varnis>",
                        "", "", true, "", "", "windows", "Hearth"},
        kvParameterCase{"ResourcesBeforeConfigurations",
                        "<varnis><resources/>" KV_TWO_CONFIGURATIONS "</varnis>", "", "", false, kvNoMatch, "", "", ""},
        kvParameterCase{"EmptyConfigurations", "<varnis><configurations/></varnis>", "", "", false, kvNoMatch, "", "",
                        ""},
        kvParameterCase{"FirstFilledPlatformBlocksLaterConfiguration",
                        "<varnis>" KV_TWO_CONFIGURATIONS "</varnis>", "", "handheld", false, kvNoMatch, "", "windows",
                        "handheld"},
        kvParameterCase{"SecondConfigurationChosen",
                        "<varnis>" KV_TWO_CONFIGURATIONS
                        "<resources><files><file relativePath='a.txt'/></files></resources></varnis>",
                        "android", "handheld", true, "", "a.txt|none|none|false|in|rel\n", "android", "handheld"},
        kvParameterCase{"NamesMatchWithoutCase",
                        "<VARNIS_NOT/><varnis><CONFIGURATIONS><Configuration name='WINDOWS|hearth' "
                        "encryption='encrypted'/></CONFIGURATIONS><Resources><FILES><File "
                        "relativePath='a'/></FILES></Resources></varnis>",
                        "windows", "Hearth", true, "", "a|encrypted|none|false|in|rel\n", "windows", "Hearth"},
        kvParameterCase{"AttributeNamesAreCaseSensitive",
                        "<varnis><configurations><configuration name='windows|Hearth' "
                        "Encryption='encrypted'/></configurations><resources><files><file RelativePath='a' "
                        "absolutePath='/abs/b'/></files></resources></varnis>",
                        "", "", true, "", "/abs/b|none|none|false|in|abs\n", "windows", "Hearth"},
        kvParameterCase{"BlankTokenIsUnrecognized",
                        "<varnis><configurations><configuration name='windows| Hearth'/>"
                        "<configuration name='|windows||Hearth|'/></configurations></varnis>",
                        "", "", true,
                        "ERROR : unrecognize string:  Hearth, not a plateform, nor a target."
                        "ERROR : unrecognize string: , not a plateform, nor a target."
                        "ERROR : unrecognize string: , not a plateform, nor a target.",
                        "", "windows", "Hearth"},
        kvParameterCase{"TokenTextIsNotAFormat",
                        "<varnis><configurations><configuration name='%s%n%d|windows|Hearth'/></configurations></varnis>",
                        "", "", true, "ERROR : unrecognize string: %s%n%d, not a plateform, nor a target.", "",
                        "windows", "Hearth"},
        kvParameterCase{"RelativeWinsOverAbsoluteAndNeitherGivesEmpty",
                        "<varnis>" KV_TWO_CONFIGURATIONS
                        "<resources><files><file absolutePath='/x/a' relativePath='r/a' variable='TRUE'/>"
                        "<file/></files></resources></varnis>",
                        "", "", true, "", "r/a|encrypted|zip|TRUE|in|rel\n|encrypted|zip|false|in|abs\n", "windows",
                        "Hearth"},
        kvParameterCase{"PerFileRefinementsApplyInOrder",
                        "<varnis>" KV_TWO_CONFIGURATIONS
                        "<resources><files>"
                        "<file relativePath='byName'><configuration name='WINDOWS|HEARTH' encryption='none' "
                        "compress='lzma'/></file>"
                        "<file relativePath='platformOnly'><configuration name='windows' encryption='none'/></file>"
                        "<file relativePath='targetOnly'><configuration name='handheld|Hearth' "
                        "encryption='plain'/></file>"
                        "<file relativePath='otherPlatform'><configuration name='android|Hearth' "
                        "encryption='none'/></file>"
                        "<file relativePath='lastDecides'><configuration name='Hearth' encryption='none'/>"
                        "<configuration name='Hearth'/></file>"
                        "<file relativePath='excludeStays'><configuration name='Hearth' excludeFromBuild='TRUE'/>"
                        "<configuration name='Hearth' excludeFromBuild='false' encryption='x'/></file>"
                        "<file relativePath='noName'><configuration encryption='none' excludeFromBuild='true'/></file>"
                        "</files><files><file relativePath='secondFiles'/></files></resources>"
                        "<resources><files><file relativePath='secondResources'/></files></resources></varnis>",
                        "", "", true, "",
                        "byName|none|lzma|false|in|rel\n"
                        "platformOnly|encrypted|zip|false|in|rel\n"
                        "targetOnly|plain|zip|false|in|rel\n"
                        "otherPlatform|encrypted|zip|false|in|rel\n"
                        "lastDecides|encrypted|zip|false|in|rel\n"
                        "excludeStays|x|zip|false|out|rel\n"
                        "noName|encrypted|zip|false|in|rel\n"
                        "secondFiles|encrypted|zip|false|in|rel\n"
                        "secondResources|encrypted|zip|false|in|rel\n",
                        "windows", "Hearth"},
        kvParameterCase{"SecondConfigurationsIgnoredWithWarning",
                        "<varnis>" KV_TWO_CONFIGURATIONS
                        "<configurations><configuration name='android|handheld|windows|Hearth' "
                        "encryption='none'/></configurations>"
                        "<resources><files><file relativePath='a'/></files></resources></varnis>",
                        "", "", true,
                        "Warning : A further configurations element is ignored, the configuration windows|Hearth stays "
                        "chosen.\n",
                        "a|encrypted|zip|false|in|rel\n", "windows", "Hearth"},
        kvParameterCase{"FailureAppendsNoItem",
                        "<varnis><configurations><configuration name='android|handheld'/></configurations>"
                        "<resources><files><file relativePath='a'/></files></resources></varnis>",
                        "windows", "", false, kvNoMatch, "", "windows", "handheld"}),
    [](const testing::TestParamInfo<kvParameterCase>& info) { return std::string(info.param.name); });

TEST_F(kvParameterFileFixture, MissingFileReportsLoadAndRootErrors)
{
    const std::wstring path = (folder_ / "missing.xml").wstring();
    std::string platform;
    std::string target;
    std::vector<KV::kvcFileItem> items;
    testing::internal::CaptureStdout();
    EXPECT_FALSE(KV::kvReadParameters(path, platform, target, items));
    // A failed load does not end the call: the search for the root still runs and adds its own
    // message. The parser's description is empty here, which leaves two blanks before the newline.
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "ERROR : Cannot load file : " + (folder_ / "missing.xml").string() +
                  "... error description:  \nERROR : Cannot fing node : varnis");
}

TEST_F(kvParameterFileFixture, MalformedFileReportsTheParserError)
{
    // Neither element is closed, so the file exists and can be opened but does not parse.
    const std::wstring path = writeParameterFile("<varnis><configurations>");
    std::string platform;
    std::string target;
    std::vector<KV::kvcFileItem> items;
    testing::internal::CaptureStdout();
    EXPECT_FALSE(KV::kvReadParameters(path, platform, target, items));
    const std::string printed = testing::internal::GetCapturedStdout();
    const std::string start = "ERROR : Cannot load file : " + (folder_ / "parameters.xml").string() +
                              "... error description: ";
    // The wording after this start belongs to the parser, so the text is compared up to there. If
    // less was printed, substr returns what there is and the comparison fails without an
    // exception.
    EXPECT_EQ(printed.substr(0, start.size()), start);
    EXPECT_GT(printed.size(), start.size() + 2); // the parser's own description follows
    EXPECT_TRUE(items.empty());
}

// Both flags may be false, for a name found in neither list.
struct kvNameListCase {
    const char* name;
    bool isPlatform;
    bool isTarget;
};

// The whole name has to match apart from letter case: a leading blank makes " windows" unknown,
// and "All" is not accepted as the beginning of "All Platforms".
TEST(kvExportConfigurationTest, ClassifiesNamesWithoutCase)
{
    const kvNameListCase cases[] = {
        {"windows", true, false}, {"MACOSX", true, false},  {"All Platforms", true, false}, {"iphoneos", true, false},
        {"hearth", false, true},  {"HANDHELD", false, true}, {" windows", false, false},   {"", false, false},
        {"All", false, false},
    };
    for (const kvNameListCase& entry : cases) {
        EXPECT_EQ(KV::kvIsNameInList(entry.name, KV::kvPlatformNames), entry.isPlatform) << entry.name;
        EXPECT_EQ(KV::kvIsNameInList(entry.name, KV::kvTargetNames), entry.isTarget) << entry.name;
    }
}

// A bar ends a token, and text after the last bar counts if there is some. So "a||" gives "a" and
// an empty token, but no third one. By the same rule '|windows||Hearth|' in the table above yields
// two empty tokens and hence two messages with an empty name.
TEST(kvExportConfigurationTest, SplitsNamesAtBars)
{
    const std::pair<const char*, std::vector<std::string>> cases[] = {
        {"", {}},
        {"a", {"a"}},
        {"a|", {"a"}},
        {"a|b", {"a", "b"}},
        {"|a", {"", "a"}},
        {"a||b", {"a", "", "b"}},
        {"a||", {"a", ""}},
    };
    for (const auto& entry : cases)
        EXPECT_EQ(KV::kvSplitConfigurationName(entry.first), entry.second) << entry.first;
}

// An empty name is no wildcard here: it has to be in the list like any other. Filling an empty
// request is a matter for the reader, not for these two queries.
TEST(kvExportConfigurationTest, EmptyNameNeverMatches)
{
    KV::kvcExportConfiguration configuration;
    configuration.targets_ = {"Hearth"};
    configuration.platforms_ = {"windows"};
    EXPECT_TRUE(configuration.containsTarget("HEARTH"));
    EXPECT_TRUE(configuration.containsPlatform("Windows"));
    EXPECT_FALSE(configuration.containsTarget(""));
    EXPECT_FALSE(configuration.containsPlatform("android"));
}

// The item keeps attribute values as they were written, so ignoring letter case is left to these
// two queries. A newly made item answers no to both.
TEST(kvFileItemTest, TestsEncryptionAndVariableWithoutCase)
{
    KV::kvcFileItem item;
    EXPECT_FALSE(item.isEncrypted());
    EXPECT_FALSE(item.isVariable());
    item.encryption_ = "ENCRYPTED";
    item.variable_ = "True";
    EXPECT_TRUE(item.isEncrypted());
    EXPECT_TRUE(item.isVariable());
    // Blanks are not trimmed, so one trailing blank is enough for the item to count as not
    // encrypted.
    item.encryption_ = "encrypted ";
    EXPECT_FALSE(item.isEncrypted());
}

} // namespace
