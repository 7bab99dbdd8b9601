// What tree walks need to know about entries beyond their status: links, and one entry under two names.
#pragma once

#include <string>

namespace KV { namespace kvnPlatform {

// True when the entry itself (trailing separators ignored) is a symbolic link, whatever it points at.
// False (last error set) when it cannot be queried, and false for every other kind of entry.
bool kvIsLink(const std::wstring& path);

// True when both paths exist and name the same file or folder (links followed).
bool kvIsSameEntry(const std::wstring& firstPath, const std::wstring& secondPath);

} }
