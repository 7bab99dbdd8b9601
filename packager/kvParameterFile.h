// Reader of the scenario's XML parameter file: chooses the configuration and lists the scenario files.
#pragma once

#include "packager/kvFileItem.h"

#include <string>
#include <vector>

namespace KV {

// Reads the parameter file at path (absolute). Platform and target are the requested ones; each is filled
// from the file while it is empty, and stays filled also when the read fails. The file's items are appended
// in document order, and only when the read succeeds. Messages go to standard output.
bool kvReadParameters(const std::wstring& path, std::string& platform, std::string& target,
                      std::vector<kvcFileItem>& items);

} // namespace KV
