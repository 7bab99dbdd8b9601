// Debug help: symbolic stack traces for the core. Walks the calling thread's stack into return
// addresses and turns an address into module, symbol, offset, source file and line.
// Not for concurrent use: one thread at a time (typically the one reporting a failure).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/kvPlatformDebugHelp.h"

namespace KV {

// One resolved address.
struct kvcStackFrameInfo {
    int line = 0; // -1 when the address has no line information
    std::uint64_t displacement = 0; // offset of the address from the start of its symbol
    std::string symbol; // demangled
    std::string sourceFile; // file-name part of the source path
    std::string module; // file-name part of the module's path
};

// Return addresses, innermost first.
typedef std::vector<std::uint64_t> kvcStackTrace;

// Where the functions come from; tests hand in a source that leaves a slot empty.
typedef bool (*kvDebugHelpSource)(kvnPlatform::kvDebugHelpFunctions& functions);

class kvcDebugHelp {
public:
    // The walk stops after this many frames.
    static constexpr int maxFrames = 128;

    explicit kvcDebugHelp(kvDebugHelpSource source = kvnPlatform::kvLoadDebugHelpFunctions);
    ~kvcDebugHelp();
    kvcDebugHelp(const kvcDebugHelp&) = delete;
    kvcDebugHelp& operator=(const kvcDebugHelp&) = delete;

    // 0; -1 when a function is missing (those found stay); -2 when the source gives nothing.
    // Both ways of loading take the libraries the core is linked with.
    int loadDebugHelp(bool searchPath);
    // Releases the symbol handler and empties every slot.
    void unloadDebugHelp();
    // Loads (from the program's folder, then the search path) and starts the symbol handler.
    // 0, the load's error, or -2 when the symbol handler cannot start (then unloaded).
    int initDebugHelp();

    // The return addresses of the caller's stack, the caller's own first, after skipping
    // framesToSkip of them. 0.
    int captureStackTrace(kvcStackTrace& trace, int framesToSkip);
    // 0, or -2 when no symbol holds the address (info unchanged).
    int resolveStackFrame(kvcStackFrameInfo& info, std::uint64_t address);
    // Appends "0x0000ABCD - module, symbol + 0x1f : file.cpp(42)", or without the source part when
    // the address has no line, or "0x0000ABCD - Unknown".
    void formatStackFrame(std::uint64_t address, std::string& text);

    kvnPlatform::kvDebugHelpFunctions functions_;

private:
    kvDebugHelpSource source_;
    kvnPlatform::kvSymbolSession* session_ = nullptr;
    bool loaded_ = false;
};

} // namespace KV
