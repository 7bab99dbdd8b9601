// A module file's version block (the resource GetFileVersionInfo returns on Windows). ELF modules
// carry none, so the Linux source always answers that there is no block. Tests replace the source
// through kvSetFileVersionBlockSource to hand in blocks of their own.
#pragma once

#include <functional>
#include <string>

namespace KV { namespace kvnPlatform {

// True with the whole block; false when the module has none.
using kvFileVersionBlockSource = std::function<bool(const std::string& modulePath, std::string& block)>;

// Replaces the source (an empty function restores the default) and returns the previous one.
kvFileVersionBlockSource kvSetFileVersionBlockSource(kvFileVersionBlockSource source);

bool kvReadFileVersionBlock(const std::string& modulePath, std::string& block);

} }
