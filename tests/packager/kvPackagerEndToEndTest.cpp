// End-to-end tests: the built scenario-packager run on scenarios in temporary folders, checking standard
// output byte for byte, answers on standard input, exit codes and the output tree.
#include "package/kvCryptMethod25.h"
#include "package/kvKeyMaterial.h"
#include "package/kvPkgItemHeader.h"
#include "package/kvTestRsaKeys.h"
#include "packager/kvPackagerEndToEnd.h"
#include "packager/kvPackagerRunner.h"
#include "packager/kvSanitizerBuild.h"
#include "packager/kvPackagerTestFolder.h"
#include "packager/kvPackagerTexts.h"
#include "platform/kvPlatformEnvironment.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using kvPackagerTest::kvBuildKeyFile;
using kvPackagerTest::kvCanDropRootRights;
using kvPackagerTest::kvCheckEncrypted;
using kvPackagerTest::kvEncryptedItem;
using kvPackagerTest::kvListTree;
using kvPackagerTest::kvNoiseBytes;
using kvPackagerTest::kvPackagerEndToEndTest;
using kvPackagerTest::kvStored;
using kvPackagerTest::kvcInput;
using kvPackagerTest::kvcRunResult;
using kvPackagerTest::kvcTestFolder;
using kvPackagerTest::kvReadBytes;

using kvPackagerTest::kvUsageBlock;

const char* const kvPromptLine = "Continue ? (y=yes , n=no , a=always continue)\n";
const char* const kvReadError = "ERROR : Error in reading the configuration file.\n";

// Every entry under folder becomes reachable by any user (folders 0777, files 0666).
void kvOpenToEveryone(const fs::path& folder)
{
    fs::permissions(folder, fs::perms::all);
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(folder))
        fs::permissions(entry.path(), entry.is_directory() ? fs::perms::all
                                                             : fs::perms::owner_read | fs::perms::owner_write |
                                                                   fs::perms::group_read | fs::perms::group_write |
                                                                   fs::perms::others_read | fs::perms::others_write);
}

// ---- The command line and the run's own failures.

struct kvRunFailureCase {
    const char* name;
    const char* parameters;              // null: no parameter file is written
    std::vector<std::string> arguments;  // "IN/" and "OUT" stand for the scenario and output folders
    std::string expectedOutput;          // "IN/" and "OUT" likewise
    int exitCode;
    bool outputFolderCreated;
};

// The case's name stands for it in test listings.
void PrintTo(const kvRunFailureCase& entry, std::ostream* stream)
{
    *stream << entry.name;
}

std::string kvReplaceAll(std::string text, const std::string& from, const std::string& to)
{
    for (std::size_t position = text.find(from); position != std::string::npos;
         position = text.find(from, position + to.size()))
        text.replace(position, from.size(), to);
    return text;
}

class kvRunFailureTest : public kvPackagerEndToEndTest, public testing::WithParamInterface<kvRunFailureCase> {
protected:
    std::string expand(const std::string& text) const
    {
        return kvReplaceAll(kvReplaceAll(text, "IN/", in().string() + "/"), "OUT", out().string());
    }
};

TEST_P(kvRunFailureTest, PrintsExactlyAndEndsWithItsCode)
{
    const kvRunFailureCase& entry = GetParam();
    fs::create_directories(in());
    if (entry.parameters)
        writeParameters(entry.parameters);
    root_.write("in/a.txt", "alpha");
    std::vector<std::string> arguments;
    for (const std::string& argument : entry.arguments)
        arguments.push_back(expand(argument));

    const kvcRunResult result = run(arguments);

    EXPECT_EQ(result.output, expand(entry.expectedOutput));
    EXPECT_EQ(result.exitCode, entry.exitCode);
    EXPECT_EQ(fs::is_directory(out()), entry.outputFolderCreated);
    EXPECT_FALSE(fs::exists(out() / "a.txt"));
}

const char* const kvMatchingNoFiles =
    "<varnis><configurations><configuration name='windows|Hearth'/></configurations></varnis>";

INSTANTIATE_TEST_SUITE_P(
    Cases, kvRunFailureTest,
    testing::Values(
        kvRunFailureCase{"Version", nullptr, {"-v"}, "3.25.24177\n", 0, false},
        kvRunFailureCase{"LongVersion", nullptr, {"--version"}, "3.25.24177\n", 0, false},
        kvRunFailureCase{"NoArgument", nullptr, {},
                         std::string("ERROR : Bad parameters count, expected at least 1, got 0.") + kvUsageBlock, 255,
                         false},
        kvRunFailureCase{"PlatformWithoutValue", kvMatchingNoFiles, {"IN/parameters.xml", "OUT", "-p"},
                         "ERROR : Bad arguments, the switch -p expects a value after it.\n", 255, false},
        kvRunFailureCase{"EmptyOutputFolder", kvMatchingNoFiles, {"IN/parameters.xml", ""},
                         "ERROR : Bad arguments, the output folder name is empty.\n", 255, false},
        // The output folder comes first: the parameter file, which would fail, is not read.
        kvRunFailureCase{"OutputFolderCannotBeCreated", "<Varnis/>", {"IN/parameters.xml", "IN/a.txt/sub"}, "", 255,
                         false},
        kvRunFailureCase{"MissingParameterFile", nullptr, {"IN/missing.xml", "OUT"},
                         std::string("ERROR : Cannot load file : IN/missing.xml... error description:  \n"
                                     "ERROR : Cannot fing node : varnis") +
                             kvReadError,
                         255, true},
        kvRunFailureCase{"NoRootElement", "<Varnis/>", {"IN/parameters.xml", "OUT"},
                         std::string("ERROR : Cannot fing node : varnis") + kvReadError, 255, true},
        kvRunFailureCase{"NoMatchingConfiguration", kvMatchingNoFiles,
                         {"IN/parameters.xml", "OUT", "-t", "handheld"},
                         std::string("ERROR : Cannot find a configuration that maches your request.") + kvReadError,
                         255, true},
        kvRunFailureCase{"NoFileAndNoConfiguration", "<varnis/>", {"IN/parameters.xml", "OUT", "-t", "Hearth"},
                         "ERROR : Configuration file isn't filled as expected. It's missing informations.\n", 255,
                         true},
        kvRunFailureCase{"UnrecognizedTokenAndSecondConfigurations",
                         "<varnis><configurations><configuration name='bogus|windows|Hearth'/></configurations>"
                         "<configurations><configuration name='other'/></configurations>"
                         "<resources><files><file relativePath='gone.txt'/></files></resources></varnis>",
                         {"IN/parameters.xml", "OUT"},
                         std::string("ERROR : unrecognize string: bogus, not a plateform, nor a target."
                                     "Warning : A further configurations element is ignored, the configuration "
                                     "bogus|windows|Hearth stays chosen.\n"
                                     "Warning : A file in the exported scenario cannot be retrieved: IN/gone.txt .\n") +
                             kvPromptLine,
                         255, true},
        kvRunFailureCase{"AbsoluteFileMissingStopsTheLoop",
                         "<varnis><configurations><configuration name='windows|Hearth'/></configurations>"
                         "<resources><files><file absolutePath='/nonexistent/kv-missing.txt'/>"
                         "<file relativePath='a.txt'/></files></resources></varnis>",
                         {"IN/parameters.xml", "OUT"},
                         "ERROR : A file in the exported scenario cannot be retrieved: /nonexistent/kv-missing.txt .\n",
                         255, true}),
    [](const testing::TestParamInfo<kvRunFailureCase>& info) { return std::string(info.param.name); });

