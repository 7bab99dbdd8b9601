// The log manager: formats each log call into its current record under a lock and hands the
// finished record to its sink. The listeners of the full manager replace the sink.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "Log/kvLog.h"

namespace KV {

// One log message; category 0 is none, line -1 until a call sets it.
template <typename CharT>
struct kvcBasicLogRecord {
    std::uint32_t category = 0;
    kvLogLevel level = kvLogLevelNone;
    int line = -1;
    std::basic_string<CharT> message;
    std::basic_string<CharT> sourceFile;
};
typedef kvcBasicLogRecord<char> kvcLogRecord;
typedef kvcBasicLogRecord<wchar_t> kvcLogRecordWide;

// Receives every finished record and raw text line; called with the record's lock held.
class kvcLogSink {
public:
    virtual ~kvcLogSink() = default;
    virtual void writeRecord(const kvcLogRecord& record) = 0;
    virtual void writeRecord(const kvcLogRecordWide& record) = 0;
    virtual void writeText(std::uint32_t category, const std::string& text) = 0;
    virtual void writeText(std::uint32_t category, const std::wstring& text) = 0;
};

class kvcLogManager {
public:
    kvcLogManager() = default;
    kvcLogManager(const kvcLogManager&) = delete;
    kvcLogManager& operator=(const kvcLogManager&) = delete;

    // The sink is not owned; null drops every record.
    void setSink(kvcLogSink* sink);

    void log(std::uint32_t category, kvLogLevel level, int line, const char* sourceFile, const char* format, ...);
    void log(std::uint32_t category, kvLogLevel level, int line, const wchar_t* sourceFile, const wchar_t* format, ...);
    // A category name that is not registered gives category 0.
    void log(const std::string& categoryName, kvLogLevel level, int line, const char* sourceFile, const char* format,
             ...);
    void vlog(std::uint32_t category, kvLogLevel level, int line, const char* sourceFile, const char* format,
              va_list arguments);
    void vlog(std::uint32_t category, kvLogLevel level, int line, const wchar_t* sourceFile, const wchar_t* format,
              va_list arguments);

    // Raw text lines: only the record's message changes.
    void print(std::uint32_t category, const char* format, ...);
    void print(std::uint32_t category, const wchar_t* format, ...);
    void print(const std::string& categoryName, const char* format, ...);
    void vprint(std::uint32_t category, const char* format, va_list arguments);
    void vprint(std::uint32_t category, const wchar_t* format, va_list arguments);

    // Category ids start at 1; names are kept and compared in lower case.
    std::uint32_t findCategory(const std::string& name) const;
    std::uint32_t registerCategory(const std::string& name);

private:
    kvcLogSink* sink = nullptr;
    std::vector<std::string> categoryNames;
    kvcLogRecord narrowRecord;
    std::recursive_mutex narrowLock;
    kvcLogRecordWide wideRecord;
    std::recursive_mutex wideLock;
};

// Sets the process-wide manager (null for none) and returns the previous one; for the core
// start-up and shut-down and for tests.
kvcLogManager* kvSetLogManager(kvcLogManager* manager);

} // namespace KV

