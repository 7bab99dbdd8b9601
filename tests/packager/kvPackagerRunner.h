// Runs the built scenario-packager as a user would: arguments, standard input, working folder and
// environment given; standard output bytes and the exit code (as the shell sees it) returned.
#pragma once

#include "packager/kvPackagerTestFolder.h"

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace kvPackagerTest {

struct kvcRunResult {
    std::string output;
    std::string errorOutput;
    int exitCode = -1000;
};

// Standard input for the run: text, an input that ends at once, or a closed descriptor.
struct kvcInput {
    enum class Kind { text, ended, closed } kind = Kind::ended;
    std::string text;

    static kvcInput of(const std::string& answer) { return {Kind::text, answer}; }
    static kvcInput ended() { return {Kind::ended, std::string()}; }
    static kvcInput closed() { return {Kind::closed, std::string()}; }
};

inline std::string kvShellQuote(const std::string& text)
{
    std::string quoted = "'";
    for (char character : text) {
        if (character == '\'')
            quoted += "'\\''";
        else
            quoted += character;
    }
    return quoted + "'";
}

// A copy of the executable that any user can run: the checkout, and the build in it, may lie below a
// folder that only its owner can enter.
inline std::filesystem::path kvReachableCopy(const std::string& executable, const kvcTestFolder& scratch)
{
    namespace fs = std::filesystem;
    const fs::path folder = scratch.path() / "bin";
    const fs::path copy = folder / fs::path(executable).filename();
    const fs::perms everyoneEnters = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                     fs::perms::others_read | fs::perms::others_exec;
    fs::create_directories(folder);
    fs::copy_file(executable, copy, fs::copy_options::overwrite_existing);
    fs::permissions(scratch.path(), everyoneEnters);
    fs::permissions(folder, everyoneEnters);
    fs::permissions(copy, everyoneEnters);
    return copy;
}

// True when a run can meet folder rights: not root, or root able to drop to nobody.
inline bool kvCanDropRootRights()
{
    return std::system("[ \"$(id -u)\" -ne 0 ] || setpriv --reuid=65534 --regid=65534 --clear-groups true") == 0;
}

// Runs the executable in workingFolder; scratch receives the captured streams.
inline kvcRunResult kvRunExecutable(const std::string& executable, const std::vector<std::string>& arguments,
                                    const kvcInput& input, const std::filesystem::path& workingFolder,
                                    const std::map<std::string, std::string>& environment,
                                    const kvcTestFolder& scratch, bool unprivileged = false,
                                    const std::string& shellLimits = std::string())
{
    const std::filesystem::path inputFile = scratch.write("run/stdin.txt", input.text);
    const std::filesystem::path outputFile = scratch.path() / "run/stdout.txt";
    const std::filesystem::path errorFile = scratch.path() / "run/stderr.txt";
    const std::filesystem::path codeFile = scratch.path() / "run/exit.txt";

    std::string command = "cd " + kvShellQuote(workingFolder.string()) + " && ";
    // Shell commands that set limits for the run (ulimit, trap), each ended by "&& ".
    command += shellLimits;
    // Folder rights do not hold for root, so a run that must meet them drops to nobody first.
    if (unprivileged)
        command += "$([ \"$(id -u)\" -eq 0 ] && echo setpriv --reuid=65534 --regid=65534 --clear-groups) ";
    command += "env -u KV_CRYPT25_PRIVATE_KEY";
    for (const auto& [name, value] : environment)
        command += " " + name + "=" + kvShellQuote(value);
    command += " " + kvShellQuote(unprivileged ? kvReachableCopy(executable, scratch).string() : executable);
    for (const std::string& argument : arguments)
        command += " " + kvShellQuote(argument);
    switch (input.kind) {
    case kvcInput::Kind::text:
        command += " < " + kvShellQuote(inputFile.string());
        break;
    case kvcInput::Kind::ended:
        command += " < /dev/null";
        break;
    case kvcInput::Kind::closed:
        command += " <&-";
        break;
    }
    command += " > " + kvShellQuote(outputFile.string()) + " 2> " + kvShellQuote(errorFile.string());
    command += "; echo $? > " + kvShellQuote(codeFile.string());

    kvcRunResult result;
    if (std::system(command.c_str()) != 0)
        return result;
    result.output = kvReadBytes(outputFile);
    result.errorOutput = kvReadBytes(errorFile);
    result.exitCode = std::atoi(kvReadBytes(codeFile).c_str());
    return result;
}

} // namespace kvPackagerTest