TEST_F(kvPackagerEndToEndTest, SwitchInSecondPlaceBecomesTheOutputFolder)
{
    writeParameters(kvMatchingNoFiles);
    root_.write("in/a.txt", "alpha");
    const kvcRunResult result = run({"in/parameters.xml", "-t", "X"});
    EXPECT_EQ(result.output, "");
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(kvReadBytes(root_.path() / "-t" / "a.txt"), "alpha");
}

TEST_F(kvPackagerEndToEndTest, DeeplyNestedParameterFileIsRefusedNotACrash)
{
    // About 37,000 levels overflow the stack of TinyXML's recursive parser; each text opens 50,000
    // levels as TinyXML reads it, however the markup around them hides or seems to close them.
    struct {
        const char* start;
        const char* level;
    } const cases[] = {
        {"<varnis>", "<a>"},
        {"<varnis>", "<\x7f>"},
        {"<varnis>", "<a x=\v\"</a></a>\">"},
        {"<varnis>", "<a><?xml version=\"</a></a>\" ?>"},
        {"<: a='>", "<b>"},
        {"<<!-->", "<a>"},
    };
    writeScenario({{"a.txt", "alpha"}});
    for (const auto& testCase : cases) {
        std::string deep = testCase.start;
        for (int level = 0; level < 50000; ++level)
            deep += testCase.level;
        writeParameters(deep);

        const kvcRunResult result = run({inText("parameters.xml"), out().string()});

        EXPECT_EQ(result.output, "ERROR : Cannot load file : " + inText("parameters.xml") +
                                     "... error description: Elements nested more than 256 levels deep. \n"
                                     "ERROR : Cannot fing node : varnis" + kvReadError)
            << testCase.level;
        EXPECT_EQ(result.exitCode, 255);
        EXPECT_TRUE(fs::is_empty(out()));
    }
}

TEST_F(kvPackagerEndToEndTest, ParameterFileThatIsNoRegularFileIsRefusedNotReadForever)
{
    // A device reads without end, and a named pipe without a writer would wait for one.
    writeScenario({{"a.txt", "alpha"}});
    ASSERT_EQ(0, std::system(("mkfifo " + kvPackagerTest::kvShellQuote(inText("pipe.xml"))).c_str()));
    for (const std::string& parameterFile : {std::string("/dev/zero"), inText("pipe.xml")}) {
        const kvcRunResult result = run({parameterFile, out().string()});
        EXPECT_EQ(result.output, "ERROR : Cannot load file : " + parameterFile +
                                     "... error description: Not a regular file. \n"
                                     "ERROR : Cannot fing node : varnis" + kvReadError);
        EXPECT_EQ(result.exitCode, 255);
        EXPECT_TRUE(fs::is_empty(out()));
    }
}

// ---- Packaging a scenario with two configurations.

const char* const kvTwoConfigurations =
    "<?xml version='1.0'?>\n<varnis>\n"
    "<configurations>\n"
    "  <configuration name='windows|Hearth' encryption='encrypted'/>\n"
    "  <configuration name='android|handheld' encryption='none'/>\n"
    "</configurations>\n"
    "<resources><files>\n"
    "  <file relativePath='scene.xml'/>\n"
    "  <file relativePath='models/deep/robot.mesh'/>\n"
    "  <file relativePath='empty.dat'/>\n"
    "  <file relativePath='video/intro.MP4'/>\n"
    "  <file relativePath='textures/wall.png'><configuration name='Hearth' encryption='none'/></file>\n"
    "  <file relativePath='notes.txt'><configuration name='windows|Hearth' excludeFromBuild='true'/></file>\n"
    "  <file relativePath='handheld.cfg'><configuration name='handheld' encryption='encrypted'/></file>\n"
    "  <file absolutePath='ABSOLUTE'/>\n"
    "</files></resources>\n</varnis>\n";

struct kvPackagingCase {
    const char* name;
    std::vector<std::string> switches;
    std::map<std::string, kvStored> tree;
    bool warnsOnVideo;
};

// The case's name stands for it in test listings.
void PrintTo(const kvPackagingCase& entry, std::ostream* stream)
{
    *stream << entry.name;
}

class kvPackagingTest : public kvPackagerEndToEndTest, public testing::WithParamInterface<kvPackagingCase> {};

TEST_P(kvPackagingTest, MirrorsTheScenarioAndEncryptsMarkedFiles)
{
    const kvPackagingCase& entry = GetParam();
    std::string large;
    for (int index = 0; index < 40000; ++index)
        large += "vertex " + std::to_string(index * 7919 % 10007) + "\n";
    writeScenario({{"scene.xml", "<scene name='hall'/>"},
                   {"models/deep/robot.mesh", large},
                   {"empty.dat", ""},
                   {"video/intro.MP4", std::string("\x00\x01video", 7)},
                   {"textures/wall.png", std::string("\x89PNG\r\n\x1a\n\x00", 9)},
                   {"notes.txt", "not for the build"},
                   {"handheld.cfg", "mode=handheld"},
                   {"abs/data.cfg", "absolute item"}});
    writeParameters(kvReplaceAll(kvTwoConfigurations, "ABSOLUTE", inText("abs/data.cfg")));
    std::vector<std::string> arguments = {inText("parameters.xml"), out().string() + "/"};
    arguments.insert(arguments.end(), entry.switches.begin(), entry.switches.end());

    const kvcRunResult result = run(arguments);

    EXPECT_EQ(result.output, entry.warnsOnVideo ? "WARNING : Cannot encrypt " + outText("video/intro.MP4") + ".\n" : "");
    EXPECT_EQ(result.exitCode, 0);
    expectOutputTree(entry.tree, in());
}

INSTANTIATE_TEST_SUITE_P(
    Configurations, kvPackagingTest,
    testing::Values(
        kvPackagingCase{"FirstConfigurationByDefault",
                        {},
                        {{"scene.xml", kvStored::encrypted},
                         {"models/deep/robot.mesh", kvStored::encrypted},
                         {"empty.dat", kvStored::encrypted},
                         {"video/intro.MP4", kvStored::plain},
                         {"textures/wall.png", kvStored::plain},
                         {"handheld.cfg", kvStored::encrypted},
                         {"abs/data.cfg", kvStored::encrypted}},
                        true},
        kvPackagingCase{"SecondConfigurationBySwitches",
                        {"-T", "HANDHELD", "-P", "android"},
                        {{"scene.xml", kvStored::plain},
                         {"models/deep/robot.mesh", kvStored::plain},
                         {"empty.dat", kvStored::plain},
                         {"video/intro.MP4", kvStored::plain},
                         {"textures/wall.png", kvStored::plain},
                         {"notes.txt", kvStored::plain},
                         {"handheld.cfg", kvStored::encrypted},
                         {"abs/data.cfg", kvStored::plain}},
                        false}),
    [](const testing::TestParamInfo<kvPackagingCase>& info) { return std::string(info.param.name); });

TEST_F(kvPackagerEndToEndTest, LaterItemWithTheSameDestinationWins)
{
    writeScenario({{"a.txt", "alpha"}});
    writeParameters("<varnis><configurations><configuration name='windows|Hearth' encryption='encrypted'/>"
                    "</configurations><resources><files><file relativePath='a.txt'/>"
                    "<file absolutePath='" + inText("a.txt") + "'><configuration name='Hearth' encryption='none'/>"
                    "</file></files></resources></varnis>");
    const kvcRunResult result = run({inText("parameters.xml"), out().string()});
    EXPECT_EQ(result.output, "");
    EXPECT_EQ(result.exitCode, 0);
    expectOutputTree({{"a.txt", kvStored::plain}}, in());
}

