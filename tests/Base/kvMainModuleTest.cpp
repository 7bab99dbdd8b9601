// The core start-up and shut-down: which services exist after each start and stop, the failures
// that stop a start and those that only warn, and where the message pool is read from (in copies
// of a small program run from folders of their own).
#include "Base/kvMainModule.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Base/kvProfiler.h"
#include "Base/kvStringConversion.h"
#include "Configuration/kvCameraBaseConfig.h"
#include "Configuration/kvConfigManager.h"
#include "Configuration/kvConfigSection.h"
#include "Configuration/kvPathManager.h"
#include "Log/kvLog.h"
#include "Log/kvLogManager.h"
#include "System/kvSystem.h"
#include "include/kvParser.h"
#include "packager/kvPackagerRunner.h"
#include "packager/kvPackagerTestFolder.h"
#include "platform/kvPlatformClock.h"
#include "platform/kvPlatformSystem.h"
#include "platform/kvPlatformTestEnvironment.h"

namespace KV {

namespace {

namespace fs = std::filesystem;
using kvPackagerTest::kvcTestFolder;

// Matched as a substring of the log, so it must be the core's message word for word. Two tests
// expect it to be absent and would still pass if the wording drifted;
// WithoutDebugHelpTheStartWarnsAndGoesOn is the one that ties it to the real text.
const char debugHelpWarning[] = "Failed to initialize kvcDebugHelpWin32 (no debug symbols available)";

// The services that exist now, by short name, in start order.
std::string existingServices()
{
    std::string names;
    // Puts a space before each name but the first, so the result has no stray blanks and can be
    // compared as one whole string.
    const auto add = [&names](bool exists, const char* name) {
        if (exists)
            names += names.empty() ? name : std::string(" ") + name;
    };
    add(kvGetLogManager() != nullptr, "log");
    add(kvGetDebugHelp() != nullptr, "debughelp");
    add(kvGetSystemInfo() != nullptr, "system");
    add(kvGetProfiler() != nullptr, "profiler");
    add(kvGetCameraBaseBinder() != nullptr, "camerabinder");
    add(kvGetConfigManager() != nullptr, "config");
    add(kvGetPathManager() != nullptr, "paths");
    // The entries are a process-wide list with no object to test for null, so a list that is not
    // empty counts as present.
    add(!kvGetProcessWidePathEntries().empty(), "pathentries");
    add(kvGetMessagePool() != nullptr, "pool");
    add(kvGetCameraBaseConfig() != nullptr, "camerasection");
    add(kvGetXmlParser() != nullptr, "parser");
    return names;
}

// Compared as a whole with existingServices(), so names and order must match the calls there. A
// new service has to be added to both, and to the shorter list written out in
// WithoutDebugHelpTheStartWarnsAndGoesOn.
const char everyService[] =
    "log debughelp system profiler camerabinder config paths pathentries pool camerasection parser";

// A scratch folder that is also the temporary folder, so the log file lands in it.
class kvMainModuleTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        fs::create_directories(scratch_.path() / "temp");
        // Set before a test can start the core, since the place of the log file is derived from
        // TMPDIR.
        temp_ = std::make_unique<kvnTest::kvcScopedEnvironment>("TMPDIR", (scratch_.path() / "temp").string());
    }
    void TearDown() override
    {
        // Undoes one start that a failed ASSERT may have left behind. After a test that stopped
        // the core itself it does no harm: a stop without a start returns 0. It comes before the
        // reset so that the shut-down still runs with the redirected TMPDIR.
        kvStopMainModule();
        temp_.reset();
    }

    // Declared before temp_, so it is destroyed after it and the folder outlives the variable that
    // names it.
    kvcTestFolder scratch_;
    std::unique_ptr<kvnTest::kvcScopedEnvironment> temp_;
};

// The timer query fails while a start stands in for it: that start returns -2.
const kvnPlatform::kvcClockSource failingClock = {
    [] { return std::int64_t(0); },
    [](std::int64_t&) { return false; },
};

