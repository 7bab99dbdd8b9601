// Stack walks and symbols of the running process: the compiler run time's unwinder (the one C++
// exceptions already use) and elfutils' libdw for symbols, source files and lines. Reached through
// a table of functions, so that a caller can tell a missing one and a test can empty one.
#pragma once

#include <cstdint>
#include <string>

namespace KV {
namespace kvnPlatform {

// The symbol handler's state for the process; opaque to callers.
struct kvSymbolSession;

struct kvDebugHelpFunctions {
    // The modules mapped now; nullptr (last error set) on failure.
    kvSymbolSession* (*openSymbols)() = nullptr;
    void (*closeSymbols)(kvSymbolSession* session) = nullptr;
    // Return addresses of the calling thread, innermost first, starting with the caller of
    // walkStack; at most capacity of them. The number stored.
    int (*walkStack)(std::uint64_t* addresses, int capacity) = nullptr;
    // The demangled name of the symbol holding the address, without a version suffix ("@@GLIBC_2.34"),
    // and the address's offset into it.
    bool (*symbolFromAddress)(kvSymbolSession* session, std::uint64_t address, std::string& name,
                              std::uint64_t& displacement) = nullptr;
    // The source file's path and line of the address, from the debugging information.
    bool (*lineFromAddress)(kvSymbolSession* session, std::uint64_t address, std::string& file, int& line) = nullptr;
    // The path of the module holding the address.
    bool (*moduleFromAddress)(kvSymbolSession* session, std::uint64_t address, std::string& path) = nullptr;
};

// Fills every slot from the libraries the core is linked with; true.
bool kvLoadDebugHelpFunctions(kvDebugHelpFunctions& functions);

} // namespace kvnPlatform
} // namespace KV
