// The start-up report. The build block comes from one table of compile-time facts, true for the
// build that prints it.
#include "Base/kvStartupReport.h"

#include "Log/kvLog.h"
#include "System/kvSystem.h"
#include "System/kvThread.h"
#include "System/kvTimer.h"

namespace KV {

namespace {

// Readies the system layer, then prints what was built and what it runs on. Preprocessor tests
// pick the compiler, processor, byte order and configuration texts, and buildLines joins them with
// fixed texts into label and value pairs. kvStartSystem brings up timer and threads, fills the
// caller's record, and only then prints the table and the record.
#define KV_STRINGIFY_TEXT(text) #text
// Two steps are needed because # does not expand its operand: KV_STRINGIFY(__GNUC__) yields the
// version number, while KV_STRINGIFY_TEXT alone would yield the text "__GNUC__".
#define KV_STRINGIFY(text) KV_STRINGIFY_TEXT(text)

#if defined(__clang__)
// Clang is tested first because it defines __GNUC__ too and would otherwise be reported as GCC.
constexpr const char* compilerText = "Clang (" KV_STRINGIFY(__clang_major__) "." KV_STRINGIFY(
    __clang_minor__) "." KV_STRINGIFY(__clang_patchlevel__) ")";
#elif defined(__GNUC__)
constexpr const char* compilerText =
    "GCC (" KV_STRINGIFY(__GNUC__) "." KV_STRINGIFY(__GNUC_MINOR__) "." KV_STRINGIFY(__GNUC_PATCHLEVEL__) ")";
#else
constexpr const char* compilerText = "unknown (0)";
#endif

#if defined(__x86_64__)
// The escaped quotes are part of the value, so the report shows this text in quotes and the plain
// name without.
constexpr const char* processorMacro = "\"KV_PROC_X86_64\"";
constexpr const char* processorName = "X86_64";
#elif defined(__aarch64__)
constexpr const char* processorMacro = "\"KV_PROC_ARM64\"";
constexpr const char* processorName = "ARM64";
#else
constexpr const char* processorMacro = "\"KV_PROC_UNKNOWN\"";
constexpr const char* processorName = "UNKNOWN";
#endif

#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
constexpr const char* byteOrder = "BIG ENDIAN";
#else
// Also chosen when the compiler does not define __BYTE_ORDER__.
constexpr const char* byteOrder = "LITTLE ENDIAN";
#endif

#if defined(NDEBUG)
constexpr const char* configurationName = "Release";
#else
constexpr const char* configurationName = "Debug";
#endif

// One printed line. The value follows the label directly, so the label carries its own colon and
// spacing, and an empty value prints the label alone.
struct BuildLine {
    const char* label;
    const char* value;
};

// Each label's colon stands in the column of the others'.
const BuildLine buildLines[] = {
    {"---------- CURRENT CONFIGURATION ----------", ""},
    {"Core Version       : ", "3.25.24177"},
    {"Varnis SDK        : ", "100"},
    {"Varnis SDK Name   : ", "\"Varnis SDK\""},
    {"Company name       : ", "\"Brenmoor\""},
    {"Compiler           : ", compilerText},
    // glibc and libstdc++ as shared libraries, threads on.
    {"Runtime Library    : ", "Multithreaded shared"},
    {"Target             : ", "\"KV_TARGET_LINUX\""},
    {"Target             : ", "Linux"},
    {"Processor          : ", processorMacro},
    {"Processor          : ", processorName},
    {"API                : ", "POSIX"},
    {"WCHAR_T            : ", "BUILT IN"},
    {"WCHAR_T            : ", sizeof(wchar_t) == 4 ? "UTF32" : "UTF16"},
    {"Byte order         : ", byteOrder},
    {"NB BITS            : ", sizeof(void*) == 8 ? "64" : "32"},
    {"Configuration      : ", configurationName},
    // The core is a static library.
    {"Static             : ", "On"},
    {"Breakpoint         : ", "{raise(SIGTRAP)}"},
    // One calling convention on this system: no keyword for either.
    {"KV_CDECL           : ", ""},
    {"KV_STDCALL         : ", ""},
    {"KV_EXPORT          : ", "__attribute__((visibility(\"default\")))"},
    {"KV_PLUGIN_EXPORT   : ", "extern \"C\" __attribute__((visibility(\"default\")))"},
    {"KV_MODULE_EXPORT   : ", ""},
    {"KV_MODULE_IMPORT   : ", ""},
};

} // namespace

void kvPrintBuildConfiguration()
{
    for (const BuildLine& line : buildLines)
        KV_PRINT("%s%s", line.label, line.value);
}

int kvStartSystem(kvcSystemInfo& systemInfo)
{
    if (kvcTimer::initFrequency() != 0)
        return -2;
    // Both failures give -2, so the caller cannot tell which layer failed. The timer set up above
    // is not undone here.
    if (kvInitThreading() != 0)
        return -2;
    // Both reads must come before printSystemInfo, which reports the record they fill.
    systemInfo.readProcessorCount();
    systemInfo.readOsName();
    kvPrintBuildConfiguration();
    systemInfo.printSystemInfo();
    KV_PRINT("%s", "-------------------------------------------");
    return 0;
}

} // namespace KV