// Swaps the clock source for the length of one start and puts the old one back before returning,
// so no check in a test can leave the failing clock in place. The result is -2 only if the start
// really asks for the timer; with the system record already made, the same call gives 0.
int startWithFailingClock()
{
    const kvnPlatform::kvcClockSource* previous = kvnPlatform::kvSetClockSource(&failingClock);
    const int result = kvStartMainModule();
    kvnPlatform::kvSetClockSource(previous);
    return result;
}

// Saves every section to text: 0, -1 when the save fails, -11 without a manager.
int saveConfiguration()
{
    kvcConfigManager* manager = kvGetConfigManager();
    // The -11 is this helper's own value for a missing manager, kept apart from the -1 of a save
    // that was tried and failed.
    if (manager == nullptr)
        return -11;
    std::string text;
    return manager->saveConfiguration("settings", text) ? 0 : -1;
}

// What a sequence can do to the core. A save is there to show that the manager still works, or is
// gone, after the steps before it; it is expected to leave the services as they are.
enum class Step { start, failingStart, stop, save };

// One action with the result and the services expected right after it. servicesAfter may be a
// plain pointer because it is compared with a std::string, which compares the characters and not
// the addresses.
struct kvcSequenceStep {
    Step step;
    int result;
    const char* servicesAfter;
};

struct kvcSequenceCase {
    const char* name;
    std::vector<kvcSequenceStep> steps;
};

// A start makes these two before the system record, whose timer query is what fails, so they are
// what a failed first start leaves.
const char failedStartServices[] = "log debughelp";

// Pins down that starts are counted and that only the stop matching the first start releases
// anything. In "fail, fail, start, stop, stop, save, stop" the count goes 1, 2, 3, 2, 1, 1, 0: the
// third start completes what the failed ones left, and the services stay whole until the last
// stop.
TEST_F(kvMainModuleTest, ServicesExistFromTheFirstStartUntilTheLastStop)
{
    const Step start = Step::start;
    const Step fail = Step::failingStart;
    const Step stop = Step::stop;
    const Step save = Step::save;
    // The cases run one after another in one process, each beginning with no services. That makes
    // surplus stops count: if the second stop of "start, stop, stop" took the count below zero,
    // the start of the next case would show it.
    const kvcSequenceCase cases[] = {
        {"stop alone", {{stop, 0, ""}}},
        {"start, start, stop, stop",
         {{start, 0, everyService}, {start, 0, everyService}, {stop, 0, everyService}, {stop, 0, ""}}},
        {"start, stop, stop", {{start, 0, everyService}, {stop, 0, ""}, {stop, 0, ""}}},
        {"start, stop, start, stop",
         {{start, 0, everyService}, {stop, 0, ""}, {start, 0, everyService}, {stop, 0, ""}}},
        // A failed start counts as a start: what it made stays until the last stop.
        {"fail, stop, save", {{fail, -2, failedStartServices}, {stop, 0, ""}, {save, -11, ""}}},
        {"fail, start, stop, save, stop",
         {{fail, -2, failedStartServices},
          {start, 0, everyService},
          {stop, 0, everyService},
          {save, 0, everyService},
          {stop, 0, ""}}},
        {"fail, fail, stop, stop",
         {{fail, -2, failedStartServices},
          {fail, -2, failedStartServices},
          {stop, 0, failedStartServices},
          {stop, 0, ""}}},
        {"fail, fail, start, stop, stop, save, stop",
         {{fail, -2, failedStartServices},
          {fail, -2, failedStartServices},
          {start, 0, everyService},
          {stop, 0, everyService},
          {stop, 0, everyService},
          {save, 0, everyService},
          {stop, 0, ""}}},
        // Once the system record exists, a start no longer asks for the timer.
        {"start, fail, stop, save, stop",
         {{start, 0, everyService},
          {fail, 0, everyService},
          {stop, 0, everyService},
          {save, 0, everyService},
          {stop, 0, ""}}},
        {"fail, stop, start, save, stop, save",
         {{fail, -2, failedStartServices},
          {stop, 0, ""},
          {start, 0, everyService},
          {save, 0, everyService},
          {stop, 0, ""},
          {save, -11, ""}}},
    };
    for (const kvcSequenceCase& sequence : cases) {
        for (std::size_t index = 0; index < sequence.steps.size(); ++index) {
            const kvcSequenceStep& step = sequence.steps[index];
            int result = 0;
            switch (step.step) {
            case Step::start:
                result = kvStartMainModule();
                break;
            case Step::failingStart:
                result = startWithFailingClock();
                break;
            case Step::stop:
                result = kvStopMainModule();
                break;
            case Step::save:
                result = saveConfiguration();
                break;
            }
            // Both checks are EXPECT, so a wrong step does not end the sequence and the clean-up
            // after it is still reached. Steps are numbered from 1 in the message.
            EXPECT_EQ(step.result, result) << sequence.name << ", step " << index + 1;
            EXPECT_EQ(step.servicesAfter, existingServices()) << sequence.name << ", step " << index + 1;
        }
        // A case that went wrong leaves nothing behind for the next.
        for (int stops = 0; stops < 8 && !existingServices().empty(); ++stops)
            kvStopMainModule();
    }
}

