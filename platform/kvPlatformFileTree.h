// What tree walks need to know about entries beyond their status: links, and one entry under two names.
#pragma once

#include <cstdint>
#include <string>

namespace KV { namespace kvnPlatform {

// True when the entry itself (trailing separators ignored) is a symbolic link, whatever it points at.
// False (last error set) when it cannot be queried, and false for every other kind of entry.
bool kvIsLink(const std::wstring& path);

// True when both paths exist and name the same file or folder (links followed).
bool kvIsSameEntry(const std::wstring& firstPath, const std::wstring& secondPath);

// What tells one file or folder from every other while it exists: its device and its number there.
struct kvEntryIdentity {
    std::uint64_t device = 0;
    std::uint64_t number = 0;
    bool operator<(const kvEntryIdentity& other) const
    {
        return device != other.device ? device < other.device : number < other.number;
    }
    bool operator==(const kvEntryIdentity& other) const { return device == other.device && number == other.number; }
};

// The identity of the entry at path. Links on the way are followed; a link in last place is followed
// only when followLastLink is set (else the link itself is identified). False (last error set) when
// the entry cannot be queried.
bool kvGetEntryIdentity(const std::wstring& path, bool followLastLink, kvEntryIdentity& identity);

// The path with every link on it resolved, "." and ".." taken where the links really lead; the entry
// must exist. False (last error set) otherwise.
bool kvResolveLinks(const std::wstring& path, std::wstring& resolvedPath);

} }
