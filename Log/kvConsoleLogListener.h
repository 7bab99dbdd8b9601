// kvcConsoleLogListener: each record's message alone, and each raw text line, on standard output.
// Both widths share the one narrow stream: wide texts are written as UTF-8, since glibc drops wide
// writes on a stream that already carries narrow output.
#pragma once

#include <cstdio>
#include <mutex>
#include <string>

#include "Log/kvLogListener.h"

namespace KV {

class kvcConsoleLogListener : public kvcLogListener {
public:
    kvcConsoleLogListener();
    // Writes to the stream given (not owned) in place of standard output.
    explicit kvcConsoleLogListener(std::FILE* stream);

    void writeRecord(const kvcLogRecordWide& record) override;
    void writeText(const std::wstring& text) override;
    void writeRecord(const kvcLogRecord& record) override;
    void writeText(const std::string& text) override;

private:
    void writeLine(const std::string& text);

    std::FILE* stream_;
    // A narrow and a wide call may come at once from two threads; each line goes out whole.
    std::mutex outputLock_;
    std::string line_;
};

} // namespace KV