TEST_F(kvMainModuleTest, TheStartWritesTheStartupReportIntoTheLogFile)
{
    ASSERT_EQ(0, kvStartMainModule());
    // Copied while the core runs, because the file is read after the stop and the path must not
    // depend on what the stop leaves in the global.
    const std::wstring logFile = kvLogFilePath;
    ASSERT_FALSE(logFile.empty());
    kvStopMainModule();
    // Read after the stop, so the check does not depend on when the log manager writes out its
    // text.
    const std::string log = kvPackagerTest::kvReadBytes(kvNarrowFromWide(logFile));
    EXPECT_NE(std::string::npos, log.find("---------- CURRENT CONFIGURATION ----------")) << log;
    EXPECT_NE(std::string::npos, log.find("---------- CURRENT SYSTEM -----------------")) << log;
    EXPECT_EQ(std::string::npos, log.find(debugHelpWarning)) << log;
}

// The failed start must be paired with a stop like any other. The count runs 1, 0, 1, 0; had the
// failure left it one too high, the second stop would not be the last and services would remain.
TEST_F(kvMainModuleTest, AFailingTimerQueryStopsTheStartAndTheStopReleasesWhatItMade)
{
    EXPECT_EQ(-2, startWithFailingClock());
    EXPECT_EQ(failedStartServices, existingServices());
    EXPECT_EQ(0, kvStopMainModule());
    EXPECT_EQ("", existingServices());
    // Nothing is left counted: the next start and stop make and release everything.
    ASSERT_EQ(0, kvStartMainModule());
    EXPECT_EQ(everyService, existingServices());
    kvStopMainModule();
    EXPECT_EQ("", existingServices());
}

TEST_F(kvMainModuleTest, WithoutDebugHelpTheStartWarnsAndGoesOn)
{
    // The replaced source reports that the debug help functions could not be had. It is put back
    // straight after the start, before the checks on services and log.
    const kvDebugHelpSource previous = kvSetDebugHelpSource([](kvnPlatform::kvDebugHelpFunctions&) { return false; });
    EXPECT_EQ(0, kvStartMainModule());
    kvSetDebugHelpSource(previous);
    // The full list without "debughelp": the failure costs that one service and the later ones are
    // still made.
    EXPECT_EQ("log system profiler camerabinder config paths pathentries pool camerasection parser",
              existingServices());
    const std::wstring logFile = kvLogFilePath;
    kvStopMainModule();
    const std::string log = kvPackagerTest::kvReadBytes(kvNarrowFromWide(logFile));
    EXPECT_NE(std::string::npos, log.find(debugHelpWarning)) << log;
}

