// The argument store, its option lookups and the log filter option.
#include "Base/kvArguments.h"

#include <cstdint>

#include "Base/kvStringTools.h"
#include "Log/kvLog.h"

namespace KV {

namespace {

// The first element equal to the option, or the end.
std::vector<std::string>::const_iterator kvFindArgument(const std::vector<std::string>& arguments,
                                                        const std::string& option, bool ignoreCase)
{
    // The exact search compares the stored strings directly; the copies further down are needed
    // just for folding.
    if (!ignoreCase) {
        for (auto element = arguments.begin(); element != arguments.end(); ++element)
            if (*element == option)
                return element;
        return arguments.end();
    }
    // The option is folded once and each element in a copy, so the store keeps the spelling it was
    // filled with.
    std::string foldedOption = option;
    kvToLower(foldedOption);
    for (auto element = arguments.begin(); element != arguments.end(); ++element) {
        std::string foldedElement = *element;
        kvToLower(foldedElement);
        if (foldedElement == foldedOption)
            return element;
    }
    return arguments.end();
}

// An unknown letter gives 0, which adds nothing to the mask. Capitals are unknown here: "ew"
// selects error and warning, "EW" nothing.
std::uint32_t kvLevelOfFilterLetter(char letter)
{
    switch (letter) {
    case 'c':
        return kvLogLevelCritical;
    case 'd':
        return kvLogLevelDebug;
    case 'e':
        return kvLogLevelError;
    case 'i':
        return kvLogLevelInfo;
    case 't':
        return kvLogLevelTrace;
    case 'w':
        return kvLogLevelWarning;
    default:
        return 0;
    }
}

} // namespace

std::vector<std::string>& kvGetArguments()
{
    // Built on the first call, so code running during static initialisation can use the store too.
    static std::vector<std::string> theArguments;
    return theArguments;
}

bool kvHasArgument(const std::string& option, bool ignoreCase)
{
    const std::vector<std::string>& arguments = kvGetArguments();
    return kvFindArgument(arguments, option, ignoreCase) != arguments.end();
}

int kvGetArgumentValue(const std::string& option, std::string& value, bool ignoreCase)
{
    const std::vector<std::string>& arguments = kvGetArguments();
    const auto found = kvFindArgument(arguments, option, ignoreCase);
    // The second test catches an option that is the last element; reading past it would
    // dereference the end.
    if (found == arguments.end() || found + 1 == arguments.end())
        return -11;
    value = *(found + 1);
    return 0;
}

void parseLogFilter(const std::string& value)
{
    if (value == "disable" || value == "DISABLE") {
        kvLogLevelMask = 0;
        return;
    }
    if (value == "enable" || value == "ENABLE") {
        kvLogLevelMask = 0xFFFFFFFFu;
        return;
    }
    std::uint32_t mask = 0;
    for (const char letter : value)
        mask |= kvLevelOfFilterLetter(letter);
    kvLogLevelMask = mask;
}

void kvApplyLogFilterArguments()
{
    const std::vector<std::string>& arguments = kvGetArguments();
    // Written as index + 1 < size() because size() - 1 would wrap round for an empty store.
    for (std::size_t index = 1; index + 1 < arguments.size(); ++index) {
        if (arguments[index] == "-logfilter") {
            parseLogFilter(arguments[index + 1]);
            // Steps over the value, so a value that itself reads "-logfilter" is not taken for
            // another option.
            ++index;
        }
    }
}

} // namespace KV
