// Command line of the scenario packager.
#include "packager/kvCommandLine.h"

#include "platform/kvPlatformPath.h"

#include <cstdio>
#include <cstring>

namespace KV {

namespace {

// Turns the argument array into a run request in a fixed order: a lone version switch, the
// argument count, the two positional names, then the switches. Values gather in a local request
// that is copied out at the end, so an error leaves the caller's request untouched.
const char* const kvUsageText =
    "Bad arguments.\n"
    "Command arguments are:\n"
    "\tparameters.xml: XML configuration filename.\n"
    "\tout_foldername (optional when no switch follows it): the folder where the output scenario, with its "
    "encrypted files, is written.\n"
    "\t-t target (optional): chooses the target of the configuration.\n"
    "\t-p platformName (optional): chooses the platform of the configuration.\n";

// "-t" and "-p" are recognised whatever their case.
bool kvIsSwitch(const char* argument, char letter)
{
    // Each test guards the next: an empty string or a lone "-" fails before anything past its
    // terminator is read. For 't' the sum gives 'T'.
    return argument[0] == '-' && (argument[1] == letter || argument[1] == letter - 'a' + 'A') && argument[2] == '\0';
}

} // namespace

kvCommandLineOutcome kvReadCommandLine(int argc, const char* const* argv, kvcRunRequest& request)
{
    const int count = argc - 1;
    if (count == 1 && (std::strcmp(argv[1], "-v") == 0 || std::strcmp(argv[1], "--version") == 0)) {
        std::printf("%d.%d.%d\n", kvPackagerVersionMajor, kvPackagerVersionMinor, kvPackagerVersionBuild);
        return kvCommandLineOutcome::versionRequest;
    }
    if (count < 1) {
        std::printf("ERROR : Bad parameters count, expected at least %d, got %d.", 1, count < 0 ? 0 : count);
        std::printf("ERROR : %s\n\n", kvUsageText);
        return kvCommandLineOutcome::countError;
    }

    kvcRunRequest parsed;
    parsed.parameterFile = argv[1];
    if (count >= 2) {
        parsed.outputFolder = argv[2];
        // An empty name has no folder to stand for; taking the current folder would write where nobody asked.
        if (parsed.outputFolder.empty()) {
            std::printf("ERROR : Bad arguments, the output folder name is empty.\n");
            return kvCommandLineOutcome::badCommandLine;
        }
        // back() needs a non-empty string, which the check above ensures.
        if (kvnPlatform::kvIsPathSeparator(parsed.outputFolder.back()))
            parsed.outputFolder.pop_back();
        parsed.outputGiven = true;
    }
    // The second argument is taken as the folder even when it looks like a switch: with "a.xml -t
    // x" the folder is "-t" and no target is set. Other unknown arguments are skipped.
    for (int index = 3; index <= count; ++index) {
        const char* argument = argv[index];
        const bool isTarget = kvIsSwitch(argument, 't');
        if (!isTarget && !kvIsSwitch(argument, 'p'))
            continue;
        if (index == count) {
            std::printf("ERROR : Bad arguments, the switch %s expects a value after it.\n", argument);
            return kvCommandLineOutcome::badCommandLine;
        }
        // The value is consumed unexamined, so "-t -p" sets the target to "-p"; a repeated switch
        // overwrites the earlier value.
        ++index;
        (isTarget ? parsed.target : parsed.platform) = argv[index];
    }
    request = parsed;
    return kvCommandLineOutcome::runRequest;
}

} // namespace KV