// The mask is changed before the start and restored after the stop, so the whole run is covered.
// The checks in between must stay EXPECT: an ASSERT would return early and leave the changed mask
// to later tests.
TEST_F(kvMainModuleTest, WithTheWarningLevelOffTheMissingDebugHelpIsNotLogged)
{
    const std::uint32_t previousMask = kvLogLevelMask;
    // Clears the one warning bit of the initial mask, so the other levels stay as they are set
    // there.
    kvLogLevelMask = kvLogLevelMaskInitial & ~kvLogLevelWarning;
    const kvDebugHelpSource previous = kvSetDebugHelpSource([](kvnPlatform::kvDebugHelpFunctions&) { return false; });
    EXPECT_EQ(0, kvStartMainModule());
    kvSetDebugHelpSource(previous);
    const std::wstring logFile = kvLogFilePath;
    kvStopMainModule();
    kvLogLevelMask = previousMask;
    const std::string log = kvPackagerTest::kvReadBytes(kvNarrowFromWide(logFile));
    EXPECT_EQ(std::string::npos, log.find(debugHelpWarning)) << log;
}

TEST_F(kvMainModuleTest, TheStartRegistersItsSectionsTheParserAndTheProgramsFolder)
{
    ASSERT_EQ(0, kvStartMainModule());
    kvcConfigManager* manager = kvGetConfigManager();
    ASSERT_NE(nullptr, manager);
    // Compares addresses: the object the global function gives must be the very one the manager
    // holds, not a second section of the same name.
    EXPECT_EQ(kvGetPathManager(), manager->findSection("PATH"));
    EXPECT_EQ(kvGetCameraBaseConfig(), manager->findSection("CAMERABASE"));
    // Capital letters on purpose: the parser must be found whatever the case of the extension. The
    // lower-case form is looked up in a later test.
    EXPECT_EQ(kvGetXmlParser(), manager->parserForFile(L"settings.XML"));
    std::wstring programFolder;
    ASSERT_EQ(0, kvGetExecutableFolder(programFolder));
    std::wstring execFolder;
    ASSERT_TRUE(kvGetPathManager()->resolvePath(KVPATH_EXEC, execFolder));
    EXPECT_EQ(programFolder, execFolder);
    std::wstring videoFolder;
    ASSERT_TRUE(kvGetPathManager()->resolvePath(KVPATH_VIDEO_DLL, videoFolder));
    // No separator is added here, so the program's folder must already end in a slash: "/a/b/"
    // gives "/a/b/Video/".
    EXPECT_EQ(programFolder + L"Video/", videoFolder);
}

TEST_F(kvMainModuleTest, SectionsTheManagerRefusesAreReleasedAndTheStartGoesOn)
{
    // A manager made before the start already holds both names; the start takes it over.
    kvCreateConfigManager();
    ASSERT_NE(nullptr, kvGetConfigManager());
    // Once addSection returns true the manager owns the section and deletes it, so the test must
    // not delete either of them.
    kvcConfigSection* otherPaths = new kvcConfigSection("PATH");
    kvcConfigSection* otherCamera = new kvcConfigSection("CAMERABASE");
    ASSERT_TRUE(kvGetConfigManager()->addSection(otherPaths));
    ASSERT_TRUE(kvGetConfigManager()->addSection(otherCamera));
    ASSERT_EQ(0, kvStartMainModule());
    EXPECT_EQ(otherPaths, kvGetConfigManager()->findSection("PATH"));
    EXPECT_EQ(otherCamera, kvGetConfigManager()->findSection("CAMERABASE"));
    // The start's own camera section was refused as a duplicate name and released, so the global
    // function must give null and not a pointer to the deleted section.
    EXPECT_EQ(nullptr, kvGetCameraBaseConfig());
    // The path entries still come from the path manager, which the stop releases.
    ASSERT_NE(nullptr, kvGetPathManager());
    EXPECT_NE(otherPaths, kvGetPathManager());
    EXPECT_EQ(0, kvStopMainModule());
    // Includes the path manager. The configuration manager refused it and so does not delete it;
    // the stop has to release it separately.
    EXPECT_EQ("", existingServices());
}

// A section that, while the manager deletes it, asks the manager for the parser of XML files.
class kvcParserLookupSection : public kvcConfigSection {
public:
    // Keeps a reference to the caller's variable and writes to it on destruction, so that variable
    // must outlive the stop that deletes the section.
    explicit kvcParserLookupSection(int& parserSeen)
        : kvcConfigSection("PARSERLOOKUP")
        , parserSeen_(parserSeen)
    {
    }
    ~kvcParserLookupSection() override
    {
        kvcConfigManager* manager = kvGetConfigManager();
        // Records 0 both when the manager no longer gives a parser and when the manager itself can
        // no longer be reached.
        parserSeen_ = manager != nullptr && manager->parserForFile(L"settings.xml") != nullptr ? 1 : 0;
    }

private:
    int& parserSeen_;
};

