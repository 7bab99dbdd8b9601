// Path text at the system boundary: native names, lexical full paths, the current folder.
#pragma once

#include <cstddef>
#include <string>

namespace KV { namespace kvnPlatform {

// Longest full path the core accepts (a 260-character buffer with its terminator).
constexpr std::size_t kvMaxFullPathLength = 259;

// The two separators every path may use: the slash and the backslash.
inline bool kvIsPathSeparator(wchar_t character) { return character == L'/' || character == L'\\'; }
inline bool kvIsPathSeparator(char character) { return character == '/' || character == '\\'; }

// Wide path to the native file name: byte for byte (wider characters become '?'),
// every backslash a slash.
std::string kvNativePath(const std::wstring& path);

// Wide text to native text byte for byte (wider characters become '?'), separators untouched; the
// first count characters when a count is given.
std::string kvNativeText(const std::wstring& text);
std::string kvNativeText(const wchar_t* text, std::size_t count);

// Native name back to wide text, byte for byte; the first count bytes when a count is given.
std::wstring kvWideFromNative(const std::string& nativeName);
std::wstring kvWideFromNative(const char* bytes, std::size_t count);

// True when the path begins with a separator: no path holds a drive here, so that is what makes a
// path absolute.
bool kvIsAbsolutePath(const std::wstring& path);

// Lexical full path: resolved against the current folder, ".", ".." and repeated separators
// collapsed, slashes only, a trailing separator kept, links not resolved, existence not needed.
// fileNamePos is where the last component starts (npos when the result ends with a separator).
// False (last error set) when the path is empty, the current folder cannot be read or the
// result has more than kvMaxFullPathLength characters; fullPath is then unchanged.
bool kvFullPath(const std::wstring& path, std::wstring& fullPath, std::size_t& fileNamePos);

// The process's current folder, without a trailing separator (except the root "/").
bool kvCurrentFolder(std::wstring& folder);

} }
