// kvcExportConfiguration and the platform and target name tables.
#include "packager/kvExportConfiguration.h"

#include "Base/kvStringTools.h"
#include "packager/kvFileItem.h"

namespace KV {

// Keeps the two tables of known names and the lookups over them, which ignore case, and cuts a
// name attribute into the tokens that are looked up. The parameter file reader splits a name
// first, then tries each token as a platform and after that as a target.
const std::vector<std::string> kvPlatformNames = {"windows", "macOSX", "android", "iPhoneOS", "All Platforms"};
const std::vector<std::string> kvTargetNames = {"Hearth", "handheld"};

namespace {

bool kvListHolds(const std::vector<std::string>& list, const std::string& name)
{
    // A request value that is still empty must not match, even if the list held an empty entry.
    if (name.empty())
        return false;
    for (const std::string& entry : list) {
        if (kvEqualsNoCase(entry, name))
            return true;
    }
    return false;
}

} // namespace

bool kvcExportConfiguration::containsTarget(const std::string& target) const
{
    return kvListHolds(targets_, target);
}

bool kvcExportConfiguration::containsPlatform(const std::string& platform) const
{
    return kvListHolds(platforms_, platform);
}

void kvcExportConfiguration::reset()
{
    *this = kvcExportConfiguration();
}

bool kvIsNameInList(const std::string& name, const std::vector<std::string>& table)
{
    // kvToUpper changes its argument in place, so the comparison works on copies and the table
    // stays as it is.
    std::string upperName = name;
    kvToUpper(upperName);
    for (const std::string& entry : table) {
        std::string upperEntry = entry;
        kvToUpper(upperEntry);
        if (upperEntry == upperName)
            return true;
    }
    return false;
}

std::vector<std::string> kvSplitConfigurationName(const std::string& name)
{
    std::vector<std::string> tokens;
    std::string::size_type start = 0;
    // For "windows|Hearth|" the bars are at 7 and 14, so start goes 0, 8, 15; 15 is the length and
    // the loop ends without an empty token. Two bars in a row do give an empty token between them.
    while (start < name.size()) {
        const std::string::size_type bar = name.find('|', start);
        if (bar == std::string::npos) {
            tokens.push_back(name.substr(start));
            break;
        }
        tokens.push_back(name.substr(start, bar - start));
        start = bar + 1;
    }
    return tokens;
}

} // namespace KV