// Checks the order of the shut-down from inside it: by the time the manager deletes its sections
// the parser is gone, and a section asking for it must get null and not a dangling pointer.
TEST_F(kvMainModuleTest, TheManagerNoLongerGivesTheParserOnceTheParserIsGone)
{
    ASSERT_EQ(0, kvStartMainModule());
    ASSERT_NE(nullptr, kvGetConfigManager());
    EXPECT_EQ(kvGetXmlParser(), kvGetConfigManager()->parserForFile(L"settings.xml"));
    // Starts at -1, which the destructor does not write, so a section that was never deleted fails
    // the check as surely as one that still saw the parser.
    int parserSeen = -1;
    ASSERT_TRUE(kvGetConfigManager()->addSection(new kvcParserLookupSection(parserSeen)));
    kvStopMainModule();
    EXPECT_EQ(0, parserSeen);
}

// ---- Copies of the probe program, run from a folder of their own

const std::string probeId = "INF_PROBE_PLACE";

// A pool with one language, both default and current, and one label. The text goes in unescaped,
// so it must hold no double quote, ampersand or less-than sign; an apostrophe, as in one of the
// decoys, is fine inside the double quotes.
std::string poolFile(const std::string& text)
{
    return "<?xml version=\"1.0\"?>\n<messagepool>\n  <language value=\"en\" default=\"true\" current=\"true\">\n"
           "    <label id=\"" +
        probeId + "\" value=\"" + text + "\"/>\n  </language>\n</messagepool>\n";
}

// The probe's lines as name and value, "start 0" giving start = "0".
std::map<std::string, std::string> probeLines(const std::string& output)
{
    std::map<std::string, std::string> lines;
    std::size_t begin = 0;
    while (begin < output.size()) {
        std::size_t end = output.find('\n', begin);
        // A last line without a newline still counts as a line.
        if (end == std::string::npos)
            end = output.size();
        const std::string line = output.substr(begin, end - begin);
        const std::size_t space = line.find(' ');
        // Splits at the first space, so values may hold spaces themselves: "pool from
        // msgPoolMarrow.xml" gives pool = "from msgPoolMarrow.xml". An empty log path prints as
        // "log " and gives an empty value, while a line that was not printed has no entry, so that
        // at() throws and the test fails.
        lines[line.substr(0, space)] = space == std::string::npos ? std::string() : line.substr(space + 1);
        begin = end + 1;
    }
    return lines;
}

// Copies the probe under its own file name, so that the folder beside the executable is one the
// test controls. Returns the path to run.
std::string copyProbe(const fs::path& folder)
{
    fs::create_directories(folder);
    const fs::path copy = folder / fs::path(KV_MAIN_MODULE_PROBE).filename();
    fs::copy_file(KV_MAIN_MODULE_PROBE, copy, fs::copy_options::overwrite_existing);
    return copy.string();
}

class kvMainModuleProbeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Decoys in the folder the probe runs from: never the executable's.
        scratch_.write("cwd/msgPoolMarrow.xml", poolFile("from the current folder"));
        // Both places where a pool is looked for beside the executable have a decoy here, each
        // with its own text, so a wrong read shows which file it came from.
        scratch_.write("cwd/resources/msgPoolMarrow.xml", poolFile("from the current folder's resources"));
        fs::create_directories(scratch_.path() / "temp");
    }

    // Runs the probe with TMPDIR set to the scratch folder's "temp" and returns its lines;
    // standard error is kept in errorOutput_ for the checks after it. A test that passes
    // unprivileged must first make sure that root rights can be dropped.
    std::map<std::string, std::string> run(const std::string& executable, const fs::path& workingFolder,
                                           bool unprivileged = false)
    {
        const kvPackagerTest::kvcRunResult result =
            kvPackagerTest::kvRunExecutable(executable, {}, kvPackagerTest::kvcInput::ended(), workingFolder,
                                            {{"TMPDIR", (scratch_.path() / "temp").string()}}, scratch_, unprivileged);
        EXPECT_EQ(0, result.exitCode) << result.errorOutput;
        errorOutput_ = result.errorOutput;
        return probeLines(result.output);
    }

    // The line that tells of a missing log file, for the folders refused in the order tried.
    static std::string noLogFileLine(const std::vector<std::pair<fs::path, std::string>>& refused)
    {
        // Builds the whole line, to be compared character by character, so the folders must be
        // given in the order the core tries them. Two links give "NAME: no log file (/t/Brenmoor/:
        // a link, /t/Brenmoor-1000/: a link); logging goes on without one", with NAME the probe's
        // file name.
        std::string places;
        for (const auto& [folder, reason] : refused)
            places += (places.empty() ? "" : ", ") + folder.string() + "/: " + reason;
        return fs::path(KV_MAIN_MODULE_PROBE).filename().string() + ": no log file (" + places +
            "); logging goes on without one\n";
    }

    // The lines on standard error that tell of a missing log file.
    std::size_t noLogFileLines() const
    {
        // Each search begins one past the last find, so the loop moves on and ends when the text
        // no longer occurs.
        std::size_t lines = 0;
        for (std::size_t at = errorOutput_.find(": no log file"); at != std::string::npos;
             at = errorOutput_.find(": no log file", at + 1))
            ++lines;
        return lines;
    }

    kvcTestFolder scratch_;
    std::string errorOutput_; // of the last run
};

struct kvcPoolPlaceCase {
    const char* name;
    std::vector<std::string> poolFiles; // beside the executable
    // Puts a folder where the pool file in "resources" would be, the place tried first. Such a
    // case must not list that file in poolFiles, as both would need the same name.
    bool resourcesEntryIsAFolder;
    // Each pool file holds its own relative path as text, so the text printed tells which file was
    // read.
    std::string expectedText;
};

TEST_F(kvMainModuleProbeTest, ThePoolIsReadFromResourcesBesideTheExecutableThenBesideIt)
{
    // With both files present the one in "resources" wins. With none, the message's id comes back
    // as its text, and the start still succeeds; a decoy text there would mean that the current
    // folder was searched.
    const kvcPoolPlaceCase cases[] = {
        {"both files", {"resources/msgPoolMarrow.xml", "msgPoolMarrow.xml"}, false, "from resources/msgPoolMarrow.xml"},
        {"beside only", {"msgPoolMarrow.xml"}, false, "from msgPoolMarrow.xml"},
        {"resources entry is a folder", {"msgPoolMarrow.xml"}, true, "from msgPoolMarrow.xml"},
        {"resources only", {"resources/msgPoolMarrow.xml"}, false, "from resources/msgPoolMarrow.xml"},
        {"none", {}, false, probeId},
    };
    int caseNumber = 0;
    for (const kvcPoolPlaceCase& poolCase : cases) {
        // A new folder for each case, program1 to program5, so files of an earlier case cannot
        // satisfy a later one.
        const fs::path programFolder = scratch_.path() / ("program" + std::to_string(++caseNumber));
        const std::string probe = copyProbe(programFolder);
        for (const std::string& file : poolCase.poolFiles)
            scratch_.write((programFolder / file).lexically_relative(scratch_.path()).string(),
                           poolFile("from " + file));
        if (poolCase.resourcesEntryIsAFolder)
            fs::create_directories(programFolder / "resources/msgPoolMarrow.xml");
        const std::map<std::string, std::string> lines = run(probe, scratch_.path() / "cwd");
        EXPECT_EQ("0", lines.at("start")) << poolCase.name;
        EXPECT_EQ(poolCase.expectedText, lines.at("pool")) << poolCase.name;
        EXPECT_EQ("0", lines.at("stop")) << poolCase.name;
    }
}

