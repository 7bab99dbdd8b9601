// The file-name filter list: fragments of file names (mostly extensions) whose files are never encrypted.
#pragma once

#include <string>
#include <vector>

namespace KV {

// The 22 entries in their fixed order; built before main and never changed.
const std::vector<std::wstring>& kvGetFileNameFilterList();
// True when the path contains an entry anywhere (a substring test). Without caseSensitive both sides are
// compared with the letters a to z upper-cased; every other character stays as it is.
bool kvPathContainsListed(const std::wstring& path, bool caseSensitive);
bool kvIsFilteredPath(const std::wstring& path, bool caseSensitive);

} // namespace KV
