// Scenario folder walk: the files under the input scenario folder, by path relative to it.
#pragma once

#include <string>
#include <vector>

namespace KV {

// Appends the path of every file under folder, relative to it, depth first in the system's order.
// Links to folders are neither listed nor descended into. A folder that cannot be listed is named in an
// "ERROR : " line and fails the walk; on failure the whole list is emptied.
bool kvCollectScenarioFiles(const std::wstring& folder, bool recursive, std::vector<std::wstring>& paths);

// Lists one folder whose files are named prefix joined with their name; descends when recursive.
bool kvCollectScenarioFilesIn(const std::wstring& folder, const std::wstring& prefix, bool recursive,
                              std::vector<std::wstring>& paths);

} // namespace KV