TEST_F(kvMainModuleProbeTest, WithoutTheExecutablesFolderNoPoolIsReadFromTheCurrentFolder)
{
    // An executable path above 259 characters cannot be told.
    const fs::path deepFolder = scratch_.path() / std::string(200, 'd') / std::string(100, 'e');
    // The folder is split into two names because common file systems limit a single name to 255
    // bytes. Together, 200 and 100 characters already pass 259, whatever the scratch folder's own
    // length.
    const std::string probe = copyProbe(deepFolder);
    scratch_.write((deepFolder / "msgPoolMarrow.xml").lexically_relative(scratch_.path()).string(),
                   poolFile("beside a program whose folder is unknown"));
    // The probe runs from its own folder, so the pool file lies both beside it and in the current
    // folder. A fallback to a relative path would find it and print its text in place of the id.
    const std::map<std::string, std::string> lines = run(probe, deepFolder);
    EXPECT_EQ("0", lines.at("start"));
    EXPECT_EQ(probeId, lines.at("pool"));
    EXPECT_EQ("1", lines.at("config"));
    EXPECT_EQ("0", lines.at("stop"));
}

TEST_F(kvMainModuleProbeTest, AnUnwritableTemporaryFolderLeavesNoLogFileAndTheRestWorks)
{
    // Permission bits do not hold root back, so as root the probe must run as another user for the
    // folder to be unwritable.
    if (!kvPackagerTest::kvCanDropRootRights())
        GTEST_SKIP() << "root rights cannot be dropped here, and root writes into any folder";
    const fs::path readOnly = scratch_.path() / "temp";
    // The run as an unprivileged user copies the probe into "bin"; its pool lies beside it.
    scratch_.write("bin/msgPoolMarrow.xml", poolFile("beside"));
    // Read and search rights for all, write for none: the probe can look into the folder but
    // cannot make its own folder there.
    fs::permissions(readOnly,
                    fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read | fs::perms::group_exec |
                        fs::perms::others_read | fs::perms::others_exec);
    const std::map<std::string, std::string> lines = run(KV_MAIN_MODULE_PROBE, scratch_.path(), true);
    // Given back before the checks, so the scratch folder can be cleared even when one of them
    // fails.
    fs::permissions(readOnly, fs::perms::owner_all);
    EXPECT_EQ("0", lines.at("start"));
    EXPECT_EQ("", lines.at("log"));
    EXPECT_EQ("beside", lines.at("pool"));
    EXPECT_EQ("1", lines.at("config"));
    EXPECT_EQ("0", lines.at("stop"));
    EXPECT_TRUE(fs::is_empty(readOnly));
    EXPECT_EQ(1u, noLogFileLines()) << errorOutput_;
    // A folder that cannot be made keeps the system's text.
    const std::string userId =
        kvnPlatform::kvEffectiveUserId() == 0 ? "65534" : std::to_string(kvnPlatform::kvEffectiveUserId());
    // Taken from the C library and not written out, since the wording depends on the platform.
    const std::string denied = std::strerror(EACCES);
    // The shared folder is tried first, then the one with the user's id in its name, and each
    // refusal is listed with its reason. Equality with all of standard error also shows that
    // nothing else was printed.
    EXPECT_EQ(noLogFileLine({{readOnly / "Brenmoor", denied}, {readOnly / ("Brenmoor-" + userId), denied}}),
              errorOutput_);
}

TEST_F(kvMainModuleProbeTest, SharedAndOwnLogFoldersOfAnotherUserAreBothNamedInTheLine)
{
    // Folders owned by one user and a probe run by another take two users, which only a root run
    // that can drop its rights provides.
    if (kvnPlatform::kvEffectiveUserId() != 0 || !kvPackagerTest::kvCanDropRootRights())
        GTEST_SKIP() << "the probe must run as a user other than the folders' owner: root dropping to 65534";
    const fs::path temp = scratch_.path() / "temp";
    // Root's folders, closed to others, where the probe (run as 65534) looks for its own.
    const fs::path shared = temp / "Brenmoor";
    const fs::path own = temp / "Brenmoor-65534";
    for (const fs::path& folder : {shared, own}) {
        fs::create_directory(folder);
        fs::permissions(folder, fs::perms::owner_all);
    }
    // Open to all with the sticky bit, as a system's temporary folder usually is. The probe could
    // make entries here, so the refusal must come from the two folders themselves; the sticky bit
    // keeps it from removing or renaming them.
    fs::permissions(temp, fs::perms::all | fs::perms::sticky_bit);
    const std::map<std::string, std::string> lines = run(KV_MAIN_MODULE_PROBE, scratch_.path(), true);
    EXPECT_EQ("0", lines.at("start"));
    EXPECT_EQ("", lines.at("log"));
    EXPECT_EQ("0", lines.at("stop"));
    // The reason is the core's own wording, not a system error: the folders exist, and it is their
    // owner that rules them out.
    EXPECT_EQ(noLogFileLine({{shared, "owned by another user"}, {own, "owned by another user"}}), errorOutput_);
}