TEST_F(kvPackagerEndToEndTest, FilteredNameInTheInputFolderIsCopiedPlain)
{
    root_.write("in.svn/scene/a.txt", "alpha");
    root_.write("in.svn/scene/parameters.xml",
                "<varnis><configurations><configuration name='windows|Hearth' encryption='encrypted'/>"
                "</configurations><resources><files><file relativePath='a.txt'/></files></resources></varnis>");
    const kvcRunResult result = run({(root_.path() / "in.svn/scene/parameters.xml").string(), out().string()});
    EXPECT_EQ(result.output, "WARNING : Cannot encrypt " + outText("a.txt") + ".\n");
    EXPECT_EQ(result.exitCode, 0);
    expectOutputTree({{"a.txt", kvStored::plain}}, root_.path() / "in.svn/scene");
}

// ---- The private key.

struct kvKeyCase {
    const char* name;
    const char* keyFileText; // null: the variable names a file that does not exist
};

// The case's name stands for it in test listings.
void PrintTo(const kvKeyCase& entry, std::ostream* stream)
{
    *stream << entry.name;
}

class kvPrivateKeyTest : public kvPackagerEndToEndTest, public testing::WithParamInterface<kvKeyCase> {};

TEST_P(kvPrivateKeyTest, UnreadableKeyIsReportedOnceAndOnlyEncryptedFilesFail)
{
    const kvKeyCase& entry = GetParam();
    writeScenario({{"secret.txt", "to encrypt"}, {"more.txt", "to encrypt too"}, {"plain.txt", "plain"}});
    writeParameters("<varnis><configurations><configuration name='windows|Hearth' encryption='encrypted'/>"
                    "</configurations><resources><files><file relativePath='secret.txt'/>"
                    "<file relativePath='plain.txt'><configuration name='Hearth' encryption='none'/></file>"
                    "<file relativePath='more.txt'/></files></resources></varnis>");
    const std::string keyFile = (root_.path() / "keys/crypt25.pem").string();
    if (entry.keyFileText)
        root_.write("keys/crypt25.pem", entry.keyFileText);

    const kvcRunResult result =
        run({inText("parameters.xml"), out().string()}, kvcInput::ended(), {{"KV_CRYPT25_PRIVATE_KEY", keyFile}});

    EXPECT_EQ(result.output, "ERROR : The private key cannot be read from " + keyFile +
                                 " (setting KV_CRYPT25_PRIVATE_KEY); the files to encrypt are not written.\n"
                                 "ERROR : secret.txt is not written: there is no usable private key to encrypt it.\n"
                                 "ERROR : more.txt is not written: there is no usable private key to encrypt it.\n");
    EXPECT_EQ(result.exitCode, 255);
    expectOutputTree({{"plain.txt", kvStored::plain}}, in());
}

INSTANTIATE_TEST_SUITE_P(
    Keys, kvPrivateKeyTest,
    testing::Values(kvKeyCase{"MissingFile", nullptr},
                    kvKeyCase{"NotAKey", "-----BEGIN RSA PRIVATE KEY-----\nS3CR3TM4RK\n-----END RSA PRIVATE KEY-----\n"}),
    [](const testing::TestParamInfo<kvKeyCase>& info) { return std::string(info.param.name); });

TEST_F(kvPackagerEndToEndTest, FilteredFilesNeedNoPrivateKey)
{
    writeScenario({{"media/intro.mp4", "video"}, {"a.txt", "alpha"}});
    writeParameters("<varnis><configurations><configuration name='windows|Hearth' encryption='encrypted'/>"
                    "</configurations><resources><files><file relativePath='media/intro.mp4'/>"
                    "<file relativePath='a.txt'><configuration name='Hearth' encryption='none'/></file>"
                    "</files></resources></varnis>");
    const kvcRunResult result = run({inText("parameters.xml"), out().string()}, kvcInput::ended(),
                                    {{"KV_CRYPT25_PRIVATE_KEY", (root_.path() / "missing.pem").string()}});
    EXPECT_EQ(result.output, "WARNING : Cannot encrypt " + outText("media/intro.mp4") + ".\n");
    EXPECT_EQ(result.exitCode, 0);
    expectOutputTree({{"media/intro.mp4", kvStored::plain}, {"a.txt", kvStored::plain}}, in());
}

TEST_F(kvPackagerEndToEndTest, WithoutOutputFolderNeedsNoPrivateKey)
{
    writeScenario({{"secret.txt", "to encrypt"}});
    writeParameters("<varnis><configurations><configuration name='windows|Hearth' encryption='encrypted'/>"
                    "</configurations><resources><files><file relativePath='secret.txt'/></files></resources>"
                    "</varnis>");
    const kvcRunResult result = run({inText("parameters.xml")}, kvcInput::ended(),
                                    {{"KV_CRYPT25_PRIVATE_KEY", (root_.path() / "missing.pem").string()}});
    EXPECT_EQ(result.output, "");
    EXPECT_EQ(result.exitCode, 0);
}

// A private key of another pair than the build's: its files could not be opened by any reader of this build.
struct kvForeignKeyCase {
    const char* name;
    std::string (*keyText)();
};

// The case's name stands for it in test listings.
void PrintTo(const kvForeignKeyCase& entry, std::ostream* stream)
{
    *stream << entry.name;
}

std::string kvFreshKeyText(int bits, bool pkcs8)
{
    KV::kvnTest::kvcTestKeyPair pair;
    if (!KV::kvnTest::kvMakeTestKeyPair(bits, pair))
        return std::string();
    return pkcs8 ? KV::kvnTest::kvPkcs8PrivateKeyText(pair.privateKeyText) : pair.privateKeyText;
}

class kvForeignKeyTest : public kvPackagerEndToEndTest, public testing::WithParamInterface<kvForeignKeyCase> {};

TEST_P(kvForeignKeyTest, IsRefusedBeforeTheFirstFileAndOnlyEncryptedFilesFail)
{
    writeScenario({{"secret.txt", "to encrypt"}, {"plain.txt", "plain"}});
    writeParameters("<varnis><configurations><configuration name='windows|Hearth' encryption='encrypted'/>"
                    "</configurations><resources><files><file relativePath='secret.txt'/>"
                    "<file relativePath='plain.txt'><configuration name='Hearth' encryption='none'/></file>"
                    "</files></resources></varnis>");
    const std::string keyText = GetParam().keyText();
    ASSERT_FALSE(keyText.empty());
    const std::string keyFile = root_.write("keys/foreign.pem", keyText).string();

    const kvcRunResult result =
        run({inText("parameters.xml"), out().string()}, kvcInput::ended(), {{"KV_CRYPT25_PRIVATE_KEY", keyFile}});

    EXPECT_EQ(result.output, "ERROR : The private key in " + keyFile +
                                 " (setting KV_CRYPT25_PRIVATE_KEY) does not match this build's public key; the "
                                 "files to encrypt are not written.\n"
                                 "ERROR : secret.txt is not written: there is no usable private key to encrypt it.\n");
    EXPECT_EQ(result.exitCode, 255);
    expectOutputTree({{"plain.txt", kvStored::plain}}, in());
}

