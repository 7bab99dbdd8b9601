// The process-wide level mask, manager and message-pool pointers, and the guarded calls'
// entry points.
#include "Log/kvLog.h"

#include <cstdarg>

#include "Base/kvFormat.h"
#include "Base/kvStringConversion.h"
#include "Base/kvStringPool.h"
#include "Log/kvLogManager.h"

namespace KV {

// Holds the state the logging macros test before calling in, and passes their variable arguments
// to the manager's vlog or vprint as a va_list. Message ids take a separate path: kvMessageText
// looks them up in the pool, and the wide and format variants build on its result. The entry
// points test neither the mask nor the manager again.
std::uint32_t kvLogLevelMask = kvLogLevelMaskInitial;

namespace kvnLog {
kvcLogManager* theLogManager = nullptr;
kvcStringPool* theMessagePool = nullptr;
} // namespace kvnLog

// Matches single values, so a combination such as 24 (error and critical) gives "", which the file
// listener writes as "[] ".
const char* logLevelName(kvLogLevel level)
{
    switch (level) {
    case kvLogLevelNone:
        return "none";
    case kvLogLevelDebug:
        return "debug";
    case kvLogLevelTrace:
        return "trace";
    case kvLogLevelError:
        return "error";
    case kvLogLevelCritical:
        return "critical";
    case kvLogLevelWarning:
        return "warning";
    case kvLogLevelInfo:
        return "info";
    default:
        return "";
    }
}

const char* kvMessageText(const char* messageId)
{
    const kvcStringPool* const pool = kvGetMessagePool();
    return pool != nullptr ? pool->getMessageText(messageId) : messageId;
}

std::wstring kvMessageTextWide(const char* messageId)
{
    const char* const text = kvMessageText(messageId);
    // A null id with no pool comes back as null, so it is replaced by an empty string before
    // widening.
    return kvWideFromNarrow(text != nullptr ? text : "");
}

const char* kvMessageFormat(const char* messageId, const char* expectedFormat)
{
    const char* const text = kvMessageText(messageId);
    // This compares pointers: getting the id itself back means there is no pool text to check. A
    // text with %s where expectedFormat has %d would read an argument of the wrong type, so the id
    // is returned instead.
    if (text == messageId || kvFormatConversionsMatch(text, expectedFormat))
        return text;
    return messageId;
}

void kvLogNarrow(kvcLogManager* manager, std::uint32_t category, kvLogLevel level, int line, const char* sourceFile,
                 const char* format, ...)
{
    // Once vlog has read from the list it can't be reused, and va_end must run in the function
    // that called va_start.
    va_list arguments;
    va_start(arguments, format);
    manager->vlog(category, level, line, sourceFile, format, arguments);
    va_end(arguments);
}

void kvLogWide(kvcLogManager* manager, std::uint32_t category, kvLogLevel level, int line, const char* sourceFile,
               const wchar_t* format, ...)
{
    // The named string keeps the pointer from c_str valid until vlog returns.
    const std::wstring wideSourceFile = kvWideFromNarrow(sourceFile != nullptr ? sourceFile : "");
    va_list arguments;
    va_start(arguments, format);
    manager->vlog(category, level, line, wideSourceFile.c_str(), format, arguments);
    va_end(arguments);
}

void kvLogPrint(kvcLogManager* manager, std::uint32_t category, const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    manager->vprint(category, format, arguments);
    va_end(arguments);
}

void kvLogPrintWide(kvcLogManager* manager, std::uint32_t category, const wchar_t* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    // The wchar_t format selects the wide vprint overload.
    manager->vprint(category, format, arguments);
    va_end(arguments);
}

} // namespace KV