TEST_F(kvMainModuleProbeTest, ASharedLogFolderOfAnotherUserSendsTheLogToTheUsersOwn)
{
    const fs::path temp = scratch_.path() / "temp";
    const fs::path shared = temp / "Brenmoor";
    fs::create_directory(shared);
    // As root, the folder is root's own and the probe runs as another user: the machine's second
    // user. Otherwise the folder is one that every user may write into, which is not the user's alone.
    const bool asAnotherUser = kvnPlatform::kvEffectiveUserId() == 0 && kvPackagerTest::kvCanDropRootRights();
    // Closed to others when root owns it, and open to all when the test's own user does. Either
    // way the shared folder must be refused.
    fs::permissions(shared, asAnotherUser ? fs::perms::owner_all : fs::perms::all);
    fs::permissions(temp, fs::perms::all | fs::perms::sticky_bit);
    const std::map<std::string, std::string> lines = run(KV_MAIN_MODULE_PROBE, scratch_.path(), asAnotherUser);
    const std::string userId = asAnotherUser ? "65534" : std::to_string(kvnPlatform::kvEffectiveUserId());
    // The file name is the probe's with ".log" appended by concat, which would keep an extension
    // where replace_extension would drop it.
    const fs::path logFile =
        temp / ("Brenmoor-" + userId) / "log" / fs::path(KV_MAIN_MODULE_PROBE).filename().concat(".log");
    EXPECT_EQ("0", lines.at("start"));
    EXPECT_EQ(logFile.string(), lines.at("log"));
    // Falling back to the user's own folder is no failure and must not be reported on standard
    // error.
    EXPECT_EQ(0u, noLogFileLines()) << errorOutput_;
    EXPECT_NE(std::string::npos, kvPackagerTest::kvReadBytes(logFile).find("---------- CURRENT SYSTEM"));
    // The refused folder must stay untouched, without even a "log" folder left inside.
    EXPECT_TRUE(fs::is_empty(shared));
}

// Both names the core tries are links to a folder that exists and that this same user may write
// into, so being a link is the only ground for refusing them.
TEST_F(kvMainModuleProbeTest, WithoutAPlaceForTheLogFileTheStartSaysSoOnce)
{
    const fs::path temp = scratch_.path() / "temp";
    fs::create_directories(scratch_.path() / "elsewhere");
    fs::create_directory_symlink(scratch_.path() / "elsewhere", temp / "Brenmoor");
    fs::create_directory_symlink(scratch_.path() / "elsewhere",
                                 temp / ("Brenmoor-" + std::to_string(kvnPlatform::kvEffectiveUserId())));
    const std::map<std::string, std::string> lines = run(KV_MAIN_MODULE_PROBE, scratch_.path());
    EXPECT_EQ("0", lines.at("start"));
    EXPECT_EQ("", lines.at("log"));
    EXPECT_EQ("0", lines.at("stop"));
    EXPECT_EQ(1u, noLogFileLines()) << errorOutput_;
    EXPECT_EQ(noLogFileLine({{temp / "Brenmoor", "a link"},
                             {temp / ("Brenmoor-" + std::to_string(kvnPlatform::kvEffectiveUserId())), "a link"}}),
              errorOutput_);
    // Shows that neither link was followed: a log written through one of them would have left
    // something here.
    EXPECT_TRUE(fs::is_empty(scratch_.path() / "elsewhere"));
}

} // namespace

} // namespace KV
