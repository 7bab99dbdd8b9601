// Debug help on Linux. The walk is _Unwind_Backtrace of libgcc_s, which both compilers and the
// sanitizers' run times already use; symbols come from libdw's view of /proc/self/maps.
#include "platform/kvPlatformDebugHelp.h"

#include "platform/kvPlatformError.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <cxxabi.h>
#include <elfutils/libdw.h>
#include <elfutils/libdwfl.h>
#include <unistd.h>
#include <unwind.h>

namespace KV {
namespace kvnPlatform {

// Walks the calling thread's stack and turns addresses into symbol names, source lines and module
// paths, handed out as a table of functions. The walk needs no session; the three lookups share
// one, which must stay open while they run. A session knows the modules mapped when it was opened,
// so code loaded later is not found until a new one is opened.
struct kvSymbolSession {
    Dwfl* dwfl = nullptr;
};

namespace {

// libdwfl keeps a pointer to this table, so it must outlive each session. The last null selects
// the default search path for separate debug files.
const Dwfl_Callbacks procCallbacks = {
    dwfl_linux_proc_find_elf,
    dwfl_standard_find_debuginfo,
    nullptr,
    nullptr,
};

kvSymbolSession* openSymbols()
{
    Dwfl* dwfl = dwfl_begin(&procCallbacks);
    if (dwfl == nullptr) {
        kvSetLastError(ENOMEM);
        return nullptr;
    }
    const int reportError = dwfl_linux_proc_report(dwfl, getpid());
    if (reportError != 0 || dwfl_report_end(dwfl, nullptr, nullptr) != 0) {
        // A positive result is an errno value and is kept. A negative one, or a failed
        // dwfl_report_end after a result of 0, becomes EIO.
        kvSetLastError(reportError > 0 ? reportError : EIO);
        dwfl_end(dwfl);
        return nullptr;
    }
    kvSymbolSession* session = new kvSymbolSession;
    session->dwfl = dwfl;
    return session;
}

void closeSymbols(kvSymbolSession* session)
{
    if (session == nullptr)
        return;
    dwfl_end(session->dwfl);
    delete session;
}

struct WalkState {
    std::uint64_t* addresses;
    int capacity;
    int count;
};

// Called by the unwinder once per frame; a result other than _URC_NO_REASON ends the walk. The
// capacity test comes before the store, so the buffer cannot overrun.
_Unwind_Reason_Code collectFrame(_Unwind_Context* context, void* argument)
{
    WalkState& state = *static_cast<WalkState*>(argument);
    if (state.count >= state.capacity)
        return _URC_END_OF_STACK;
    const std::uint64_t address = _Unwind_GetIP(context);
    if (address == 0)
        return _URC_END_OF_STACK;
    state.addresses[state.count++] = address;
    return _URC_NO_REASON;
}

// Must stay out of line: the skip of one frame relies on this function having a frame of its own.
__attribute__((noinline)) int walkStack(std::uint64_t* addresses, int capacity)
{
    // One more than asked: the first frame the unwinder reports is this function's own.
    static constexpr int ownFrames = 1;
    std::uint64_t collected[257];
    // The buffer holds 256 callers and the own frame. A capacity of 10 collects up to 11 and
    // stores 10; a capacity of 1000 still yields at most 256.
    const int wanted = capacity + ownFrames < 257 ? capacity + ownFrames : 257;
    WalkState state {collected, wanted, 0};
    _Unwind_Backtrace(collectFrame, &state);
    int stored = 0;
    for (int index = ownFrames; index < state.count && stored < capacity; ++index)
        addresses[stored++] = collected[index];
    return stored;
}

Dwfl_Module* moduleOf(kvSymbolSession* session, std::uint64_t address)
{
    // A null session gives a null module, so the lookups answer false after a failed open.
    return session != nullptr ? dwfl_addrmodule(session->dwfl, static_cast<Dwarf_Addr>(address)) : nullptr;
}

bool symbolFromAddress(kvSymbolSession* session, std::uint64_t address, std::string& name, std::uint64_t& displacement)
{
    Dwfl_Module* module = moduleOf(session, address);
    if (module == nullptr)
        return false;
    GElf_Off offset = 0;
    GElf_Sym symbol;
    const char* found =
        dwfl_module_addrinfo(module, static_cast<GElf_Addr>(address), &offset, &symbol, nullptr, nullptr, nullptr);
    if (found == nullptr)
        return false;
    // Symbol tables name versioned symbols "name@VERSION" or "name@@VERSION"; mangled names hold
    // no '@', so the name ends at the first one.
    const std::string undecorated(found, std::strcspn(found, "@"));
    int status = 0;
    char* demangled = abi::__cxa_demangle(undecorated.c_str(), nullptr, nullptr, &status);
    name = status == 0 && demangled != nullptr ? demangled : undecorated;
    std::free(demangled);
    displacement = offset;
    return true;
}

// Tries libdwfl's address lookup first and scans the units only when that finds no line. The
// outputs are written only on success.
bool lineFromAddress(kvSymbolSession* session, std::uint64_t address, std::string& file, int& line)
{
    Dwfl_Module* module = moduleOf(session, address);
    if (module == nullptr)
        return false;
    Dwfl_Line* found = dwfl_module_getsrc(module, static_cast<Dwarf_Addr>(address));
    if (found != nullptr) {
        int lineNumber = 0;
        const char* source = dwfl_lineinfo(found, nullptr, &lineNumber, nullptr, nullptr, nullptr);
        if (source == nullptr)
            return false;
        file = source;
        line = lineNumber;
        return true;
    }
    // clang writes no address table of its units (.debug_aranges), which the lookup above
    // relies on: ask each unit whether it covers the address.
    Dwarf_Addr bias = 0;
    for (Dwarf_Die* unit = dwfl_module_nextcu(module, nullptr, &bias); unit != nullptr;
         unit = dwfl_module_nextcu(module, unit, &bias)) {
        // Units use the addresses of the debugging information, not those of the mapping. With a
        // bias of 0x7f0000000000, address 0x7f0000001234 becomes 0x1234.
        const Dwarf_Addr unitAddress = static_cast<Dwarf_Addr>(address) - bias;
        // Both 0 (not covered) and -1 (error) move on to the next unit; the first unit that covers
        // the address decides the result.
        if (dwarf_haspc(unit, unitAddress) != 1)
            continue;
        Dwarf_Line* unitLine = dwarf_getsrc_die(unit, unitAddress);
        int lineNumber = 0;
        const char* source = unitLine != nullptr ? dwarf_linesrc(unitLine, nullptr, nullptr) : nullptr;
        if (source == nullptr || dwarf_lineno(unitLine, &lineNumber) != 0)
            return false;
        file = source;
        line = lineNumber;
        return true;
    }
    return false;
}

bool moduleFromAddress(kvSymbolSession* session, std::uint64_t address, std::string& path)
{
    Dwfl_Module* module = moduleOf(session, address);
    if (module == nullptr)
        return false;
    const char* name = dwfl_module_info(module, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    if (name == nullptr)
        return false;
    // The name belongs to libdwfl; the copy stays valid after the session is closed.
    path = name;
    return true;
}

} // namespace

bool kvLoadDebugHelpFunctions(kvDebugHelpFunctions& functions)
{
    functions.openSymbols = openSymbols;
    functions.closeSymbols = closeSymbols;
    functions.walkStack = walkStack;
    functions.symbolFromAddress = symbolFromAddress;
    functions.lineFromAddress = lineFromAddress;
    functions.moduleFromAddress = moduleFromAddress;
    return true;
}

} // namespace kvnPlatform
} // namespace KV
