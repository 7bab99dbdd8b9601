// kvcExportConfiguration: the configuration of the parameter file being examined, and the platform and
// target name tables that classify the tokens of its name.
#pragma once

#include <string>
#include <vector>

namespace KV {

class kvcExportConfiguration {
public:
    std::string name_;                   // the whole name attribute
    std::vector<std::string> targets_;
    std::vector<std::string> platforms_;
    std::string encryption_ = "none";
    std::string compress_ = "none";

    // True when the list holds the name, compared without regard to case; an empty name never matches.
    bool containsTarget(const std::string& target) const;
    bool containsPlatform(const std::string& platform) const;
    // Back to the state of a configuration not yet read.
    void reset();
};

extern const std::vector<std::string> kvPlatformNames; // "windows", "macOSX", "android", "iPhoneOS", "All Platforms"
extern const std::vector<std::string> kvTargetNames;   // "Hearth", "handheld"

// True when the table holds the name, compared without regard to case.
bool kvIsNameInList(const std::string& name, const std::vector<std::string>& table);

// Splits a name attribute at each "|"; a "|" at the very end adds no empty token.
std::vector<std::string> kvSplitConfigurationName(const std::string& name);

} // namespace KV
