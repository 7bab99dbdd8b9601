// The shared-memory listener: the error-watcher library and the calls it gets.
#include "Log/kvSharedMemoryLogListener.h"

#include "Base/kvStringConversion.h"
#include "Log/kvLog.h"

namespace KV {

namespace {

// Forwards error and critical records to a function loaded from a library at run time. The
// constructor resolves the function once, and each writeRecord checks the pointer and the level
// before calling it. Other levels and raw text are ignored.
const wchar_t* const errorWatcherLibrary = L"libkvErrorWatcher.so";
const char* const errorWatcherFunction = "kvSetError";

bool isWatched(kvLogLevel level)
{
    return level == kvLogLevelError || level == kvLogLevelCritical;
}

} // namespace

kvcSharedMemoryLogListener::kvcSharedMemoryLogListener()
{
    if (library_.load(errorWatcherLibrary) != 0) {
        KV_LOG_WIDE(kvLogLevelWarning, L"%s : %s", kvMessageTextWide("WARN_SHAREDMEMINITFAILED").c_str(),
                    errorWatcherLibrary);
        return;
    }
    // A null result is kept and reported; writeRecord then drops its records.
    setError_ = reinterpret_cast<kvSetErrorFunction>(library_.getFunction(errorWatcherFunction));
    if (setError_ == nullptr)
        KV_LOG(kvLogLevelWarning, "%s : %s", kvMessageText("WARN_SHAREDMEMFCTNOTFOUND"), errorWatcherFunction);
}

void kvcSharedMemoryLogListener::writeRecord(const kvcLogRecord& record)
{
    if (setError_ != nullptr && isWatched(record.level))
        setError_(static_cast<std::int32_t>(record.level), record.message.c_str(), record.line,
                  record.sourceFile.c_str(), kvcErrorWatcherId {});
}

void kvcSharedMemoryLogListener::writeRecord(const kvcLogRecordWide& record)
{
    if (setError_ == nullptr || !isWatched(record.level))
        return;
    // The function takes narrow text, so wide records are converted, after the level test to spare
    // the work for ignored ones. The locals keep both pointers valid during the call.
    const std::string message = kvNarrowFromWide(record.message);
    const std::string sourceFile = kvNarrowFromWide(record.sourceFile);
    setError_(static_cast<std::int32_t>(record.level), message.c_str(), record.line, sourceFile.c_str(),
              kvcErrorWatcherId {});
}

void kvcSharedMemoryLogListener::writeText(const std::string&) { }

void kvcSharedMemoryLogListener::writeText(const std::wstring&) { }

} // namespace KV