INSTANTIATE_TEST_SUITE_P(
    Keys, kvForeignKeyTest,
    testing::Values(kvForeignKeyCase{"AuxiliaryPairOfTheBuild",
                                     [] { return kvReadBytes(kvBuildKeyFile(KV::kvnPkg::kvAuxPrivateKeySetting)); }},
                    kvForeignKeyCase{"Pkcs8Of1024Bits", [] { return kvFreshKeyText(1024, true); }},
                    kvForeignKeyCase{"Pkcs1Of512Bits", [] { return kvFreshKeyText(512, false); }},
                    kvForeignKeyCase{"Pkcs8Of2048Bits", [] { return kvFreshKeyText(2048, true); }}),
    [](const testing::TestParamInfo<kvForeignKeyCase>& info) { return std::string(info.param.name); });

TEST_F(kvPackagerEndToEndTest, BuildsOwnKeyInPkcs8FormEncrypts)
{
    writeScenario({{"secret.txt", "to encrypt"}});
    writeParameters("<varnis><configurations><configuration name='windows|Hearth' encryption='encrypted'/>"
                    "</configurations><resources><files><file relativePath='secret.txt'/></files></resources>"
                    "</varnis>");
    const std::string keyFile =
        root_
            .write("keys/own.pem", KV::kvnTest::kvPkcs8PrivateKeyText(kvReadBytes(
                                       kvBuildKeyFile(KV::kvnPkg::kvCryptMethod25PrivateKeySetting))))
            .string();
    const kvcRunResult result =
        run({inText("parameters.xml"), out().string()}, kvcInput::ended(), {{"KV_CRYPT25_PRIVATE_KEY", keyFile}});
    EXPECT_EQ(result.output, "");
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(kvCheckEncrypted(kvReadBytes(out() / "secret.txt"), "to encrypt"), "");
}

// ---- The missing-file prompt.

struct kvPromptCase {
    const char* name;
    kvcInput input;
    int prompts;                        // how many prompts are printed
    std::vector<std::string> written;   // of first.txt, second.txt, third.txt
    int exitCode;
};

// The case's name stands for it in test listings.
void PrintTo(const kvPromptCase& entry, std::ostream* stream)
{
    *stream << entry.name;
}

class kvPromptTest : public kvPackagerEndToEndTest, public testing::WithParamInterface<kvPromptCase> {};

TEST_P(kvPromptTest, AnswerDecidesWhetherTheLoopGoesOn)
{
    const kvPromptCase& entry = GetParam();
    writeScenario({{"first.txt", "1"}, {"second.txt", "2"}, {"third.txt", "3"}});
    writeParameters("<varnis><configurations><configuration name='windows|Hearth'/></configurations>"
                    "<resources><files><file relativePath='first.txt'/><file relativePath='gone%s%n.txt'/>"
                    "<file relativePath='second.txt'/><file relativePath='sub'/>"
                    "<file relativePath='third.txt'/></files></resources></varnis>");
    fs::create_directories(in() / "sub"); // a folder counts as a missing file

    const kvcRunResult result = run({inText("parameters.xml"), out().string()}, entry.input);

    const std::string missing[] = {inText("gone%s%n.txt"), inText("sub")};
    std::string expected;
    for (int index = 0; index < entry.prompts; ++index)
        expected += "Warning : A file in the exported scenario cannot be retrieved: " + missing[index] + " .\n" +
                    kvPromptLine;
    EXPECT_EQ(result.output, expected);
    EXPECT_EQ(result.exitCode, entry.exitCode);
    std::map<std::string, kvStored> tree;
    for (const std::string& name : entry.written)
        tree[name] = kvStored::plain;
    expectOutputTree(tree, in());
}

const std::vector<std::string> kvAllWritten = {"first.txt", "second.txt", "third.txt"};

INSTANTIATE_TEST_SUITE_P(
    Answers, kvPromptTest,
    testing::Values(kvPromptCase{"SmallY", kvcInput::of("y\ny\n"), 2, kvAllWritten, 0},
                    kvPromptCase{"CapitalY", kvcInput::of("  Y\n\n\tY"), 2, kvAllWritten, 0},
                    kvPromptCase{"AlwaysSilencesLaterPrompts", kvcInput::of("a\n"), 1, kvAllWritten, 0},
                    kvPromptCase{"CapitalAlways", kvcInput::of("A"), 1, kvAllWritten, 0},
                    kvPromptCase{"YesThenAlways", kvcInput::of("y a"), 2, kvAllWritten, 0},
                    kvPromptCase{"No", kvcInput::of("n\n"), 1, {"first.txt"}, 255},
                    kvPromptCase{"CapitalNo", kvcInput::of("N\n"), 1, {"first.txt"}, 255},
                    kvPromptCase{"UnexpectedWord", kvcInput::of("ok\n"), 1, {"first.txt"}, 255},
                    kvPromptCase{"TwoWordsAnswerTwoPrompts", kvcInput::of("yes please\n"), 2,
                                 {"first.txt", "second.txt"}, 255},
                    kvPromptCase{"InputEnded", kvcInput::ended(), 1, {"first.txt"}, 255},
                    kvPromptCase{"InputClosed", kvcInput::closed(), 1, {"first.txt"}, 255},
                    kvPromptCase{"LongWordRestIsDiscarded", kvcInput::of(std::string(300, 'y') + " n\n"), 2,
                                 {"first.txt", "second.txt"}, 255},
                    kvPromptCase{"LongWordIsOneAnswer", kvcInput::of(std::string(256, 'n') + "yyyy y\n"), 1,
                                 {"first.txt"}, 255}),
    [](const testing::TestParamInfo<kvPromptCase>& info) { return std::string(info.param.name); });

TEST_F(kvPackagerEndToEndTest, ExcludedMissingFileBringsNoPrompt)
{
    writeScenario({{"a.txt", "alpha"}});
    writeParameters("<varnis><configurations><configuration name='windows|Hearth'/></configurations>"
                    "<resources><files><file relativePath='gone.txt'><configuration name='Hearth' "
                    "excludeFromBuild='true'/></file><file relativePath='a.txt'/></files></resources></varnis>");
    const kvcRunResult result = run({inText("parameters.xml"), out().string()});
    EXPECT_EQ(result.output, "");
    EXPECT_EQ(result.exitCode, 0);
    expectOutputTree({{"a.txt", kvStored::plain}}, in());
}

// ---- Without an output folder nothing is written.

TEST_F(kvPackagerEndToEndTest, WithoutOutputFolderOnlyChecksFiles)
{
    writeScenario({{"a.txt", "alpha"}});
    writeParameters("<varnis><configurations><configuration name='windows|Hearth' encryption='encrypted'/>"
                    "</configurations><resources><files><file relativePath='a.txt'/><file relativePath='gone.txt'/>"
                    "<file absolutePath='relative-written-as-absolute.txt'/></files></resources></varnis>");
    root_.write("relative-written-as-absolute.txt", "found in the working folder, not below the scenario");
    const auto before = kvListTree(in());

    const kvcRunResult result = run({inText("parameters.xml")}, kvcInput::of("y"));

    EXPECT_EQ(result.output, "Warning : A file in the exported scenario cannot be retrieved: " + inText("gone.txt") +
                                 " .\n" + kvPromptLine);
    EXPECT_EQ(result.exitCode, 255); // the last item has no path relative to the scenario folder
    EXPECT_EQ(kvListTree(in()), before);
}

