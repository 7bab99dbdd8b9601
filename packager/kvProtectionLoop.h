// Per-file protection loop: checks the scenario's files and mirrors them into the output folder,
// encrypting those marked "encrypted".
#pragma once

#include "packager/kvFileItem.h"

#include <string>
#include <vector>

namespace KV {

// Registers the packager's encrypting crypt method, then processes the items in order. Without an output
// folder it only checks that the files exist. Asks on standard input when a relative file is missing.
// True when every step for every item succeeded.
bool kvProcessScenarioFiles(const std::wstring& inputFolder, const std::wstring& outputFolder, bool outputGiven,
                            const std::vector<kvcFileItem>& items);

} // namespace KV
