// Scenario folder walk: the files under the input scenario folder, by path relative to it.
#pragma once

#include <string>
#include <vector>

namespace KV {

// Appends the path of every file under folder, relative to it, depth first in the system's order.
// Links to folders are neither listed nor descended into. A folder that cannot be listed is named in an
// "ERROR : " line and fails the walk; on failure the whole list is emptied. skippedFolder (when not empty)
// is left out with everything under it: the output folder, so that no run packages an earlier output.
bool kvCollectScenarioFiles(const std::wstring& folder, bool recursive, std::vector<std::wstring>& paths,
                            const std::wstring& skippedFolder = std::wstring());

// Lists one folder whose files are named prefix joined with their name; descends when recursive.
bool kvCollectScenarioFilesIn(const std::wstring& folder, const std::wstring& prefix, bool recursive,
                              std::vector<std::wstring>& paths, const std::wstring& skippedFolder = std::wstring());

} // namespace KV