// ---- Walk mode: the parameter file lists no file.

TEST_F(kvPackagerEndToEndTest, WalkModeCopiesEveryFilePlain)
{
    writeScenario({{"a.txt", "alpha"}, {".hidden", "h"}, {"sub/deeper/b.bin", std::string("\x00\x01", 2)},
                   {"sub/c.xml", "<c/>"}});
    fs::create_directories(in() / "empty/folder");
    writeParameters("<varnis><configurations><configuration name='windows|Hearth' encryption='encrypted'/>"
                    "</configurations></varnis>");
    fs::create_directory_symlink(in(), in() / "sub/loop"); // would make the walk endless
    fs::create_directory_symlink(root_.path(), in() / "up");

    const kvcRunResult result = run({inText("parameters.xml"), out().string()});

    EXPECT_EQ(result.output, "");
    EXPECT_EQ(result.exitCode, 0);
    expectOutputTree({{"a.txt", kvStored::plain},
                      {".hidden", kvStored::plain},
                      {"sub/deeper/b.bin", kvStored::plain},
                      {"sub/c.xml", kvStored::plain},
                      {"parameters.xml", kvStored::plain}},
                     in());
}

TEST_F(kvPackagerEndToEndTest, WalkModeFailsOnANamedPipeInsteadOfWaitingForIt)
{
    writeScenario({{"a.txt", "alpha"}});
    writeParameters(kvMatchingNoFiles);
    ASSERT_EQ(0, std::system(("mkfifo " + (in() / "pipe").string()).c_str()));

    const kvcRunResult result = run({inText("parameters.xml"), out().string()});

    EXPECT_EQ(result.output, "ERROR : pipe is not written: its source is not a regular file.\n");
    EXPECT_EQ(result.exitCode, 255);
    expectOutputTree({{"a.txt", kvStored::plain}, {"parameters.xml", kvStored::plain}}, in());
}

TEST_F(kvPackagerEndToEndTest, WalkModeFailsWhenAFolderCannotBeListed)
{
    if (!kvCanDropRootRights())
        GTEST_SKIP() << "root rights cannot be dropped here, and root lists every folder";
    writeScenario({{"a.txt", "alpha"}, {"locked/b.txt", "beta"}});
    writeParameters(kvMatchingNoFiles);
    kvOpenToEveryone(root_.path()); // the unprivileged run reads the scenario and makes out/ here
    fs::permissions(in() / "locked", fs::perms::none);

    const kvcRunResult result = run({inText("parameters.xml"), out().string()}, kvcInput::ended(), {}, {}, true);
    fs::permissions(in() / "locked", fs::perms::owner_all);

    EXPECT_EQ(result.output, "ERROR : Cannot list the folder " + inText("locked") + ": Permission denied.\n");
    EXPECT_EQ(result.exitCode, 255);
    EXPECT_TRUE(fs::is_empty(out())) << "nothing is copied from a partial listing";
}

TEST_F(kvPackagerEndToEndTest, WalkModeWithoutConfigurationNeedsBothSwitches)
{
    writeScenario({{"a.txt", "alpha"}});
    writeParameters("<varnis/>");
    const kvcRunResult result = run({inText("parameters.xml"), out().string(), "-t", "any", "-p", "thing"});
    EXPECT_EQ(result.output, "");
    EXPECT_EQ(result.exitCode, 0);
    expectOutputTree({{"a.txt", kvStored::plain}, {"parameters.xml", kvStored::plain}}, in());
}

TEST_F(kvPackagerEndToEndTest, OutputFolderInsideTheScenarioIsCreatedBeforeTheWalk)
{
    writeScenario({{"a.txt", "alpha"}});
    writeParameters(kvMatchingNoFiles);
    const kvcRunResult result = run({inText("parameters.xml"), inText("packed")});
    EXPECT_EQ(result.output, "");
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(kvReadBytes(in() / "packed/a.txt"), "alpha");
    EXPECT_EQ(kvReadBytes(in() / "packed/parameters.xml"), kvMatchingNoFiles);
    EXPECT_FALSE(fs::exists(in() / "packed/packed"));
}

// ---- Destinations that would leave the output folder or replace a source are refused.

struct kvDestinationCase {
    const char* name;
    const char* fileElement;   // IN/ stands for the scenario folder
    const char* itemPath;      // as printed
    const char* reason;
};

// The case's name stands for it in test listings.
void PrintTo(const kvDestinationCase& entry, std::ostream* stream)
{
    *stream << entry.name;
}

class kvDestinationTest : public kvPackagerEndToEndTest, public testing::WithParamInterface<kvDestinationCase> {};

