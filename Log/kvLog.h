// Log levels, the process-wide level mask and the guarded log calls every component makes.
// The guard tests the manager pointer and the level bit before anything else, so a disabled
// call formats nothing and evaluates none of its message arguments.
// This header depends on nothing else in the project, so that every component can include it.
#pragma once

#include <cstdint>
#include <string>

namespace KV {

class kvcLogManager;
class kvcStringPool;

typedef std::uint32_t kvLogLevel;

constexpr kvLogLevel kvLogLevelNone = 0;
constexpr kvLogLevel kvLogLevelDebug = 2;
constexpr kvLogLevel kvLogLevelTrace = 4;
constexpr kvLogLevel kvLogLevelError = 8;
constexpr kvLogLevel kvLogLevelCritical = 16;
constexpr kvLogLevel kvLogLevelWarning = 32;
constexpr kvLogLevel kvLogLevelInfo = 64;

// Error, critical, warning and info.
constexpr std::uint32_t kvLogLevelMaskInitial = 0x78;

// Enabled levels; only the log filter option changes it.
extern std::uint32_t kvLogLevelMask;

namespace kvnLog {
// Read by the inline guard; set only through kvSetLogManager (Log/kvLogManager.h).
extern kvcLogManager* theLogManager;
extern kvcStringPool* theMessagePool;
} // namespace kvnLog

inline kvcLogManager* kvGetLogManager()
{
    return kvnLog::theLogManager;
}
inline bool kvHasLogManager()
{
    return kvnLog::theLogManager != nullptr;
}
inline kvcStringPool* kvGetMessagePool()
{
    return kvnLog::theMessagePool;
}

// "none", "debug", ... for the seven level values; "" for anything else.
const char* logLevelName(kvLogLevel level);

// The text of a message id: the pool's text when a pool exists and knows the id, else the id.
const char* kvMessageText(const char* messageId);
std::wstring kvMessageTextWide(const char* messageId);
// The text of a message id for use as a format: pool texts come from a file, so a text whose
// conversions do not take the same arguments as expectedFormat's gives the id instead.
const char* kvMessageFormat(const char* messageId, const char* expectedFormat);

// Defined by System/kvSystemError.cpp.
std::string kvSystemErrorText(int errorCode);

// Entry points behind the macros; the manager must not be null.
void kvLogNarrow(kvcLogManager* manager, std::uint32_t category, kvLogLevel level, int line, const char* sourceFile,
                 const char* format, ...);
// Widens the source-file name, then makes the wide log call.
void kvLogWide(kvcLogManager* manager, std::uint32_t category, kvLogLevel level, int line, const char* sourceFile,
               const wchar_t* format, ...);
void kvLogPrint(kvcLogManager* manager, std::uint32_t category, const char* format, ...);
void kvLogPrintWide(kvcLogManager* manager, std::uint32_t category, const wchar_t* format, ...);

} // namespace KV

// True when a call at this level would reach the manager.
#define KV_LOG_ENABLED(level)                                                                                          \
    (KV::kvGetLogManager() != nullptr && (KV::kvLogLevelMask & static_cast<std::uint32_t>(level)) != 0)

// KV_LOG(level, narrowFormat, ...): category 0, this line and file.
#define KV_LOG(level, ...)                                                                                             \
    do {                                                                                                               \
        KV::kvcLogManager* const kvLogManager_ = KV::kvGetLogManager();                                                \
        if (kvLogManager_ != nullptr && (KV::kvLogLevelMask & static_cast<std::uint32_t>(level)) != 0)                 \
            KV::kvLogNarrow(kvLogManager_, 0u, (level), __LINE__, __FILE__, __VA_ARGS__);                              \
    } while (false)

// KV_LOG_WIDE(level, wideFormat, ...)
#define KV_LOG_WIDE(level, ...)                                                                                        \
    do {                                                                                                               \
        KV::kvcLogManager* const kvLogManager_ = KV::kvGetLogManager();                                                \
        if (kvLogManager_ != nullptr && (KV::kvLogLevelMask & static_cast<std::uint32_t>(level)) != 0)                 \
            KV::kvLogWide(kvLogManager_, 0u, (level), __LINE__, __FILE__, __VA_ARGS__);                                \
    } while (false)

// A failed system call: the code is read at once, its text only when the call is logged.
#define KV_LOG_SYSTEM_ERROR(callName, errorCode)                                                                       \
    do {                                                                                                               \
        const int kvLogErrorCode_ = static_cast<int>(errorCode);                                                       \
        KV::kvcLogManager* const kvLogManager_ = KV::kvGetLogManager();                                                \
        if (kvLogManager_ != nullptr && (KV::kvLogLevelMask & KV::kvLogLevelError) != 0)                               \
            KV::kvLogNarrow(kvLogManager_, 0u, KV::kvLogLevelError, __LINE__, __FILE__,                                \
                            "system call failed: %s [%d:%s]", (callName), kvLogErrorCode_,                             \
                            KV::kvSystemErrorText(kvLogErrorCode_).c_str());                                           \
    } while (false)

// Raw text lines: they test only that the manager exists.
#define KV_PRINT(...)                                                                                                  \
    do {                                                                                                               \
        KV::kvcLogManager* const kvLogManager_ = KV::kvGetLogManager();                                                \
        if (kvLogManager_ != nullptr)                                                                                  \
            KV::kvLogPrint(kvLogManager_, 0u, __VA_ARGS__);                                                            \
    } while (false)

#define KV_PRINT_WIDE(...)                                                                                             \
    do {                                                                                                               \
        KV::kvcLogManager* const kvLogManager_ = KV::kvGetLogManager();                                                \
        if (kvLogManager_ != nullptr)                                                                                  \
            KV::kvLogPrintWide(kvLogManager_, 0u, __VA_ARGS__);                                                        \
    } while (false)
