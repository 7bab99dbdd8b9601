// The log manager's formatting and hand-over of records to its sink.
#include "Log/kvLogManager.h"

#include "Base/kvFormat.h"
#include "Base/kvStringTools.h"

namespace KV {

void kvcLogManager::setSink(kvcLogSink* newSink)
{
    std::lock_guard<std::recursive_mutex> narrowGuard(narrowLock);
    std::lock_guard<std::recursive_mutex> wideGuard(wideLock);
    sink = newSink;
}

void kvcLogManager::log(std::uint32_t category, kvLogLevel level, int line, const char* sourceFile, const char* format,
                        ...)
{
    va_list arguments;
    va_start(arguments, format);
    vlog(category, level, line, sourceFile, format, arguments);
    va_end(arguments);
}

void kvcLogManager::log(std::uint32_t category, kvLogLevel level, int line, const wchar_t* sourceFile,
                        const wchar_t* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    vlog(category, level, line, sourceFile, format, arguments);
    va_end(arguments);
}

void kvcLogManager::log(const std::string& categoryName, kvLogLevel level, int line, const char* sourceFile,
                        const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    vlog(findCategory(categoryName), level, line, sourceFile, format, arguments);
    va_end(arguments);
}

void kvcLogManager::vlog(std::uint32_t category, kvLogLevel level, int line, const char* sourceFile, const char* format,
                         va_list arguments)
{
    std::lock_guard<std::recursive_mutex> guard(narrowLock);
    narrowRecord.category = category;
    narrowRecord.level = level;
    narrowRecord.line = line;
    narrowRecord.sourceFile = sourceFile != nullptr ? sourceFile : "";
    if (kvVFormatString(narrowRecord.message, format, arguments) < 0)
        return;
    if (sink != nullptr)
        sink->writeRecord(narrowRecord);
}

void kvcLogManager::vlog(std::uint32_t category, kvLogLevel level, int line, const wchar_t* sourceFile,
                         const wchar_t* format, va_list arguments)
{
    std::lock_guard<std::recursive_mutex> guard(wideLock);
    wideRecord.category = category;
    wideRecord.level = level;
    wideRecord.line = line;
    wideRecord.sourceFile = sourceFile != nullptr ? sourceFile : L"";
    if (kvVFormatString(wideRecord.message, format, arguments) < 0)
        return;
    if (sink != nullptr)
        sink->writeRecord(wideRecord);
}

void kvcLogManager::print(std::uint32_t category, const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    vprint(category, format, arguments);
    va_end(arguments);
}

void kvcLogManager::print(std::uint32_t category, const wchar_t* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    vprint(category, format, arguments);
    va_end(arguments);
}

void kvcLogManager::print(const std::string& categoryName, const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    vprint(findCategory(categoryName), format, arguments);
    va_end(arguments);
}

void kvcLogManager::vprint(std::uint32_t category, const char* format, va_list arguments)
{
    std::lock_guard<std::recursive_mutex> guard(narrowLock);
    if (kvVFormatString(narrowRecord.message, format, arguments) < 0)
        return;
    if (sink != nullptr)
        sink->writeText(category, narrowRecord.message);
}

void kvcLogManager::vprint(std::uint32_t category, const wchar_t* format, va_list arguments)
{
    std::lock_guard<std::recursive_mutex> guard(wideLock);
    if (kvVFormatString(wideRecord.message, format, arguments) < 0)
        return;
    if (sink != nullptr)
        sink->writeText(category, wideRecord.message);
}

std::uint32_t kvcLogManager::findCategory(const std::string& name) const
{
    if (name.empty())
        return 0;
    std::string lowerName = name;
    kvToLower(lowerName);
    for (std::size_t index = 0; index < categoryNames.size(); ++index)
        if (categoryNames[index] == lowerName)
            return static_cast<std::uint32_t>(index + 1);
    return 0;
}

std::uint32_t kvcLogManager::registerCategory(const std::string& name)
{
    const std::uint32_t existing = findCategory(name);
    if (existing != 0 || name.empty())
        return existing;
    std::string lowerName = name;
    kvToLower(lowerName);
    categoryNames.push_back(lowerName);
    return static_cast<std::uint32_t>(categoryNames.size());
}

kvcLogManager* kvSetLogManager(kvcLogManager* manager)
{
    kvcLogManager* const previous = kvnLog::theLogManager;
    kvnLog::theLogManager = manager;
    return previous;
}

} // namespace KV
