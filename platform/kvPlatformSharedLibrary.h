// Shared libraries loaded at run time: load, look up a function, the loaded file's path, free.
#pragma once

#include <string>

namespace KV { namespace kvnPlatform {

// A loaded library; null for none.
typedef void* kvLibraryHandle;

// Loads with every symbol bound at once, none of them visible to later loads. An absolute path
// is taken as it is; a relative one is taken under the executable's folder, and a bare file name
// not found there goes to the system's library search. The current folder is never searched.
// Null on failure, with the last error and kvLastLibraryError set.
kvLibraryHandle kvLoadLibrary(const std::wstring& path);

// False (last error and library error text set) when the system refuses; the handle is gone
// either way.
bool kvFreeLibrary(kvLibraryHandle library);

// The address the library exports under the name; null (last error and library error text set)
// when it exports nothing of that name.
void* kvLibraryFunction(kvLibraryHandle library, const char* name);

// Full path of the file the library was loaded from. False (last error set, path unchanged)
// when the system cannot say or the path has more than kvMaxFullPathLength characters.
bool kvLibraryPath(kvLibraryHandle library, std::wstring& path);

// The system's text for the last failed library call of this thread, taken when it failed.
std::string kvLastLibraryError();

} }
