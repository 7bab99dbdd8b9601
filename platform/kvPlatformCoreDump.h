// The dump beside a crash report: an ELF core file of the faulting thread that gdb loads with
// the program ("gdb program core"), written from inside the signal handler.
#pragma once

#include "platform/kvPlatformCrash.h"

namespace KV {
namespace kvnPlatform {

// Writes the thread's registers, its stack above the stack pointer (also when an overflow left
// the pointer below the stack's mapping), the process's auxiliary vector and mapped files, and
// the contents of its small data mappings; code and read-only data are left to the debugger to
// read from the files. Signal-safe. False when a write failed.
bool kvWriteCoreDump(int handle, const kvCrashContext& context, const kvcMappingTable& mappings,
                     const char* programName);

} // namespace kvnPlatform
} // namespace KV
