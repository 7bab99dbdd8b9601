// The debugger-output listener: the line layouts of the debugger output.
#include "Log/kvOutputDebugLogListener.h"

#include "Base/kvFormat.h"
#include "Log/kvLogManager.h"
#include "System/kvSystem.h"

namespace KV {

namespace {

// Turns each record into one line of debugger output, choosing the layout by level first and
// category second. The source name is cut to its base name, the line is built in the member buffer
// of the record's width, and it is sent only if formatting succeeded. Category names come from the
// installed manager, or are empty without one.
const std::string& categoryNameOf(std::uint32_t category)
{
    static const std::string none;
    const kvcLogManager* manager = kvGetLogManager();
    return manager != nullptr ? manager->categoryName(category) : none;
}

} // namespace

void kvcOutputDebugLogListener::writeRecord(const kvcLogRecord& record)
{
    const std::string baseName = kvLogSourceBaseName(record.sourceFile);
    int result;
    if (record.level == kvLogLevelNone)
        result = kvFormatString(narrowLine_, "%s(%d) : %s\n", baseName.c_str(), record.line, record.message.c_str());
    else if (record.category == 0)
        result = kvFormatString(narrowLine_, "%s(%d) : [%s] %s\n", baseName.c_str(), record.line,
                                logLevelName(record.level), record.message.c_str());
    else
        result =
            kvFormatString(narrowLine_, "%s(%d) : [%s] [%s] %s\n", baseName.c_str(), record.line,
                           logLevelName(record.level), categoryNameOf(record.category).c_str(), record.message.c_str());
    if (result >= 0)
        kvOutputDebugText(narrowLine_.c_str());
}

void kvcOutputDebugLogListener::writeRecord(const kvcLogRecordWide& record)
{
    const std::wstring baseName = kvLogSourceBaseName(record.sourceFile);
    int result;
    // Level and category names are narrow here too, hence %S for them and %s for the wide strings.
    if (record.level == kvLogLevelNone)
        result = kvFormatString(wideLine_, L"%s(%d) : %s\n", baseName.c_str(), record.line, record.message.c_str());
    else if (record.category == 0)
        result = kvFormatString(wideLine_, L"%s(%d) : [%S] %s\n", baseName.c_str(), record.line,
                                logLevelName(record.level), record.message.c_str());
    else
        result =
            kvFormatString(wideLine_, L"%s(%d) : [%S] [%S] %s\n", baseName.c_str(), record.line,
                           logLevelName(record.level), categoryNameOf(record.category).c_str(), record.message.c_str());
    if (result >= 0)
        kvOutputDebugText(wideLine_.c_str());
}

void kvcOutputDebugLogListener::writeText(const std::string& text)
{
    // Raw text goes out unformatted, so the line end that the record layouts contain needs a call
    // of its own.
    kvOutputDebugText(text.c_str());
    kvOutputDebugText("\n");
}

void kvcOutputDebugLogListener::writeText(const std::wstring& text)
{
    kvOutputDebugText(text.c_str());
    kvOutputDebugText(L"\n");
}

} // namespace KV
