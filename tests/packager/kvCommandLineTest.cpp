// Tests of the packager's command line: outcomes, printed texts and the run request.
#include "packager/kvCommandLine.h"

#include "packager/kvPackagerTexts.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace {

using KV::kvCommandLineOutcome;

// Checks kvReadCommandLine against a table in which each row holds the arguments, the outcome, the
// exact standard output and the expected request. One parameterized test builds an argv from the
// row, captures what is printed and compares the results. The request fields are compared only
// when the outcome is runRequest; for other outcomes the test checks that the request's target was
// left alone. A new grammar rule is covered by adding a row.
struct kvCommandLineCase {
    const char* name;
    std::vector<const char*> arguments; // after the program name
    kvCommandLineOutcome outcome;
    const char* printed;
    // The defaults from here on let rows that end in a version or an error stop after the printed
    // text.
    const char* parameterFile = "";
    const char* outputFolder = "";
    // Tells whether a folder was named at all, which an empty outputFolder alone would not show.
    bool outputGiven = false;
    // Empty when the row gives no target switch; platform follows the same rule.
    const char* target = "";
    const char* platform = "";
};

using kvPackagerTest::kvUsageBlock;

// The case's name stands for it in test listings.
void PrintTo(const kvCommandLineCase& entry, std::ostream* stream)
{
    *stream << entry.name;
}

class kvCommandLineTest : public testing::TestWithParam<kvCommandLineCase> {};

TEST_P(kvCommandLineTest, ReadsArgumentsAsTheGrammarSays)
{
    const kvCommandLineCase& entry = GetParam();
    std::vector<const char*> argv = {"scenario-packager"};
    argv.insert(argv.end(), entry.arguments.begin(), entry.arguments.end());
    // A real argv ends with a null pointer that argc does not count, hence the size minus one
    // below. For p.xml and out the vector has four entries and argc is 3.
    argv.push_back(nullptr);

    KV::kvcRunRequest request;
    // A marker value that no row expects, so a write to the target on a failed or version outcome
    // shows up.
    request.target = "untouched";
    // Capture must end before the expectations run, or their failure messages would land in the
    // captured text.
    testing::internal::CaptureStdout();
    const kvCommandLineOutcome outcome = KV::kvReadCommandLine(static_cast<int>(argv.size() - 1), argv.data(), request);
    const std::string printed = testing::internal::GetCapturedStdout();

    EXPECT_EQ(outcome, entry.outcome);
    EXPECT_EQ(printed, entry.printed);
    if (outcome != kvCommandLineOutcome::runRequest) {
        EXPECT_EQ(request.target, "untouched"); // nothing is handed back
        return;
    }
    EXPECT_EQ(request.parameterFile, entry.parameterFile);
    EXPECT_EQ(request.outputFolder, entry.outputFolder);
    EXPECT_EQ(request.outputGiven, entry.outputGiven);
    EXPECT_EQ(request.target, entry.target);
    EXPECT_EQ(request.platform, entry.platform);
}

// The row keeps only the pointer from c_str, so this string has to outlive the cases; a temporary
// in the table would leave it dangling.
const std::string kvCountError = std::string("ERROR : Bad parameters count, expected at least 1, got 0.") + kvUsageBlock;
const kvCommandLineOutcome kvRun = kvCommandLineOutcome::runRequest;
const kvCommandLineOutcome kvBad = kvCommandLineOutcome::badCommandLine;

// The rows fix the less obvious rules. A version switch counts only as the sole argument, so "-v
// out" is a parameter file and a folder. The second argument is the folder even if it looks like a
// switch, and only one trailing separator is dropped from it. Switches are scanned from the third
// argument on, and a switch consumes the next argument whatever it is: in "-t -p -p iPhoneOS" the
// target is "-p" and the second "-p" sets the platform. The lambda turns row names into test
// names, so they must be unique and hold only letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Grammar, kvCommandLineTest,
    testing::Values(
        kvCommandLineCase{"ShortVersion", {"-v"}, kvCommandLineOutcome::versionRequest, "3.25.24177\n"},
        kvCommandLineCase{"LongVersion", {"--version"}, kvCommandLineOutcome::versionRequest, "3.25.24177\n"},
        kvCommandLineCase{"CapitalVIsAParameterFile", {"-V"}, kvRun, "", "-V", "", false, "", ""},
        kvCommandLineCase{"VersionWithSecondArgumentIsAParameterFile", {"-v", "out"}, kvRun, "", "-v", "out", true, "",
                          ""},
        kvCommandLineCase{"NoArgument", {}, kvCommandLineOutcome::countError, kvCountError.c_str()},
        kvCommandLineCase{"ParameterFileOnly", {"p.xml"}, kvRun, "", "p.xml", "", false, "", ""},
        kvCommandLineCase{"OutputFolder", {"p.xml", "out"}, kvRun, "", "p.xml", "out", true, "", ""},
        kvCommandLineCase{"OneTrailingBackslashDropped", {"p.xml", "out\\"}, kvRun, "", "p.xml", "out", true, "", ""},
        kvCommandLineCase{"OneTrailingSlashDropped", {"p.xml", "out/"}, kvRun, "", "p.xml", "out", true, "", ""},
        kvCommandLineCase{"TwoTrailingBackslashesKeepOne", {"p.xml", "out\\\\"}, kvRun, "", "p.xml", "out\\", true, "",
                          ""},
        kvCommandLineCase{"SwitchInSecondPlaceIsTheOutputFolder", {"p.xml", "-t", "X"}, kvRun, "", "p.xml", "-t", true,
                          "", ""},
        kvCommandLineCase{"TargetAndPlatform", {"p.xml", "out", "-t", "Hearth", "-p", "windows"}, kvRun, "", "p.xml",
                          "out", true, "Hearth", "windows"},
        kvCommandLineCase{"CapitalSwitches", {"p.xml", "out", "-T", "Hearth", "-P", "android"}, kvRun, "", "p.xml",
                          "out", true, "Hearth", "android"},
        kvCommandLineCase{"LastTargetWins", {"p.xml", "out", "-t", "A", "-t", "B"}, kvRun, "", "p.xml", "out", true,
                          "B", ""},
        kvCommandLineCase{"OtherArgumentsSkipped", {"p.xml", "out", "extra", "-x", "-p", "windows", "tail"}, kvRun, "",
                          "p.xml", "out", true, "", "windows"},
        kvCommandLineCase{"SwitchValueIsNotScanned", {"p.xml", "out", "-t", "-p", "-p", "iPhoneOS"}, kvRun, "",
                          "p.xml", "out", true, "-p", "iPhoneOS"},
        kvCommandLineCase{"PlatformSwitchWithoutValue", {"p.xml", "out", "-p"}, kvBad,
                          "ERROR : Bad arguments, the switch -p expects a value after it.\n"},
        kvCommandLineCase{"TargetSwitchWithoutValue", {"p.xml", "out", "-t", "A", "-T"}, kvBad,
                          "ERROR : Bad arguments, the switch -T expects a value after it.\n"},
        kvCommandLineCase{"EmptyOutputFolder", {"p.xml", ""}, kvBad,
                          "ERROR : Bad arguments, the output folder name is empty.\n"}),
    [](const testing::TestParamInfo<kvCommandLineCase>& info) { return std::string(info.param.name); });

} // namespace
