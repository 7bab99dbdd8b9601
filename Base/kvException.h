// Crash reports: on a fatal signal or an uncaught exception, a text log of the fault, the
// machine, the registers and the loaded modules, and an ELF core of the faulting thread beside
// it. Everything the handler needs is computed when reporting starts; the handler itself
// allocates nothing, takes no lock and writes through the signal-safe formatter.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/kvPlatformCrash.h"

namespace KV {

typedef kvnPlatform::kvCrashContext kvcCrashContext;

// The exception code a crash kind is reported under, and the text of a code.
std::uint32_t kvExceptionCodeOf(kvnPlatform::kvCrashKind kind);
// "an Access Violation", ...; "an Unknown exception type" for a code without an entry.
const char* kvExceptionText(std::uint32_t code);

// A memory amount in MiB, rounded up, in 64 bits (the machine may hold more than 4 GiB).
std::uint64_t kvMebibytesRoundedUp(std::uint64_t bytes);

// "month/day/year hh:mm:ss" of a local time in seconds since 1970, the second rounded down to
// an even one; an empty text outside 1980-2107, which the packed date cannot hold.
void kvFormatCrashTime(std::int64_t localSeconds, char* buffer, std::size_t capacity);

class kvcExceptionManager {
public:
    // Writes a report and answers 1 for the first crash of the process; later ones answer 0.
    static int crashFilter(const kvcCrashContext& context);
    // Writes a report while no first-only report was made; answers 1.
    static int crashFilterEach(const kvcCrashContext& context);
    // Only the first call of the process writes.
    static void writeCrashReport(const kvcCrashContext& context);
    // The folder of the reports, in folder form; empty when none could be made.
    static std::wstring getCrashReportFolder();
};

// Computes the report's paths and texts and enables the dump writer. 0.
int kvInitExceptionManager();
// Disables the dump writer: reports then say "MiniDump: not available". 0.
int kvShutdownExceptionManager();

// Runs crashFilter (firstOnly) or crashFilterEach on the fatal signals and on std::terminate,
// computing the report's paths and texts first. 0, or -2 when the signals cannot be caught.
int kvInstallCrashFilter(bool firstOnly);
void kvRemoveCrashFilter();

// A stack overflow is reported only from a signal stack of the overflowing thread's own. The
// install gives one to the calling thread and kvcThread to the threads it starts; any other
// thread calls this first (0, or -2 when the system gives none; idempotent), and
// kvRemoveThreadCrashStack before it ends, which frees it.
int kvInstallThreadCrashStack();
void kvRemoveThreadCrashStack();

} // namespace KV