TEST_P(kvDestinationTest, RefusedItemIsNotWrittenAndTheLoopGoesOn)
{
    const kvDestinationCase& entry = GetParam();
    root_.write("escape.txt", "outside the scenario");
    root_.write("out/escape.txt", "already in the output's parent");
    writeScenario({{"a.txt", "alpha"}});
    const fs::path output = out() / "pkg";
    writeParameters(kvReplaceAll(std::string("<varnis><configurations><configuration name='windows|Hearth' "
                                             "encryption='encrypted'/></configurations><resources><files>") +
                                     entry.fileElement + "<file relativePath='a.txt'/></files></resources></varnis>",
                                 "IN/", in().string() + "/"));

    const kvcRunResult result = run({inText("parameters.xml"), output.string()});

    EXPECT_EQ(result.output, kvReplaceAll(std::string("ERROR : ") + entry.itemPath + " is not written: " +
                                              entry.reason + ".\n",
                                          "IN/", in().string() + "/"));
    EXPECT_EQ(result.exitCode, 255);
    EXPECT_EQ(kvReadBytes(root_.path() / "escape.txt"), "outside the scenario");
    EXPECT_EQ(kvReadBytes(out() / "escape.txt"), "already in the output's parent");
    EXPECT_EQ(kvCheckEncrypted(kvReadBytes(output / "a.txt"), "alpha"), "");
    EXPECT_EQ(kvListTree(output).size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Destinations, kvDestinationTest,
    testing::Values(kvDestinationCase{"RelativeClimbsOut", "<file relativePath='../escape.txt'/>", "../escape.txt",
                                      "its destination lies outside the output folder"},
                    kvDestinationCase{"RelativeClimbsOutDeeper", "<file relativePath='sub/../../escape.txt'/>",
                                      "sub/../../escape.txt", "its destination lies outside the output folder"},
                    kvDestinationCase{"AbsoluteOutsideTheScenario", "<file absolutePath='IN/../escape.txt'/>",
                                      "IN/../escape.txt", "its destination lies outside the output folder"}),
    [](const testing::TestParamInfo<kvDestinationCase>& info) { return std::string(info.param.name); });

TEST_F(kvPackagerEndToEndTest, DestinationBeyondTheFullPathLimitIsRefused)
{
    // The source's full path just fits the 259-character limit; the destination, 4 characters longer, does not.
    const std::size_t sourceLength = 257;
    const std::string relative = "deep/" + std::string(sourceLength - inText("deep/").size(), 'x');
    writeScenario({{relative, "long"}, {"a.txt", "alpha"}});
    writeParameters("<varnis><configurations><configuration name='windows|Hearth'/></configurations>"
                    "<resources><files><file relativePath='" + relative + "'/><file relativePath='a.txt'/>"
                    "</files></resources></varnis>");
    const kvcRunResult result = run({inText("parameters.xml"), (out() / "pkg").string()});
    EXPECT_EQ(result.output, "ERROR : " + relative + " is not written: its destination path is too long to be resolved.\n");
    EXPECT_EQ(result.exitCode, 255);
    EXPECT_EQ(kvListTree(out()), (std::map<std::string, std::string>{{"pkg/a.txt", "alpha"}}));
}

TEST_F(kvPackagerEndToEndTest, OutputFolderEqualToTheScenarioReplacesNoSource)
{
    writeScenario({{"a.txt", "alpha"}, {"sub/b.txt", "beta"}});
    writeParameters("<varnis><configurations><configuration name='windows|Hearth' encryption='encrypted'/>"
                    "</configurations><resources><files><file relativePath='a.txt'/>"
                    "<file absolutePath='" + inText("sub/b.txt") + "'/></files></resources></varnis>");
    const auto before = kvListTree(in());

    const kvcRunResult result = run({inText("parameters.xml"), in().string() + "/"});

    EXPECT_EQ(result.output, "ERROR : a.txt is not written: its destination is the source file itself.\n"
                             "ERROR : " + inText("sub/b.txt") +
                                 " is not written: its destination is the source file itself.\n");
    EXPECT_EQ(result.exitCode, 255);
    EXPECT_EQ(kvListTree(in()), before);
}

TEST_F(kvPackagerEndToEndTest, OutputFolderLinkedToTheScenarioReplacesNoSource)
{
    writeScenario({{"a.txt", "alpha"}});
    writeParameters("<varnis><configurations><configuration name='windows|Hearth' encryption='encrypted'/>"
                    "</configurations><resources><files><file relativePath='a.txt'/></files></resources></varnis>");
    fs::create_directory_symlink(in(), out());

    const kvcRunResult result = run({inText("parameters.xml"), out().string()});

    EXPECT_EQ(result.output, "ERROR : a.txt is not written: its destination is the source file itself.\n");
    EXPECT_EQ(result.exitCode, 255);
    EXPECT_EQ(kvReadBytes(in() / "a.txt"), "alpha");
}

TEST_F(kvPackagerEndToEndTest, ColonsInNamesAreOrdinaryCharactersOfListedFiles)
{
    // A colon marks no drive: the files are read below the scenario, not from the working folder.
    writeScenario({{"x:y.txt", "listed"}, {"c:/scene.xml", "<scene/>"}});
    root_.write("work/c:/scene.xml", "lives in the working folder");
    writeParameters("<varnis><configurations><configuration name='windows|Hearth'/></configurations>"
                    "<resources><files><file relativePath='x:y.txt'/><file relativePath='c:/scene.xml'/>"
                    "</files></resources></varnis>");

    const kvcRunResult result =
        run({inText("parameters.xml"), out().string()}, kvcInput::ended(), {}, root_.path() / "work");

    EXPECT_EQ(result.output, "");
    EXPECT_EQ(result.exitCode, 0);
    expectOutputTree({{"x:y.txt", kvStored::plain}, {"c:/scene.xml", kvStored::plain}}, in());
    EXPECT_EQ(kvReadBytes(root_.path() / "work/c:/scene.xml"), "lives in the working folder");
}

TEST_F(kvPackagerEndToEndTest, ColonsInNamesAreOrdinaryCharactersOfWalkedFiles)
{
    writeScenario({{"v1:2.txt", "version"}});
    writeParameters(kvMatchingNoFiles);
    fs::create_directories(root_.path() / "work");
    const kvcRunResult result =
        run({inText("parameters.xml"), out().string()}, kvcInput::ended(), {}, root_.path() / "work");
    EXPECT_EQ(result.output, "");
    EXPECT_EQ(result.exitCode, 0);
    expectOutputTree({{"v1:2.txt", kvStored::plain}, {"parameters.xml", kvStored::plain}}, in());
}

TEST_F(kvPackagerEndToEndTest, OutputFolderInsideTheScenarioReplacesNoOtherItemsSource)
{
    // a.txt would land on sub/a.txt, which the next item reads.
    writeScenario({{"a.txt", "alpha"}, {"sub/a.txt", "beta"}});
    writeParameters("<varnis><configurations><configuration name='windows|Hearth' encryption='encrypted'/>"
                    "</configurations><resources><files><file relativePath='a.txt'/>"
                    "<file relativePath='sub/a.txt'/></files></resources></varnis>");

    const kvcRunResult result = run({inText("parameters.xml"), inText("sub")});

    EXPECT_EQ(result.output, "ERROR : a.txt is not written: its destination is the source of another item.\n");
    EXPECT_EQ(result.exitCode, 255);
    EXPECT_EQ(kvReadBytes(in() / "sub/a.txt"), "beta");
    EXPECT_EQ(kvCheckEncrypted(kvReadBytes(in() / "sub/sub/a.txt"), "beta"), "");
}

TEST_F(kvPackagerEndToEndTest, AbsolutePathWithDotDotStepsInsideTheScenarioIsWritten)
{
    writeScenario({{"readme.txt", "read me"}});
    writeParameters("<varnis><configurations><configuration name='windows|Hearth'/></configurations>"
                    "<resources><files><file absolutePath='" + inText("../in/./readme.txt") + "'/>"
                    "</files></resources></varnis>");
    const kvcRunResult result = run({inText("parameters.xml"), out().string()});
    EXPECT_EQ(result.output, "");
    EXPECT_EQ(result.exitCode, 0);
    expectOutputTree({{"readme.txt", kvStored::plain}}, in());
}

TEST_F(kvPackagerEndToEndTest, LinksInTheOutputFolderAreReplacedNeverFollowed)
{
    writeScenario({{"a.txt", "alpha"}, {"b.txt", "beta"}, {"c.txt", "gamma"}, {"models/m.mesh", "mesh"}});
    root_.write("victim.txt", "outside");
    fs::create_directories(out());
    fs::create_directories(root_.path() / "elsewhere");
    fs::create_symlink("../victim.txt", out() / "a.txt");
    fs::create_symlink("../in/b.txt", out() / "c.txt");
    fs::create_directory_symlink("../elsewhere", out() / "models");
    writeParameters("<varnis><configurations><configuration name='windows|Hearth'/></configurations>"
                    "<resources><files><file relativePath='a.txt'/><file relativePath='b.txt'/>"
                    "<file relativePath='c.txt'/><file relativePath='models/m.mesh'/>"
                    "</files></resources></varnis>");

    const kvcRunResult result = run({inText("parameters.xml"), out().string()});

    EXPECT_EQ(result.output,
              "ERROR : models/m.mesh is not written: its destination folder leads outside the output folder "
              "through a link.\n");
    EXPECT_EQ(result.exitCode, 255);
    EXPECT_EQ(kvReadBytes(root_.path() / "victim.txt"), "outside");
    EXPECT_EQ(kvReadBytes(in() / "b.txt"), "beta");
    EXPECT_TRUE(fs::is_empty(root_.path() / "elsewhere"));
    for (const char* name : {"a.txt", "c.txt"})
        EXPECT_FALSE(fs::is_symlink(out() / name)) << name;
    expectOutputTree({{"a.txt", kvStored::plain}, {"b.txt", kvStored::plain}, {"c.txt", kvStored::plain}}, in());
}

TEST_F(kvPackagerEndToEndTest, FailedWriteLeavesNoPartUnderTheFinalName)
{
    // Writes past 2 KiB fail with "File too large" (the signal that would end the run is ignored).
    writeScenario({{"big.bin", std::string(6000, 'b')}, {"small.txt", "small"}});
    root_.write("out/big.bin", "from an earlier run");
    writeParameters("<varnis><configurations><configuration name='windows|Hearth'/></configurations>"
                    "<resources><files><file relativePath='big.bin'/><file relativePath='small.txt'/>"
                    "</files></resources></varnis>");

    const kvcRunResult result = run({inText("parameters.xml"), out().string()}, kvcInput::ended(), {}, {}, false,
                                    "trap '' XFSZ && ulimit -f 4 && ");

    EXPECT_EQ(result.output, "ERROR : big.bin is not written: it cannot be written: File too large.\n");
    EXPECT_EQ(result.exitCode, 255);
    std::vector<std::string> entries;
    for (const fs::directory_entry& entry : fs::directory_iterator(out()))
        entries.push_back(entry.path().filename().string());
    std::sort(entries.begin(), entries.end());
    EXPECT_EQ(entries, (std::vector<std::string>{"big.bin", "small.txt"})) << "no temporary file is left";
    EXPECT_EQ(kvReadBytes(out() / "big.bin"), "from an earlier run");
    EXPECT_EQ(kvReadBytes(out() / "small.txt"), "small");
}

TEST_F(kvPackagerEndToEndTest, FilesWithoutTheRightToReadOrWriteAreNamed)
{
    if (!kvCanDropRootRights())
        GTEST_SKIP() << "root rights cannot be dropped here, and root reads and writes everything";
    writeScenario({{"secret.txt", "no right to read"}, {"locked/a.txt", "alpha"}, {"b.txt", "beta"}});
    writeParameters("<varnis><configurations><configuration name='windows|Hearth'/></configurations>"
                    "<resources><files><file relativePath='secret.txt'/><file relativePath='locked/a.txt'/>"
                    "<file relativePath='b.txt'/></files></resources></varnis>");
    fs::create_directories(out() / "locked");
    kvOpenToEveryone(root_.path());
    fs::permissions(in() / "secret.txt", fs::perms::none);
    fs::permissions(out() / "locked", fs::perms::owner_read | fs::perms::owner_exec | fs::perms::others_read |
                                          fs::perms::others_exec);

    const kvcRunResult result = run({inText("parameters.xml"), out().string()}, kvcInput::ended(), {}, {}, true);

    EXPECT_EQ(result.output, "ERROR : secret.txt is not written: its source cannot be read: Permission denied.\n"
                             "ERROR : locked/a.txt is not written: it cannot be written: Permission denied.\n");
    EXPECT_EQ(result.exitCode, 255);
    expectOutputTree({{"b.txt", kvStored::plain}}, in());
}

TEST_F(kvPackagerEndToEndTest, FileWhereAFolderIsNeededIsNamed)
{
    writeScenario({{"sub/a.txt", "alpha"}, {"b.txt", "beta"}});
    root_.write("out/sub", "a file, not a folder");
    writeParameters("<varnis><configurations><configuration name='windows|Hearth'/></configurations>"
                    "<resources><files><file relativePath='sub/a.txt'/><file relativePath='b.txt'/>"
                    "</files></resources></varnis>");
    const kvcRunResult result = run({inText("parameters.xml"), out().string()});
    EXPECT_EQ(result.output, "ERROR : sub/a.txt is not written: its folder cannot be created: Not a directory.\n");
    EXPECT_EQ(result.exitCode, 255);
    EXPECT_EQ(kvReadBytes(out() / "sub"), "a file, not a folder");
    EXPECT_EQ(kvReadBytes(out() / "b.txt"), "beta");
}

TEST_F(kvPackagerEndToEndTest, FileToEncryptBeyondTheFormatsSizesIsRefusedUnread)
{
    // 5 GiB on a sparse file: read whole it would take 5 GiB of memory, and its package could not hold it.
    writeScenario({{"huge.dat", ""}, {"a.txt", "alpha"}});
    fs::resize_file(in() / "huge.dat", std::uintmax_t(5) << 30);
    writeParameters("<varnis><configurations><configuration name='windows|Hearth' encryption='encrypted'/>"
                    "</configurations><resources><files><file relativePath='huge.dat'/>"
                    "<file relativePath='a.txt'/></files></resources></varnis>");
    const kvcRunResult result = run({inText("parameters.xml"), out().string()});
    EXPECT_EQ(result.output, "ERROR : huge.dat is not written: its source is larger than an encrypted file can hold "
                             "(4 GiB).\n");
    EXPECT_EQ(result.exitCode, 255);
    expectOutputTree({{"a.txt", kvStored::encrypted}}, in());
}

TEST_F(kvPackagerEndToEndTest, SpecialFilesAreRefusedNotCopiedEmpty)
{
    writeScenario({{"a.txt", "alpha"}});
    fs::create_symlink("/dev/zero", in() / "zero.bin");
    fs::create_symlink("/proc/version", in() / "version.txt");
    writeParameters("<varnis><configurations><configuration name='windows|Hearth'/></configurations>"
                    "<resources><files><file relativePath='zero.bin'/><file relativePath='version.txt'/>"
                    "<file relativePath='a.txt'/></files></resources></varnis>");

    const kvcRunResult result = run({inText("parameters.xml"), out().string()});

    EXPECT_EQ(result.output, "ERROR : zero.bin is not written: its source is not a regular file.\n"
                             "ERROR : version.txt is not written: its source does not hold what its size says.\n");
    EXPECT_EQ(result.exitCode, 255);
    expectOutputTree({{"a.txt", kvStored::plain}}, in());
}

TEST_F(kvPackagerEndToEndTest, WalkLeavesTheOutputFolderOut)
{
    writeScenario({{"a.txt", "alpha"}, {"sub/b.txt", "beta"}});
    writeParameters(kvMatchingNoFiles);
    // Each run would otherwise package the previous output once more.
    for (int runIndex = 0; runIndex < 2; ++runIndex) {
        const kvcRunResult result = run({inText("parameters.xml"), inText("sub/packed")});
        EXPECT_EQ(result.output, "");
        EXPECT_EQ(result.exitCode, 0);
    }
    EXPECT_EQ(kvListTree(in() / "sub/packed"),
              (std::map<std::string, std::string>{
                  {"a.txt", "alpha"}, {"sub/b.txt", "beta"}, {"parameters.xml", kvMatchingNoFiles}}));
}

// ---- The bundled example.

TEST_F(kvPackagerEndToEndTest, BundledExamplePackages)
{
    // A copy, since names above the scenario count for the filter too and the checkout may lie anywhere.
    const fs::path example = root_.path() / "example";
    fs::copy(KV_EXAMPLE_FOLDER, example, fs::copy_options::recursive);
    const kvcRunResult result = run({(example / "parameters.xml").string(), out().string()});
    EXPECT_EQ(result.output, "WARNING : Cannot encrypt " + outText("media/intro.mp4") + ".\n");
    EXPECT_EQ(result.exitCode, 0);
    expectOutputTree({{"scenario.xml", kvStored::encrypted},
                      {"scripts/behaviour/greeting.lua", kvStored::encrypted},
                      {"models/robot/robot.mesh", kvStored::encrypted},
                      {"models/robot/robot-texture.png", kvStored::plain},
                      {"media/intro.mp4", kvStored::plain},
                      {"readme.txt", kvStored::plain}},
                     example);
}

// ---- Many files at once: the output, the messages and their order are those of one file after another.

TEST_F(kvPackagerEndToEndTest, ManyFilesComeOutInListOrderWithTheirMessages)
{
    std::map<std::string, std::string> scenario;
    std::map<std::string, kvStored> tree;
    std::string items;
    std::string expected;
    for (int index = 0; index < 48; ++index) {
        const std::string number = std::to_string(index);
        if (index == 13 || index == 31) {
            // Refused while the files around it are in flight.
            scenario["../outside" + number + ".txt"] = "outside";
            items += "<file relativePath='../outside" + number + ".txt'>" + kvEncryptedItem + "</file>";
            expected += "ERROR : ../outside" + number +
                ".txt is not written: its destination lies outside the "
                "output folder.\n";
            continue;
        }
        const std::string name = index % 7 == 3 ? "lib/plugin" + number + ".dll" : "data/file" + number + ".dat";
        // One large file, whose blocks are shared out while the next files are prepared.
        scenario[name] = index == 5 ? kvNoiseBytes(600000, 5) : kvNoiseBytes(100 + 997 * index, index);
        const bool plain = index % 4 == 2;
        items += "<file relativePath='" + name + "'>" + (plain ? "" : kvEncryptedItem) + "</file>";
        if (!plain && index % 7 == 3)
            expected += "WARNING : Cannot encrypt " + outText(name) + ".\n";
        tree[name] = plain || index % 7 == 3 ? kvStored::plain : kvStored::encrypted;
    }
    writeScenario(scenario);
    writeParameters("<varnis><configurations><configuration name='windows|Hearth'/></configurations><resources>"
                    "<files>" +
                    items + "</files></resources></varnis>");

    const kvcRunResult result = run({inText("parameters.xml"), out().string()});

    EXPECT_EQ(result.output, expected);
    EXPECT_EQ(result.exitCode, 255);
    expectOutputTree(tree, in());
}

TEST_F(kvPackagerEndToEndTest, AStopLeavesEveryLaterFileUnwrittenAndEveryEarlierOneWritten)
{
    std::map<std::string, std::string> scenario;
    std::map<std::string, kvStored> tree;
    std::string items;
    for (int index = 0; index < 40; ++index) {
        // The warning of a file shortly before the stop comes before the stop's message.
        const std::string name = "file" + std::to_string(index) + (index == 22 ? ".dll" : ".dat");
        scenario[name] = kvNoiseBytes(2000 + 50 * index, index);
        items += "<file relativePath='" + name + "'>" + kvEncryptedItem + "</file>";
        if (index == 24)
            items += "<file absolutePath='" + inText("gone.dat") + "'/>";
        if (index <= 24)
            tree[name] = index == 22 ? kvStored::plain : kvStored::encrypted;
    }
    writeScenario(scenario);
    writeParameters("<varnis><configurations><configuration name='windows|Hearth'/></configurations><resources>"
                    "<files>" +
                    items + "</files></resources></varnis>");

    const kvcRunResult result = run({inText("parameters.xml"), out().string()});

    EXPECT_EQ(result.output,
              "WARNING : Cannot encrypt " + outText("file22.dll") +
                  ".\nERROR : A file in the exported scenario cannot be retrieved: " + inText("gone.dat") + " .\n");
    EXPECT_EQ(result.exitCode, 255);
    expectOutputTree(tree, in());
}

// Under an address-space limit the threads and their encoders run short long before one file at a time
// would: nothing aborts, and every file is still written (prepared again alone where it failed).
TEST_F(kvPackagerEndToEndTest, AnAddressSpaceLimitStillWritesEveryFile)
{
#ifdef KV_ADDRESS_SANITIZER
    GTEST_SKIP() << "the sanitizer's shadow memory needs more address space than the limit";
#endif
    std::map<std::string, std::string> scenario;
    std::map<std::string, kvStored> tree;
    std::string items;
    for (int index = 0; index < 30; ++index) {
        const std::string name = "f" + std::to_string(index) + ".dat";
        scenario[name] = kvNoiseBytes(300000, index);
        items += "<file relativePath='" + name + "'>" + kvEncryptedItem + "</file>";
        tree[name] = kvStored::encrypted;
    }
    writeScenario(scenario);
    writeParameters("<varnis><configurations><configuration name='windows|Hearth'/></configurations><resources>"
                    "<files>" +
                    items + "</files></resources></varnis>");

    const kvcRunResult result =
        run({inText("parameters.xml"), out().string()}, kvcInput::ended(), {}, {}, false, "ulimit -v 1000000 && ");

    EXPECT_EQ(result.output, "");
    EXPECT_EQ(result.exitCode, 0);
    expectOutputTree(tree, in());
}

// The prompt is answered only once it has been seen, through a named pipe: by then every file before the
// missing one must stand in the output folder, and none after it.
TEST_F(kvPackagerEndToEndTest, ThePromptComesAfterTheFilesBeforeItAreWritten)
{
    std::map<std::string, std::string> scenario;
    std::string items;
    for (int index = 0; index < 30; ++index) {
        const std::string name = "file" + std::to_string(index) + ".dat";
        scenario[name] = kvNoiseBytes(3000 + 100 * index, index);
        items += "<file relativePath='" + name + "'>" + kvEncryptedItem + "</file>";
        if (index == 19)
            items += "<file relativePath='gone.dat'/>";
    }
    writeScenario(scenario);
    writeParameters("<varnis><configurations><configuration name='windows|Hearth'/></configurations><resources>"
                    "<files>" +
                    items + "</files></resources></varnis>");
    const fs::path answers = root_.path() / "answers";
    const fs::path output = root_.path() / "stdout.txt";
    ASSERT_EQ(std::system(("mkfifo " + kvPackagerTest::kvShellQuote(answers.string())).c_str()), 0);
    const std::string command = "env KV_CRYPT25_PRIVATE_KEY=" +
        kvPackagerTest::kvShellQuote(kvBuildKeyFile(KV::kvnPkg::kvCryptMethod25PrivateKeySetting)) + " " +
        kvPackagerTest::kvShellQuote(KV_PACKAGER_EXECUTABLE) + " " +
        kvPackagerTest::kvShellQuote(inText("parameters.xml")) + " " + kvPackagerTest::kvShellQuote(out().string()) +
        " < " + kvPackagerTest::kvShellQuote(answers.string()) + " > " + kvPackagerTest::kvShellQuote(output.string());
    int exitStatus = -1;
    std::thread packager([&] { exitStatus = std::system(command.c_str()); });
    {
        std::ofstream answer(answers); // waits for the packager to open its end
        const std::string prompt =
            "Warning : A file in the exported scenario cannot be retrieved: " + inText("gone.dat") + " .\n" +
            kvPromptLine;
        for (int wait = 0; wait < 600 && kvReadBytes(output) != prompt; ++wait)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        EXPECT_EQ(kvReadBytes(output), prompt);
        const std::map<std::string, std::string> written = kvListTree(out());
        std::vector<std::string> names;
        for (const auto& entry : written)
            names.push_back(entry.first);
        std::vector<std::string> before;
        for (int index = 0; index < 20; ++index)
            before.push_back("file" + std::to_string(index) + ".dat");
        std::sort(before.begin(), before.end());
        EXPECT_EQ(names, before) << "when the prompt is shown";
        answer << "y\n";
    }
    packager.join();
    EXPECT_EQ(exitStatus, 0);
    std::map<std::string, kvStored> tree;
    for (const auto& entry : scenario)
        tree[entry.first] = kvStored::encrypted;
    expectOutputTree(tree, in());
}

} // namespace
