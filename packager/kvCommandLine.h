// Command line of the scenario packager: the version request, the usage text and the run request.
#pragma once

#include <string>

namespace KV {

// Version printed by "-v" and "--version".
constexpr int kvPackagerVersionMajor = 3;
constexpr int kvPackagerVersionMinor = 25;
constexpr int kvPackagerVersionBuild = 24177;

// What the arguments ask for.
enum class kvCommandLineOutcome {
    versionRequest, // the version line was printed; the run ends with 0
    countError,     // no argument: the count error and the usage were printed; the run ends with -1
    badCommandLine, // an "ERROR : " line was printed; the run ends with -1
    runRequest      // the request is filled; the run goes on
};

// The run that the arguments ask for.
struct kvcRunRequest {
    std::string parameterFile; // the first argument, unchanged
    std::string outputFolder;  // the second argument without one trailing separator; empty without it
    bool outputGiven = false;  // true when a second argument exists
    std::string target;        // the value of the last "-t"; empty when none
    std::string platform;      // the value of the last "-p"; empty when none
};

// Reads the arguments as main receives them (argv[0] is the program and is not counted), prints the
// version line, the count error with the usage, or the bad command line error to standard output,
// and fills the request only for a run request.
kvCommandLineOutcome kvReadCommandLine(int argc, const char* const* argv, kvcRunRequest& request);

} // namespace KV
