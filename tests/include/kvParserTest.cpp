// The XML parser class: document building, root paths, the cursor, value reading and files.
#include <gtest/gtest.h>

#include "Base/kvMessageBox.h"
#include "Log/kvLogCapture.h"
#include "include/kvParser.h"
#include "platform/kvPlatformMessageBox.h"
#include "platform/kvPlatformTestFolder.h"

#include <string>
#include <vector>
#include <tinyxml.h>

namespace KV {
namespace {

// Drives the parser mostly through text: a document is built or loaded, a cursor moves through it,
// values are read or written, and the printed result is compared. The cursor has two parts, a
// current node whose children are searched and a selected node whose values are read, and
// enterSelected turns the second into the first. Loading with a root path puts the current node at
// that path, so it must succeed before selecting or reading. The later tests cover files on disk
// and the base class, which refuses both loading and saving.
const char* const declaration = "<?xml version=\"1.0\" standalone=\"yes\" ?>\n";

// Returns an empty string for a parser whose load failed, which the tests of broken text rely on.
std::string printed(const kvcXMLParser& parser)
{
    std::string text;
    parser.printDocument(text);
    return text;
}

// Empty path segments are dropped, so "//a///b//" names just a and b, both when building and when
// selecting.
TEST(kvXMLParser, RootPathSeparatorsAreIgnoredWhereTheyAddNothing)
{
    const char* const paths[] = {"a/b", "/a/b", "a/b/", "a//b", "//a///b//"};
    for (const char* path : paths) {
        kvcXMLParser parser;
        parser.newXmlDocument(path);
        EXPECT_EQ(printed(parser), std::string(declaration) + "<a>\n    <b />\n</a>\n") << path;
        const std::string text = printed(parser);
        kvcXMLParser reader;
        EXPECT_TRUE(reader.selectNodeByPath(text, "a/b")) << path;
        EXPECT_TRUE(reader.selectNodeByPath(text, "/a//b/")) << path;
        EXPECT_FALSE(reader.selectNodeByPath(text, "a/c")) << path;
        // The path is matched from the top of the document, so "b" fails although a has a child of
        // that name.
        EXPECT_FALSE(reader.selectNodeByPath(text, "b")) << path;
    }
    // A path of separators alone names no element, which leaves a document with nothing but its
    // declaration.
    kvcXMLParser onlySeparators;
    onlySeparators.newXmlDocument("///");
    EXPECT_EQ(printed(onlySeparators), declaration);
}

TEST(kvXMLParser, BrokenOrOverDeepTextDoesNotLoad)
{
    kvnTest::kvcLogCapture capture;
    std::string deep;
    for (int level = 0; level < 300; ++level)
        deep += "<a>";
    for (int level = 0; level < 300; ++level)
        deep += "</a>";
    const char* const texts[] = {"not xml at all <", "<a><b></a>", "", "<a>"};
    for (const char* text : texts) {
        kvcXMLParser parser;
        EXPECT_FALSE(parser.selectNodeByPath(text, "")) << text;
        EXPECT_EQ(parser.rootPathNode(), nullptr);
        EXPECT_EQ(printed(parser), "") << text;
    }
    EXPECT_TRUE(capture.contains(kvLogLevelError, "ERR_CONFIGXMLNOTVALID"));
    EXPECT_FALSE(capture.contains(kvLogLevelError, "ERR_CONFIGXMLTOODEEP"));
    kvcXMLParser parser;
    EXPECT_FALSE(parser.selectNodeByPath(deep, ""));
    EXPECT_TRUE(capture.contains(kvLogLevelError, "ERR_CONFIGXMLTOODEEP"));
    EXPECT_EQ(parser.rootPathNode(), nullptr);
    // Levels that quoted closing tags seem to close, in legacy bytes and in UTF-8 (a byte order mark).
    std::string hidden;
    for (int level = 0; level < 300; ++level)
        hidden += "<a x=\v\"</a></a>\"><\x7f>";
    for (const std::string& text : {hidden, "\xEF\xBB\xBF" + hidden}) {
        kvnTest::kvcLogCapture hiddenCapture;
        kvcXMLParser hiddenParser;
        EXPECT_FALSE(hiddenParser.selectNodeByPath(text, ""));
        EXPECT_TRUE(hiddenCapture.contains(kvLogLevelError, "ERR_CONFIGXMLTOODEEP"));
    }
}

TEST(kvXMLParser, SelectChildTakesTheLastAndSelectNextChildVisitsInOrder)
{
    kvcXMLParser parser;
    ASSERT_TRUE(parser.selectNodeByPath("<r><S><v>1</v><X/><v>2</v></S></r>", "r"));
    ASSERT_TRUE(parser.selectChild("S"));
    // Index -1 reads without looking at an index attribute and takes the last match, here 2 rather
    // than 1.
    EXPECT_STREQ(parser.readValue("v", -1), "2");
    // An element without text reads as null, just like an element that does not exist.
    EXPECT_EQ(parser.readValue("X", -1), nullptr);
    EXPECT_EQ(parser.readValue("missing", -1), nullptr);
    // readNextValue keeps its own position: it starts at the first v although readValue has just
    // read the last, and it passes over the X in between.
    EXPECT_STREQ(parser.readNextValue("v"), "1");
    EXPECT_STREQ(parser.readNextValue("v"), "2");
    EXPECT_EQ(parser.readNextValue("v"), nullptr);
    // The null above ended the walk, so the next call starts again at the first v.
    EXPECT_STREQ(parser.readNextValue("v"), "1");

    // selectNextChild walks the children of the current node, so S has to be entered first.
    parser.enterSelected();
    EXPECT_TRUE(parser.selectNextChild("v"));
    EXPECT_TRUE(parser.selectNextChild("v"));
    EXPECT_FALSE(parser.selectNextChild("v"));
    // Running past the last match also clears the selection.
    EXPECT_EQ(parser.selectedNode(), nullptr);
    EXPECT_FALSE(parser.selectChild("nothing"));
}

TEST(kvXMLParser, IndexedValuesMatchTheLeadingNumberOfTheirAttribute)
{
    // The attribute counts by its leading number: "2abc" matches 2 and " 3" matches 3, but "x2"
    // has none. Of two equal indexes the first wins, unlike a read with -1. A missing attribute
    // does not count as 0, and in the last row a text node reading Y in front of the element makes
    // the result null.
    const struct {
        const char* document;
        int index;
        const char* expected;
    } cases[] = {
        {"<S><Y index=\"0\">a</Y><Y index=\"1\">b</Y></S>", 1, "b"},
        {"<S><Y index=\"1\">first</Y><Y index=\"1\">second</Y></S>", 1, "first"},
        {"<S><Y index=\"2abc\">two</Y></S>", 2, "two"},
        {"<S><Y index=\" 3\">three</Y></S>", 3, "three"},
        {"<S><Y index=\"x2\">none</Y></S>", 2, nullptr},
        {"<S><Y>plain</Y></S>", 0, nullptr},
        {"<S><Y index=\"0\"><Z/></Y></S>", 0, nullptr},
        {"<S><Y index=\"0\"></Y></S>", 0, nullptr},
        {"<S>Y<Y index=\"0\">after text</Y></S>", 0, nullptr},
    };
    for (const auto& testCase : cases) {
        kvcXMLParser parser;
        // With an empty root path the search starts above the root element, so S itself can be
        // selected as a child.
        ASSERT_TRUE(parser.selectNodeByPath(testCase.document, ""));
        ASSERT_TRUE(parser.selectChild("S"));
        const char* text = parser.readValue("Y", testCase.index);
        if (testCase.expected == nullptr)
            EXPECT_EQ(text, nullptr) << testCase.document;
        else
            EXPECT_STREQ(text, testCase.expected) << testCase.document;
    }
}

TEST(kvXMLParser, FindDescendantSearchesEachLevelByNameBeforeDescending)
{
    kvcXMLParser parser;
    // The T directly under top wins although the one inside a comes earlier in the text, because a
    // level's names are checked before its children are entered.
    ASSERT_TRUE(parser.selectNodeByPath("<top><a><T><v>deep</v></T></a><b/><T><v>near</v></T></top>", ""));
    EXPECT_TRUE(parser.findDescendant("T"));
    EXPECT_STREQ(parser.readValue("v", -1), "near");

    // This is not a breadth-first search: the T under b lies one level higher, yet the one under a
    // and x is found, because a is searched to the bottom before b.
    ASSERT_TRUE(parser.selectNodeByPath("<top><a><x><T><v>first</v></T></x></a><b><T><v>second</v></T></b></top>", ""));
    EXPECT_TRUE(parser.findDescendant("T"));
    EXPECT_STREQ(parser.readValue("v", -1), "first");
    // A successful search also moves the current node, to the parent of the match.
    EXPECT_STREQ(parser.currentNode()->Value(), "x");

    ASSERT_TRUE(parser.selectNodeByPath("<top><a/></top>", ""));
    EXPECT_FALSE(parser.findDescendant("U"));
    EXPECT_EQ(parser.selectedNode(), nullptr);
    // A failed search leaves the current node at the root path.
    EXPECT_EQ(parser.currentNode(), parser.rootPathNode());
}

TEST(kvXMLParser, WrittenValuesPrintInTheFileFormat)
{
    kvcXMLParser parser;
    parser.newXmlDocument("a/b");
    parser.addElement("S");
    parser.writeValue("X", "1 < 2 & \"q\"", -1);
    parser.writeValue("Y", "first", 0);
    parser.writeValue("Y", "second", 1);
    parser.writeValue("E", "", -1);
    parser.writeValue("W", "  ", -1);
    parser.enterSelected();
    parser.addElement("CHILD");
    parser.leaveToParent();
    EXPECT_EQ(printed(parser), std::string(declaration) +
                                   "<a>\n"
                                   "    <b>\n"
                                   "        <S>\n"
                                   "            <X>1 &lt; 2 &amp; &quot;q&quot;</X>\n"
                                   "            <Y index=\"0\">first</Y>\n"
                                   "            <Y index=\"1\">second</Y>\n"
                                   "            <E></E>\n"
                                   "            <W>  </W>\n"
                                   "            <CHILD />\n"
                                   "        </S>\n"
                                   "    </b>\n"
                                   "</a>\n");
    const std::string text = printed(parser);
    kvcXMLParser reader;
    ASSERT_TRUE(reader.selectNodeByPath(text, "a/b"));
    ASSERT_TRUE(reader.selectChild("S"));
    EXPECT_STREQ(reader.readValue("X", -1), "1 < 2 & \"q\"");
    EXPECT_EQ(reader.readValue("E", -1), nullptr) << "an empty value reads back as absent";
    EXPECT_EQ(reader.readValue("W", -1), nullptr) << "so does one of white space only";
}

TEST(kvXMLParser, BytesAboveAsciiComeBackAsTheyWereWritten)
{
    kvcXMLParser writer;
    writer.newXmlDocument("");
    writer.addElement("S");
    // These bytes are not valid UTF-8, so the comparison below fails if the parser validates or
    // converts them.
    writer.writeValue("T", "Caf\xe9 \xff", -1);
    const std::string text = printed(writer);
    kvcXMLParser reader;
    ASSERT_TRUE(reader.selectNodeByPath(text, ""));
    ASSERT_TRUE(reader.selectChild("S"));
    EXPECT_STREQ(reader.readValue("T", -1), "Caf\xe9 \xff");

    // A UTF-8 byte order mark in front of the first element is accepted, and the two-byte letter
    // stays two bytes.
    ASSERT_TRUE(reader.selectNodeByPath("\xEF\xBB\xBF<S><T>caf\xC3\xA9</T></S>", ""));
    ASSERT_TRUE(reader.selectChild("S"));
    EXPECT_STREQ(reader.readValue("T", -1), "caf\xC3\xA9");
}

class kvXMLParserFiles : public kvnTest::kvcTempFolderTest {};

TEST_F(kvXMLParserFiles, AFailedLoadEmptiesTheFilePath)
{
    kvcXMLParser parser;
    std::string text;
    ASSERT_TRUE(parser.saveFile(path(L"config.xml"), "<a/>", "a"));
    EXPECT_EQ(parser.filePath(), path(L"config.xml"));
    ASSERT_TRUE(parser.loadFile(path(L"config.xml"), text, "a"));
    EXPECT_EQ(text, "<a/>");
    EXPECT_EQ(parser.filePath(), path(L"config.xml"));

    EXPECT_FALSE(parser.loadFile(path(L"missing.xml"), text, "a"));
    EXPECT_TRUE(parser.filePath().empty());
    // Loads successfully again so that the path is filled and the next failure has something to
    // empty.
    ASSERT_TRUE(parser.loadFile(path(L"config.xml"), text, "a"));
    EXPECT_FALSE(parser.loadFile(folder_, text, "a"));
    EXPECT_TRUE(parser.filePath().empty());
    EXPECT_FALSE(parser.saveFile(path(L"no/such/folder/config.xml"), "<a/>", "a"));
    EXPECT_TRUE(parser.filePath().empty());
}

TEST_F(kvXMLParserFiles, TextFilesGoThroughTinyXmlAndComeBackPrinted)
{
    // The text functions take a narrow path, so the folder name is narrowed character by
    // character, which keeps ASCII names intact.
    const std::string file = std::string(folder_.begin(), folder_.end()) + "plain.xml";
    ASSERT_TRUE(kvcXMLParser::saveTextAsFile(file, "<a><b>1</b></a>"));
    kvcXMLParser parser;
    std::string out;
    ASSERT_TRUE(parser.loadFileAsText(file, out));
    // The result is the document printed anew with indents of four spaces, whereas loadFile hands
    // back the file's text unchanged.
    EXPECT_EQ(out, "<a>\n    <b>1</b>\n</a>\n");
    EXPECT_FALSE(kvcXMLParser::saveTextAsFile(file, "<broken"));
    EXPECT_FALSE(parser.loadFileAsText(file + ".missing", out));
}

TEST(kvParser, TheBaseRefusesFilesWithAFatalCriticalError)
{
    kvnTest::kvcLogCapture capture;
    std::vector<std::wstring> boxes;
    // The replacement records each box and answers OK, so the test needs no user.
    const kvnPlatform::kvErrorBoxFunction previousBox =
        kvnPlatform::kvSetErrorBoxFunction([&boxes](const std::wstring& text, const std::wstring& title) {
            boxes.push_back(title + L": " + text);
            return static_cast<int>(kvnPlatform::kvMessageBoxOk);
        });
    kvcParser parser;
    std::string text;
    EXPECT_THROW(parser.loadFile(L"/some/file.cfg", text, ""), kvcCriticalErrorException);
    EXPECT_THROW(parser.saveFile(L"/some/file.cfg", text, ""), kvcCriticalErrorException);
    // The previous function must be put back before the test ends, because the lambda refers to
    // the local vector.
    kvnPlatform::kvSetErrorBoxFunction(previousBox);
    EXPECT_TRUE(capture.contains(kvLogLevelCritical, "ERR_PARSEREXTNOTSUPPORTEDFORLOADING : /some/file.cfg"));
    EXPECT_TRUE(capture.contains(kvLogLevelCritical, "ERR_PARSEREXTNOTSUPPORTEDFORSAVING : /some/file.cfg"));
    EXPECT_EQ(boxes, (std::vector<std::wstring>{
                         L"CRITICAL ERROR VARNIS: ERR_PARSEREXTNOTSUPPORTEDFORLOADING : /some/file.cfg",
                         L"CRITICAL ERROR VARNIS: ERR_PARSEREXTNOTSUPPORTEDFORSAVING : /some/file.cfg"}));
    EXPECT_TRUE(parser.filePath().empty());
}

} // namespace
} // namespace KV
