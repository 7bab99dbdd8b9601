// The console listener: one line per record or text, flushed at once.
#include "Log/kvConsoleLogListener.h"

#include "Base/kvStringConversion.h"

namespace KV {

// Sends every record and text as one line to a single C stream through writeLine, the only place
// that takes the lock; wide texts are converted before it is taken.
kvcConsoleLogListener::kvcConsoleLogListener()
    : stream_(stdout)
{
}

kvcConsoleLogListener::kvcConsoleLogListener(std::FILE* stream)
    : stream_(stream)
{
}

void kvcConsoleLogListener::writeLine(const std::string& text)
{
    std::lock_guard<std::mutex> guard(outputLock_);
    // The newline joins the text in the buffer so that one fwrite carries both.
    line_.assign(text).push_back('\n');
    std::fwrite(line_.data(), 1, line_.size(), stream_);
    std::fflush(stream_);
}

void kvcConsoleLogListener::writeRecord(const kvcLogRecord& record)
{
    writeLine(record.message);
}

void kvcConsoleLogListener::writeRecord(const kvcLogRecordWide& record)
{
    writeLine(kvWideToUtf8(record.message));
}

void kvcConsoleLogListener::writeText(const std::string& text)
{
    writeLine(text);
}

void kvcConsoleLogListener::writeText(const std::wstring& text)
{
    writeLine(kvWideToUtf8(text));
}

} // namespace KV
