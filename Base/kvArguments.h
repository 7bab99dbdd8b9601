// The process-wide store of command-line arguments and the "-logfilter" option it carries.
// The program fills the store (its own name first) before the core starts; the core only reads it.
#pragma once

#include <string>
#include <vector>

namespace KV {

// The store itself, empty at process start.
std::vector<std::string>& kvGetArguments();

// True when some element (the program's name included) equals the option; with ignoreCase both
// are compared with A-Z and a-z folded.
bool kvHasArgument(const std::string& option, bool ignoreCase);

// The element after the first one equal to the option, as stored: 0. -11 when the option is
// missing or last; value is then unchanged.
int kvGetArgumentValue(const std::string& option, std::string& value, bool ignoreCase);

// Sets the level mask from a filter value: "disable"/"DISABLE" none, "enable"/"ENABLE" every
// level, otherwise the levels of the letters c, d, e, i, t and w it holds.
void parseLogFilter(const std::string& value);

// Applies every "-logfilter <value>" of the store after the program's name, in order, so the
// last one decides; run by the log manager before it creates its listeners.
void kvApplyLogFilterArguments();

} // namespace KV
